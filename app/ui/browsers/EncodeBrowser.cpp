/*
 * Connects the encode grid and its panels to the EncodeBrowserController. Opened or dropped
 * sources are first compared with the queue for a notice and then loaded; a selection sets the
 * controller's current item and sends it to the information pane. Pane updates go through
 * refreshInformation, which emits from the main queue, while removals reload the cells directly.
 * The controller calls back for episode questions and disc notices.
 */
#include "EncodeBrowser.h"

#include "DiscNoticePanel.h"
#include "EpisodePanel.h"
#include "ImageCache.h"
#include "MDB_Defaults.h"
#include "MDB_SettingsKeys.h"
#include "MDI_TvShow.h"
#include "MainQueue.h"
#include "MovieBrowserView.h"
#include "StatusLine.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>

#include <cstdlib>

EncodeBrowser::EncodeBrowser(QWidget* window, MovieBrowserView* view, StatusLine* statusLine,
                             std::shared_ptr<MediaItemList> list, QObject* parent)
    : GridBrowser(window, view, statusLine, parent),
      m_controller(std::make_unique<EncodeBrowserController>(this, std::move(list))) {
    bindGrid(
        [this](const QStringList& paths) {
            // Has to come before the load: once the new items are in the list, each path would
            // match itself and be reported as queued already.
            tellQueuedAgain(paths);
            m_controller->loadFilesInBackground(paths);
        },
        [this] { selectionChanged(); });
}

void EncodeBrowser::loadFiles(const QStringList& paths, const QList<qint64>& titles) {
    tellQueuedAgain(paths);
    GridBrowser::loadFiles(paths, titles);
}

// Compares cleaned absolute paths, so "/a/../b.mkv" matches a queued "/b.mkv"; symbolic links are
// not resolved. One match is named in the notice, while three matches give only the number 3.
// Nothing is held back from loading.
void EncodeBrowser::tellQueuedAgain(const QStringList& paths) {
    if (!m_statusLine) return;
    QStringList queued;
    for (const auto& item : std::as_const(*m_controller->movieList()))
        if (item) queued << QDir::cleanPath(QFileInfo(item->inPath()).absoluteFilePath());
    QStringList again;
    for (const QString& path : paths)
        if (const QString source = QDir::cleanPath(QFileInfo(path).absoluteFilePath()); queued.contains(source))
            again << QFileInfo(source).fileName();
    if (again.isEmpty()) return;
    m_statusLine->setNotice(
        again.size() == 1
            ? tr("\u201c%1\u201d is in the queue already: it is added again.").arg(again.first())
            : tr("%1 of these sources are in the queue already: they are added again.").arg(again.size()));
}

// Destroyed in the body, while the rest of this object is still whole, because the controller was
// given this object as its window.
EncodeBrowser::~EncodeBrowser() { m_controller.reset(); }

EpisodePanel* EncodeBrowser::episodePanel() {
    if (!m_episodePanel) m_episodePanel = new EpisodePanel(m_window);
    return m_episodePanel;
}

// The current item is released when it is in the list, whether or not its row is among `indexes`.
// The check must precede the removal, since afterwards a removed item would no longer be found and
// would stay current.
void EncodeBrowser::clearIndexes(const QList<int>& indexes) {
    refreshInformation(nullptr);
    if (auto cur = m_controller->curMovie(); cur && m_controller->movieList()->contains(cur))
        m_controller->setCurMovie(nullptr);
    removeRows(indexes);
}

void EncodeBrowser::statusUpdate() {
    // A failed item that the pane shows is shown again, with its warning.
    if (auto cur = m_controller->curMovie();
        cur && cur->status() == MDI_Media::Error && m_controller->movieList()->contains(cur))
        refreshInformation(cur);
    MainQueue::async(this, [this] { reloadCells(); });
}

// The lambda holds a shared pointer, so the item stays alive until the signal is emitted, even if
// it leaves the list in between.
void EncodeBrowser::refreshInformation(const std::shared_ptr<MDI_Media>& item) {
    MainQueue::async(this, [this, item] { emit informationRefresh(item, 0); });
}

