// The transcoder's own knowledge, for the job's transcode step (JobSteps.h): the paths
// it writes (the ".part.m4v" name beside the output path, the HD and SD renditions'
// names), its command line (the item's, writing to the ".part.m4v" name), its progress
// lines ("Encoding: task ... %" and "ETA ..h..m..s" on standard output), its frame
// counts ("sync: got N frames, M expected" on standard error), and the warnings an item
// ends with when its transcode (or the placing of the transcoded file) fails. A full
// disk (the child's exit status ENOSPC, or less than a mebibyte left in the folder) is
// told as such, for the muxing tool's output too; a failed transcode that left no file
// says so, and names the output folder's fault (missing, read-only).
//
// Pure functions of their arguments, but for the disk's free space and the folder's
// state; the writers into the status area and the item run on the main thread.
#pragma once

#include <QString>
#include <QStringList>

class EncodeStatusArea;
class MDI_Media;

namespace Transcoder {

extern const char* const incompleteWarning;          // %1 the percentage
extern const char* const incompletePassthruWarning;  // %1 the percentage
extern const char* const failedWarning;
extern const char* const failedNothingKeptWarning;  // followed by the output folder's fault, when it has one
extern const char* const keptFile;                  // %1 the unfinished file, added to the three above
extern const char* const diskFull;                  // %1 the folder
extern const char* const replaceWarning;            // %1 the output path, %2 the reason, %3 the new file

// The name the transcoder writes `outPath` under: its last component's ".m4v" becomes
// ".part.m4v".
QString partialPath(const QString& outPath);
// The HD rendition's path (the last component's ".m4v" becomes "(HD).m4v", once) and the
// SD rendition's (a last component ending in "(HD).m4v" ends in ".m4v").
QString hdPath(const QString& path);
QString sdPath(const QString& path);
// The transcoder's arguments for a rendition, writing to `writePath`.
QStringList arguments(MDI_Media& item, const QString& device, bool passthru, const QString& program,
                      const QString& outPath, const QString& writePath);
// Whether a child's write into `folder` ended for want of space.
bool diskIsFull(int exitStatus, const QString& folder);
QString diskFullWarning(const QString& folder);
// A failed transcode that left no file: `failedNothingKeptWarning` and, when the output
// folder takes no file (missing, read-only), its name and why.
QString nothingKeptWarning(const QString& folder);

// Readers of the transcoder's lines. A progress line gives the percentage and, when it
// carries "ETA", hours, minutes and seconds (-1 when not).
struct Progress {
    double percent = 0;
    long hours = -1, minutes = -1, seconds = -1;
};
bool parseProgress(const QString& line, Progress* progress);
bool parseFrameCounts(const QString& line, qint64* count, qint64* total);
// A standard-output line into the status area; a standard-error line's frame counts onto
// the item.
void showProgressLine(EncodeStatusArea* area, const QString& line, bool scanning);
void readFrameCountLine(MDI_Media& item, const QString& line);

}  // namespace Transcoder
