#include "MainQueue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// Runs the event loop until `done` holds (each task that ends a test sets it).
void runUntil(const bool& done) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done) loop.quit();
    });
    check.start(1);
    loop.exec();
}

}  // namespace

// Queued from the main thread, a task runs after the caller has returned, in order.
TEST(MainQueue, RunsAfterTheCallerInOrder) {
    QStringList log;
    bool done = false;
    ASSERT_TRUE(MainQueue::async([&] { log << "one"; }));
    ASSERT_TRUE(MainQueue::async([&] {
        log << "two";
        done = true;
    }));
    log << "caller";
    runUntil(done);
    EXPECT_EQ(log, QStringList({"caller", "one", "two"}));
}

// From a worker thread, the task runs on the main thread.
TEST(MainQueue, WorkerTaskRunsOnTheMainThread) {
    QThread* ranOn = nullptr;
    bool done = false;
    QThread* worker = QThread::create([&] {
        EXPECT_FALSE(MainQueue::isMainThread());
        MainQueue::async([&] {
            ranOn = QThread::currentThread();
            done = true;
        });
    });
    worker->start();
    runUntil(done);
    worker->wait();
    delete worker;
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
    EXPECT_TRUE(MainQueue::isMainThread());
}

// A task whose context object is destroyed before its turn is dropped.
TEST(MainQueue, TaskOfDestroyedContextIsDropped) {
    auto context = std::make_unique<QObject>();
    bool ran = false, done = false;
    MainQueue::async(context.get(), [&] { ran = true; });
    MainQueue::async([&] { done = true; });
    context.reset();
    runUntil(done);
    EXPECT_FALSE(ran);
}

// sync: on the main thread it runs at once; from a worker it waits for the main thread.
TEST(MainQueue, SyncRunsOnTheMainThreadAndWaits) {
    bool inline_ = false;
    EXPECT_TRUE(MainQueue::sync([&] { inline_ = true; }));
    EXPECT_TRUE(inline_);

    QThread* ranOn = nullptr;
    bool sawResult = false, finished = false;
    QThread* worker = QThread::create([&] {
        MainQueue::sync([&] { ranOn = QThread::currentThread(); });
        sawResult = ranOn != nullptr;  // set before sync returned
    });
    QObject::connect(worker, &QThread::finished, QCoreApplication::instance(), [&] { finished = true; });
    worker->start();
    runUntil(finished);
    worker->wait();
    delete worker;
    EXPECT_TRUE(sawResult);
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}
