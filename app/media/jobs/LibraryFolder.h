// The library's folder: the move of a finished file into the iTunes automatic-import
// folder, which replaces a file there only when the user agreed to it at Start. The folder is the first entry, in name
// order, of the folder of "iTunes Path Bookmark" whose name contains "iTunes"
// ("Automatically Add to iTunes"); the Preferences ask the same question of a folder the
// user picks.
//
// Failures: a failed move (no iTunes folder, no import folder in it, or a file of that
// name already there) leaves the file where it was, the item's status at 16, and adds a
// line to the item's warnings. Threads: main thread.
#pragma once

#include <QString>

#include <functional>
#include <optional>

class EncodeStatusArea;
class FileLedger;
class MDI_Media;

namespace LibraryFolder {

extern const char* const moveFailure;  // %1 why

// The import folder of an iTunes folder; none when it has none.
std::optional<QString> importFolder(const QString& iTunesFolder);
// The import folder finished files go to: when "Add iTunes" is set, that of the iTunes
// folder of the preferences; none when it is not set, or when that folder cannot be found
// or holds none.
std::optional<QString> libraryImportFolder();
// Moves `file` into the import folder: status 16, then 17 when it was moved. A file of
// that name there is replaced only when `mayReplace` says so of its path (the user agreed
// at Start): the new file is moved in beside it under a hidden name and then takes its
// place in one step; the hidden file is in `ledger` (when given) meanwhile, so that a
// kill in between leaves it to the next start's clean-up. Nothing else is replaced. True
// when moved.
bool moveToITunes(MDI_Media& item, const QString& file, EncodeStatusArea* area,
                  const std::function<bool(const QString&)>& mayReplace = {}, FileLedger* ledger = nullptr);

// Test seam: run by a replace between the move under the hidden name and the rename
// over the target (empty: nothing).
void setBetweenMoveAndRename(std::function<void()> step);

}  // namespace LibraryFolder
