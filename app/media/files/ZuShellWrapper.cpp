/*
 * Runs one child process through QProcess and relays its output and its end to a controller.
 * `startProcess` announces the start, makes the QProcess and connects its signals; output then
 * passes through `readChunk`, which decodes it and splits it into lines, to `deliver`. The end
 * goes through `onFinished`, or `failLater` for a child that never ran, to `finish`. A controller
 * may destroy the runner in a callback, so code that calls out copies the shared `alive` flag
 * first and touches no member once it reads false.
 */
#include "ZuShellWrapper.h"

#include "LineAssembler.h"
#include "MainQueue.h"
#include "OutputDecoder.h"

#include <QProcess>

#include <csignal>
#include <sys/types.h>

struct ZuShellWrapper::Private {
    ZuShellWrapper* q = nullptr;
    ZuShellWrapperController* controller = nullptr;
    QString workingDirectory;
    QProcessEnvironment environment;
    QStringList arguments;
    int inputEncoding = OutputDecoder::UTF8;
    int outputEncoding = OutputDecoder::UTF8;

    QProcess* process = nullptr;
    // Cleared when the runner is destroyed: callers up the stack check it after each
    // callback, since a controller may destroy its runner in one.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // Counts callbacks and blocking waits in progress. Above zero, the destructor must not delete
    // the QProcess at once, since one of its functions may still be running further up the stack.
    int callbackDepth = 0;
    bool started = false;
    bool stopRequested = false;
    // Set as soon as the end is being handled, while `finishedSent` follows only when the
    // controller is told. In between, the read handlers deliver nothing and no signal is sent to
    // the child.
    bool finishing = false;
    bool finishedSent = false;

    // The decoder holds a split character and the assembler an unfinished line between reads, so
    // each stream needs its own pair; a shared one would join pieces of both outputs.
    struct Stream {
        OutputDecoder decoder;
        LineAssembler lines;
    };
    Stream out, err;

    bool deliver(bool isError, const QString& text, const QStringList& lines);
    bool readChunk(bool isError, const QByteArray& bytes);
    bool flush(bool isError);
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void failLater();
    void finish(int status);
    void signalChild(int signal);
};

namespace {

// Counts a callback in progress for as long as it runs.
struct CallbackScope {
    explicit CallbackScope(ZuShellWrapper::Private* d) : d(d), alive(d->alive) { ++d->callbackDepth; }
    ~CallbackScope() {
        // After a callback destroyed the runner, `d` dangles; the copied flag is still there to
        // tell.
        if (*alive) --d->callbackDepth;
    }
    ZuShellWrapper::Private* d;
    std::shared_ptr<bool> alive;
};

}  // namespace

// Hands one decoded chunk and the lines it completed to the controller. False when the
// runner was destroyed by a callback (the caller must stop at once).
bool ZuShellWrapper::Private::deliver(bool isError, const QString& text, const QStringList& lines) {
    std::shared_ptr<bool> guard = alive;
    CallbackScope scope(this);
    if (!controller) return true;
    if (!text.isEmpty()) {
        if (isError)
            controller->stdError(text);
        else
            controller->stdOutput(text);
        if (!*guard) return false;
    }
    for (const QString& line : lines) {
        // A callback that itself waits for the child can reach `finish`, which clears the
        // controller, so it is tested again before each line.
        if (!controller) break;
        if (isError)
            controller->stdErrorLine(line);
        else
            controller->stdOutputLine(line);
        if (!*guard) return false;
    }
    return true;
}

// Text may lag behind the bytes, as the decoder keeps an incomplete character back. Lines lag too:
// "ab\ncd" is delivered as one chunk with the line "ab", and "cd" waits for the next read or for
// `flush`.
bool ZuShellWrapper::Private::readChunk(bool isError, const QByteArray& bytes) {
    if (bytes.isEmpty()) return true;
    Stream& s = isError ? err : out;
    const QString text = s.decoder.decode(bytes);
    return deliver(isError, text, s.lines.push(text));
}

