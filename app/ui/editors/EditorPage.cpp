/*
 * Runs the controls that the editor pages share: the pop-ups, the poster well and the resize
 * button. wake() takes the controls and connects them once; for each item beginUpdate() clears
 * them and showShared() fills them from curMovie. User choices go straight into curMovie, and
 * every handler that writes to it does nothing while it is null.
 */
#include "EditorPage.h"

#include "EditorNotifications.h"
#include "MDB_Defaults.h"
#include "MDB_Metadata.h"
#include "MDB_SettingsKeys.h"
#include "MDB_Utility.h"
#include "MDI_TvShow.h"
#include "PosterArtwork.h"
#include "UiResources.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>

// Exactly shortHeight still counts as short, here and in toggleHeight(), so the button's state and
// the next toggle agree.
bool EditorPage::isTall(const QWidget* window) { return window && window->height() > shortHeight; }

void EditorPage::toggleHeight(QWidget* window) {
    if (!window) return;
    const int height = window->height() <= shortHeight ? tallHeight : shortHeight;
    window->resize(window->width(), height);
}

EditorPage::EditorPage(QWidget* parent) : InfoPage(parent) {
    openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

EditorPage::~EditorPage() = default;

QStringList EditorPage::genreList() { return MDB_Defaults::value(MDB_SettingsKeys::GenreList).toStringList(); }

void EditorPage::wake(const Shared& shared) {
    ui_ = shared;
    ui_.genre->addItems(genreList());
    for (const QString& name : MDB_Metadata::mediaTypes().allValues()) ui_.mediaTypes->addItem(name);
    for (const QString& name : MDB_Metadata::contentRatings().allValues()) ui_.contentRating->addItem(name);
    // Adding entries to an empty combo box selects the first one; -1 takes that back, so no value
    // appears chosen before an item is shown.
    ui_.genre->setCurrentIndex(-1);
    ui_.mediaTypes->setCurrentIndex(-1);
    ui_.contentRating->setCurrentIndex(-1);
    // activated is sent for user choices only. With currentIndexChanged, filling the boxes in
    // showShared() would write values back into the item.
    connect(ui_.genre, &QComboBox::activated, this, [this] { genreChanged(); });
    connect(ui_.rating, &QComboBox::activated, this, [this] { ratingChanged(); });
    connect(ui_.mediaTypes, &QComboBox::activated, this, [this] { mediaTypeChanged(); });
    connect(ui_.contentRating, &QComboBox::activated, this, [this] { contentRatingChanged(); });
    connect(ui_.resizeButton, &QAbstractButton::clicked, this, [this] { onResizeBtn(); });
    m_posterWell.editor = this;
    ui_.posterWell->setDelegate(&m_posterWell);
    if (ui_.quickViewButton)
        connect(ui_.quickViewButton, &QAbstractButton::clicked, this, [this] { quickViewClicked(); });
    ui_.resizeButton->setCheckable(true);
    ui_.imdbButton->setEnabled(false);
    // The window can also change height without the button, so the button's state is read again on
    // each such notification.
    EditorNotifications::observe<EditorNotifications::WindowDidResize>(
        this, [this](const EditorNotifications::WindowDidResize&) { onResizeApp(); });
    showPoster(QImage());
}

// Clears the page and returns the item only if it is a valid MDI_TvShow, otherwise null with the
// placeholder poster. curMovie is left null: the caller has to store the result there before
// calling showShared(), which dereferences it unchecked.
std::shared_ptr<MDI_TvShow> EditorPage::beginUpdate(const std::shared_ptr<MDI_Media>& item) {
    ui_.imdbButton->setEnabled(false);
    refreshResizeButton();
    ui_.posterRes->clear();
    ui_.genre->setCurrentIndex(-1);
    ui_.mediaTypes->setCurrentIndex(-1);
    ui_.contentRating->setCurrentIndex(-1);
    curMovie.reset();
    auto show = std::dynamic_pointer_cast<MDI_TvShow>(item);
    if (!show || !show->isValid()) {
        showPoster(QImage());
        return {};
    }
    return show;
}

void EditorPage::showShared() {
    MDI_TvShow& item = *curMovie;
    const MDB_Metadata& metadata = item.getMetadata();
    showPoster(item.hasPoster() ? item.getPoster() : QImage());
    ui_.genre->clear();
    const QStringList genres = genreList();
    // The list is read from the defaults again for each item, so a changed genre list shows up
    // here. A genre that is not in the list gives -1: the box shows nothing and the item's tag is
    // left as it is.
    ui_.genre->addItems(genres);
    const std::optional<QString> genre = metadata.getTag(tag::genre);
    ui_.genre->setCurrentIndex(genre ? int(genres.indexOf(*genre)) : -1);
    // wake() filled this box in the dictionary's own order, so a position in the dictionary is
    // also the row in the box. An unknown key gives -1 and clears the choice; the content rating
    // below works the same way.
    const qsizetype kind = MDB_Metadata::mediaTypes().indexOfKey(metadata.mediaKind());
    ui_.mediaTypes->setCurrentIndex(kind >= 0 && kind < ui_.mediaTypes->count() ? int(kind) : -1);
    const qsizetype advisory = MDB_Metadata::contentRatings().indexOfKey(metadata.contentRating());
    ui_.contentRating->setCurrentIndex(advisory >= 0 && advisory < ui_.contentRating->count() ? int(advisory) : -1);

    // The country's ratings; the last one whose code is the item's is selected.
    ui_.rating->clear();
    const QStringList names = item.ratingNames();
    const QStringList codes = item.ratings();
    const QString code = item.ratingCode();
    int selected = 0;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // value(i) gives an empty string when there are fewer codes than names. The size check
        // below keeps such an entry from matching an item without a code. For codes A, B, B and
        // the item's code B, selected ends at 2; with no match it stays 0.
        const QString entryCode = codes.value(i);
        ui_.rating->addItem(entryCode.contains(QLatin1String("TV"), Qt::CaseInsensitive)
                                ? QStringLiteral("TV: %1").arg(names[i])
                                : names[i]);
        if (i < codes.size() && entryCode == code) selected = int(i);
    }
    ui_.rating->setCurrentIndex(names.isEmpty() ? -1 : selected);
    showPosterRes();
}

