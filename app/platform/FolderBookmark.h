// Folder bookmarks as the settings keep them ("Destination Path Bookmark", "iTunes
// Path Bookmark"): here the bookmark data is the folder's absolute, cleaned path in
// UTF-8. A bookmark "resolves" when that folder exists; a folder that was moved or
// deleted does not resolve (there is no tracking of moves). Security-scoped access
// needs no grant on this platform: starting it succeeds for a folder that exists and
// stopping it does nothing. The creation and resolution options of the settings are
// accepted and have no effect.
//
// Bookmark data from the settings is outside input: data that is empty, not valid
// UTF-8, holds NUL, is not an absolute path, or names something that is not a folder
// gives no folder. Making a bookmark of a folder that does not exist gives empty data.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace FolderBookmark {

// The bookmark of `folder` (made absolute against the current directory), or empty
// data when it is not an existing folder.
QByteArray create(const QString& folder, quint64 options = 0);

// The folder a bookmark names, when it exists.
std::optional<QString> resolve(const QByteArray& bookmark, quint64 options = 0);

// Security-scoped access: true when the folder exists; stopping does nothing.
bool startAccessing(const QString& folder);
void stopAccessing(const QString& folder);

}  // namespace FolderBookmark
