/*
 * Keeps a grid of movies in step with the controller that lists them, shows the selected one in
 * the editor or pane, and settles unsaved edits before leaving it. Rows are added and removed in
 * pairs of calls: the first announces the change to the model, the second brings m_cells up to
 * date and then closes it. A new selection passes through selectionChanged(),
 * settleUnsavedEdits(), showMovie() and refreshEditor(), while m_changingSelection silences
 * changes made by the code itself. Painting asks cover() for pictures, and coverArrived() repaints
 * the row once one is there.
 */
#include "MoviesBrowser.h"

#include "MovieBrowserCell.h"
#include "MovieBrowserDelegate.h"
#include "MovieBrowserModel.h"
#include "MovieBrowserView.h"
#include "iTunesMetadataController.h"
#include "iTunesMovieCell.h"

#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The size a picture of `picture`'s size is drawn at in a cell, in device pixels.
QSize cellPictureSize(QSize picture, qreal scale) {
    // Uses the same frame as the delegate's paint(), so that a cover made at this size already has
    // the device size there and is drawn without scaling it again.
    const QSizeF frame =
        MovieBrowserCell::imageFrame(QRectF(QPointF(), QSizeF(MovieBrowserView::CellSize)), QSizeF(picture)).size();
    return (frame * scale).toSize();
}

}  // namespace

// The grid's model: rows appended as batches arrive.
class MoviesBrowserModel : public MovieBrowserModel {
public:
    using MovieBrowserModel::MovieBrowserModel;
    // Qt wants the last row included: 20 movies after the first 40 are announced as rows 40 to 59.
    void beginAppend(int first, int count) { beginInsertRows(QModelIndex(), first, first + count - 1); }
    void endAppend() { endInsertRows(); }
    void beginRemove(int first, int count) { beginRemoveRows(QModelIndex(), first, first + count - 1); }
    void endRemove() { endRemoveRows(); }
    void changed(int row) {
        const QModelIndex i = index(row);
        emit dataChanged(i, i);
    }
    // Finished movies are not reordered.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
    }
};

// Draws the cells as every browser does, with the cover from the browser.
class MoviesBrowserDelegate : public MovieBrowserDelegate {
public:
    MoviesBrowserDelegate(QSize cellSize, MoviesBrowser* browser, QObject* parent)
        : MovieBrowserDelegate(cellSize, parent), m_browser(browser) {}
    QImage picture(const QUrl& url, quint64 version, ImageCache::State* state) const override {
        // A null cover is reported as loading and not as failed, so the base class draws its
        // translucent box; the ticket for a movie without a cover comes from cover() itself.
        const QImage cover = m_browser && url.isLocalFile() ? m_browser->cover(url.toLocalFile(), version) : QImage();
        if (state) *state = cover.isNull() ? ImageCache::State::Loading : ImageCache::State::Ready;
        return cover;
    }

private:
    MoviesBrowser* m_browser;
};

// ---- The browser ------------------------------------------------------------------------

MoviesBrowser::MoviesBrowser(MovieBrowserView* view, QProgressBar* progress, iTunesMetadataController* editor,
                             QObject* parent)
    : QObject(parent), m_view(view), m_progress(progress), m_editor(editor) {
    // Read before the controller is made, because the size function handed to it captures this
    // value.
    m_coverScale = m_view->devicePixelRatioF();
    m_controller = std::make_unique<MoviesBrowserController>(
        this, [scale = m_coverScale](QSize picture) { return cellPictureSize(picture, scale); });
    // The browser is both the model's source and its parent: rows and items are read back through
    // count() and itemAt() below.
    m_model = new MoviesBrowserModel(this, this);
    m_view->setBrowserModel(m_model);
    // Takes the place of the delegate the view made for itself. Its parent is the view, so it can
    // outlive this browser; the destructor allows for that.
    m_view->setItemDelegate(new MoviesBrowserDelegate(MovieBrowserView::CellSize, this, m_view));
    // No drop box, no drag and drop.
    m_view->setDragEnabled(false);
    m_view->setAcceptDrops(false);
    m_view->viewport()->setAcceptDrops(false);
    m_view->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    // setBrowserModel() gives the view a new selection model, so this connection has to be made
    // after it.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MoviesBrowser::selectionChanged);
    // Requests of cells that scrolled away give way to the cells now shown.
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { m_controller->visibleChanged(); });
    if (m_progress) m_progress->hide();
    updateFolderText();
    // The question can be replaced from outside; without one, settleUnsavedEdits() lets edits go
    // unasked.
    askToSave = [this](const QString& name) { return UnsavedWork::askToSave(m_view, name); };
    UnsavedWork::add(this, [this] { return settleUnsavedEdits(); });
    if (m_editor) {
        // Saving runs in a circle: the editor's request reaches saveCurrentMovie(), whose saved
        // signal brings the outcome back to the editor.
        connect(m_editor, &iTunesMetadataController::saveRequested, this, [this] { saveCurrentMovie(); });
        connect(this, &MoviesBrowser::saved, m_editor, &iTunesMetadataController::showSaveResult);
        connect(m_editor, &iTunesMetadataController::edited, this, [this] { m_editor->setUnsaved(hasUnsavedEdits()); });
    }
}

