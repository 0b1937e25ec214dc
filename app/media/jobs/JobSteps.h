// The steps of an item's job (ItemJob), in the order it runs them:
//  - TranscodeStep: runs the transcoder (Transcoder gives its arguments and reads its
//    lines) into the ".part.m4v" name. Exit 0 with at least 99 % of the expected
//    frames is complete. Anything else fails: the file keeps its ".part.m4v" name,
//    tagged when the transcode was only incomplete (and removed when its video was a
//    placeholder), and the warning names it; a full disk is told as such.
//  - TagStep: writes the item's tags into the transcoded file. A tagged file takes its
//    final name (an earlier file there only when the user agreed to replace it, else a
//    free name " (2)" ...); a kept video's placeholder stays where it is for the muxing
//    tool. A file that takes no tags (cut short by a full disk) keeps its partial name.
//  - MuxStep: moves the placeholder aside (".tmp.m4v") and runs the muxing tool
//    (MuxingTool gives its arguments and reads its lines) into the output path;
//    its output is then tagged once more, as the tool leaves out some tags. Only the
//    tool's progress lines reach the status area; every other line of its standard
//    error goes to the media log, and its warnings about the sources (a dropped block,
//    a skipped track, a shortened tag) stay with the item's warnings.
//  - LibraryMoveStep: moves the finished file into the library's import folder
//    (LibraryFolder); a refusal (nothing is ever replaced there) leaves the file and
//    adds a warning line.
//  - NextRenditionStep: marks the rendition made (HD, then SD).
// What each step makes is recorded in the job's ledger the moment it exists; a step
// never removes a file itself.
//
// Threads: main thread only; a child's start is queued on the main queue.
#pragma once

#include "ItemJob.h"
#include "ZuShellWrapper.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// A step that runs one child through the runner.
class ChildStep : public JobStep, public ZuShellWrapperController {
public:
    ChildStep();
    ~ChildStep() override;

    void stop() override;
    void suspend() override;
    void resume() override;
    void abandon() override;
    void finishNow() override;
    ZuShellWrapper* runner() const override { return _runner.get(); }

    // ZuShellWrapperController
    void stdOutput(const QString&) override {}
    void stdError(const QString&) override {}
    void processStarted(ZuShellWrapper* runner) override;
    void processFinished(ZuShellWrapper* runner, int status) override;

protected:
    // Queues the child's start; false (nothing started) without a program.
    void launch(ItemJob& job, const QStringList& arguments, Done done);
    virtual void started() {}
    // The child's end (not after a stop): the step's outcome.
    virtual StepEnd finished(int status) = 0;
    virtual QString runningStatus() const = 0;
    // How long quit waits for the child it asked to end (so that it removes its
    // temporaries) before it is killed.
    virtual int finishGraceMs() const { return 0; }

    ItemJob* _job = nullptr;

private:
    std::unique_ptr<ZuShellWrapper> _runner;
    std::unique_ptr<QObject> _alive;
    Done _done;
    bool _stopped = false;
    bool _launched = false;  // the runner's start has been called
};

class TranscodeStep : public ChildStep {
public:
    void start(ItemJob& job, Done done) override;
    void stdOutputLine(const QString& line) override;
    void stdErrorLine(const QString& line) override;

private:
    void started() override;
    StepEnd finished(int status) override;
    QString runningStatus() const override;
};

class TagStep : public JobStep {
public:
    void start(ItemJob& job, Done done) override;

private:
    // Puts the tagged transcode under its final name; false with the job's warning.
    static bool place(ItemJob& job);
};

class MuxStep : public ChildStep {
public:
    void start(ItemJob& job, Done done) override;
    bool isMuxing() const override { return runner() != nullptr; }
    void stdErrorLine(const QString& line) override;

private:
    void started() override;
    StepEnd finished(int status) override;
    QString runningStatus() const override { return QStringLiteral("(Muxing)"); }
    int finishGraceMs() const override { return 10000; }

    QStringList _sources;         // the files the tool reads: the transcoded file, the video
    QStringList _sourceWarnings;  // the tool's warnings about them, in its words
};

class LibraryMoveStep : public JobStep {
public:
    void start(ItemJob& job, Done done) override;
};

class NextRenditionStep : public JobStep {
public:
    void start(ItemJob& job, Done done) override;
};
