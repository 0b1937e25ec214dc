/*
 * Edits the tags of one episode: it fills the widgets from the item, writes each change straight
 * back into the item and leaves saving to the delegate. Showing, saving, resetting and discarding
 * all end in updateFields. There m_shown records the tags as displayed; the first change copies
 * that record to m_beforeEdits, which marks the item as unsaved and lets the edits be undone.
 * While widgets are filled, m_updating mutes the text and date handlers, and text still being
 * typed is committed before the item changes.
 */
#include "TagController.h"

#include "EditorNotifications.h"
#include "MDB_Defaults.h"
#include "MDB_Metadata.h"
#include "MDB_SettingsKeys.h"
#include "MDB_Utility.h"
#include "MDI_TvShow.h"
#include "NotificationCenter.h"
#include "PosterImageView.h"
#include "RetagBrowserController.h"
#include "SearchResultsPanelController.h"
#include "UiResources.h"
#include "ui_TagController.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QMetaMethod>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QTimeZone>
#include <QLabel>
#include <QMimeData>
#include <QVBoxLayout>

namespace {

const QSize posterSize(150, 220);

// The video pop-up's entries, by the value of the tag "HD Video" each stands for.
const std::pair<int, const char*> videoTypes[] = {{0, "SD"}, {1, "HD 720p"}, {2, "HD 1080p"}};

QPixmap posterOf(const QImage& image) {
    if (image.isNull()) return TagController::movieTicket();
    // Fits the picture inside 150 by 220 without distorting it: 1000 by 1500 becomes 146 by 220.
    return QPixmap::fromImage(image.scaled(posterSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QString sizeText(const QImage& image) { return PosterImageView::sizeText(image); }

}  // namespace

// ---- Without a browser: the reset straight on the item ----------------------------------

void TagViewDelegate::resetItem(const std::shared_ptr<MDI_TvShow>& item) {
    if (!item) return;
    RetagBrowserController::resetToFile(*item);
    initiateScan();
}

// ---- The editor -----------------------------------------------------------------------

TagController::TagController(QWidget* parent) : QWidget(parent), ui(new Ui::TagController) {
    ui->setupUi(this);
    m_fields = TagFields({
        {ui->movieTitle, tag::name},
        {ui->shortDescription, tag::description},
        {ui->longDescription, tag::longDescription},
        {ui->seriesDescription, tag::seriesDescription},
        {ui->sortName, tag::sortName},
        {ui->contentID, tag::contentID},
        {ui->cast, tag::cast},
        {ui->directors, tag::director},
        {ui->writers, tag::screenwriters},
    });
    ui->videoType->clear();
    // The tag value is kept as item data, so updateFields and videoTypeChanged work by value and
    // not by row.
    for (const auto& [value, title] : videoTypes) ui->videoType->addItem(QLatin1String(title), value);
    for (const QString& name : MDB_Metadata::mediaTypes().allValues()) ui->mediaTypes->addItem(name);
    for (const QString& name : MDB_Metadata::contentRatings().allValues()) ui->contentRating->addItem(name);
    ui->genre->addItems(MDB_Defaults::value(MDB_SettingsKeys::GenreList).toStringList());
    for (const TagField& binding : m_fields.fields()) {
        auto* field = static_cast<QLineEdit*>(binding.field);
        field->setMaxLength(int(RetagBrowserController::maxTagLength));
        connect(field, &QLineEdit::editingFinished, this, [this, field] { storeText(field); });
    }
    // In local time, midnight in a zone ahead of UTC would turn into the previous day when
    // releaseDateChanged converts it.
    ui->releaseDate->setTimeSpec(Qt::UTC);
    // The earliest day stands for "no release date" and shows blank.
    ui->releaseDate->setMinimumDate(QDate(1900, 1, 1));
    ui->releaseDate->setSpecialValueText(QStringLiteral(" "));
    connect(ui->releaseDate, &QDateEdit::dateChanged, this, [this] { releaseDateChanged(); });
    // activated fires for a user's choice and not for setCurrentIndex, so the pop-up handlers can
    // do without the m_updating check that dateChanged needs.
    connect(ui->genre, &QComboBox::activated, this, &TagController::genreChanged);
    connect(ui->rating, &QComboBox::activated, this, &TagController::ratingChanged);
    connect(ui->mediaTypes, &QComboBox::activated, this, &TagController::mediaTypeChanged);
    connect(ui->contentRating, &QComboBox::activated, this, &TagController::contentRatingChanged);
    connect(ui->videoType, &QComboBox::activated, this, &TagController::videoTypeChanged);
    connect(ui->saveButton, &QPushButton::clicked, this, &TagController::saveClicked);
    connect(ui->resetButton, &QPushButton::clicked, this, &TagController::resetClicked);
    connect(ui->searchButton, &QPushButton::clicked, this, &TagController::searchClicked);
    connect(ui->quickViewButton, &QPushButton::clicked, this, &TagController::quickViewClicked);
    connect(ui->tmdbButton, &QPushButton::clicked, this, &TagController::onTmdbBtn);
    connect(ui->resizeButton, &QPushButton::clicked, this, &TagController::onResizeBtn);
    ui->posterWell->installEventFilter(this);
    ui->extraMetadata->horizontalHeader()->setStretchLastSection(true);
    EditorNotifications::observe<EditorNotifications::WindowDidResize>(
        this, [this](const EditorNotifications::WindowDidResize&) { onResizeApp(); });
    // Gives the blank state before an item arrives: the ticket picture and disabled buttons.
    updateFields(nullptr);
    // Can be replaced. With no function set, settleUnsavedEdits lets the edits stand and returns
    // true.
    askToSave = [this](const QString& name) { return UnsavedWork::askToSave(m_window ? m_window.data() : this, name); };
    UnsavedWork::add(this, [this] { return settleUnsavedEdits(); });
}

TagController::~TagController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    // Frees only the struct of pointers; the widgets are children of this one and go with the
    // QWidget base.
    delete ui;
}

QPixmap TagController::movieTicket() {
    // A missing resource gives an empty picture, never a failure.
    const QImage ticket = UiResources::image(QStringLiteral("MovieTicket"), QSize(120, 120));
    return ticket.isNull() ? QPixmap() : QPixmap::fromImage(ticket);
}

bool TagController::commitEditing() {
    if (!m_item || m_updating || !m_item->isValid()) return false;
    // Has to come before the commit: afterwards the text is no longer pending and the item would
    // not be marked as unsaved.
    if (m_fields.hasPending()) editing();
    return m_fields.commitPending(*m_item);
}

void TagController::editing() {
    // Only the first change takes the record, so later ones cannot overwrite the state to go back
    // to. A title changed from "A" to "B" and then to "C" still goes back to "A".
    if (m_item && !m_beforeEdits) m_beforeEdits = m_shown;
}

// Text typed but not stored yet counts too. An item that failed has no unsaved edits.
bool TagController::hasUnsavedEdits() const {
    return m_item && m_item->isValid() && (m_beforeEdits || m_fields.hasPending());
}

// Returns true when the caller may go on: nothing is unsaved, the edits were saved, or they were
// dropped. Cancel and a failed save give false.
bool TagController::settleUnsavedEdits() {
    commitEditing();
    if (!hasUnsavedEdits() || !askToSave) return true;
    const std::shared_ptr<MDI_TvShow> item = m_item;
    switch (askToSave(item->getMetadata().getTag(tag::name).value_or(item->name()))) {
    case UnsavedWork::Answer::Save: return save();
    case UnsavedWork::Answer::DontSave:
        // Back to what was shown: the edits go.
        if (m_beforeEdits) {
            item->getMetadata() = m_beforeEdits->metadata;
            item->setExtraTags(m_beforeEdits->extras);
        }
        // Cleared before updateFields, which would keep the record for an item that is shown
        // again.
        m_beforeEdits.reset();
        // A picked result's look-up ends: nothing of it arrives afterwards.
        if (m_picked) m_delegate->tagSearchDropped(item);
        m_picked = false;
        updateFields(item);
        return true;
    case UnsavedWork::Answer::Cancel: break;
    }
    return false;
}

bool TagController::save() {
    if (!m_item) return false;
    const bool saved = m_delegate->saveItem(m_item);
    if (saved) {
        m_beforeEdits.reset();
        m_picked = false;
    }
    // Refreshes either way. After a failed save the item is the same and m_beforeEdits is kept, so
    // the edits still count as unsaved and can still be discarded.
    updateFields(m_item);
    return saved;
}

void TagController::updateFields(const std::shared_ptr<MDI_TvShow>& item) {
    // An edit still being typed belongs to the item it was typed for.
    commitEditing();
    // Raised after the commit above, which would do nothing with it set, and lowered on each of
    // the three ways out. Without it, filling in the release date would count as an edit.
    m_updating = true;
    // The same item shown again keeps its unsaved edits; another starts without.
    if (item != m_item) {
        m_beforeEdits.reset();
        m_picked = false;
    }
    m_item = item;
    m_shown.reset();
    // Records the item as displayed now, unsaved edits included; an older m_beforeEdits remains
    // the state to go back to.
    if (item) m_shown = Shown{item->getMetadata(), item->extraTags()};
    m_fields.clear();
    ui->posterRes->clear();
    ui->runTime->clear();
    ui->videoOutput->clear();
    for (QComboBox* popup : {ui->genre, ui->rating, ui->mediaTypes, ui->contentRating}) popup->setCurrentIndex(-1);
    ui->videoType->setCurrentIndex(0);
    // The whole minimum, time of day included (a dated item leaves noon): only it shows blank.
    ui->releaseDate->setDateTime(ui->releaseDate->minimumDateTime());
    const bool shown = item && item->isValid();
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui->saveButton, ui->resetButton, ui->searchButton, ui->tmdbButton})
        w->setEnabled(bool(item));
    if (!item) {
        ui->posterWell->setPixmap(movieTicket());
        m_updating = false;
        return;
    }
    if (!shown) {
        // A message in the title field, not a title. storeText and commitEditing check isValid, so
        // it is not stored in the item.
        ui->movieTitle->setText(tr("Has no valid Title!"));
        ui->posterWell->setPixmap(movieTicket());
        // What went wrong, for the user to read.
        ui->videoOutput->setText(item->warnings().left(200));
        ui->videoOutput->setToolTip(item->warnings());
        m_updating = false;
        return;
    }
    // The file the tags are saved into.
    ui->videoOutput->setText(QFileInfo(item->outPath()).fileName());
    ui->videoOutput->setToolTip(item->outPath());
    const MDB_Metadata& m = item->getMetadata();
    ui->posterWell->setPixmap(posterOf(item->getPoster()));
    // Filled again for each item, because the genre list is a setting and may have changed since
    // the last one.
    ui->genre->clear();
    const QStringList genres = MDB_Defaults::value(MDB_SettingsKeys::GenreList).toStringList();
    ui->genre->addItems(genres);
    const auto title = item->getMainTitle();
    // A retag item has no titles: the run time is its file's, as the scan found it.
    const QString runTime = title ? title->duration() : item->runTime();
    ui->runTime->setText(runTime.isEmpty() ? QStringLiteral("--:--:--") : runTime);
    m_fields.fill(*item);
    const QString released = m.getTag(tag::releaseDate).value_or(QString());
    const QDate day = QDate::fromString(released.left(10), Qt::ISODate);
    // For "2019-03-05T00:00:00Z" the first ten characters give 5 March 2019, set to noon UTC. Text
    // that does not start with an ISO date leaves the field blank.
    if (day.isValid()) ui->releaseDate->setDateTime(QDateTime(day, QTime(12, 0), Qt::UTC));
    // indexOf gives -1 for a genre outside the list, which leaves the pop-up without a selection.
    ui->genre->setCurrentIndex(int(genres.indexOf(m.getTag(tag::genre).value_or(QString()))));
    const qsizetype kind = MDB_Metadata::mediaTypes().indexOfKey(m.mediaKind());
    // The rows were added in the order of the table's values, so the position of the key has to be
    // the row. An unknown key selects nothing.
    ui->mediaTypes->setCurrentIndex(kind < 0 || kind >= ui->mediaTypes->count() ? -1 : int(kind));
    const qsizetype advisory = MDB_Metadata::contentRatings().indexOfKey(m.contentRating());
    ui->contentRating->setCurrentIndex(advisory < 0 || advisory >= ui->contentRating->count() ? -1 : int(advisory));
    ui->rating->clear();
    const QStringList codes = item->ratings(), names = item->ratingNames();
    // When no code matches, the first rating is displayed, but it is not stored in the item.
    int selected = 0;
    for (qsizetype i = 0; i < codes.size(); ++i) {
        // A missing name falls back to the code. A code "TV-14" with the name "14" is listed as
        // "TV: 14".
        const QString name = names.value(i, codes[i]);
        ui->rating->addItem(
            codes[i].contains(QLatin1String("TV"), Qt::CaseInsensitive) ? QStringLiteral("TV: %1").arg(name) : name);
        if (!item->ratingCode().isEmpty() && codes[i] == item->ratingCode()) selected = int(i);
    }
    ui->rating->setCurrentIndex(codes.isEmpty() ? -1 : selected);
    ui->posterRes->setText(sizeText(item->getPoster()));
    // findData gives -1 for a value outside the table, and max turns that into row 0, "SD". A
    // value of 2 selects "HD 1080p".
    ui->videoType->setCurrentIndex(std::max(0, ui->videoType->findData(int(m.hdVideo()))));
    ui->extraMetadata->setRowCount(0);
    m_updating = false;
}

