// The shared tag table; see TagTable.h.
#include "TagTable.h"

namespace kelvane::contract {

namespace {

// The application keeps the tags it shows and edits; the tool every one it knows.
constexpr TextTag textRows[] = {
    {"Name", "\251nam", &MP4Tags::name, MP4TagsSetName, bothTag},
    {"Artist", "\251ART", &MP4Tags::artist, MP4TagsSetArtist, bothTag},
    {"Album Artist", "aART", &MP4Tags::albumArtist, MP4TagsSetAlbumArtist, bothTag},
    {"Album", "\251alb", &MP4Tags::album, MP4TagsSetAlbum, bothTag},
    {"Grouping", "\251grp", &MP4Tags::grouping, MP4TagsSetGrouping, bothTag},
    {"Composer", "\251wrt", &MP4Tags::composer, MP4TagsSetComposer, bothTag},
    {"Comments", "\251cmt", &MP4Tags::comments, MP4TagsSetComments, bothTag},
    {"Release Date", "\251day", &MP4Tags::releaseDate, MP4TagsSetReleaseDate, bothTag},
    {"TV Show", "tvsh", &MP4Tags::tvShow, MP4TagsSetTVShow, bothTag},
    {"TV Network", "tvnn", &MP4Tags::tvNetwork, MP4TagsSetTVNetwork, bothTag},
    {"TV Episode ID", "tven", &MP4Tags::tvEpisodeID, MP4TagsSetTVEpisodeID, bothTag},
    {"Description", "desc", &MP4Tags::description, MP4TagsSetDescription, bothTag},
    {"Long Description", "ldes", &MP4Tags::longDescription, MP4TagsSetLongDescription, bothTag},
    {"Series Description", "sdes", &MP4Tags::seriesDescription, MP4TagsSetSeriesDescription, applicationTag},
    {"Lyrics", "\251lyr", &MP4Tags::lyrics, MP4TagsSetLyrics, bothTag},
    {"Copyright", "cprt", &MP4Tags::copyright, MP4TagsSetCopyright, bothTag},
    {"Encoding Tool", "\251too", &MP4Tags::encodingTool, MP4TagsSetEncodingTool, bothTag},
    {"Encoded By", "\251enc", &MP4Tags::encodedBy, MP4TagsSetEncodedBy, bothTag},
    {"iTunes Account", "apID", &MP4Tags::iTunesAccount, MP4TagsSetITunesAccount, bothTag},
    {"Keywords", "keyw", &MP4Tags::keywords, MP4TagsSetKeywords, bothTag},
    {"Category", "catg", &MP4Tags::category, MP4TagsSetCategory, bothTag},
    {"XID", "xid ", &MP4Tags::xid, MP4TagsSetXID, bothTag},
    {"Track Sub-Title", "\251st3", &MP4Tags::trackSubTitle, MP4TagsSetTrackSubTitle, toolTag},
    {"Song Description", "\251des", &MP4Tags::songDescription, MP4TagsSetSongDescription, toolTag},
    {"Art Director", "\251ard", &MP4Tags::artDirector, MP4TagsSetArtDirector, toolTag},
    {"Arranger", "\251arg", &MP4Tags::arranger, MP4TagsSetArranger, toolTag},
    {"Lyricist", "\251aut", &MP4Tags::lyricist, MP4TagsSetLyricist, toolTag},
    {"Acknowledgement", "\251cak", &MP4Tags::acknowledgement, MP4TagsSetAcknowledgement, toolTag},
    {"Conductor", "\251con", &MP4Tags::conductor, MP4TagsSetConductor, toolTag},
    {"Linear Notes", "\251lnt", &MP4Tags::linearNotes, MP4TagsSetLinearNotes, toolTag},
    {"Record Company", "\251mak", &MP4Tags::recordCompany, MP4TagsSetRecordCompany, toolTag},
    {"Original Artist", "\251ope", &MP4Tags::originalArtist, MP4TagsSetOriginalArtist, toolTag},
    {"Phonogram Rights", "\251phg", &MP4Tags::phonogramRights, MP4TagsSetPhonogramRights, toolTag},
    {"Producer", "\251prd", &MP4Tags::producer, MP4TagsSetProducer, toolTag},
    {"Performer", "\251prf", &MP4Tags::performer, MP4TagsSetPerformer, toolTag},
    {"Publisher", "\251pub", &MP4Tags::publisher, MP4TagsSetPublisher, toolTag},
    {"Sound Engineer", "\251sne", &MP4Tags::soundEngineer, MP4TagsSetSoundEngineer, toolTag},
    {"Soloist", "\251sol", &MP4Tags::soloist, MP4TagsSetSoloist, toolTag},
    {"Credits", "\251src", &MP4Tags::credits, MP4TagsSetCredits, toolTag},
    {"Thanks", "\251thx", &MP4Tags::thanks, MP4TagsSetThanks, toolTag},
    {"Online Extras", "\251url", &MP4Tags::onlineExtras, MP4TagsSetOnlineExtras, toolTag},
    {"Executive Producer", "\251xpd", &MP4Tags::executiveProducer, MP4TagsSetExecutiveProducer, toolTag},
    {"Sort Name", "sonm", &MP4Tags::sortName, MP4TagsSetSortName, bothTag},
    {"Sort Artist", "soar", &MP4Tags::sortArtist, MP4TagsSetSortArtist, bothTag},
    {"Sort Album Artist", "soaa", &MP4Tags::sortAlbumArtist, MP4TagsSetSortAlbumArtist, bothTag},
    {"Sort Album", "soal", &MP4Tags::sortAlbum, MP4TagsSetSortAlbum, bothTag},
    {"Sort Composer", "soco", &MP4Tags::sortComposer, MP4TagsSetSortComposer, bothTag},
    {"Sort TV Show", "sosn", &MP4Tags::sortTVShow, MP4TagsSetSortTVShow, bothTag},
    // The application shows the purchase date it reads, and never writes it.
    {"Purchase Date", "purd", &MP4Tags::purchaseDate, MP4TagsSetPurchaseDate, toolTag},
};

constexpr NumberTag numberRows[] = {
    {"TV Season", "tvsn", &MP4Tags::tvSeason, MP4TagsSetTVSeason, bothTag},
    {"TV Episode #", "tves", &MP4Tags::tvEpisode, MP4TagsSetTVEpisode, bothTag},
    {"iTunes Country", "sfID", &MP4Tags::iTunesCountry, MP4TagsSetITunesCountry, toolTag},
    {"contentID", "cnID", &MP4Tags::contentID, MP4TagsSetContentID, bothTag},
    {"artistID", "atID", &MP4Tags::artistID, MP4TagsSetArtistID, bothTag},
    {"genreID", "geID", &MP4Tags::genreID, MP4TagsSetGenreID, bothTag},
    {"composerID", "cmID", &MP4Tags::composerID, MP4TagsSetComposerID, bothTag},
};

}  // namespace

std::span<const TextTag> textTags() { return textRows; }
std::span<const NumberTag> numberTags() { return numberRows; }

const TextTag* textTag(std::string_view name) {
    for (const TextTag& row : textRows)
        if (name == row.name) return &row;
    return nullptr;
}

const NumberTag* numberTag(std::string_view name) {
    for (const NumberTag& row : numberRows)
        if (name == row.name) return &row;
    return nullptr;
}

}  // namespace kelvane::contract
