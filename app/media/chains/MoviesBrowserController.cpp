#include "MoviesBrowserController.h"

#include "TagFileReader.h"
#include "ThreadHandOver.h"

#include <FolderBookmark.h>
#include <MDB_Artwork.h>
#include <MDB_Basicdata.h>
#include <MDB_Defaults.h>
#include <MDB_SettingsKeys.h>
#include <MDB_Utility.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

namespace {

// The first entries go to the window as soon as this many are read (while the walk
// goes on); the rest in batches at most this far apart (each batch lays the grid out
// anew).
constexpr qsizetype kFirstCells = 24;
constexpr qint64 kBatchMs = 250;
// Cover loads running at once; the cache's size in kilobytes of pixels.
constexpr int kCoverThreads = 2;
constexpr int kCoverCacheKB = 64 * 1024;

quint64 modifiedMs(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 1;
    const quint64 ms = quint64(st.st_mtim.tv_sec) * 1000 + quint64(st.st_mtim.tv_nsec / 1000000);
    return ms ? ms : 1;
}

// The entry of a file: named from its tags, or from its file name when they cannot be read.
MovieEntry entryOf(const QString& path) {
    MovieEntry entry;
    entry.path = path;
    entry.version = modifiedMs(path);
    if (const std::optional<MDB_Basicdata> data = MDB_Basicdata::readBasicDataFromFile(QUrl::fromLocalFile(path))) {
        entry.name = data->name();
        entry.sortName = data->sortName();
        entry.genre = data->genre();
    } else {
        entry.name = QFileInfo(path).completeBaseName();
        entry.sortName = entry.name;
    }
    return entry;
}

// The file tracks of the movie's title as they are now.
QList<TagFileWriter::TrackEdit> tracksOf(const MDI_Media& movie) {
    QList<TagFileWriter::TrackEdit> tracks;
    const std::shared_ptr<Title> title = movie.getMainTitle();
    if (!title) return tracks;
    for (const auto& track : title->audioTracks())
        tracks.append({quint32(track->origIndex()), track->name(), track->isoName()});
    for (const auto& track : title->subtitleTracks())
        tracks.append({quint32(track->origIndex()), track->name(), track->isoName()});
    return tracks;
}

}  // namespace

// ---- Finding the movie files ------------------------------------------------------------

std::optional<QString> MoviesBrowserController::iTunesFolder() {
    return FolderBookmark::resolve(MDB_Defaults::value(MDB_SettingsKeys::ITunesPathBookmark).toByteArray(),
                                   MDB_Utility::bookmarkResolution());
}

std::optional<QString> MoviesBrowserController::moviesFolder(const QString& iTunesFolder) {
    const QDir dir(iTunesFolder);
    if (iTunesFolder.isEmpty() || !dir.exists()) return std::nullopt;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (entry.fileName().contains(QLatin1String("Movies"))) return entry.absoluteFilePath();
    return std::nullopt;
}

QStringList MoviesBrowserController::scanMoviesFolder(const QString& folder, const std::atomic<bool>* cancel) {
    QStringList found;
    walkMoviesFolder(folder, cancel, [&](const QString& path) { found.append(path); });
    return found;
}

void MoviesBrowserController::walkMoviesFolder(const QString& folder, const std::atomic<bool>* cancel,
                                               const std::function<void(const QString&)>& found) {
    if (folder.isEmpty()) return;
    // Each file once, whatever the paths that reach it: the file's own path before the
    // links to it, which are looked at after the walk.
    std::set<std::pair<dev_t, ino_t>> seen;
    QStringList links;
    auto take = [&](const QString& path) {
        struct stat st {};
        // The file itself (a link: what it names); folders and the rest are left out.
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        if (seen.insert({st.st_dev, st.st_ino}).second) found(path);
    };
    // No QDir::Hidden: hidden files and folders are skipped; links to folders are not
    // followed, so a link loop ends; a folder that cannot be read yields nothing.
    QDirIterator walk(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        if (cancel && cancel->load()) return;
        const QString path = walk.next();
        const QFileInfo entry = walk.fileInfo();
        if (!entry.fileName().contains(QLatin1String(".m4v"), Qt::CaseInsensitive)) continue;
        if (entry.isSymLink())
            links.append(path);
        else
            take(path);
    }
    for (const QString& link : links) take(link);
}

