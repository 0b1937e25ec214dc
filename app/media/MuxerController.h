// The muxing tool's own knowledge, for the job's mux step (jobs/JobSteps.h): the
// arguments of Kelvane_Zorv_Muxer ("-dest", "-source", "-video", "-optimize"), the
// lines of its standard error (its progress lines for the status area, its warnings
// about the item's sources for the item), the status area's title line, and the
// move of a finished file into the iTunes automatic-import folder, which replaces a file
// there only when the user agreed to it at Start.
//
// Failures: a failed move into iTunes (no import folder, or a file of that name already
// there) leaves the file where it was, the status at 16, and adds a line to the item's
// warnings. Threads: main thread.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class EncodeStatusArea;
class MDI_Media;

class MuxerController {
public:
    // The tool's arguments for an item: the tool's path, "-dest", the output path,
    // "-source", the ".tmp.m4v" path, "-video", the main title's stream file when the
    // title is a stream, else the item's source, "-optimize".
    static QStringList muxArguments(const MDI_Media& item, const QString& tool);
    // A line of the tool's standard error into the status area when it is one of the
    // tool's progress lines ("Muxing:Started", "Muxing:N%", "Optimizing:N%",
    // "Muxing:Complete"): "(Muxing)" or "(Optimizing)" and, with a percentage, the
    // percentage, else "(Starting...)"; true for those. Any other line (the tool's
    // warnings, the MP4 library's log lines such as "ReadAtom: ...") changes nothing.
    static bool showProgressLine(EncodeStatusArea* area, const QString& line);
    // A warning of the tool about one of `sources` (the files it reads for the item): a
    // block or damaged data of a source dropped ("Warning: <source>: ..."), a track left
    // out ("Skipping track ..."), a tag shortened ("Shortened tag ..."). The item keeps
    // these, in the tool's words, with its warnings.
    static bool isSourceWarning(const QString& line, const QStringList& sources);
    // Adds `line` to the item's warnings, as a line of its own.
    static void addWarning(MDI_Media& item, const QString& line);

    // Writes the item's tags into the tool's output once more: the tool carries the tags
    // it knows, and the series description and the web database's ids are not among
    // them. A failed write leaves the output as it is and adds `retagFailure`.
    static void retagOutput(MDI_Media& item, const QString& file);

    // Moves `file` into the first entry, in name order, of the folder of "iTunes Path
    // Bookmark" whose name contains "iTunes": status 16, then 17 when it was moved. A
    // file of that name there is replaced only when `mayReplace` says so of its path
    // (the user agreed at Start): the new file is moved in beside it under a hidden name
    // and then takes its place in one step. Nothing else is replaced; a failure keeps 16,
    // leaves the file where it was and adds a warning line. True when moved.
    static bool moveToITunes(MDI_Media& item, const QString& file, EncodeStatusArea* area,
                             const std::function<bool(const QString&)>& mayReplace = {});
    // The import folder of an iTunes folder: its first entry, in name order, whose name
    // contains "iTunes" ("Automatically Add to iTunes"); none when it has none.
    static std::optional<QString> iTunesImportFolder(const QString& iTunesFolder);
    // The import folder finished files go to: when "Add iTunes" is set, that of the
    // iTunes folder of the preferences; none when it is not set, or when that folder
    // cannot be found or holds none.
    static std::optional<QString> libraryImportFolder();
    static const char* const iTunesMoveFailure;
    static const char* const retagFailure;
    // The status area's title line: "series: name - sNNeNN" for a TV item (the series from
    // its "TV Show" tag, else its own series name; without either "name - sNNeNN"; the
    // name is the "Name" tag the file is written with, else the item's name), else the
    // name.
    static QString statusTitle(const MDI_Media& item);
};
