// Small routines shared by the metadata library, the web look-ups, the media items and
// the editors: a title guessed from a file name, capitalisation with Roman numerals,
// sort names, language-region parts, the ISO 639 tables and language regions, HD tests
// on picture sizes, copies of resources and artwork into the temporary folder, and the
// channel layout of an MP4 audio track.
//
// Nothing here throws. Failures show as empty optionals (iTunesPath, the temporary
// copies), as "0.0" for an audio layout that cannot be told, or as an empty or shorter
// table when the "ISO-639" resource lacks a key (a missing common language is logged
// with "Language %1 not supported."). Names and paths are outside input: the
// temporary copies refuse names that are empty, ".", "..", or hold "/" or NUL, and
// write through a temporary file renamed only on success, so a failed read leaves
// nothing behind.
#pragma once

#include "OrderedDictionary.h"
#include "SortedDictionary.h"

#include <mp4lib/mp4lib.h>

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace MDB_WebLookup {
class CancelState;
}

namespace MDB_Utility {

// Options for folder bookmarks (kept for the preferences' stored values).
constexpr quint64 bookmarkResolution() { return 256; }
constexpr quint64 bookmarkCreation() { return 512; }

// Pixel size of an image; 0 x 0 for a null image.
QSizeF imageSize(const QImage& image);

QString ExtractName(const QString& name);
// Every word capitalised; a word after a blank that is a Roman numeral from I to XX as a
// whole in capitals ("rocky iii" gives "Rocky III", "tsar ivan" "Tsar Ivan").
QString capitalizedStringWithRomanNumerals(const QString& text);
QString assignSortName(const QString& title);
QString languageCode(const QString& languageRegion);
QString countryCode(const QString& languageRegion);

// The "Music Folder" of the iTunes library file "~/Music/iTunes/iTunes Music Library.xml".
std::optional<QUrl> iTunesPath();

// Tables from the shipped "ISO-639" list, built once per process.
const OrderedDictionary<QString, QString>& iso639_1();
const OrderedDictionary<QString, QString>& iso639_2();
const QStringList& commonISO639_1();
const QStringList& commonISO639_2();
const OrderedDictionary<QString, QString>& iso639_1Languages();
QStringList languages();
const SortedDictionary<QString, QString>& languageRegions();

// The builders behind the tables, for any list and any set of locales.
OrderedDictionary<QString, QString> sortedCodeTable(const QVariantMap& codes);
OrderedDictionary<QString, QString> commonLanguages(const OrderedDictionary<QString, QString>& iso639_1,
                                                    const QStringList& common);
// `identifiers` like "en_US" in the platform's order; `displayName` gives a locale's own
// name for its identifier.
SortedDictionary<QString, QString> languageRegionsFrom(const QStringList& identifiers,
                                                       const OrderedDictionary<QString, QString>& languages,
                                                       const std::function<QString(const QString&)>& displayName);

bool isHD(const QString& size);
bool is1080p(const QString& size);

// The temporary folder: the user default "Temp Directory".
QString temporaryDirectory();
// An http(s) address: a resource that waits for the network to be read, which only
// worker threads do (MDB_WebRequest refuses the main thread).
bool isWebAddress(const QUrl& url);
// Reads a resource named by a file URL, a local path or an http(s) URL whole (at most
// 256 MiB), on the calling thread (a web resource waits for the network, within the
// time-outs of the settings, see MDB_WebRequest); nothing when it cannot be read,
// including an HTTP answer other than 200.
std::optional<QByteArray> readResource(const QUrl& url);
// The same, for a worker thread whose web request `cancel` may abort.
std::optional<QByteArray> readResource(const QUrl& url, MDB_WebLookup::CancelState* cancel);
// Resources larger than this are not read: artwork and subtitles are far smaller.
inline constexpr qint64 maxResourceSize = qint64(256) << 20;
// A copy of the image resource in the temporary folder, named after its last path
// component; nothing when its bytes do not decode as an image. An existing copy is
// returned unread.
std::optional<QUrl> copyResourceToTemp(const QUrl& url);
// The image as "<name>.png" in the temporary folder; `existed` tells whether the file
// was there already (then it is not written again).
std::optional<QUrl> copyImageToTemp(const QImage& image, const QString& name, bool* existed);

// "%u.1" or "%u.0": the channel layout of an audio track of an open MP4 file.
QString getNumAudioChannelsInMP4(MP4FileRef file, MP4TrackNumber track);

}  // namespace MDB_Utility
