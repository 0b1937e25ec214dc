// The tag model: the typed view of a file's iTunes metadata behind the flat
// tag-set interface. One field for each of 70 known items (texts, integers of
// 8 to 64 bits, the track and disc pairs, the genre number) plus the cover-art
// images, paired with the public record MP4Tags_s whose fields point into the
// model's own storage (its shadow values).
//
// Fetch reads every item of the file's item list once and fills all fields
// and the images; setters and artwork operations change only the model and
// its record; store writes the model into the file's item list: every present
// field replaces all items of its code by one new item appended at the end,
// every absent field removes all items of its code, items of other codes stay
// where they are, and the cover-art item is rewritten last. A model is bound
// to no file.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "itmf/CoverArtBox.h"
#include "itmf/type.h"
#include "mp4lib/itmf_generic.h"
#include "mp4lib/itmf_tags.h"

// The 70 fields: X(kind, field of MP4Tags_s and of the model, setter suffix,
// item code constant), in the order a store writes them (the descriptions and
// lyrics after the sort fields). Kinds: STRING (UTF-8, type 1), INT8 to INT64
// (big-endian, type 21), TRACK ("trkn"), DISK ("disk") and GENRE ("gnre"),
// the last three with type 0.
#define MP4LIB_ITMF_TAG_FIELDS(X)                                           \
    X(STRING, name, Name, CODE_NAME)                                        \
    X(STRING, artist, Artist, CODE_ARTIST)                                  \
    X(STRING, albumArtist, AlbumArtist, CODE_ALBUMARTIST)                   \
    X(STRING, album, Album, CODE_ALBUM)                                     \
    X(STRING, grouping, Grouping, CODE_GROUPING)                            \
    X(STRING, composer, Composer, CODE_COMPOSER)                            \
    X(STRING, comments, Comments, CODE_COMMENTS)                            \
    X(STRING, genre, Genre, CODE_GENRE)                                     \
    X(GENRE, genreType, GenreType, CODE_GENRETYPE)                          \
    X(STRING, releaseDate, ReleaseDate, CODE_RELEASEDATE)                   \
    X(TRACK, track, Track, CODE_TRACK)                                      \
    X(DISK, disk, Disk, CODE_DISK)                                          \
    X(INT16, tempo, Tempo, CODE_TEMPO)                                      \
    X(INT8, compilation, Compilation, CODE_COMPILATION)                     \
    X(STRING, trackSubTitle, TrackSubTitle, CODE_TRACKSUBTITLE)             \
    X(STRING, songDescription, SongDescription, CODE_SONGDESCRIPTION)       \
    X(STRING, artDirector, ArtDirector, CODE_ARTDIRECTOR)                   \
    X(STRING, arranger, Arranger, CODE_ARRANGER)                            \
    X(STRING, lyricist, Lyricist, CODE_LYRICIST)                            \
    X(STRING, acknowledgement, Acknowledgement, CODE_ACKNOWLEDGEMENT)       \
    X(STRING, conductor, Conductor, CODE_CONDUCTOR)                         \
    X(STRING, linearNotes, LinearNotes, CODE_LINEARNOTES)                   \
    X(STRING, recordCompany, RecordCompany, CODE_RECORDCOMPANY)             \
    X(STRING, originalArtist, OriginalArtist, CODE_ORIGINALARTIST)          \
    X(STRING, phonogramRights, PhonogramRights, CODE_PHONOGRAMRIGHTS)       \
    X(STRING, producer, Producer, CODE_PRODUCER)                            \
    X(STRING, performer, Performer, CODE_PERFORMER)                         \
    X(STRING, publisher, Publisher, CODE_PUBLISHER)                         \
    X(STRING, soundEngineer, SoundEngineer, CODE_SOUNDENGINEER)             \
    X(STRING, soloist, Soloist, CODE_SOLOIST)                               \
    X(STRING, credits, Credits, CODE_CREDITS)                               \
    X(STRING, thanks, Thanks, CODE_THANKS)                                  \
    X(STRING, onlineExtras, OnlineExtras, CODE_ONLINEEXTRAS)                \
    X(STRING, executiveProducer, ExecutiveProducer, CODE_EXECUTIVEPRODUCER) \
    X(STRING, tvShow, TVShow, CODE_TVSHOW)                                  \
    X(STRING, tvNetwork, TVNetwork, CODE_TVNETWORK)                         \
    X(STRING, tvEpisodeID, TVEpisodeID, CODE_TVEPISODEID)                   \
    X(INT32, tvSeason, TVSeason, CODE_TVSEASON)                             \
    X(INT32, tvEpisode, TVEpisode, CODE_TVEPISODE)                          \
    X(STRING, sortName, SortName, CODE_SORTNAME)                            \
    X(STRING, sortArtist, SortArtist, CODE_SORTARTIST)                      \
    X(STRING, sortAlbumArtist, SortAlbumArtist, CODE_SORTALBUMARTIST)       \
    X(STRING, sortAlbum, SortAlbum, CODE_SORTALBUM)                         \
    X(STRING, sortComposer, SortComposer, CODE_SORTCOMPOSER)                \
    X(STRING, sortTVShow, SortTVShow, CODE_SORTTVSHOW)                      \
    X(STRING, description, Description, CODE_DESCRIPTION)                   \
    X(STRING, longDescription, LongDescription, CODE_LONGDESCRIPTION)       \
    X(STRING, seriesDescription, SeriesDescription, CODE_SERIESDESCRIPTION) \
    X(STRING, lyrics, Lyrics, CODE_LYRICS)                                  \
    X(STRING, copyright, Copyright, CODE_COPYRIGHT)                         \
    X(STRING, encodingTool, EncodingTool, CODE_ENCODINGTOOL)                \
    X(STRING, encodedBy, EncodedBy, CODE_ENCODEDBY)                         \
    X(STRING, purchaseDate, PurchaseDate, CODE_PURCHASEDATE)                \
    X(INT8, iTunesU, ITunesU, CODE_ITUNESU)                                 \
    X(INT8, podcast, Podcast, CODE_PODCAST)                                 \
    X(STRING, keywords, Keywords, CODE_KEYWORDS)                            \
    X(STRING, category, Category, CODE_CATEGORY)                            \
    X(INT8, hdVideo, HDVideo, CODE_HDVIDEO)                                 \
    X(INT8, mediaType, MediaType, CODE_MEDIATYPE)                           \
    X(INT8, contentRating, ContentRating, CODE_CONTENTRATING)               \
    X(INT8, gapless, Gapless, CODE_GAPLESS)                                 \
    X(STRING, iTunesAccount, ITunesAccount, CODE_ITUNESACCOUNT)             \
    X(INT8, iTunesAccountType, ITunesAccountType, CODE_ITUNESACCOUNTTYPE)   \
    X(INT32, iTunesCountry, ITunesCountry, CODE_ITUNESCOUNTRY)              \
    X(INT32, contentID, ContentID, CODE_CONTENTID)                          \
    X(INT32, artistID, ArtistID, CODE_ARTISTID)                             \
    X(INT64, playlistID, PlaylistID, CODE_PLAYLISTID)                       \
    X(INT32, genreID, GenreID, CODE_GENREID)                                \
    X(INT32, composerID, ComposerID, CODE_COMPOSERID)                       \
    X(STRING, xid, XID, CODE_XID)

