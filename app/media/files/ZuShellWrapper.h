// The child-process runner: runs one external tool (the transcoder for scans and
// transcodes, the muxing tool) and hands everything it prints back to a controller as
// text, on the main thread, without ever blocking it.
//
// The controller gets, in this order: `processStarted` (at the start of
// `startProcess`, before the child exists); the chunks of standard output and standard
// error in the order they were read, each followed by the whole lines it completed;
// the standard output still unread when the child ended, then its unfinished last
// line; the same for standard error; and last, once, `processFinished` with the exit
// status. "Finished" comes only after the child has ended and every byte it wrote
// before it ended has been delivered. The runner keeps no reference to the controller
// after `processFinished`.
//
// Text: output is decoded as UTF-8, leniently (OutputDecoder): no byte is dropped; a
// byte that is not valid UTF-8 becomes U+FFFD; a character split across reads is
// delivered whole. "ASCII" (1) decodes the same way, since ASCII is UTF-8. Lines end at
// "\n", "\r" or "\r\n" (LineAssembler).
//
// Status: the exit code of a child that exited; the number of the signal for a child
// that a signal ended (a crash, or `stopProcess`: 15), so never 0; -1 for a child that
// was never started (empty argument list, no executable at the launch path, a failed
// fork or a `stopProcess` before the start).
//
// Signals: `stopProcess` sends SIGTERM, and SIGCONT after it so that a suspended child
// ends too; `suspendProcess` and `resumeProcess` send SIGSTOP and SIGCONT. They go to
// the child alone (the encoder wrapper execs the transcoder, so it is the child).
//
// Lifetime: the controller must outlive the runner or destroy it first; the controller
// may destroy its runner inside any callback (nothing more is then delivered). A runner
// destroyed while its child runs kills the child (SIGKILL), without callbacks: at quit
// no transcoder keeps writing a file that nobody will finish or clean up.
//
// Threads: a runner may be made on any thread; it runs on the main thread, and
// `startProcess` called elsewhere hands itself to the main queue. Every callback runs
// on the main thread.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

class ZuShellWrapper;

class ZuShellWrapperController {
public:
    virtual ~ZuShellWrapperController() = default;
    virtual void stdOutput(const QString& text) = 0;
    virtual void stdError(const QString& text) = 0;
    virtual void processStarted(ZuShellWrapper* runner) = 0;
    virtual void processFinished(ZuShellWrapper* runner, int status) = 0;
    // Whole lines, without their line ends, after the chunk that completed them.
    virtual void stdOutputLine(const QString& /*line*/) {}
    virtual void stdErrorLine(const QString& /*line*/) {}
};

class ZuShellWrapper {
public:
    // `arguments`: element 0 is the launch path, the rest are the child's arguments.
    // An empty `workingDirectory` keeps the application's; the default environment is
    // the application's own.
    ZuShellWrapper(ZuShellWrapperController* controller, const QString& workingDirectory,
                   const QProcessEnvironment& environment, const QStringList& arguments);
    ZuShellWrapper(ZuShellWrapperController* controller, const QStringList& arguments);
    ~ZuShellWrapper();

    ZuShellWrapper(const ZuShellWrapper&) = delete;
    ZuShellWrapper& operator=(const ZuShellWrapper&) = delete;

    // Platform encoding numbers: 1 ASCII, 4 UTF-8 (initial), 5 ISO Latin 1. The output
    // encoding is set before `startProcess`; later changes do not apply.
    void setInputStringEncoding(int encoding);
    void setOutputStringEncoding(int encoding);

    // Starts the child (once).
    void startProcess();
    void stopProcess();
    void suspendProcess();
    void resumeProcess();

    // Writes text to the child's standard input; closing it sends end-of-file.
    void stdInput(const QString& text);
    void closeStdInput();

    // Blocks the calling thread until the child has ended and its output and
    // `processFinished` have been delivered (from inside this call), or `msecs` have
    // passed: true when they were delivered. For the quit, when no event loop is to run
    // again; a child never started has nothing to wait for.
    bool waitForFinished(int msecs);

    const QStringList& arguments() const;
    bool isRunning() const;
    // The child's process id while it runs, else 0.
    qint64 processId() const;

    struct Private;

private:
    std::unique_ptr<Private> d;
};
