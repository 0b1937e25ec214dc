/*
 * Turns dropped paths into rows of the encode browser and queue items, then takes the items one
 * after another through scan, title search and metadata query. Paths become cells in loadFiles,
 * reach the main thread through handOver and takePending, and enter m_cells and m_list side by
 * side in updateDatasource, so that an index means the same entry in both lists. From there
 * initiateScan begins a chain: scanFinished, searchComplete and queryComplete each check or set
 * the item's status, and nextItem picks the next item. m_scan holds the work item and the busy
 * flag that keep two chains from running at once. Editor notifications change cells and items
 * directly, and a hit picked there waits in m_picked until the chain is idle.
 */
#include "EncodeBrowserController.h"

#include "ImageCache.h"
#include "FolderBookmark.h"
#include "MDB_Defaults.h"
#include "MDB_Resources.h"
#include "MDB_Utility.h"
#include "MDI_TvShow.h"
#include "MainQueue.h"
#include "NotificationCenter.h"
#include "PosterArtwork.h"
#include "ScanReport.h"
#include "ThreadHandOver.h"
#include "Utility.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>

#include <sys/vfs.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

namespace {

constexpr auto anyCase = QRegularExpression::CaseInsensitiveOption;
constexpr long udfMagic = 0x15013346;
const char* const invalidTitleWarning =
    "No valid title was found!. Either the file is corrupt, unsupported, or contains no title tracks.";

// The integer at the start of a text: blanks skipped, an optional sign, digits; 0 when
// the text does not begin with a number (or the number does not fit).
qint64 intValue(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    bool negative = false;
    // Either sign is consumed here, but just the minus sets the flag: "-5" gives -5 and "+5" gives
    // 5.
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Tested before the multiplication, so that value * 10 + 9 still fits in 64 bits. The
        // accumulated value may be at most 922337203685477579; a further digit after anything
        // larger gives 0 for the whole text.
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10) return 0;
        value = value * 10 + (text[i].unicode() - u'0');
    }
    return negative ? -value : value;
}

// The number after the first character of the leftmost match of `pattern`, or -1.
qint64 firstNumber(const QString& text, const QString& pattern) {
    // Each pattern used here begins with one letter or slash, which mid(1) drops: "e05" gives 5,
    // and "/03 " gives 3 because intValue stops at the blank. A real 0, as in "s00", stays
    // distinct from the -1 of a missing mark, which callers rely on to tell specials from unknown.
    const auto match = QRegularExpression(pattern, anyCase).match(text);
    if (!match.hasMatch()) return -1;
    return intValue(match.captured(0).mid(1));
}

// Cuts the characters that `drop` accepts from both ends and leaves those inside alone. The second
// loop stops at `start`, so a text made up of nothing else becomes empty instead of running past
// its beginning.
QString trimmed(QString text, bool (*drop)(const QChar&)) {
    qsizetype start = 0, end = text.size();
    while (start < end && drop(text[start])) ++start;
    while (end > start && drop(text[end - 1])) --end;
    return text.mid(start, end - start);
}

// Dots and underscores become blanks first, then blanks, punctuation and symbols are cut from the
// ends in turn. "The.Show_-_" becomes "The Show - ", the first pass leaves "The Show " and the
// second "The Show"; a third pass changes nothing and ends the loop.
QString cleanSeries(QString name) {
    name.replace(u'.', u' ').replace(u'_', u' ');
    // Until nothing more goes: "[Group] Show - " loses its blank after the dash too.
    for (QString before; before != name;) {
        before = name;
        name = trimmed(name, [](const QChar& c) { return c.isSpace(); });
        name = trimmed(name, [](const QChar& c) { return c.isPunct(); });
        name = trimmed(name, [](const QChar& c) { return c.isSymbol(); });
    }
    return name;
}

// Season 2, episode 5 gives "s02e05". The numbers are padded to two digits but not cut, so season
// 100 gives "s100e05". metadataSearchUpdate reads a code of this layout by position, two digits
// after the "s" and two after the "e"; change both together.
QString episodeCode(qint64 season, qint64 episode) {
    return QString::asprintf("s%02llde%02lld", static_cast<long long>(season), static_cast<long long>(episode));
}

bool isFolder(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.isDir();
}

void walk(const QString& folder, QStringList& files, int depth) {
    // Folders are read down to 64 levels below the start; anything deeper is left out without a
    // message. Linked folders are not entered, so a link back to a parent cannot make the walk go
    // round.
    if (depth > 64) return;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().startsWith(u'.')) continue;
        if (entry.isDir()) {
            if (!entry.isSymLink()) walk(entry.filePath(), files, depth + 1);
        } else {
            files << entry.filePath();
        }
    }
}

// An address of a notification: a URL, or a text that is a URL or a local path.
QUrl urlValue(const QVariant& value) {
    // An empty or absent value gives an empty URL, which the notification handlers take as "no
    // picture sent". A text without a scheme, such as "/tmp/a.png", becomes a file URL.
    if (value.typeId() == QMetaType::QUrl) return value.toUrl();
    const QString text = value.toString();
    if (text.isEmpty()) return QUrl();
    const QUrl url(text);
    return url.scheme().isEmpty() ? QUrl::fromLocalFile(text) : url;
}

// Two spellings of one file compare equal after this, links included. canonicalFilePath() is empty
// for a path that does not exist, as an output file usually does not yet, so the cleaned absolute
// path stands in for it.
QString canonical(const QString& path) {
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : c;
}

}  // namespace

