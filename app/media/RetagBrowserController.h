// The retag browser's chains: MP4 files that already exist are queued (each given path
// is one item of the retag list, status 3, its output path the file itself), checked
// by the transcoder's scan (4, 5, or 0 when it finds no title), looked up in the web
// database (6, 7, 8) and merged with the tags the file carries (the file's values win,
// but for a search result the user picks in the tag editor), and are then ready (9).
// The tag editor's Save writes the edited tags back into the same file (12, 13, or 0
// with a warning), through TagFileWriter; its Reset puts an item back to 3.
//
// It is the encode browser's twin and shares its pieces: the cells (`EncodeCell`), the
// windows it asks (`EncodeBrowserWindow`, of which it uses the search-name panel, the
// scan labels, the cells and the drop box), the scan step (`ScanChain`), the name guess
// from a file name, and the genre and sort-name rules. What differs: loading takes each
// path as it is (no folder walk, no disc or episode panel, on the main thread); a scan
// only decides whether the file holds a title (the item gets no titles); an empty
// search answer asks the search-name panel at once; the answer is merged with the
// file's tags; and nothing here transcodes.
//
// The search uses the file's own "TV Show", "TV Season" and "TV Episode #" tags when
// it has them, else the series and episode guessed from its file name.
//
// Texts read from files are outside input: every tag value is cut to `maxTagLength`
// characters (never inside a character). A file that cannot be read as MP4 leaves its
// item at 0 with the media item's warning, and the chain goes on.
//
// Threads: everything runs on the main thread; look-up answers arrive there. Nothing
// here waits for a child process or the network.
#pragma once

#include "EncodeBrowserController.h"
#include "TagFileWriter.h"

#include <QHash>

// What the retag chains ask of the windows beyond the encode browser's: the
// information pane (the tag editor) shows an item again, or none. The disc panels and
// notices are never asked for.
class RetagBrowserWindow : public virtual EncodeBrowserWindow {
public:
    bool askEpisodes(QString&, const QList<qint64>&, QList<EpisodeRow>&) override { return false; }
    void showDvdNotice() override {}
    void showBlurayNotice() override {}
    virtual void refreshPane(const std::shared_ptr<MDI_TvShow>& item) = 0;
};

class RetagBrowserController : public QObject, public MDB_TheMovieDbTvController {
public:
    static constexpr qsizetype maxTagLength = 65536;

    // `list` defaults to the process-wide retag list.
    explicit RetagBrowserController(RetagBrowserWindow* window, std::shared_ptr<MediaItemList> list = {},
                                    QObject* parent = nullptr);
    ~RetagBrowserController() override;

    // ---- Loading (main thread) ----
    // One item per path that exists and is not a package folder (plain folders are
    // taken; their scan fails), with the title number at the same index or 0; then
    // `updateDatasource`.
    void loadFiles(const QStringList& paths, const QList<qint64>& titles = {});
    void updateDatasource();
    // The item name of a file: its name without the last extension.
    static QString nameOf(const QString& path);

    // ---- Scan and look-up chain ----
    void initiateScan();
    bool startScanning(const std::shared_ptr<MDI_TvShow>& item);
    void stopScanning();
    void suspendProcess();
    void resumeProcess();
    bool isScanning() const { return m_scan.busy(); }
    void searchComplete(const std::vector<std::shared_ptr<MDB_Metadata>>& results) override;
    void queryComplete(MDB_Metadata& metadata) override;

    // ---- The tag editor (TagViewDelegate) ----
    // The current item's cell shows a new poster.
    void tagViewUpdate(const QUrl& poster);
    // The current item takes search result `index` over its file's values and is
    // queried again (at once, or when the running chain ends).
    void tagSearchUpdate(quint64 index);
    // Writes the item's tags into its file (TagFileWriter), checked against the
    // file's state when it was queued. False with status 0 and a warning on failure.
    bool save(const std::shared_ptr<MDI_TvShow>& item);
    // Back to the file's own tags (over the last web answer) and to status 3; the
    // chain scans and looks the item up again.
    void reset(const std::shared_ptr<MDI_TvShow>& item);
    // The item's own part of a reset: the last web answer, the file's tags read over it,
    // its name from its "Name" tag, no search results, status 3.
    static void resetToFile(MDI_TvShow& item);
    // Reads the file's tags into the item (status 0 and the warning when it cannot be
    // read) and bounds every text.
    static void readTags(MDI_Media& item);
    // Test seam: the file callbacks under the save's journal (null: plain access).
    void setSaveProvider(const MP4FileProvider* provider) { m_saveProvider = provider; }

    // ---- State ----
    const QList<std::shared_ptr<EncodeCell>>& cells() const { return m_cells; }
    const std::shared_ptr<MediaItemList>& movieList() const { return m_list; }
    std::shared_ptr<MDI_TvShow> itemAt(int index) const;
    std::shared_ptr<MDI_TvShow> workMovie() const { return m_scan.workItem(); }
    std::shared_ptr<MDI_TvShow> curMovie() const { return m_curMovie; }
    // The selection: the item becomes the current one (its backdrop chosen) and the
    // pane shows it.
    void selectionChanged(const std::shared_ptr<MDI_TvShow>& item);
    void removeIndexes(const QList<int>& indexes);
    void clearAll();
    bool moveItems(const QList<int>& rows, int destination);
    QString scanStatusText() const { return m_scan.statusText(); }

private:
    // A scan ended: whether the file holds a title, then the look-up.
    void scanFinished(const std::shared_ptr<MDI_TvShow>& item);
    void search(MDI_TvShow& item);
    void lookUpKey(MDI_TvShow& item);
    void nextItem();
    void queryPicked();
    void setScanState(bool shown, const QString& title = {}, const QString& status = {}) {
        m_scan.setScanState(shown, title, status);
    }
    void changed() { m_scan.changed(); }
    int indexOf(const MDI_Media* item) const;
    void chooseBackdrop(MDI_TvShow& item, const QList<QUrl>& backdrops);

    RetagBrowserWindow* m_window;
    std::shared_ptr<MediaItemList> m_list;
    QList<std::shared_ptr<EncodeCell>> m_cells;
    QHash<const MDI_Media*, TagFileWriter::Stamp> m_stamps;
    std::shared_ptr<MDI_TvShow> m_curMovie;
    // The one scan or look-up that runs, and on which item.
    ScanChain m_scan;
    QList<std::weak_ptr<MDI_TvShow>> m_picked;
    const MP4FileProvider* m_saveProvider = nullptr;
};
