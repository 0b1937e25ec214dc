// A media item's cover art from an address, read away from the main thread: the poster
// chosen among the web database's candidates (by its position in the full-size list) or
// a picture dropped on a poster (a local file or a web address). The picture is read
// and checked through ImageCache (bounded size, bounded decode); the item takes it on
// the main thread once it is there, as MDB_Metadata's own setters would. Backdrops the
// same way.
//
// Failures: an address that cannot be read, is too large or does not decode leaves the
// item as it was and answers false. An item that has gone meanwhile is left alone (the
// answer is false). Answers come on the main thread, after the call has returned, and
// only while `context` lives.
#pragma once

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

class MDB_Metadata;
class MDI_Media;

namespace PosterArtwork {

// As MDI_Media::setArtworkFromIndex: the item's artwork index becomes `index`.
void setFromIndex(const std::shared_ptr<MDI_Media>& item, qint64 index, QObject* context,
                  std::function<void(bool)> done = {});
// As MDI_Media::setArtworkFromURL: a local file keeps its own address, a web picture
// is taken from its copy in the temporary folder.
void setFromURL(const std::shared_ptr<MDI_Media>& item, const QUrl& url, QObject* context,
                std::function<void(bool)> done = {});

// The steps that take a look-up's pictures without waiting: the bytes fetched ahead with
// the answer (MDB_Metadata::keepFetched) or a local file are taken at once, as
// setArtworkFromIndex and setBackdropFromURL would; a web picture that is not at hand
// is read away from the main thread and taken on arrival, while the item lives and
// still offers that candidate. The answer says whether it was taken at once.
bool takeFromIndex(const std::shared_ptr<MDI_Media>& item, qint64 index, QObject* context);
bool takeBackdrop(const std::shared_ptr<MDI_Media>& item, const QUrl& url, QObject* context);
// As MDB_Metadata::copyArtwork: `item` takes the cover that `from` shows, the candidate
// at the same position of its own list or else the same address; at once when it is at
// hand, else on arrival.
void copyFrom(const std::shared_ptr<MDI_Media>& item, const MDB_Metadata& from, QObject* context);

}  // namespace PosterArtwork
