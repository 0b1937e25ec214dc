/*
 * Takes dropped files through one chain, one item at a time: scan, database search, query, merge
 * with the file's own tags, ready. ScanChain holds the busy flag and the work item that all steps
 * share; each callback checks both, and the item's status, before it acts. A step that ends the
 * chain for an item clears the flag and then queues nextItem on the main queue, which picks the
 * next queued item or, with none left, the search results picked in the tag editor. The item list
 * and the cells run index for index, so loading, removing and moving change both together.
 */
#include "RetagBrowserController.h"

#include "MDB_Defaults.h"
#include "MDB_EpisodeString.h"
#include "MDB_Utility.h"
#include "MDI_TvShow.h"
#include "MainQueue.h"
#include "PosterArtwork.h"
#include "ScanReport.h"
#include "TagFileReader.h"
#include "Utility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace {

// Pads both numbers to at least two digits: season 1 and episode 2 give "s01e02". Callers pass
// only numbers that are not negative.
QString retagEpisodeCode(qint64 season, qint64 episode) {
    return QString::asprintf("s%02llde%02lld", static_cast<long long>(season), static_cast<long long>(episode));
}

// Folders that the desktop shows as one file (an application, a bundle): not taken.
bool isPackage(const QFileInfo& info) {
    static const QStringList kinds{QStringLiteral("app"),      QStringLiteral("bundle"), QStringLiteral("framework"),
                                   QStringLiteral("plugin"),   QStringLiteral("pkg"),    QStringLiteral("kext"),
                                   QStringLiteral("component")};
    // The folder test comes first, so a plain file that merely ends in ".pkg" is still taken.
    return info.isDir() && kinds.contains(info.suffix(), Qt::CaseInsensitive);
}

// A text cut to `limit` UTF-16 units, never between the two halves of a character.
QString bounded(const QString& text, qsizetype limit) {
    if (text.size() <= limit) return text;
    qsizetype cut = limit;
    // A high surrogate just before the cut would lose its second half. With a limit of 256 and
    // such a unit at index 255, the result has 255 units.
    if (cut > 0 && text[cut - 1].isHighSurrogate()) --cut;
    return text.left(cut);
}

}  // namespace

RetagBrowserController::RetagBrowserController(RetagBrowserWindow* window, std::shared_ptr<MediaItemList> list,
                                               QObject* parent)
    : QObject(parent), m_window(window), m_list(list ? std::move(list) : TagList::instance()),
      m_scan(window, QStringLiteral("..."), [this](const std::shared_ptr<MDI_TvShow>& item) { scanFinished(item); }) {}

RetagBrowserController::~RetagBrowserController() = default;

// ---------------------------------------------------------------- loading

QString RetagBrowserController::nameOf(const QString& path) {
    const QString file = QFileInfo(path).fileName();
    const qsizetype dot = file.lastIndexOf(u'.');
    // A dot at position 0 is part of the name, so ".hidden" stays whole, while "Show.s01e02.mp4"
    // gives "Show.s01e02".
    return dot > 0 ? file.left(dot) : file;
}