namespace mp4lib {
namespace impl {

class MP4File;

namespace itmf {

class Tags {
public:
    // The item codes ("\251" is the single byte 0xA9).
    static const std::string CODE_NAME;
    static const std::string CODE_ARTIST;
    static const std::string CODE_ALBUMARTIST;
    static const std::string CODE_ALBUM;
    static const std::string CODE_GROUPING;
    static const std::string CODE_COMPOSER;
    static const std::string CODE_COMMENTS;
    static const std::string CODE_GENRE;
    static const std::string CODE_GENRETYPE;
    static const std::string CODE_RELEASEDATE;
    static const std::string CODE_TRACK;
    static const std::string CODE_DISK;
    static const std::string CODE_TEMPO;
    static const std::string CODE_COMPILATION;
    static const std::string CODE_TRACKSUBTITLE;
    static const std::string CODE_SONGDESCRIPTION;
    static const std::string CODE_ARTDIRECTOR;
    static const std::string CODE_ARRANGER;
    static const std::string CODE_LYRICIST;
    static const std::string CODE_ACKNOWLEDGEMENT;
    static const std::string CODE_CONDUCTOR;
    static const std::string CODE_LINEARNOTES;
    static const std::string CODE_RECORDCOMPANY;
    static const std::string CODE_ORIGINALARTIST;
    static const std::string CODE_PHONOGRAMRIGHTS;
    static const std::string CODE_PRODUCER;
    static const std::string CODE_PERFORMER;
    static const std::string CODE_PUBLISHER;
    static const std::string CODE_SOUNDENGINEER;
    static const std::string CODE_SOLOIST;
    static const std::string CODE_CREDITS;
    static const std::string CODE_THANKS;
    static const std::string CODE_ONLINEEXTRAS;
    static const std::string CODE_EXECUTIVEPRODUCER;
    static const std::string CODE_TVSHOW;
    static const std::string CODE_TVNETWORK;
    static const std::string CODE_TVEPISODEID;
    static const std::string CODE_TVSEASON;
    static const std::string CODE_TVEPISODE;
    static const std::string CODE_DESCRIPTION;
    static const std::string CODE_LONGDESCRIPTION;
    static const std::string CODE_SERIESDESCRIPTION;
    static const std::string CODE_LYRICS;
    static const std::string CODE_SORTNAME;
    static const std::string CODE_SORTARTIST;
    static const std::string CODE_SORTALBUMARTIST;
    static const std::string CODE_SORTALBUM;
    static const std::string CODE_SORTCOMPOSER;
    static const std::string CODE_SORTTVSHOW;
    static const std::string CODE_COPYRIGHT;
    static const std::string CODE_ENCODINGTOOL;
    static const std::string CODE_ENCODEDBY;
    static const std::string CODE_PURCHASEDATE;
    static const std::string CODE_ITUNESU;
    static const std::string CODE_PODCAST;
    static const std::string CODE_KEYWORDS;
    static const std::string CODE_CATEGORY;
    static const std::string CODE_HDVIDEO;
    static const std::string CODE_MEDIATYPE;
    static const std::string CODE_CONTENTRATING;
    static const std::string CODE_GAPLESS;
    static const std::string CODE_ITUNESACCOUNT;
    static const std::string CODE_ITUNESACCOUNTTYPE;
    static const std::string CODE_ITUNESCOUNTRY;
    static const std::string CODE_CONTENTID;
    static const std::string CODE_ARTISTID;
    static const std::string CODE_PLAYLISTID;
    static const std::string CODE_GENREID;
    static const std::string CODE_COMPOSERID;
    static const std::string CODE_XID;

