// The retag browser's chains: MP4 files that already exist are queued (each given path
// is one item of the retag list, status 3, its output path the file itself), checked
// by the transcoder's scan (4, 5, or 0 when it finds no title), looked up in the web
// database (6, 7, 8) and merged with the tags the file carries (the file's values win,
// but for a search result the user picks in the tag editor), and are then ready (9).
// The tag editor's Save writes the edited tags back into the same file (12, 13, or 0
// with a warning), through TagFileWriter; its Reset puts an item back to 3.
//
// The list, the cells, the scan, the look-up's search step, the picked results and the
// loop are the `BrowserChain` it shares with the encode browser; it asks its window
// through `RetagBrowserWindow` (the search-name panel, the scan labels, the cells, the
// drop box and the tag editor's pane). What is its own: loading takes each path as it is
// (no folder walk, no disc or episode panel, on the main thread); a scan only decides
// whether the file holds a title (the item gets no titles); an empty search answer asks
// the search-name panel at once; the answer is merged with the file's tags; and nothing
// here transcodes.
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

#include "BrowserChain.h"
#include "RetagBrowserWindow.h"
#include "TagFileWriter.h"

#include <QHash>

class RetagBrowserController : public BrowserChain {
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
    void loadFiles(const QStringList& paths, const QList<qint64>& titles = {}) override;
    void updateDatasource();
    // The item name of a file: its name without the last extension.
    static QString nameOf(const QString& path);

    // ---- Scan ----
    // The look-up reads the file's tags over its answer.
    bool startScanning(const std::shared_ptr<MDI_TvShow>& item) override;

    // ---- The tag editor (TagViewDelegate) ----
    // The current item's cell shows a new poster.
    void tagViewUpdate(const QUrl& poster);
    // The current item takes search result `index` and the chosen episode ("series.
    // s01e02", empty: its own) and is queried again (at once, or when the running chain
    // ends; `pickResult`); the answer's values win over its file's, and the file's tags
    // fill what the answer leaves out. The file is never renamed.
    void tagSearchUpdate(quint64 index, const QString& episode = {});
    // The tag editor undid the pick (Don't Save): its query ends, and the item's cell
    // shows the name its tags have again.
    void tagSearchDropped(const std::shared_ptr<MDI_TvShow>& item);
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
    // The selection: the item becomes the current one (its backdrop chosen) and the
    // pane shows it.
    void selectionChanged(const std::shared_ptr<MDI_TvShow>& item);

protected:
    // Whether the file holds a title, then the look-up.
    void scanFinished(const std::shared_ptr<MDI_TvShow>& item) override;
    // The answer merged with the file's own tags (the file's values win, but for a
    // result the user picked); the cell shows the tags' name and the poster.
    void answered(const std::shared_ptr<MDI_TvShow>& item, MDB_Metadata& answer, bool own) override;
    // The search-name panel; a new name is searched as the series.
    bool askNewName(MDI_TvShow& item, const MDB_LookupFailure& failure) override;
    // A removed item's stamp goes; the pane shows none when it showed the item.
    void forgetting(const std::shared_ptr<MDI_Media>& item) override;

private:
    void lookUpKey(MDI_TvShow& item);
    // `tags` (a picked result's) over the item's: into its extra tags where it keeps a
    // tag apart, else into its metadata; empty values change nothing.
    static void putOver(MDI_TvShow& item, const TagMap& tags);
    // The item's cell is labelled with its "Name" tag (its item name without one).
    void showName(const std::shared_ptr<MDI_TvShow>& item);

    RetagBrowserWindow* const m_retagWindow;
    QHash<const MDI_Media*, TagFileWriter::Stamp> m_stamps;
    const MP4FileProvider* m_saveProvider = nullptr;
};