// Works in two passes: the first filters the paths and builds cells, the second makes one item per
// cell in the same order. Duplicates are not looked for, so a path given twice becomes two items.
void RetagBrowserController::loadFiles(const QStringList& paths, const QList<qint64>& titles) {
    QList<std::shared_ptr<EncodeCell>> pending;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString path = QDir::cleanPath(paths[i]);
        const QFileInfo info(path);
        if (!info.exists() || isPackage(info)) continue;
        auto cell = std::make_shared<EncodeCell>();
        cell->path = path;
        cell->url = QUrl::fromLocalFile(path);
        cell->seriesName = cell->episodeName = nameOf(path);
        // The title is looked up by the index in the given paths, not by the count of accepted
        // ones. With titles 1, 2, 3 and a missing second file, the third file still gets 3.
        cell->title = i < titles.size() ? titles[i] : 0;
        pending << cell;
    }
    // With nothing accepted, the drop box stays as it is and no scan is started.
    if (pending.isEmpty()) return;
    m_window->setDrawDropbox(false);
    m_cells << pending;
    for (const auto& cell : pending) {
        auto item = std::make_shared<MDI_TvShow>();
        item->setPrimaryDevice(MDB_Defaults::stringValue(QStringLiteral("Primary Device")));
        item->setSecondaryDevice(MDB_Defaults::stringValue(QStringLiteral("Secondary Device")));
        item->setName(cell->episodeName);
        item->setInPath(cell->path);
        item->setOutPath(cell->path);
        item->setScanTitle(cell->title);
        item->setMainTitle(0);
        item->setLanguageRegion(MDB_Defaults::stringValue(QStringLiteral("Language Region")));
        item->setReadMetadata(true);
        // What the search asks for until the file's own tags say better.
        const auto guess = EncodeBrowserController::guessFileName(QFileInfo(cell->path).fileName());
        item->setSeries(guess.series.isEmpty() ? cell->episodeName : guess.series);
        // A negative number counts as not found, and both parts are needed for a code; season 0 is
        // a valid season.
        if (guess.season >= 0 && guess.episode >= 0) item->setEpisode(retagEpisodeCode(guess.season, guess.episode));
        // The stamp records the file as it was when queued, and save hands it to the writer. The
        // key is the bare item pointer, so the entry has to go when the item leaves the list.
        m_stamps.insert(item.get(), TagFileWriter::stampOf(cell->path));
        m_list->append(item);
    }
    updateDatasource();
}

void RetagBrowserController::updateDatasource() {
    changed();
    initiateScan();
}

// ---------------------------------------------------------------- state

std::shared_ptr<MDI_TvShow> RetagBrowserController::itemAt(int index) const {
    if (index < 0 || index >= m_list->size()) return {};
    // An item of another type gives null, just as an index out of range does; callers have to test
    // for it.
    return std::dynamic_pointer_cast<MDI_TvShow>(m_list->at(index));
}

int RetagBrowserController::indexOf(const MDI_Media* item) const {
    for (int i = 0; i < m_list->size(); ++i)
        if (m_list->at(i).get() == item) return i;
    return -1;
}

void RetagBrowserController::chooseBackdrop(const std::shared_ptr<MDI_TvShow>& item, const QList<QUrl>& backdrops) {
    // With no candidates the item keeps the backdrop it has.
    if (backdrops.isEmpty()) return;
    if (MDB_Defaults::boolValue(QStringLiteral("Backdrop Art")))
        // The one the look-up thread chose and fetched with the answer, when it did; any
        // other is read away from the main thread and taken when it arrives.
        PosterArtwork::takeBackdrop(
            item, item->getMetadata().fetchedAmong(backdrops).value_or(backdrops.at(int(random() % backdrops.size()))),
            this);
    else
        item->setBackdropFromBundle(QStringLiteral("NoArtworkBackground"));
}

void RetagBrowserController::selectionChanged(const std::shared_ptr<MDI_TvShow>& item) {
    m_curMovie = item;
    if (item) chooseBackdrop(item, item->getMetadata().backdropFullsizeURLs());
    m_window->refreshPane(item);
}

// Goes from the last index to the first, so that a removal does not shift those still to come: for
// 1 and 3, row 3 goes first and row 1 keeps its place. The indexes must be ascending and free of
// duplicates, or other rows would be removed.
void RetagBrowserController::removeIndexes(const QList<int>& indexes) {
    for (auto it = indexes.crbegin(); it != indexes.crend(); ++it) {
        const int i = *it;
        if (i < 0 || i >= m_list->size()) continue;
        auto item = itemAt(i);
        // A look-up of the work item still answers; it then moves the chain on.
        if (item && item == m_scan.workItem() && item->status() == MDI_Media::Scanning) stopScanning();
        if (item == m_curMovie) {
            m_curMovie.reset();
            m_window->refreshPane(nullptr);
        }
        // Done while the list still holds the item, because its pointer is the key. A later item
        // at the same address would otherwise find this stamp.
        m_stamps.remove(m_list->at(i).get());
        m_list->removeAt(i);
        if (i < m_cells.size()) m_cells.removeAt(i);
    }
    if (m_cells.isEmpty()) m_window->setDrawDropbox(true);
    changed();
    // Stopping a scan leaves the chain idle without a callback, so the next queued item has to be
    // started from here.
    initiateScan();
}

