// The metadata model's tables: the tag lists of the user defaults, the media kinds,
// the content-rating codes, the iTunes genre codes and the key lists; see MDB_Metadata.h.
#include "MDB_Metadata.h"

#include "MDB_Defaults.h"
#include "MDB_SettingsKeys.h"

#include <array>

namespace {

// The order matters: both functions below walk the groups this way, and the first one holding a
// tag decides.
constexpr std::array<QLatin1String, 4> metadataGroups{
    MDB_SettingsKeys::TVMetadataList, MDB_SettingsKeys::MusicMetadataList, MDB_SettingsKeys::ExtraMetadataList,
    MDB_SettingsKeys::MiscMetadataList};

}  // namespace

// Merges the enabled groups into one list: the group order comes first, then the key order inside
// each group. Keys and values are appended together, so equal positions belong together when the
// dictionary is built.
OrderedDictionary<QString, bool> MDB_Metadata::orderedMetadataList() {
    const QVariantMap enabled = MDB_Defaults::dictionaryValue(MDB_SettingsKeys::MetadataList);
    QList<bool> values;
    QList<QString> keys;
    for (const QLatin1String group : metadataGroups) {
        // A group without an entry yields an invalid variant, which converts to false, so it
        // counts as switched off.
        if (!enabled.value(group).toBool()) continue;
        // A QVariantMap walks its keys in ascending, case-sensitive order.
        const QVariantMap tags = MDB_Defaults::dictionaryValue(group);
        for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
            if (keys.contains(it.key())) continue;  // a tag in two groups keeps its first
            keys.append(it.key());
            values.append(it.value().toBool());
        }
    }
    return OrderedDictionary<QString, bool>(values, keys);
}

// Changes the tag in the first group that holds it and stops there. A tag found in no group is not
// added, and nothing is written.
void MDB_Metadata::setMetadataListValue(bool value, const QString& tag) {
    for (const QLatin1String group : metadataGroups) {
        QVariantMap tags = MDB_Defaults::dictionaryValue(group);
        if (!tags.contains(tag)) continue;
        // This changes a local copy; the setting changes once the whole group dictionary is stored
        // again below.
        tags.insert(tag, value);
        MDB_Defaults::setValue(group, tags);
        return;
    }
}

// Texts come first and codes second, paired by position: "Movie" is the fifth text and belongs to
// the fifth code, 9. A new kind needs an entry at the same place in both lists. In
// writeMetadataToFile a media kind of 0 removes the item instead of storing a 0.
const OrderedDictionary<quint8, QString>& MDB_Metadata::mediaTypes() {
    static const OrderedDictionary<quint8, QString> table({"Home Video", "Music", "Audiobook", "Music Video", "Movie",
                                                           "TV Show", "Booklet", "Ringtone", "Podcast", "iTunes U"},
                                                          {0, 1, 2, 6, 9, 10, 11, 14, 21, 23});
    return table;
}

// Paired by position like the media kinds, so "Explicit" is 4. Unlike a media kind of 0, a content
// rating of 0 is stored in the file.
const OrderedDictionary<quint8, QString>& MDB_Metadata::contentRatings() {
    static const OrderedDictionary<quint8, QString> table({"None", "Clean", "Explicit"}, {0, 2, 4});
    return table;
}

// Codes start at 1 and the array at 0, so 1 gives "Blues" and 18 gives names[17], "Rock".
// readMetaDataFromFile calls this when the file has no genre text, and puts the result under the
// genre tag. The writer then stores that text and clears the numeric code, so respelling or
// reordering a name here changes what ends up in files.
std::optional<QString> MDB_Metadata::getGenreFromID(qint32 code) {
    // Codes 1 to 126 follow the ID3v1 genre list (code = ID3v1 number + 1), spelled as
    // the usual tag readers show them; 255 is "none".
    // clang-format off
    static const std::array<const char*, 126> names{
        "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
        "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
        "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
        "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",
        "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative",
        "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
        "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40",
        "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave", "Psychedelic", "Rave",
        "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical",
        "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob",
        "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock",
        "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic",
        "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
        "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad",
        "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella", "Euro-House", "Dance Hall"};
    // clang-format on
    if (code >= 1 && code <= qint32(names.size())) return QString::fromUtf8(names[code - 1]);
    // 255 lies beyond the array and needs its own test. Other codes out of range, such as 0 or
    // 127, give nothing, and the reader then sets no genre.
    if (code == 255) return QStringLiteral("none");
    return std::nullopt;
}

namespace {

// Keeps the order of the names, so the lists below come out as they are written.
QStringList keysOf(std::initializer_list<TagName> names) {
    QStringList keys;
    for (const TagName name : names) keys.append(tagKey(name));
    return keys;
}

}  // namespace

// Built once, on the first call, and shared by reference afterwards. Not every tag the reader can
// fill is listed: the purchase date and the web database ids are absent.
const QStringList& MDB_Metadata::availableMetadata() {
    // clang-format off
    static const QStringList keys = keysOf({
        tag::name, tag::artist, tag::albumArtist, tag::album, tag::grouping, tag::composer, tag::comments, tag::genre,
        tag::releaseDate, tag::track, tag::disk, tag::tempo, tag::tvShow, tag::tvEpisode, tag::tvNetwork,
        tag::tvEpisodeID, tag::tvSeason, tag::description, tag::longDescription, tag::seriesDescription, tag::rating,
        tag::ratingAnnotation, tag::studio, tag::cast, tag::director, tag::codirector, tag::producers,
        tag::screenwriters, tag::lyrics, tag::copyright, tag::encodedBy, tag::keywords, tag::category, tag::contentID,
        tag::artistID, tag::playlistID, tag::genreID, tag::composerID, tag::xid, tag::iTunesAccount, tag::sortName,
        tag::sortArtist, tag::sortAlbumArtist, tag::sortAlbum, tag::sortComposer, tag::sortTVShow});
    // clang-format on
    return keys;
}

// Differs from availableMetadata by leaving out the artist, playlist, genre and composer ids, and
// by placing the credits and studio before the descriptions. writeMetadataToFile does not consult
// this list: it still stores a playlist id that is set.
const QStringList& MDB_Metadata::writableMetadata() {
    // clang-format off
    static const QStringList keys = keysOf({
        tag::name, tag::artist, tag::albumArtist, tag::album, tag::grouping, tag::composer, tag::comments, tag::genre,
        tag::releaseDate, tag::track, tag::disk, tag::tempo, tag::tvShow, tag::tvEpisode, tag::tvNetwork,
        tag::tvEpisodeID, tag::tvSeason, tag::cast, tag::director, tag::codirector, tag::producers,
        tag::screenwriters, tag::studio, tag::description, tag::longDescription, tag::seriesDescription, tag::rating,
        tag::ratingAnnotation, tag::lyrics, tag::copyright, tag::encodedBy, tag::keywords, tag::category,
        tag::contentID, tag::xid, tag::iTunesAccount, tag::sortName, tag::sortArtist, tag::sortAlbumArtist,
        tag::sortAlbum, tag::sortComposer, tag::sortTVShow});
    // clang-format on
    return keys;
}