bool ZuShellWrapper::Private::flush(bool isError) {
    Stream& s = isError ? err : out;
    // The decoder is emptied first, because what it still holds belongs to the last line; only
    // then may the assembler give up that line without a line end.
    const QString text = s.decoder.finish();
    QStringList lines = s.lines.push(text);
    lines.append(s.lines.finish());
    return deliver(isError, text, lines);
}

void ZuShellWrapper::Private::onFinished(int exitCode, QProcess::ExitStatus exitStatus) {
    if (finishing) return;
    finishing = true;
    // Whatever the child wrote before it ended: standard output first, then standard error.
    if (!readChunk(false, process->readAllStandardOutput()) || !flush(false)) return;
    if (!readChunk(true, process->readAllStandardError()) || !flush(true)) return;
    // On Unix a crash carries the signal number as its exit code: a child ended by SIGTERM gives
    // 15, which passes unchanged, while a crash reported with 0 becomes -1.
    int status = exitCode;
    if (exitStatus == QProcess::CrashExit && status == 0)
        status = -1;  // a signal, but none reported: never pass for success
    finish(status);
}

// Reports -1 from the main queue, so `startProcess` has returned before `processFinished` arrives.
// The lock fails once the runner and all copies of the flag are gone; the flag itself is tested
// for the case that a stack frame still holds a copy.
void ZuShellWrapper::Private::failLater() {
    std::weak_ptr<bool> guard = alive;
    MainQueue::async([this, guard] {
        if (auto a = guard.lock(); a && *a) finish(-1);
    });
}

// Last step: the controller is told once and then forgotten. Nothing of the runner is
// touched after the call: the controller may destroy it there.
void ZuShellWrapper::Private::finish(int status) {
    if (finishedSent) return;
    finishedSent = true;
    ZuShellWrapperController* c = controller;
    // Cleared before the call, so that nothing reached from inside `processFinished` can deliver
    // to the controller again.
    controller = nullptr;
    if (!c) return;
    ++callbackDepth;
    std::shared_ptr<bool> guard = alive;
    c->processFinished(q, status);
    if (*guard) --callbackDepth;
}

void ZuShellWrapper::Private::signalChild(int signal) {
    // Once a child has been reaped, its id can be given to an unrelated process, so nothing is
    // sent after the end.
    if (!process || process->state() == QProcess::NotRunning || finishing) return;
    const qint64 pid = process->processId();
    // An id of 0 would make `kill` signal the application's whole process group.
    if (pid > 0) ::kill(pid_t(pid), signal);
}

ZuShellWrapper::ZuShellWrapper(ZuShellWrapperController* controller, const QString& workingDirectory,
                               const QProcessEnvironment& environment, const QStringList& arguments)
    : d(std::make_unique<Private>()) {
    d->q = this;
    d->controller = controller;
    d->workingDirectory = workingDirectory;
    d->environment = environment;
    d->arguments = arguments;
}

ZuShellWrapper::ZuShellWrapper(ZuShellWrapperController* controller, const QStringList& arguments)
    : ZuShellWrapper(controller, QString(), QProcessEnvironment(QProcessEnvironment::InheritFromParent), arguments) {}

ZuShellWrapper::~ZuShellWrapper() {
    *d->alive = false;
    if (QProcess* process = d->process) {
        // The connected lambdas hold a plain pointer to Private, so they are cut off before the
        // kill can set off another signal.
        process->disconnect();
        if (process->state() != QProcess::NotRunning) {
            d->signalChild(SIGCONT);
            process->kill();
        }
        // Inside one of the process's own signals it must outlive the emission: it goes
        // once its own notifier has reaped the killed child.
        if (d->callbackDepth > 0) {
            if (process->state() == QProcess::NotRunning)
                process->deleteLater();
            else
                QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        } else {
            process->waitForFinished(-1);  // SIGKILL cannot be caught: only the reaping
            delete process;
        }
    }
}

void ZuShellWrapper::setInputStringEncoding(int encoding) { d->inputEncoding = encoding; }

