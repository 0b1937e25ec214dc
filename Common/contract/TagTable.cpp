// The shared tag table; see TagTable.h.
#include "TagTable.h"

namespace kelvane::contract {

namespace {

// The application keeps the tags it shows and edits; the tool every one it knows.
constexpr TextTag textRows[] = {
    {tag::name, "\251nam", &MP4Tags::name, MP4TagsSetName, bothTag},
    {tag::artist, "\251ART", &MP4Tags::artist, MP4TagsSetArtist, bothTag},
    {tag::albumArtist, "aART", &MP4Tags::albumArtist, MP4TagsSetAlbumArtist, bothTag},
    {tag::album, "\251alb", &MP4Tags::album, MP4TagsSetAlbum, bothTag},
    {tag::grouping, "\251grp", &MP4Tags::grouping, MP4TagsSetGrouping, bothTag},
    {tag::composer, "\251wrt", &MP4Tags::composer, MP4TagsSetComposer, bothTag},
    {tag::comments, "\251cmt", &MP4Tags::comments, MP4TagsSetComments, bothTag},
    {tag::releaseDate, "\251day", &MP4Tags::releaseDate, MP4TagsSetReleaseDate, bothTag},
    {tag::tvShow, "tvsh", &MP4Tags::tvShow, MP4TagsSetTVShow, bothTag},
    {tag::tvNetwork, "tvnn", &MP4Tags::tvNetwork, MP4TagsSetTVNetwork, bothTag},
    {tag::tvEpisodeID, "tven", &MP4Tags::tvEpisodeID, MP4TagsSetTVEpisodeID, bothTag},
    {tag::description, "desc", &MP4Tags::description, MP4TagsSetDescription, bothTag},
    {tag::longDescription, "ldes", &MP4Tags::longDescription, MP4TagsSetLongDescription, bothTag},
    {tag::seriesDescription, "sdes", &MP4Tags::seriesDescription, MP4TagsSetSeriesDescription, applicationTag},
    {tag::lyrics, "\251lyr", &MP4Tags::lyrics, MP4TagsSetLyrics, bothTag},
    {tag::copyright, "cprt", &MP4Tags::copyright, MP4TagsSetCopyright, bothTag},
    {tag::encodingTool, "\251too", &MP4Tags::encodingTool, MP4TagsSetEncodingTool, bothTag},
    {tag::encodedBy, "\251enc", &MP4Tags::encodedBy, MP4TagsSetEncodedBy, bothTag},
    {tag::iTunesAccount, "apID", &MP4Tags::iTunesAccount, MP4TagsSetITunesAccount, bothTag},
    {tag::keywords, "keyw", &MP4Tags::keywords, MP4TagsSetKeywords, bothTag},
    {tag::category, "catg", &MP4Tags::category, MP4TagsSetCategory, bothTag},
    {tag::xid, "xid ", &MP4Tags::xid, MP4TagsSetXID, bothTag},
    {tag::trackSubTitle, "\251st3", &MP4Tags::trackSubTitle, MP4TagsSetTrackSubTitle, toolTag},
    {tag::songDescription, "\251des", &MP4Tags::songDescription, MP4TagsSetSongDescription, toolTag},
    {tag::artDirector, "\251ard", &MP4Tags::artDirector, MP4TagsSetArtDirector, toolTag},
    {tag::arranger, "\251arg", &MP4Tags::arranger, MP4TagsSetArranger, toolTag},
    {tag::lyricist, "\251aut", &MP4Tags::lyricist, MP4TagsSetLyricist, toolTag},
    {tag::acknowledgement, "\251cak", &MP4Tags::acknowledgement, MP4TagsSetAcknowledgement, toolTag},
    {tag::conductor, "\251con", &MP4Tags::conductor, MP4TagsSetConductor, toolTag},
    {tag::linearNotes, "\251lnt", &MP4Tags::linearNotes, MP4TagsSetLinearNotes, toolTag},
    {tag::recordCompany, "\251mak", &MP4Tags::recordCompany, MP4TagsSetRecordCompany, toolTag},
    {tag::originalArtist, "\251ope", &MP4Tags::originalArtist, MP4TagsSetOriginalArtist, toolTag},
    {tag::phonogramRights, "\251phg", &MP4Tags::phonogramRights, MP4TagsSetPhonogramRights, toolTag},
    {tag::producer, "\251prd", &MP4Tags::producer, MP4TagsSetProducer, toolTag},
    {tag::performer, "\251prf", &MP4Tags::performer, MP4TagsSetPerformer, toolTag},
    {tag::publisher, "\251pub", &MP4Tags::publisher, MP4TagsSetPublisher, toolTag},
    {tag::soundEngineer, "\251sne", &MP4Tags::soundEngineer, MP4TagsSetSoundEngineer, toolTag},
    {tag::soloist, "\251sol", &MP4Tags::soloist, MP4TagsSetSoloist, toolTag},
    {tag::credits, "\251src", &MP4Tags::credits, MP4TagsSetCredits, toolTag},
    {tag::thanks, "\251thx", &MP4Tags::thanks, MP4TagsSetThanks, toolTag},
    {tag::onlineExtras, "\251url", &MP4Tags::onlineExtras, MP4TagsSetOnlineExtras, toolTag},
    {tag::executiveProducer, "\251xpd", &MP4Tags::executiveProducer, MP4TagsSetExecutiveProducer, toolTag},
    {tag::sortName, "sonm", &MP4Tags::sortName, MP4TagsSetSortName, bothTag},
    {tag::sortArtist, "soar", &MP4Tags::sortArtist, MP4TagsSetSortArtist, bothTag},
    {tag::sortAlbumArtist, "soaa", &MP4Tags::sortAlbumArtist, MP4TagsSetSortAlbumArtist, bothTag},
    {tag::sortAlbum, "soal", &MP4Tags::sortAlbum, MP4TagsSetSortAlbum, bothTag},
    {tag::sortComposer, "soco", &MP4Tags::sortComposer, MP4TagsSetSortComposer, bothTag},
    {tag::sortTVShow, "sosn", &MP4Tags::sortTVShow, MP4TagsSetSortTVShow, bothTag},
    // The application shows the purchase date it reads, and never writes it.
    {tag::purchaseDate, "purd", &MP4Tags::purchaseDate, MP4TagsSetPurchaseDate, toolTag},
};

// These rows fit only tags whose setter takes a pointer to a uint32_t. Tempo (16 bits), playlistID
// (64 bits) and iTunes Account Type (8 bits) are numbers too, but have no row here. The field is
// itself a pointer, so its type can tell "no value" (null) from a stored 0. iTunes Country is
// marked toolTag, so the application leaves its "sfID" item alone.
constexpr NumberTag numberRows[] = {
    {tag::tvSeason, "tvsn", &MP4Tags::tvSeason, MP4TagsSetTVSeason, bothTag},
    {tag::tvEpisode, "tves", &MP4Tags::tvEpisode, MP4TagsSetTVEpisode, bothTag},
    {tag::iTunesCountry, "sfID", &MP4Tags::iTunesCountry, MP4TagsSetITunesCountry, toolTag},
    {tag::contentID, "cnID", &MP4Tags::contentID, MP4TagsSetContentID, bothTag},
    {tag::artistID, "atID", &MP4Tags::artistID, MP4TagsSetArtistID, bothTag},
    {tag::genreID, "geID", &MP4Tags::genreID, MP4TagsSetGenreID, bothTag},
    {tag::composerID, "cmID", &MP4Tags::composerID, MP4TagsSetComposerID, bothTag},
};

// Every name, in the order of `tag`.
// clang-format off
constexpr TagName allNames[] = {
    tag::name, tag::artist, tag::albumArtist, tag::album, tag::grouping, tag::composer, tag::comments,
    tag::releaseDate, tag::tvShow, tag::tvNetwork, tag::tvEpisodeID, tag::description, tag::longDescription,
    tag::seriesDescription, tag::lyrics, tag::copyright, tag::encodingTool, tag::encodedBy, tag::iTunesAccount,
    tag::keywords, tag::category, tag::xid, tag::trackSubTitle, tag::songDescription, tag::artDirector, tag::arranger,
    tag::lyricist, tag::acknowledgement, tag::conductor, tag::linearNotes, tag::recordCompany, tag::originalArtist,
    tag::phonogramRights, tag::producer, tag::performer, tag::publisher, tag::soundEngineer, tag::soloist,
    tag::credits, tag::thanks, tag::onlineExtras, tag::executiveProducer, tag::sortName, tag::sortArtist,
    tag::sortAlbumArtist, tag::sortAlbum, tag::sortComposer, tag::sortTVShow, tag::purchaseDate, tag::tvSeason,
    tag::tvEpisode, tag::iTunesCountry, tag::contentID, tag::artistID, tag::genreID, tag::composerID, tag::genre,
    tag::track, tag::disk, tag::tempo, tag::playlistID, tag::iTunesAccountType, tag::rating, tag::ratingAnnotation,
    tag::hdVideo, tag::gapless, tag::mediaKind, tag::contentRating, tag::cast, tag::director, tag::codirector,
    tag::producers, tag::screenwriters, tag::studio, tag::tmdbID, tag::tmdbEID, tag::imdbID, tag::tvdbID,
    tag::tvdbEID, tag::firstAirDate
};
// clang-format on

}  // namespace

// The span views the constant array, so it stays valid for the whole run and its length follows
// the table when a row is added. Rows of both programs are in it; a caller that works for one of
// them has to test `users` by bit. bothTag is 3, so `users & toolTag` holds for it, while `users
// == toolTag` would miss it.
std::span<const TextTag> textTags() { return textRows; }
// The same kind of view as textTags(), with the same need to test `users`.
std::span<const NumberTag> numberTags() { return numberRows; }

// The constructor is private, so outside text becomes a TagName only by being matched with a
// constant. The result is a copy of that constant and points at its literal, not at `text`, so it
// may outlive the caller's buffer. The match is exact: "TV Episode #" is found, but "TV Episode"
// and "tv episode #" are not.
std::optional<TagName> TagName::find(std::string_view text) {
    // Only names listed in allNames can be found. A constant added to `tag` needs an entry there
    // too; otherwise code can use it directly while stored data that holds its text is taken for
    // no tag.
    for (const TagName& name : allNames)
        if (name.view() == text) return name;
    return std::nullopt;
}

// This covers more than the two row tables: tag::genre, tag::track and tag::cast are in it but
// have no row. A caller that goes from these names to textTag or numberTag must expect null.
std::span<const TagName> TagName::all() { return allNames; }

// Null means only that the name has no text row, not that it is no tag: "TV Season" has its row in
// the number table and "Genre" has none in either. `users` is not looked at, so "Arranger" returns
// its row although only the tool keeps that tag in step with files.
const TextTag* textTag(std::string_view name) {
    // The loop variable has to be a reference. The address returned is then that of the table's
    // own row, which lasts for the whole run; the address of a copy would dangle once the function
    // returns.
    for (const TextTag& row : textRows)
        if (name == row.name.view()) return &row;
    return nullptr;
}

// Works as textTag does, over the other table: "TV Season" gives the "tvsn" row, while "Name" and
// "Tempo" give null. No name is in both tables, so a caller that doesn't know the kind of a tag
// can try the two lookups in either order.
const NumberTag* numberTag(std::string_view name) {
    // The texts are compared, not the pointers, so a name read from a file or a settings list
    // matches as well as a constant does.
    for (const NumberTag& row : numberRows)
        if (name == row.name.view()) return &row;
    return nullptr;
}

}  // namespace kelvane::contract
