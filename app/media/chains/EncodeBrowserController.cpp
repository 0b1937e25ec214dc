#include "EncodeBrowserController.h"

#include "EditorNotifications.h"
#include "FileNameGuess.h"
#include "ImageCache.h"
#include "FolderBookmark.h"
#include "MDB_Defaults.h"
#include "MDB_EpisodeString.h"
#include "MDB_SettingsKeys.h"
#include "MDB_Utility.h"
#include "MDI_TvShow.h"
#include "MainQueue.h"
#include "NotificationCenter.h"
#include "PosterArtwork.h"
#include "ScanReport.h"
#include "SourceKinds.h"
#include "ThreadHandOver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QSet>

#include <sys/vfs.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace {

using FileNameGuess::firstNumber;
using FileNameGuess::intValue;

constexpr long udfMagic = 0x15013346;

bool isFolder(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.isDir();
}

// Collects the non-hidden files below `folder`. With `discs`, a disc folder met on the
// way is one entry there and its files are not listed.
void walk(const QString& folder, QStringList& files, QStringList* discs, int depth) {
    if (depth > 64) return;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().startsWith(u'.')) continue;
        if (!entry.isDir()) {
            files << entry.filePath();
        } else if (entry.isSymLink()) {
            continue;
        } else if (discs && EncodeBrowserController::isDiscFolder(entry.filePath())) {
            *discs << entry.filePath();
        } else {
            walk(entry.filePath(), files, discs, depth + 1);
        }
    }
}

bool byPathText(const QString& a, const QString& b) { return a < b; }

// An address of a notification: a URL, or a text that is a URL or a local path.
QString canonical(const QString& path) {
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : c;
}

}  // namespace

// The questions that walks ask the main thread and wait for. The answer is handed back
// in a slot of its own, never through the asking thread's stack, and the call keeps the
// questions alive: a question given up at shutdown (even from inside the question, as
// when the controller goes while its panel is open) may still be answered, into a slot
// that nobody reads.
class EncodeBrowserController::Questions {
public:
    template <class Answer>
    static std::optional<Answer> ask(const std::shared_ptr<Questions>& self, QObject* context,
                                     std::function<Answer()> question) {
        auto slot = std::make_shared<std::optional<Answer>>();
        if (self->closed()) return std::nullopt;
        if (!MainQueue::async(context, [self, slot, question = std::move(question)] {
                if (self->closed()) return;
                Answer answer = question();
                const std::lock_guard<std::mutex> lock(self->m_mutex);
                *slot = std::move(answer);
                self->m_answered.notify_all();
            }))
            return std::nullopt;
        std::unique_lock<std::mutex> lock(self->m_mutex);
        self->m_answered.wait(lock, [&] { return slot->has_value() || self->m_closed; });
        return *slot;
    }
    bool closed() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_closed;
    }
    // Every question waiting, and every later one, goes unanswered.
    void close() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_answered.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_closed = false;
};

template <class Answer>
std::optional<Answer> EncodeBrowserController::ask(std::function<Answer()> question) {
    if (MainQueue::isMainThread()) {
        if (closing()) return std::nullopt;
        return question();
    }
    return Questions::ask(m_questions, this, std::move(question));
}

EncodeBrowserController::EncodeBrowserController(EncodeBrowserWindow* window, std::shared_ptr<MediaItemList> list,
                                                 QObject* parent)
    : BrowserChain(window, list ? std::move(list) : EncodeList::instance(),
                   Policy{QStringLiteral(", preview"), 3, true}, parent),
      m_encodeWindow(window), m_questions(std::make_shared<Questions>()) {
    using namespace EditorNotifications;
    observe<SearchUpdate>(this, [this](const SearchUpdate& update) { metadataSearchUpdate(update); });
    observe<ViewUpdate>(this, [this](const ViewUpdate& update) { metadataViewUpdate(update); });
    observe<NameUpdate>(this, [this](const NameUpdate& update) { metadataNameUpdate(update); });
    observe<SeriesUpdate>(this, [this](const SeriesUpdate& update) { metadataSeriesUpdate(update); });
    observe<SeriesViewUpdate>(this, [this](const SeriesViewUpdate& update) { metadataSeriesViewUpdate(update); });
}

