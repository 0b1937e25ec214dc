/*
 * Shows one media item on an editor page and writes the user's changes into the item as they are
 * made. updateFields first stores text still being typed into the item shown so far, then clears
 * the page and fills it from the new item. User edits arrive through widget signals, go into the
 * item, and end in changed(), which emits `edited`; m_updating keeps the page's own filling from
 * counting as an edit. The item is held as a plain pointer, and as a shared one too when it was
 * given that way; searching, choosing a poster and taking a web picture need the shared one.
 */
#include "iTunesMetadataController.h"

#include "PosterImageView.h"
#include "TrackTableModel.h"
#include "UiResources.h"
#include "VideoFields.h"
#include "ui_iTunesMetadataController.h"

#include <EditorNotifications.h>
#include <MDB_Defaults.h>
#include <MDB_Devices.h>
#include <MDB_Metadata.h>
#include <MDB_SettingsKeys.h>
#include <MDB_Utility.h>
#include <MDI_Media.h>
#include <PosterArtwork.h>
#include <Title.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMetaMethod>
#include <QMimeData>
#include <QPixmap>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>

namespace {

// The two heights the resize button switches between; a window taller than the short one counts as
// enlarged.
constexpr int kShortHeight = 704;
constexpr int kTallHeight = 768;
// The release date picker shows nothing at this date.
const QDate kNoDate(1900, 1, 1);

// Read from the settings at each call, so positions in the genre pop-up are valid only against a
// list that has not changed since; genreChanged checks the range for that reason.
QStringList genreList() { return MDB_Defaults::value(MDB_SettingsKeys::GenreList).toStringList(); }

}  // namespace

// Passes the poster view's mouse and drop events on to the editor, so that the editor need not be
// a PosterImageViewDelegate itself.
struct iTunesMetadataController::PosterWell : PosterImageViewDelegate {
    iTunesMetadataController* editor = nullptr;
    void imageViewMouseUp(QMouseEvent*, PosterImageView*) override { editor->imageViewMouseUp(); }
    void imageViewDrop(const QUrl& url, PosterImageView*) override { editor->posterDropped(url); }
};

