// The presentation page of the information pane: a read-only view of an item from the
// start of its transcode on (poster, HD/SD badge, show, title, descriptions, genre,
// release date, run time "1h 32m 10s", content rating, tag line, votes, score out of 10,
// an episode's season and episode or a movie's budget and revenue, the lists of cast,
// directors, writers and studios, and the links to the home page, trailer and the
// episode's database page). The tags are the item's as the editors show them
// (MDI_Media::tag: the user's extra tags included, which stand apart from the metadata
// once the file is tagged).
//
// The poster and the episode picture keep their own aspect within their frames. The
// page scrolls within the pane when it is taller than the pane, so that showing it
// never makes the window grow.
//
// The episode picture is read away from the main thread (a web address may be slow);
// it shows when it arrives for the item still on show, and the view stays hidden when
// the address gives no image (broken, not an image, too large). Without a poster the
// page shows "MovieTicket".
#pragma once

#include "InfoPage.h"

#include <QImage>
#include <QUrl>

#include <functional>

namespace Ui {
class PresentationController;
}

class PresentationController : public InfoPage {
    Q_OBJECT
public:
    explicit PresentationController(QWidget* parent = nullptr);
    ~PresentationController() override;

    void updateFields(const std::shared_ptr<MDI_Media>& item) override;
    std::shared_ptr<MDI_Media> currentMovie() const { return curMovie; }

    void assignPosterFromResource(const QString& name);
    void assignPosterFromImage(const QImage& image);
    void assignEpisodePosterFromURL(const QUrl& url);
    void onHomepageBtn();
    void onTrailerBtn();
    void onTmdbBtn();
    // Opens web pages (the system's browser unless replaced).
    std::function<void(const QUrl&)> openUrl;
    Ui::PresentationController* ui;

signals:
    // The episode picture of the item on show has been read (shown or not).
    void episodeImageSettled();

private:
    std::shared_ptr<MDI_Media> curMovie;
    quint64 m_episodeRequest = 0;
};