EncodeBrowserController::EncodeBrowserController(EncodeBrowserWindow* window, std::shared_ptr<MediaItemList> list,
                                                 QObject* parent)
    : QObject(parent), m_window(window), m_list(list ? std::move(list) : EncodeList::instance()),
      m_scan(window, QStringLiteral(", preview"),
             [this](const std::shared_ptr<MDI_TvShow>& item) { scanFinished(item); }) {
    // searchComplete arms the timer once for each empty answer. The item may be removed or change
    // its status while the timer runs, which is why the callback asks for the work item again
    // instead of holding on to one.
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        const auto item = m_scan.workItem();
        if (!item || item->status() != MDI_Media::Searching) return;
        setScanState(true, item->name(), QStringLiteral("Searching..."));
        item->searchDatabase(this);
    });
    auto& center = NotificationCenter::defaultCenter();
    // The handlers capture this object, so the destructor has to take them out of the center
    // before the object goes.
    center.addObserver(this, QStringLiteral("metadataSearchUpdate"), nullptr,
                       [this](const Notification& n) { metadataSearchUpdate(n.userInfo); });
    center.addObserver(this, QStringLiteral("metadataViewUpdate"), nullptr,
                       [this](const Notification& n) { metadataViewUpdate(n.userInfo); });
    center.addObserver(this, QStringLiteral("metadataNameUpdate"), nullptr,
                       [this](const Notification& n) { metadataNameUpdate(n.userInfo); });
    center.addObserver(this, QStringLiteral("metadataSeriesUpdate"), nullptr,
                       [this](const Notification& n) { metadataSeriesUpdate(n.userInfo); });
    center.addObserver(this, QStringLiteral("metadataSeriesViewUpdate"), nullptr,
                       [this](const Notification& n) { metadataSeriesViewUpdate(n.userInfo); });
}

EncodeBrowserController::~EncodeBrowserController() {
    // Set before the wait: loadFiles leaves its loops when it sees the flag, and a panel or
    // preferences sheet that a walk has requested but that has not opened yet is skipped.
    m_closing = true;
    // A walk may wait for the main thread (the episode panel, a hand-over): serve it.
    while (!ThreadHandOver::waitForDone(m_walks, 10)) QCoreApplication::processEvents();
    NotificationCenter::defaultCenter().removeObserver(this);
}

// ---------------------------------------------------------------- loading

EncodeBrowserController::Guess EncodeBrowserController::guessFileName(const QString& fileName) {
    // "The.Show.s02e05.mkv" gives series "The Show", season 2 and episode 5: the text before the
    // joint mark is the series. Without such a mark the series comes from ExtractName. A number
    // that is not found stays -1, and addEpisode then asks the user.
    Guess guess;
    const auto both = QRegularExpression(QStringLiteral("s\\d+e\\d+"), anyCase).match(fileName);
    guess.series = both.hasMatch() ? fileName.left(both.capturedStart())
                                   : MDB_Utility::ExtractName(QFileInfo(fileName).completeBaseName());
    guess.season = firstNumber(fileName, QStringLiteral("s\\d+"));
    guess.episode = firstNumber(fileName, QStringLiteral("e\\d+"));
    guess.series = cleanSeries(guess.series);
    return guess;
}

QStringList EncodeBrowserController::scanPath(const QString& folder) {
    QStringList files;
    walk(folder, files, 0);
    // The order is by character code, not by number, so "Season 10" comes before "Season 2". It
    // decides the order in which the episodes of a dropped folder enter the queue.
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) { return a < b; });
    return files;
}

