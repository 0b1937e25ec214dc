/*
 * Fills the movies grid from the .m4v files under the iTunes folder, draws their covers and lets
 * one movie at a time be edited and saved back into its file. A listing job on a one-thread queue
 * walks and reads the files and posts batches of cells to the main thread, where the model's rows,
 * m_cells and m_rowOf grow together. Drawing asks for covers; misses go on a stack from which a
 * small pool loads the visible ones, and a finished load starts the next. Selecting a row first
 * settles unsaved edits, then reads the file into m_current and remembers its tracks in
 * m_fileTracks, so that a save writes just the track names and languages that differ.
 */
#include "MoviesBrowserController.h"

#include "InformationPaneBinder.h"
#include "MainWindow.h"
#include "MovieBrowserCell.h"
#include "MovieBrowserDelegate.h"
#include "MovieBrowserModel.h"
#include "MovieBrowserView.h"
#include "ThreadHandOver.h"
#include "iTunesMetadataController.h"
#include "iTunesMovieCell.h"
#include "ui_MainWindow.h"

#include <FolderBookmark.h>
#include <MDB_Artwork.h>
#include <MDB_Basicdata.h>
#include <MDB_Defaults.h>
#include <MDB_Utility.h>
#include <MDI_Movie.h>

#include <QButtonGroup>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <set>
#include <utility>

namespace {

const QString kITunesBookmark = QStringLiteral("iTunes Path Bookmark");
// The first cells go to the grid as soon as this many are read (while the walk goes
// on); the rest in batches at most this far apart (each batch lays the grid out anew).
constexpr qsizetype kFirstCells = 24;
constexpr qint64 kBatchMs = 250;
// Cover loads running at once; the cache's size in kilobytes of pixels.
constexpr int kCoverThreads = 2;
// 65536 KB, or 64 MB. coverLoaded charges a picture its bytes / 1024, so limit and cost must stay
// in the same unit.
constexpr int kCoverCacheKB = 64 * 1024;

// The version of a file's cell: its modification time in milliseconds, so 1700000000 s and
// 250000000 ns give 1700000000250. A file that cannot be looked up, or a time of 0, gives 1, so
// the result is never 0.
quint64 modifiedMs(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 1;
    const quint64 ms = quint64(st.st_mtim.tv_sec) * 1000 + quint64(st.st_mtim.tv_nsec / 1000000);
    return ms ? ms : 1;
}

}  // namespace

// The grid's model: rows appended as batches arrive.
class MoviesBrowserModel : public MovieBrowserModel {
public:
    using MovieBrowserModel::MovieBrowserModel;
    // The append callback must add exactly count rows to the storage, because the view is told of
    // them before it runs: first 24 and count 10 announce rows 24 to 33. The count must be at
    // least 1, or the last row would come before the first.
    template <typename Append>
    void appendRows(int first, int count, Append&& append) {
        beginInsertRows(QModelIndex(), first, first + count - 1);
        append();
        endInsertRows();
    }
    void changed(int row) {
        const QModelIndex i = index(row);
        emit dataChanged(i, i);
    }
    // Finished movies are not reordered.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
    }
};

// Draws the cells as every browser does, with the cover from the browser's cache.
class MoviesBrowserDelegate : public MovieBrowserDelegate {
public:
    MoviesBrowserDelegate(QSize cellSize, MoviesBrowserController* browser, QObject* parent)
        : MovieBrowserDelegate(cellSize, parent), m_browser(browser) {}
    QImage picture(const QUrl& url, quint64 version, ImageCache::State* state) const override {
        const QImage cover = m_browser && url.isLocalFile() ? m_browser->cover(url.toLocalFile(), version) : QImage();
        if (state) *state = cover.isNull() ? ImageCache::State::Loading : ImageCache::State::Ready;
        return cover;
    }

private:
    // Not owned. The delegate's parent is the view, so it can outlive the browser, whose
    // destructor therefore takes it off the view.
    MoviesBrowserController* m_browser;
};

// ---- Finding the movie files ------------------------------------------------------------

std::optional<QString> MoviesBrowserController::iTunesFolder() {
    // An empty result does not stop the listing: loadMovieList passes an empty path on, which
    // moviesFolder turns down.
    return FolderBookmark::resolve(MDB_Defaults::value(kITunesBookmark).toByteArray(),
                                   MDB_Utility::bookmarkResolution());
}

