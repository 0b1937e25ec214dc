// The poster chooser: a sheet with a grid of the item's poster thumbnails (the web
// database's candidates, in the order of the item's metadata), the current poster
// selected. Closing it with a poster selected gives the item that poster: its full-size
// picture is read away from the main thread and the item takes it with
// setArtworkFromIndex once it is there, when `artworkChosen` is emitted. Closing
// without a selection leaves the item as it was; an item without candidates opens no
// sheet at all.
//
// Entry point for the editors (episode, season, series, movie and tag editors): create
// one chooser on first use, keep it, call withParentWindow(window, item) from the poster
// well's click, and on `artworkChosen` show the item's new poster and tell the browser
// ("metadataViewUpdate" with the chosen thumbnail address).
//
// The thumbnails are read away from the main thread too (ImageCache, bounded): each cell
// shows the placeholder until its picture is there, and the "MovieTicket" drawing for an
// address that gives none (broken, too large, not a picture); the cells keep the
// positions of the candidate list either way, as the chosen position goes back to the
// item. Main thread only.
#pragma once

#include "OSX_CollectionView.h"

#include <QDialog>
#include <QImage>
#include <QList>
#include <QUrl>

#include <memory>

class MDI_Media;

namespace Ui {
class PosterPanelController;
}

class PosterPanelController : public QDialog, public OSX_CollectionViewDataSource, public OSX_CollectionViewDelegate {
    Q_OBJECT
public:
    static constexpr quint64 NotFound = OSX_CollectionView::NotFound;

    explicit PosterPanelController(QWidget* parent = nullptr);
    ~PosterPanelController() override;

    // Shows the chooser on `parent` for `movie` and returns when it has been closed.
    void withParentWindow(QWidget* parent, const std::shared_ptr<MDI_Media>& movie);
    // The first selected position, or NotFound.
    quint64 selected() const;
    void onClose();
    void end();

    // The thumbnails as they stand (null while one is read).
    const QList<QImage>& thumbnails() const { return m_thumbnails; }
    // The thumbnails' addresses of the last showing.
    const QList<QUrl>& thumbnailURLs() const { return m_urls; }

    // OSX_CollectionViewDataSource
    quint64 numberOfCellsInCollectionView(OSX_CollectionView* view) override;
    OSX_CollectionViewCell* cellForIndex(OSX_CollectionView* view, quint64 index) override;

    Ui::PosterPanelController* ui;

signals:
    // The item has taken the poster at `index` of its candidates (false: it could not be read).
    void artworkChosen(std::shared_ptr<MDI_Media> movie, qint64 index, bool taken);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void thumbnailArrived(int index, quint64 showing, const QImage& image);

    QList<QImage> m_thumbnails;
    QList<QUrl> m_urls;
    std::shared_ptr<MDI_Media> m_curMovie;
    quint64 m_showing = 0;
};
