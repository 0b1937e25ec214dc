// One owned web look-up; see MDB_Lookup.h.
#include "MDB_Lookup.h"

// Passes the service's calls on to the one answer function that the handle was made with. The
// other functions stay empty, and a call for an empty one does nothing.
class MDB_Lookup::Listener : public MDB_LookupListener {
public:
    Searched searched;
    Queried queried;
    SeriesFetched seriesFetched;

    // Each answer is called from a copy: the call may end the handle, and with it this.
    void searchComplete(const std::vector<std::shared_ptr<MDB_Metadata>>& results) override {
        // Success and failure share one function: here the failure is a default one, while
        // searchFailed passes an empty result list.
        if (const Searched answer = searched) answer(results, MDB_LookupFailure());
    }
    void searchFailed(const MDB_LookupFailure& failure) override {
        if (const Searched answer = searched) answer({}, failure);
    }
    void queryComplete(MDB_Metadata& metadata) override {
        if (const Queried answer = queried) answer(metadata);
    }
    void seriesComplete(std::shared_ptr<MDB_Metadata> record) override {
        if (const SeriesFetched answer = seriesFetched) answer(std::move(record));
    }
};

MDB_Lookup::MDB_Lookup(Kind kind)
    : m_listener(std::make_unique<Listener>()), m_service(MDB_LookupService::make(kind)) {}

MDB_Lookup::~MDB_Lookup() {
    // The service holds a plain pointer to the listener, so it is cancelled and destroyed here,
    // while the listener still exists.
    m_service->cancel();
    m_service.reset();
}

std::unique_ptr<MDB_Lookup> MDB_Lookup::search(Kind kind, const QString& name, const QString& episode,
                                               const QString& languageRegion, Searched answer) {
    std::unique_ptr<MDB_Lookup> lookup(new MDB_Lookup(kind));
    // The answer is stored before the service starts, so that it is in place for the first call.
    // The caller owns the returned handle, and destroying it cancels the search.
    lookup->m_listener->searched = std::move(answer);
    lookup->m_service->search(name, episode, languageRegion, lookup->m_listener.get());
    return lookup;
}

std::unique_ptr<MDB_Lookup> MDB_Lookup::query(Kind kind, const MDB_Metadata& metadata, const QString& languageRegion,
                                              Queried answer) {
    std::unique_ptr<MDB_Lookup> lookup(new MDB_Lookup(kind));
    // Same order as in search: the answer first, then the start.
    lookup->m_listener->queried = std::move(answer);
    lookup->m_service->query(metadata, languageRegion, lookup->m_listener.get());
    return lookup;
}

std::unique_ptr<MDB_Lookup> MDB_Lookup::series(Kind kind, const QString& id, const QString& languageRegion,
                                               SeriesFetched answer) {
    std::unique_ptr<MDB_Lookup> lookup(new MDB_Lookup(kind));
    // Set before the start here too, as the listener drops a result that finds no function.
    lookup->m_listener->seriesFetched = std::move(answer);
    lookup->m_service->series(id, languageRegion, lookup->m_listener.get());
    return lookup;
}
