#include "BrowserChain.h"

#include "AuxiliaryExecutables.h"
#include "BrowserWindow.h"
#include "MDB_Defaults.h"
#include "MDB_EpisodeString.h"
#include "MDB_Resources.h"
#include "MDB_SettingsKeys.h"
#include "MDB_Utility.h"
#include "MDI_TvShow.h"
#include "MainQueue.h"
#include "PosterArtwork.h"
#include "ScanReport.h"
#include "Utility.h"

#include <QPointer>
#include <QProcessEnvironment>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {
constexpr qsizetype maxScanOutput = 64 << 20;
}  // namespace

BrowserChain::BrowserChain(BrowserWindow* window, std::shared_ptr<MediaItemList> list, Policy policy, QObject* parent)
    : QObject(parent), m_window(window), m_list(std::move(list)), m_policy(std::move(policy)) {
    m_retryTimer.setSingleShot(true);
    m_searchAgain.mayStart = [this](const std::shared_ptr<MDI_Media>& item) { return yieldToSearchAgain(item); };
    m_searchAgain.changed = [this](const std::shared_ptr<MDI_Media>& item) {
        if (indexOf(item.get()) >= 0) changed();
    };
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        const auto item = m_work;
        if (!item || !m_busy) return;
        if (item->status() != MDI_Media::Searching) {
            // A result picked meanwhile: the chain goes on without the search.
            moveOn(false);
            return;
        }
        setScanState(true, item->name(), QStringLiteral("Searching..."));
        search(*item);
    });
}

BrowserChain::~BrowserChain() { BrowserChain::shutdown(); }

void BrowserChain::shutdown() {
    m_closing = true;
    m_retryTimer.stop();
    m_runner.reset();  // kills a running scan's child, without callbacks
    // Nothing answers a chain that is going, and it works on nothing more.
    m_lookup.reset();
    m_searchAgain.drop();
    m_busy = false;
    m_work.reset();
}

// ---------------------------------------------------------------- state

std::shared_ptr<MDI_TvShow> BrowserChain::itemAt(int index) const {
    if (index < 0 || index >= m_list->size()) return {};
    return std::dynamic_pointer_cast<MDI_TvShow>(m_list->at(index));
}

int BrowserChain::indexOf(const MDI_Media* item) const {
    for (int i = 0; i < m_list->size(); ++i)
        if (m_list->at(i).get() == item) return i;
    return -1;
}

void BrowserChain::changed() { m_window->reloadCells(); }

void BrowserChain::setScanState(bool shown, const QString& title, const QString& status) {
    m_status = status;
    m_window->showScanState(shown, title, status);
}

QUrl BrowserChain::cellPicture(const MDI_Media& item) {
    const QList<QUrl> local = item.getThumbnails();
    const MDB_Metadata& meta = item.getMetadata();
    const QList<QUrl> thumbnails = meta.artworkThumbURLs();
    const qint64 index = meta.getArtworkIndex();
    if (index >= 0 && index < thumbnails.size() && !thumbnails[index].isEmpty()) {
        // A local copy carries its thumbnail's file name. A thumbnail that could not be
        // copied has no copy, so the copies' positions need not be the thumbnails'.
        const QUrl& chosen = thumbnails[index];
        const QString name = chosen.fileName();
        for (const QUrl& copy : local)
            if (copy == chosen || (!name.isEmpty() && copy.isLocalFile() && copy.fileName() == name)) return copy;
        return chosen;
    }
    if (!local.isEmpty()) return local.first();
    return QUrl::fromLocalFile(MDB_Resources::pathForResource(QStringLiteral("MovieTicket"), QStringLiteral("png")));
}

QString BrowserChain::episodeCode(qint64 season, qint64 episode) {
    return QString::asprintf("s%02llde%02lld", static_cast<long long>(season), static_cast<long long>(episode));
}

void BrowserChain::setFilterFlags(MDI_TvShow& item) {
    item.setDecomb(item.decomb() != MDB_Defaults::boolValue(MDB_SettingsKeys::Decomb));
    item.setDenoise(MDB_Defaults::boolValue(MDB_SettingsKeys::Denoise));
    item.setDetelecine(item.detelecine() != MDB_Defaults::boolValue(MDB_SettingsKeys::Detelecine));
    item.setDeblock(MDB_Defaults::boolValue(MDB_SettingsKeys::Deblock));
}

