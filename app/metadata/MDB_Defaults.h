// The application's user defaults: the registered values of the shipped list
// "Defaults-Zorv.plist" overlaid by the user's values in one property list,
// <config folder>/defaults.plist, which the muxing tool reads too: where it lives and
// how it is read are contract::DefaultsFile's, shared with the tool.
//
// The file is read on every call, so a change by another process is seen at once.
// A damaged or unreadable user file is outside input: it gives the registered values
// and a warning line in the log (category kelvane.metadata), never a failure. Writing
// replaces the file through a temporary file and a rename; a damaged file that a write
// would replace is first kept beside it as "defaults.plist.damaged". A failed write
// returns false and leaves the old file as it was.
#pragma once

#include <QString>
#include <QVariant>

#include <functional>

namespace MDB_Defaults {

QString userFilePath();

QVariantMap registeredDefaults();
// The user's own values (no registered ones), empty when the file is missing or damaged.
QVariantMap userValues();

// The user's value, else the registered one, else an invalid QVariant.
QVariant value(const QString& key);
bool boolValue(const QString& key);
QString stringValue(const QString& key);
QVariantMap dictionaryValue(const QString& key);

// Stores a value; an invalid QVariant removes the user's value (the registered one
// shows again).
bool setValue(const QString& key, const QVariant& value);

// How the user's file is written: `value` as an XML property list at `path`, replacing
// the file only when written whole (PropertyList::writeFileAtomically); false with the
// reason in `error` otherwise. Another writer can take its place (a test's refusing
// file system); an empty one restores the default. Set it before look-ups run: it is
// not guarded for use across threads.
using FileWriter = std::function<bool(const QString& path, const QVariant& value, QString* error)>;
void setFileWriter(FileWriter writer);

}  // namespace MDB_Defaults