iTunesMetadataController::iTunesMetadataController(QWidget* parent)
    : QWidget(parent), ui(new Ui::iTunesMetadataController), m_posterWell(std::make_unique<PosterWell>()) {
    ui->setupUi(this);
    m_posterWell->editor = this;
    ui->posterWell->setDelegate(m_posterWell.get());
    ui->genre->addItems(genreList());
    // The entries are added in table order, as updateFields and the change handlers use the
    // pop-up's index as the index into the same table.
    for (const QString& name : MDB_Metadata::mediaTypes().allValues()) ui->mediaTypes->addItem(name);
    for (const QString& name : MDB_Metadata::contentRatings().allValues()) ui->contentRating->addItem(name);
    // An SD rendition needs an SD device, so HD devices are not offered.
    for (const QString& device : MDB_Devices::deviceNames())
        if (!MDB_Devices::isHD(device)) ui->secondaryDevice->addItem(device);
    ui->secondaryDevice->setCurrentIndex(
        ui->secondaryDevice->findText(MDB_Defaults::stringValue(MDB_SettingsKeys::SecondaryDevice)));
    ui->releaseDate->setMinimumDate(kNoDate);
    // Qt shows the special text when the picker is at its minimum date, and an empty string would
    // turn this off; hence a blank.
    ui->releaseDate->setSpecialValueText(QStringLiteral(" "));
    ui->searchButton->setToolTip(tr("Look the movie up in the web database and take the tags of a result"));
    ui->longDescription->installEventFilter(this);
    m_audio = TrackTableModel::attach(ui->audioTracks, TrackTableModel::Audio, this);
    m_subtitles = TrackTableModel::attach(ui->subtitleTracks, TrackTableModel::Subtitle, this);
    for (TrackTableModel* model : {m_audio, m_subtitles})
        connect(model, &TrackTableModel::trackEdited, this, &iTunesMetadataController::changed);
    // The track tables are as tall as their rows (at least their designed height, at
    // most six rows), whatever room the page leaves: an edit never makes them grow.
    for (QTableView* table : {ui->audioTracks, ui->subtitleTracks}) {
        // Read once, before setFixedHeight below overwrites the minimum height that it comes from.
        const int designed = table->minimumHeight();
        table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto fit = [table, designed] {
            const int rows = std::min(table->model()->rowCount(), 6);
            // For example, with a header of 24, rows of 30, a scroll bar of 14 and a frame of 1,
            // three rows need 24 + 90 + 14 + 2 = 130; a designed height of 100 then gives 130. One
            // row needs 70 and keeps 100.
            const int height = table->horizontalHeader()->sizeHint().height() +
                               rows * table->verticalHeader()->defaultSectionSize() +
                               table->horizontalScrollBar()->sizeHint().height() + 2 * table->frameWidth();
            table->setFixedHeight(std::max(designed, height));
        };
        // The models report a new title by a reset, so the height follows with each item shown.
        connect(table->model(), &QAbstractItemModel::modelReset, table, fit);
        connect(table->model(), &QAbstractItemModel::layoutChanged, table, fit);
        fit();
    }
    // The model sends burnToggled before trackEdited, so the foreign search is already off in the
    // item when `edited` goes out.
    connect(m_subtitles, &TrackTableModel::burnToggled, this, [this](bool burned) {
        if (m_item && burned) m_item->setSearchForeign(false);
    });

    // `true` marks a field as a list of names. The file name is not a tag and is left out:
    // fileNameEdited, commitEditing and hasPendingEdits treat it separately.
    m_fields = TagFields({
        {ui->movieTitle, tag::name},
        {ui->shortDescription, tag::description},
        {ui->longDescription, tag::longDescription},
        {ui->studio, tag::studio},
        {ui->sortName, tag::sortName},
        {ui->contentID, tag::contentID},
        {ui->cast, tag::cast, true},
        {ui->directors, tag::director, true},
        {ui->producers, tag::producers, true},
        {ui->writers, tag::screenwriters, true},
    });
    // Line edits are stored when editing finishes; the long description is stored from eventFilter
    // when it loses the focus.
    for (const TagField& binding : m_fields.fields())
        if (auto* line = qobject_cast<QLineEdit*>(binding.field))
            connect(line, &QLineEdit::editingFinished, this, [this, line] { textEdited(line); });
    connect(ui->fileName, &QLineEdit::editingFinished, this, &iTunesMetadataController::fileNameEdited);
    // `activated` and `clicked` come from the user alone, so filling the page does not trigger
    // these handlers. dateChanged below also fires for setDate, which is why releaseDateChanged
    // tests m_updating.
    connect(ui->genre, &QComboBox::activated, this, &iTunesMetadataController::genreChanged);
    connect(ui->rating, &QComboBox::activated, this, &iTunesMetadataController::ratingChanged);
    connect(ui->mediaTypes, &QComboBox::activated, this, &iTunesMetadataController::mediaTypeChanged);
    connect(ui->contentRating, &QComboBox::activated, this, &iTunesMetadataController::contentRatingChanged);
    connect(ui->titleSelect, &QComboBox::activated, this, &iTunesMetadataController::titleChanged);
    connect(ui->secondaryDevice, &QComboBox::activated, this, &iTunesMetadataController::secondaryDeviceChanged);
    connect(ui->makeHDSD, &QCheckBox::clicked, this, &iTunesMetadataController::makeHDSDChanged);
    connect(ui->filterDecomb, &QCheckBox::clicked, this, [this](bool on) {
        // The comma keeps both calls under the condition: without an item nothing is set and
        // nothing reported.
        if (m_item) m_item->setDecomb(on), changed();
    });
    connect(ui->filterDenoise, &QCheckBox::clicked, this, [this](bool on) {
        if (m_item) m_item->setDenoise(on), changed();
    });
    connect(ui->filterDetelecine, &QCheckBox::clicked, this, [this](bool on) {
        if (m_item) m_item->setDetelecine(on), changed();
    });
    connect(ui->filterDeblock, &QCheckBox::clicked, this, [this](bool on) {
        if (m_item) m_item->setDeblock(on), changed();
    });
    connect(ui->releaseDate, &QDateEdit::dateChanged, this, &iTunesMetadataController::releaseDateChanged);
    connect(ui->resizeButton, &QToolButton::clicked, this, &iTunesMetadataController::onResizeBtn);
    connect(ui->tmdbButton, &QPushButton::clicked, this, &iTunesMetadataController::onTmdbBtn);
    connect(ui->quickViewButton, &QPushButton::clicked, this, &iTunesMetadataController::quickViewClicked);
    connect(ui->searchButton, &QPushButton::clicked, this, &iTunesMetadataController::searchClicked);
    connect(ui->saveButton, &QPushButton::clicked, this, [this] {
        if (m_item) emit saveRequested();
    });
    EditorNotifications::observe<EditorNotifications::WindowDidResize>(
        this, [this](const EditorNotifications::WindowDidResize&) { onResizeApp(); });
    // Both calls use the track models, and the second uses the field table, so they come after all
    // the set-up above.
    setFinishedFile(false);
    updateFields(nullptr);
}

