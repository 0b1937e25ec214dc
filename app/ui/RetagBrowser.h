// The retag browser as the main window shows it: the grid of browser 1 over the retag
// list, the status line for the running scan or look-up, drops of MP4 files, the
// search-name panel, and the tag editor for the selected item. The chains are
// RetagBrowserController's; this class binds them to the windows.
//
// bindRetagBrowser puts it into a main window: the grid of segment 1 and the tag
// editor beside it (a dock on the right that shows while the retag grid shows).
#pragma once

#include "BrowserControl.h"
#include "MovieBrowserItem.h"
#include "RetagBrowserController.h"
#include "TagController.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class MainWindow;
class MovieBrowserModel;
class MovieBrowserView;
class SearchPanel;
class QLabel;

class RetagBrowser : public QObject,
                     public BrowserControl,
                     public MovieBrowserSource,
                     public RetagBrowserWindow,
                     public TagViewDelegate {
    Q_OBJECT
public:
    // Binds to `view` (the grid), `statusLine` and `editor` (may be null); `list`
    // defaults to the retag list.
    RetagBrowser(QWidget* window, MovieBrowserView* view, QLabel* statusLine, TagController* editor,
                 std::shared_ptr<MediaItemList> list = {}, QObject* parent = nullptr);
    ~RetagBrowser() override;
    RetagBrowserController& controller() { return *m_controller; }
    TagController* editor() const { return m_editor; }
    SearchPanel* searchPanel();

    // BrowserControl
    int count() const override;
    int statusAt(int index) const override;
    QString nameAt(int index) const override;
    QList<int> selectedIndexes() const override;
    void selectAll() override;
    void clearIndexes(const QList<int>& indexes) override;
    void loadFiles(const QStringList& paths, const QList<qint64>& titles) override;
    bool isScanning() const override;
    void initiateScan() override;
    void stopScanning() override;
    void statusUpdate() override;

    // MovieBrowserSource
    const MovieBrowserItem* itemAt(int index) const override;
    bool moveItems(const QList<int>& rows, int destination) override;

    // RetagBrowserWindow
    bool askSearchName(const QString& name, qint64 season, qint64 episode, QString& newName) override;
    void showScanState(bool shown, const QString& title, const QString& status) override;
    void reloadCells() override;
    void setDrawDropbox(bool draw) override;
    void scanStateChange() override { emit scanStateChanged(); }
    void refreshPane(const std::shared_ptr<MDI_TvShow>& item) override;

    // TagViewDelegate
    void tagViewUpdate(const QUrl& poster) override { m_controller->tagViewUpdate(poster); }
    void tagSearchUpdate(quint64 index) override { m_controller->tagSearchUpdate(index); }
    bool saveItem(const std::shared_ptr<MDI_TvShow>& item) override { return m_controller->save(item); }
    void resetItem(const std::shared_ptr<MDI_TvShow>& item) override { m_controller->reset(item); }

signals:
    void scanStateChanged();

private:
    struct CellItem;
    QPointer<QWidget> m_window;
    MovieBrowserView* m_view;
    QLabel* m_statusLine;
    QPointer<TagController> m_editor;
    MovieBrowserModel* m_model;
    std::unique_ptr<RetagBrowserController> m_controller;
    mutable std::vector<std::unique_ptr<CellItem>> m_items;
    SearchPanel* m_searchPanel = nullptr;
    QString m_savedStatus;
    bool m_scanShown = false;
};

// Makes the retag browser of the main window's segment 1, with the tag editor in a
// dock beside the grid that shows while the grid shows.
std::unique_ptr<RetagBrowser> bindRetagBrowser(MainWindow& window);
