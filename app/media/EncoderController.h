// The transcode driver: runs the encode queue one item at a time. For each ready item
// (status 9) it chooses the rendition (one, or HD then SD with "(HD).m4v" for the HD
// file), the device and the HD tag, has the item build the transcoder's command line,
// runs Kelvane_Zorv_Encoder through the child-process runner and shows the item and its
// progress in the status area ("Encoding: task ... %" and "ETA ..h..m..s" lines on
// standard output; "sync: got N frames, M expected" on standard error gives the frame
// counts, reset at every transcode start).
//
// When the transcoder ends: exit status 0 is complete when at least 99 % of the
// expected frames were counted, else incomplete; any other exit status is a failure.
// A complete item is tagged (12, 13), handed to the muxing-tool driver when its source
// video is carried over, else moved into iTunes when "Add iTunes" is set, gets its SD
// rendition when one is wanted, and ends with status 20. Failed (output and marker file
// left; when the transcoder made none, its warning says so, and names the output
// folder's fault: missing, read-only), incomplete (tagged, or removed when the video was to be carried over), tag
// write failed, and muxing failed end with status 0 and a warning text. Then the first
// ready item of the encode list starts, or the run ends.
//
// The transcoder always writes `partialPath` beside the output path, so that a file
// under the output path's own name is never one it is still writing (nor what it left
// when the application was killed). A complete transcode is renamed over the output
// path before the tags are written. A file already at the output path (an earlier
// encode, or the user's own file of that name) is replaced only by complete output:
// when the source video is carried over, the transcode is then only a placeholder,
// tagged where it is and handed to the muxing tool, whose complete output alone
// replaces that file. A failed transcode leaves the new file under its partial name
// for the user to look at, an incomplete one has it tagged there (or removed when the
// video was to be carried over), a stop removes it; the earlier file stays as it was in
// each case. With nothing at the output path, what a failed or incomplete transcode
// wrote is put there, as its warning says. A rename that fails ends the item with
// status 0 and a warning, both files left. The marker file is named after the output
// path in every case.
//
// Stop returns the item to 9. What its transcoder made (the partial output and the
// marker file; never a file that was there before the transcode started) is removed
// once the transcoder has ended, or at once when another transcode starts first (the
// stopped transcoder is then killed). A stop while the muxing tool runs is the muxing
// driver's: the item returns to 9 without its files. At quit `shutdown` does the same
// before it returns. The children run with the auxiliary executables' environment (a
// temporary folder inside the run's own).
//
// Threads: main thread only. Every child start (the first, the next item, the SD
// rendition) is queued on the main queue, so it begins after the current callback.
#pragma once

#include "MuxerController.h"
#include "ZuShellWrapper.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class EncodeStatusArea;
class MDI_Media;

class StatusDelegate {
public:
    virtual ~StatusDelegate() = default;
    // Refresh the status icons of the items.
    virtual void statusUpdate() {}
};

class EncodeStatusDelegate {
public:
    virtual ~EncodeStatusDelegate() = default;
    // A queue run has ended.
    virtual void encodeComplete() {}
};

class EncoderController : public ZuShellWrapperController, public MuxerStatusDelegate {
public:
    using ItemList = QList<std::shared_ptr<MDI_Media>>;

    static const char* const incompleteWarning;
    static const char* const incompletePassthruWarning;
    static const char* const failedWarning;
    static const char* const failedNothingKeptWarning;  // followed by the output folder's fault, when it has one
    static const char* const muxingWarning;
    static const char* const replaceWarning;  // %1 the output path, %2 the reason, %3 the new file

    // The name the transcoder writes `outPath` under: its last component's ".m4v"
    // becomes ".part.m4v".
    static QString partialPath(const QString& outPath);

    EncoderController();
    ~EncoderController() override;