    Tags();
    ~Tags();

    Tags(const Tags&) = delete;
    Tags& operator=(const Tags&) = delete;

    // A new record with every field null and its handle set to this model.
    void c_alloc(MP4Tags*& tags);
    // Fills the model and its record from the file.
    void c_fetch(MP4Tags& tags, MP4File& file);
    // Writes the model into the file's item list; refuses a file opened for
    // reading before anything is changed.
    void c_store(MP4Tags& tags, MP4File& file);
    // Releases the record and its artwork array (the model stays).
    void c_free(MP4Tags*& tags);

    void c_addArtwork(MP4Tags& tags, const MP4TagArtwork& art);
    // An index past the end changes nothing.
    void c_setArtwork(MP4Tags& tags, uint32_t index, const MP4TagArtwork& art);
    void c_removeArtwork(MP4Tags& tags, uint32_t index);

    // The setters: a value is copied into the shadow and the field points at
    // it; null empties the shadow and clears the field.
    void c_setString(const char* value, std::string& shadow, const char*& field);
    void c_setInteger(const uint8_t* value, uint8_t& shadow, const uint8_t*& field);
    void c_setInteger(const uint16_t* value, uint16_t& shadow, const uint16_t*& field);
    void c_setInteger(const uint32_t* value, uint32_t& shadow, const uint32_t*& field);
    void c_setInteger(const uint64_t* value, uint64_t& shadow, const uint64_t*& field);
    void c_setTrack(const MP4TagTrack* value, MP4TagTrack& shadow, const MP4TagTrack*& field);
    void c_setDisk(const MP4TagDisk* value, MP4TagDisk& shadow, const MP4TagDisk*& field);