EncodeBrowserController::~EncodeBrowserController() {
    EncodeBrowserController::shutdown();
    NotificationCenter::defaultCenter().removeObserver(this);
}

void EncodeBrowserController::shutdown() {
    BrowserChain::shutdown();
    // A walk waiting for the main thread (the episode panel, the preferences sheet) is
    // let go; the rest of its work stops at the next file. Nothing here serves the event
    // loop, so no queued call reaches this controller while it waits.
    m_questions->close();
    ThreadHandOver::waitForDone(m_walks);
}

// ---------------------------------------------------------------- loading

QStringList EncodeBrowserController::scanPath(const QString& folder) {
    QStringList files;
    walk(folder, files, nullptr, 0);
    std::sort(files.begin(), files.end(), byPathText);
    return files;
}

QList<EncodeBrowserController::WalkedFile> EncodeBrowserController::walkSeries(const QString& folder) {
    QList<WalkedFile> found;
    const QString root = QDir::cleanPath(folder);
    QStringList files, discs;
    walk(root, files, &discs, 0);
    // One order for files and discs: a disc stands where its folder's path text sorts.
    const QSet<QString> discFolders(discs.cbegin(), discs.cend());
    QStringList entries = files + discs;
    std::sort(entries.begin(), entries.end(), byPathText);
    for (const QString& full : std::as_const(entries)) {
        if (discFolders.contains(full)) {
            found << WalkedFile{full, -1, -1, true, {}};
            continue;
        }
        // The path below the source folder, beginning with "/". The marks are read from
        // it alone: the folders above the source say nothing about its episodes.
        const QString relative = full.mid(root.size());
        const QString first = relative.mid(1).section(u'/', 0, 0);
        const QString candidate = root + u'/' + first;
        // Only what can be transcoded: an image, a subtitle or a note named like an
        // episode is no episode.
        if (!SourceKinds::isSourceFileName(full)) continue;
        WalkedFile file;
        if (!isFolder(candidate)) {
            file.season = firstNumber(relative, QStringLiteral("s\\d+"));
            file.episode = firstNumber(relative, QStringLiteral("e\\d+"));
            if (file.season < 0 || file.episode <= 0) continue;
            file.file = candidate;
            // A plain folder of downloads does not name its files' series.
            const QString named = FileNameGuess::seriesBeforeMark(first);
            if (!named.isEmpty() && !FileNameGuess::sameSeries(named, QFileInfo(root).fileName())) file.series = named;
        } else {
            const QString episodePattern = QStringLiteral("e\\d+|/[0-9]+ ");
            if (first.contains(QLatin1String("Specials"), Qt::CaseInsensitive)) {
                file.season = 0;
                file.episode = firstNumber(relative, episodePattern);
            } else if (first.contains(QLatin1String("Season"), Qt::CaseInsensitive)) {
                file.season = intValue(QString(first).remove(QLatin1String("Season"), Qt::CaseInsensitive));
                file.episode = firstNumber(relative, episodePattern);
            } else {
                file.season = intValue(QString(first).remove(QLatin1String("s"), Qt::CaseInsensitive));
                file.episode = firstNumber(relative, QStringLiteral("e\\d+"));
            }
            if (file.episode < 0) continue;  // the pattern did not match
            file.file = full;
        }
        found << file;
    }
    return found;
}

bool EncodeBrowserController::isUdfVolume(const QString& path) {
    struct statfs info {};
    if (statfs(QFile::encodeName(path).constData(), &info) != 0) return true;  // type unknown: a disc
    return static_cast<long>(info.f_type) == udfMagic;
}

