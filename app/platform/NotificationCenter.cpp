/*
 * Keeps a list of observations and calls the handlers that match a posted notification. post()
 * collects the matches under the mutex and calls them after releasing it. For that reason the
 * entries are shared pointers with a removed flag, which the removal methods set while taking an
 * entry off the list. An observer's destroyed signal, connected in addObserver(), leads through
 * forget() to the same removal.
 */
#include "NotificationCenter.h"

#include <QMutexLocker>

#include <atomic>

struct NotificationCenter::Observation {
    quint64 id = 0;
    // The QPointer below is already null when the destroyed signal arrives, so removal has to
    // compare this raw address.
    QObject* observerKey = nullptr;  // identity only, never dereferenced
    QPointer<QObject> observer;
    QString name;
    // Tells "any sender" apart from "a sender that has since been destroyed", as the pointer below
    // is null in both cases.
    bool filtersSender = false;
    QPointer<QObject> sender;
    Handler handler;
    // Atomic because post() reads it without the mutex while another thread may be removing the
    // entry.
    std::atomic<bool> removed{false};
    QMetaObject::Connection destroyedConnection;
};

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::NotificationCenter() = default;

NotificationCenter::~NotificationCenter() {
    QMutexLocker lock(&mutex);
    for (auto& o : observations) {
        o->removed = true;
        QObject::disconnect(o->destroyedConnection);
    }
    observations.clear();
}

quint64 NotificationCenter::addObserver(QObject* observer, const QString& name, QObject* sender, Handler handler) {
    if (!observer || !handler) return 0;
    auto o = std::make_shared<Observation>();
    o->observerKey = observer;
    o->observer = observer;
    o->name = name;
    o->filtersSender = sender != nullptr;
    o->sender = sender;
    o->handler = std::move(handler);
    // Runs in the destroyed object's thread, inside its destructor: the observation is
    // gone before the object's memory can be reused.
    o->destroyedConnection = QObject::connect(
        observer, &QObject::destroyed, this, [this, observer] { forget(observer); }, Qt::DirectConnection);
    QMutexLocker lock(&mutex);
    // Ids start at 1, which leaves 0 to mean that nothing was registered.
    o->id = nextId++;
    observations.push_back(o);
    return o->id;
}

void NotificationCenter::forget(QObject* observer) { removeObserver(observer); }

void NotificationCenter::removeObserver(QObject* observer) {
    QMutexLocker lock(&mutex);
    std::erase_if(observations, [&](const std::shared_ptr<Observation>& o) {
        if (o->observerKey != observer) return false;
        o->removed = true;
        QObject::disconnect(o->destroyedConnection);
        return true;
    });
}

void NotificationCenter::removeObserver(QObject* observer, const QString& name, QObject* sender) {
    QMutexLocker lock(&mutex);
    std::erase_if(observations, [&](const std::shared_ptr<Observation>& o) {
        if (o->observerKey != observer || o->name != name) return false;
        // With a sender given, an observation registered for any sender stays in place.
        if (sender && (!o->filtersSender || o->sender.data() != sender)) return false;
        o->removed = true;
        QObject::disconnect(o->destroyedConnection);
        return true;
    });
}

void NotificationCenter::removeObservation(quint64 id) {
    QMutexLocker lock(&mutex);
    std::erase_if(observations, [&](const std::shared_ptr<Observation>& o) {
        if (o->id != id) return false;
        o->removed = true;
        QObject::disconnect(o->destroyedConnection);
        return true;
    });
}

void NotificationCenter::post(const QString& name, QObject* object, const QVariantMap& userInfo) {
    post(Notification{name, object, userInfo});
}

void NotificationCenter::post(const Notification& notification) {
    // Holding shared pointers keeps an entry and its handler alive even if a handler removes it
    // from the list. The mutex is not recursive, so calling handlers under it would deadlock as
    // soon as one adds, removes or posts.
    std::vector<std::shared_ptr<Observation>> matching;
    {
        QMutexLocker lock(&mutex);
        for (const auto& o : observations) {
            if (!o->name.isEmpty() && o->name != notification.name) continue;
            // Without the null test, a post with no object would match an observation whose sender
            // is gone, since both pointers would be null.
            if (o->filtersSender && (o->sender.isNull() || o->sender.data() != notification.object)) continue;
            matching.push_back(o);
        }
    }
    for (const auto& o : matching) {
        // Removed, or its observer destroyed, by an earlier handler of this delivery.
        if (o->removed || o->observer.isNull()) continue;
        o->handler(notification);
    }
}

int NotificationCenter::observationCount() const {
    QMutexLocker lock(&mutex);
    return int(observations.size());
}