    // The application's partial fetches: only the name, genre text, genre
    // number and sort name; only the images. Other fields stay as they were.
    void fetchMovieInfo(MP4Tags& tags, MP4File& file);
    void fetchArtwork(MP4Tags& tags, MP4File& file);

    // Rebuilds the record's artwork array and count from the images.
    void updateArtworkShadow(MP4Tags& tags);

    // ---- Shadow values ------------------------------------------------------

    typedef std::string ShadowSTRING;
    typedef uint8_t ShadowINT8;
    typedef uint16_t ShadowINT16;
    typedef uint32_t ShadowINT32;
    typedef uint64_t ShadowINT64;
    typedef MP4TagTrack ShadowTRACK;
    typedef MP4TagDisk ShadowDISK;
    typedef uint16_t ShadowGENRE;

#define MP4LIB_ITMF_TAG_SHADOW(kind, field, setter, code) Shadow##kind field;
    MP4LIB_ITMF_TAG_FIELDS(MP4LIB_ITMF_TAG_SHADOW)
#undef MP4LIB_ITMF_TAG_SHADOW

    // The images, each owning its bytes.
    CoverArtBox::ItemList artwork;
    // Whether the last fetch found any item at all.
    bool hasMetadata;

private:
    typedef std::map<std::string, const MP4ItmfItem*> CodeItemMap;

    // Each resets the field, then reads the first data entry of the item of
    // that code. A missing item, no data entry, no value bytes, or (for the
    // fixed-width kinds) fewer bytes than the layout needs leave it absent.
    void fetchString(const CodeItemMap& items, const std::string& code, std::string& shadow, const char*& field);
    void fetchInteger(const CodeItemMap& items, const std::string& code, uint8_t& shadow, const uint8_t*& field);
    void fetchInteger(const CodeItemMap& items, const std::string& code, uint16_t& shadow, const uint16_t*& field);
    void fetchInteger(const CodeItemMap& items, const std::string& code, uint32_t& shadow, const uint32_t*& field);
    void fetchInteger(const CodeItemMap& items, const std::string& code, uint64_t& shadow, const uint64_t*& field);
    void fetchTrack(const CodeItemMap& items, MP4TagTrack& shadow, const MP4TagTrack*& field);
    void fetchDisk(const CodeItemMap& items, MP4TagDisk& shadow, const MP4TagDisk*& field);
    void fetchGenre(const CodeItemMap& items, uint16_t& shadow, const uint16_t*& field);

    // Each removes the items of the code when the field is absent, else
    // replaces them by one item holding the shadow value.
    void storeString(MP4File& file, const std::string& code, const std::string& shadow, const char* field);
    void storeInteger(MP4File& file, const std::string& code, uint8_t shadow, const uint8_t* field);
    void storeInteger(MP4File& file, const std::string& code, uint16_t shadow, const uint16_t* field);
    void storeInteger(MP4File& file, const std::string& code, uint32_t shadow, const uint32_t* field);
    void storeInteger(MP4File& file, const std::string& code, uint64_t shadow, const uint64_t* field);
    void storeTrack(MP4File& file, const MP4TagTrack& shadow, const MP4TagTrack* field);
    void storeDisk(MP4File& file, const MP4TagDisk& shadow, const MP4TagDisk* field);
    void storeGenre(MP4File& file, uint16_t shadow, const uint16_t* field);

    // Replaces every item of the code by one item with one data entry.
    void store(MP4File& file, const std::string& code, BasicType basicType, const void* buffer, uint32_t size);
    // Removes every item of the code.
    void remove(MP4File& file, const std::string& code);

    // The value bytes of the first data entry of the code's item when it has
    // at least `minSize` of them (and at least one); null otherwise.
    static const MP4ItmfData* firstValue(const CodeItemMap& items, const std::string& code, uint32_t minSize);
};

}  // namespace itmf
}  // namespace impl
}  // namespace mp4lib
