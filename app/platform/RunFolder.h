// The run folder: one private folder per run of the application, "Kelvane.XXXXXX" directly
// in the system's temporary folder (made with mkdtemp, so mode 0700), holding
//  - the copies of images and resources other parts place there;
//  - "tmp", the children's temporary folder (their TMPDIR, see AuxiliaryExecutables), so
//    that what a transcoder leaves there goes with the run;
//  - "owner", the process id and start time of the run that holds the folder;
//  - "partial-files", the ledger of partial outputs: the files outside the folder that
//    the run is making and that must not outlive it (a transcoder's ".part.m4v", a
//    moved-aside ".tmp.m4v", a chapter-marker file). The encode pipeline keeps it
//    current; a clean end of the run leaves it empty.
//
// At start (`settle`) every run folder of this user whose owner no longer runs (a run
// that was killed) is played back: the files its ledger lists are removed (plain files
// only: a folder or a link at such a path is left alone), then the folder with its
// content. The stored folder of the last run is reused when it is this user's own, is
// not held by another run that is alive, and was not such a killed run's; otherwise a new
// one is made. `remove` (at quit) deletes the folder with its content. A folder with no
// owner file (made by an older version) belongs to no known run: it is reused when it is
// the stored one, and otherwise left alone.
//
// Only this user's own folders are touched: a real folder (not a link) of the exact
// name pattern, directly in the system's temporary folder, owned by this user and
// accessible to them (`isOwn`).
//
// Failures: `settle` gives an empty path when no folder can be made; the ledger's write
// is best effort (a failed write leaves the previous list, and the files it misses stay
// until the user removes them); a dead run's file that cannot be removed is skipped and
// its folder removed all the same.
//
// Threads: the main thread (the ledger is written from the encode pipeline); the
// children's folder is read through AuxiliaryExecutables, which locks.
#pragma once

#include <QString>
#include <QStringList>

namespace RunFolder {

// Settles the run's folder as said above from the stored path of the last run's (may be
// empty), claims it for this process, makes its "tmp" folder and hands that to
// AuxiliaryExecutables. Returns the folder, or empty when none could be made.
QString settle(const QString& stored);
// This run's folder, once settled; empty before and after `remove`.
QString current();
// At quit: the children's folder is unset and `path` (when it is an own folder) is removed
// with its content.
void remove(const QString& path);

// Whether `path` is one of this user's run folders (see above).
bool isOwn(const QString& path);
// Whether the run that holds the own folder `path` is still alive (this process counts as
// alive; a folder with no owner file has no run).
bool isHeldByLiveRun(const QString& path);

// Plays back the folders of runs that no longer live (every own folder but this run's):
// the files in their ledgers are removed, then the folders. Returns the removed files.
QStringList sweepDeadRuns();

// The ledger of this run's partial outputs: replaced as a whole (absolute paths).
void setPartialFiles(const QStringList& files);
// The ledger kept in the run folder `folder`.
QStringList partialFiles(const QString& folder);

}  // namespace RunFolder