void TagController::storeText(QLineEdit* field) {
    if (!m_item || m_updating || !m_item->isValid()) return;
    // Leaving a field without changing it does not mark the item as unsaved.
    if (TagFields::isModified(field)) editing();
    m_fields.store(field, *m_item);
}

void TagController::releaseDateChanged() {
    if (!m_item || m_updating || !m_item->isValid()) return;
    const QDate day = ui->releaseDate->dateTime().toUTC().date();
    // The minimum day stands for a blank field and is not stored as a date.
    if (day <= ui->releaseDate->minimumDate()) return;
    editing();
    m_item->setTag(day.toString(QStringLiteral("yyyy-MM-dd")), tag::releaseDate);
}

void TagController::genreChanged(int index) {
    if (!m_item) return;
    const QStringList genres = MDB_Defaults::value(MDB_SettingsKeys::GenreList).toStringList();
    if (index < 0 || index >= genres.size()) return;
    editing();
    m_item->setTag(genres[index], tag::genre);
}

void TagController::ratingChanged(int index) {
    if (!m_item) return;
    // The rows were added in the order of these codes, so the row picks the code and not the name
    // on display.
    const QStringList codes = m_item->ratings();
    if (index < 0 || index >= codes.size()) return;
    editing();
    m_item->setRatingForCountry(m_item->ratingCountry(), QString(codes[index]));
}