void RetagBrowserController::clearAll() {
    QList<int> all;
    for (int i = 0; i < m_list->size(); ++i) all << i;
    removeIndexes(all);
}

bool RetagBrowserController::moveItems(const QList<int>& rows, int destination) {
    // List and cells go into the same call, so that an index names the same file in both after the
    // move.
    if (!moveQueueRows(*m_list, m_cells, rows, destination)) return false;
    changed();
    return true;
}

// ---------------------------------------------------------------- scan chain

void RetagBrowserController::initiateScan() {
    // A running chain reaches newly queued items by itself through nextItem, so callers may call
    // this at any time.
    if (m_scan.busy()) return;
    for (int i = 0; i < m_list->size(); ++i) {
        auto item = itemAt(i);
        if (item && item->status() == MDI_Media::Queued) {
            startScanning(item);
            // Returns even when the start failed for want of a transcoder: the item stays queued,
            // and trying the others would fail the same way.
            return;
        }
    }
    queryPicked();
}

bool RetagBrowserController::startScanning(const std::shared_ptr<MDI_TvShow>& item) {
    if (!m_scan.start(item)) return false;
    // The look-up reads the file's tags over its answer.
    item->setReadMetadata(true);
    return true;
}

void RetagBrowserController::stopScanning() { m_scan.stop(); }
void RetagBrowserController::suspendProcess() { m_scan.suspend(); }
void RetagBrowserController::resumeProcess() { m_scan.resume(); }

// Ends in one of three ways: error and on to the next item, ready at once with the file's tags, or
// a database search. In the last case the chain stays busy until the look-up is over.
void RetagBrowserController::scanFinished(const std::shared_ptr<MDI_TvShow>& item) {
    // The scan only tells whether the file holds a title: the report is read into a
    // throw-away item, the queued one gets no titles.
    bool found = false;
    // The scan has already set the error status if the transcoder reported an invalid title; the
    // report is then not decoded.
    if (item->status() != MDI_Media::Error) {
        MDI_TvShow probe;
        found = ScanReport::decodeScan(m_scan.report(), m_scan.errors(), probe);
    }
    if (!found) {
        item->setStatus(MDI_Media::Error);
        item->setWarnings(QString::fromLatin1(ScanReport::noTitleWarning));
        changed();
        m_scan.setBusy(false);
        // nextItem does nothing while the chain is busy, so the flag is cleared first. The call is
        // queued because this code runs inside the runner's own callback, and the next scan
        // destroys that runner.
        MainQueue::async(this, [this] { nextItem(); });
        return;
    }
    item->setStatus(MDI_Media::Scanned);
    changed();
    // The item is at Scanned here, one of the two statuses that queryComplete accepts. Handing
    // over the item's own metadata tells it that there is no web answer to copy.
    if (MDB_Defaults::boolValue(QStringLiteral("Skip Tagging"))) {
        // Ready with the file's own tags.
        queryComplete(item->getMetadata());
        return;
    }
    item->setDecomb(item->decomb() != MDB_Defaults::boolValue(QStringLiteral("Decomb")));
    item->setDenoise(MDB_Defaults::boolValue(QStringLiteral("Denoise")));
    item->setDetelecine(item->detelecine() != MDB_Defaults::boolValue(QStringLiteral("Detelecine")));
    item->setDeblock(MDB_Defaults::boolValue(QStringLiteral("Deblock")));
    // Has to be set before the search starts, since searchComplete drops the answer of an item in
    // any other status.
    item->setStatus(MDI_Media::Searching);
    lookUpKey(*item);
    setScanState(true, item->name(), QStringLiteral("Searching..."));
    changed();
    search(*item);
}

