// Where the application's shipped resources and the user's files live.
//
// Resources ("Devices.plist", "Certifications.plist", "ISO-639.plist", "Defaults-Zorv.plist")
// are installed in the prefix's share/kelvane and found relative to the executable
// (/proc/self/exe/../../share/kelvane); KELVANE_RESOURCE_DIR names another folder
// (tests, uninstalled builds). The user's files: the device presets in
// $XDG_DATA_HOME/Kelvane, the defaults in the settings folder the muxing tool reads too
// (contract::DefaultsFile: KELVANE_CONFIG_DIR, else $XDG_CONFIG_HOME/Kelvane). Nothing here fails: a missing resource
// is a path that does not exist, which its readers treat as an empty table.
#pragma once

#include <QString>
#include <QVariantMap>

namespace MDB_Resources {

QString resourceDirectory();
// The path of the resource `name` with the extension `type` ("plist"); `type` may be empty.
QString pathForResource(const QString& name, const QString& type);

QString userDataDirectory();    // $XDG_DATA_HOME/Kelvane
QString userConfigDirectory();  // KELVANE_CONFIG_DIR, or $XDG_CONFIG_HOME/Kelvane

// The user's files are outside input. States of one of them as read:
enum class UserFileState { Missing, Damaged, Read };
// Reads a user file holding a dictionary; a file that exists but is damaged (or holds
// something else) is reported as Damaged with a warning that names `what` and says the
// application falls back to its defaults.
UserFileState readUserDictionary(const QString& path, const QString& what, QVariantMap* dictionary);
// Before a damaged user file is replaced it is kept beside it as "<name>.damaged"
// (replacing an older one), so nothing the user had is lost. False when it cannot be.
bool keepDamagedFileAside(const QString& path);

// The application's name and short version, as the "Encoding Tool" tag shows them, and
// its copyright line (the About box).
QString bundleName();
QString bundleShortVersion();
QString bundleCopyright();

}  // namespace MDB_Resources