QList<EncodeBrowserController::WalkedFile> EncodeBrowserController::walkSeries(const QString& folder) {
    QList<WalkedFile> found;
    // Cleaning removes a trailing slash, so that cutting root.size() characters from a full path
    // leaves a text beginning with "/". The pattern for names such as "/05 Pilot.mkv" needs that
    // slash.
    const QString root = QDir::cleanPath(folder);
    for (const QString& full : scanPath(root)) {
        // The path below the source folder, beginning with "/". The marks are read from
        // it alone: the folders above the source say nothing about its episodes.
        const QString relative = full.mid(root.size());
        // The first part below the source decides how the entry is read. For "/Season 2/05
        // Pilot.mkv" it is "Season 2", a folder, so the season comes from its name and the episode
        // from the rest of the path.
        const QString first = relative.mid(1).section(u'/', 0, 0);
        const QString candidate = root + u'/' + first;
        WalkedFile file;
        if (!isFolder(candidate)) {
            file.season = firstNumber(relative, QStringLiteral("s\\d+"));
            file.episode = firstNumber(relative, QStringLiteral("e\\d+"));
            // A file lying directly in the source folder needs both marks, as no folder name can
            // supply the season. Episode 0 is left out here, whereas below a subfolder it is
            // accepted.
            if (file.season < 0 || file.episode <= 0) continue;
            file.file = candidate;
        } else {
            const QString episodePattern = QStringLiteral("e\\d+|/[0-9]+ ");
            // Tested before "Season", so a folder whose name holds both words counts as season 0.
            if (first.contains(QLatin1String("Specials"), Qt::CaseInsensitive)) {
                file.season = 0;
                file.episode = firstNumber(relative, episodePattern);
            } else if (first.contains(QLatin1String("Season"), Qt::CaseInsensitive)) {
                // "Season 03" leaves " 03", which intValue reads as 3. A folder named just
                // "Season" leaves nothing and gives season 0.
                file.season = intValue(QString(first).remove(QLatin1String("Season"), Qt::CaseInsensitive));
                file.episode = firstNumber(relative, episodePattern);
            } else {
                // Handles short names: "S02" leaves "02" and gives season 2, while a name that
                // does not begin with a number once its "s" letters are gone gives season 0. The
                // episode then needs an "e" mark; a bare leading number is not accepted in this
                // branch.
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
    // The type of f_type differs between architectures, so both sides are compared as long.
    return static_cast<long>(info.f_type) == udfMagic;
}

// Either folder is enough: VIDEO_TS marks the layout of a DVD, BDMV that of a Blu-ray disc.
// loadFiles asks this before it would search the folder for episodes.
bool EncodeBrowserController::isDiscFolder(const QString& path) {
    return isFolder(path + QStringLiteral("/VIDEO_TS")) || isFolder(path + QStringLiteral("/BDMV"));
}

bool EncodeBrowserController::hasDvdcss() {
    // With version 2, QLibrary looks for the library file of that major version, libdvdcss.so.2 on
    // Linux. It is loaded just to learn whether it is there and released at once.
    QLibrary library(QStringLiteral("dvdcss"), 2);
    const bool loaded = library.load();
    if (loaded) library.unload();
    return loaded;
}

QString EncodeBrowserController::outputPathFor(const QString& folder, const QString& source) {
    const QFileInfo info(source);
    QString base = info.fileName();
    const qsizetype dot = base.lastIndexOf(u'.');
    // A dot in first place is part of the name, not the start of an extension, so ".show" keeps
    // its whole name and becomes ".show.m4v".
    if (dot > 0) base.truncate(dot);
    QString out = folder + u'/' + base + QStringLiteral(".m4v");
    const QString sourcePath = canonical(source);
    // Keeps an encode from writing over the file it reads. Source "/tv/Show.m4v" with folder "/tv"
    // first gives the source itself, so the loop tries "/tv/Show (2).m4v", then (3), until the
    // path differs. The comparison is with the source alone.
    for (int n = 2; canonical(out) == sourcePath; ++n) out = folder + u'/' + base + QStringLiteral(" (%1).m4v").arg(n);
    return out;
}

// The settings that a new queue item takes, read once for many items (and again after
// the preferences sheet was shown). While it lives, every setting read on its thread
// (the new items' own defaults too) comes from one reading of the files.
struct EncodeBrowserController::ItemSettings {
    MDB_Defaults::Snapshot snapshot;
    // Empty while the stored bookmark does not resolve to a folder; makeItem then offers the
    // preferences sheet.
    std::optional<QString> folder;
    QString primary, secondary, languageRegion;
    ItemSettings() { read(); }
    void read() {
        folder = FolderBookmark::resolve(MDB_Defaults::value(QStringLiteral("Destination Path Bookmark")).toByteArray(),
                                         MDB_Utility::bookmarkResolution());
        primary = MDB_Defaults::stringValue(QStringLiteral("Primary Device"));
        secondary = MDB_Defaults::stringValue(QStringLiteral("Secondary Device"));
        languageRegion = MDB_Defaults::stringValue(QStringLiteral("Language Region"));
    }
};

// One call of loadFiles: its settings and the batch not yet handed to the main thread.
struct EncodeBrowserController::Load {
    ItemSettings settings;
    // cells[k] and items[k] describe the same entry. append fills both and handOver empties both,
    // so their lengths stay equal.
    QList<std::shared_ptr<EncodeCell>> cells;
    QList<std::shared_ptr<MDI_TvShow>> items;
};

// Runs on the main thread or on a walk started by loadFilesInBackground. Each path is tried as a
// UDF volume, then as a single file, then as a disc folder, and last as a series folder; the first
// fit wins. m_closing is tested for each path and each found file, so a long load ends soon when
// the controller goes.
void EncodeBrowserController::loadFiles(const QStringList& paths, const QList<qint64>& titles) {
    Load load;
    for (qsizetype i = 0; i < paths.size() && !m_closing; ++i) {
        const QString path = QDir::cleanPath(paths[i]);
        // `titles` may be shorter than `paths`, or empty; paths without an entry get title 0.
        const qint64 title = i < titles.size() ? titles[i] : 0;
        const QFileInfo info(path);
        if (isUdfVolume(path)) {
            addDisk(path, &load);
            continue;
        }
        if (!info.isDir()) {
            if (!info.exists()) continue;  // nothing there to read
            const Guess guess = guessFileName(info.fileName());
            addEpisode(guess.episode, guess.season, guess.series, path, title, &load);
            continue;
        }
        if (!info.isReadable()) continue;
        if (isDiscFolder(path)) {
            addDisk(path, &load);
            continue;
        }
        // For a dropped folder the series is the folder's own name, taken as it stands; file names
        // below it supply just the numbers.
        const QString series = info.fileName();
        for (const WalkedFile& file : walkSeries(path)) {
            if (m_closing) break;
            addEpisode(file.episode, file.season, series, file.file, title, &load);
        }
    }
    // Sends the last batch, which is usually smaller than HandOverBatch. On the main thread
    // handOver merely fills the pending lists, so the update queued next is what turns those cells
    // into rows and starts the scan.
    handOver(load);
    MainQueue::async(this, [this] { updateDatasource(); });
}

void EncodeBrowserController::loadFilesInBackground(const QStringList& paths) {
    // Reads m_cells and touches the window, so this belongs on the main thread, before the walk
    // begins. The walk is registered in m_walks, which the destructor waits for.
    if (m_cells.isEmpty()) m_window->setDrawDropbox(false);
    ThreadHandOver::start(m_walks, [this, paths] { loadFiles(paths); });
}

void EncodeBrowserController::appendPending(const std::shared_ptr<EncodeCell>& cell) {
    // The null item marks a cell whose queue item is still to be made; updateDatasource makes it.
    // Calling synchronously confines the pending lists to the main thread and means the cell is in
    // them when this returns.
    MainQueue::sync([this, cell] { takePending({cell}, {nullptr}); });
}

void EncodeBrowserController::takePending(const QList<std::shared_ptr<EncodeCell>>& cells,
                                          const QList<std::shared_ptr<MDI_TvShow>>& items) {
    // The drop box shows only while the browser is empty.
    if (m_cells.isEmpty()) m_window->setDrawDropbox(false);
    // Both lists must grow by the same number of entries, because updateDatasource cuts equal
    // counts from their fronts and pairs them by position.
    m_pending << cells;
    m_pendingItems << items;
}

void EncodeBrowserController::append(const std::shared_ptr<EncodeCell>& cell, Load* load) {
    if (!load) {
        appendPending(cell);
        return;
    }
    load->cells << cell;
    // With a load, the item is built on the calling thread, so a background walk does this work
    // away from the main thread. Without one, the cell goes to the pending lists alone.
    load->items << makeItem(*cell, load->settings);
    if (load->cells.size() >= HandOverBatch) handOver(*load);
}

void EncodeBrowserController::handOver(Load& load) {
    if (load.cells.isEmpty()) return;
    // Moves the batch out and leaves the load empty for the next one. The queued call below holds
    // its own copies of the lists, because the Load is a local of loadFiles and may be gone by the
    // time the call runs.
    const QList<std::shared_ptr<EncodeCell>> cells = std::exchange(load.cells, {});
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
    auto cell = std::make_shared<EncodeCell>();
    cell->path = path;
    cell->url = QUrl::fromLocalFile(path);
    cell->seriesName = cell->episodeName = QFileInfo(path).fileName();
    // The volume flag makes decodeScan ask for the episodes once the disc's titles are known, so
    // no season or episode is set here.
    cell->volume = true;
    append(cell, load);
}

void EncodeBrowserController::addEpisode(qint64 episode, qint64 season, const QString& series, const QString& file,
                                         qint64 title) {
    addEpisode(episode, season, series, file, title, nullptr);
}

void EncodeBrowserController::addEpisode(qint64 episode, qint64 season, const QString& series, const QString& file,
                                         qint64 title, Load* load) {
    auto cell = std::make_shared<EncodeCell>();
    cell->path = file;
    cell->url = QUrl::fromLocalFile(file);
    cell->title = title;
    // A negative number means that the name held no such mark. One missing number is enough to
    // ask, and the panel's answer replaces both.
    if (season < 0 || episode < 0) {
        // What was found before the panel is shown first.
        if (load) handOver(*load);
        bool added = false;
        // The panel needs the main thread, and the caller waits for it. That wait is also what
        // makes the capture by reference valid, as `cell` and `added` live on this stack. If the
        // panel is cancelled, the row unticked or the controller closing, `added` stays false and
        // no cell is made.
        MainQueue::sync([&] {
            if (m_closing) return;
            QString name = series;
            QList<EpisodeRow> rows{EpisodeRow{true, title, 1, 1}};
            // Cancel adds nothing, whatever the rows say.
            if (!m_window->askEpisodes(name, {title}, rows) || rows.isEmpty() || !rows.first().include) return;
            cell->seriesName = cell->episodeName = name;
            cell->seasonNum = rows.first().season;
            cell->episodeNum = rows.first().episode;
            cell->episode = episodeCode(cell->seasonNum, cell->episodeNum);
            added = true;
        });
        if (!added) return;
    } else {
        cell->seriesName = cell->episodeName = series;
        cell->episode = episodeCode(season, episode);
        cell->seasonNum = season;
        cell->episodeNum = episode;
    }
    append(cell, load);
}

std::shared_ptr<MDI_TvShow> EncodeBrowserController::makeItem(const EncodeCell& cell, ItemSettings& settings) {
    if (!settings.folder) {
        // The preferences sheet lets the user choose a folder (asked again for each item
        // while none resolves).
        bool shown = false;
        // Runs on the main thread even when a walk builds the item; the walk waits for the answer.
        MainQueue::sync([&] { shown = !m_closing && m_window->setPreferences(); });
        if (shown) {
            // The snapshot has to be renewed before read(), which would otherwise take the values
            // from before the sheet was shown.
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
    // While no folder resolves, the output path is left unset and the item is still queued.
    if (settings.folder) item->setOutPath(outputPathFor(*settings.folder, cell.path));
    item->setScanTitle(cell.title);
    item->setMainTitle(0);
    item->setIsVolume(cell.volume);
    item->setEpisodeNum(qint32(cell.episodeNum));
    item->setSeasonNum(qint32(cell.seasonNum));
    item->setLanguageRegion(settings.languageRegion);
    return item;
}

void EncodeBrowserController::queueDatasourceUpdate() {
    // Several batches may arrive before the event loop gets to the queued call; the flag folds
    // their requests into one.
    if (m_updateQueued) return;
    m_updateQueued = true;
    MainQueue::async(this, [this] {
        // Cleared before the update, not after it: updateDatasource requests another turn while
        // cells remain, and with the flag still set that request would be dropped.
        m_updateQueued = false;
        updateDatasource();
    });
}

void EncodeBrowserController::updateDatasource() {
    // A modal sheet (the preferences) shown from here serves the event loop: a queued
    // call then leaves the rest to this one, which keeps the order of the cells.
    if (m_pending.isEmpty() || m_updating) return;
    m_updating = true;
    // A large drop becomes queue items a batch at a time, each batch on its own turn of
    // the event loop, so that the window stays responsive while thousands come in.
    const qsizetype count = std::min(m_pending.size(), ItemsPerTurn);
    // The batch leaves the pending lists before makeItem can show a sheet. Cells that arrive while
    // the sheet is open are added behind the remaining ones and wait for a later turn.
    const QList<std::shared_ptr<EncodeCell>> cells = m_pending.mid(0, count);
    QList<std::shared_ptr<MDI_TvShow>> items = m_pendingItems.mid(0, count);
    m_pending.remove(0, count);
    m_pendingItems.remove(0, count);
    // Cells left by the episode panel after a scan have no item yet.
    std::optional<ItemSettings> settings;
    for (qsizetype k = 0; k < count; ++k) {
        if (items[k]) continue;
        // Settings are read when the first cell without an item turns up, and not at all when the
        // walk has supplied the whole batch.
        if (!settings) settings.emplace();
        items[k] = makeItem(*cells[k], *settings);
    }
    // Ends the snapshot here, so that the window and the scan code called next read the current
    // settings rather than this one reading.
    settings.reset();
    // The two window calls enclose the change of m_cells, and the first needs the number of rows
    // to come. Cells and items are appended in the same order, which keeps the shared index valid.
    m_window->cellsAboutToBeAppended(int(count));
    m_cells << cells;
    for (const auto& item : std::as_const(items)) m_list->append(item);
    m_window->cellsAppended();
    m_updating = false;
    if (!m_pending.isEmpty()) queueDatasourceUpdate();
    // Called for each batch, so scanning starts with the first one while later cells are still
    // waiting. It returns at once when a chain is running.
    initiateScan();
}

// ---------------------------------------------------------------- scan chain

std::shared_ptr<MDI_TvShow> EncodeBrowserController::itemAt(int index) const {
    // Gives null for an index out of range and also for an entry that is not an MDI_TvShow, so
    // callers test the result before use.
    if (index < 0 || index >= m_list->size()) return {};
    return std::dynamic_pointer_cast<MDI_TvShow>(m_list->at(index));
}

int EncodeBrowserController::indexOf(const MDI_TvShow* item) const {
    // Compares addresses, not contents: two entries for the same file, as several episodes of one
    // disc have, are told apart. Gives -1 once the item has left the list.
    for (int i = 0; i < m_list->size(); ++i)
        if (m_list->at(i).get() == item) return i;
    return -1;
}

void EncodeBrowserController::initiateScan() {
    if (m_scan.busy()) return;
    for (int i = 0; i < m_list->size(); ++i) {
        auto item = itemAt(i);
        // The first queued item in list order goes first, so moving rows changes what is scanned
        // next. With none left, the hits picked in the editor get their turn.
        if (item && item->status() == MDI_Media::Queued) {
            startScanning(item);
            return;
        }
    }
    queryPicked();
}

bool EncodeBrowserController::startScanning(const std::shared_ptr<MDI_TvShow>& item) { return m_scan.start(item); }
void EncodeBrowserController::stopScanning() { m_scan.stop(); }
void EncodeBrowserController::suspendProcess() { m_scan.suspend(); }
void EncodeBrowserController::resumeProcess() { m_scan.resume(); }

void EncodeBrowserController::scanFinished(const std::shared_ptr<MDI_TvShow>& item) {
    if (item->status() == MDI_Media::Error) {
        item->setWarnings(QString::fromLatin1(invalidTitleWarning));
        changed();
    } else {
        item->setStatus(MDI_Media::Scanned);
        changed();
        decodeScan(*item);
    }
    // The status is read again because decodeScan works on the item itself and may have changed
    // it.
    if (item->status() != MDI_Media::Error) {
        // The settings of this step (filters, tagging, the look-up's own), read once.
        MDB_Defaults::Snapshot settings;
        setFilterFlags(*item);
        if (!MDB_Defaults::boolValue(QStringLiteral("Skip Tagging"))) {
            // Must be set before the search begins: searchComplete and the retry timer ignore an
            // item that is not in this status.
            item->setStatus(MDI_Media::Searching);
            setScanState(true, item->name(), QStringLiteral("Searching..."));
            changed();
            search(*item);
        } else {
            // Skips the look-up. The item is still Scanned, which queryComplete accepts, and it
            // recognises the item's own metadata by its address.
            queryComplete(item->getMetadata());
        }
        return;
    }
    m_scan.setBusy(false);
    // The next step is queued rather than called, so this callback returns before another scan
    // starts. With false, nextItem keeps the work item if nothing is left to do.
    MainQueue::async(this, [this] { nextItem(false); });
}

void EncodeBrowserController::setFilterFlags(MDI_TvShow& item) {
    // A set preference inverts the item's own flag, false to true and true to false, and an unset
    // one leaves it as it is; Detelecine works alike. A second call would invert them back, so
    // this runs once for a scan. The other three flags simply take the preference.
    item.setDecomb(item.decomb() != MDB_Defaults::boolValue(QStringLiteral("Decomb")));
    item.setDenoise(MDB_Defaults::boolValue(QStringLiteral("Denoise")));
    item.setDetelecine(item.detelecine() != MDB_Defaults::boolValue(QStringLiteral("Detelecine")));
    item.setDeblock(MDB_Defaults::boolValue(QStringLiteral("Deblock")));
    item.setPassthruVideo(MDB_Defaults::boolValue(QStringLiteral("Passthru Video")));
}

void EncodeBrowserController::decodeScan(MDI_TvShow& item) {
    const bool found = ScanReport::decodeScan(m_scan.report(), m_scan.errors(), item);
    if (item.sourceType() == 3 && !MDB_Defaults::boolValue(QStringLiteral("Hide Bluray Instructions")))
        m_window->showBlurayNotice();
    // hasDvdcss comes last because it loads a library, which is needless when the source is no DVD
    // or the notice is switched off.
    if (item.sourceType() == 2 && !MDB_Defaults::boolValue(QStringLiteral("Hide DVD Instructions")) && !hasDvdcss())
        m_window->showDvdNotice();
    if (!found) {
        changed();
        return;
    }
    item.determineMainTitle();
    const QList<qint64> titles = item.autoFindEpisodeTitles();
    // A volume is asked about even if it has numbers; a file just when both are unknown.
    // Cancelling the panel leaves the item with the main title determined above.
    if (item.isVolume() || (item.getSeasonNum() < 0 && item.getEpisodeNum() < 0)) {
        QString series = item.series();
        QList<EpisodeRow> rows;
        // Proposes the titles as consecutive episodes of season 1, all ticked: titles 3, 4 and 7
        // are offered as episodes 1, 2 and 3.
        for (qsizetype k = 0; k < titles.size(); ++k) rows << EpisodeRow{true, titles[k], 1, 1 + k};
        if (!m_window->askEpisodes(series, titles, rows)) return;
        bool first = true;
        for (const EpisodeRow& row : rows) {
            if (!row.include) continue;
            // The first ticked row becomes this item, which is already scanned. Each further one
            // is added as a new entry with the same path and its own title, to be scanned
            // separately.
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

void EncodeBrowserController::nextItem(bool lookupEnding) {
    // Queued after a chain step; another chain (a new load) may have begun meanwhile.
    if (m_scan.busy()) return;
    for (int i = 0; i < m_list->size(); ++i) {
        auto item = itemAt(i);
        if (!item) continue;
        // Queued and Scanned items are taken in list order, whichever comes first; a scanned one
        // goes straight to the search without a second scan.
        if (item->status() == MDI_Media::Queued) {
            setScanState(true, item->name(), QStringLiteral("Scanning..."));
            startScanning(item);
            return;
        }
        if (item->status() == MDI_Media::Scanned) {
            // The item has to be the work item before the search begins, because searchComplete
            // finds it through m_scan and not through an argument.
            m_scan.take(item);
            item->setStatus(MDI_Media::Searching);
            setScanState(true, item->name(), QStringLiteral("Searching..."));
            changed();
            search(*item);
            return;
        }
    }
    if (lookupEnding) m_scan.dropWorkItem();
    setScanState(false);
    changed();
    m_window->scanStateChange();
    queryPicked();
}

// ---------------------------------------------------------------- look-up chain

void EncodeBrowserController::search(MDI_TvShow& item) { item.searchDatabase(this); }

void EncodeBrowserController::searchComplete(const std::vector<std::shared_ptr<MDB_Metadata>>& results) {
    auto item = m_scan.workItem();
    if (!item || item->status() != MDI_Media::Searching) return;  // removed or stopped meanwhile
    if (!results.empty()) {
        m_searchCnt = 0;
        item->setStatus(MDI_Media::SearchDone);
        item->setSearchList(MDI_Media::MetadataList(results.begin(), results.end()));
        changed();
        // The first hit is taken without asking, and its data fills the item until the detailed
        // answer replaces it. The item must be Querying when that answer comes, or queryComplete
        // ignores it.
        auto first = item->assignSearchResults(0);
        item->setStatus(MDI_Media::Querying);
        if (first) item->copyMetadata(*first);
        setScanState(true, item->name(), QStringLiteral("Querying..."));
        changed();
        item->queryDatabase(this);
        return;
    }
    // Starting from 0, the counter allows three repeats after the first empty answer, so the user
    // is asked after the fourth. The item stays Searching all the while.
    if (m_searchCnt < 3) {
        ++m_searchCnt;
        m_retryTimer.start(m_retryDelay);
        return;
    }
    // Back to 0 before asking, so that a new name gets its own three repeats.
    m_searchCnt = 0;
    QString newName;
    if (m_window->askSearchName(item->name(), item->getSeasonNum(), item->getEpisodeNum(), newName)) {
        // The output path is renamed first and then checked, since the new name may be that of the
        // source file. The status is still Searching, so the answer for the new name is accepted.
        item->replaceNameInOutPath(newName);
        keepOffSource(*item);
        item->setName(newName);
        item->setSeries(newName);
        item->setEpisode(episodeCode(item->getSeasonNum(), item->getEpisodeNum()));
        setScanState(true, newName, QStringLiteral("Searching..."));
        search(*item);
        return;
    }
    // The user gave no new name: the item passes through the usual statuses, as queryComplete
    // turns away one that is still Searching, and is finished with the metadata it has.
    item->setStatus(MDI_Media::SearchDone);
    item->setStatus(MDI_Media::Querying);
    queryComplete(item->getMetadata());
}

void EncodeBrowserController::keepOffSource(MDI_TvShow& item) {
    const QString out = item.outPath();
    // Called after each renaming of the output path in this class. With source "/tv/Show.m4v", an
    // output renamed to that same path becomes "/tv/Show (2).m4v"; one that differs from the
    // source is left alone.
    if (out.isEmpty() || canonical(out) != canonical(item.inPath())) return;
    item.setOutPath(outputPathFor(QFileInfo(out).path(), item.inPath()));
}

void EncodeBrowserController::queryComplete(MDB_Metadata& answer) {
    auto item = m_scan.workItem();
    // An answer may come after its item was removed or has moved on. Scanned is accepted for the
    // path that skips the look-up.
    if (!item || (item->status() != MDI_Media::Querying && item->status() != MDI_Media::Scanned)) return;
    // The settings of this step (content id, rating, genres, artwork), read once.
    MDB_Defaults::Snapshot settings;
    // The item's own metadata (a skipped look-up) is applied as it stands.
    // A detailed answer replaces the item's tags and brings the artwork candidates; it
    // is also kept to reset the tags to.
    if (&answer != &item->getMetadata()) {
        item->copyToQueryMetadata(answer);
        item->replaceMetadata(answer);
    }
    const MDB_Metadata& meta = item->getMetadata();
    item->replaceNameInOutPath(item->seriesEpisode());
    keepOffSource(*item);
    // An empty name (an item's own metadata when the look-up is skipped) keeps the old one.
    if (auto name = meta.getTag(QStringLiteral("Name")); name && !name->trimmed().isEmpty()) item->setName(*name);
    item->setRating(item->languageRegion());
    item->getMetadata().setTag(Utility::assignGenre(meta.getTag(QStringLiteral("Genre")).value_or(QString())),
                               QStringLiteral("Genre"));
    item->getMetadata().setTag(
        MDB_Utility::assignSortName(meta.getTag(QStringLiteral("Sort Name")).value_or(QString())),
        QStringLiteral("Sort Name"));
    item->assignIfHD();
    item->setSearchForeign(MDB_Defaults::boolValue(QStringLiteral("Burn Foreign")));
    // The look-up thread fetched the first poster and a backdrop chosen at random with the
    // answer: they are only decoded here.
    // A picture that is not at hand (a skipped look-up's own candidates) is read away
    // from the main thread and taken when it arrives.
    if (!meta.artworkFullsizeURLs().isEmpty())
        PosterArtwork::takeFromIndex(item, 0, this);
    else
        item->setArtworkFromBundle(QStringLiteral("MovieTicket"), QStringLiteral("png"));
    const QList<QUrl> backdrops = meta.backdropFullsizeURLs();
    if (!backdrops.isEmpty()) {
        if (MDB_Defaults::boolValue(QStringLiteral("Backdrop Art")))
            PosterArtwork::takeBackdrop(
                item, meta.fetchedAmong(backdrops).value_or(backdrops.at(int(random() % backdrops.size()))), this);
        else
            item->setBackdropFromBundle(QStringLiteral("NoArtworkBackground"));
    }
    // Looked up now, because rows may have been moved or removed since the query began; -1 means
    // that there is no cell to update.
    const int index = indexOf(item.get());
    if (index >= 0 && index < m_cells.size()) {
        auto cell = m_cells[index];
        cell->episodeName = item->name();
        cell->setURL(cellPicture(*item));
    }
    // The item is Ready and the chain free before nextItem runs. Passing true lets it drop the
    // work item if nothing else is waiting.
    item->setStatus(MDI_Media::Ready);
    m_scan.setBusy(false);
    changed();
    MainQueue::async(this, [this] { nextItem(true); });
}

QUrl EncodeBrowserController::cellPicture(const MDI_Media& item) {
    // Tries the local copy of the chosen thumbnail, then that thumbnail's own address, then the
    // first local picture, and last the bundled one, so a cell gets a picture even without
    // artwork.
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

void EncodeBrowserController::metadataSearchUpdate(const QVariantMap& userInfo) {
    auto item = m_curMovie;
    if (!item) return;
    // An absent "search" value reads as -1, which selects no row and is handled like a cancelled
    // choice.
    const qint64 row = userInfo.value(QStringLiteral("search"), -1).toLongLong();
    std::shared_ptr<MDB_Metadata> result;
    if (row >= 0 && row < item->searchList().size()) result = item->assignSearchResults(quint64(row));
    if (!result) {
        // A cancelled results search leaves the item with the results of its new search
        // (status 7): it is ready with the metadata it has.
        if (item != m_scan.workItem() &&
            (item->status() == MDI_Media::SearchDone || item->status() == MDI_Media::Querying)) {
            item->setStatus(MDI_Media::Ready);
            changed();
        }
        return;
    }
    item->setStatus(MDI_Media::Querying);
    item->replaceMetadata(*result);
    const QString episode = userInfo.value(QStringLiteral("episode")).toString();
    // The text is a name and a code joined by a dot. "Show.s01e02" splits at the last dot into
    // "Show" and "s01e02", so a name may contain dots itself. Characters 1 and 2 of the code give
    // season 1, characters 4 and 5 episode 2.
    const qsizetype dot = episode.lastIndexOf(u'.');
    if (dot > 0) {
        const QString name = episode.left(dot), code = episode.mid(dot + 1);
        item->replaceNameInOutPath(episode);
        keepOffSource(*item);
        item->setName(name);
        item->setSeries(name);
        item->setEpisode(code);
        item->setSeasonNum(qint32(intValue(code.mid(1, 2))));
        item->setEpisodeNum(qint32(intValue(code.mid(4, 2))));
    }
    changed();
    // Picking again moves the item to the end instead of listing it twice. If a chain is running,
    // nextItem calls queryPicked when it has nothing else to do.
    m_picked.removeIf([&](const std::weak_ptr<MDI_TvShow>& p) { return p.lock() == item; });
    m_picked << item;
    if (!m_scan.busy()) queryPicked();
}

void EncodeBrowserController::queryPicked() {
    // One query at a time, as a chain of its own: each picked item is queried once no
    // scan or look-up runs, and its answer moves the chain on to the next.
    while (!m_scan.busy() && !m_picked.isEmpty()) {
        auto item = m_picked.takeFirst().lock();
        // The list holds weak pointers, so an entry does not keep its item alive. One that is
        // gone, out of the queue or no longer Querying is passed over, and the loop tries the
        // next.
        if (!item || item->status() != MDI_Media::Querying || indexOf(item.get()) < 0) continue;
        m_scan.take(item);
        setScanState(true, item->name(), QStringLiteral("Querying..."));
        m_window->scanStateChange();
        item->queryDatabase(this);
    }
}

// ---------------------------------------------------------------- the editors' notifications

void EncodeBrowserController::changedLater() {
    // Queued, so the display is refreshed after the running handler has finished with cells and
    // items.
    MainQueue::async(this, [this] { changed(); });
}

void EncodeBrowserController::metadataViewUpdate(const QVariantMap& userInfo) {
    const QList<int> selected = m_window->selectedIndexes();
    const QUrl url = urlValue(userInfo.value(QStringLiteral("url")));
    // Just the first selected cell is changed. The index comes from the window, so it is checked
    // against the cells before use.
    if (!selected.isEmpty() && selected.first() >= 0 && selected.first() < m_cells.size() && !url.isEmpty())
        m_cells[selected.first()]->setURL(url);
    changedLater();
}

void EncodeBrowserController::metadataNameUpdate(const QVariantMap& userInfo) {
    const QList<int> selected = m_window->selectedIndexes();
    if (!selected.isEmpty() && selected.first() >= 0 && selected.first() < m_cells.size() &&
        userInfo.contains(QStringLiteral("name")))
        m_cells[selected.first()]->episodeName = userInfo.value(QStringLiteral("name")).toString();
    changedLater();
}

void EncodeBrowserController::metadataSeriesUpdate(const QVariantMap& userInfo) {
    // The pairs stop at the first absent value: without a series nothing matches.
    if (userInfo.contains(QStringLiteral("series"))) {
        // "series" is the present name to look for and "name" the one to set. Without "season" the
        // value is -1, and items of all seasons match.
        const QString name = userInfo.value(QStringLiteral("name")).toString();
        const QUrl url = urlValue(userInfo.value(QStringLiteral("url")));
        const QString series = userInfo.value(QStringLiteral("series")).toString();
        const qint64 season = userInfo.value(QStringLiteral("season"), -1).toLongLong();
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

void EncodeBrowserController::metadataSeriesViewUpdate(const QVariantMap& userInfo) {
    const QUrl url = urlValue(userInfo.value(QStringLiteral("url")));
    const QString series = userInfo.value(QStringLiteral("series")).toString();
    const qint64 season = userInfo.value(QStringLiteral("season"), -1).toLongLong();
    if (!url.isEmpty() && userInfo.contains(QStringLiteral("series"))) {
        // The picture may arrive much later. Weak pointers let items be removed meanwhile; those
        // are skipped when it comes, while the cells show the address at once.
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

void EncodeBrowserController::metadataSeriesNameUpdate(const QVariantMap& userInfo) {
    const QString previous = userInfo.value(QStringLiteral("previous")).toString();
    const QString series = userInfo.value(QStringLiteral("series")).toString();
    // Cells and items each keep a series name, and metadataSeriesViewUpdate matches each list by
    // its own, so both are renamed together.
    for (const auto& cell : std::as_const(m_cells))
        if (cell->seriesName == previous) cell->seriesName = series;
    for (int i = 0; i < m_list->size(); ++i)
        if (auto item = itemAt(i); item && item->series() == previous) item->setSeries(series);
    changedLater();
}

// ---------------------------------------------------------------- editing

void EncodeBrowserController::removeIndexes(const QList<int>& indexes) {
    // Works from the last index back, so that removing a row does not shift those still to go: for
    // {1, 3}, row 3 goes before row 1. The indexes must be in ascending order.
    for (auto it = indexes.crbegin(); it != indexes.crend(); ++it) {
        const int i = *it;
        if (i < 0 || i >= m_list->size()) continue;
        auto item = itemAt(i);
        if (item && item == m_scan.workItem()) {
            // Removing the work item ends its chain by hand: a running scan is stopped, a pending
            // retry cancelled and the busy flag cleared. nextItem is queued, so it runs after the
            // removals and cannot pick a row that is about to go.
            if (item->status() == MDI_Media::Scanning) stopScanning();
            m_retryTimer.stop();
            m_scan.setBusy(false);
            m_scan.dropWorkItem();
            MainQueue::async(this, [this] { nextItem(true); });
        }
        if (item == m_curMovie) m_curMovie.reset();
        m_list->removeAt(i);
        if (i < m_cells.size()) m_cells.removeAt(i);
    }
    if (m_cells.isEmpty()) m_window->setDrawDropbox(true);
    changed();
}

bool moveQueueRows(MediaItemList& list, QList<std::shared_ptr<EncodeCell>>& cells, const QList<int>& rows,
                   int destination) {
    // The destination counts rows before anything is taken out and may equal the size, meaning the
    // end. Everything is checked before the first change, so false means that both lists are as
    // they were.
    if (rows.isEmpty() || destination < 0 || destination > list.size()) return false;
    for (int r : rows)
        if (r < 0 || r >= list.size()) return false;
    MediaItemList items;
    QList<std::shared_ptr<EncodeCell>> moved;
    int before = 0;
    for (int r : rows) {
        items << list.at(r);
        moved << cells.value(r);
        if (r < destination) ++before;
    }
    // Taken out from the back so that the lower indexes stay valid, which needs `rows` ascending
    // and without duplicates.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        list.removeAt(*it);
        cells.removeAt(*it);
    }
    // Rows removed from in front of the destination shift it down. Moving rows {0, 2} of A B C D
    // to 4 leaves B D; two rows lay before 4, so they go in at 2 and the result is B D A C.
    const int at = destination - before;
    for (int k = 0; k < items.size(); ++k) {
        list.insert(at + k, items[k]);
        cells.insert(at + k, moved[k]);
    }
    return true;
}

bool EncodeBrowserController::moveItems(const QList<int>& rows, int destination) {
    // A refused move changes nothing, so no refresh is sent for it.
    if (!moveQueueRows(*m_list, m_cells, rows, destination)) return false;
    changed();
    return true;
}