iTunesMetadataController::~iTunesMetadataController() {
    // The poster view is a child widget, destroyed by the QWidget base after this object's
    // members; without this it would outlive m_posterWell while still pointing to it.
    ui->posterWell->setDelegate(nullptr);
    delete ui;
}

QImage iTunesMetadataController::posterPlaceholder() {
    const QImage ticket = UiResources::image(QStringLiteral("MovieTicket"), QSize(200, 300));
    if (!ticket.isNull()) return ticket;
    // A new QImage holds uninitialised pixels, so it has to be filled before use.
    QImage empty(QSize(200, 300), QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);
    return empty;
}

// The button's state depends on the window's height, so it is brought up to date with the new
// window.
void iTunesMetadataController::setWindow(QWidget* window) {
    m_window = window;
    onResizeApp();
}

// Switches the page between a movie still to be encoded and a finished file. Tags stay editable in
// both; for a finished file the save controls appear, while the encoding settings, the file name
// and the choice of tracks are locked.
void iTunesMetadataController::setFinishedFile(bool finished) {
    m_finished = finished;
    ui->encodeGroup->setEnabled(!finished);
    ui->encodeGroup->setToolTip(finished ? tr("A finished movie: nothing is encoded again") : QString());
    ui->fileName->setReadOnly(finished);
    ui->saveButton->setVisible(finished);
    ui->saveStatus->setVisible(finished);
    m_audio->setInclusionFixed(finished);
    m_subtitles->setInclusionFixed(finished);
}

// ---- Showing an item --------------------------------------------------------------------

void iTunesMetadataController::clearFields() {
    // Called with m_updating set: the old item is still in m_item here, and setDate below emits
    // dateChanged, which would otherwise erase that item's release date.
    ui->filterDecomb->setChecked(false);
    ui->filterDenoise->setChecked(false);
    ui->filterDetelecine->setChecked(false);
    ui->filterDeblock->setChecked(false);
    ui->imdbButton->setEnabled(false);
    onResizeApp();
    m_fields.clear();
    for (QLineEdit* field : {ui->fileName, ui->runTime, ui->videoInput}) field->clear();
    // The full format is restored first, as the item shown before may have left the picker on a
    // year alone.
    ui->releaseDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_yearOnly = false;
    ui->releaseDate->setDate(kNoDate);
    for (QComboBox* popup : {ui->genre, ui->rating, ui->mediaTypes, ui->contentRating, ui->titleSelect})
        popup->setCurrentIndex(-1);
    ui->titleSelect->clear();
    ui->rating->clear();
    ui->posterRes->clear();
    ui->saveStatus->clear();
    ui->saveButton->setEnabled(false);
    ui->searchButton->setEnabled(false);
}

// The other overload fills the page and drops m_shared. It leaves m_item null for an invalid item,
// so the comparison fails and m_shared stays empty, which keeps the search button disabled.
void iTunesMetadataController::updateFields(const std::shared_ptr<MDI_Media>& item) {
    updateFields(item.get());
    if (m_item == item.get()) m_shared = item;
    ui->searchButton->setEnabled(m_shared != nullptr);
}