bool EncodeBrowserController::isDiscFolder(const QString& path) {
    return isFolder(path + QStringLiteral("/VIDEO_TS")) || isFolder(path + QStringLiteral("/BDMV"));
}

bool EncodeBrowserController::hasDvdcss() {
    QLibrary library(QStringLiteral("dvdcss"), 2);
    const bool loaded = library.load();
    if (loaded) library.unload();
    return loaded;
}

QString EncodeBrowserController::outputPathFor(const QString& folder, const QString& source) {
    const QFileInfo info(source);
    QString base = info.fileName();
    const qsizetype dot = base.lastIndexOf(u'.');
    if (dot > 0) base.truncate(dot);
    QString out = folder + u'/' + base + QStringLiteral(".m4v");
    const QString sourcePath = canonical(source);
    for (int n = 2; canonical(out) == sourcePath; ++n) out = folder + u'/' + base + QStringLiteral(" (%1).m4v").arg(n);
    return out;
}

// The settings that a new queue item takes, read once for many items (and again after
// the preferences sheet was shown). While it lives, every setting read on its thread
// (the new items' own defaults too) comes from one reading of the files.
struct EncodeBrowserController::ItemSettings {
    MDB_Defaults::Snapshot snapshot;
    std::optional<QString> folder;
    QString primary, secondary, languageRegion;
    ItemSettings() { read(); }
    void read() {
        folder = FolderBookmark::resolve(MDB_Defaults::value(MDB_SettingsKeys::DestinationPathBookmark).toByteArray(),
                                         MDB_Utility::bookmarkResolution());
        primary = MDB_Defaults::stringValue(MDB_SettingsKeys::PrimaryDevice);
        secondary = MDB_Defaults::stringValue(MDB_SettingsKeys::SecondaryDevice);
        languageRegion = MDB_Defaults::stringValue(MDB_SettingsKeys::LanguageRegion);
    }
};

// One call of loadFiles: its settings and the batch not yet handed to the main thread.
struct EncodeBrowserController::Load {
    ItemSettings settings;
    QList<std::shared_ptr<BrowserCell>> cells;
    QList<std::shared_ptr<MDI_TvShow>> items;
};

void EncodeBrowserController::loadFiles(const QStringList& paths, const QList<qint64>& titles) {
    Load load;
    for (qsizetype i = 0; i < paths.size() && !closing(); ++i) {
        const QString path = QDir::cleanPath(paths[i]);
        const qint64 title = i < titles.size() ? titles[i] : 0;
        const QFileInfo info(path);
        if (isUdfVolume(path)) {
            addDisk(path, &load);
            continue;
        }
        if (!info.isDir()) {
            if (!info.exists()) continue;  // nothing there to read
            const FileNameGuess::Guess guess = FileNameGuess::fromFileName(info.fileName());
            addEpisode(guess.episode, guess.season, guess.series, path, title, &load);
            continue;
        }
        if (!info.isReadable()) continue;
        if (isDiscFolder(path)) {
            addDisk(path, &load);
            continue;
        }
        const QString series = info.fileName();
        const QList<WalkedFile> found = walkSeries(path);
        if (found.isEmpty() && !closing())
            MainQueue::async(this, [this, path] { m_encodeWindow->showNoEpisodes(path); });
        for (const WalkedFile& file : found) {
            if (closing()) break;
            if (file.disc)
                addDisk(file.file, &load);
            else
                addEpisode(file.episode, file.season, file.series.isEmpty() ? series : file.series, file.file, title,
                           &load);
        }
    }
    handOver(load);
    MainQueue::async(this, [this] { updateDatasource(); });
}

void EncodeBrowserController::loadFilesInBackground(const QStringList& paths) {
    if (closing()) return;
    if (m_cells.isEmpty()) m_window->setDrawDropbox(false);
    ThreadHandOver::start(m_walks, [this, paths] { loadFiles(paths); });
}

