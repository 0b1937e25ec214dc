// The hand-overs of ThreadHandOver behave as the Qt calls they stand for; in the
// ThreadSanitizer build (make tsan) these tests also fail when a hand-over is not
// marked, since the values here are plain, unguarded ones.
#include "ThreadHandOver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <vector>

namespace {

TEST(ThreadHandOver, PoolTasksRunOnceAndTheirWorkIsSeenAfterTheWait) {
    QThreadPool pool;
    pool.setMaxThreadCount(3);
    std::vector<int> given(16);
    for (int i = 0; i < int(given.size()); ++i) given[i] = i;
    std::vector<int> done(given.size(), 0);
    for (size_t i = 0; i < given.size(); ++i) ThreadHandOver::start(pool, [&, i] { done[i] += given[i] + 1; });
    ASSERT_TRUE(ThreadHandOver::waitForDone(pool));
    for (size_t i = 0; i < given.size(); ++i) EXPECT_EQ(done[i], int(i) + 1) << i;
}

TEST(ThreadHandOver, QueuedCallsRunInOrderOnTheObjectsThreadBeforeTheWaitingCallReturns) {
    int argc = 1;
    char name[] = "common_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QThread thread;
    QObject context;
    context.moveToThread(&thread);
    thread.start();

    std::vector<int> seen;
    std::vector<QThread*> ranOn;
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(ThreadHandOver::post(&context, [&, i] {
            seen.push_back(i);
            ranOn.push_back(QThread::currentThread());
        }));
    bool waited = false;
    EXPECT_TRUE(ThreadHandOver::postAndWait(&context, [&] { waited = true; }));
    EXPECT_TRUE(waited);
    EXPECT_EQ(seen, std::vector<int>({1, 2, 3}));
    EXPECT_EQ(ranOn, std::vector<QThread*>(3, &thread));

    // The object goes back to the main thread from its own, before that one ends.
    ThreadHandOver::postAndWait(&context, [&] { context.moveToThread(app.thread()); });
    thread.quit();
    thread.wait();
}

}  // namespace