// The first subfolder in name order whose name contains "Movies", with that capital: of "Home
// Movies" and "Movies" the former is taken.
std::optional<QString> MoviesBrowserController::moviesFolder(const QString& iTunesFolder) {
    const QDir dir(iTunesFolder);
    // The empty path is tested by itself because QDir takes it as the working directory, which
    // exists.
    if (iTunesFolder.isEmpty() || !dir.exists()) return std::nullopt;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (entry.fileName().contains(QLatin1String("Movies"))) return entry.absoluteFilePath();
    return std::nullopt;
}

// Collects what the walk reports. After a cancel the list holds the files found until then.
QStringList MoviesBrowserController::scanMoviesFolder(const QString& folder, const std::atomic<bool>* cancel) {
    QStringList found;
    walkMoviesFolder(folder, cancel, [&](const QString& path) { found.append(path); });
    return found;
}

// Calls found on the calling thread while the walk goes on, so a caller can work on the first
// files before the last is known. A null cancel means that the walk cannot be stopped.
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
        // Device and inode name the file whatever its path, so a second hard link or a symbolic
        // link to a file already taken is not reported again; insert tells by its second member
        // whether the pair was new.
        if (seen.insert({st.st_dev, st.st_ino}).second) found(path);
    };
    // No QDir::Hidden: hidden files and folders are skipped; links to folders are not
    // followed, so a link loop ends; a folder that cannot be read yields nothing.
    QDirIterator walk(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        // Tested before each entry, so a cancel takes effect within a large tree; returning here
        // leaves out the collected links as well.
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

// ---- The browser ------------------------------------------------------------------------

MoviesBrowserController::MoviesBrowserController(MovieBrowserView* view, QProgressBar* progress,
                                                 iTunesMetadataController* editor, QObject* parent)
    : QObject(parent), m_view(view), m_progress(progress), m_editor(editor), m_covers(kCoverCacheKB) {
    // One thread, so listing jobs cannot overlap, and a negative expiry time, so that the idle
    // thread is kept.
    m_listQueue.setMaxThreadCount(1);
    m_listQueue.setExpiryTimeout(-1);
    m_coverQueue_pool.setMaxThreadCount(kCoverThreads);
    m_model = new MoviesBrowserModel(this, this);
    // Comes before selectionModel() is asked for below: a Qt view gets a new selection model when
    // a model is set, and a connection to the earlier one would hear nothing.
    m_view->setBrowserModel(m_model);
    m_view->setItemDelegate(new MoviesBrowserDelegate(MovieBrowserView::CellSize, this, m_view));
    // No drop box, no drag and drop.
    m_view->setDragEnabled(false);
    m_view->setAcceptDrops(false);
    m_view->viewport()->setAcceptDrops(false);
    m_view->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    // Read once; covers and the ticket are scaled to the cell's frame times this factor, so a
    // frame of 100 x 150 at 2.0 becomes 200 x 300 pixels.
    m_coverScale = m_view->devicePixelRatioF();
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MoviesBrowserController::selectionChanged);
    // Requests of cells that scrolled away give way to the cells now shown.
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // However many scroll steps arrive in one turn of the event loop, one pump is queued. The
        // flag is shared with cover() and cleared by pumpCovers.
        if (!m_pumpQueued) {
            m_pumpQueued = true;
            QTimer::singleShot(0, this, &MoviesBrowserController::pumpCovers);
        }
    });
    if (m_progress) m_progress->hide();
    // A member that can be replaced, so the question need not be a message box. It returns true
    // for the Save button alone; after any other answer selectionChanged goes on to the next movie
    // and the edits are dropped.
    askToSave = [this](const QString& name) {
        QMessageBox box(QMessageBox::Question, tr("Unsaved changes"),
                        tr("Save the changes to \u201c%1\u201d into its file?").arg(name), QMessageBox::NoButton,
                        m_view->window());
        box.setInformativeText(tr("Changes that are not saved are lost when another movie is shown."));
        QPushButton* save = box.addButton(tr("Save"), QMessageBox::AcceptRole);
        box.addButton(tr("Don't Save"), QMessageBox::DestructiveRole);
        box.setDefaultButton(save);
        box.exec();
        return box.clickedButton() == save;
    };
    if (m_editor) {
        connect(m_editor, &iTunesMetadataController::saveRequested, this, [this] { saveCurrentMovie(); });
        connect(this, &MoviesBrowserController::saved, m_editor, &iTunesMetadataController::showSaveResult);
        // Worked out anew at each edit rather than just set: a track name typed back to what the
        // file holds no longer counts as a change.
        connect(m_editor, &iTunesMetadataController::edited, this, [this] { m_editor->setUnsaved(hasUnsavedEdits()); });
    }
}

