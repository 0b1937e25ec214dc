/*
 * Moves one episode's data between the widgets and the held item. updateFields stores pending text
 * into the old item, blanks the widgets, takes the new item and fills them from it; m_filling is
 * on meanwhile, so that the date and text handlers do not write half-filled values back. After
 * that, each action handler writes its widgets into curMovie and refreshes what depends on them,
 * often through setPassthruState and updateVideoFields. Text fields go through m_fields, which
 * pairs a widget with its tag, except the file name, which has its own path in
 * controlTextDidEndEditing.
 */
#include "EpisodeController.h"

#include "EditorNotifications.h"
#include "MDB_Defaults.h"
#include "MDB_Devices.h"
#include "MDB_SettingsKeys.h"
#include "MDB_Utility.h"
#include "MDI_TvShow.h"
#include "SearchResultsPanelController.h"
#include "TrackTableModel.h"
#include "VideoFields.h"
#include "ui_EpisodeController.h"

#include <QDateTime>

EpisodeController::EpisodeController(QWidget* parent) : EditorPage(parent), ui(new Ui::EpisodeController) {
    ui->setupUi(this);
    m_audio = TrackTableModel::attach(ui->audioTracks, TrackTableModel::Audio, this);
    m_subtitles = TrackTableModel::attach(ui->subtitleTracks, TrackTableModel::Subtitle, this);
    m_chapters = TrackTableModel::attach(ui->chapterTracks, TrackTableModel::Chapter, this);
    // fileName is left out on purpose: it is part of the output path and not a tag, so code that
    // stores or clears m_fields has to handle it separately.
    m_fields = TagFields({
        {ui->movieTitle, tag::name},
        {ui->shortDescription, tag::description},
        {ui->longDescription, tag::longDescription},
        {ui->seriesDescription, tag::seriesDescription},
        {ui->tvShow, tag::tvShow},
        {ui->tvEpisode, tag::tvEpisode},
        {ui->tvNetwork, tag::tvNetwork},
        {ui->tvSeason, tag::tvSeason},
        {ui->sortName, tag::sortName},
        {ui->contentID, tag::contentID},
        {ui->cast, tag::cast},
        {ui->directors, tag::director},
        {ui->writers, tag::screenwriters},
    });
    // The order must match the members of Shared. Several neighbours have the same type, so two
    // swapped pop-ups would still compile.
    wake({ui->genre, ui->rating, ui->mediaTypes, ui->contentRating, ui->posterWell, ui->posterRes, ui->imdbButton,
          ui->resizeButton, ui->quickViewButton});
    fillDevices();

    for (QLineEdit* field : findChildren<QLineEdit*>()) {
        if (field->objectName().startsWith(QLatin1String("qt_"))) continue;  // the date edit's own
        connect(field, &QLineEdit::editingFinished, this, [this, field] { controlTextDidEndEditing(field); });
    }
    // The earliest date shows blank: the item has no release date.
    ui->releaseDate->setMinimumDate(QDate(1900, 1, 1));
    // A single space, because Qt takes an empty special text to mean that there is none and would
    // show the 1900 date.
    ui->releaseDate->setSpecialValueText(QStringLiteral(" "));
    connect(ui->releaseDate, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& d) {
        if (!m_filling) releaseDateChanged(d);
    });
    // setCurrentIndex and setChecked do not emit activated or clicked, so filling the widgets
    // never reaches these handlers. That is why they need no m_filling test, unlike
    // dateTimeChanged above.
    connect(ui->titleSelect, &QComboBox::activated, this, [this] { titleChanged(); });
    connect(ui->primaryDevice, &QComboBox::activated, this, [this] { primaryDeviceChanged(); });
    connect(ui->secondaryDevice, &QComboBox::activated, this, [this] { secondaryDeviceChanged(); });
    connect(ui->makeHDSD, &QAbstractButton::clicked, this, [this] { makeHDSDChanged(); });
    for (QAbstractButton* box : {ui->filterDecomb, ui->filterDenoise, ui->filterDetelecine, ui->filterDeblock})
        connect(box, &QAbstractButton::clicked, this, [this] { filterChanged(); });
    connect(ui->burnForeign, &QAbstractButton::clicked, this, [this] { searchForeignChanged(); });
    connect(ui->includeMarkers, &QAbstractButton::clicked, this, [this] { onIncludeMarkersBtn(); });
    connect(ui->passthruVideo, &QAbstractButton::clicked, this, [this] { onPassthruVideoBtn(); });
    connect(ui->searchButton, &QAbstractButton::clicked, this, [this] { searchClicked(); });
    connect(ui->tmdbButton, &QAbstractButton::clicked, this, [this] { onTmdbBtn(); });
    // The counterpart of searchForeignChanged, which clears the burn marks: together they keep the
    // two choices from being on at once. Removing a burn also has to refresh the pass-through
    // state, so that call stands outside the inner test.
    connect(m_subtitles, &TrackTableModel::burnToggled, this, [this](bool burned) {
        if (!curMovie) return;
        if (burned) {
            curMovie->setSearchForeign(false);
            ui->burnForeign->setChecked(false);
        }
        setPassthruState();
    });
}