void EncodeBrowserController::takePending(const QList<std::shared_ptr<BrowserCell>>& cells,
                                          const QList<std::shared_ptr<MDI_TvShow>>& items) {
    // The drop box shows only while the browser is empty.
    if (m_cells.isEmpty()) m_window->setDrawDropbox(false);
    m_pending << cells;
    m_pendingItems << items;
}

void EncodeBrowserController::append(const std::shared_ptr<BrowserCell>& cell, Load* load) {
    if (!load) {
        ask<bool>([this, cell] {
            takePending({cell}, {nullptr});
            return true;
        });
        return;
    }
    load->cells << cell;
    load->items << makeItem(*cell, load->settings);
    if (load->cells.size() >= HandOverBatch) handOver(*load);
}

void EncodeBrowserController::handOver(Load& load) {
    if (load.cells.isEmpty()) return;
    const QList<std::shared_ptr<BrowserCell>> cells = std::exchange(load.cells, {});
    const QList<std::shared_ptr<MDI_TvShow>> items = std::exchange(load.items, {});
    if (MainQueue::isMainThread()) {
        takePending(cells, items);
        return;
    }
    // The batches of one walk arrive in the order they were sent; each becomes queue
    // items on the turns that follow, while the walk goes on.
    MainQueue::async(this, [this, cells, items] {
        takePending(cells, items);
        queueDatasourceUpdate();
    });
}

void EncodeBrowserController::addDisk(const QString& path) { addDisk(path, nullptr); }

void EncodeBrowserController::addDisk(const QString& path, Load* load) {
    auto cell = std::make_shared<BrowserCell>();
    cell->path = path;
    cell->url = QUrl::fromLocalFile(path);
    cell->seriesName = cell->episodeName = QFileInfo(path).fileName();
    cell->volume = true;
    append(cell, load);
}

void EncodeBrowserController::addEpisode(qint64 episode, qint64 season, const QString& series, const QString& file,
                                         qint64 title) {
    addEpisode(episode, season, series, file, title, nullptr);
}

void EncodeBrowserController::addEpisode(qint64 episode, qint64 season, const QString& series, const QString& file,
                                         qint64 title, Load* load) {
    auto cell = std::make_shared<BrowserCell>();
    cell->path = file;
    cell->url = QUrl::fromLocalFile(file);
    cell->title = title;
    if (season < 0 || episode < 0) {
        // What was found before the panel is shown first.
        if (load) handOver(*load);
        struct Answer {
            bool added = false;
            QString name;
            EpisodeRow row;
        };
        // Title 0 (scan every title) of a video file is its only title, which the
        // transcoder numbers 1; a disc image's titles are not known before its scan.
        const bool discImage = SourceKinds::discImageExtensions().contains(QFileInfo(file).suffix().toLower());
        const qint64 shown = title == 0 && !discImage ? 1 : title;
        const Answer answer =
            ask<Answer>([this, series, shown] {
                Answer a;
                a.name = series;
                QList<EpisodeRow> rows{EpisodeRow{true, shown, 1, 1}};
                // Cancel adds nothing, whatever the rows say.
                a.added = m_encodeWindow->askEpisodes(a.name, {shown}, rows) && !rows.isEmpty() && rows.first().include;
                if (a.added) a.row = rows.first();
                return a;
            }).value_or(Answer());
        if (!answer.added) return;
        cell->seriesName = cell->episodeName = answer.name;
        cell->seasonNum = answer.row.season;
        cell->episodeNum = answer.row.episode;
        cell->episode = episodeCode(cell->seasonNum, cell->episodeNum);
    } else {
        cell->seriesName = cell->episodeName = series;
        cell->episode = episodeCode(season, episode);
        cell->seasonNum = season;
        cell->episodeNum = episode;
    }
    append(cell, load);
}