// ---- The list -----------------------------------------------------------------------------

MoviesBrowserController::MoviesBrowserController(MoviesBrowserWindow* window, std::function<QSize(QSize)> coverSize,
                                                 QObject* parent)
    : QObject(parent), m_window(window), m_coverSize(std::move(coverSize)), m_covers(kCoverCacheKB) {
    m_listQueue.setMaxThreadCount(1);
    m_listQueue.setExpiryTimeout(-1);
    m_coverPool.setMaxThreadCount(kCoverThreads);
}

MoviesBrowserController::~MoviesBrowserController() {
    if (m_cancel) m_cancel->store(true);
    ThreadHandOver::waitForDone(m_listQueue);
    m_coverPool.clear();
    ThreadHandOver::waitForDone(m_coverPool);
}

const MovieEntry* MoviesBrowserController::entryAt(int row) const {
    return row >= 0 && size_t(row) < m_entries.size() ? &m_entries[size_t(row)] : nullptr;
}

void MoviesBrowserController::loadMovieList() {
    if (m_listing) {
        // The walk may be past a folder that changed since it began.
        m_listAgain = true;
        return;
    }
    m_listing = true;
    m_listAgain = false;
    m_window->listingProgress(0, false);
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    const auto cancel = m_cancel;
    // The settings are read here; the folders are walked on the queue.
    const QString iTunes = iTunesFolder().value_or(QString());
    Known known;
    known.reserve(qsizetype(m_entries.size()));
    for (const MovieEntry& entry : m_entries) known.insert(entry.path, entry.version);
    ThreadHandOver::start(m_listQueue,
                          [this, cancel, iTunes, known = std::move(known)] { runListing(iTunes, known, cancel); });
}

struct MoviesBrowserController::Batch {
    std::vector<MovieEntry> entries;
};

void MoviesBrowserController::runListing(const QString& iTunes, const Known& known,
                                         const std::shared_ptr<std::atomic<bool>>& cancel) {
    // On the listing queue: everything reaches the main thread through queued calls to
    // this object, which are dropped when it is gone (it waits for this function).
    auto batch = std::make_shared<Batch>();
    QElapsedTimer sinceSent;
    sinceSent.start();
    auto send = [&] {
        if (batch->entries.empty()) return;
        ThreadHandOver::post(this, [this, batch] { appendEntries(batch->entries); });
        batch = std::make_shared<Batch>();
        sinceSent.restart();
    };
    // A new file is read and appended; a listed one is read again only when it changed.
    auto changed = std::make_shared<Batch>();
    auto read = [&](const QString& path) {
        const auto was = known.constFind(path);
        if (was == known.cend())
            batch->entries.push_back(entryOf(path));
        else if (modifiedMs(path) != *was)
            changed->entries.push_back(entryOf(path));
    };

    const std::optional<QString> movies = moviesFolder(iTunes);
    ThreadHandOver::post(this,
                         [this, folders = Folders{iTunes, movies.value_or(QString()), true}] { setFolders(folders); });
    // The first files are read as the walk finds them, so that the grid shows something
    // at once; the rest once the walk has counted them.
    QStringList files;
    if (movies) {
        walkMoviesFolder(*movies, cancel.get(), [&](const QString& path) {
            files.append(path);
            if (files.size() > kFirstCells) return;
            read(path);
            if (files.size() == kFirstCells) send();
        });
    }
    const qsizetype n = files.size();
    ThreadHandOver::post(this, [this] { m_window->listingProgress(0, true); });
    int lastPercent = 0;
    for (qsizetype k = std::min(n, kFirstCells); k < n && !cancel->load(); ++k) {
        read(files[k]);
        if (sinceSent.elapsed() >= kBatchMs) {
            send();
            const int percent = int((k + 1) * 100 / n);
            if (percent != lastPercent) {
                lastPercent = percent;
                ThreadHandOver::post(this, [this, percent] { m_window->listingProgress(percent, true); });
            }
        }
    }
    send();
    // The listed files the walk did not find again are gone (a walk cut short finds
    // nothing gone).
    QStringList gone;
    if (!cancel->load()) {
        const QSet<QString> found(files.cbegin(), files.cend());
        for (auto it = known.cbegin(); it != known.cend(); ++it)
            if (!found.contains(it.key())) gone.append(it.key());
    }
    ThreadHandOver::post(this, [this, changed, gone] { finishListing(changed->entries, gone); });
}