// Only the Ui structure is freed here; the widgets it points to are children of this page and go
// with it.
EpisodeController::~EpisodeController() { delete ui; }

void EpisodeController::fillDevices() {
    ui->primaryDevice->clear();
    ui->secondaryDevice->clear();
    for (const QString& name : MDB_Devices::deviceNames()) {
        ui->primaryDevice->addItem(name);
        if (!MDB_Devices::isHD(name)) ui->secondaryDevice->addItem(name);
    }
    // findText answers -1 for a name that is not in the list, which leaves the pop-up without a
    // selection.
    ui->primaryDevice->setCurrentIndex(
        ui->primaryDevice->findText(MDB_Defaults::stringValue(MDB_SettingsKeys::PrimaryDevice)));
    ui->secondaryDevice->setCurrentIndex(
        ui->secondaryDevice->findText(MDB_Defaults::stringValue(MDB_SettingsKeys::SecondaryDevice)));
}

// A missing item or main title is passed on as null rather than skipped, so the models do not keep
// the previous item's title.
void EpisodeController::reloadTables() {
    const std::shared_ptr<Title> title = curMovie ? curMovie->getMainTitle() : nullptr;
    m_audio->setTitle(title);
    m_subtitles->setTitle(title);
    m_chapters->setTitle(title);
}

void EpisodeController::updateFields(const std::shared_ptr<MDI_Media>& item) {
    // An edit still being typed belongs to the item it was typed for. Stored without
    // "metadataNameUpdate": the browser's selection may already be the next item's.
    if (curMovie && !m_filling) {
        m_fields.commitPending(*curMovie);
        if (ui->fileName->isModified()) controlTextDidEndEditing(ui->fileName);
    }
    // Must come after the pending edits are stored, since controlTextDidEndEditing returns at once
    // while this is on. Both ways out of the method have to switch it off again, or later edits
    // would be ignored.
    m_filling = true;
    for (QAbstractButton* box :
         {ui->filterDecomb, ui->filterDenoise, ui->filterDetelecine, ui->filterDeblock, ui->burnForeign})
        box->setChecked(false);
    m_fields.clear();
    ui->fileName->clear();
    ui->runTime->clear();
    ui->videoOutput->clear();
    ui->videoInput->clear();
    ui->titleSelect->clear();
    ui->rating->setCurrentIndex(-1);
    ui->releaseDate->setDateTime(ui->releaseDate->minimumDateTime());

    curMovie = beginUpdate(item);
    if (!curMovie) {
        // beginUpdate answers null for no item as well as for an unusable one; only the second
        // gets the message.
        if (item && !item->isValid()) ui->movieTitle->setText(QStringLiteral("Has no valid Title!"));
        reloadTables();
        m_filling = false;
        return;
    }
    MDI_TvShow& show = *curMovie;

    const auto titles = show.getTitles();
    for (const auto& title : titles) ui->titleSelect->addItem(QString::number(title->ID()));
    // mainTitle is a position in the list, not the ID shown in the pop-up: with the IDs 1, 4 and
    // 7, a mainTitle of 1 selects "4". A position outside the list selects nothing.
    ui->titleSelect->setCurrentIndex(show.mainTitle() >= 0 && show.mainTitle() < titles.size() ? int(show.mainTitle())
                                                                                               : -1);

    ui->burnForeign->setChecked(show.searchForeign());
    ui->filterDecomb->setChecked(show.decomb());
    ui->filterDenoise->setChecked(show.denoise());
    ui->filterDetelecine->setChecked(show.detelecine());
    ui->filterDeblock->setChecked(show.deblock());
    ui->primaryDevice->setCurrentIndex(ui->primaryDevice->findText(show.primaryDevice()));
    ui->secondaryDevice->setCurrentIndex(ui->secondaryDevice->findText(show.secondaryDevice()));
    setPassthruState();

    const auto main = show.getMainTitle();
    if (main) {
        ui->includeMarkers->setChecked(main->includeMarkers());
        ui->runTime->setText(main->duration());
    } else {
        ui->runTime->setText(QStringLiteral("--:--:--"));
    }
    videoFields().show(main.get(), show);

    m_fields.fill(show);
    ui->fileName->setText(show.getOutPathName());
    // setText leaves the cursor at the end, which would scroll the beginning of a long name out of
    // view.
    ui->fileName->setCursorPosition(0);

    // The tag holds the day; it shows as noon of that day in UTC.
    const QString release = show.tag(tag::releaseDate);
    if (!release.isEmpty()) {
        // The first ten characters drop a time part: "2009-03-05T08:00:00Z" gives 5 March 2009.
        // Text that does not start with such a day leaves the field blank.
        const QDate day = QDate::fromString(release.left(10), QStringLiteral("yyyy-MM-dd"));
        if (day.isValid()) ui->releaseDate->setDateTime(QDateTime(day, QTime(12, 0), Qt::UTC));
    }
    showShared();
    reloadTables();
    m_filling = false;
}

