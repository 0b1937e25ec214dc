// The bounded pool of look-up threads (four) and the hand-over of a look-up's result to
// the main thread: a look-up runs with its own session (MDB_WebSession) and its result
// is delivered through the application's event loop, never after its client cancelled
// (the flag is read on the main thread, where cancel is called). Without an
// application object nothing is delivered.
#pragma once

#include "MDB_LookupListener.h"
#include "MDB_WebSession.h"

#include <functional>
#include <memory>
#include <vector>

namespace MDB_WebLookup {

// Runs `work` on the bounded pool of look-up threads, with a session of `service`; the
// function it returns runs on the main thread unless the state is cancelled by then.
void start(std::shared_ptr<CancelState> state, std::function<std::function<void()>(Session&)> work,
           const MDB_WebService& service = MDB_WebService::movieDatabase);
using Results = std::vector<std::shared_ptr<MDB_Metadata>>;
// A search: `find` collects the candidates on a look-up thread; the controller's
// searchComplete receives them on the main thread, or its searchFailed the session's
// failure when there are none because a request failed.
void startSearch(std::shared_ptr<CancelState> state, MDB_LookupListener* controller,
                 std::function<void(Session&, Results&)> find,
                 const MDB_WebService& service = MDB_WebService::movieDatabase);
// A query into a copy of `item`: `fill` fills the copy on a look-up thread; on the main
// thread the copy is stored in `stored` (a field of the client, which cancels before it
// goes) without the pictures it fetched ahead (MDB_Metadata::keepFetched), and the copy
// with them is handed to the controller's queryComplete.
template <class Metadata>
void startQuery(std::shared_ptr<CancelState> state, const Metadata& item, Metadata& stored,
                MDB_LookupListener* controller, std::function<void(Session&, Metadata&)> fill,
                const MDB_WebService& service = MDB_WebService::movieDatabase) {
    auto filled = std::make_shared<Metadata>(item);
    start(
        std::move(state),
        [filled, &stored, controller, fill = std::move(fill)](Session& session) -> std::function<void()> {
            fill(session, *filled);
            return [filled, &stored, controller] {
                // The client keeps the answer without the pictures fetched ahead, which
                // are for this hand-over only; the controller gets the copy that has them,
                // and may end the client inside the call: nothing of it is touched after.
                stored = *filled;
                stored.forgetFetched();
                controller->queryComplete(*filled);
            };
        },
        service);
}
// A test of a service's settings (the Preferences' Test asks the movie database): one
// request on a look-up thread (the movie database's configuration, the TV database's
// language list), and on the main thread `done` with what came back (kind None: the
// service answered as it does).
void testService(const MDB_WebService& service, std::shared_ptr<CancelState> state,
                 std::function<void(const MDB_LookupFailure&)> done);
// Waits until no look-up thread is busy (their hand-overs may still be queued).
void waitForIdle();

}  // namespace MDB_WebLookup
