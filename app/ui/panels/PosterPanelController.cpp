/*
 * Runs one showing of the thumbnail grid. withParentWindow makes an empty slot for each candidate
 * address, asks ImageCache for the pictures and stays in exec() while thumbnailArrived fills slots
 * and cells. After closing, the selected position goes to PosterArtwork, and artworkChosen reports
 * the outcome. m_thumbnails and m_urls run in parallel, so a position means the same candidate in
 * the grid, in both lists and in the item.
 */
#include "PosterPanelController.h"
#include "ui_PosterPanelController.h"

#include "ImageCache.h"
#include "MDI_Media.h"
#include "PosterArtwork.h"
#include "UiResources.h"

#include <QCloseEvent>
#include <QPainter>
#include <QPushButton>

namespace {
const QString kCellIdentifier = QStringLiteral("cell");
// Thumbnails are read no larger than twice their cell.
const QSize kThumbnailBound(240, 340);

// The "MovieTicket" drawing at a thumbnail's size, on the grid's white.
QImage ticketThumbnail() {
    // RGB32 has no transparency and a new QImage holds undefined pixels, so the white fill must
    // come before the drawing.
    QImage ticket(QSize(120, 180), QImage::Format_RGB32);
    ticket.fill(Qt::white);
    QPainter painter(&ticket);
    painter.drawImage(QPoint(0, 0), UiResources::image(QStringLiteral("MovieTicket"), ticket.size()));
    return ticket;
}
}  // namespace

PosterPanelController::PosterPanelController(QWidget* parent) : QDialog(parent), ui(new Ui::PosterPanelController) {
    ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
    ui->imageBrowser->setCellSize(QSizeF(120, 170));
    ui->imageBrowser->setDataSource(this);
    ui->imageBrowser->setDelegate(this);
    connect(ui->closeBtn, &QPushButton::clicked, this, &PosterPanelController::onClose);
}

PosterPanelController::~PosterPanelController() { delete ui; }

void PosterPanelController::withParentWindow(QWidget* parent, const std::shared_ptr<MDI_Media>& movie) {
    m_curMovie = movie;
    m_thumbnails.clear();
    m_urls = movie ? movie->getMetadata().artworkThumbURLs() : QList<QUrl>();
    if (m_urls.isEmpty()) return;
    // Pictures asked for by an earlier showing may still arrive; their number no longer matches,
    // and thumbnailArrived drops them instead of putting them in this item's slots.
    const quint64 showing = ++m_showing;
    for (int i = 0; i < m_urls.size(); ++i) {
        // The slot is appended before its load starts, so it exists whenever the picture comes.
        m_thumbnails.append(QImage());
        ImageCache::shared().load(m_urls[i], kThumbnailBound, this,
                                  [this, i, showing](const QImage& image) { thumbnailArrived(i, showing, image); });
    }
    // setParent without flags would reset them and turn the dialog into a plain child widget.
    if (parent && parentWidget() != parent->window()) setParent(parent->window(), windowFlags());
    ui->imageBrowser->deselectAllCells();
    ui->imageBrowser->reloadData();
    const qint64 current = movie->getArtworkIndex();
    if (current >= 0 && current < m_urls.size()) ui->imageBrowser->selectCellAtIndex(quint64(current));
    exec();
    hide();
    const quint64 chosen = selected();
    if (chosen == NotFound) return;
    const qint64 index = qint64(chosen);
    // The lambda's copy keeps the item alive until its full-size picture has been read.
    auto item = movie;
    PosterArtwork::setFromIndex(movie, index, this,
                                [this, item, index](bool taken) { emit artworkChosen(item, index, taken); });
}

void PosterPanelController::thumbnailArrived(int index, quint64 showing, const QImage& image) {
    // The range test also covers an item without candidates, which empties the list without taking
    // a new number.
    if (showing != m_showing || index >= m_thumbnails.size()) return;
    m_thumbnails[index] = image.isNull() ? ticketThumbnail() : image;
    if (OSX_CollectionViewCell* cell = ui->imageBrowser->cellAtIndex(quint64(index)))
        cell->setImage(m_thumbnails[index]);
}

quint64 PosterPanelController::selected() const {
    const CollectionIndexSet selection = ui->imageBrowser->selection();
    return selection.empty() ? NotFound : *selection.begin();
}

void PosterPanelController::onClose() { end(); }

void PosterPanelController::end() { done(QDialog::Accepted); }

void PosterPanelController::closeEvent(QCloseEvent* event) {
    end();
    event->accept();
}

quint64 PosterPanelController::numberOfCellsInCollectionView(OSX_CollectionView*) {
    return quint64(m_thumbnails.size());
}

OSX_CollectionViewCell* PosterPanelController::cellForIndex(OSX_CollectionView* view, quint64 index) {
    OSX_CollectionViewCell* cell = view->dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = new OSX_CollectionViewCell(kCellIdentifier);
    cell->setSelectionColor(Qt::blue);
    cell->setPadding(QSizeF(6, 6));
    if (index < quint64(m_thumbnails.size())) cell->setImage(m_thumbnails[int(index)]);
    return cell;
}
