// The poster well of the editors: shows one picture scaled to fit (keeping its shape),
// reports clicks and dropped files or web addresses to its delegate, and never changes
// its picture on a drop (the delegate decides).
//
// assignFromResource and assignFromImage replace the picture only with a valid one.
// assignFromURL reads the address away from the main thread (ImageCache, bounded); the
// picture shows when it is there, unless another picture has been assigned meanwhile.
// An address that gives no picture (broken, too large, not a picture) shows the
// "MovieTicket" drawing. A drop carries the first file of the drag, else its first web
// address; plain text is refused. Main thread only.
#pragma once

#include <QImage>
#include <QUrl>
#include <QWidget>

class PosterImageView;

// What the poster well tells its owner; every method is optional.
class PosterImageViewDelegate {
public:
    virtual ~PosterImageViewDelegate() = default;
    virtual void imageViewMouseDown(QMouseEvent*, PosterImageView*) {}
    virtual void imageViewMouseUp(QMouseEvent*, PosterImageView*) {}
    virtual void imageViewDrop(const QUrl&, PosterImageView*) {}
};

class PosterImageView : public QWidget {
    Q_OBJECT
public:
    explicit PosterImageView(QWidget* parent = nullptr);

    // The size label beside a well: "WxH" of `image`, empty without one.
    static QString sizeText(const QImage& image);

    // An image of the application's resources by name ("MovieTicket", ...).
    void assignFromResource(const QString& name);
    void assignFromURL(const QUrl& url);
    void assignFromImage(const QImage& image);
    QImage image() const { return m_image; }
    // True while a picture asked for by assignFromURL is being read.
    bool isLoading() const { return m_loading; }

    PosterImageViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(PosterImageViewDelegate* delegate) { m_delegate = delegate; }

    // Where the picture is drawn in the view.
    QRectF imageRect() const;
    QSize sizeHint() const override { return QSize(200, 300); }

signals:
    // The picture shown has changed.
    void imageChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showImage(const QImage& image);

    QImage m_image;
    PosterImageViewDelegate* m_delegate = nullptr;
    quint64 m_generation = 0;
    bool m_loading = false;
};
