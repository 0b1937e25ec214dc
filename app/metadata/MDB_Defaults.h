// The application's user defaults: the registered values of the shipped list
// "Defaults-Zorv.plist" overlaid by the user's values in one property list,
// <config folder>/defaults.plist, which the muxing tool reads too: where it lives and
// how it is read are contract::DefaultsFile's, shared with the tool.
//
// The file is read on every call, so a change by another process is seen at once,
// but for a thread that holds a Snapshot: there the values read when the snapshot was
// taken answer, so that work which reads many settings (a dropped folder of thousands
// of files, one step of the scan and look-up chain) reads the files once.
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
// The settings as they are now, for the calling thread while the object lives: value()
// and the getters built on it answer from the files as read when it was made (and
// reread()), setValue() on this thread changes the file and the snapshot alike. Other
// threads are not affected. Snapshots nest; the innermost answers. Make and destroy it
// on the same thread, in the same scope.
class Snapshot {
public:
    Snapshot();
    ~Snapshot();
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    // Reads the files again (after another thread or process changed them).
    void reread();

private:
    friend QVariant value(const QString& key);
    friend bool setValue(const QString& key, const QVariant& value);
    QVariantMap m_user;
    QVariantMap m_registered;
    Snapshot* m_outer;
};

using FileWriter = std::function<bool(const QString& path, const QVariant& value, QString* error)>;
void setFileWriter(FileWriter writer);

}  // namespace MDB_Defaults