void TagController::mediaTypeChanged(int index) {
    if (!m_item || index < 0 || index >= MDB_Metadata::mediaTypes().count()) return;
    editing();
    m_item->setMediaType(MDB_Metadata::mediaTypes().objectAtIndex(index));
}

void TagController::contentRatingChanged(int index) {
    if (!m_item || index < 0 || index >= MDB_Metadata::contentRatings().count()) return;
    editing();
    m_item->setContentRatingType(MDB_Metadata::contentRatings().objectAtIndex(index));
}

void TagController::videoTypeChanged(int index) {
    if (!m_item || index < 0) return;
    const QVariant value = ui->videoType->itemData(index);
    if (!value.isValid()) return;
    editing();
    // The value is stored as text: choosing "HD 720p" writes "1".
    m_item->setTag(QString::number(value.toInt()), tag::hdVideo);
}

void TagController::saveClicked() {
    if (!m_item) return;
    // A field being edited ends its editing and stores its value first.
    commitEditing();
    ui->saveButton->setFocus();
    save();
}

void TagController::resetClicked() {
    if (!m_item) return;
    m_delegate->resetItem(m_item);
    // The file's own tags: nothing left unsaved.
    m_beforeEdits.reset();
    m_picked = false;
    updateFields(m_item);
}

void TagController::searchClicked() {
    if (!m_item) return;
    emit searchRequested(m_window ? m_window.data() : window(), m_item, false);
}

