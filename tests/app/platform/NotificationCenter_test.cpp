#include "NotificationCenter.h"

#include <gtest/gtest.h>

#include <QThread>

#include <memory>
#include <optional>

namespace {

struct Received {
    QString name;
    QObject* object;
    QVariantMap userInfo;
    QThread* thread;
};

}  // namespace

// Delivery happens inside post(), in the order observers were added, filtered by name
// and by sender; an empty name observes everything.
TEST(NotificationCenter, DeliversSynchronouslyFilteredByNameAndSender) {
    NotificationCenter center;
    QObject observer, editor, otherEditor;
    QStringList log;
    center.addObserver(&observer, "metadataNameUpdate", nullptr,
                       [&](const Notification& n) { log << "any:" + n.userInfo.value("name").toString(); });
    center.addObserver(&observer, "metadataNameUpdate", &editor,
                       [&](const Notification& n) { log << "editor:" + n.userInfo.value("name").toString(); });
    center.addObserver(&observer, QString(), nullptr, [&](const Notification& n) { log << "all:" + n.name; });

    center.post("metadataNameUpdate", &editor, {{"name", "Pilot"}});
    EXPECT_EQ(log, QStringList({"any:Pilot", "editor:Pilot", "all:metadataNameUpdate"}));
    log.clear();
    center.post("metadataNameUpdate", &otherEditor, {{"name", "Two"}});
    EXPECT_EQ(log, QStringList({"any:Two", "all:metadataNameUpdate"}));
    log.clear();
    center.post("cWINDOW_DID_RESIZE");
    EXPECT_EQ(log, QStringList({"all:cWINDOW_DID_RESIZE"}));
}

TEST(NotificationCenter, UserInfoAndSenderArriveUnchanged) {
    NotificationCenter center;
    QObject observer, editor;
    std::optional<Received> got;
    center.addObserver(&observer, "metadataSeriesUpdate", nullptr, [&](const Notification& n) {
        got = Received{n.name, n.object, n.userInfo, QThread::currentThread()};
    });
    const QVariantMap info{{"name", "Show Ü"}, {"url", "http://127.0.0.1/a.jpg"}, {"season", -1}};
    center.post("metadataSeriesUpdate", &editor, info);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->object, &editor);
    EXPECT_EQ(got->userInfo, info);
    EXPECT_EQ(got->thread, QThread::currentThread());
}

// A destroyed observer is forgotten: no handler runs for it (under ASan a call into the
// freed object would show).
TEST(NotificationCenter, DestroyedObserverIsRemoved) {
    NotificationCenter center;
    int calls = 0;
    auto observer = std::make_unique<QObject>();
    center.addObserver(observer.get(), "x", nullptr, [&](const Notification&) { ++calls; });
    center.post("x");
    observer.reset();
    EXPECT_EQ(center.observationCount(), 0);
    center.post("x");
    EXPECT_EQ(calls, 1);
}

// An observation filtered on a sender that has gone matches nothing any more, neither
// "no sender" nor a new object.
TEST(NotificationCenter, DestroyedSenderFilterMatchesNothing) {
    NotificationCenter center;
    QObject observer;
    int calls = 0;
    auto editor = std::make_unique<QObject>();
    center.addObserver(&observer, "x", editor.get(), [&](const Notification&) { ++calls; });
    editor.reset();
    center.post("x");
    for (int i = 0; i < 50; ++i) {  // new objects, likely at the freed address
        QObject another;
        center.post("x", &another);
    }
    EXPECT_EQ(calls, 0);
}

// Removal by observer, by observer and name (and sender), and by id.
TEST(NotificationCenter, Removal) {
    NotificationCenter center;
    QObject a, b, editor;
    QStringList log;
    center.addObserver(&a, "x", nullptr, [&](const Notification&) { log << "a.x"; });
    center.addObserver(&a, "y", nullptr, [&](const Notification&) { log << "a.y"; });
    center.addObserver(&a, "y", &editor, [&](const Notification&) { log << "a.y.editor"; });
    const quint64 id = center.addObserver(&b, "x", nullptr, [&](const Notification&) { log << "b.x"; });
    center.removeObserver(&a, "y", &editor);
    center.post("y", &editor);
    EXPECT_EQ(log, QStringList({"a.y"}));
    log.clear();
    center.removeObservation(id);
    center.post("x");
    EXPECT_EQ(log, QStringList({"a.x"}));
    log.clear();
    center.removeObserver(&a);
    center.post("x");
    center.post("y");
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(center.observationCount(), 0);
}

// Handlers that change the observers during a delivery: a later observation removed or
// destroyed by an earlier handler is not called; one added is called from the next post.
TEST(NotificationCenter, ChangesDuringDelivery) {
    NotificationCenter center;
    QObject first, late;
    auto doomed = std::make_unique<QObject>();
    QStringList log;
    bool added = false;
    center.addObserver(&first, "x", nullptr, [&](const Notification&) {
        log << "first";
        center.removeObserver(&late);
        doomed.reset();
        if (!added) {
            added = true;
            center.addObserver(&first, "x", nullptr, [&](const Notification&) { log << "added"; });
        }
    });
    center.addObserver(&late, "x", nullptr, [&](const Notification&) { log << "late"; });
    center.addObserver(doomed.get(), "x", nullptr, [&](const Notification&) { log << "doomed"; });
    center.post("x");
    EXPECT_EQ(log, QStringList({"first"}));
    log.clear();
    center.post("x");
    EXPECT_EQ(log, QStringList({"first", "added"}));
}

// A handler may post again (nested delivery) without deadlock.
TEST(NotificationCenter, HandlerMayPost) {
    NotificationCenter center;
    QObject observer;
    QStringList log;
    center.addObserver(&observer, "outer", nullptr, [&](const Notification&) {
        log << "outer";
        center.post("inner");
    });
    center.addObserver(&observer, "inner", nullptr, [&](const Notification&) { log << "inner"; });
    center.post("outer");
    EXPECT_EQ(log, QStringList({"outer", "inner"}));
}

// Delivery is on the poster's thread, even for observers that live on another one.
TEST(NotificationCenter, DeliveredOnThePostersThread) {
    QObject observer;
    QThread* seen = nullptr;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(&observer, "threaded", nullptr, [&](const Notification&) { seen = QThread::currentThread(); });
    QThread* poster = QThread::create([&] { center.post("threaded"); });
    poster->start();
    poster->wait();
    EXPECT_EQ(seen, poster);
    delete poster;
    center.removeObserver(&observer);
}

TEST(NotificationCenter, NullObserverIsRefused) {
    NotificationCenter center;
    EXPECT_EQ(center.addObserver(nullptr, "x", nullptr, [](const Notification&) {}), 0u);
    EXPECT_EQ(center.observationCount(), 0);
}