// If the tags cannot be read or name no show, the guess from the file name stays. Once a show is
// found, the episode is replaced too, even by an empty text, so that a tagged series is never
// paired with a guessed episode.
void RetagBrowserController::lookUpKey(MDI_TvShow& item) {
    MDB_TvMetadata own;
    if (!TagFileReader::ownTags(item.outPath(), own, true)) return;
    const QString show = bounded(own.getTag(QStringLiteral("TV Show")).value_or(QString()).trimmed(), 256);
    if (show.isEmpty()) return;
    item.setSeries(show);
    bool seasonOk = false, episodeOk = false;
    const int season = own.getTag(QStringLiteral("TV Season")).value_or(QString()).toInt(&seasonOk);
    const int episode = own.getTag(QStringLiteral("TV Episode #")).value_or(QString()).toInt(&episodeOk);
    // Both numbers must parse and lie in 0 to 99, which keeps the code at two digits each. Season
    // "1" and episode "5" give "s01e05"; an episode of "5/10" does not parse and leaves the code
    // empty.
    item.setEpisode(seasonOk && episodeOk && season >= 0 && episode >= 0 && season < 100 && episode < 100
                        ? retagEpisodeCode(season, episode)
                        : QString());
}

void RetagBrowserController::nextItem() {
    // Another step may have started between the queueing of this call and its run; that step then
    // carries the chain on.
    if (m_scan.busy()) return;
    for (int i = 0; i < m_list->size(); ++i) {
        auto item = itemAt(i);
        if (item && item->status() == MDI_Media::Queued) {
            // The labels are set before the start on purpose: when no transcoder is found,
            // ScanChain hides them and tells the window only if a status text was showing or the
            // item was not queued.
            setScanState(true, item->name(), QStringLiteral("Scanning..."));
            startScanning(item);
            return;
        }
    }
    setScanState(false);
    changed();
    m_window->scanStateChange();
    // Comes last because a picked item shows the labels again.
    queryPicked();
}

// ---------------------------------------------------------------- look-up chain

void RetagBrowserController::search(MDI_TvShow& item) { item.searchDatabase(this); }

void RetagBrowserController::searchComplete(const std::vector<std::shared_ptr<MDB_Metadata>>& results) {
    auto item = m_scan.workItem();
    // An answer that arrives when no step is running belongs to nothing and is dropped.
    if (!item || !m_scan.busy()) return;
    if (item->status() != MDI_Media::Searching) {
        // Reset or stopped while the search ran: the chain goes on without it.
        m_scan.setBusy(false);
        MainQueue::async(this, [this] { nextItem(); });
        return;
    }
    if (!results.empty()) {
        item->setStatus(MDI_Media::SearchDone);
        item->setSearchList(MDI_Media::MetadataList(results.begin(), results.end()));
        changed();
        auto first = item->assignSearchResults(0);
        // queryComplete accepts an answer only at Querying or Scanned, so the status is set before
        // the query is sent.
        item->setStatus(MDI_Media::Querying);
        if (first) item->copyMetadata(*first);
        setScanState(true, item->name(), QStringLiteral("Querying..."));
        changed();
        item->queryDatabase(this);
        return;
    }
    // No retries: the search-name panel at once.
    const auto [season, episode] = MDB_EpisodeString::seasonAndEpisode(item->episode());
    QString newName;
    // An accepted name starts a new search with the status still at Searching. If that finds
    // nothing either, the panel comes up again, until a search succeeds or the user declines.
    if (m_window->askSearchName(item->name(), season.isEmpty() ? 0 : season.toLongLong(),
                                episode.isEmpty() ? 0 : episode.toLongLong(), newName)) {
        item->setName(newName);
        item->setSeries(newName);
        setScanState(true, newName, QStringLiteral("Searching..."));
        search(*item);
        return;
    }
    item->setStatus(MDI_Media::SearchDone);
    // queryComplete would turn away an item at SearchDone. It then finishes the item with its own
    // metadata, without a web answer.
    item->setStatus(MDI_Media::Querying);
    queryComplete(item->getMetadata());
}