void BrowserChain::applyAnswerSettings(MDI_TvShow& item, const MDB_Metadata& source) {
    item.setRating(item.languageRegion());
    // The look-up thread made the answer's genre the user's; an answer without one (a
    // skipped look-up) gets none, not a placeholder.
    const QString genre = source.getTag(tag::genre).value_or(QString());
    item.getMetadata().setTag(genre.trimmed().isEmpty() ? QString(QStringLiteral("")) : genre, tag::genre);
    item.getMetadata().setTag(MDB_Utility::assignSortName(source.getTag(tag::sortName).value_or(QString())),
                              tag::sortName);
    item.assignIfHD();
    item.setSearchForeign(MDB_Defaults::boolValue(MDB_SettingsKeys::BurnForeign));
}

void BrowserChain::chooseBackdrop(const std::shared_ptr<MDI_TvShow>& item, const QList<QUrl>& backdrops) {
    if (backdrops.isEmpty()) return;
    if (MDB_Defaults::boolValue(MDB_SettingsKeys::BackdropArt))
        // The one the look-up thread chose and fetched with the answer, when it did; any
        // other is read away from the main thread and taken when it arrives.
        PosterArtwork::takeBackdrop(
            item, item->getMetadata().fetchedAmong(backdrops).value_or(backdrops.at(int(random() % backdrops.size()))),
            this);
    else
        item->setBackdropFromBundle(QStringLiteral("NoArtworkBackground"));
}

// ---------------------------------------------------------------- the loop

void BrowserChain::initiateScan() {
    if (m_busy || m_closing) return;
    for (int i = 0; i < m_list->size(); ++i) {
        auto item = itemAt(i);
        if (!item) continue;
        if (item->status() == MDI_Media::Queued) {
            startScanning(item);
            return;
        }
        if (m_policy.searchScanned && item->status() == MDI_Media::Scanned) {
            m_busy = true;
            m_work = item;
            m_window->scanStateChange();
            beginSearch(item);
            return;
        }
    }
    queryPicked();
}

void BrowserChain::moveOn(bool lookUpEnded) {
    m_busy = false;
    MainQueue::async(this, [this, lookUpEnded] { nextItem(lookUpEnded); });
}

void BrowserChain::nextItem(bool lookUpEnded) {
    // Queued after a step; another chain (a new load) may have begun meanwhile.
    if (m_busy || m_closing) return;
    for (int i = 0; i < m_list->size(); ++i) {
        auto item = itemAt(i);
        if (!item) continue;
        if (item->status() == MDI_Media::Queued) {
            setScanState(true, item->name(), QStringLiteral("Scanning..."));
            startScanning(item);
            return;
        }
        if (m_policy.searchScanned && item->status() == MDI_Media::Scanned) {
            m_busy = true;
            m_work = item;
            beginSearch(item);
            return;
        }
    }
    if (lookUpEnded) m_work.reset();
    setScanState(false);
    changed();
    m_window->scanStateChange();
    queryPicked();
}

// ---------------------------------------------------------------- the scan

bool BrowserChain::startScanning(const std::shared_ptr<MDI_TvShow>& item) {
    if (m_closing) return false;
    m_err.clear();
    m_out.clear();
    m_busy = true;
    m_work = item;
    const QString encoder = AuxiliaryExecutables::path(Utility::encoderName());
    if (encoder.isEmpty()) {
        m_busy = false;
        // Nothing starts. The window hears of it when it showed a scan or the item
        // changed; not at every batch of a large drop that finds no transcoder.
        if (!m_status.isEmpty() || item->status() != MDI_Media::Queued) {
            item->setStatus(MDI_Media::Queued);
            changed();
            setScanState(false);
            m_window->scanStateChange();
        }
        return false;
    }
    QStringList arguments{encoder};
    arguments << ScanReport::scanArguments(item->inPath(), item->scanTitle());
    // A runner of an earlier scan ends here, without callbacks.
    ZuShellWrapperController* const controller = this;
    m_runner = std::make_unique<ZuShellWrapper>(controller, QString(), AuxiliaryExecutables::environment(), arguments);
    item->setStatus(MDI_Media::Scanning);
    m_runner->setOutputStringEncoding(1);
    m_runner->startProcess();
    setScanState(true, item->name(), QStringLiteral("Scanning..."));
    changed();
    m_window->scanStateChange();
    return true;
}