std::shared_ptr<MDI_TvShow> EncodeBrowserController::makeItem(const BrowserCell& cell, ItemSettings& settings) {
    if (!settings.folder) {
        // The preferences sheet lets the user choose a folder (asked again for each item
        // while none resolves).
        if (ask<bool>([this] { return m_encodeWindow->setPreferences(); }).value_or(false)) {
            settings.snapshot.reread();
            settings.read();
        }
    }
    auto item = std::make_shared<MDI_TvShow>();
    item->setPrimaryDevice(settings.primary);
    item->setSecondaryDevice(settings.secondary);
    item->setName(cell.episodeName);
    item->setSeries(cell.seriesName);
    item->setEpisode(cell.episode);
    item->setInPath(cell.path);
    if (settings.folder) item->setOutPath(outputPathFor(*settings.folder, cell.path));
    item->setScanTitle(cell.title);
    item->setMainTitle(0);
    item->setIsVolume(cell.volume);
    // A disc has no numbers yet: its tags stay blank rather than read "-1".
    if (cell.episodeNum >= 0) item->setEpisodeNum(qint32(cell.episodeNum));
    if (cell.seasonNum >= 0) item->setSeasonNum(qint32(cell.seasonNum));
    item->setLanguageRegion(settings.languageRegion);
    return item;
}

void EncodeBrowserController::queueDatasourceUpdate() {
    if (m_updateQueued) return;
    m_updateQueued = true;
    MainQueue::async(this, [this] {
        m_updateQueued = false;
        updateDatasource();
    });
}

void EncodeBrowserController::updateDatasource() {
    // A modal sheet (the preferences) shown from here serves the event loop: a queued
    // call then leaves the rest to this one, which keeps the order of the cells.
    if (m_pending.isEmpty() || m_updating || closing()) return;
    m_updating = true;
    // A large drop becomes queue items a batch at a time, each batch on its own turn of
    // the event loop, so that the window stays responsive while thousands come in.
    const qsizetype count = std::min(m_pending.size(), ItemsPerTurn);
    const QList<std::shared_ptr<BrowserCell>> cells = m_pending.mid(0, count);
    QList<std::shared_ptr<MDI_TvShow>> items = m_pendingItems.mid(0, count);
    m_pending.remove(0, count);
    m_pendingItems.remove(0, count);
    // Cells left by the episode panel after a scan have no item yet.
    std::optional<ItemSettings> settings;
    for (qsizetype k = 0; k < count; ++k) {
        if (items[k]) continue;
        if (!settings) settings.emplace();
        items[k] = makeItem(*cells[k], *settings);
    }
    settings.reset();
    m_window->cellsAboutToBeAppended(int(count));
    m_cells << cells;
    for (const auto& item : std::as_const(items)) m_list->append(item);
    m_window->cellsAppended();
    m_updating = false;
    if (!m_pending.isEmpty()) queueDatasourceUpdate();
    initiateScan();
}

// ---------------------------------------------------------------- scan chain

void EncodeBrowserController::scanFinished(const std::shared_ptr<MDI_TvShow>& item) {
    if (item->status() == MDI_Media::Error) {
        item->setWarnings(ScanReport::noTitleWarning(item->inPath()));
    } else {
        item->setStatus(MDI_Media::Scanned);
        changed();
        decodeScan(*item);
    }
    if (item->status() == MDI_Media::Error) {
        // A failed source is told apart by its file, not by the series it was guessed for.
        if (const int index = indexOf(item.get()); index >= 0)
            m_cells[index]->episodeName = QFileInfo(item->inPath()).fileName();
        changed();
    } else {
        // The settings of this step (filters, tagging, the look-up's own), read once.
        MDB_Defaults::Snapshot settings;
        setFilterFlags(*item);
        item->setPassthruVideo(MDB_Defaults::boolValue(MDB_SettingsKeys::PassthruVideo));
        if (!MDB_Defaults::boolValue(MDB_SettingsKeys::SkipTagging))
            beginSearch(item);
        else
            queryComplete(item->getMetadata());
        return;
    }
    moveOn(false);
}

