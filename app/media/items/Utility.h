// What the browsers and drivers share: the file names of the two auxiliary executables
// (found through AuxiliaryExecutables when the platform layer is built). The mapping of
// a web genre onto the user's own genres is the look-ups' (MDB_Genres.h): a query's
// answer carries the user's genre.
#pragma once

#include <QString>

namespace Utility {

QString encoderName();
QString muxerName();

}  // namespace Utility