// Bounds the tags and the extra tags after the read, by taking each set out, cutting its values
// and putting it back.
void RetagBrowserController::readTags(MDI_Media& item) {
    item.readMetadataFromFile(true);
    MDB_Metadata& m = item.getMetadata();
    TagMap tags = m.tagsDict();
    for (auto it = tags.begin(); it != tags.end(); ++it) it.value() = bounded(it.value(), maxTagLength);
    m.setTagsDict(tags);
    MDI_Media::ExtraTags extras = item.extraTags();
    for (const QString& key : extras.allKeys()) extras.setObject(bounded(extras.value(key), maxTagLength), key);
    item.setExtraTags(extras);
}

void RetagBrowserController::queryComplete(MDB_Metadata& answer) {
    auto item = m_scan.workItem();
    if (!item || !m_scan.busy()) return;
    // Answers are told apart by address: either the item's own metadata, meaning no web answer, or
    // the metadata object of the item's database look-up. Any other object, or an item whose
    // status changed meanwhile, is not merged, and the chain moves on.
    const bool own = &answer == &item->getMetadata();
    if ((!own && &answer != &item->movieDB().tvMetadata()) ||
        (item->status() != MDI_Media::Querying && item->status() != MDI_Media::Scanned)) {
        m_scan.setBusy(false);
        MainQueue::async(this, [this] { nextItem(); });
        return;
    }
    if (!item->readMetadata() && !item->bypassMetadata()) readTags(*item);
    // The user's extra tags, empty until the file's tags fill them.
    MDI_Media::ExtraTags extras;
    const MDI_Media::TagStates states = item->tagStates();
    for (const QString& key : states.allKeys())
        if (states.value(key)) extras.setObject(QString(), key);
    item->setExtraTags(extras);
    // The answer's tags and artwork candidates; the file's tags are read over them.
    const MDB_Metadata m = answer;
    if (!own) {
        item->replaceMetadata(answer);
        // Keeps the web answer apart from the edited tags; resetToFile goes back to it.
        item->copyToQueryMetadata(m);
    }
    item->setRating(item->languageRegion());
    // Genre and sort name are worked out from the answer before the file's tags are read, so that
    // the file's values can still replace them.
    item->getMetadata().setTag(Utility::assignGenre(m.getTag(QStringLiteral("Genre")).value_or(QString())),
                               QStringLiteral("Genre"));
    item->getMetadata().setTag(MDB_Utility::assignSortName(m.getTag(QStringLiteral("Sort Name")).value_or(QString())),
                               QStringLiteral("Sort Name"));
    item->assignIfHD();
    item->setSearchForeign(MDB_Defaults::boolValue(QStringLiteral("Burn Foreign")));
    // The bypass flag is set when the user picks a search result; the file's tags are then left
    // out and the pick wins. Both flags are cleared afterwards, so they hold for one look-up only.
    if (item->readMetadata() && !item->bypassMetadata()) readTags(*item);
    item->setReadMetadata(false);
    item->setBypassMetadata(false);
    // The file's own cover stays; a file without one takes the first poster offered.
    if (!item->hasPoster() && item->numberOfPosters() > 0) PosterArtwork::takeFromIndex(item, 0, this);
    // readTags may have put the item at Error. It stays there and never becomes ready, but the
    // chain still goes on below.
    if (item->status() != MDI_Media::Error) {
        chooseBackdrop(item, m.backdropFullsizeURLs());
        const int index = indexOf(item.get());
        // The item may have been removed from the list during the look-up; there is then no cell
        // to update.
        if (index >= 0 && index < m_cells.size()) {
            auto cell = m_cells[index];
            const QString name = item->getMetadata().getTag(QStringLiteral("Name")).value_or(QString());
            cell->episodeName = name.trimmed().isEmpty() ? item->name() : bounded(name, 256);
            cell->setURL(EncodeBrowserController::cellPicture(*item));
        }
        item->setStatus(MDI_Media::Ready);
        if (item == m_curMovie) m_window->refreshPane(item);
    } else if (item == m_curMovie) {
        m_window->refreshPane(item);
    }
    changed();
    m_scan.setBusy(false);
    MainQueue::async(this, [this] { nextItem(); });
}