// An item given by plain pointer has to stay alive until another one, or none, is shown:
// commitEditing still writes into it at the start of the next call.
void iTunesMetadataController::updateFields(MDI_Media* item) {
    // An edit still being typed belongs to the item it was typed for.
    commitEditing();
    m_updating = true;
    clearFields();
    m_item = nullptr;
    m_shared.reset();
    if (!item || !item->isValid()) {
        // The message is only displayed: m_item stays null, so text typed over it is stored
        // nowhere.
        if (item) ui->movieTitle->setText(tr("Has no valid Title!"));
        ui->posterWell->assignFromImage(posterPlaceholder());
        reloadTracks();
        m_updating = false;
        return;
    }
    // The genre list may have changed in the settings since the last item, and the index chosen
    // below counts in the present list.
    ui->genre->clear();
    ui->genre->addItems(genreList());
    m_item = item;
    showPoster();

    const MDI_Media::TitleList titles = item->getTitles();
    for (const auto& title : titles) ui->titleSelect->addItem(QString::number(quint64(title->ID())));
    // mainTitle is used as a position in the list, not as the title's ID, which is what the
    // entries show.
    ui->titleSelect->setCurrentIndex(titles.isEmpty() ? -1 : int(item->mainTitle()));
    ui->filterDecomb->setChecked(item->decomb());
    ui->filterDenoise->setChecked(item->denoise());
    ui->filterDetelecine->setChecked(item->detelecine());
    ui->filterDeblock->setChecked(item->deblock());
    ui->secondaryDevice->setCurrentIndex(ui->secondaryDevice->findText(item->secondaryDevice()));
    const std::shared_ptr<Title> main = item->getMainTitle();
    ui->runTime->setText(main ? main->duration() : QStringLiteral("--:--:--"));
    videoFields().show(main.get(), *item);

    const MDB_Metadata& metadata = item->getMetadata();
    // Filling also clears the fields' edit marks, so the page starts with nothing pending.
    m_fields.fill(*item);
    ui->fileName->setText(item->name());
    ui->fileName->setCursorPosition(0);
    const QString release = item->tag(tag::releaseDate).trimmed();
    static const QRegularExpression year(QStringLiteral("^\\d{4}$"));
    // "1999" is shown as a year and kept internally as 1999-01-01. "1900" is not taken this way,
    // because its first of January is the picker's empty date.
    if (year.match(release).hasMatch() && release.toInt() > kNoDate.year()) {
        // A date tag of a year alone ("1999") shows its year, and stays a year when edited.
        m_yearOnly = true;
        ui->releaseDate->setDisplayFormat(QStringLiteral("yyyy"));
        ui->releaseDate->setDate(QDate(release.toInt(), 1, 1));
    } else if (!release.isEmpty()) {
        // The first ten characters are the day: "1999-03-31T07:00:00Z" gives 1999-03-31. Text that
        // is no date leaves the picker empty, and the tag keeps its value.
        const QDate date = QDate::fromString(release.left(10), Qt::ISODate);
        if (date.isValid()) ui->releaseDate->setDate(date);
    }
    ui->genre->setCurrentIndex(int(genreList().indexOf(item->tag(tag::genre))));
    const qsizetype kind = MDB_Metadata::mediaTypes().indexOfKey(metadata.mediaKind());
    // An index past the entries leaves the pop-up without a selection instead of showing a wrong
    // one.
    ui->mediaTypes->setCurrentIndex(kind < ui->mediaTypes->count() ? int(kind) : -1);
    const qsizetype advisory = MDB_Metadata::contentRatings().indexOfKey(metadata.contentRating());
    ui->contentRating->setCurrentIndex(advisory < ui->contentRating->count() ? int(advisory) : -1);

    const QStringList codes = item->ratings();
    const QStringList names = item->ratingNames();
    // The first rating is displayed when none matches the item's code; this selects an entry on
    // the page and stores nothing.
    int selected = codes.isEmpty() ? -1 : 0;
    for (int i = 0; i < codes.size(); ++i) {
        // A code without a matching name is shown as itself, so the entries keep the positions of
        // the codes that ratingChanged looks up.
        const QString name = i < names.size() ? names[i] : codes[i];
        ui->rating->addItem(codes[i].contains(QLatin1String("TV"), Qt::CaseInsensitive) ? tr("TV: %1").arg(name)
                                                                                        : name);
        if (codes[i] == item->ratingCode()) selected = i;
    }
    ui->rating->setCurrentIndex(selected);
    ui->tmdbButton->setEnabled(metadata.tmdbEpisode().isValid() || metadata.tmdb().isValid());
    reloadTracks();
    m_updating = false;
}

