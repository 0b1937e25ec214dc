// What the episode, season and series editors share: the item on show (an episode,
// MDI_TvShow), the pop-ups of genre, rating, media kind and advisory, the poster well
// with its size label, the disabled IMDb button, and the button that toggles the main
// window between 704 and 768 pixels of height (on while the window is taller than 704;
// refreshed when "cWINDOW_DID_RESIZE" arrives).
//
// The editors write every change straight into the item; there is no buffer. Without an
// item (none, or one whose status is 0) every edit does nothing.
//
// The sheets that the editors open are built elsewhere: the editors ask for them with a
// request signal and the handler (connected directly) runs the sheet and reports back
// (posterChosen, searchFinished). The web pages open through `openUrl`.
#pragma once

#include "InfoPage.h"
#include "PosterImageView.h"

#include <QImage>
#include <QUrl>

#include <functional>
#include <optional>

class MDI_Media;
class MDI_TvShow;
class QAbstractButton;
class QComboBox;
class QLabel;

class EditorPage : public InfoPage {
    Q_OBJECT
public:
    static constexpr int shortHeight = 704;
    static constexpr int tallHeight = 768;
    // The window is taller than 704 pixels.
    static bool isTall(const QWidget* window);
    // A window of at most 704 pixels becomes 768 high, a taller one 704; its position
    // and width stay.
    static void toggleHeight(QWidget* window);

    explicit EditorPage(QWidget* parent = nullptr);
    ~EditorPage() override;

    std::shared_ptr<MDI_TvShow> currentMovie() const { return curMovie; }

    // Opens web pages (the system's browser unless replaced).
    std::function<void(const QUrl&)> openUrl;

    // Actions of the shared controls.
    void genreChanged();
    void ratingChanged();
    void mediaTypeChanged();
    void contentRatingChanged();
    void onResizeBtn();
    void onResizeApp();
    void quickViewClicked();
    // The poster well (a PosterImageView): a click asks for the poster chooser when the item has thumbnails;
    // the chooser's handler then calls posterChosen with the chosen position (-1 none).
    void imageViewMouseUp();
    void posterChosen(qint64 selected);
    // A file or web address dropped on the poster becomes the item's artwork.
    void imageViewDrop(const QUrl& url);

signals:
    // Run the poster chooser over `window` for the item, then call posterChosen.
    void posterChooserRequested(QWidget* window, std::shared_ptr<MDI_Media> item);
    // Show the image in the poster viewer over `window`.
    void quickViewRequested(QWidget* window, QImage image);
    // Run the search-results sheet over `window` for the item, with name replacement.
    void searchRequested(QWidget* window, std::shared_ptr<MDI_Media> item, bool replaceName);

protected:
    struct Shared {
        QComboBox* genre = nullptr;
        QComboBox* rating = nullptr;
        QComboBox* mediaTypes = nullptr;
        QComboBox* contentRating = nullptr;
        PosterImageView* posterWell = nullptr;
        QLabel* posterRes = nullptr;
        QAbstractButton* imdbButton = nullptr;
        QAbstractButton* resizeButton = nullptr;
        QAbstractButton* quickViewButton = nullptr;
    };
    // Wakes the shared controls: fills the pop-ups, connects the actions and observes
    // "cWINDOW_DID_RESIZE" for the editor's life.
    void wake(const Shared& shared);
    // The first steps of showing an item: buttons refreshed, selections cleared. Answers
    // the item to hold (none for none or an item whose status is 0).
    std::shared_ptr<MDI_TvShow> beginUpdate(const std::shared_ptr<MDI_Media>& item);
    // The shared controls for the held item: poster, genre, media kind, advisory,
    // rating, poster size.
    void showShared();
    void showPoster(const QImage& image);
    void showPosterRes();
    void refreshResizeButton();
    // After a choice in the poster chooser, and after a drop: what the editor posts.
    virtual void posterChoicePosted(const QUrl& thumbnail) { (void)thumbnail; }
    virtual void posterDropPosted(const QUrl& url) { (void)url; }
    void open(const QUrl& url);

    static QStringList genreList();
    std::shared_ptr<MDI_TvShow> curMovie;
    Shared ui_;
    bool m_filling = false;

private:
    // Hands the poster well's clicks and drops to the editor.
    struct PosterWell : PosterImageViewDelegate {
        EditorPage* editor = nullptr;
        void imageViewMouseUp(QMouseEvent*, PosterImageView*) override { editor->imageViewMouseUp(); }
        void imageViewDrop(const QUrl& url, PosterImageView*) override { editor->imageViewDrop(url); }
    };
    PosterWell m_posterWell;
};