void BrowserChain::stopScanning() {
    if (!m_work) return;
    const int status = m_work->status();
    if (m_busy && (status == MDI_Media::Searching || status == MDI_Media::Querying)) {
        const QString name = m_work->name();
        cancelWorkLookup();
        m_work.reset();
        m_busy = false;
        changed();
        setScanState(true, name, QStringLiteral("Not looked up (cancelled)"));
        m_window->scanStateChange();
        return;
    } else if (status == MDI_Media::Scanning) {
        m_work->setStatus(MDI_Media::Queued);
        m_runner.reset();  // kills the child, without callbacks
    } else {
        return;
    }
    m_busy = false;
    changed();
    setScanState(false);
    m_window->scanStateChange();
}

void BrowserChain::cancelWorkLookup() {
    m_retryTimer.stop();
    m_searchCount = 0;
    m_lookup.reset();
    // Not looked up: the item is ready with what it had, as after Skip.
    if (m_beforeCandidate && m_work->status() == MDI_Media::Querying) m_work->tvMetadata() = *m_beforeCandidate;
    m_beforeCandidate.reset();
    takeOwnMetadata(m_work);
}

void BrowserChain::takeOwnMetadata(const std::shared_ptr<MDI_TvShow>& item) {
    item->setStatus(MDI_Media::SearchDone);
    item->setStatus(MDI_Media::Querying);
    answered(item, item->getMetadata(), true);
    changed();
}

void BrowserChain::keepSourceNumbers(MDI_TvShow& item) {
    MDB_Metadata& m = item.getMetadata();
    auto blank = [&m](TagName name) { return m.getTag(name).value_or(QString()).trimmed().isEmpty(); };
    if (blank(tag::tvShow) && !item.series().trimmed().isEmpty()) m.setTag(item.series(), tag::tvShow);
    const auto [seasonText, episodeText] = MDB_EpisodeString::seasonAndEpisode(item.episode());
    if (blank(tag::tvSeason) && !seasonText.isEmpty()) m.setTag(seasonText, tag::tvSeason);
    if (blank(tag::tvEpisode) && !episodeText.isEmpty()) m.setTag(episodeText, tag::tvEpisode);
}

void BrowserChain::suspendProcess() {
    if (m_runner) m_runner->suspendProcess();
}

void BrowserChain::resumeProcess() {
    if (m_runner) m_runner->resumeProcess();
}

void BrowserChain::stdOutput(const QString& text) {
    // The JSON title set and, with it, the progress objects.
    if (m_out.size() < maxScanOutput) m_out += text;
}

void BrowserChain::stdError(const QString& text) {
    if (m_err.size() < maxScanOutput) m_err += text;
    const qsizetype at = text.indexOf(QLatin1String("Scanning title"));
    if (at >= 0) {
        const qsizetype end = text.indexOf(m_policy.progressEnd, at);
        QString progress = text.mid(at, end < 0 ? -1 : end - at);
        progress = progress.section(u'\n', 0, 0).section(u'\r', 0, 0).trimmed();
        if (m_work) setScanState(true, m_work->name(), progress);
    } else if (text.indexOf(QLatin1String("invalid title")) > 0 && m_work) {
        m_work->setStatus(MDI_Media::Error);
    }
}

void BrowserChain::processFinished(ZuShellWrapper* runner, int) {
    if (runner != m_runner.get()) return;
    auto item = m_work;
    if (!item || item->status() == MDI_Media::Queued) return;
    // The runner is not destroyed inside its own callback; the next scan replaces it.
    scanFinished(item);
}

// ---------------------------------------------------------------- the look-up

void BrowserChain::search(MDI_TvShow& item) {
    m_lookup = item.searchDatabase([this](const MDB_Lookup::Results& results, const MDB_LookupFailure& failure) {
        searchComplete(results, failure);
    });
}

void BrowserChain::beginSearch(const std::shared_ptr<MDI_TvShow>& item) {
    item->setStatus(MDI_Media::Searching);
    setScanState(true, item->name(), QStringLiteral("Searching..."));
    changed();
    search(*item);
}

