/* iTunes tags of an MP4 file as one typed record: a tag set.
 *
 * A tag set is made by MP4TagsAlloc, filled from an open file by MP4TagsFetch,
 * changed through the setters and the artwork functions, written into an open
 * file by MP4TagsStore (the change reaches the disk when a handle opened for
 * modification or creation is closed) and released by MP4TagsFree. It is bound
 * to no file: a set fetched from one file may be stored into another.
 *
 * The record is read-only to callers. Each field points into the set's own
 * copy of the value and is null when the item is absent; a pointer stays valid
 * until that field is set again, the set is fetched again or freed. The
 * artwork array and its image bytes stay valid until the next artwork call or
 * fetch. Every value passed to a setter is copied; a null value clears the
 * field, and the next store then removes that item from the file.
 *
 * Usable from C and C++. */
#ifndef MP4LIB_ITMF_TAGS_H
#define MP4LIB_ITMF_TAGS_H

#include <stdint.h>

#include "mp4lib/general.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Image format of a cover-art entry. */
typedef enum MP4ArtworkFormat_e MP4LIB_ENUM_INT32 {
    MP4_ART_UNDEFINED = 0, /* setting: found from the image bytes; reading: not a known format */
    MP4_ART_BMP = 1,
    MP4_ART_GIF = 2,
    MP4_ART_JPEG = 3,
    MP4_ART_PNG = 4
} MP4ArtworkFormat;

/* One cover image. */
typedef struct MP4TagArtwork_s {
    void* data;    /* the image file's bytes */
    uint32_t size; /* byte count */
    MP4ArtworkFormat type;
} MP4TagArtwork;

/* Track number "index of total" (item "trkn"). */
typedef struct MP4TagTrack_s {
    uint16_t index;
    uint16_t total;
} MP4TagTrack;

/* Disc number "index of total" (item "disk"). */
typedef struct MP4TagDisk_s {
    uint16_t index;
    uint16_t total;
} MP4TagDisk;

/* The tag record. Texts are UTF-8 ending in a zero byte. In item codes "\251"
 * stands for the single byte 0xA9. */
typedef struct MP4Tags_s {
    void* handle; /* the tag model that owns the record */
    const char* name;
    const char* artist;
    const char* albumArtist;
    const char* album;
    const char* grouping;
    const char* composer;
    const char* comments;
    const char* genre;
    const uint16_t* genreType;
    const char* releaseDate;
    const MP4TagTrack* track;
    const MP4TagDisk* disk;
    const uint16_t* tempo;
    const uint8_t* compilation;
    const char* trackSubTitle;
    const char* songDescription;
    const char* artDirector;
    const char* arranger;
    const char* lyricist;
    const char* acknowledgement;
    const char* conductor;
    const char* linearNotes;
    const char* recordCompany;
    const char* originalArtist;
    const char* phonogramRights;
    const char* producer;
    const char* performer;
    const char* publisher;
    const char* soundEngineer;
    const char* soloist;
    const char* credits;
    const char* thanks;
    const char* onlineExtras;
    const char* executiveProducer;
    const char* tvShow;
    const char* tvNetwork;
    const char* tvEpisodeID;
    const uint32_t* tvSeason;
    const uint32_t* tvEpisode;
    const char* description;
    const char* longDescription;
    const char* seriesDescription;
    const char* lyrics;
    const char* sortName;
    const char* sortArtist;
    const char* sortAlbumArtist;
    const char* sortAlbum;
    const char* sortComposer;
    const char* sortTVShow;
    const MP4TagArtwork* artwork; /* the images, or null */
    uint32_t artworkCount;
    const char* copyright;
    const char* encodingTool;
    const char* encodedBy;
    const char* purchaseDate;
    const uint8_t* iTunesU;
    const uint8_t* podcast;
    const char* keywords;
    const char* category;
    const uint8_t* hdVideo;
    const uint8_t* mediaType;
    const uint8_t* contentRating;
    const uint8_t* gapless;
    const char* iTunesAccount;
    const uint8_t* iTunesAccountType;
    const uint32_t* iTunesCountry;
    const uint32_t* contentID;
    const uint32_t* artistID;
    const uint64_t* playlistID;
    const uint32_t* genreID;
    const uint32_t* composerID;
    const char* xid;
} MP4Tags;

