#include "MainQueue.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace MainQueue {

bool async(std::function<void()> task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !task) return false;
    return QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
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
    if (QThread::currentThread() == app->thread()) {
        task();
        return true;
    }
    return QMetaObject::invokeMethod(app, std::move(task), Qt::BlockingQueuedConnection);
}

bool isMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace MainQueue