// The jobs use this object, so both pools must be idle before its members go. The cancel flag
// comes first to cut the listing short, and clearing the cover pool drops loads not yet started,
// which leaves only the running ones to wait for.
MoviesBrowserController::~MoviesBrowserController() {
    if (m_cancel) m_cancel->store(true);
    ThreadHandOver::waitForDone(m_listQueue);
    m_coverQueue_pool.clear();
    ThreadHandOver::waitForDone(m_coverQueue_pool);
    if (m_view) m_view->setItemDelegate(nullptr);
}

// Showing the browser fills the editor or the pane again with this browser's movie and starts the
// listing if it has not run yet. Hiding it stops neither a running listing nor drops the current
// movie and its edits.
void MoviesBrowserController::setHidden(bool hidden) {
    m_hidden = hidden;
    m_view->setHidden(hidden);
    if (m_progress) m_progress->setVisible(!hidden && m_listing);
    if (hidden) return;
    if (showInPane) {
        const QList<int> rows = m_view->selectedRows();
        // Row -1 stands for no selection; refreshEditor then shows no movie.
        refreshEditor(rows.isEmpty() ? -1 : rows.first());
    } else if (m_editor && m_current)
        m_editor->updateFields(std::shared_ptr<MDI_Media>(m_current));
    loadMovieList();
}

// Runs once per object: a call during the listing or after it returns at once, so setHidden can
// call it at each showing.
void MoviesBrowserController::loadMovieList() {
    if (m_listing || m_listed) return;
    // Set before setProgress, which shows the bar only while this flag is on.
    m_listing = true;
    setProgress(0, false);
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    // The job gets its own share of the flag, so it can go on reading it whatever happens to the
    // member.
    const auto cancel = m_cancel;
    // The settings are read here; the folders are walked on the queue.
    const QString iTunes = iTunesFolder().value_or(QString());
    ThreadHandOver::start(m_listQueue, [this, cancel, iTunes] { runListing(iTunes, cancel); });
}

// The cells can be moved but not copied. Held in a shared batch, they can travel in a lambda that
// is copied.
struct MoviesBrowserController::Batch {
    std::vector<std::unique_ptr<iTunesMovieCell>> cells;
};

void MoviesBrowserController::runListing(const QString& iTunes, const std::shared_ptr<std::atomic<bool>>& cancel) {
    // On the listing queue: everything reaches the main thread through queued calls to
    // this object, which are dropped when it is gone (it waits for this function).
    auto batch = std::make_shared<Batch>();
    QElapsedTimer sinceSent;
    sinceSent.start();
    auto send = [&] {
        if (batch->cells.empty()) return;
        ThreadHandOver::post(this, [this, batch] { appendCells(batch->cells); });
        // The posted call now has the old batch; the worker goes on with a new one, so the two
        // threads never touch the same vector.
        batch = std::make_shared<Batch>();
        sinceSent.restart();
    };
    // A file whose basic data cannot be read still gets a cell, made from its URL, so the grid has
    // a cell for each file read.
    auto read = [&](const QString& path) {
        const QUrl url = QUrl::fromLocalFile(path);
        const quint64 modified = modifiedMs(path);
        if (const std::optional<MDB_Basicdata> data = MDB_Basicdata::readBasicDataFromFile(url))
            batch->cells.push_back(std::make_unique<iTunesMovieCell>(*data, modified));
        else
            batch->cells.push_back(std::make_unique<iTunesMovieCell>(url, modified));
    };

    // The first files are read as the walk finds them, so that the grid shows something
    // at once; the rest once the walk has counted them.
    QStringList files;
    if (const std::optional<QString> movies = moviesFolder(iTunes)) {
        walkMoviesFolder(*movies, cancel.get(), [&](const QString& path) {
            files.append(path);
            // Past the 24th the walk only collects paths. With 10 files the batch is not sent
            // here; the loop below has nothing to do and the last send() delivers them.
            if (files.size() > kFirstCells) return;
            read(path);
            if (files.size() == kFirstCells) send();
        });
    }
    const qsizetype n = files.size();
    // The number of files is known from here on, so the busy bar becomes one with percentages.
    ThreadHandOver::post(this, [this] { setProgress(0, true); });
    int lastPercent = 0;
    // Starts after the files read during the walk. For n = 200, k = 99 gives (99 + 1) * 100 / 200
    // = 50 percent; n cannot be 0 inside the loop.
    for (qsizetype k = std::min(n, kFirstCells); k < n && !cancel->load(); ++k) {
        read(files[k]);
        if (sinceSent.elapsed() >= kBatchMs) {
            send();
            const int percent = int((k + 1) * 100 / n);
            if (percent != lastPercent) {
                lastPercent = percent;
                ThreadHandOver::post(this, [this, percent] { setProgress(percent, true); });
            }
        }
    }
    // Sends what the last interval left over. It comes before finishListing is posted, so that the
    // last cells are in the grid when listingFinished is emitted.
    send();
    ThreadHandOver::post(this, [this] { finishListing(); });
}

