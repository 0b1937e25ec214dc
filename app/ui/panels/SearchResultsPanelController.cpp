/*
 * Shows an item's search results in a modal table, with the chosen result's poster, summary,
 * season and episode, and reports the user's choice when it closes. Opening fills the table and
 * then the details; picking a row fills the details again. Posters and series records arrive later
 * through callbacks, which carry the number of the showing they were asked for and are dropped
 * once that has moved on. A shared filling flag keeps the handlers quiet while code changes the
 * controls. The choice is read back from the controls themselves, so they must stay untouched
 * between closing and reading.
 */
#include "SearchResultsPanelController.h"
#include "ui_SearchResultsPanel.h"

#include "ImageCache.h"
#include "MDB_EpisodeString.h"
#include "MDB_Utility.h"
#include "MDI_TvShow.h"
#include "SearchAgain.h"
#include "UiResources.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidgetItem>

namespace {

// Posters are read no larger than twice the well.
const QSize kResultPosterBound(400, 600);
// Texts from the web are cut to this length for the list and the summary.
constexpr qsizetype kMaxText = 4000;

// A null record reads as empty text, so callers can ask before a series record has arrived or
// after its fetch gave none.
QString tagText(const MDB_Metadata* m, TagName name) {
    if (!m) return QString();
    return m->getTag(name).value_or(QString()).left(kMaxText);
}

// "%d" of a text's leading integer, as the pop-ups' titles are read; nothing without one.
std::optional<qint64> intValue(const QString& text) {
    const QString t = text.trimmed();
    // At most ten characters are taken, sign included, which always fits the 64-bit result. "12 of
    // 20" gives 12; a lone "-" or a text starting with a letter fails the conversion and gives
    // nothing.
    qsizetype end = 0;
    if (end < t.size() && (t[end] == u'-' || t[end] == u'+')) ++end;
    while (end < t.size() && t[end].isDigit() && end < 10) ++end;
    bool ok = false;
    const qint64 value = t.left(end).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// A pop-up's chosen number; nothing when no entry is chosen.
std::optional<qint64> chosen(const QComboBox* popup) {
    return popup->currentIndex() >= 0 ? intValue(popup->currentText()) : std::nullopt;
}

// Chooses `number` in `popup`, adding it where the list lacks it.
void choose(QComboBox* popup, std::optional<qint64> number) {
    if (!number) {
        // Index -1 is what chosen() reads back as no number, so an unknown number stays unknown
        // instead of becoming the first entry.
        popup->setCurrentIndex(-1);
        return;
    }
    const QString text = QString::number(*number);
    if (popup->findText(text) < 0) popup->addItem(text);
    popup->setCurrentIndex(popup->findText(text));
}

}  // namespace

SearchResultsPanelController::SearchResultsPanelController(QWidget* parent)
    : QDialog(parent), ui(new Ui::SearchResultsPanel) {
    ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
    // The browser call sits in a replaceable member; the page buttons test that it is set before
    // using it.
    openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    ui->resultsList->setColumnCount(2);
    ui->resultsList->setHorizontalHeaderLabels({tr("Name"), tr("Release Date")});
    ui->resultsList->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    ui->resultsList->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    ui->resultsList->verticalHeader()->hide();
    ui->resultsList->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->resultsList->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->resultsList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->searchLanguage->addItems(MDB_Utility::languages());
    ui->busy->hide();
    // This signal also fires when code changes the selection, hence the filling flag tested in
    // resultSelected(). The pop-ups below use activated, which Qt sends for a user's choice and
    // not for changes made by code.
    connect(ui->resultsList, &QTableWidget::itemSelectionChanged, this, [this] { resultSelected(); });
    connect(ui->doneBtn, &QPushButton::clicked, this, &SearchResultsPanelController::onDoneBtn);
    connect(ui->cancelBtn, &QPushButton::clicked, this, &SearchResultsPanelController::onCancelBtn);
    connect(ui->imdbBtn, &QPushButton::clicked, this, &SearchResultsPanelController::onIMDbBtn);
    connect(ui->tmdbID, &QPushButton::clicked, this, &SearchResultsPanelController::onTMDbBtn);
    connect(ui->searchBtn, &QPushButton::clicked, this, &SearchResultsPanelController::onSearchBtn);
    connect(ui->searchString, &QLineEdit::returnPressed, this, &SearchResultsPanelController::onSearchBtn);
    connect(ui->searchLanguage, &QComboBox::activated, this, [this] { onLanguageChanged(); });
    connect(ui->seasonBtn, &QComboBox::activated, this, [this] { onSeasonChanged(); });
}

SearchResultsPanelController::~SearchResultsPanelController() {
    // The fetch goes before the widgets, since its callback writes into them.
    m_seriesFetch.reset();
    delete ui;
}

// ---------------------------------------------------------------- showing

void SearchResultsPanelController::withParentWindow(QWidget* parent, const std::shared_ptr<MDI_Media>& item,
                                                    bool replaceName, SearchAgain* search) {
    // Without an item the sheet does not open and searchFinished is not sent.
    if (!item) return;
    m_curMovie = item;
    m_movieMeta.reset();
    m_searchMeta.reset();
    m_replaceName = replaceName;
    m_search = search;
    m_searchPending = false;
    // A connection left from an earlier opening would handle the same answer twice.
    disconnect(m_answers);
    if (search)
        m_answers = connect(search, &SearchAgain::answered, this,
                            [this](std::shared_ptr<MDI_Media> answered, MDI_Media::MetadataList results,
                                   const MDB_LookupFailure&) { searchedAgain(answered, results); });
    ui->searchBtn->setEnabled(search != nullptr);
    ui->searchString->setReadOnly(search == nullptr);
    // The window flags are passed along because setParent() without them would turn the dialog
    // into a plain child widget inside the parent.
    if (parent && parentWidget() != parent->window()) setParent(parent->window(), windowFlags());
    const qint64 shown = qint64(item->getSearchIndex());
    reloadData();
    selectRow(shown);
    populatePanel(shown);
    // Blocks in a nested event loop, in which poster, series and search answers are delivered to
    // this object.
    exec();
    hide();

    // The answers still on their way are not wanted any more.
    ++m_showing;
    m_seriesFetch.reset();
    disconnect(m_answers);
    const SearchChoice choice{selectedSearchResult(), selectedSearchEpisode(), item->status()};
    // A row of answered results is taken; Cancel, no row or a search still running put
    // back what the new searches changed, before the editor hears of the choice. The
    // choice keeps the status the item had until then.
    if (m_search) m_search->finish(choice.row >= 0 && !m_searchPending);
    m_search.clear();
    m_posterPending = m_seriesPending = m_searchPending = false;
    busyChanged();

    // Sent after Cancel as well; the listener recognises that by row -1.
    emit searchFinished(item, choice);
}

// The row plays no part here. When the item was in another state than SearchDone, the choice
// counts only if its episode text differs from the item's present one.
bool SearchChoice::wanted(const MDI_TvShow& item) const {
    return statusWhileOpen == MDI_Media::SearchDone || episode != item.seriesEpisode();
}

void SearchResultsPanelController::reloadData() {
    const bool filling = m_filling;
    // Clearing and resizing the table can change the selection, which would otherwise start
    // loading details halfway through. The former value is put back at the end rather than false,
    // so a caller that is itself filling stays protected.
    m_filling = true;
    const auto results = m_curMovie ? m_curMovie->searchList() : MDI_Media::MetadataList();
    const bool tv = std::dynamic_pointer_cast<MDI_TvShow>(m_curMovie) != nullptr;
    ui->resultsList->clearSelection();
    ui->resultsList->setRowCount(int(results.size()));
    for (int r = 0; r < results.size(); ++r) {
        const MDB_Metadata* m = results[r].get();
        const QString name = tv ? tagText(m, tag::tvShow) : tagText(m, tag::name);
        const QString date = tv ? tagText(m, tag::firstAirDate) : tagText(m, tag::releaseDate);
        ui->resultsList->setItem(r, 0, new QTableWidgetItem(name));
        ui->resultsList->setItem(r, 1, new QTableWidgetItem(date));
    }
    m_filling = filling;
}

// A row outside the table, such as -1, leaves nothing selected, and selectedSearchResult() then
// gives -1.
void SearchResultsPanelController::selectRow(qint64 row) {
    const bool filling = m_filling;
    m_filling = true;
    ui->resultsList->clearSelection();
    if (row >= 0 && row < ui->resultsList->rowCount()) {
        ui->resultsList->selectRow(int(row));
        ui->resultsList->scrollToItem(ui->resultsList->item(int(row), 0));
    }
    m_filling = filling;
}

void SearchResultsPanelController::resultSelected() {
    if (m_filling) return;
    const qint64 row = selectedSearchResult();
    // A cleared selection leaves the details as they are.
    if (row >= 0) populatePanel(row);
}

void SearchResultsPanelController::populatePanel(qint64 row) {
    if (!m_curMovie) return;
    const bool filling = m_filling;
    m_filling = true;
    // Makes outstanding answers stale. If row 0 asked for its poster as showing 5 and the user
    // picks row 1, the counter becomes 6 and the poster for 5 is ignored when it comes.
    const quint64 showing = ++m_showing;
    m_seriesFetch.reset();
    m_posterPending = m_seriesPending = false;
    m_searchMeta.reset();
    ui->summary->clear();
    // The item's own season and episode stand in until the series record brings the full lists, so
    // closing early still yields a usable code.
    showOwnNumbers();
    ui->posterWell->clear();

    const auto results = m_curMovie->searchList();
    // A row outside the results gives no record: the poster and summary stay empty and both page
    // buttons are disabled.
    m_movieMeta = row >= 0 && row < results.size() ? results[row] : nullptr;
    const bool tv = std::dynamic_pointer_cast<MDI_TvShow>(m_curMovie) != nullptr;
    if (m_movieMeta) {
        // The poster: the cache reads it away from the main thread.
        const QUrl poster = m_movieMeta->artworkURL();
        if (poster.isValid() && !poster.isEmpty()) {
            // Set before the request, so that an answer given during the call itself would not
            // have its cleared flag set again.
            m_posterPending = true;
            ImageCache::shared().load(poster, kResultPosterBound, this,
                                      [this, showing](const QImage& image) { posterArrived(showing, image); });
        } else {
            showPoster(QImage());
        }
        if (tv) {
            // The series record of the result, in the item's language.
            const QString id = tagText(m_movieMeta.get(), tag::tmdbID);
            m_seriesPending = true;
            m_seriesFetch = m_curMovie->fetchSeries(
                id, [this, showing](std::shared_ptr<MDB_Metadata> record) { seriesArrived(showing, record); });
        } else {
            // A film has no series record: its own description is the summary.
            m_searchMeta = m_movieMeta;
            const QString text = tagText(m_movieMeta.get(), tag::longDescription);
            ui->summary->setPlainText(text.isEmpty() ? tagText(m_movieMeta.get(), tag::description) : text);
        }
    }

    auto show = std::dynamic_pointer_cast<MDI_TvShow>(m_curMovie);
    ui->searchString->setText(show ? show->series() : m_curMovie->name());
    // The first two letters of the language region are the key: "en_US" looks up "en". An unknown
    // code gives an empty name and leaves the pop-up without a choice.
    const QString language = MDB_Utility::iso639_1Languages().value(m_curMovie->languageRegion().left(2));
    ui->searchLanguage->setCurrentIndex(language.isEmpty() ? -1 : ui->searchLanguage->findText(language));
    ui->tmdbID->setEnabled(bool(m_movieMeta));
    ui->imdbBtn->setEnabled(bool(m_movieMeta) && m_movieMeta->imdb().isValid() && !m_movieMeta->imdb().isEmpty());
    m_filling = filling;
    busyChanged();
}

void SearchResultsPanelController::posterArrived(quint64 showing, const QImage& image) {
    // A stale answer must leave the pending flag alone, as it now belongs to the newer request.
    if (showing != m_showing) return;
    m_posterPending = false;
    showPoster(image);
    busyChanged();
}

void SearchResultsPanelController::showPoster(const QImage& image) {
    // A well not yet laid out has an empty size, and scaling to that would give no picture. The
    // aspect ratio is kept: a 400 by 400 image in a 200 by 300 well becomes 200 by 200.
    const QSize well = ui->posterWell->size().isEmpty() ? QSize(200, 300) : ui->posterWell->size();
    const QImage shown =
        image.isNull() ? UiResources::image(QStringLiteral("PosterNotAvailable"), QSize(200, 300)) : image;
    ui->posterWell->setPixmap(
        shown.isNull() ? QPixmap()
                       : QPixmap::fromImage(shown.scaled(well, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void SearchResultsPanelController::seriesArrived(quint64 showing, const std::shared_ptr<MDB_Metadata>& record) {
    if (showing != m_showing) return;
    // The fetch has ended; its handle goes after this answer.
    const std::unique_ptr<MDB_Lookup> ended = std::move(m_seriesFetch);
    m_seriesPending = false;
    m_searchMeta = record;
    showSeries();
    busyChanged();
}

void SearchResultsPanelController::showSeries() {
    const bool filling = m_filling;
    m_filling = true;
    ui->summary->setPlainText(tagText(m_searchMeta.get(), tag::seriesDescription));
    auto* series = dynamic_cast<MDB_TvMetadata*>(m_searchMeta.get());
    auto show = std::dynamic_pointer_cast<MDI_TvShow>(m_curMovie);
    // Without a series record the pop-ups keep the item's own numbers from showOwnNumbers(); the
    // summary has been emptied by then.
    if (series && show) {
        ui->seasonBtn->clear();
        // QMap's keys come in plain string order: "1", "10", "2".
        ui->seasonBtn->addItems(series->seasonInfo().keys());
        // Must follow the filling of the list: a season the record lacks is appended, so own
        // season 3 ends up after "1", "10", "2". The episode list depends on this choice and comes
        // last.
        choose(ui->seasonBtn, ownSeason(*show));
        fillEpisodes();
    }
    m_filling = filling;
}

void SearchResultsPanelController::showOwnNumbers() {
    // Cleared before the check for a show, so a film leaves both pop-ups empty.
    ui->seasonBtn->clear();
    ui->episodeBtn->clear();
    auto show = std::dynamic_pointer_cast<MDI_TvShow>(m_curMovie);
    if (!show) return;
    choose(ui->seasonBtn, ownSeason(*show));
    choose(ui->episodeBtn, ownEpisode(*show));
}

std::optional<qint64> SearchResultsPanelController::ownSeason(const MDI_TvShow& show) {
    // The tag wins over the episode code; a tag without a leading number counts as missing and the
    // code is tried.
    if (const auto tagged = intValue(show.getMetadata().getTag(tag::tvSeason).value_or(QString()))) return tagged;
    return intValue(MDB_EpisodeString::seasonAndEpisode(show.episode()).first);
}

std::optional<qint64> SearchResultsPanelController::ownEpisode(const MDI_TvShow& show) {
    if (const auto tagged = intValue(show.getMetadata().getTag(tag::tvEpisode).value_or(QString()))) return tagged;
    return intValue(MDB_EpisodeString::seasonAndEpisode(show.episode()).second);
}

void SearchResultsPanelController::fillEpisodes() {
    ui->episodeBtn->clear();
    auto* series = dynamic_cast<MDB_TvMetadata*>(m_searchMeta.get());
    auto show = std::dynamic_pointer_cast<MDI_TvShow>(m_curMovie);
    // The list is already empty at this point, so without a record or a chosen season no episode
    // is offered.
    if (!series || !show || ui->seasonBtn->currentIndex() < 0) return;
    // A count from the web is bounded by what a pop-up can sensibly list.
    const qint64 count =
        std::min<qint64>(intValue(series->seasonInfo().value(ui->seasonBtn->currentText())).value_or(0), 9999);
    QStringList numbers;
    for (qint64 n = 1; n <= count; ++n) numbers << QString::number(n);
    ui->episodeBtn->addItems(numbers);
    // The item's own episode stays chosen in its own season, listed or not.
    const bool ownSeasonShown = chosen(ui->seasonBtn) == ownSeason(*show);
    const std::optional<qint64> own = ownEpisode(*show);
    // With ten episodes listed and own episode 12, the item's own season gets 12 added and chosen.
    // Another season chooses nothing, because 12 is not in its list and must not be invented
    // there.
    if (ownSeasonShown)
        choose(ui->episodeBtn, own);
    else
        ui->episodeBtn->setCurrentIndex(own ? ui->episodeBtn->findText(QString::number(*own)) : -1);
}

void SearchResultsPanelController::busyChanged() {
    const bool busy = isBusy();
    ui->busy->setVisible(busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    // Sent on each call that finds nothing pending, not just on a change from busy to idle, so
    // listeners must bear repeats.
    if (!busy) emit idle();
}

// ---------------------------------------------------------------- answers

qint64 SearchResultsPanelController::selectedSearchResult() const {
    const QList<QTableWidgetSelectionRange> ranges = ui->resultsList->selectedRanges();
    // Selection is limited to a single row, so the first range is the whole selection.
    return ranges.isEmpty() ? -1 : ranges.first().topRow();
}

QString SearchResultsPanelController::selectedSearchEpisode() const {
    auto show = std::dynamic_pointer_cast<MDI_TvShow>(m_curMovie);
    // The series record's name comes first, then the result's, then the item's own, so a fetch
    // that failed or is still running does not leave the name blank.
    QString name = tagText(m_searchMeta.get(), tag::tvShow);
    if (name.isEmpty()) name = tagText(m_movieMeta.get(), tag::tvShow);
    if (name.isEmpty() && show) name = show->series();
    std::optional<qint64> season = chosen(ui->seasonBtn), episode = chosen(ui->episodeBtn);
    // A pop-up without a choice falls back to the item's own number. After switching to a season
    // that lacks the own episode, that episode is therefore still the one returned until the user
    // picks another.
    if (!season && show) season = ownSeason(*show);
    if (!episode && show) episode = ownEpisode(*show);
    // Numbers nobody gave are not made up: the item keeps its own code.
    if (!season || !episode) return QStringLiteral("%1.%2").arg(name, show ? show->episode() : QString());
    // Two is the least width, padded with zeros: season 1 and episode 5 end in ".s01e05", while
    // episode 120 keeps its three digits.
    return QStringLiteral("%1.s%2e%3")
        .arg(name)
        .arg(*season, 2, 10, QLatin1Char('0'))
        .arg(*episode, 2, 10, QLatin1Char('0'));
}

// ---------------------------------------------------------------- actions

void SearchResultsPanelController::onDoneBtn() { end(); }

void SearchResultsPanelController::onCancelBtn() {
    // The emptied selection is what marks a cancel: withParentWindow() then reads row -1.
    ui->resultsList->clearSelection();
    end();
}

// Done and Cancel both end with Accepted, so the dialog's result code says nothing about the
// choice.
void SearchResultsPanelController::end() { done(QDialog::Accepted); }

// The base class would close with the row still selected, and the result would count as taken.
void SearchResultsPanelController::reject() {
    // Escape is Cancel.
    onCancelBtn();
}

void SearchResultsPanelController::closeEvent(QCloseEvent* event) {
    onCancelBtn();
    event->accept();
}

void SearchResultsPanelController::onIMDbBtn() {
    if (!m_movieMeta || !openUrl) return;
    const QUrl page = m_movieMeta->imdb();
    if (page.isValid() && !page.isEmpty()) openUrl(page);
}

void SearchResultsPanelController::onTMDbBtn() {
    if (!m_movieMeta || !openUrl) return;
    QUrl page = m_movieMeta->tmdb();
    // The series page serves where the result has no page of its own.
    if (page.isEmpty()) page = m_movieMeta->tmdbSeries();
    if (page.isValid() && !page.isEmpty()) openUrl(page);
}

void SearchResultsPanelController::onSearchBtn() {
    if (!m_curMovie || !m_search) return;
    const QString text = ui->searchString->text().trimmed();
    if (text.isEmpty()) return;
    // A refused start leaves the sheet as it was. An accepted one keeps it busy until
    // searchedAgain() clears the flag.
    if (!m_search->start(m_curMovie, text, m_replaceName)) return;
    m_searchPending = true;
    busyChanged();
}

void SearchResultsPanelController::searchedAgain(const std::shared_ptr<MDI_Media>& item,
                                                 const MDI_Media::MetadataList& results) {
    // The search object may answer for another item than the one on show.
    if (!m_curMovie || item != m_curMovie) return;
    (void)results;  // they are the item's search list now
    m_searchPending = false;
    const qint64 row = qint64(m_curMovie->getSearchIndex());
    reloadData();
    selectRow(row);
    // Called directly because selectRow() silences the selection handler. It also raises the
    // showing number, which drops poster and series answers of the former list.
    populatePanel(row);
}

void SearchResultsPanelController::onLanguageChanged() {
    if (m_filling || !m_curMovie) return;
    const QString name = ui->searchLanguage->currentText();
    const auto& table = MDB_Utility::iso639_1Languages();
    // Goes from the shown name back to its code; the first code in key order with that name is
    // taken.
    for (const QString& code : table.allKeys()) {
        if (table.value(code) != name) continue;
        const QString region = m_curMovie->languageRegion();
        // Replaces the language and keeps the rest: with "de" chosen, "en_US" becomes "de_US". No
        // search is started here; the item just carries the new setting.
        m_curMovie->setLanguageRegion(code.left(2) + region.mid(2));
        return;
    }
}

void SearchResultsPanelController::onSeasonChanged() {
    if (m_filling) return;
    // Rebuilds the episode list from the series record already held, without asking the web again.
    fillEpisodes();
}