void iTunesMetadataController::showPoster() {
    ui->posterWell->assignFromImage(m_item && m_item->hasPoster() ? m_item->getPoster() : posterPlaceholder());
    showPosterRes();
}

void iTunesMetadataController::showPosterRes() {
    // The size is given for a real poster only; a default QSize is invalid and leaves the text
    // empty, so the placeholder's size does not appear.
    const QSize size = m_item && m_item->hasPoster() ? m_item->getPoster().size() : QSize();
    ui->posterRes->setText(size.isValid() ? QStringLiteral("%1x%2").arg(size.width()).arg(size.height()) : QString());
}

VideoFields iTunesMetadataController::videoFields() const {
    // The order follows the members of VideoFields. The null is the planned output, which this
    // page does not show.
    return {ui->videoInput, nullptr, ui->makeHDSD, ui->secondaryDevice};
}

void iTunesMetadataController::updateVideoFields(const Title& title) {
    if (m_item) videoFields().show(&title, *m_item);
}

// ---- Edits ---------------------------------------------------------------------------------

void iTunesMetadataController::changed() {
    // The common end of the edit handlers: silent while the page is being filled or shows no item.
    if (!m_updating && m_item) emit edited();
}

void iTunesMetadataController::setUnsaved(bool unsaved) {
    ui->saveButton->setEnabled(m_item && unsaved);
    if (unsaved)
        ui->saveStatus->setText(tr("Edited: not saved into the file yet."));
    else if (ui->saveStatus->text() == tr("Edited: not saved into the file yet."))
        ui->saveStatus->clear();
}

void iTunesMetadataController::showSaveResult(bool ok, const QString& message) {
    ui->saveStatus->setText(message);
    QPalette palette = ui->saveStatus->palette();
    palette.setColor(QPalette::WindowText, ok ? QColor(0, 110, 0) : QColor(170, 0, 0));
    ui->saveStatus->setPalette(palette);
    // After a failure the button keeps its state, so the user can try again.
    if (ok) ui->saveButton->setEnabled(false);
}

// Stores what was typed but not finished. Several pending tag fields are reported together by one
// changed(); the file name reports its own change through fileNameEdited.
void iTunesMetadataController::commitEditing() {
    if (!m_item || m_updating) return;
    const bool stored = m_fields.commitPending(*m_item);
    if (ui->fileName->isModified()) fileNameEdited();
    if (stored) changed();
}

bool iTunesMetadataController::hasPendingEdits() const {
    // The name of a finished file is left out, as fileNameEdited would not store it either.
    return m_item && !m_updating && (m_fields.hasPending() || (!m_finished && ui->fileName->isModified()));
}

void iTunesMetadataController::textEdited(QWidget* field) {
    if (!m_item || m_updating) return;
    if (m_fields.store(field, *m_item)) changed();
}

void iTunesMetadataController::fileNameEdited() {
    // Cleared before changed(), so that a receiver of `edited` which calls back into commitEditing
    // does not store the name a second time.
    ui->fileName->setModified(false);
    if (!m_item || m_updating || m_finished) return;
    const QString name = ui->fileName->text();
    // The item takes the new name only if its output path accepted it, which keeps the two in
    // step.
    if (m_item->replaceNameInOutPath(name)) m_item->setName(name);
    changed();
}

void iTunesMetadataController::genreChanged(int index) {
    const QStringList genres = genreList();
    if (!m_item || index < 0 || index >= genres.size()) return;
    m_item->setTag(genres[index], tag::genre);
    changed();
}

void iTunesMetadataController::ratingChanged(int index) {
    // The codes are read from the item again and have to be in the order in which updateFields
    // listed them.
    const QStringList codes = m_item ? m_item->ratings() : QStringList();
    if (!m_item || index < 0 || index >= codes.size()) return;
    m_item->setRatingCode(codes[index]);
    // The code is also recorded under the item's current rating country, besides being set as the
    // item's own code.
    m_item->setRatingForCountry(m_item->ratingCountry(), codes[index]);
    changed();
}