void BrowserChain::searchComplete(const MDB_Lookup::Results& results, const MDB_LookupFailure& failure) {
    // The search has ended: its handle goes once this answer is taken.
    const std::unique_ptr<MDB_Lookup> ended = std::move(m_lookup);
    auto item = m_work;
    if (!item || !m_busy) return;
    if (item->status() != MDI_Media::Searching) {
        // Reset, or a result picked meanwhile: the chain goes on without this answer.
        moveOn(false);
        return;
    }
    if (!results.empty()) {
        m_searchCount = 0;
        // A failed look-up's warning is no longer true.
        if (!m_lookupWarning.isEmpty() && item->warnings() == m_lookupWarning) item->setWarnings(QString());
        item->setStatus(MDI_Media::SearchDone);
        item->setSearchList(MDI_Media::MetadataList(results.begin(), results.end()));
        changed();
        auto first = item->assignSearchResults(0);
        item->setStatus(MDI_Media::Querying);
        m_beforeCandidate = std::make_unique<MDB_TvMetadata>(item->tvMetadata());
        if (first) item->copyMetadata(*first);
        setScanState(true, item->name(), QStringLiteral("Querying..."));
        changed();
        query(*item);
        return;
    }
    if (failure.kind != MDB_LookupFailure::None) {
        m_retryTimer.stop();
        m_searchCount = 0;
        searchGaveNothing(failure);
        return;
    }
    if (m_searchCount < quint64(m_policy.searchRetries)) {
        ++m_searchCount;
        m_retryTimer.start(m_retryDelay);
        return;
    }
    m_searchCount = 0;
    searchGaveNothing(MDB_LookupFailure());
}

void BrowserChain::searchGaveNothing(const MDB_LookupFailure& failure) {
    const auto item = m_work;
    m_lookupWarning = failure.text();
    item->setWarnings(m_lookupWarning);
    changed();
    if (askNewName(*item, failure)) {
        setScanState(true, item->name(), QStringLiteral("Searching..."));
        search(*item);
        return;
    }
    // Skipped: the item is made ready with what it has.
    takeOwnMetadata(item);
    moveOn(true);
}

void BrowserChain::query(MDI_TvShow& item) {
    m_lookup = item.queryDatabase([this](MDB_Metadata& answer) {
        const std::unique_ptr<MDB_Lookup> ended = std::move(m_lookup);
        m_beforeCandidate.reset();
        queryComplete(answer);
    });
}

void BrowserChain::queryComplete(MDB_Metadata& answer) {
    auto item = m_work;
    if (!item || !m_busy) return;
    const bool own = &answer == &item->getMetadata();
    if (item->status() != MDI_Media::Querying && item->status() != MDI_Media::Scanned) {
        // Reset or stopped while the query ran: the chain goes on without it.
        moveOn(false);
        return;
    }
    answered(item, answer, own);
    item->setBypassMetadata(false);
    changed();
    moveOn(true);
}

void BrowserChain::queryPickedResult(const std::shared_ptr<MDI_TvShow>& item) {
    changed();
    m_picked.removeIf([&](const std::weak_ptr<MDI_TvShow>& p) { return p.lock() == item; });
    m_picked << item;
    if (!m_busy) queryPicked();
}

void BrowserChain::queryPicked() {
    // One query at a time, as a chain of its own: each picked item is queried once no
    // scan or look-up runs, and its answer moves the chain on to the next.
    while (!m_busy && !m_closing && !m_picked.isEmpty()) {
        auto item = m_picked.takeFirst().lock();
        if (!item || item->status() != MDI_Media::Querying || indexOf(item.get()) < 0) continue;
        m_busy = true;
        m_work = item;
        m_beforeCandidate.reset();  // the user's pick
        setScanState(true, item->name(), QStringLiteral("Querying..."));
        m_window->scanStateChange();
        query(*item);
    }
}

// ---------------------------------------------------------------- a result the user picks