void EncodeBrowserController::decodeScan(MDI_TvShow& item) {
    const bool found = ScanReport::decodeScan(scanReport(), scanErrors(), item);
    if (item.sourceType() == 3 && !MDB_Defaults::boolValue(MDB_SettingsKeys::HideBlurayInstructions))
        m_encodeWindow->showBlurayNotice();
    if (item.sourceType() == 2 && !MDB_Defaults::boolValue(MDB_SettingsKeys::HideDVDInstructions) && !hasDvdcss())
        m_encodeWindow->showDvdNotice();
    if (!found) {
        changed();
        return;
    }
    item.determineMainTitle();
    const QList<qint64> titles = item.autoFindEpisodeTitles();
    if (item.isVolume() || (item.getSeasonNum() < 0 && item.getEpisodeNum() < 0)) {
        QString series = item.series();
        QList<EpisodeRow> rows;
        for (qsizetype k = 0; k < titles.size(); ++k) rows << EpisodeRow{true, titles[k], 1, 1 + k};
        if (!m_encodeWindow->askEpisodes(series, titles, rows)) return;
        bool first = true;
        for (const EpisodeRow& row : rows) {
            if (!row.include) continue;
            if (first) {
                first = false;
                item.setSeries(series);
                item.setEpisode(episodeCode(row.season, row.episode));
                item.setMainTitle(item.getTitleIndexFromID(row.titleID));
                item.setEpisodeNum(qint32(row.episode));
                item.setSeasonNum(qint32(row.season));
            } else {
                addEpisode(row.episode, row.season, series, item.inPath(), row.titleID);
            }
        }
    }
}

// ---------------------------------------------------------------- look-up chain

bool EncodeBrowserController::askNewName(MDI_TvShow& item, const MDB_LookupFailure& failure) {
    QString newName;
    if (!m_window->askSearchName(item.name(), item.getSeasonNum(), item.getEpisodeNum(), failure, newName))
        return false;
    item.replaceNameInOutPath(newName);
    keepOffSource(item);
    item.setName(newName);
    item.setSeries(newName);
    item.setEpisode(episodeCode(item.getSeasonNum(), item.getEpisodeNum()));
    return true;
}

void EncodeBrowserController::keepOffSource(MDI_TvShow& item) {
    const QString out = item.outPath();
    if (out.isEmpty() || canonical(out) != canonical(item.inPath())) return;
    item.setOutPath(outputPathFor(QFileInfo(out).path(), item.inPath()));
}

void EncodeBrowserController::answered(const std::shared_ptr<MDI_TvShow>& item, MDB_Metadata& answer, bool own) {
    // The settings of this step (content id, rating, genres, artwork), read once.
    MDB_Defaults::Snapshot settings;
    // The item's own metadata (a skipped look-up) is applied as it stands.
    // A detailed answer replaces the item's tags and brings the artwork candidates; it
    // is also kept to reset the tags to.
    if (!own) {
        item->copyToQueryMetadata(answer);
        item->replaceMetadata(answer);
    }
    keepSourceNumbers(*item);
    const MDB_Metadata& meta = item->getMetadata();
    item->replaceNameInOutPath(item->seriesEpisode());
    keepOffSource(*item);
    // An empty name (an item's own metadata when the look-up is skipped) keeps the old one.
    if (auto name = meta.getTag(tag::name); name && !name->trimmed().isEmpty()) item->setName(*name);
    applyAnswerSettings(*item, meta);
    // The look-up thread fetched the first poster and a backdrop chosen at random with the
    // answer: they are only decoded here.
    // A picture that is not at hand (a skipped look-up's own candidates) is read away
    // from the main thread and taken when it arrives.
    if (!meta.artworkFullsizeURLs().isEmpty())
        PosterArtwork::takeFromIndex(item, 0, this);
    else
        item->setArtworkFromBundle(QStringLiteral("MovieTicket"), QStringLiteral("png"));
    chooseBackdrop(item, meta.backdropFullsizeURLs());
    const int index = indexOf(item.get());
    if (index >= 0 && index < m_cells.size()) {
        auto cell = m_cells[index];
        cell->episodeName = item->name();
        cell->setURL(cellPicture(*item));
    }
    item->setStatus(MDI_Media::Ready);
}

