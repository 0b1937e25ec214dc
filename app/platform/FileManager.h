// File-manager moves and removals as the pipeline uses them: moving a finished file
// into another folder (the iTunes automatic-import folder) or aside under a new name,
// deleting intermediate files, and listing a folder without its hidden entries.
//
// A move never replaces anything: when the destination exists (a file, folder or
// link) it fails and both stay as they were. Within one file system a move is a
// rename. Across file systems a file is copied into a hidden temporary file beside the
// destination, which is renamed into place only when the copy is complete, and the
// source is removed after that; a failed copy leaves the source as it was and no
// destination. Folders are not moved across file systems (that fails).
// Every operation reports failure as false (or an empty list) with the reason in
// `*error` when given; none throws.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace FileManager {

bool moveItem(const QString& from, const QString& to, QString* error = nullptr);

// Removes a file, a link (not what it points to) or a folder with everything in it.
// False when there was nothing to remove or something could not be removed.
bool removeItem(const QString& path, QString* error = nullptr);

// Names of the folder's entries, hidden ones (a leading ".") left out, sorted by name
// (bytewise, so the order does not depend on the locale). Empty when the folder cannot
// be read.
QStringList contentsOfDirectory(const QString& folder);

// True when something is at `path` (a dangling link counts).
bool itemExists(const QString& path);

// A path as a person types it into a field: the white space around it dropped, and
// "~" alone or before a "/" standing for the home folder ("~user" is left as typed).
QString typedPath(const QString& typed);

// Why no file can be made in `folder`, as words that follow its name: "does not
// exist", "is not a folder", "is read-only" (a read-only file system, or no permission
// to write in it), or the system's reason. None when one can: an empty hidden file is
// made there and removed again to know it, so that the answer holds for root too.
std::optional<QString> whyNotWritable(const QString& folder);

}  // namespace FileManager