// On the main thread. Takes the cells out of the batch and leaves it empty; cellsAdded carries the
// new total, not the size of the batch.
void MoviesBrowserController::appendCells(std::vector<std::unique_ptr<iTunesMovieCell>>& cells) {
    if (cells.empty()) return;
    const int first = int(m_cells.size());
    m_model->appendRows(first, int(cells.size()), [&] {
        for (auto& cell : cells) {
            // Entered before the push, while m_cells.size() is still the index the cell will get,
            // and before the move, which leaves the pointer null. Model rows and m_cells indexes
            // must stay equal, since covers and selection look cells up by row.
            m_rowOf.insert(cell->uid(), int(m_cells.size()));
            m_cells.push_back(std::move(cell));
        }
    });
    cells.clear();
    emit cellsAdded(int(m_cells.size()));
}

// Also reached when no movies folder was found: the empty list counts as listed and is not tried
// again.
void MoviesBrowserController::finishListing() {
    m_listing = false;
    m_listed = true;
    if (m_progress) m_progress->hide();
    emit listingFinished();
}

void MoviesBrowserController::setProgress(int percent, bool determinate) {
    if (!m_progress) return;
    // A range of 0 to 0 makes QProgressBar show a busy indicator without a value.
    m_progress->setRange(0, determinate ? 100 : 0);
    m_progress->setValue(percent);
    m_progress->setVisible(!m_hidden && m_listing);
}

int MoviesBrowserController::count() const { return int(m_cells.size()); }

const MovieBrowserItem* MoviesBrowserController::itemAt(int index) const { return cellAt(index); }

// Null outside the list, so the -1 of a failed m_rowOf lookup or an empty selection can be passed
// straight in. The cell stays owned by m_cells and keeps its address when the vector grows.
const iTunesMovieCell* MoviesBrowserController::cellAt(int index) const {
    return index >= 0 && size_t(index) < m_cells.size() ? m_cells[size_t(index)].get() : nullptr;
}

QList<int> MoviesBrowserController::selectedIndexes() const { return m_view->selectedRows(); }

void MoviesBrowserController::selectAll() {
    // One movie is edited at a time: "all" selects the first.
    if (!m_cells.empty()) m_view->setCurrentIndex(m_model->index(0));
}

// ---- Covers -------------------------------------------------------------------------------

QString MoviesBrowserController::coverKey(const QString& path, quint64 version) {
    // The version is digits only, so coverLoaded gets the path back by cutting at the last line
    // break, even if the path contains one itself.
    return path + QLatin1Char('\n') + QString::number(version);
}

// True also for a file that was found to have no cover, since that result is cached as a null
// image.
bool MoviesBrowserController::coverKnown(const QString& path, quint64 version) const {
    return m_covers.contains(coverKey(path, version));
}

