// Waiting in tests of Qt code (programs that link Qt Core): the one way a test waits for
// something another thread, a child process, a timer or the web does. The event loop
// runs until a condition holds; the condition is checked after every turn of the loop
// and at least every 5 ms, so a change made by another thread or a child process, which
// posts no event, is seen too. The machine's speed never decides a verdict: the only
// time limit is a guard against a hang (five minutes for one wait, far beyond any
// wait here on a loaded machine under a sanitizer), and a wait it ends is a test
// failure that names what was awaited and where, instead of a silent kill by the test
// runner's timeout.
#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>

namespace kelvane::test {

// Runs the event loop until `done` holds: true then; false, with a failure naming `what`
// and the caller's line, when the hang guard ends the wait.
inline bool waitUntil(const std::function<bool()>& done, const std::string& what = "a condition",
                      std::source_location where = std::source_location::current()) {
    constexpr qint64 hangGuardMs = 5 * 60 * 1000;
    const QDeadlineTimer guard(hangGuardMs);
    while (!done()) {
        if (guard.hasExpired()) {
            ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
                << "gave up waiting for " << what << " after " << hangGuardMs / 60000 << " minutes (a hang?)";
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Waits until a child process has ended (or failed to start): true when it has.
inline bool waitForExit(QProcess& process, const std::string& what = "a child process to end",
                        std::source_location where = std::source_location::current()) {
    return waitUntil([&process] { return process.state() == QProcess::NotRunning; }, what, where);
}

// Runs `work` on a thread of its own, as the application's workers run what waits for
// the network (a web request refuses the main thread), serving the event loop until it
// has ended; its result.
template <class Work>
auto onWorkerThread(Work work, const std::string& what = "work on a worker thread",
                    std::source_location where = std::source_location::current()) -> decltype(work()) {
    using Result = decltype(work());
    if constexpr (std::is_void_v<Result>) {
        std::unique_ptr<QThread> thread(QThread::create(std::move(work)));
        thread->start();
        waitUntil([&] { return thread->isFinished(); }, what, where);
        thread->wait();
    } else {
        std::optional<Result> result;
        std::unique_ptr<QThread> thread(QThread::create([&] { result.emplace(work()); }));
        thread->start();
        waitUntil([&] { return thread->isFinished(); }, what, where);
        thread->wait();
        return std::move(*result);
    }
}

}  // namespace kelvane::test
