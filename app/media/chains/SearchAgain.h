// One item searched again under another name, as the search-results sheet asks for it:
// the search, its answer, its end and what it puts back. Each owner has its own: the
// encode and retag browsers' chains for their queue items, the editor sheets for the
// movie editor's films.
//
// `start` renames the item (its name, a TV item's series too, with `renameOutput` its
// output file after it: "series.s01e02" for a TV item, the name for a film), lowers
// `readMetadata` and puts it at 6 (searching) while the search runs on a look-up of its
// own (a TV item by series and episode code, a film by name, in the item's language
// region). The answer makes the results the item's search list (the first chosen), puts
// it at 7 and is announced through `answered`. A second start for the same item replaces
// the running search; one for another item first ends the first as a cancel.
//
// `finish` ends it as the sheet closes: a result taken keeps what the searches changed
// (the taker queries the item; an item still at 6 or 7 goes back to its status before,
// 9 where that was a look-up); anything else puts back everything the searches changed
// (name, series, output path, `readMetadata`, search list and choice, status), so that
// nothing is ever half renamed. `drop` (the item removed, the application quitting)
// cancels the search and changes nothing more. A running search is cancelled by either,
// and nothing of it arrives afterwards.
//
// Refused (false, nothing changed): an empty name, no item, an item that a running step
// holds (4: being scanned; 10 to 17: in the encode run) or that the owner's `mayStart`
// refuses. Main thread only.
#pragma once

#include "MDB_Lookup.h"
#include "MDI_Media.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class SearchAgain : public QObject {
    Q_OBJECT
public:
    explicit SearchAgain(QObject* parent = nullptr);
    ~SearchAgain() override;

    // The owner's say before a search starts (it may end a look-up of its own of the
    // item first); false refuses. None: every item not held by a step may be searched.
    std::function<bool(const std::shared_ptr<MDI_Media>& item)> mayStart;
    // The item's state changed (its cell shows it).
    std::function<void(const std::shared_ptr<MDI_Media>& item)> changed;

    bool start(const std::shared_ptr<MDI_Media>& item, const QString& name, bool renameOutput);
    void finish(bool taken);
    void drop();

    // The item searched again, none when none is.
    std::shared_ptr<MDI_Media> item() const { return m_item.lock(); }
    bool isSearching() const { return m_lookup != nullptr; }

signals:
    // The search list has become `results` (none: nothing found, or `failure` says why).
    void answered(std::shared_ptr<MDI_Media> item, MDI_Media::MetadataList results, MDB_LookupFailure failure);

private:
    // What the first start changed, as it was.
    struct Saved {
        QString name, series, outPath;
        bool readMetadata = false;
        qint32 status = MDI_Media::Ready;
        MDI_Media::MetadataList searchList;
        quint64 searchIndex = 0;
    };
    void restore(MDI_Media& item, const Saved& saved);
    void tell(const std::shared_ptr<MDI_Media>& item);

    std::weak_ptr<MDI_Media> m_item;
    std::optional<Saved> m_saved;
    std::unique_ptr<MDB_Lookup> m_lookup;
};
