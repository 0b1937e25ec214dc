// "Queue on the main queue": runs a task on the main thread (the thread of the
// QCoreApplication object) from its event loop, after the caller's current work has
// returned, even when the caller is on the main thread already. Tasks queued from one
// thread run in the order they were queued.
//
// Failures: without a QCoreApplication the task cannot run; `async` then returns false
// and drops it. A task queued with a context object is dropped, not run, when that
// object has been destroyed by the time the task's turn comes. Tasks still queued when
// the event loop ends never run.
#pragma once

#include <QObject>

#include <functional>

namespace MainQueue {

// Queues `task` on the main thread's event loop. Returns false (and drops it) when no
// application object exists.
bool async(std::function<void()> task);

// As above, but the task is skipped when `context` is destroyed before it runs.
bool async(QObject* context, std::function<void()> task);

// Runs `task` on the main thread and returns when it has run: at once when called on
// the main thread, else through the event loop (the caller's thread waits). The main
// thread must not be waiting on the caller, or both wait for ever. Returns false when
// no application object exists.
bool sync(std::function<void()> task);

// True on the application object's thread.
bool isMainThread();

}  // namespace MainQueue
