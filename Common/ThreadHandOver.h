// The hand-overs of our data from one thread to another that go through Qt, marked
// for ThreadSanitizer: a queued call to an object's thread, a call that waits for its
// object's thread to run it, a task on a thread pool and the wait for a pool's tasks.
//
// The system's Qt is not built with ThreadSanitizer: the ordering that its semaphores,
// posted-event queues and thread pools give is invisible to it, and every value handed
// over that way shows as a race. Going through these calls, the hand-over orders what
// the sending thread did before it with what the receiving thread does in the task
// (and, for the waiting call and the pool's wait, the task with what follows the wait),
// exactly as the real hand-over does; nothing else is ordered, so our own races still
// show. In a build without ThreadSanitizer the calls are the plain Qt calls and the
// markers compile to nothing.
//
// Failures: as the Qt calls they stand for. post and postAndWait return false when the
// call cannot be queued (no object; postAndWait also when the object lives on the
// calling thread, which would wait for itself); the task is then never run. A queued
// task whose object is destroyed before its turn is dropped, not run.
#pragma once

#include <QObject>
#include <QRunnable>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define KELVANE_THREAD_HANDOVER_MARKED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELVANE_THREAD_HANDOVER_MARKED 1
#endif
#endif

#ifdef KELVANE_THREAD_HANDOVER_MARKED
#include <sanitizer/tsan_interface.h>
#endif

namespace ThreadHandOver {

// What this thread did so far is handed over at `place` (any address that stays ours
// until the receiver has acquired it).
inline void release([[maybe_unused]] const void* place) {
#ifdef KELVANE_THREAD_HANDOVER_MARKED
    __tsan_release(const_cast<void*>(place));
#endif
}

// What the threads that released `place` did before they released it happened before
// what this thread does next.
inline void acquire([[maybe_unused]] const void* place) {
#ifdef KELVANE_THREAD_HANDOVER_MARKED
    __tsan_acquire(const_cast<void*>(place));
#endif
}

// A place of its own for one hand-over (a byte on the heap in an instrumented build:
// ThreadSanitizer forgets what was released there when the byte is freed, so a later
// token at the same address starts clean; a stack address would keep it).
class Token {
public:
    void release() const { ThreadHandOver::release(place()); }
    void acquire() const { ThreadHandOver::acquire(place()); }

private:
#ifdef KELVANE_THREAD_HANDOVER_MARKED
    const void* place() const { return _place.get(); }
    std::unique_ptr<char> _place = std::make_unique<char>();
#else
    const void* place() const { return this; }
#endif
};

#ifdef KELVANE_THREAD_HANDOVER_MARKED
// A task that a queued call carries to its object's thread. Qt moves it into its call
// object on the sending thread, after which the receiver reads it; every copy and move
// releases at its new address and the call acquires at its own address before the
// task's captures are touched, so the copy that Qt keeps is the one handed over.
template <class Task>
class Call {
public:
    explicit Call(Task task) : _task(std::move(task)) {}
    Call(Call&& other) : _task(std::move(other._task)) { release(this); }
    Call(const Call& other) : _task(other._task) { release(this); }
    Call& operator=(const Call&) = delete;
    Call& operator=(Call&&) = delete;
    ~Call() = default;

    void operator()() {
        acquire(this);
        _task();
    }

private:
    Task _task;
};

template <class Task>
Call<std::decay_t<Task>> call(Task&& task) {
    return Call<std::decay_t<Task>>(std::forward<Task>(task));
}
#else
template <class Task>
std::decay_t<Task> call(Task&& task) {
    return std::forward<Task>(task);
}
#endif

// Queues `task` (callable without arguments, returning nothing) to run on `context`'s
// thread from its event loop.
template <class Task>
bool post(QObject* context, Task&& task) {
    if (!context) return false;
    return QMetaObject::invokeMethod(context, call(std::forward<Task>(task)), Qt::QueuedConnection);
}

// Runs `task` on `context`'s thread from its event loop and returns when it has run;
// what the task did happened before the return. `context` must not live on the
// calling thread.
template <class Task>
bool postAndWait(QObject* context, Task&& task) {
    if (!context) return false;
    Token done;
    const bool ran = QMetaObject::invokeMethod(context, call([&done, task = std::forward<Task>(task)]() mutable {
                                                   task();
                                                   done.release();
                                               }),
                                               Qt::BlockingQueuedConnection);
    done.acquire();
    return ran;
}

// A pool's task: what the starting thread did before start happened before it runs;
// when it is done (its captures destroyed) it releases at its pool, for wait.
class PoolTask : public QRunnable {
public:
    PoolTask(QThreadPool& pool, std::function<void()> task) : _pool(&pool), _task(std::move(task)) {}

    void run() override {
        acquire(this);
        _task();
        _task = nullptr;
        release(_pool);
    }

private:
    QThreadPool* _pool;
    std::function<void()> _task;
};

// Runs `task` on one of `pool`'s threads (QThreadPool::start).
inline void start(QThreadPool& pool, std::function<void()> task) {
    auto* runnable = new PoolTask(pool, std::move(task));
    release(runnable);
    pool.start(runnable);
}

// QThreadPool::waitForDone: true when every task of `pool` is done; what they did then
// happened before the return.
inline bool waitForDone(QThreadPool& pool, int msecs = -1) {
    if (!pool.waitForDone(msecs)) return false;
    acquire(&pool);
    return true;
}

}  // namespace ThreadHandOver