// ---------------------------------------------------------------- the tag editor

void RetagBrowserController::tagViewUpdate(const QUrl& poster) {
    if (!m_curMovie) return;
    const int index = indexOf(m_curMovie.get());
    if (index < 0 || index >= m_cells.size()) return;
    m_cells[index]->setURL(poster);
    changed();
}

void RetagBrowserController::tagSearchUpdate(quint64 index) {
    auto item = m_curMovie;
    if (!item) return;
    auto result = item->assignSearchResults(index);
    if (!result) return;
    item->setStatus(MDI_Media::Querying);
    item->replaceMetadata(*result);
    item->setBypassMetadata(true);
    changed();
    // An earlier pick of the same item is dropped, so it is queried once, in the place of its
    // latest pick.
    m_picked.removeIf([&](const std::weak_ptr<MDI_TvShow>& p) { return p.lock() == item; });
    m_picked << item;
    // During a running chain the pick waits until nextItem finds no more queued items.
    if (!m_scan.busy()) queryPicked();
}

// Starts a query and then stops looping while it runs, because take makes the chain busy. Picks
// whose item is gone, has left the list or was reset are thrown away on the way.
void RetagBrowserController::queryPicked() {
    while (!m_scan.busy() && !m_picked.isEmpty()) {
        auto item = m_picked.takeFirst().lock();
        if (!item || item->status() != MDI_Media::Querying || indexOf(item.get()) < 0) continue;
        // Precedes the query because queryComplete reads the work item and the busy flag.
        m_scan.take(item);
        setScanState(true, item->name(), QStringLiteral("Querying..."));
        m_window->scanStateChange();
        item->queryDatabase(this);
    }
}

bool RetagBrowserController::save(const std::shared_ptr<MDI_TvShow>& item) {
    if (!item) return false;
    TagFileWriter::Stamp stamp = m_stamps.value(item.get());
    const bool saved = TagFileWriter::save(*item, stamp, m_saveProvider);
    // Only a successful save stores the stamp, for the next save to start from; after a failure
    // the old entry stays.
    if (saved) m_stamps.insert(item.get(), stamp);
    changed();
    if (item == m_curMovie) m_window->refreshPane(item);
    return saved;
}

void RetagBrowserController::reset(const std::shared_ptr<MDI_TvShow>& item) {
    if (!item) return;
    // Only a scan is stopped. A search or query under way still answers, finds the item no longer
    // in its status, and moves the chain on.
    if (item == m_scan.workItem() && item->status() == MDI_Media::Scanning) stopScanning();
    resetToFile(*item);
    // The file is taken as it is now.
    if (indexOf(item.get()) >= 0) m_stamps.insert(item.get(), TagFileWriter::stampOf(item->outPath()));
    changed();
    initiateScan();
}

void RetagBrowserController::resetToFile(MDI_TvShow& item) {
    item.assignQueryMetadata();
    // Read after the web answer is restored, so that the file's values lie on top.
    readTags(item);
    if (const auto name = item.getMetadata().getTag(QStringLiteral("Name")); name && !name->trimmed().isEmpty())
        item.setName(bounded(*name, 256));
    item.setSearchList({});
    item.resetSearchIndex();
    item.setBypassMetadata(false);
    // Set last, because readTags may have left the item at Error; a file that could not be read is
    // thus scanned again.
    item.setStatus(MDI_Media::Queued);
}