/* A new, empty tag set (every field null, no images); null on failure. */
MP4Tags* MP4TagsAlloc(void);
/* Releases the set with everything its record points at; null is ignored. */
void MP4TagsFree(const MP4Tags* tags);

/* Fills the set from an open file (any mode): every known item, and the cover
 * art. Values set before are replaced. */
bool MP4TagsFetch(const MP4Tags* tags, MP4FileRef hFile);

/* Writes the set into the file's item list: a present field replaces every
 * item of its code by one new item at the end of the list, an absent field
 * removes the items of its code, and the cover art is rewritten last. Items of
 * other codes (freeform items among them) stay. Fails ("operation not
 * permitted in read mode") through a handle opened for reading. */
bool MP4TagsStore(const MP4Tags* tags, MP4FileRef hFile);

/* Partial fetches: only the name, genre text, genre number and sort name (and
 * the has-metadata flag); only the cover art. Other fields stay as they were. */
bool MP4TagsFetchMovieInfo(const MP4Tags* tags, MP4FileRef hFile);
bool MP4TagsFetchArtwork(const MP4Tags* tags, MP4FileRef hFile);

/* Whether the last fetch found any item at all (false before any fetch). */
bool MP4TagsHasMetadata(const MP4Tags* tags, bool* hasMetadata);

/* Appends a copy of an image; the image type is found from the bytes for
 * MP4_ART_UNDEFINED and any value above MP4_ART_PNG. An image without bytes
 * (a null data pointer, whatever its size, or a size of 0) gives false here
 * and in MP4TagsSetArtwork, nothing logged, and the set is left as it was. */
bool MP4TagsAddArtwork(const MP4Tags* tags, const MP4TagArtwork* art);
/* Replaces the image at index; an index past the end changes nothing. */
bool MP4TagsSetArtwork(const MP4Tags* tags, uint32_t index, const MP4TagArtwork* art);
/* Removes the image at index; an index past the end changes nothing. */
bool MP4TagsRemoveArtwork(const MP4Tags* tags, uint32_t index);

/* The setters: each copies the value into the set (null clears the field) and
 * returns false only for a null set or a failure. */