VideoFields EpisodeController::videoFields() const {
    return {ui->videoInput, ui->videoOutput, ui->makeHDSD, ui->secondaryDevice};
}

void EpisodeController::updateVideoFields(const Title& title) {
    if (curMovie) videoFields().show(&title, *curMovie);
}

// Run after changes that can affect canPassthru, such as title, primary device, filters and burned
// subtitles. When carrying over is no longer possible it is switched off in the item too, and it
// does not come back by itself once it is possible again.
void EpisodeController::setPassthruState() {
    if (!curMovie) return;
    const bool can = curMovie->canPassthru();
    if (!can) curMovie->setPassthruVideo(false);
    ui->passthruVideo->setChecked(curMovie->passthruVideo());
    ui->passthruVideo->setEnabled(can);
    // A greyed-out choice says why.
    ui->passthruVideo->setToolTip(
        can ? tr("Carry the source's H.264 video into the file as it is, without transcoding it.")
            : curMovie->whyNoPassthru());
}

void EpisodeController::titleChanged() {
    if (!curMovie) return;
    const int i = ui->titleSelect->currentIndex();
    if (i < 0 || i >= curMovie->getTitles().size()) return;
    // Comes first because getMainTitle, and through it the tables and fields below, must answer
    // for the new choice.
    curMovie->setMainTitle(i);
    curMovie->assignIfHD();
    const auto main = curMovie->getMainTitle();
    ui->runTime->setText(main->duration());
    ui->includeMarkers->setChecked(main->includeMarkers());
    reloadTables();
    // The filters are only switched on here: going from a combed title to another leaves them as
    // they are. This has to precede setPassthruState, which depends on the filters.
    if (main->combing()) {
        curMovie->setDecomb(true);
        curMovie->setDetelecine(true);
        ui->filterDecomb->setChecked(true);
        ui->filterDetelecine->setChecked(true);
    }
    updateVideoFields(*main);
    setPassthruState();
}

void EpisodeController::primaryDeviceChanged() {
    const QString name = ui->primaryDevice->currentText();
    if (!curMovie) return;
    curMovie->setPrimaryDevice(name);
    ui->secondaryDevice->setEnabled(MDB_Devices::isHD(name) && ui->makeHDSD->isChecked());
    setPassthruState();
    if (const auto main = curMovie->getMainTitle()) updateVideoFields(*main);
}

void EpisodeController::secondaryDeviceChanged() {
    if (curMovie) curMovie->setSecondaryDevice(ui->secondaryDevice->currentText());
}

void EpisodeController::makeHDSDChanged() {
    if (!curMovie) return;
    curMovie->setCreateHDSD(ui->makeHDSD->isChecked());
    ui->secondaryDevice->setEnabled(ui->makeHDSD->isChecked());
}

