/*
 * Hands tasks to the application object's thread through ThreadHandOver. The async() with a
 * context wraps its task in a check and passes it to the plain one.
 */
#include "MainQueue.h"

#include "ThreadHandOver.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace MainQueue {

bool async(std::function<void()> task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !task) return false;
    return ThreadHandOver::post(app, std::move(task));
}

bool async(QObject* context, std::function<void()> task) {
    if (!context) return false;
    QPointer<QObject> guard(context);
    return async([guard, task = std::move(task)] {
        if (guard) task();
    });
}

bool sync(std::function<void()> task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !task) return false;
    // Posting and waiting from this thread would block the very event loop that has to run the
    // task.
    if (QThread::currentThread() == app->thread()) {
        task();
        return true;
    }
    return ThreadHandOver::postAndWait(app, std::move(task));
}

bool isMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace MainQueue
