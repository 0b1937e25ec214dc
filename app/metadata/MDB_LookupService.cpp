// The look-up service of each item kind; see MDB_LookupService.h.
#include "MDB_LookupService.h"

#include "MDB_TheMovieDb.h"
#include "MDB_TheMovieDbTV.h"

std::unique_ptr<MDB_LookupService> MDB_LookupService::make(ItemKind kind) {
    // The movie database answers both kinds; the XML TV database's client (MDB_TheTvDb)
    // is an alternative for TV episodes that no item kind is given.
    if (kind == ItemKind::Movie) return std::make_unique<MDB_TheMovieDb>();
    return std::make_unique<MDB_TheMovieDbTV>();
}