void MoviesBrowserController::appendEntries(std::vector<MovieEntry>& entries) {
    if (entries.empty()) return;
    const int first = int(m_entries.size());
    m_window->entriesAboutToBeAppended(first, int(entries.size()));
    for (MovieEntry& entry : entries) {
        m_rowOf.insert(entry.path, int(m_entries.size()));
        m_entries.push_back(std::move(entry));
    }
    entries.clear();
    m_window->entriesAppended();
}

void MoviesBrowserController::setFolders(const Folders& folders) {
    if (folders == m_folders) return;
    m_folders = folders;
    m_window->foldersFound();
}

void MoviesBrowserController::finishListing(std::vector<MovieEntry>& changed, const QStringList& gone) {
    for (MovieEntry& entry : changed) {
        const int row = m_rowOf.value(entry.path, -1);
        if (row < 0) continue;
        m_entries[size_t(row)] = std::move(entry);
        m_window->entryChanged(row);
    }
    changed.clear();
    // The rows of the files that went, removed from the last so that the rows before
    // keep their numbers, a run of neighbours at once.
    std::vector<int> rows;
    for (const QString& path : gone)
        if (const int row = m_rowOf.value(path, -1); row >= 0) rows.push_back(row);
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (size_t i = 0; i < rows.size();) {
        size_t j = i + 1;
        while (j < rows.size() && rows[j] == rows[j - 1] - 1) ++j;
        removeEntries(rows[j - 1], int(j - i));
        i = j;
    }
    m_listing = false;
    m_listed = true;
    m_window->listingFinished();
    if (m_listAgain) loadMovieList();
}

void MoviesBrowserController::removeEntries(int first, int count) {
    m_window->entriesAboutToBeRemoved(first, count);
    for (int row = first; row < first + count; ++row) m_rowOf.remove(m_entries[size_t(row)].path);
    m_entries.erase(m_entries.begin() + first, m_entries.begin() + first + count);
    for (int row = first; row < int(m_entries.size()); ++row) m_rowOf.insert(m_entries[size_t(row)].path, row);
    // The movie of a file that went goes with it; a later one moves up.
    if (m_currentRow >= first + count) {
        m_currentRow -= count;
    } else if (m_currentRow >= first) {
        m_current.reset();
        m_currentRow = -1;
        m_fileTracks.clear();
    }
    m_window->entriesRemoved(first, count);
}

// ---- Covers -------------------------------------------------------------------------------

QString MoviesBrowserController::coverKey(const QString& path, quint64 version) {
    return path + QLatin1Char('\n') + QString::number(version);
}

bool MoviesBrowserController::coverKnown(const QString& path, quint64 version) const {
    return m_covers.contains(coverKey(path, version));
}

std::optional<QImage> MoviesBrowserController::cover(const QString& path, quint64 version) {
    if (path.isEmpty()) return QImage();
    const QString key = coverKey(path, version);
    if (const QImage* cached = m_covers.object(key)) return *cached;
    if (!m_coverRequested.contains(key)) {
        m_coverRequested.insert(key);
        m_coverQueue.push_back(path);
    } else {
        // Asked again: to the front of the line (the end of the stack).
        const auto at = std::find(m_coverQueue.begin(), m_coverQueue.end(), path);
        if (at != m_coverQueue.end() && at + 1 != m_coverQueue.end()) {
            m_coverQueue.erase(at);
            m_coverQueue.push_back(path);
        }
    }
    schedulePump();
    return std::nullopt;
}

void MoviesBrowserController::schedulePump() {
    if (m_pumpQueued) return;
    m_pumpQueued = true;
    QTimer::singleShot(0, this, &MoviesBrowserController::pumpCovers);
}