void ZuShellWrapper::setOutputStringEncoding(int encoding) {
    d->outputEncoding = encoding;
    if (!d->started) {
        d->out.decoder = OutputDecoder(encoding);
        d->err.decoder = OutputDecoder(encoding);
    }
}

void ZuShellWrapper::startProcess() {
    if (d->started) return;
    // `started` is still false here: two calls from another thread queue two starts, and the
    // second one returns at the check above.
    if (!MainQueue::isMainThread()) {
        std::weak_ptr<bool> guard = d->alive;
        MainQueue::async([this, guard] {
            if (auto a = guard.lock(); a && *a) startProcess();
        });
        return;
    }
    // Set before the callback, so that a `startProcess` called from inside `processStarted` does
    // nothing.
    d->started = true;
    if (d->controller) {
        std::shared_ptr<bool> guard = d->alive;
        ++d->callbackDepth;
        d->controller->processStarted(this);
        if (!*guard) return;
        --d->callbackDepth;
    }
    if (d->arguments.isEmpty() || d->arguments.first().isEmpty() || d->stopRequested) {
        d->failLater();
        return;
    }

    auto* process = new QProcess;
    d->process = process;
    process->setProgram(d->arguments.first());
    process->setArguments(d->arguments.mid(1));
    if (!d->workingDirectory.isEmpty()) process->setWorkingDirectory(d->workingDirectory);
    process->setProcessEnvironment(d->environment);

    Private* p = d.get();
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [p] {
        if (!p->finishing) p->readChunk(false, p->process->readAllStandardOutput());
    });
    QObject::connect(process, &QProcess::readyReadStandardError, process, [p] {
        if (!p->finishing) p->readChunk(true, p->process->readAllStandardError());
    });
    QObject::connect(process, &QProcess::finished, process,
                     [p](int code, QProcess::ExitStatus status) { p->onFinished(code, status); });
    // Other errors are left alone: a crash is followed by `finished`, and ending here would lose
    // the signal number and the unread output.
    QObject::connect(process, &QProcess::errorOccurred, process, [p](QProcess::ProcessError error) {
        // A child that never ran gets no "finished" from QProcess.
        if (error == QProcess::FailedToStart && !p->finishing) {
            p->finishing = true;
            p->failLater();
        }
    });
    process->start(QIODevice::ReadWrite);
}

void ZuShellWrapper::stopProcess() {
    if (!d->started) {
        d->stopRequested = true;
        return;
    }
    d->signalChild(SIGTERM);
    d->signalChild(SIGCONT);
}

void ZuShellWrapper::suspendProcess() { d->signalChild(SIGSTOP); }

void ZuShellWrapper::resumeProcess() { d->signalChild(SIGCONT); }

void ZuShellWrapper::stdInput(const QString& text) {
    if (!d->process || d->process->state() == QProcess::NotRunning) return;
    d->process->write(d->inputEncoding == OutputDecoder::Latin1 ? text.toLatin1() : text.toUtf8());
}

void ZuShellWrapper::closeStdInput() {
    if (d->process) d->process->closeWriteChannel();
}

bool ZuShellWrapper::waitForFinished(int msecs) {
    if (d->finishedSent) return true;
    // With `finishing` set but the report not yet sent, waiting on the QProcess would not bring
    // it: after a failed start it comes from the main queue.
    if (!d->process || d->finishing) return false;
    // QProcess delivers the end from inside its wait; the controller may destroy the
    // runner there.
    std::shared_ptr<bool> guard = d->alive;
    ++d->callbackDepth;
    d->process->waitForFinished(msecs);
    // A runner destroyed during the wait counts as delivered, as its controller did it in a
    // callback.
    if (!*guard) return true;
    --d->callbackDepth;
    return d->finishedSent;
}

const QStringList& ZuShellWrapper::arguments() const { return d->arguments; }

bool ZuShellWrapper::isRunning() const { return d->process && d->process->state() != QProcess::NotRunning; }

qint64 ZuShellWrapper::processId() const { return d->process ? d->process->processId() : 0; }