void iTunesMetadataController::mediaTypeChanged(int index) {
    const auto& table = MDB_Metadata::mediaTypes();
    if (!m_item || index < 0 || index >= table.count()) return;
    // The pop-up was filled from this table in the same order, so the index leads straight to the
    // entry.
    m_item->setMediaType(table.objectAtIndex(index));
    changed();
}

void iTunesMetadataController::contentRatingChanged(int index) {
    const auto& table = MDB_Metadata::contentRatings();
    if (!m_item || index < 0 || index >= table.count()) return;
    m_item->setContentRatingType(table.objectAtIndex(index));
    changed();
}

// Makes another title the main one and refreshes what depends on it: run time, video line and
// track tables. The item is switched first, as assignIfHD and getMainTitle come after the choice
// and work on the new title.
void iTunesMetadataController::titleChanged(int index) {
    if (!m_item || index < 0 || index >= m_item->getTitles().size()) return;
    m_item->setMainTitle(index);
    m_item->assignIfHD();
    const std::shared_ptr<Title> title = m_item->getMainTitle();
    if (!title) return;
    ui->runTime->setText(title->duration());
    updateVideoFields(*title);
    reloadTracks();
    // A combed title turns both filters on, in the item and on the page, since setChecked does not
    // emit `clicked`. A title without combing leaves the filters as they are.
    if (title->combing()) {
        m_item->setDecomb(true);
        m_item->setDetelecine(true);
        ui->filterDecomb->setChecked(true);
        ui->filterDetelecine->setChecked(true);
    }
    changed();
}

void iTunesMetadataController::makeHDSDChanged(bool on) {
    if (!m_item) return;
    m_item->setCreateHDSD(on);
    ui->secondaryDevice->setEnabled(on);
    changed();
}

void iTunesMetadataController::secondaryDeviceChanged(int index) {
    if (!m_item || index < 0) return;
    // Stored by name, not by index: the pop-up lists just the non-HD devices, so its positions
    // differ from those in deviceNames.
    m_item->setSecondaryDevice(ui->secondaryDevice->itemText(index));
    changed();
}

void iTunesMetadataController::releaseDateChanged() {
    if (!m_item || m_updating) return;
    const QDate date = ui->releaseDate->date();
    // The picker at its empty date means no release date: an empty value is stored. Otherwise a
    // tag that was "1999" becomes "2001" when the year is changed, while one that was a full day
    // becomes, for example, "2001-05-04".
    if (date == kNoDate)
        m_item->setTag(QString(), tag::releaseDate);
    else
        m_item->setTag(m_yearOnly ? QString::number(date.year()) : date.toString(Qt::ISODate), tag::releaseDate);
    changed();
}

// ---- Window height, web page, poster ---------------------------------------------------------

void iTunesMetadataController::onResizeBtn() {
    if (!m_window) return;
    const QRect frame = m_window->geometry();
    // A height of 704 or less becomes 768 and anything above becomes 704, so a window dragged to
    // 900 shrinks at the first click.
    m_window->resize(frame.width(), frame.height() <= kShortHeight ? kTallHeight : kShortHeight);
    // The button's state is set again from the window's real height, whatever the click itself did
    // to it.
    onResizeApp();
}

void iTunesMetadataController::onResizeApp() {
    ui->resizeButton->setChecked(m_window && m_window->height() > kShortHeight);
}

void iTunesMetadataController::onTmdbBtn() {
    if (!m_item) return;
    const MDB_Metadata& metadata = m_item->getMetadata();
    // The episode's own page is preferred; the other address is used when there is none.
    const QUrl page = metadata.tmdbEpisode().isValid() ? metadata.tmdbEpisode() : metadata.tmdb();
    if (page.isValid()) QDesktopServices::openUrl(page);
}

// Without a main window set, or once it has been destroyed, sheets go over the editor's own
// top-level window.
QWidget* iTunesMetadataController::sheetParent() { return m_window ? m_window.data() : window(); }