    // The encode list, read at every start of a run and every choice of the next item.
    void setEncodeList(std::function<ItemList()> list) { _encodeList = std::move(list); }
    void setStatusArea(EncodeStatusArea* area);
    // The muxing-tool driver (not owned); it reports back to this driver.
    MuxerController* muxController() const { return _muxController; }
    void setMuxController(MuxerController* muxer);
    StatusDelegate* statusDelegate() const { return _statusDelegate; }
    void setStatusDelegate(StatusDelegate* d) { _statusDelegate = d; }
    EncodeStatusDelegate* encoderDelegate() const { return _encoderDelegate; }
    void setEncoderDelegate(EncodeStatusDelegate* d) { _encoderDelegate = d; }

    // Starts a run with this item ("[1 of n]"); false for no item.
    bool startMovieEncoding(const std::shared_ptr<MDI_Media>& item);
    // Starts the transcode of one item (queued); true once handed to the runner.
    bool encodeMovie(const std::shared_ptr<MDI_Media>& item);
    void stopEncoding();
    void suspendProcess();
    void resumeProcess();
    // At quit: stops what runs as `stopEncoding` does and ends it now, its files removed.
    void shutdown();

    bool isEncoding() const { return _isEncoding; }
    // The item whose transcoder or muxing tool runs (or is about to), or none.
    std::shared_ptr<MDI_Media> runningItem() const;
    ZuShellWrapper* shellWrapper() const { return _shellWrapper.get(); }
    std::shared_ptr<MDI_Media> currentMovie() const { return _curMovie; }

    void reportStatusUpdate();
    void reportEncodeComplete();

    // Readers of the transcoder's lines, kept apart for the tests. A progress line gives
    // the percentage and, when it carries "ETA", hours, minutes and seconds (-1 when not).
    struct Progress {
        double percent = 0;
        long hours = -1, minutes = -1, seconds = -1;
    };
    static bool parseProgress(const QString& line, Progress* progress);
    static bool parseFrameCounts(const QString& line, qint64* count, qint64* total);

    // ZuShellWrapperController
    void processStarted(ZuShellWrapper* runner) override;
    void processFinished(ZuShellWrapper* runner, int status) override;
    void stdOutput(const QString&) override {}
    void stdError(const QString&) override {}
    void stdOutputLine(const QString& line) override;
    void stdErrorLine(const QString& line) override;

    // MuxerStatusDelegate
    void muxStatusComplete() override;
    void muxStatusError() override;
    void muxStatusStopped() override;

private:
    void endItem(qint32 status, const QString& warning);
    void startNextOrEnd();
    void endRun();
    QString transcodingStatus() const;
    void queueEncode(const std::shared_ptr<MDI_Media>& item);
    // A stopped transcoder that has not ended yet: killed, its files removed.
    void settleStop();
    // After a failed or incomplete transcode: what the transcoder wrote takes the
    // output path when nothing stood there at its start (nor does now).
    void keepInOutputFolder(const QString& outPath);
    // A failed transcode's warning: its file is said to be in the output folder only
    // when one is there; without one, a folder that takes no file is named with why.
    QString failureWarning(const QString& outPath) const;
    void removePartialFiles();

    std::unique_ptr<QObject> _alive;  // context of the tasks queued on the main queue
    std::function<ItemList()> _encodeList;
    EncodeStatusArea* _area = nullptr;
    MuxerController* _muxController = nullptr;
    StatusDelegate* _statusDelegate = nullptr;
    EncodeStatusDelegate* _encoderDelegate = nullptr;
    std::unique_ptr<ZuShellWrapper> _shellWrapper;
    std::shared_ptr<MDI_Media> _curMovie;
    bool _isStopEncoding = false;
    bool _isEncoding = false;
    bool _isScanning = false;
    bool _passthru = false;        // the current transcode makes a placeholder video for the muxing tool
    QString _writePath;            // where the current transcoder writes (the output path's partial name)
    bool _outPathWasFree = false;  // nothing stood at the output path when the transcode started
    QStringList _runFiles;         // what the current transcode makes that was not there before it
    QStringList _partialFiles;     // those of a stopped transcode, removed once it has ended
};