void EncodeBrowser::selectionChanged() {
    const QList<int> rows = selectedIndexes();
    // An emptied selection leaves the current item as it was.
    if (rows.isEmpty()) {
        refreshInformation(nullptr);
        return;
    }
    // Rows are ascending, so with rows 2, 5 and 7 selected the item of row 2 is shown.
    auto item = m_controller->itemAt(rows.first());
    m_controller->setCurMovie(item);
    if (!item) {
        refreshInformation(nullptr);
        return;
    }
    const QList<QUrl> backdrops = item->getMetadata().backdropFullsizeURLs();
    if (!backdrops.isEmpty()) {
        if (MDB_Defaults::boolValue(MDB_SettingsKeys::BackdropArt)) {
            // The remainder is a valid index: three backdrops give 0, 1 or 2. The check for an
            // empty list above also keeps this from dividing by zero.
            const QUrl url = backdrops.at(int(random() % backdrops.size()));
            // A weak pointer lets an item that is removed during the load go away; the callback
            // then finds nothing and returns.
            std::weak_ptr<MDI_TvShow> weak = item;
            ImageCache::shared().load(url, QSize(), this, [this, weak, url](const QImage& image) {
                auto shown = weak.lock();
                if (!shown || image.isNull()) return;
                shown->getMetadata().setBackdrop(image);
                shown->getMetadata().setBackdropURL(url);
                // The backdrop is stored in its item even when another one has been selected
                // meanwhile, but the pane is refreshed only if the item is still current.
                if (shown == m_controller->curMovie()) refreshInformation(shown);
            });
        } else {
            item->setBackdropFromBundle(QStringLiteral("NoArtworkBackground"));
        }
    }
    // Does not wait for a backdrop that is still loading; the callback above refreshes the pane a
    // second time.
    refreshInformation(item);
}

void EncodeBrowser::setHidden(bool hidden) {
    if (m_view) m_view->setHidden(hidden);
    // Hiding only takes the scan state off the status line. The scan itself goes on, and showing
    // the browser again restores its title and text if it is still running.
    if (hidden) {
        showScanState(false, QString(), QString());
        return;
    }
    const QList<int> rows = selectedIndexes();
    refreshInformation(rows.isEmpty() ? nullptr : m_controller->itemAt(rows.first()));
    if (m_controller->isScanning() && m_controller->workMovie())
        showScanState(true, m_controller->workMovie()->name(), m_controller->scanStatusText());
}

void EncodeBrowser::removeRows(const QList<int>& rows) {
    m_controller->removeIndexes(rows);
    // Removal draws at once.
    reloadCells();
    if (m_view) m_view->viewport()->update();
}

// Unlike clearIndexes, this drops the current item without asking whether it is in the list.
void EncodeBrowser::clearSelected() {
    refreshInformation(nullptr);
    m_controller->setCurMovie(nullptr);
    removeRows(selectedIndexes());
}

void EncodeBrowser::clearAll() {
    refreshInformation(nullptr);
    m_controller->setCurMovie(nullptr);
    QList<int> all;
    for (int i = 0; i < count(); ++i) all << i;
    removeRows(all);
}

void EncodeBrowser::showNoEpisodes(const QString& folder) {
    auto* box = new QMessageBox(
        QMessageBox::Information, QStringLiteral("Nothing to Queue"),
        QStringLiteral("No episode was found in the folder \u201c%1\u201d.").arg(QFileInfo(folder).fileName()),
        QMessageBox::Ok, m_window);
    box->setObjectName(QStringLiteral("noEpisodesNotice"));
    box->setInformativeText(
        QStringLiteral("A video file in it is queued when its name has a season and an episode (\u201cShow "
                       "s01e02.mkv\u201d) or when it stands in a season folder (\u201cSeason 1/02 Title.mkv\u201d)."));
    // open() returns at once, so the box must outlive this call; it deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// The panel is kept between calls, so the season and episode are set back to 1 each time. `series`
// and `rows` are overwritten even when the result is false, so callers must check it before using
// them.
bool EncodeBrowser::askEpisodes(QString& series, const QList<qint64>& titles, QList<EpisodeRow>& rows) {
    EpisodePanel* panel = episodePanel();
    panel->setSeriesName(series);
    panel->setStartSeason(1);
    panel->setStartEpisode(1);
    panel->setTitles(titles);
    const bool done = panel->run();
    series = panel->seriesName();
    rows = panel->panelArray();
    return done;
}

void EncodeBrowser::showDvdNotice() {
    DiscNoticePanel notice(DiscNoticePanel::Kind::Dvd, m_window);
    notice.run();
}

void EncodeBrowser::showBlurayNotice() {
    DiscNoticePanel notice(DiscNoticePanel::Kind::Bluray, m_window);
    notice.run();
}
