/*
 * Shows one picture scaled into the widget and passes clicks and drops to a delegate. The assign
 * methods end in showImage, which stores the picture, schedules a repaint and emits imageChanged.
 * Each accepted assignment raises m_generation, and a finished read compares its own number with
 * it, so a late result can't replace a newer picture.
 */
#include "PosterImageView.h"

#include "ImageCache.h"
#include "UiResources.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPainter>

namespace {
// Posters are read no larger than this: sharp in any editor, bounded in memory.
const QSize kPosterBound(1000, 1500);
}  // namespace

QString PosterImageView::sizeText(const QImage& image) {
    if (image.isNull() || image.size().isEmpty()) return QString();
    return QStringLiteral("%1x%2").arg(image.width()).arg(image.height());
}

PosterImageView::PosterImageView(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void PosterImageView::showImage(const QImage& image) {
    m_image = image;
    update();
    emit imageChanged();
}

// An unknown name changes nothing: a read in progress keeps its generation and still shows its
// picture.
void PosterImageView::assignFromResource(const QString& name) {
    const QImage image = UiResources::image(name);
    if (image.isNull()) return;
    ++m_generation;
    m_loading = false;
    showImage(image);
}

void PosterImageView::assignFromImage(const QImage& image) {
    if (image.isNull()) return;
    ++m_generation;
    m_loading = false;
    showImage(image);
}

void PosterImageView::assignFromURL(const QUrl& url) {
    // The old picture stays until the read ends. With reads 1 and 2 started in turn, the callback
    // of 1 finds m_generation at 2 and returns, leaving m_loading true for read 2.
    const quint64 generation = ++m_generation;
    m_loading = true;
    ImageCache::shared().load(url, kPosterBound, this, [this, generation](const QImage& image) {
        // A later picture wins over an earlier read.
        if (generation != m_generation) return;
        m_loading = false;
        showImage(image.isNull() ? UiResources::image(QStringLiteral("MovieTicket")) : image);
    });
}

QRectF PosterImageView::imageRect() const {
    if (m_image.isNull()) return QRectF();
    // Small pictures are enlarged too: 100x100 in a 200x300 view becomes 200x200, with 50 free
    // above and below.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void PosterImageView::paintEvent(QPaintEvent*) {
    if (m_image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(imageRect(), m_image);
}

void PosterImageView::mousePressEvent(QMouseEvent* event) {
    if (m_delegate) m_delegate->imageViewMouseDown(event, this);
    event->accept();
}

void PosterImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_delegate) m_delegate->imageViewMouseUp(event, this);
    event->accept();
}

// Takes any drag; what it carries is checked on the drop.
void PosterImageView::dragEnterEvent(QDragEnterEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void PosterImageView::dragMoveEvent(QDragMoveEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void PosterImageView::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    QUrl url;
    if (data && data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        // A local file wins wherever it stands in the list; without one, only the first address is
        // considered, and it needs a scheme.
        for (const QUrl& u : urls)
            if (u.isLocalFile()) {
                url = u;
                break;
            }
        if (url.isEmpty() && !urls.isEmpty() && urls.first().isValid() && !urls.first().scheme().isEmpty())
            url = urls.first();
    }
    if (url.isEmpty()) {
        event->ignore();
        return;
    }
    if (m_delegate) m_delegate->imageViewDrop(url, this);
    // Reports a copy even if a move was proposed, so the drag's source has no reason to remove its
    // file.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
