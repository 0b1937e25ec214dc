/*
 * Hands the URL straight to MDB_Metadata's image reader, keeping no state.
 */
#include "MDB_Artwork.h"

#include "MDB_Metadata.h"

QImage MDB_Artwork::readArtworkFromFile(const QUrl& url) { return MDB_Metadata::readImageFromFile(url); }
