// The look-up threads and the hand-over of results; see MDB_WebPool.h.
#include "MDB_WebPool.h"

#include "MDB_Common.h"
#include "MDB_TheTvDb.h"
#include "ThreadHandOver.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace MDB_WebLookup {

namespace {

// A bounded pool: look-ups beyond its size wait their turn instead of each taking a thread.
QThreadPool& pool() {
    static QThreadPool* threads = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return *threads;
}

}  // namespace

void start(std::shared_ptr<CancelState> state, std::function<std::function<void()>(Session&)> work,
           const MDB_WebService& service) {
    MDB_WebSettings settings = MDB_WebSettings::current(service);
    ThreadHandOver::start(pool(), [state = std::move(state), settings = std::move(settings), work = std::move(work)] {
        Session session(settings, state);
        std::function<void()> deliver = work(session);
        // The flag is read on the main thread, where cancel is called: after cancel
        // nothing arrives, even when the hand-over was queued already.
        ThreadHandOver::post(QCoreApplication::instance(), [state, deliver = std::move(deliver)] {
            if (!state->cancelled()) deliver();
        });
    });
}

void startSearch(std::shared_ptr<CancelState> state, MDB_LookupListener* controller,
                 std::function<void(Session&, Results&)> find, const MDB_WebService& service) {
    start(
        std::move(state),
        [controller, find = std::move(find)](Session& session) -> std::function<void()> {
            auto results = std::make_shared<Results>();
            find(session, *results);
            if (results->empty() && session.failure().kind != MDB_LookupFailure::None)
                return [controller, failure = session.failure()] { controller->searchFailed(failure); };
            return [controller, results] { controller->searchComplete(*results); };
        },
        service);
}

void testService(const MDB_WebService& service, std::shared_ptr<CancelState> state,
                 std::function<void(const MDB_LookupFailure&)> done) {
    const bool tv = &service == &MDB_WebService::tvDatabase;
    start(
        std::move(state),
        [tv, done = std::move(done)](Session& session) -> std::function<void()> {
            if (tv) {
                const QString path = QStringLiteral("/api/%1/languages.xml").arg(MDB_Common::urlEncode(session.key()));
                if (const auto bytes = session.load(path)) {
                    QString why;
                    if (!MDB_TheTvDb::parse(*bytes, &why)) session.reportUnreadable(path, why);
                }
            } else {
                // An answer that is JSON but not an object is no configuration either.
                session.request(QStringLiteral("/configuration"));
            }
            return [done, failure = session.failure()] { done(failure); };
        },
        service);
}

void waitForIdle() { ThreadHandOver::waitForDone(pool()); }

}  // namespace MDB_WebLookup
