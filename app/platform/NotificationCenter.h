// The application's notification centre: named notifications with an optional sender
// and a user-info map, handed to every matching observer synchronously, on the thread
// that posts, before `post` returns. The editors post on the main thread, so their
// observers run there.
//
// Observers are tied to a QObject: when that object is destroyed its observations are
// removed, so a handler never runs for a dead observer. An observation may filter on a
// sender; once that sender is destroyed the observation matches nothing (not even a
// new object at the same address). Handlers may add and remove observers, and post,
// while a notification is being delivered: an observation removed during a delivery is
// not called afterwards, one added during it is called from the next post on.
// Safe to use from any thread; a handler runs without the centre's lock held.
// Nothing here fails: posting a name nobody observes does nothing.
#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

struct Notification {
    QString name;
    QObject* object = nullptr;  // the sender, or none
    QVariantMap userInfo;
};

class NotificationCenter : public QObject {
public:
    using Handler = std::function<void(const Notification&)>;

    // The process-wide centre.
    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter() override;

    // Calls `handler` for each notification called `name` (an empty name: every
    // notification) from `sender` (none: any sender) until `observer` is destroyed or
    // removed. `observer` must not be null. Returns an id for `removeObservation`.
    quint64 addObserver(QObject* observer, const QString& name, QObject* sender, Handler handler);

    // Removes every observation of `observer`; with a name (and a sender), only those.
    void removeObserver(QObject* observer);
    void removeObserver(QObject* observer, const QString& name, QObject* sender = nullptr);
    void removeObservation(quint64 id);

    // Delivers the notification to the observers, in the order they were added.
    void post(const QString& name, QObject* object = nullptr, const QVariantMap& userInfo = {});
    void post(const Notification& notification);

    // Number of live observations (for tests and diagnostics).
    int observationCount() const;

private:
    struct Observation;
    void forget(QObject* observer);

    mutable QMutex mutex;
    std::vector<std::shared_ptr<Observation>> observations;
    quint64 nextId = 1;
};