void EncodeBrowserController::metadataSearchUpdate(const EditorNotifications::SearchUpdate& update) {
    auto item = curMovie();
    // An item whose transcode has begun keeps the tags it is written with.
    if (!item || item->status() >= MDI_Media::Transcoding) return;
    pickResult(item, update.row, update.episode);
}

void EncodeBrowserController::picking(MDI_TvShow& item, const QString& name, const QString& fileName) {
    if (!fileName.isEmpty()) {
        item.replaceNameInOutPath(fileName);
        keepOffSource(item);
    }
    if (!name.isEmpty()) item.setName(name);
}

// ---------------------------------------------------------------- the editors' notifications

void EncodeBrowserController::changedLater() {
    MainQueue::async(this, [this] { changed(); });
}

void EncodeBrowserController::metadataViewUpdate(const EditorNotifications::ViewUpdate& update) {
    const QList<int> selected = m_window->selectedIndexes();
    const QUrl& url = update.url;
    if (!selected.isEmpty() && selected.first() >= 0 && selected.first() < m_cells.size() && !url.isEmpty())
        m_cells[selected.first()]->setURL(url);
    changedLater();
}

void EncodeBrowserController::metadataNameUpdate(const EditorNotifications::NameUpdate& update) {
    const QList<int> selected = m_window->selectedIndexes();
    if (!selected.isEmpty() && selected.first() >= 0 && selected.first() < m_cells.size() && update.title)
        m_cells[selected.first()]->episodeName = *update.title;
    changedLater();
}

void EncodeBrowserController::metadataSeriesUpdate(const EditorNotifications::SeriesUpdate& update) {
    // Without a series nothing matches.
    if (update.series) {
        const QString& name = update.title;
        const QUrl& url = update.url;
        const QString& series = *update.series;
        const qint64 season = update.season;
        for (int i = 0; i < m_list->size(); ++i) {
            auto item = itemAt(i);
            if (!item || item->series() != series) continue;
            if (season >= 0 && item->getSeasonNum() != season) continue;
            if (i < m_cells.size() && !url.isEmpty()) m_cells[i]->setURL(url);
            item->setSeries(name);
        }
    }
    changedLater();
}

void EncodeBrowserController::metadataSeriesViewUpdate(const EditorNotifications::SeriesViewUpdate& update) {
    const QUrl& url = update.url;
    const QString series = update.series.value_or(QString());
    const qint64 season = update.season;
    if (!url.isEmpty() && update.series) {
        QList<std::weak_ptr<MDI_TvShow>> items;
        for (int i = 0; i < m_cells.size(); ++i) {
            if (m_cells[i]->seriesName != series) continue;
            if (season >= 0 && m_cells[i]->seasonNum != season) continue;
            m_cells[i]->setURL(url);
        }
        for (int i = 0; i < m_list->size(); ++i) {
            auto item = itemAt(i);
            if (!item || item->series() != series) continue;
            if (season >= 0 && item->getSeasonNum() != season) continue;
            items << item;
        }
        // The picture is read away from the main thread; the items take it when it is there.
        if (!items.isEmpty())
            ImageCache::shared().localCopy(url, this, [items](const std::optional<QString>& local) {
                if (!local) return;
                for (const auto& weak : items)
                    if (auto item = weak.lock()) item->setArtworkFromURL(QUrl::fromLocalFile(*local));
            });
    }
    changedLater();
}
