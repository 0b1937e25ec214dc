/*
 * Searches one item under a new name in a way that can be undone. The first start takes a snapshot
 * of the item, changes the item and leaves a callback with the look-up; a further start for the
 * same item replaces the look-up but keeps the snapshot, so a cancel goes back to before the
 * first. finish uses the snapshot up, drop throws it away. The item is held weakly, so nothing is
 * restored once it has gone.
 */
#include "SearchAgain.h"

#include "MDI_TvShow.h"

namespace {

// A status from which the item waits for nobody: a look-up it was in has ended.
qint32 settled(qint32 status) {
    const bool lookUp =
        status == MDI_Media::Searching || status == MDI_Media::SearchDone || status == MDI_Media::Querying;
    return lookUp ? qint32(MDI_Media::Ready) : status;
}

}  // namespace

SearchAgain::SearchAgain(QObject* parent) : QObject(parent) {}

SearchAgain::~SearchAgain() = default;

bool SearchAgain::start(const std::shared_ptr<MDI_Media>& item, const QString& name, bool renameOutput) {
    const QString text = name.trimmed();
    if (!item || text.isEmpty()) return false;
    const qint32 status = item->status();
    if (status == MDI_Media::Scanning || (status >= MDI_Media::Transcoding && status <= MDI_Media::MovedToITunes))
        return false;
    // This also clears the snapshot of an item that has since gone; left in place, it would keep
    // the new item from getting its own below.
    if (m_item.lock() != item) finish(false);
    if (mayStart && !mayStart(item)) return false;
    m_lookup.reset();  // an earlier search of the item answers no more
    auto* show = dynamic_cast<MDI_TvShow*>(item.get());
    if (!m_saved) {
        m_item = item;
        m_saved = Saved{item->name(),          show ? show->series() : QString(),
                        item->outPath(),       item->readMetadata(),
                        item->status(),        item->searchList(),
                        item->getSearchIndex()};
    }
    item->setName(text);
    if (show) show->setSeries(text);
    if (renameOutput) item->replaceNameInOutPath(show ? show->seriesEpisode() : text);
    item->setReadMetadata(false);
    item->setStatus(MDI_Media::Searching);
    tell(item);
    std::weak_ptr<MDI_Media> weak = item;
    m_lookup = item->searchDatabase([this, weak](const MDB_Lookup::Results& results, const MDB_LookupFailure& failure) {
        // Moved out before anything is announced, so isSearching() is already false for the
        // listeners, and a search started by one of them is not cleared here.
        const auto searched = weak.lock();
        // The handle goes once the answer is here: the search has ended.
        const std::unique_ptr<MDB_Lookup> ended = std::move(m_lookup);
        if (!searched) return;
        const MDI_Media::MetadataList list(results.begin(), results.end());
        searched->setSearchList(list);
        searched->resetSearchIndex();
        searched->setStatus(MDI_Media::SearchDone);
        tell(searched);
        emit answered(searched, list, failure);
    });
    return true;
}

void SearchAgain::finish(bool taken) {
    m_lookup.reset();
    const auto item = m_item.lock();
    // Moving from an optional leaves it engaged, so the reset below is still needed. The members
    // are cleared before tell(), whose listener then finds no search.
    const std::optional<Saved> saved = std::move(m_saved);
    m_saved.reset();
    m_item.reset();
    if (!item || !saved) return;
    if (!taken) {
        restore(*item, *saved);
    } else if (item->status() == MDI_Media::Searching || item->status() == MDI_Media::SearchDone) {
        // Taken, but nobody queries it: back to where it stood.
        item->setStatus(settled(saved->status));
    }
    tell(item);
}

void SearchAgain::drop() {
    m_lookup.reset();
    m_saved.reset();
    m_item.reset();
}

void SearchAgain::restore(MDI_Media& item, const Saved& saved) {
    item.setName(saved.name);
    if (auto* show = dynamic_cast<MDI_TvShow*>(&item)) show->setSeries(saved.series);
    item.setOutPath(saved.outPath);
    item.setReadMetadata(saved.readMetadata);
    item.setSearchList(saved.searchList);
    item.resetSearchIndex();
    // Index 0 needs no call, as the reset has just chosen the first result.
    if (saved.searchIndex > 0) item.assignSearchResults(saved.searchIndex);
    item.setStatus(settled(saved.status));
}

void SearchAgain::tell(const std::shared_ptr<MDI_Media>& item) {
    if (changed) changed(item);
}
