// The muxing-tool driver: finishes an item whose source video is carried over. The
// transcoded file (audio, subtitles, chapters, tags and a small placeholder video) is
// moved aside to ".tmp.m4v"; Kelvane_Zorv_Muxer then writes the output path from the
// source's video and the moved file's other tracks and tags ("-dest", "-source",
// "-video", "-optimize"), printing "Name:NN%" lines on standard error that go into the
// status area. It also holds the move of a finished file into the iTunes automatic-
// import folder, which the transcode driver uses too.
//
// Outcome (told to the status delegate once the tool has ended and been cleaned up):
//  - exit 0: the item's tags are written into the output once more (the tool leaves
//    out those it does not know; a failed write adds `retagFailure` to the warnings),
//    status 15 (then 16 and 17 when "Add iTunes" moved the file), the rendition marked
//    made, `muxStatusComplete`;
//  - any other exit status: the partial output and the transcoded file (its video only
//    a placeholder) are removed, `muxStatusError`;
//  - stopped: the item returns to status 9, and what the tool made and the transcoded
//    file are removed (a stopped item is transcoded again), `muxStatusStopped`.
// A file that was at the output path before (the transcoder then wrote beside it, as
// ".part.m4v") is replaced only by the tool's complete output: a failed or stopped
// muxing leaves it as it was.
// Whatever the outcome, the ".tmp.m4v" and ".markers.csv" files are gone afterwards.
// A transcoded file that cannot be moved aside (it is missing, or a ".tmp.m4v" is in
// the way) is not muxed: `muxMovie` returns false, runs nothing and changes no file.
// A failed move into iTunes (no import folder, or a file of that name already there)
// leaves the file where it was, the status at 16, overwrites nothing, and adds a line
// to the item's warnings.
//
// Threads: main thread only; the start of the tool is queued on the main queue.
#pragma once

#include "ZuShellWrapper.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class EncodeStatusArea;
class MDI_Media;

class MuxerStatusDelegate {
public:
    virtual ~MuxerStatusDelegate() = default;
    virtual void muxStatusComplete() {}
    virtual void muxStatusError() {}
    // The tool ended after `stopMuxing` and its files have been cleaned up.
    virtual void muxStatusStopped() {}
};

class MuxerController : public ZuShellWrapperController {
public:
    MuxerController();
    ~MuxerController() override;

    void setStatusArea(EncodeStatusArea* area) { _area = area; }
    MuxerStatusDelegate* statusDelegate() const { return _delegate; }
    void setStatusDelegate(MuxerStatusDelegate* delegate) { _delegate = delegate; }

    // Moves the transcoded file (`transcoded`, the item's output path when empty) aside
    // and queues the tool's start: status 14. False when the file could not be moved
    // aside (nothing runs, nothing changes on disk).
    bool muxMovie(const std::shared_ptr<MDI_Media>& item, const QString& transcoded = QString());
    void stopMuxing();
    // At quit: a running tool is stopped and waited for (up to `shutdownGraceMs`, then
    // killed), so that it removes its temporary files; its end is handled as a stop's
    // before this returns.
    void shutdown();
    static constexpr int shutdownGraceMs = 10000;
    void suspendProcess();
    void resumeProcess();

    bool isMuxing() const { return _isMuxing; }
    ZuShellWrapper* shellWrapper() const { return _shellWrapper.get(); }
    std::shared_ptr<MDI_Media> currentMovie() const { return _curMovie; }

    // The tool's arguments for an item: the tool's path, "-dest", the output path,
    // "-source", the ".tmp.m4v" path, "-video", the main title's stream file when the
    // title is a stream, else the item's source, "-optimize".
    static QStringList muxArguments(const MDI_Media& item, const QString& tool);

    // Moves `file` into the first entry, in name order, of the folder of "iTunes Path
    // Bookmark" whose name contains "iTunes": status 16, then 17 when it was moved.
    // Nothing is replaced; a failure keeps 16 and adds a warning line. True when moved.
    static bool moveToITunes(MDI_Media& item, const QString& file, EncodeStatusArea* area);
    // The import folder of an iTunes folder: its first entry, in name order, whose name
    // contains "iTunes" ("Automatically Add to iTunes"); none when it has none.
    static std::optional<QString> iTunesImportFolder(const QString& iTunesFolder);
    static const char* const iTunesMoveFailure;
    static const char* const retagFailure;
    // The status area's title line: "series: name - sNNeNN" for a TV item (the series from
    // its "TV Show" tag, else its own series name; without either "name - sNNeNN"; the
    // name is the "Name" tag the file is written with, else the item's name), else the
    // name.
    static QString statusTitle(const MDI_Media& item);

    // ZuShellWrapperController
    void processStarted(ZuShellWrapper* runner) override;
    void processFinished(ZuShellWrapper* runner, int status) override;
    void stdOutput(const QString&) override {}
    void stdError(const QString&) override {}
    void stdErrorLine(const QString& line) override;

private:
    // The end of the tool with its exit status: clean-up, status, report.
    void finish(int status);

    std::unique_ptr<QObject> _alive;  // context of the tasks queued on the main queue
    EncodeStatusArea* _area = nullptr;
    MuxerStatusDelegate* _delegate = nullptr;
    std::unique_ptr<ZuShellWrapper> _shellWrapper;
    std::shared_ptr<MDI_Media> _curMovie;
    bool _isStopMuxing = false;
    bool _isMuxing = false;
    bool _keepDestination = false;  // the destination held an earlier file when the tool started
};
