// The retag browser as the main window shows it: the grid of browser 1 over the retag
// list, the status line for the running scan or look-up, drops of MP4 files, the
// search-name panel, and the tag editor for the selected item. The chains are
// RetagBrowserController's; this class binds them to the windows. The grid, its cells
// and the status line are GridBrowser's, shared with the encode browser.
//
// Before the tag editor shows another item (or none), the unsaved edits of the item it
// shows are asked about (TagController::settleUnsavedEdits); Cancel, or a save that
// fails, keeps that item selected with its edits.
//
// MainWindowWiring puts it into the main window: the grid of segment 1, and the tag
// editor as a page of the information pane (or, without a pane, in a dock beside the
// grid).
#pragma once

#include "GridBrowser.h"
#include "RetagBrowserController.h"
#include "TagController.h"

#include <functional>
#include <memory>

class RetagBrowser : public GridBrowser, public RetagBrowserWindow, public TagViewDelegate {
    Q_OBJECT
public:
    // Binds to `view` (the grid), `statusLine` and `editor` (may be null); `list`
    // defaults to the retag list.
    RetagBrowser(QWidget* window, MovieBrowserView* view, StatusLine* statusLine, TagController* editor,
                 std::shared_ptr<MediaItemList> list = {}, QObject* parent = nullptr);
    ~RetagBrowser() override;
    RetagBrowserController& controller() { return *m_controller; }
    TagController* editor() const { return m_editor; }
    // Set when the information pane shows the tag editor: the selected item goes to the
    // pane (which picks the page) in place of the editor.
    std::function<void(const std::shared_ptr<MDI_TvShow>&)> paneRefresh;

    // BrowserControl
    void clearIndexes(const QList<int>& indexes) override;
    void statusUpdate() override;

    // RetagBrowserWindow
    void refreshPane(const std::shared_ptr<MDI_TvShow>& item) override;

    // TagViewDelegate
    void tagViewUpdate(const QUrl& poster) override { m_controller->tagViewUpdate(poster); }
    void tagSearchUpdate(quint64 row, const QString& episode) override { m_controller->tagSearchUpdate(row, episode); }
    void tagSearchDropped(const std::shared_ptr<MDI_TvShow>& item) override { m_controller->tagSearchDropped(item); }
    bool saveItem(const std::shared_ptr<MDI_TvShow>& item) override { return m_controller->save(item); }
    void resetItem(const std::shared_ptr<MDI_TvShow>& item) override { m_controller->reset(item); }

protected:
    BrowserChain& chain() const override { return *m_controller; }

private:
    QPointer<TagController> m_editor;
    void selectionChanged();

    std::unique_ptr<RetagBrowserController> m_controller;
    bool m_changingSelection = false;
};
