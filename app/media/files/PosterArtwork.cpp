/*
 * Gives a media item its cover or backdrop by one of two routes: an address already at hand goes
 * straight to the item's own setter, and the rest wait for ImageCache's localCopy and reach the
 * setter in its callback. copyFrom chooses between a list position and an address, takeFromIndex
 * between the direct setter and setFromIndex, and takeBackdrop holds both routes itself. The
 * callbacks hold the item weakly, and those that serve a candidate list look the address up again
 * before they use the copy.
 */
#include "PosterArtwork.h"

#include "ImageCache.h"
#include "MDB_Utility.h"
#include "MDI_Media.h"

#include <QFile>

namespace {

// An address that is not a web address counts as at hand without a look at the disk, so a missing
// local file shows up later, in the setter.
bool atHand(const MDB_Metadata& metadata, const QUrl& url) {
    return metadata.hasFetched(url) || !MDB_Utility::isWebAddress(url);
}

// The bytes of a checked local copy (ImageCache bounds what it copies).
std::optional<QByteArray> copyBytes(const QString& path) {
    QFile file(path);
    // A copy that cannot be opened gives nullopt, while an empty file gives an empty array.
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

}  // namespace

namespace PosterArtwork {

void setFromIndex(const std::shared_ptr<MDI_Media>& item, qint64 index, QObject* context,
                  std::function<void(bool)> done) {
    // A null item yields an empty list, so it fails the range check below and is answered like a
    // bad index.
    const QList<QUrl> candidates = item ? item->getMetadata().artworkFullsizeURLs() : QList<QUrl>();
    if (index < 0 || index >= candidates.size()) {
        if (done)
            QMetaObject::invokeMethod(
                context, [done] { done(false); }, Qt::QueuedConnection);
        return;
    }
    const QUrl address = candidates.at(index);
    // The pending read must not keep the item alive; lock() in the callback gives null once the
    // last owner has let go.
    std::weak_ptr<MDI_Media> weak = item;
    ImageCache::shared().localCopy(address, context, [weak, index, address, done](const std::optional<QString>& local) {
        bool taken = false;
        auto item = weak.lock();
        if (item && local) {
            MDB_Metadata& metadata = item->getMetadata();
            const QList<QUrl> offered = metadata.artworkFullsizeURLs();
            // The candidate list may have changed while the picture was read.
            if (index < offered.size() && offered.at(index) == address) {
                // The item reads its candidate from the local copy: the list names the copy
                // for the length of the call, and then the web address again.
                QList<QUrl> reading = offered;
                reading[index] = QUrl::fromLocalFile(*local);
                metadata.setArtworkFullsizeURLs(reading);
                taken = item->setArtworkFromIndex(index);
                // Put back whether or not the item took the picture, so the path of the temporary
                // copy does not stay among the candidates.
                metadata.setArtworkFullsizeURLs(offered);
            }
        }
        if (done) done(taken);
    });
}

void setFromURL(const std::shared_ptr<MDI_Media>& item, const QUrl& url, QObject* context,
                std::function<void(bool)> done) {
    std::weak_ptr<MDI_Media> weak = item;
    ImageCache::shared().localCopy(url, context, [weak, done](const std::optional<QString>& local) {
        auto item = weak.lock();
        // The order matters: a gone item or a missing copy ends the test before either is
        // dereferenced.
        const bool taken = item && local && item->setArtworkFromURL(QUrl::fromLocalFile(*local));
        if (done) done(taken);
    });
}

bool takeFromIndex(const std::shared_ptr<MDI_Media>& item, qint64 index, QObject* context) {
    if (!item) return false;
    const QList<QUrl> candidates = item->getMetadata().artworkFullsizeURLs();
    // The range tests come first, so at(index) is not reached with a bad index: with 3 candidates,
    // index 3 or -1 goes directly to the item's setter. True then means that no read is pending;
    // the setter's own result is not looked at.
    if (index < 0 || index >= candidates.size() || atHand(item->getMetadata(), candidates.at(index))) {
        item->setArtworkFromIndex(index);
        return true;
    }
    setFromIndex(item, index, context);
    return false;
}

bool takeBackdrop(const std::shared_ptr<MDI_Media>& item, const QUrl& url, QObject* context) {
    if (!item) return false;
    if (atHand(item->getMetadata(), url)) {
        item->setBackdropFromURL(url);
        return true;
    }
    std::weak_ptr<MDI_Media> weak = item;
    ImageCache::shared().localCopy(url, context, [weak, url](const std::optional<QString>& local) {
        auto item = weak.lock();
        // The candidates may have changed while the picture was read.
        if (!item || !local || !item->getMetadata().backdropFullsizeURLs().contains(url)) return;
        // The bytes are filed under the web address before the setter runs, so the backdrop can be
        // set by that address and not by the path of the copy.
        item->getMetadata().keepFetched(url, copyBytes(*local));
        item->setBackdropFromURL(url);
    });
    return false;
}

void copyFrom(const std::shared_ptr<MDI_Media>& item, const MDB_Metadata& from, QObject* context) {
    if (!item) return;
    // A position wins over an address; it is applied to the item's own list, whose length
    // takeFromIndex checks.
    if (const qint64 index = from.getArtworkIndex(); index >= 0) {
        takeFromIndex(item, index, context);
        return;
    }
    const std::optional<QUrl> url = from.getArtworkURL();
    if (!url || url->isEmpty()) return;
    // The question goes to the receiving item's metadata: bytes that only `from` has fetched do
    // not count here.
    if (atHand(item->getMetadata(), *url))
        item->setArtworkFromURL(*url);
    else
        setFromURL(item, *url, context);
}

}  // namespace PosterArtwork