MoviesBrowser::~MoviesBrowser() {
    // The listing and the cover loads end before the cells they would reach go.
    m_controller.reset();
    // The delegate holds a plain pointer to this browser. A view that lives on must not paint
    // through it, so it is taken off.
    if (m_view) m_view->setItemDelegate(nullptr);
}

void MoviesBrowser::setHidden(bool hidden) {
    // Leaving for another browser: a field still being edited keeps its text in the movie.
    if (hidden && m_editor) m_editor->commitEditing();
    m_hidden = hidden;
    m_view->setHidden(hidden);
    if (m_progress) m_progress->setVisible(!hidden && isListing());
    if (hidden) return;
    // Coming back, the selected movie is put into the pane or the editor again. No selection gives
    // row -1, which empties the pane.
    if (showInPane) {
        const QList<int> rows = m_view->selectedRows();
        refreshEditor(rows.isEmpty() ? -1 : rows.first());
    } else if (m_editor && currentMovie()) {
        m_editor->updateFields(std::shared_ptr<MDI_Media>(m_controller->currentMovie()));
    }
    // The list is asked for whenever the browser is shown, not in the constructor.
    m_controller->loadMovieList();
    updateFolderText();
}

// Comes before the new cells exist: count() reads m_cells, so the model still reports the old
// number while Qt prepares the insertion.
void MoviesBrowser::entriesAboutToBeAppended(int first, int count) { m_model->beginAppend(first, count); }

void MoviesBrowser::entriesAppended() {
    // The cells lag behind the controller by just the new batch: 40 cells against 60 entries makes
    // cells for rows 40 to 59. They must be in place before endAppend(), when the views start to
    // read them.
    const int first = int(m_cells.size());
    for (int row = first; row < m_controller->count(); ++row)
        m_cells.push_back(std::make_unique<iTunesMovieCell>(*m_controller->entryAt(row)));
    m_model->endAppend();
    // The view can hide a row once it knows it, so the genre is applied after endAppend().
    if (!m_genre.isEmpty())
        for (int row = first; row < int(m_cells.size()); ++row) applyGenre(row);
    updateFolderText();
    emit cellsAdded(int(m_cells.size()));
}

void MoviesBrowser::entriesAboutToBeRemoved(int first, int count) {
    // The selection of a removed cell goes with it; no question about its edits (its
    // file went), and the others stay selected.
    const int current = m_controller->currentRow();
    m_currentGone = m_currentGone || (current >= first && current < first + count);
    // Removing a selected row makes Qt change the selection, which would otherwise run
    // selectionChanged() halfway through the removal. It stays set until entriesRemoved().
    m_changingSelection = true;
    m_model->beginRemove(first, count);
}

void MoviesBrowser::entriesRemoved(int first, int count) {
    m_cells.erase(m_cells.begin() + first, m_cells.begin() + first + count);
    m_model->endRemove();
    m_changingSelection = false;
    if (m_currentGone) {
        m_currentGone = false;
        // When the current row of a single selection view is removed, Qt moves on to a neighbour.
        // That choice is cleared, so that no cell looks chosen while the editor is empty.
        m_view->clearSelection();
        refreshEditor(-1);
        emit currentMovieChanged(nullptr);
    }
    updateFolderText();
}

void MoviesBrowser::foldersFound() { updateFolderText(); }

QString MoviesBrowser::folderText() const {
    const MoviesBrowserController::Folders& folders = m_controller->folders();
    // The order of the tests matters, as each message relies on the answers before it. Cells are
    // tested before the listing state, so the text settles with the first batch while the listing
    // still runs.
    if (!folders.known) return tr("Looking for movies\u2026");
    if (folders.iTunes.isEmpty()) return tr("No iTunes folder is chosen: choose one in Preferences");
    if (folders.movies.isEmpty())
        return tr("No \u201cMovies\u201d folder in %1").arg(QDir::toNativeSeparators(folders.iTunes));
    const QString movies = QDir::toNativeSeparators(folders.movies);
    if (!m_cells.empty()) return tr("Movies in %1").arg(movies);
    return isListing() ? tr("Looking for movies in %1\u2026").arg(movies) : tr("No movies in %1").arg(movies);
}

