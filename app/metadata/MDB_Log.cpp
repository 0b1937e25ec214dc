/*
 * Defines the category by which Qt's logging rules select these messages.
 */
#include "MDB_Log.h"

Q_LOGGING_CATEGORY(lcMetadata, "kelvane.metadata")