// Never reads the file itself, as it is called while cells are drawn. A miss returns a null image
// and puts the path in line; coverLoaded later repaints the cell, which then finds the picture in
// the cache.
QImage MoviesBrowserController::cover(const QString& path, quint64 version) {
    if (path.isEmpty()) return QImage();
    const QString key = coverKey(path, version);
    if (const QImage* cached = m_covers.object(key)) {
        if (!cached->isNull()) return *cached;
        // A movie without a cover shows the ticket, as the editor does.
        if (m_ticket.isNull()) {
            // Made at the first need and then kept, already at the size in device pixels at which
            // the cell draws it.
            const QImage ticket = iTunesMetadataController::posterPlaceholder();
            const QSizeF frame =
                MovieBrowserCell::imageFrame(QRectF(QPointF(), QSizeF(MovieBrowserView::CellSize)), ticket.size())
                    .size();
            m_ticket = ticket.scaled((frame * m_coverScale).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        return m_ticket;
    }
    // Holds the keys that wait or are being loaded, so repeated drawing of a cell does not load
    // its file twice.
    if (!m_coverRequested.contains(key)) {
        m_coverRequested.insert(key);
        m_coverQueue.push_back(path);
    } else {
        // Asked again: to the front of the line (the end of the stack).
        const auto at = std::find(m_coverQueue.begin(), m_coverQueue.end(), path);
        // A path not in the line is already being loaded, and one at the end is next anyway;
        // neither is moved.
        if (at != m_coverQueue.end() && at + 1 != m_coverQueue.end()) {
            m_coverQueue.erase(at);
            m_coverQueue.push_back(path);
        }
    }
    if (!m_pumpQueued) {
        m_pumpQueued = true;
        // Put off until the event loop runs again, so that one repaint can ask for all its cells
        // before the loads are chosen.
        QTimer::singleShot(0, this, &MoviesBrowserController::pumpCovers);
    }
    return QImage();
}

// A cell that is only partly in view counts as visible; in a hidden browser none does, so no
// covers are loaded for it.
bool MoviesBrowserController::rowVisible(int row) const {
    if (row < 0 || m_view->isHidden()) return false;
    return m_view->viewport()->rect().intersects(m_view->visualRect(m_model->index(row)));
}

void MoviesBrowserController::pumpCovers() {
    m_pumpQueued = false;
    // Taken from the end, so the cover asked for last is loaded first.
    while (m_coversRunning < kCoverThreads && !m_coverQueue.empty()) {
        const QString path = m_coverQueue.back();
        m_coverQueue.pop_back();
        const int row = m_rowOf.value(path, -1);
        const iTunesMovieCell* cell = cellAt(row);
        if (!cell) continue;
        const QString key = coverKey(path, cell->imageVersion());
        if (!rowVisible(row)) {
            // Scrolled away: asked again when drawn.
            m_coverRequested.remove(key);
            continue;
        }
        // Raised here and lowered in coverLoaded, both on the main thread, so the count needs no
        // lock. Each load started must end in coverLoaded, or its slot stays taken for good.
        ++m_coversRunning;
        // Copied, so that the pool's thread does not read the member.
        const qreal scale = m_coverScale;
        ThreadHandOver::start(m_coverQueue_pool, [this, path, key, scale] {
            QImage image = MDB_Artwork::readArtworkFromFile(QUrl::fromLocalFile(path));
            if (!image.isNull()) {
                // Scaled once, here, to the size the cell draws it at: drawing is then a copy.
                const QSizeF cell(MovieBrowserView::CellSize);
                const QSizeF frame = MovieBrowserCell::imageFrame(QRectF(QPointF(), cell), image.size()).size();
                const QSize target = (frame * scale).toSize();
                if (target.isValid() && !target.isEmpty())
                    image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                // The format QPainter draws fastest on an image; converting here keeps that work
                // off the main thread.
                image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            }
            // Posted for a null image too: it frees the slot and records that the file has no
            // cover.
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
    const QString path = key.left(key.lastIndexOf(QLatin1Char('\n')));
    const int row = m_rowOf.value(path, -1);
    // Only this cell is repainted, and only if it is still in view; otherwise the cached picture
    // waits for the next drawing.
    if (row >= 0 && rowVisible(row)) m_view->viewport()->update(m_view->visualRect(m_model->index(row)));
    pumpCovers();
}

// ---- The selected movie -------------------------------------------------------------------

std::unique_ptr<MDI_Movie> MoviesBrowserController::movieFromFile(const QString& path) {
    auto movie = std::make_unique<MDI_Movie>();
    // Only what the file holds: no default tags that a save would add to the file.
    movie->getMetadata().setTagsDict({});
    // Both paths name the same file, and saveMovie writes to the out path: a save goes into the
    // file that was read.
    movie->setOutPath(path);
    movie->setInPath(path);
    movie->setSourceType(1);
    movie->readMetadataFromFile(false);
    if (!movie->isValid()) return nullptr;
    // Filling in the tags must not count as an edit, or a movie just opened would be taken as
    // unsaved.
    movie->getMetadata().setIsEdited(false);
    movie->getMetadata().setIsArtworkEdited(false);
    movie->setName(movie->getMetadata().getTag(QStringLiteral("Name")).value_or(QFileInfo(path).completeBaseName()));
    movie->setLanguageRegion(MDB_Defaults::stringValue(QStringLiteral("Language Region")));
    movie->setRating(movie->languageRegion());
    movie->setRatingCode(movie->getMetadata().getTag(QStringLiteral("Rating")).value_or(movie->ratingCode()));
    movie->setPrimaryDevice(MDB_Defaults::stringValue(QStringLiteral("Primary Device")));
    movie->setSecondaryDevice(MDB_Defaults::stringValue(QStringLiteral("Secondary Device")));

    // The file's tracks as the one title of the item.
    const QByteArray name = QFile::encodeName(path);
    MP4FileRef file = MP4Read(name.constData());
    if (!file) return movie;
    auto title = std::make_shared<Title>();
    title->setID(1);
    const MP4DurationValue duration = MP4GetDuration(file);
    const uint32_t scale = MP4GetTimeScale(file);
    // A time scale of 0 would divide by zero, so the duration is then left unset. Otherwise
    // 4507200 units at 600 per second are 7512 s, shown as 02:05:12.
    if (scale) {
        const quint64 s = duration / scale;
        title->setDuration(QStringLiteral("%1:%2:%3")
                               .arg(s / 3600, 2, 10, QLatin1Char('0'))
                               .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                               .arg(s % 60, 2, 10, QLatin1Char('0')));
    }
    const bool appendChannels = MDB_Defaults::boolValue(QStringLiteral("Append Audio"));
    const uint32_t count = MP4GetNumberOfTracks(file, nullptr, 0);
    Title::AudioTrackList audio;
    Title::SubtitleTrackList subtitles;
    // The library takes the index as 16 bits; the upper bound keeps the cast from wrapping round
    // to earlier tracks.
    for (uint32_t i = 0; i < count && i <= 0xFFFF; ++i) {
        // The index is only the place in the file. The ID is what the other calls take, and it is
        // kept as origIndex so that saveMovie can address the same track.
        const MP4TrackNumber id = MP4FindTrackId(file, uint16_t(i), nullptr, 0);
        const char* typeText = MP4GetTrackType(file, id);
        const QByteArray type(typeText ? typeText : "");
        char* trackName = nullptr;
        QString nameText;
        if (MP4GetTrackName(file, id, &trackName)) {
            nameText = QString::fromUtf8(trackName);
            // The library allocated the name, so it must be released with its own function once
            // copied.
            MP4Free(trackName);
        }
        // Three letters and a closing zero; starting from zeros gives an empty language if nothing
        // is filled in.
        char code[4] = {};
        MP4GetTrackLanguage(file, id, code);
        const QString language = QString::fromLatin1(code, int(qstrnlen(code, 3)));
        const char* format = MP4GetTrackMediaDataName(file, id);
        // The first video track gives size and codec; once the size is set, later ones are passed
        // over.
        if (type == "vide" && title->size().isEmpty()) {
            title->setSize(
                QStringLiteral("%1x%2").arg(MP4GetTrackVideoWidth(file, id)).arg(MP4GetTrackVideoHeight(file, id)));
            title->setCodec(QString::fromLatin1(format ? format : ""));
        } else if (type == "soun") {
            auto track = std::make_shared<AudioTrack>();
            track->setOrigIndex(id);
            track->setCodec(QString::fromLatin1(format ? format : ""));
            track->setChannels(MDB_Utility::getNumAudioChannelsInMP4(file, id));
            // A name that carries its channels (as the pipeline writes them) is shown without.
            const QString suffix = QStringLiteral(" (%1 ch)").arg(track->channels());
            // With 6 channels "English (6 ch)" becomes "English". showMovie remembers the
            // shortened name, so the cut alone does not count as an edit.
            if (appendChannels && nameText.endsWith(suffix)) nameText.chop(suffix.size());
            track->setName(nameText);
            track->setIsoType(QStringLiteral("iso639-2"));
            track->setIsoName(language);
            track->setInclude(true);
            audio.append(track);
        } else if (type == "sbtl" || type == "subp" || type == "text") {
            if (type == "text") continue;  // chapter titles
            auto track = std::make_shared<SubtitleTrack>();
            track->setOrigIndex(id);
            track->setName(nameText);
            track->setIsoType(QStringLiteral("iso639-2"));
            track->setIsoName(language);
            track->setType(type == "sbtl" ? QStringLiteral("(Text)(%1)").arg(QString::fromLatin1(format ? format : ""))
                                          : QStringLiteral("(Bitmap)(VOBSUB)"));
            track->setInclude(true);
            subtitles.append(track);
        }
    }
    MP4Close(file, 0);
    title->setAudioTracks(audio);
    title->setSubtitleTracks(subtitles);
    movie->AddTitle(title);
    // The index of the one title added above. trackEdits and showMovie reach the tracks through
    // the main title.
    movie->setMainTitle(0);
    return movie;
}

// Writes tags and the given tracks into the movie's out path. False when the path is empty, the
// file cannot be opened for writing or closing it fails; the edited flags are left to the caller.
bool MoviesBrowserController::saveMovie(MDI_Movie& movie, const QList<TrackEdit>& tracks) {
    const QByteArray path = QFile::encodeName(movie.outPath());
    MP4FileRef file = path.isEmpty() ? nullptr : MP4Modify(path.constData(), 0);
    if (!file) return false;
    // The user's extra tags are kept apart while the item is edited; they go back in.
    movie.assignExtraMetadata();
    movie.getMetadata().writeMetadataToFile(file, false);
    movie.extractExtraMetadata();
    for (const TrackEdit& track : tracks) {
        MP4SetTrackName(file, track.id, track.name.toUtf8().constData());
        // An empty language leaves the one in the file as it is.
        if (!track.language.isEmpty()) MP4SetTrackLanguage(file, track.id, track.language.toLatin1().constData());
    }
    // The change reaches the disk when the file is closed; the library leaves the file
    // as it was when that fails.
    return MP4Close(file, MP4_CLOSE_KEEP_BITRATES);
}

// Compares the current tracks with m_fileTracks, by track ID. If "Stereo"/"eng" was read and the
// name is now "Main", the result is one entry with "Main" and "eng", as both values are written
// together.
QList<MoviesBrowserController::TrackEdit> MoviesBrowserController::trackEdits() const {
    QList<TrackEdit> edits;
    if (!m_current) return edits;
    const std::shared_ptr<Title> title = m_current->getMainTitle();
    if (!title) return edits;
    auto consider = [&](quint32 id, const QString& name, const QString& language) {
        const auto was = m_fileTracks.constFind(id);
        // A track that was not read from the file has no ID there to write to.
        if (was == m_fileTracks.cend()) return;
        if (was->first != name || was->second != language) edits.append({id, name, language});
    };
    for (const auto& track : title->audioTracks())
        consider(quint32(track->origIndex()), track->name(), track->isoName());
    for (const auto& track : title->subtitleTracks())
        consider(quint32(track->origIndex()), track->name(), track->isoName());
    return edits;
}

// Tags and artwork carry their own edited flags; tracks have none and are compared with what was
// read.
bool MoviesBrowserController::hasUnsavedEdits() const {
    if (!m_current) return false;
    const MDB_Metadata& metadata = m_current->getMetadata();
    return metadata.isEdited() || metadata.isArtworkEdited() || !trackEdits().isEmpty();
}

// Reports either outcome through saved(). After a failure the flags and m_fileTracks stay as they
// were, so the edits still count as unsaved and can be saved again.
bool MoviesBrowserController::saveCurrentMovie() {
    if (!m_current) return false;
    // A field being edited ends its edit first, so that its text is saved too.
    if (m_editor) m_editor->commitEditing();
    const QString path = m_current->outPath();
    const QList<TrackEdit> tracks = trackEdits();
    if (!saveMovie(*m_current, tracks)) {
        emit saved(false, tr("\u201c%1\u201d could not be saved; the file is unchanged. Check that it is still there, "
                             "that it can be written and that the disk has room.")
                              .arg(QFileInfo(path).fileName()));
        return false;
    }
    m_current->getMetadata().setIsEdited(false);
    m_current->getMetadata().setIsArtworkEdited(false);
    // The file now holds these values, so later edits are compared with them.
    for (const TrackEdit& track : tracks) m_fileTracks.insert(track.id, {track.name, track.language});
    if (m_currentRow >= 0) refreshCell(m_currentRow);
    emit saved(true, tr("Saved into \u201c%1\u201d.").arg(QFileInfo(path).fileName()));
    return true;
}

// The row must exist; it is not checked here. If the file cannot be read, the cell keeps its
// names.
void MoviesBrowserController::refreshCell(int row) {
    iTunesMovieCell* cell = m_cells[size_t(row)].get();
    const QUrl url = QUrl::fromLocalFile(cell->uid());
    if (const std::optional<MDB_Basicdata> data = MDB_Basicdata::readBasicDataFromFile(url)) {
        cell->setName(data->name());
        cell->setSortName(data->sortName());
    }
    // Saving changed the file's time, and the new version makes a new cover key, so the next
    // drawing loads the artwork afresh instead of finding the old one.
    cell->setVersion(modifiedMs(cell->uid()));
    m_model->changed(row);
}

void MoviesBrowserController::selectionChanged() {
    // Set while the selection is put back below, which emits this signal again and would ask the
    // question a second time.
    if (m_changingSelection) return;
    const QList<int> rows = m_view->selectedRows();
    const int row = rows.isEmpty() ? -1 : rows.first();
    if (row == m_currentRow) return;
    // The order matters: the question comes only with unsaved edits, and the save only after a
    // yes. "Don't Save" makes the condition false, so showMovie replaces the edited movie. Unsaved
    // edits imply a current movie, so m_currentRow is valid inside.
    if (hasUnsavedEdits() && askToSave &&
        askToSave(m_current->getMetadata().getTag(QStringLiteral("Name")).value_or(m_current->name())) &&
        !saveCurrentMovie()) {
        // The edits could not be saved: the movie stays selected with them, and the
        // editor says why.
        m_changingSelection = true;
        m_view->setCurrentIndex(m_model->index(m_currentRow));
        m_changingSelection = false;
        return;
    }
    showMovie(row);
}

// Drops the current movie without asking; selectionChanged has settled its edits before. m_current
// and m_currentRow are cleared first and set together, so after a failed read there is neither a
// movie nor a current row.
void MoviesBrowserController::showMovie(int row) {
    m_currentRow = -1;
    m_current.reset();
    m_fileTracks.clear();
    if (const iTunesMovieCell* cell = cellAt(row)) {
        m_current = std::shared_ptr<MDI_Movie>(movieFromFile(cell->uid()));
        if (m_current) {
            m_currentRow = row;
            // What the file holds now, by track ID: the basis for trackEdits.
            if (const std::shared_ptr<Title> title = m_current->getMainTitle()) {
                for (const auto& track : title->audioTracks())
                    m_fileTracks.insert(quint32(track->origIndex()), {track->name(), track->isoName()});
                for (const auto& track : title->subtitleTracks())
                    m_fileTracks.insert(quint32(track->origIndex()), {track->name(), track->isoName()});
            }
        }
    }
    // Gets the selected row rather than m_currentRow, which is -1 after a failed read, so that the
    // message can name the file.
    refreshEditor(row);
    emit currentMovieChanged(m_current.get());
}

// A row with a cell but no current movie means that its file could not be read. The message goes
// to the pane when showInPane is set, otherwise to the editor.
void MoviesBrowserController::refreshEditor(int row) {
    const iTunesMovieCell* cell = cellAt(row);
    const QString unreadable =
        cell && !m_current ? tr("\u201c%1\u201d cannot be read as an MP4 file.").arg(QFileInfo(cell->uid()).fileName())
                           : QString();
    if (showInPane) {
        std::shared_ptr<MDI_Media> item = m_current;
        if (!unreadable.isEmpty()) {
            // The pane shows items, so the failure is wrapped in one with the error status and the
            // message as its warning. m_current stays null, so there is nothing to save.
            auto failed = std::make_shared<MDI_Movie>();
            failed->setName(cell->name());
            failed->setOutPath(cell->uid());
            failed->setWarnings(unreadable);
            failed->setStatus(MDI_Media::Error);
            item = failed;
        }
        showInPane(item);
        // Edits survive hiding and showing the browser, so the unsaved mark is set again once the
        // pane is filled.
        if (m_editor && m_current) m_editor->setUnsaved(hasUnsavedEdits());
        return;
    }
    if (!m_editor) return;
    m_editor->updateFields(std::shared_ptr<MDI_Media>(m_current));
    if (!unreadable.isEmpty()) m_editor->showSaveResult(false, unreadable);
}

// ---- Binding to the main window -------------------------------------------------------------

MoviesBrowserController* bindMoviesBrowser(MainWindow* window, InformationController* pane) {
    auto* progress = new QProgressBar(window->ui->topView);
    progress->setObjectName(QStringLiteral("moviesProgress"));
    progress->setTextVisible(false);
    progress->setMaximumHeight(6);
    // The bar goes directly after the browser in the layout.
    const int at = window->ui->topLayout->indexOf(window->ui->moviesBrowser);
    window->ui->topLayout->insertWidget(at + 1, progress);
    auto* editor = new iTunesMetadataController(window);
    editor->setObjectName(QStringLiteral("movieEditor"));
    editor->setFinishedFile(true);
    auto* browser = new MoviesBrowserController(window->ui->moviesBrowser, progress, editor, window);
    if (pane) {
        InformationPaneBinder::bindMovies(pane, *browser, editor);
    } else {
        editor->setWindowFlag(Qt::Window);
        editor->setWindow(window);
        // Without a pane the editor window comes up when a movie has been read, and stays as it is
        // when there is none.
        QObject::connect(browser, &MoviesBrowserController::currentMovieChanged, editor, [editor](MDI_Movie* movie) {
            if (!movie) return;
            editor->show();
            editor->raise();
        });
    }
    // Segment 2 is the movies browser. idClicked reports only later clicks, so the state at the
    // start is set here; if another segment is checked, the listing waits for the first click on
    // this one.
    browser->setHidden(window->funcSegment->checkedId() != 2);
    QObject::connect(window->funcSegment, &QButtonGroup::idClicked, browser,
                     [browser](int segment) { browser->setHidden(segment != 2); });
    return browser;
}
