// The search-results sheet: the results of a media item's last web search, one row per
// result ("Name", "Release Date"); for the chosen result its poster, the summary of its
// series and the series' seasons and episodes; a new search under another name or in
// another language; the result's web pages.
//
// Entry point for the editors (episode, season, series, tag and movie editors): create
// one sheet on first use, keep it, and call withParentWindow(window, item, replaceName,
// search) from the search button. It runs modally and returns when the sheet is closed;
// then selectedSearchResult() is the row the user left chosen (-1 after Cancel) and
// selectedSearchEpisode() the chosen "series.sNNeNN"; `searchFinished` says the same
// before the call returns, with the item's status as it stood while the sheet was open.
//
// A new search is the owner's search again (SearchAgain.h: the item's new name, its
// output file, its statuses and the search itself); the sheet shows its answer. As the
// sheet closes, before `searchFinished`, it ends that search again: a row chosen from
// answered results is taken, anything else (Cancel, no row, a search still running)
// puts back all the searches changed. Ending it settles the item's status (7 goes back
// to the status before), so the choice carries the status the item had at the close:
// 7 there means the row comes from a new search, which the editor always has looked
// up. Without a search again the sheet offers no new search.
//
// Nothing the web answers is waited for on the main thread: the poster (through the
// image cache), the series record (the item's look-up, MDI_Media::fetchSeries) and a new
// search arrive later while the sheet shows "Loading...", and an answer for a result no
// longer shown is dropped (its look-up cancelled). The series record is for display only
// (summary, seasons, episodes), never given to the item.
// A poster that gives no picture shows "PosterNotAvailable"; a series record that cannot
// be fetched leaves the summary and the season and episode pop-ups empty. Main thread
// only.
#pragma once

#include "MDI_Media.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class MDB_Lookup;
class MDB_Metadata;
class SearchAgain;
class MDI_TvShow;

namespace Ui {
class SearchResultsPanel;
}

// What the user left chosen as the sheet closed: the row of the item's search list (-1
// none), the episode ("series.sNNeNN") and the item's status while the sheet was open
// (before its search again settled it).
struct SearchChoice {
    qint64 row = -1;
    QString episode;
    qint32 statusWhileOpen = MDI_Media::Ready;

    // The one rule by which an editor has a choice looked up: the results came from a
    // new search (status 7 while open), or another episode than the item's own was
    // chosen.
    bool wanted(const MDI_TvShow& item) const;
};

class SearchResultsPanelController : public QDialog {
    Q_OBJECT
public:
    explicit SearchResultsPanelController(QWidget* parent = nullptr);
    ~SearchResultsPanelController() override;

    // Shows the item's results as a sheet over `parent` and returns when it closes. A
    // new search goes through `search` (none: no new search); with `replaceName` it also
    // renames the item's output file.
    void withParentWindow(QWidget* parent, const std::shared_ptr<MDI_Media>& item, bool replaceName,
                          SearchAgain* search);
    // The same, under the name the other sheets' callers know.
    using QDialog::open;
    void open(QWidget* parent, const std::shared_ptr<MDI_Media>& item, bool replaceName, SearchAgain* search) {
        withParentWindow(parent, item, replaceName, search);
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

    // The answer to a new search: shown when it is for the item shown.
    void searchedAgain(const std::shared_ptr<MDI_Media>& item, const MDI_Media::MetadataList& results);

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
    // The sheet has closed: the choice for `item`.
    void searchFinished(std::shared_ptr<MDI_Media> item, const SearchChoice& choice);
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
    // The search again of this showing, and its answers.
    QPointer<SearchAgain> m_search;
    QMetaObject::Connection m_answers;
    // Each showing of a result has a number; late answers are dropped.
    quint64 m_showing = 0;
    bool m_posterPending = false, m_seriesPending = false, m_searchPending = false;
    std::unique_ptr<MDB_Lookup> m_seriesFetch;
};
