// The search-results sheet: the results of a media item's last web search, one row per
// result ("Name", "Release Date"); for the chosen result its poster, the summary of its
// series and the series' seasons and episodes; a new search under another name or in
// another language, whose answer the sheet receives itself; the result's web pages.
//
// Entry point for the editors (episode, season, series, tag and movie editors): create
// one sheet on first use, keep it, and call withParentWindow(window, item, replaceName)
// from the search button. It runs modally and returns when the sheet is closed; then
// selectedSearchResult() is the row the user left chosen (-1 after Cancel) and
// selectedSearchEpisode() the chosen "series.sNNeNN"; `searchFinished` says the same
// before the call returns.
//
// Nothing the web answers is waited for on the main thread: the poster (through the
// image cache), the series record and a new search arrive later while the sheet shows
// "Loading...", and an answer for a result no longer shown is dropped. A poster that gives
// no picture shows "PosterNotAvailable"; a series record that cannot be fetched leaves
// the summary and the season and episode pop-ups empty.
//
// A new search leaves the item with its new results and status 7 while the sheet is
// open. When the sheet closes and nobody took the result up (the item still at 7 from
// the sheet's own search, after the finished signal), the item goes back to the status
// it had when the sheet opened, so that no item waits at 7 for ever. Main thread only.
#pragma once

#include "MDB_LookupListener.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class MDB_Metadata;
class MDB_TheMovieDb;
class MDB_TheMovieDbTV;
class MDI_Media;
class MDI_TvShow;

namespace MDB_WebLookup {
class CancelState;
}

namespace Ui {
class SearchResultsPanel;
}

class SearchResultsPanelController : public QDialog, public MDB_LookupListener {
    Q_OBJECT
public:
    explicit SearchResultsPanelController(QWidget* parent = nullptr);
    ~SearchResultsPanelController() override;

    // Shows the item's results as a sheet over `parent` and returns when it closes.
    // With `replaceName`, a new search also renames the item's output file.
    void withParentWindow(QWidget* parent, const std::shared_ptr<MDI_Media>& item, bool replaceName);
    // The same, under the name the other sheets' callers know.
    using QDialog::open;
    void open(QWidget* parent, const std::shared_ptr<MDI_Media>& item, bool replaceName) {
        withParentWindow(parent, item, replaceName);
    }

    // The chosen row of the results list, -1 when none.
    qint64 selectedSearchResult() const;
    // "<TV Show>.sNNeNN" from the chosen series and the chosen season and episode (the
    // item's own numbers where no entry is chosen, its own series without a result).
    // An episode the item has no numbers for keeps its own code: no choice becomes 0.
    QString selectedSearchEpisode() const;
    // The item's own season and episode: its tags when they hold a number, else its
    // episode code ("s01e02", from the source's name or an earlier choice).
    static std::optional<qint64> ownSeason(const MDI_TvShow& show);
    static std::optional<qint64> ownEpisode(const MDI_TvShow& show);

    // Shows one result: poster, series record, seasons and episodes.
    void populatePanel(qint64 row);
    void onDoneBtn();
    void onCancelBtn();
    void onIMDbBtn();
    void onTMDbBtn();
    void onSearchBtn();
    void onLanguageChanged();
    void onSeasonChanged();
    void end();

    // MDB_LookupListener: the answer of a new search.
    void searchComplete(const std::vector<std::shared_ptr<MDB_Metadata>>& results) override;

    // The item shown; the chosen result as the search gave it; its full series record.
    std::shared_ptr<MDI_Media> curMovie() const { return m_curMovie; }
    std::shared_ptr<MDB_Metadata> movieMeta() const { return m_movieMeta; }
    std::shared_ptr<MDB_Metadata> searchMeta() const { return m_searchMeta; }
    // A poster, series record or search is on its way.
    bool isBusy() const { return m_posterPending || m_seriesPending || m_searchPending; }

    // Opens web pages (the system's browser unless replaced).
    std::function<void(const QUrl&)> openUrl;

    Ui::SearchResultsPanel* ui;

signals:
    // The sheet has closed: the chosen row (-1 none) and episode text, for `item`.
    void searchFinished(std::shared_ptr<MDI_Media> item, qint64 selectedRow, const QString& selectedEpisode);
    // Every poster, series record and search answer asked for so far has arrived.
    void idle();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void reloadData();
    void selectRow(qint64 row);
    void resultSelected();
    void fillEpisodes();
    // The season and episode pop-ups with the item's own numbers chosen; while no series
    // record is there, those numbers alone.
    void showOwnNumbers();
    void showPoster(const QImage& image);
    void posterArrived(quint64 showing, const QImage& image);
    void seriesArrived(quint64 showing, const std::shared_ptr<MDB_Metadata>& record);
    void showSeries();
    void busyChanged();

    std::shared_ptr<MDI_Media> m_curMovie;
    std::shared_ptr<MDB_Metadata> m_movieMeta;
    std::shared_ptr<MDB_Metadata> m_searchMeta;
    bool m_replaceName = false;
    bool m_filling = false;
    // The item's status when the sheet opened, and whether the sheet's own search set 7.
    qint32 m_statusAtOpen = 0;
    bool m_searched = false;
    // Each showing of a result, and each search, has a number; late answers are dropped.
    quint64 m_showing = 0;
    quint64 m_search = 0;
    bool m_posterPending = false, m_seriesPending = false, m_searchPending = false;
    std::shared_ptr<MDB_WebLookup::CancelState> m_seriesFetch;
    std::unique_ptr<MDB_TheMovieDbTV> m_tvSearch;
    std::unique_ptr<MDB_TheMovieDb> m_movieSearch;
};