bool MP4TagsSetName(const MP4Tags* tags, const char* value);
bool MP4TagsSetArtist(const MP4Tags* tags, const char* value);
bool MP4TagsSetAlbumArtist(const MP4Tags* tags, const char* value);
bool MP4TagsSetAlbum(const MP4Tags* tags, const char* value);
bool MP4TagsSetGrouping(const MP4Tags* tags, const char* value);
bool MP4TagsSetComposer(const MP4Tags* tags, const char* value);
bool MP4TagsSetComments(const MP4Tags* tags, const char* value);
bool MP4TagsSetGenre(const MP4Tags* tags, const char* value);
bool MP4TagsSetGenreType(const MP4Tags* tags, const uint16_t* value);
bool MP4TagsSetReleaseDate(const MP4Tags* tags, const char* value);
bool MP4TagsSetTrack(const MP4Tags* tags, const MP4TagTrack* value);
bool MP4TagsSetDisk(const MP4Tags* tags, const MP4TagDisk* value);
bool MP4TagsSetTempo(const MP4Tags* tags, const uint16_t* value);
bool MP4TagsSetCompilation(const MP4Tags* tags, const uint8_t* value);
bool MP4TagsSetTrackSubTitle(const MP4Tags* tags, const char* value);
bool MP4TagsSetSongDescription(const MP4Tags* tags, const char* value);
bool MP4TagsSetArtDirector(const MP4Tags* tags, const char* value);
bool MP4TagsSetArranger(const MP4Tags* tags, const char* value);
bool MP4TagsSetLyricist(const MP4Tags* tags, const char* value);
bool MP4TagsSetAcknowledgement(const MP4Tags* tags, const char* value);
bool MP4TagsSetConductor(const MP4Tags* tags, const char* value);
bool MP4TagsSetLinearNotes(const MP4Tags* tags, const char* value);
bool MP4TagsSetRecordCompany(const MP4Tags* tags, const char* value);
bool MP4TagsSetOriginalArtist(const MP4Tags* tags, const char* value);
bool MP4TagsSetPhonogramRights(const MP4Tags* tags, const char* value);
bool MP4TagsSetProducer(const MP4Tags* tags, const char* value);
bool MP4TagsSetPerformer(const MP4Tags* tags, const char* value);
bool MP4TagsSetPublisher(const MP4Tags* tags, const char* value);
bool MP4TagsSetSoundEngineer(const MP4Tags* tags, const char* value);
bool MP4TagsSetSoloist(const MP4Tags* tags, const char* value);
bool MP4TagsSetCredits(const MP4Tags* tags, const char* value);
bool MP4TagsSetThanks(const MP4Tags* tags, const char* value);
bool MP4TagsSetOnlineExtras(const MP4Tags* tags, const char* value);
bool MP4TagsSetExecutiveProducer(const MP4Tags* tags, const char* value);
bool MP4TagsSetTVShow(const MP4Tags* tags, const char* value);
bool MP4TagsSetTVNetwork(const MP4Tags* tags, const char* value);
bool MP4TagsSetTVEpisodeID(const MP4Tags* tags, const char* value);
bool MP4TagsSetTVSeason(const MP4Tags* tags, const uint32_t* value);
bool MP4TagsSetTVEpisode(const MP4Tags* tags, const uint32_t* value);
bool MP4TagsSetDescription(const MP4Tags* tags, const char* value);
bool MP4TagsSetLongDescription(const MP4Tags* tags, const char* value);
bool MP4TagsSetSeriesDescription(const MP4Tags* tags, const char* value);
bool MP4TagsSetLyrics(const MP4Tags* tags, const char* value);
bool MP4TagsSetSortName(const MP4Tags* tags, const char* value);
bool MP4TagsSetSortArtist(const MP4Tags* tags, const char* value);
bool MP4TagsSetSortAlbumArtist(const MP4Tags* tags, const char* value);
bool MP4TagsSetSortAlbum(const MP4Tags* tags, const char* value);
bool MP4TagsSetSortComposer(const MP4Tags* tags, const char* value);
bool MP4TagsSetSortTVShow(const MP4Tags* tags, const char* value);
bool MP4TagsSetCopyright(const MP4Tags* tags, const char* value);
bool MP4TagsSetEncodingTool(const MP4Tags* tags, const char* value);
bool MP4TagsSetEncodedBy(const MP4Tags* tags, const char* value);
bool MP4TagsSetPurchaseDate(const MP4Tags* tags, const char* value);
bool MP4TagsSetITunesU(const MP4Tags* tags, const uint8_t* value);
bool MP4TagsSetPodcast(const MP4Tags* tags, const uint8_t* value);
bool MP4TagsSetKeywords(const MP4Tags* tags, const char* value);
bool MP4TagsSetCategory(const MP4Tags* tags, const char* value);
bool MP4TagsSetHDVideo(const MP4Tags* tags, const uint8_t* value);
bool MP4TagsSetMediaType(const MP4Tags* tags, const uint8_t* value);
bool MP4TagsSetContentRating(const MP4Tags* tags, const uint8_t* value);
bool MP4TagsSetGapless(const MP4Tags* tags, const uint8_t* value);
bool MP4TagsSetITunesAccount(const MP4Tags* tags, const char* value);
bool MP4TagsSetITunesAccountType(const MP4Tags* tags, const uint8_t* value);
bool MP4TagsSetITunesCountry(const MP4Tags* tags, const uint32_t* value);
bool MP4TagsSetContentID(const MP4Tags* tags, const uint32_t* value);
bool MP4TagsSetArtistID(const MP4Tags* tags, const uint32_t* value);
bool MP4TagsSetPlaylistID(const MP4Tags* tags, const uint64_t* value);
bool MP4TagsSetGenreID(const MP4Tags* tags, const uint32_t* value);
bool MP4TagsSetComposerID(const MP4Tags* tags, const uint32_t* value);
bool MP4TagsSetXID(const MP4Tags* tags, const char* value);

#ifdef __cplusplus
}
#endif

#endif /* MP4LIB_ITMF_TAGS_H */