void MoviesBrowser::updateFolderText() {
    const QString text = folderText();
    // Called after many events; an unchanged text stops here, without a repaint or a signal.
    if (text == m_folderText) return;
    m_folderText = text;
    m_view->setEmptyText(text);
    emit folderTextChanged(text);
}

void MoviesBrowser::entryChanged(int row) {
    const MovieEntry* entry = m_controller->entryAt(row);
    if (!entry || size_t(row) >= m_cells.size()) return;
    // A cell is made from its entry and replaced as a whole, so a pointer taken from cellAt()
    // earlier is no longer valid after this.
    m_cells[size_t(row)] = std::make_unique<iTunesMovieCell>(*entry);
    m_model->changed(row);
    // A saved movie of another genre leaves the chosen genre's list, as it would if the
    // genre were chosen now.
    if (m_genre.isEmpty()) return;
    applyGenre(row);
    const QList<int> rows = m_view->selectedRows();
    if (!rows.isEmpty() && rows.first() == row && !isShown(row)) m_view->clearSelection();
}

bool MoviesBrowser::isShown(int row) const {
    const MovieEntry* entry = m_controller->entryAt(row);
    // An empty genre shows every movie, and case does not count: "drama" also shows "Drama".
    return entry && (m_genre.isEmpty() || entry->genre.compare(m_genre, Qt::CaseInsensitive) == 0);
}

void MoviesBrowser::applyGenre(int row) { m_view->setRowHidden(row, !isShown(row)); }

void MoviesBrowser::setGenre(const QString& genre) {
    if (genre == m_genre) return;
    m_genre = genre;
    // Rows are hidden, not removed, so a row number means the same movie in the controller,
    // m_cells and the view whatever the genre.
    for (int row = 0; row < int(m_cells.size()); ++row) applyGenre(row);
    const QList<int> rows = m_view->selectedRows();
    // Clearing runs selectionChanged(), so edits of a movie that drops out of sight are settled
    // first, and a cancel there selects it again.
    if (!rows.isEmpty() && !isShown(rows.first())) m_view->clearSelection();
    m_view->viewport()->update();
}

void MoviesBrowser::listingProgress(int percent, bool determinate) {
    if (!m_progress) return;
    // A range of 0 to 0 makes Qt show a moving bar without a percentage, for a listing whose
    // length is not known.
    m_progress->setRange(0, determinate ? 100 : 0);
    m_progress->setValue(percent);
    m_progress->setVisible(!m_hidden && isListing());
}

void MoviesBrowser::listingFinished() {
    if (m_progress) m_progress->hide();
    updateFolderText();
}

// The number of cells, not of the controller's entries: during an append the controller may
// already hold more than the model has announced.
int MoviesBrowser::count() const { return int(m_cells.size()); }

const MovieBrowserItem* MoviesBrowser::itemAt(int index) const { return cellAt(index); }

const iTunesMovieCell* MoviesBrowser::cellAt(int index) const {
    // Out of range, -1 included, gives null; refreshEditor() relies on this for "no selection".
    return index >= 0 && size_t(index) < m_cells.size() ? m_cells[size_t(index)].get() : nullptr;
}

QList<int> MoviesBrowser::selectedIndexes() const { return m_view->selectedRows(); }

void MoviesBrowser::selectAll() {
    // One movie is edited at a time: "all" selects the first shown.
    for (int row = 0; row < int(m_cells.size()); ++row)
        if (isShown(row)) {
            m_view->setCurrentIndex(m_model->index(row));
            return;
        }
}

// ---- Covers -------------------------------------------------------------------------------

