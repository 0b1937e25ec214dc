// The ledger of a queue run's files: the one record of what the run has made outside its
// run folder, and the one place that removes it. Every clean-up of the encode pipeline
// (a stop, a failure, Clear, quit, a failed step, the end of an item) is a play-back of
// this ledger; nothing else removes a file.
//
// The rules:
//  - A file is recorded the moment it exists, or just before a child creates it: the
//    transcoder's partial output ("<name>.part.m4v", the only name it writes), the
//    chapter-marker file ("<name>.markers.csv", named after the output path and written
//    for the transcoder), the transcoded file moved aside for the muxing tool
//    ("<name>.tmp.m4v"), the muxing tool's output.
//  - A file that is renamed stays recorded under its new name (`renamed`): a placeholder
//    transcode renamed to the output path is still the run's until the muxing tool has
//    replaced it.
//  - A file leaves the ledger when it becomes a result (`keep`): a complete output under
//    its final name, or the file of a failed or incomplete transcode, which keeps its
//    ".part.m4v" name and is handed to the user with a warning that names it.
//  - A file that is not recorded is never removed: a file that was at an output path
//    before the run (an earlier encode, the user's own) stays byte for byte, unless a
//    complete output takes its place because the user agreed at Start; a file the user
//    did not agree to is never replaced, the output then takes a free name.
//  - `playBack` removes every recorded file and empties the ledger.
//  - The ledger is mirrored into the run folder (RunFolder's partial files) whenever it
//    changes, so that the next start removes what a killed run left.
//
// Failures: a removal that fails is a log line (removeLeftover) and the file leaves the
// ledger all the same; a ledger that cannot be mirrored only loses the clean-up after a
// kill.
//
// Threads: main thread only.
#pragma once

#include <QString>
#include <QStringList>

class FileLedger {
public:
    FileLedger() = default;
    FileLedger(const FileLedger&) = delete;
    FileLedger& operator=(const FileLedger&) = delete;
    ~FileLedger();

    void made(const QString& path);
    void renamed(const QString& from, const QString& to);
    void keep(const QString& path);
    bool holds(const QString& path) const { return _files.contains(path); }
    const QStringList& files() const { return _files; }

    // Removes every recorded file; `why` names the occasion in the log lines.
    void playBack(const char* why);

private:
    void mirror() const;
    QStringList _files;
};
