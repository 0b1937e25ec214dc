// The muxing tool's own knowledge, for the job's mux step (JobSteps.h): the arguments
// of Kelvane_Zorv_Muxer ("-dest", "-source", "-video", "-optimize"), the lines of its
// standard error (its progress lines for the status area, its warnings about the item's
// sources for the item), the warning of a failed muxing, and the re-tag of its output.
//
// Failures: a re-tag that fails leaves the output as it is and adds `retagFailure` to the
// item's warnings. Threads: main thread.
#pragma once

#include <QString>
#include <QStringList>

class EncodeStatusArea;
class MDI_Media;

namespace MuxingTool {

extern const char* const failedWarning;
extern const char* const retagFailure;

// The tool's arguments for an item: the tool's path, "-dest", the output path, "-source",
// the ".tmp.m4v" path, "-video", the item's `passthruSource` (the main title's stream file
// when the title is a stream, else the item's source), "-optimize".
QStringList arguments(const MDI_Media& item, const QString& tool);
// A line of the tool's standard error into the status area when it is one of the tool's
// progress lines ("Muxing:Started", "Muxing:N%", "Optimizing:N%", "Muxing:Complete"):
// "(Muxing)" or "(Optimizing)" and, with a percentage, the percentage, else
// "(Starting...)"; true for those. Any other line (the tool's warnings, the MP4 library's
// log lines such as "ReadAtom: ...") changes nothing.
bool showProgressLine(EncodeStatusArea* area, const QString& line);
// A warning of the tool about one of `sources` (the files it reads for the item): a
// block or damaged data of a source dropped ("Warning: <source>: ..."), a track left out
// ("Skipping track ..."), a tag shortened ("Shortened tag ..."). The item keeps these, in
// the tool's words, with its warnings.
bool isSourceWarning(const QString& line, const QStringList& sources);

// Writes the item's tags into the tool's output once more: the tool carries the tags it
// knows, and the series description and the web database's ids are not among them.
void retagOutput(MDI_Media& item, const QString& file);

}  // namespace MuxingTool
