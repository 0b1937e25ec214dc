/*
 * Supplies the fixed file names of the two helper executables.
 */
#include "Utility.h"

namespace Utility {

QString encoderName() { return QStringLiteral("Kelvane_Zorv_Encoder"); }

QString muxerName() { return QStringLiteral("Kelvane_Zorv_Muxer"); }

}  // namespace Utility