// Four boxes share this handler, so it writes all four values whichever was clicked.
void EpisodeController::filterChanged() {
    if (!curMovie) return;
    curMovie->setDecomb(ui->filterDecomb->isChecked());
    curMovie->setDenoise(ui->filterDenoise->isChecked());
    curMovie->setDetelecine(ui->filterDetelecine->isChecked());
    curMovie->setDeblock(ui->filterDeblock->isChecked());
    setPassthruState();
}

void EpisodeController::searchForeignChanged() {
    if (!curMovie) return;
    curMovie->setSearchForeign(ui->burnForeign->isChecked());
    // The marks are cleared on the tracks directly, not through the table model, hence the reload
    // at the end. This happens on ticking and on unticking.
    if (const auto main = curMovie->getMainTitle())
        for (const auto& track : main->subtitleTracks()) track->setBurn(false);
    setPassthruState();
    m_subtitles->reload();
}

void EpisodeController::onIncludeMarkersBtn() {
    if (!curMovie) return;
    if (const auto main = curMovie->getMainTitle()) main->setIncludeMarkers(ui->includeMarkers->isChecked());
}

void EpisodeController::onPassthruVideoBtn() {
    if (curMovie) curMovie->setPassthruVideo(ui->passthruVideo->isChecked());
}

void EpisodeController::searchClicked() {
    if (!curMovie) return;
    emit searchRequested(m_window, curMovie, true);
}

void EpisodeController::searchFinished(const SearchChoice& choice) {
    if (!curMovie || !choice.wanted(*curMovie)) return;
    EditorNotifications::post(this, EditorNotifications::SearchUpdate{choice.row, choice.episode});
}

void EpisodeController::onTmdbBtn() {
    if (curMovie) open(curMovie->getMetadata().tmdbEpisode());
}

void EpisodeController::controlTextDidEndEditing(QLineEdit* field) {
    if (!curMovie || m_filling) return;
    const QString text = field->text();
    if (field == ui->fileName) {
        // Only a name fit for a file renames the output; otherwise the field shows the
        // name the output keeps.
        field->setModified(false);
        const QString before = curMovie->outPath();
        // Leaving the field with the same name can be accepted and still change nothing, so the
        // paths are compared before the item counts as edited by the user.
        if (curMovie->replaceNameInOutPath(text) && curMovie->outPath() != before) curMovie->setEditedByUser(true);
        field->setText(curMovie->getOutPathName());
        return;
    }
    // The store call has to stay on the left: it must run for each field, while the title test
    // only decides whether the new name is posted.
    if (m_fields.store(field, *curMovie) && field == ui->movieTitle)
        EditorNotifications::post(this, EditorNotifications::NameUpdate{text});
}

void EpisodeController::endEditing() {
    if (!curMovie || m_filling) return;
    // The title goes first because commitPending stores without posting; run earlier, it would
    // take the new name and no "metadataNameUpdate" would follow.
    if (ui->movieTitle->isModified()) controlTextDidEndEditing(ui->movieTitle);
    m_fields.commitPending(*curMovie);
    if (ui->fileName->isModified()) controlTextDidEndEditing(ui->fileName);
}

void EpisodeController::releaseDateChanged(const QDateTime& date) {
    // The minimum date stands for no date, so picking it leaves the tag unchanged. The day is
    // taken after conversion: 00:30 on 1 May 2010 at UTC+2 is 22:30 on 30 April in UTC and is
    // stored as "2010-04-30".
    if (!curMovie || !date.isValid() || date.toUTC().date() <= ui->releaseDate->minimumDate()) return;
    curMovie->setTag(date.toUTC().date().toString(QStringLiteral("yyyy-MM-dd")), tag::releaseDate);
}

void EpisodeController::posterChoicePosted(const QUrl& thumbnail) {
    EditorNotifications::post(this, EditorNotifications::ViewUpdate{thumbnail});
}

// Posts the same ViewUpdate as a choice in the chooser, so an observer gets just a URL and cannot
// tell the two apart by type.
void EpisodeController::posterDropPosted(const QUrl& url) {
    EditorNotifications::post(this, EditorNotifications::ViewUpdate{url});
}