void EditorPage::showPoster(const QImage& image) {
    if (!ui_.posterWell) return;
    if (image.isNull())
        ui_.posterWell->assignFromResource(QStringLiteral("MovieTicket"));
    else
        ui_.posterWell->assignFromImage(image);
}

void EditorPage::showPosterRes() {
    ui_.posterRes->setText(curMovie ? PosterImageView::sizeText(curMovie->getMetadata().artwork()) : QString());
}

void EditorPage::refreshResizeButton() { ui_.resizeButton->setChecked(isTall(m_window)); }

void EditorPage::genreChanged() {
    if (!curMovie) return;
    const QStringList genres = genreList();
    const int i = ui_.genre->currentIndex();
    // The box row is looked up in a freshly read list, so the range check also covers a list that
    // has become shorter since the box was filled.
    if (i >= 0 && i < genres.size()) curMovie->setTag(genres[i], tag::genre);
}

void EditorPage::ratingChanged() {
    if (!curMovie) return;
    const QStringList codes = curMovie->ratings();
    const int i = ui_.rating->currentIndex();
    // Rows follow the names, while the value comes from the codes; a name without a code changes
    // nothing.
    if (i >= 0 && i < codes.size()) curMovie->setRatingForCountry(curMovie->ratingCountry(), QString(codes[i]));
}

void EditorPage::mediaTypeChanged() {
    if (!curMovie) return;
    const int i = ui_.mediaTypes->currentIndex();
    if (i >= 0 && i < MDB_Metadata::mediaTypes().count())
        curMovie->setMediaType(MDB_Metadata::mediaTypes().objectAtIndex(i));
}

void EditorPage::contentRatingChanged() {
    if (!curMovie) return;
    const int i = ui_.contentRating->currentIndex();
    if (i >= 0 && i < MDB_Metadata::contentRatings().count())
        curMovie->setContentRatingType(MDB_Metadata::contentRatings().objectAtIndex(i));
}

void EditorPage::onResizeBtn() {
    toggleHeight(m_window);
    // The click has already flipped the checkable button by itself, so its state is set again from
    // the height the window really has.
    refreshResizeButton();
}

void EditorPage::onResizeApp() { refreshResizeButton(); }

void EditorPage::quickViewClicked() { emit quickViewRequested(m_window, ui_.posterWell->image()); }

void EditorPage::imageViewMouseUp() {
    // Without thumbnail addresses there is nothing to choose from, so the click is ignored.
    if (!curMovie || curMovie->getMetadata().artworkThumbURLs().isEmpty()) return;
    emit posterChooserRequested(m_window, curMovie);
}

void EditorPage::posterChosen(qint64 selected) {
    if (!curMovie) return;
    showPoster(curMovie->hasPoster() ? curMovie->getPoster() : QImage());
    showPosterRes();
    const QList<QUrl> thumbnails = curMovie->getThumbnails();
    // The poster is redrawn for any value of selected, but the choice is posted only for a real
    // position: with three thumbnails 0 to 2 are posted, -1 and 3 are not.
    if (selected >= 0 && selected < thumbnails.size()) posterChoicePosted(thumbnails[selected]);
}

void EditorPage::imageViewDrop(const QUrl& url) {
    if (!curMovie) return;
    // Dereferences curMovie, so both paths below call it only when an item is set.
    const auto shown = [this, url] {
        showPoster(curMovie->hasPoster() ? curMovie->getPoster() : QImage());
        showPosterRes();
        posterDropPosted(url);
    };
    if (MDB_Utility::isWebAddress(url)) {
        // A web picture is read away from the window's thread: shown once the item took it,
        // if the page still shows that item.
        const std::weak_ptr<MDI_TvShow> item = curMovie;
        // The weak pointer does not keep the item alive during the load. curMovie is tested as
        // well because an expired pointer locks to null, which would equal an empty curMovie and
        // let shown() dereference null.
        PosterArtwork::setFromURL(curMovie, url, this, [this, item, shown](bool taken) {
            if (taken && curMovie && item.lock() == curMovie) shown();
        });
        return;
    }
    curMovie->setArtworkFromURL(url);
    shown();
}

void EditorPage::open(const QUrl& url) {
    // openUrl can be replaced from outside; calling an empty std::function would throw, hence the
    // last test.
    if (url.isValid() && !url.isEmpty() && openUrl) openUrl(url);
}