void iTunesMetadataController::quickViewClicked() {
    const QImage poster = m_item && m_item->hasPoster() ? m_item->getPoster() : posterPlaceholder();
    // A connected receiver takes over the display completely; the plain window below is used when
    // there is none.
    if (isSignalConnected(QMetaMethod::fromSignal(&iTunesMetadataController::quickViewRequested))) {
        emit quickViewRequested(sheetParent(), poster);
        return;
    }
    auto* view = new QLabel(this, Qt::Window);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setObjectName(QStringLiteral("posterQuickView"));
    view->setWindowTitle(ui->movieTitle->text());
    // Posters are scaled down but not up: 2000x3000 is limited to 900x900 and becomes 600x900,
    // while 400x600 stays as it is.
    view->setPixmap(QPixmap::fromImage(
        poster.scaled(poster.size().boundedTo(QSize(900, 900)), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    view->show();
}

void iTunesMetadataController::searchClicked() {
    if (!m_shared) return;
    // The sheet runs inside the click when it is modal; it says when it has finished
    // otherwise (searchFinished).
    const std::shared_ptr<MDI_Media> item = m_shared;
    emit searchRequested(sheetParent(), item, true);
}

void iTunesMetadataController::searchFinished() {
    if (!m_shared) return;
    // A copy is needed because updateFields takes its argument by reference and resets m_shared on
    // the way; passing m_shared itself would empty the argument too.
    const std::shared_ptr<MDI_Media> item = m_shared;
    updateFields(item);
    // Filling the page reports nothing by itself, so changes brought by the search are announced
    // here.
    if (item->getMetadata().isEdited() || item->getMetadata().isArtworkEdited()) emit edited();
}

void iTunesMetadataController::imageViewMouseUp() {
    // Candidates come from a search of the web database; a file's own tags have none.
    if (!m_shared || m_shared->getMetadata().artworkThumbURLs().isEmpty()) return;
    emit posterChooserRequested(sheetParent(), m_shared);
}

// The poster is shown again in any case; a `selected` of -1, or one past the thumbnails, counts as
// no change and sends nothing.
void iTunesMetadataController::posterChosen(qint64 selected) {
    if (!m_item) return;
    showPoster();
    const QList<QUrl> thumbnails = m_item->getThumbnails();
    if (selected >= 0 && selected < thumbnails.size()) {
        EditorNotifications::post(this, EditorNotifications::ViewUpdate{thumbnails[selected]});
        changed();
    }
}

void iTunesMetadataController::posterDropped(const QUrl& url) {
    if (!m_item) return;
    // Shared by both ways of taking a picture, and run only after the item has accepted it.
    const auto shown = [this, url] {
        showPoster();
        EditorNotifications::post(this, EditorNotifications::ViewUpdate{url});
        changed();
    };
    if (MDB_Utility::isWebAddress(url)) {
        // A web picture is read away from the window's thread: shown once the item took it,
        // if the page still shows that item. An item given by plain pointer takes none.
        if (!m_shared) return;
        // Held weakly, so that waiting for the picture does not keep the item alive.
        const std::weak_ptr<MDI_Media> item = m_shared;
        PosterArtwork::setFromURL(m_shared, url, this, [this, item, shown](bool taken) {
            // m_shared is tested first, because an expired item and an empty page are both null
            // and would compare as equal.
            if (taken && m_shared && item.lock() == m_shared) shown();
        });
        return;
    }
    // A picture that is not on the web is taken within this call, so the page cannot have changed
    // and a plain-pointer item will do.
    if (m_item->setArtworkFromURL(url)) shown();
}

bool iTunesMetadataController::eventFilter(QObject* watched, QEvent* event) {
    // The mark is tested so that passing through the field without typing stores and reports
    // nothing. The event goes on to the base class, which lets the field handle its loss of focus
    // as usual.
    if (watched == ui->longDescription && event->type() == QEvent::FocusOut &&
        TagFields::isModified(ui->longDescription))
        textEdited(ui->longDescription);
    return QWidget::eventFilter(watched, event);
}

// ---- Track tables ----------------------------------------------------------------------------

std::shared_ptr<Title> iTunesMetadataController::chosenTitle() const {
    return m_item ? m_item->getMainTitle() : nullptr;
}

void iTunesMetadataController::reloadTracks() {
    // Without an item or a main title both models get null and show no rows. Each setTitle resets
    // its model, which also adjusts the table's height.
    m_audio->setTitle(chosenTitle());
    m_subtitles->setTitle(chosenTitle());
}