void BrowserChain::pickResult(const std::shared_ptr<MDI_TvShow>& item, qint64 row, const QString& episode) {
    if (!item || m_closing || indexOf(item.get()) < 0) return;
    if (row < 0 || row >= item->searchList().size()) {
        // Results nobody takes: the item is ready with the metadata it has.
        const qint32 status = item->status();
        if (!(m_busy && item == m_work) && (status == MDI_Media::SearchDone || status == MDI_Media::Querying)) {
            item->setStatus(MDI_Media::Ready);
            changed();
        }
        return;
    }
    // The chain's own look-up of the item ends as Cancel ends it, and an earlier pick is
    // forgotten: this one is queried in their place.
    yieldToSearchAgain(item);
    const std::shared_ptr<MDB_Metadata> result = item->assignSearchResults(quint64(row));
    if (!result) return;
    item->setStatus(MDI_Media::Querying);
    // The item's own season and episode (its extra tags included) stay unless the
    // choice names others; without them, the result's from the search.
    const QString ownSeason = item->tag(tag::tvSeason), ownEpisode = item->tag(tag::tvEpisode);
    item->replaceMetadata(*result);
    if (!ownSeason.isEmpty()) item->getMetadata().setTag(ownSeason, tag::tvSeason);
    if (!ownEpisode.isEmpty()) item->getMetadata().setTag(ownEpisode, tag::tvEpisode);
    QString name, fileName;
    const qsizetype dot = episode.lastIndexOf(u'.');
    if (dot > 0) {
        name = episode.left(dot);
        const QString code = episode.mid(dot + 1);
        // A code without numbers (the item had none) sets none: never season 0 episode 0.
        const auto [season, number] = MDB_EpisodeString::seasonAndEpisode(code);
        const bool numbered = !season.isEmpty() && !number.isEmpty();
        fileName = numbered ? episode : name;
        item->setSeries(name);
        if (numbered) {
            item->setEpisode(code);
            item->setSeasonNum(qint32(season.toInt()));
            item->setEpisodeNum(qint32(number.toInt()));
        }
    }
    item->setBypassMetadata(true);
    picking(*item, name, fileName);
    queryPickedResult(item);
}

void BrowserChain::dropPick(const std::shared_ptr<MDI_TvShow>& item) {
    if (!item) return;
    m_picked.removeIf([&](const std::weak_ptr<MDI_TvShow>& p) { return p.lock() == item; });
    if (m_busy && m_work == item && item->status() == MDI_Media::Querying) {
        // Its query is let go of: nothing of it arrives.
        m_lookup.reset();
        m_beforeCandidate.reset();
        moveOn(true);
    }
    if (item->status() == MDI_Media::Querying) item->setStatus(MDI_Media::Ready);
    item->setBypassMetadata(false);
    changed();
}

// ---------------------------------------------------------------- searching again

bool BrowserChain::yieldToSearchAgain(const std::shared_ptr<MDI_Media>& item) {
    if (m_closing) return false;
    const qint32 status = item->status();
    if (m_busy && m_work == item && (status == MDI_Media::Searching || status == MDI_Media::Querying)) {
        // The chain's own look-up of the item ends as Cancel ends it; the chain goes on.
        cancelWorkLookup();
        moveOn(true);
    }
    m_picked.removeIf([&](const std::weak_ptr<MDI_TvShow>& p) { return p.lock() == item; });
    return true;
}

// ---------------------------------------------------------------- editing

void BrowserChain::abandonWork() {
    if (m_work->status() == MDI_Media::Scanning) stopScanning();
    m_retryTimer.stop();
    m_busy = false;
    // The item goes, and its look-up with it: nothing of it answers any more.
    m_lookup.reset();
    m_beforeCandidate.reset();
    m_work.reset();
    MainQueue::async(this, [this] { nextItem(true); });
}

void BrowserChain::removeIndexes(const QList<int>& indexes) {
    for (auto it = indexes.crbegin(); it != indexes.crend(); ++it) {
        const int i = *it;
        if (i < 0 || i >= m_list->size()) continue;
        const std::shared_ptr<MDI_Media> item = m_list->at(i);
        if (item && item == m_work) abandonWork();
        if (item && item == m_searchAgain.item()) m_searchAgain.drop();
        forgetting(item);
        if (item == m_curMovie) m_curMovie.reset();
        m_list->removeAt(i);
        if (i < m_cells.size()) m_cells.removeAt(i);
    }
    if (m_cells.isEmpty()) m_window->setDrawDropbox(true);
    changed();
}

void BrowserChain::clearAll() {
    QList<int> all;
    for (int i = 0; i < m_list->size(); ++i) all << i;
    removeIndexes(all);
}

bool BrowserChain::moveItems(const QList<int>& rows, int destination) {
    MediaItemList& list = *m_list;
    if (rows.isEmpty() || destination < 0 || destination > list.size()) return false;
    for (int r : rows)
        if (r < 0 || r >= list.size()) return false;
    MediaItemList items;
    QList<std::shared_ptr<BrowserCell>> moved;
    int before = 0;
    for (int r : rows) {
        items << list.at(r);
        moved << m_cells.value(r);
        if (r < destination) ++before;
    }
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        list.removeAt(*it);
        m_cells.removeAt(*it);
    }
    const int at = destination - before;
    for (int k = 0; k < items.size(); ++k) {
        list.insert(at + k, items[k]);
        m_cells.insert(at + k, moved[k]);
    }
    changed();
    return true;
}
