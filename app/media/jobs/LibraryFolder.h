// The library's folder: the move of a finished file into the iTunes automatic-import
// folder, which never replaces a file there. The folder is the first entry, in name
// order, of the folder of "iTunes Path Bookmark" whose name contains "iTunes"
// ("Automatically Add to iTunes"); the Preferences ask the same question of a folder the
// user picks.
//
// Failures: a failed move (no iTunes folder, no import folder in it, or a file of that
// name already there) leaves the file where it was, the item's status at 16, and adds a
// line to the item's warnings. Threads: main thread.
#pragma once

#include <QString>

#include <optional>

class EncodeStatusArea;
class MDI_Media;

namespace LibraryFolder {

extern const char* const moveFailure;  // %1 why

// The import folder of an iTunes folder; none when it has none.
std::optional<QString> importFolder(const QString& iTunesFolder);
// Moves `file` into the import folder: status 16, then 17 when it was moved. True when
// moved.
bool moveToITunes(MDI_Media& item, const QString& file, EncodeStatusArea* area);

}  // namespace LibraryFolder