void MoviesBrowserController::pumpCovers() {
    m_pumpQueued = false;
    while (m_coversRunning < kCoverThreads && !m_coverQueue.empty()) {
        const QString path = m_coverQueue.back();
        m_coverQueue.pop_back();
        const int row = m_rowOf.value(path, -1);
        const MovieEntry* entry = entryAt(row);
        if (!entry) {
            // The file went: a request made for it is forgotten.
            const QString prefix = path + QLatin1Char('\n');
            m_coverRequested.removeIf([&](const QString& key) { return key.startsWith(prefix); });
            continue;
        }
        const QString key = coverKey(path, entry->version);
        if (!m_window->entryVisible(row)) {
            // Scrolled away: asked again when drawn.
            m_coverRequested.remove(key);
            continue;
        }
        ++m_coversRunning;
        ThreadHandOver::start(m_coverPool, [this, path, key, sizeOf = m_coverSize] {
            QImage image = MDB_Artwork::readArtworkFromFile(QUrl::fromLocalFile(path));
            if (!image.isNull()) {
                // Scaled once, here, to the size the cell draws it at: drawing is then a copy.
                const QSize target = sizeOf ? sizeOf(image.size()) : image.size();
                if (target.isValid() && !target.isEmpty() && target != image.size())
                    image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            }
            ThreadHandOver::post(this, [this, key, image] { coverLoaded(key, image); });
        });
    }
    // Requests that were dropped go; what remains waits for a running load to end.
}

void MoviesBrowserController::coverLoaded(const QString& key, const QImage& image) {
    --m_coversRunning;
    m_coverRequested.remove(key);
    // A file without a cover is remembered too (as a null image), so it is not read again.
    m_covers.insert(key, new QImage(image), std::max<int>(1, int(image.sizeInBytes() / 1024)));
    const int row = m_rowOf.value(key.left(key.lastIndexOf(QLatin1Char('\n'))), -1);
    if (row >= 0) m_window->coverArrived(row);
    pumpCovers();
}

// ---- The movie being edited -----------------------------------------------------------------

bool MoviesBrowserController::loadMovie(int row) {
    m_current.reset();
    m_currentRow = -1;
    m_fileTracks.clear();
    const MovieEntry* entry = entryAt(row);
    if (!entry) return true;
    // The state the save checks against: taken before the read, so that a change while
    // it reads refuses the save rather than overwrite the change.
    m_stamp = TagFileWriter::stampOf(entry->path);
    m_current = std::shared_ptr<MDI_Movie>(TagFileReader::movie(entry->path));
    if (!m_current) return false;
    m_currentRow = row;
    m_fileTracks = tracksOf(*m_current);
    return true;
}

QList<TagFileWriter::TrackEdit> MoviesBrowserController::trackEdits() const {
    QList<TagFileWriter::TrackEdit> edits;
    if (!m_current) return edits;
    for (const TagFileWriter::TrackEdit& now : tracksOf(*m_current)) {
        const auto was = std::find_if(m_fileTracks.cbegin(), m_fileTracks.cend(),
                                      [&](const TagFileWriter::TrackEdit& t) { return t.id == now.id; });
        if (was != m_fileTracks.cend() && *was != now) edits.append(now);
    }
    return edits;
}

bool MoviesBrowserController::hasUnsavedEdits() const {
    if (!m_current) return false;
    const MDB_Metadata& metadata = m_current->getMetadata();
    return metadata.isEdited() || metadata.isArtworkEdited() || !trackEdits().isEmpty();
}

std::optional<QString> MoviesBrowserController::saveMovie() {
    if (!m_current) return QStringLiteral("No movie is shown.");
    const QList<TagFileWriter::TrackEdit> tracks = trackEdits();
    if (std::optional<QString> failure = TagFileWriter::saveMovie(*m_current, tracks, m_stamp)) return failure;
    m_current->getMetadata().setIsEdited(false);
    m_current->getMetadata().setIsArtworkEdited(false);
    for (const TagFileWriter::TrackEdit& track : tracks)
        for (TagFileWriter::TrackEdit& was : m_fileTracks)
            if (was.id == track.id) was = track;
    if (m_currentRow >= 0) refreshEntry(m_currentRow);
    return std::nullopt;
}

void MoviesBrowserController::refreshEntry(int row) {
    MovieEntry& entry = m_entries[size_t(row)];
    if (const std::optional<MDB_Basicdata> data =
            MDB_Basicdata::readBasicDataFromFile(QUrl::fromLocalFile(entry.path))) {
        entry.name = data->name();
        entry.sortName = data->sortName();
        entry.genre = data->genre();
    }
    entry.version = modifiedMs(entry.path);
    m_window->entryChanged(row);
}
