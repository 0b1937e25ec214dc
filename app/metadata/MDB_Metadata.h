// The metadata of one video (MDB_Metadata, with MDB_TvMetadata and MDB_MovieMetadata)
// and the class-level tables it shares with the MP4 reader and the editors: the
// optional tag lists of the user defaults, the media kinds, the content-rating codes and
// the iTunes genre codes.
//
// Tag values are always text under the tag display names: numbers from a web record are
// stored as decimal text. The names are the constants of `tag`, shared with the muxing
// tool (tag::name, tag::tvSeason, ...): the application names a tag only through them,
// and a key that comes from data (a settings list, a file's tag map) through `tagNamed`,
// which says when it names no tag. Artwork is accepted only when it
// decodes to a valid image, and is written to files in the format it came in (JPEG, PNG,
// GIF or BMP; others as PNG); a resource that cannot be read or decoded leaves the object
// as it was and the setter returns false. Archives that are not ours decode to a bare
// object. Nothing here throws; the tables are built once per process (thread-safe). An
// object is used by one thread at a time: it is filled on a look-up thread and then
// handed over.
#pragma once

#include "OrderedDictionary.h"
#include "TagTable.h"

#include <mp4lib/mp4lib.h>

#include <QImage>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <optional>

// A field with a plain getter and setter of the same name; setting never touches the
// edited flags.
#define KELVANE_FIELD(Type, name, setter)               \
public:                                                 \
    const Type& name() const { return _##name; }        \
    void setter(const Type& value) { _##name = value; } \
                                                        \
private:                                                \
    Type _##name{};

// Tag display name (or season number) to text.
using TagMap = QMap<QString, QString>;

using kelvane::contract::tag;
using kelvane::contract::TagName;

// A tag's key in the tag maps.
inline QString tagKey(TagName name) { return QString::fromLatin1(name.text()); }
// The tag a key from data names; none when it names no tag.
inline std::optional<TagName> tagNamed(const QString& key) { return TagName::find(key.toStdString()); }

class MDB_Metadata {
public:
    MDB_Metadata();
    virtual ~MDB_Metadata() = default;
    MDB_Metadata(const MDB_Metadata&) = default;
    MDB_Metadata& operator=(const MDB_Metadata&) = default;

    // The default tags of a new object; a subclass adds its own after the base's.
    virtual void initTags();

    // Tags.
    // The key forms serve keys that come from data (the tag lists, the user's extra
    // tags); the application names a tag by its constant.
    std::optional<QString> getTag(TagName name) const { return getTag(tagKey(name)); }
    std::optional<QString> getTag(const QString& key) const;
    // Stores a text value. "HD Video" and "Gapless" set their codes (true), "Content
    // Rating" and "Media Kind" go through setContentRatingType / setMediaType (false);
    // any other key: false when the same value is stored already, else stored and true.
    // A null value removes the key.
    bool setTag(const QString& value, TagName name) { return setTag(value, tagKey(name)); }
    bool setTag(const QString& value, const QString& key);
    // The same for a value of a web record: numbers become decimal text, lists of names
    // ({"name": ...} dictionaries) names separated by commas; a null value removes.
    bool setTagValue(const QVariant& value, TagName name) { return setTagValue(value, tagKey(name)); }
    bool setTagValue(const QVariant& value, const QString& key);
    void deleteTag(TagName name) { deleteTag(tagKey(name)); }
    void deleteTag(const QString& key);
    void setRatingForCountry(const QString& country, const std::optional<QString>& rating);
    // The "Rating" code translated into the country's ratings for showing (TV ratings
    // when isTV; see MDB_Certifications), or the code as it is when it has no translation.
    // The tag itself keeps the code as read or set.
    std::optional<QString> ratingInCountry(const QString& country, bool isTV) const;
    bool setMediaType(const QString& name);
    bool setContentRatingType(const QString& name);

    // Cover art: by bundle resource, path, bytes, URL (file URLs and local paths) or
    // position in the offered full-size list. An empty name, path, URL or no bytes clears.
    bool setArtworkFromBundle(const QString& name, const QString& type);
    bool setArtworkFromPath(const QString& path);
    bool setArtworkFromData(const std::optional<QByteArray>& bytes);
    bool setArtworkFromURL(const QUrl& url);
    bool setArtworkFromIndex(qint64 index);
    void copyArtwork(const MDB_Metadata& other);
    qint64 getArtworkIndex() const { return _artworkIndex; }
    std::optional<QUrl> getArtworkURL() const;
    qint64 getArtworkIndexFromURL(const QUrl& url) const;

    // Backdrop (never marks the object edited).
    bool setBackdropFromBundle(const QString& name);
    bool setBackdropFromPath(const QString& path);
    bool setBackdropFromURL(const QUrl& url);

    // Pictures a look-up thread fetched ahead for the main thread (the first poster, the
    // chosen backdrop), by address, failures included (no bytes). setArtworkFromURL,
    // setArtworkFromIndex and setBackdropFromURL take an address's bytes from here, once,
    // instead of reading it, so the main thread only decodes. replaceMetadata carries
    // them over; they are not part of the tags, the archive or a copy().
    void keepFetched(const QUrl& url, const std::optional<QByteArray>& bytes);
    bool hasFetched(const QUrl& url) const { return _fetched.contains(url); }
    // The first address of `urls` that was fetched ahead.
    std::optional<QUrl> fetchedAmong(const QList<QUrl>& urls) const;
    void forgetFetched() { _fetched.clear(); }

    // Combining.
    bool mergeMetadata(const MDB_Metadata& other);
    // A new base-class object with this one's writable tags and codes.
    MDB_Metadata copy() const;
    void copyMetadata(const MDB_Metadata& other);
    void replaceMetadata(const MDB_Metadata& other);

    // Conversions.
    // A list of names as the credit tags (cast, directors, writers, producers, studios)
    // hold it and the windows show it: "Alice Actor, Bob Player, Gina Guest", a comma
    // and a space between names, blank names left out, nothing after the last.
    static QString joinNames(const QStringList& names);
    // The names of such a list, trimmed, however it was separated ("A,B,C,", "A, ,B"):
    // no blank name.
    static QStringList splitNames(const QString& text);
    // The credits of an MP4 file's movie information (a list of {"name": ...}) as a
    // list of names, and back.
    static QString stringFromArray(const QList<QVariantMap>& list);
    static QList<QVariantMap> dictArrayFromString(const std::optional<QString>& text);
    static QString stringFromMetadata(const char* bytes);
    static const QStringList& availableMetadata();
    static const QStringList& writableMetadata();

    // MP4 files. The writer puts the tags, the cover art (only when isArtworkEdited) and
    // the freeform items "iTunEXTC", "iTunMOVI" and the application's "MOVI" into a
    // handle opened for modification; the change reaches the disk when the caller
    // closes it. False only for a null handle; library failures are logged by the
    // library and the writer goes on. The TV flag changes nothing written.
    bool writeMetadataToFile(MP4FileRef file, bool isTV) const;
    // Adds and overwrites what the open file holds (never removes a key); the rating is
    // kept as the file has it, so that writing back an untouched tag writes the same
    // rating (ratingInCountry translates it for showing). True when the file holds
    // cover art, decodable or not.
    bool readMetaDataFromFile(MP4FileRef file, bool isTV);
    // The first cover image of the file at the URL, or a null image.
    static QImage readImageFromFile(const QUrl& url);

    // Keyed archive ("VXTagEncodeVersion", "VXSetName", "VXTagsDict", "VXArtwork" as the
    // cover's bytes as it would be stored in a file (its own JPEG, PNG, GIF or BMP bytes,
    // else PNG), and the five codes).
    QVariantMap encode() const;
    static MDB_Metadata fromArchive(const QVariantMap& archive);

    // The tags that the user includes in tagging: the enabled groups of "Metadata List"
    // in the order TV, Music, Extra, Misc, each group's tags sorted.
    static OrderedDictionary<QString, bool> orderedMetadataList();
    // Sets the flag of a tag in the first group (TV, Music, Extra, Misc) that holds it.
    static void setMetadataListValue(bool value, const QString& tag);

    // Media-kind and content-rating codes of the iTunes items to their display names.
    static const OrderedDictionary<quint8, QString>& mediaTypes();
    static const OrderedDictionary<quint8, QString>& contentRatings();
    // The name of a numeric genre code of the iTunes genre item.
    static std::optional<QString> getGenreFromID(qint32 code);

protected:
    struct Bare {};
    explicit MDB_Metadata(Bare) {}

    KELVANE_FIELD(QString, presetName, setPresetName)
    KELVANE_FIELD(QString, sourcePath, setSourcePath)
    KELVANE_FIELD(TagMap, tagsDict, setTagsDict)
    KELVANE_FIELD(QImage, artwork, setArtwork)
    KELVANE_FIELD(QUrl, artworkURL, setArtworkURL)
    KELVANE_FIELD(QList<QUrl>, artworkThumbURLs, setArtworkThumbURLs)
    KELVANE_FIELD(QList<QUrl>, artworkFullsizeURLs, setArtworkFullsizeURLs)
    KELVANE_FIELD(QImage, backdrop, setBackdrop)
    KELVANE_FIELD(QUrl, backdropURL, setBackdropURL)
    KELVANE_FIELD(QList<QUrl>, backdropThumbURLs, setBackdropThumbURLs)
    KELVANE_FIELD(QList<QUrl>, backdropFullsizeURLs, setBackdropFullsizeURLs)
    KELVANE_FIELD(quint8, mediaKind, setMediaKind)
    KELVANE_FIELD(quint8, contentRating, setContentRating)
    KELVANE_FIELD(quint8, hdVideo, setHdVideo)
    KELVANE_FIELD(quint8, gapless, setGapless)
    KELVANE_FIELD(quint8, podcast, setPodcast)
    // Extras of a web record, shown by the user interface; never written nor archived.
    KELVANE_FIELD(QString, tagLine, setTagLine)
    KELVANE_FIELD(QUrl, homepage, setHomepage)
    KELVANE_FIELD(QUrl, trailer, setTrailer)
    KELVANE_FIELD(QUrl, tmdb, setTmdb)
    KELVANE_FIELD(QUrl, tmdbSeries, setTmdbSeries)
    KELVANE_FIELD(QUrl, tmdbSeason, setTmdbSeason)
    KELVANE_FIELD(QUrl, tmdbEpisode, setTmdbEpisode)
    KELVANE_FIELD(QUrl, imdb, setImdb)
    KELVANE_FIELD(QString, budget, setBudget)
    KELVANE_FIELD(QString, revenue, setRevenue)
    KELVANE_FIELD(QString, rating, setRating)
    KELVANE_FIELD(QString, votes, setVotes)
    KELVANE_FIELD(bool, isEdited, setIsEdited)
    KELVANE_FIELD(bool, isArtworkEdited, setIsArtworkEdited)

private:
    // Accepts encoded image bytes as the cover art; false (nothing changed) when they do
    // not decode.
    bool takeArtwork(const std::optional<QByteArray>& bytes, const QUrl& url);
    // Remembers the bytes the current artwork was decoded from, when MP4 cover art
    // holds their format (JPEG, PNG, GIF, BMP), so that they are stored unconverted.
    void keepArtworkBytes(const std::optional<QByteArray>& bytes);
    // The cover as stored: its own bytes while the image is the one they decode to,
    // else PNG. Empty for no artwork.
    std::pair<QByteArray, MP4ArtworkFormat> encodedArtwork() const;
    void clearArtwork();
    // Takes the other's artwork when this object has none.
    void fillEmptyArtwork(const MDB_Metadata& other);
    void copyTagsAndCodes(const MDB_Metadata& other);
    // The bytes at an address: fetched ahead (then forgotten), else read.
    std::optional<QByteArray> resource(const QUrl& url);

    QHash<QUrl, std::optional<QByteArray>> _fetched;
    qint64 _artworkIndex = 0;
    QByteArray _artworkBytes;
    qint64 _artworkBytesKey = 0;
};

// TV episodes: the TV defaults, the episode still and the series' season list.
class MDB_TvMetadata : public MDB_Metadata {
public:
    MDB_TvMetadata();
    // The TV defaults, then the open file's tags over them (the defaults fill only what
    // the file lacks); the result is clean (not edited). The path is not used.
    MDB_TvMetadata(const QString& sourcePath, MP4FileRef file);
    void initTags() override;

    KELVANE_FIELD(QUrl, artworkEpisodeURL, setArtworkEpisodeURL)
    // Season number to episode count, both as text.
    KELVANE_FIELD(TagMap, seasonInfo, setSeasonInfo)

private:
    // The TV defaults: the media kind "TV Show" and the empty TV keys.
    void applyTvDefaults();
};

class MDB_MovieMetadata : public MDB_Metadata {
public:
    MDB_MovieMetadata() = default;
    // As MDB_TvMetadata's, with movie ratings.
    MDB_MovieMetadata(const QString& sourcePath, MP4FileRef file);
};