void TagController::searchFinished(const SearchChoice& choice) {
    // Every row taken is looked up: a pick is how the file's tags are refreshed from the
    // web, whether or not it names another episode.
    if (!m_item || choice.row < 0) return;
    // Marked before the delegate starts the look-up, so the tags from before the pick are the ones
    // to go back to.
    editing();
    m_picked = true;
    m_delegate->tagSearchUpdate(quint64(choice.row), choice.episode);
}

void TagController::quickViewClicked() {
    if (!m_item || m_item->getPoster().isNull()) return;
    // A connected receiver shows the picture itself; with none, the dialog below does. exec blocks
    // until the dialog is closed.
    if (isSignalConnected(QMetaMethod::fromSignal(&TagController::quickViewRequested))) {
        emit quickViewRequested(m_window ? m_window.data() : window(), m_item->getPoster());
        return;
    }
    QDialog view(m_window ? m_window.data() : window());
    view.setWindowTitle(tr("Poster"));
    auto* layout = new QVBoxLayout(&view);
    auto* picture = new QLabel(&view);
    // Fits the picture into 600 by 600 and enlarges small ones as well: 1000 by 1500 and 200 by
    // 300 both come out as 400 by 600.
    picture->setPixmap(
        QPixmap::fromImage(m_item->getPoster().scaled(600, 600, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    layout->addWidget(picture);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &view);
    connect(buttons, &QDialogButtonBox::rejected, &view, &QDialog::reject);
    layout->addWidget(buttons);
    view.exec();
}

void TagController::onTmdbBtn() {
    if (!m_item) return;
    const QUrl page = m_item->getMetadata().tmdbEpisode();
    // Only web addresses are passed on, since openUrl would also open local files and other
    // schemes.
    if (page.isValid() && (page.scheme() == QLatin1String("https") || page.scheme() == QLatin1String("http")))
        QDesktopServices::openUrl(page);
}

void TagController::onResizeBtn() {
    QWidget* main = m_window ? m_window.data() : window();
    QRect frame = main->geometry();
    // Switches between two heights: 704 or less grows to 768, anything taller shrinks to 704.
    frame.setHeight(frame.height() <= 704 ? 768 : 704);
    main->setGeometry(frame);
    onResizeApp();
}

void TagController::onResizeApp() {
    QWidget* main = m_window ? m_window.data() : window();
    // Also runs on the WindowDidResize notification, so the button follows the real height:
    // checked at 768, not at 704.
    ui->resizeButton->setChecked(main->height() > 704);
}

void TagController::imageViewDrop(const QUrl& url) {
    if (!m_item || !m_item->setArtworkFromURL(url)) return;
    // Reached only once the picture was taken from the address. Marking the edit after the change
    // still works, because editing uses the record made at the last display.
    editing();
    ui->posterWell->setPixmap(posterOf(m_item->getPoster()));
    ui->posterRes->setText(sizeText(m_item->getPoster()));
    m_delegate->tagViewUpdate(url);
}

void TagController::posterChosen(qint64 selected) {
    if (!m_item) return;
    // A negative selection only redraws the poster; it marks no edit and sends the delegate
    // nothing.
    if (selected >= 0) editing();
    ui->posterWell->setPixmap(posterOf(m_item->getPoster()));
    ui->posterRes->setText(sizeText(m_item->getPoster()));
    // The cell shows the chosen poster's thumbnail.
    const QList<QUrl> thumbnails = m_item->getMetadata().artworkThumbURLs();
    if (selected >= 0 && selected < thumbnails.size()) m_delegate->tagViewUpdate(thumbnails[selected]);
}

bool TagController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->posterWell) {
        if (event->type() == QEvent::MouseButtonRelease) {
            if (m_item && !m_item->getMetadata().artworkThumbURLs().isEmpty()) {
                emit posterChooserRequested(m_window ? m_window.data() : window(), m_item);
                // Returning true ends the event here. Without thumbnails there is nothing to
                // choose from, and the click takes its normal course.
                return true;
            }
        } else if (event->type() == QEvent::DragEnter) {
            auto* drag = static_cast<QDragEnterEvent*>(event);
            // Accepting the enter event is what lets Qt deliver the drop later. Only the first
            // address counts and it has to be a local file; value(0) gives an empty QUrl when the
            // list is empty.
            if (m_item && drag->mimeData()->hasUrls() && drag->mimeData()->urls().value(0).isLocalFile()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            imageViewDrop(drop->mimeData()->urls().value(0));
            drop->acceptProposedAction();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