QImage MoviesBrowser::cover(const QString& path, quint64 version) {
    // Three answers are told apart: no value means the cover is still to come and gives a null
    // image, a null image means the movie has none and gives the ticket, and otherwise the cover
    // itself is returned.
    const std::optional<QImage> cover = m_controller->cover(path, version);
    if (!cover || !cover->isNull() || path.isEmpty()) return cover.value_or(QImage());
    // A movie without a cover shows the ticket, as the editor does.
    if (m_ticket.isNull()) {
        const QImage ticket = iTunesMetadataController::posterPlaceholder();
        // Scaled once to the size a cell draws it at and then shared by the movies without a
        // cover.
        m_ticket = ticket.scaled(cellPictureSize(ticket.size(), m_coverScale), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
    }
    return m_ticket;
}

bool MoviesBrowser::entryVisible(int row) const {
    if (row < 0 || !m_view || m_view->isHidden()) return false;
    // A row hidden by the genre has an empty rectangle, which intersects nothing, so it counts as
    // not visible.
    return m_view->viewport()->rect().intersects(m_view->visualRect(m_model->index(row)));
}

void MoviesBrowser::coverArrived(int row) {
    // A row out of sight needs no repaint; it asks for its cover when it is scrolled into view and
    // painted.
    if (entryVisible(row)) m_view->viewport()->update(m_view->visualRect(m_model->index(row)));
}

// ---- The selected movie -------------------------------------------------------------------

bool MoviesBrowser::saveCurrentMovie() {
    if (!currentMovie()) return false;
    // A field being edited ends its edit first, so that its text is saved too.
    if (m_editor) m_editor->commitEditing();
    const QString file = QFileInfo(currentMovie()->outPath()).fileName();
    // The optional holds the reason for a failure, so an empty one means the movie was saved.
    if (const std::optional<QString> failure = m_controller->saveMovie()) {
        emit saved(false, tr("\u201c%1\u201d could not be saved: %2").arg(file, *failure));
        return false;
    }
    emit saved(true, tr("Saved into \u201c%1\u201d.").arg(file));
    return true;
}

void MoviesBrowser::selectionChanged() {
    if (m_changingSelection) return;
    const QList<int> rows = m_view->selectedRows();
    const int row = rows.isEmpty() ? -1 : rows.first();
    const int currentRow = m_controller->currentRow();
    // Nothing to do when the selection returns to the movie already loaded.
    if (row == currentRow) return;
    // The view has moved on, but the controller still holds the previous movie until showMovie(),
    // so a save made here goes to the right file.
    if (!settleUnsavedEdits()) {
        // Cancelled, or the edits could not be saved: the movie stays selected with
        // them (the editor says why a save failed).
        m_changingSelection = true;
        m_view->setCurrentIndex(m_model->index(currentRow));
        m_changingSelection = false;
        return;
    }
    showMovie(row);
}

bool MoviesBrowser::hasUnsavedEdits() const {
    // Edits can be in two places: already in the movie, or still in an editor field that has not
    // passed them on.
    return m_controller->hasUnsavedEdits() || (m_editor && m_editor->hasPendingEdits());
}

bool MoviesBrowser::settleUnsavedEdits() {
    // A field still being edited counts: its text goes into the movie first.
    if (m_editor) m_editor->commitEditing();
    // True tells the caller that it may leave the movie, false that it must stay. A failed save
    // counts as false too, so the edits are not lost with the change of movie.
    if (!hasUnsavedEdits() || !askToSave) return true;
    // The question names the movie by its name tag, or by its own name if the tag is missing.
    const QString name = currentMovie()->getMetadata().getTag(tag::name).value_or(currentMovie()->name());
    switch (askToSave(name)) {
    case SaveAnswer::Save: return saveCurrentMovie();
    case SaveAnswer::DontSave: return true;
    case SaveAnswer::Cancel: break;
    }
    return false;
}

void MoviesBrowser::showMovie(int row) {
    // Loading comes first, because refreshEditor() and the signal both read the controller's
    // current movie.
    m_controller->loadMovie(row);
    refreshEditor(row);
    emit currentMovieChanged(currentMovie());
}

void MoviesBrowser::refreshEditor(int row) {
    const iTunesMovieCell* cell = cellAt(row);
    const std::shared_ptr<MDI_Movie> movie = m_controller->currentMovie();
    // A row with a cell but no loaded movie is one whose file could not be read; without a cell
    // there is no selection and no message.
    const QString unreadable =
        cell && !movie ? tr("\u201c%1\u201d cannot be read as an MP4 file.").arg(QFileInfo(cell->uid()).fileName())
                       : QString();
    if (showInPane) {
        std::shared_ptr<MDI_Media> item = movie;
        if (!unreadable.isEmpty()) {
            // The pane is handed items, not messages, so the failure travels in a bare movie with
            // the cell's name and path, the text as its warning and the Error status.
            auto failed = std::make_shared<MDI_Movie>();
            failed->setName(cell->name());
            failed->setOutPath(cell->uid());
            failed->setWarnings(unreadable);
            failed->setStatus(MDI_Media::Error);
            item = failed;
        }
        // Without a selection the item is null, and the pane is told so.
        showInPane(item);
        if (m_editor && movie) m_editor->setUnsaved(hasUnsavedEdits());
        return;
    }
    if (!m_editor) return;
    // For an unreadable file the movie is null, so the fields no longer show the previous one when
    // the message appears.
    m_editor->updateFields(std::shared_ptr<MDI_Media>(movie));
    if (!unreadable.isEmpty()) m_editor->showSaveResult(false, unreadable);
}
