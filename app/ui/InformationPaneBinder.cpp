/*
 * Wires signals between the main window, its browsers and the information pane, and keeps hardly
 * any state of its own. Items reach the pane through refreshView, called when a browser announces
 * one, when the shown item's status changes, or when a segment of the main window is clicked.
 * bindEncode comes first, since it makes the pane that bindRetag and sheets() take. The lambdas
 * live as long as their connections, so most of them hold guarded pointers to what they use.
 */
#include "InformationPaneBinder.h"

#include "EditorHostPage.h"
#include "EditorSheets.h"
#include "EncodeBrowser.h"
#include "InformationController.h"
#include "MDI_Media.h"
#include "MDI_TvShow.h"
#include "MainWindow.h"
#include "MetadataController.h"
#include "MovieBrowserView.h"
#include "RetagBrowser.h"
#include "EpisodeController.h"
#include "SeasonController.h"
#include "SeriesController.h"

#include <QAbstractItemModel>
#include <QButtonGroup>
#include <QDockWidget>
#include <QPointer>
#include <QScrollArea>

InformationController* InformationPaneBinder::bindEncode(MainWindow& window, EncodeBrowser& browser) {
    InformationController* pane = InformationController::addToMainWindow(&window);
    QObject::connect(&browser, &EncodeBrowser::informationRefresh, pane,
                     [pane](std::shared_ptr<MDI_Media> item, int tab) { pane->refreshView(item, tab); });

    // A status change of the item on show (the cells are drawn again for it) may need
    // another page; other changes leave the page, and what is typed in it, alone.
    auto lastStatus = std::make_shared<std::pair<std::weak_ptr<MDI_Media>, int>>();
    QPointer<EncodeBrowser> encode(&browser);
    // Each connection copies this lambda, but the copies share one lastStatus. An item seen for
    // the first time is only noted; if it was noted at status 0 and is now at 10, the pane is
    // refreshed.
    auto statusChanged = [pane, encode, lastStatus] {
        const std::shared_ptr<MDI_Media> shown = pane->currentMovie();
        if (!shown || !encode) return;
        const int status = int(shown->status());
        // The remembered item is held weakly, so this record does not keep a removed item alive,
        // and an expired one matches nothing.
        const bool same = lastStatus->first.lock() == shown;
        const int before = lastStatus->second;
        *lastStatus = {shown, status};
        const auto& list = encode->controller().movieList();
        if (same && before != status && list && list->contains(shown))
            pane->refreshView(shown, InformationController::EncodeTab);
    };
    // Qt runs slots in the order they were connected, so the pane has already received the item
    // when its status is noted here.
    QObject::connect(&browser, &EncodeBrowser::informationRefresh, pane, [statusChanged] { statusChanged(); });
    // The grid must have its model by now, which the EncodeBrowser constructor sets. Without one,
    // status changes are noticed only when informationRefresh is emitted.
    if (QAbstractItemModel* model = window.browser(0)->model()) {
        QObject::connect(model, &QAbstractItemModel::dataChanged, pane, statusChanged);
        QObject::connect(model, &QAbstractItemModel::modelReset, pane, statusChanged);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, pane, statusChanged);
    }

    // Back to the encode browser: its selection.
    QObject::connect(window.funcSegment, &QButtonGroup::idClicked, pane, [pane, encode](int segment) {
        if (segment != InformationController::EncodeTab || !encode) return;
        const QList<int> rows = encode->selectedIndexes();
        const auto& list = encode->controller().movieList();
        std::shared_ptr<MDI_Media> item;
        // The row comes from the view and the item from the list. The view can lag behind, as
        // statusUpdate() queues its redraw, so the row is checked against the list's size.
        if (!rows.isEmpty() && list && rows.first() >= 0 && rows.first() < list->size()) item = list->at(rows.first());
        pane->refreshView(item, InformationController::EncodeTab);
    });

    // The window is passed as the owner, so the sheets are made as its children, while setParent
    // below ties this object's own life to the pane. Its name and direct parent are what sheets()
    // searches by.
    auto* sheets = new EditorSheets(&window);
    sheets->setObjectName(QStringLiteral("editorSheets"));
    sheets->setParent(pane);
    if (MetadataController* metadata = pane->metadataController()) {
        sheets->bind(metadata->episodeController());
        sheets->bind(metadata->seasonController());
        sheets->bind(metadata->seriesController());
    }
    return pane;
}

EditorSheets* InformationPaneBinder::sheets(InformationController* pane) {
    return pane ? pane->findChild<EditorSheets*>(QStringLiteral("editorSheets"), Qt::FindDirectChildrenOnly) : nullptr;
}

void InformationPaneBinder::bindRetag(InformationController* pane, MainWindow& window, RetagBrowser& retag) {
    TagController* editor = retag.editor();
    if (!pane || !editor) return;
    // The dock that held the editor while there was no pane goes.
    QDockWidget* dock = window.findChild<QDockWidget*>(QStringLiteral("tagDock"));
    // A widget deletes its children, so the editor has to leave the scroll area and lose its
    // parent before the dock is deleted. Without a dock, the delete does nothing.
    if (auto* scroll = dock ? qobject_cast<QScrollArea*>(dock->widget()) : nullptr) scroll->takeWidget();
    editor->setParent(nullptr);
    delete dock;
    QPointer<TagController> tags(editor);
    auto* page = new EditorHostPage(
        editor,
        [tags](const std::shared_ptr<MDI_Media>& item) {
            // An item that is not an MDI_TvShow, or no item, reaches updateFields as a null
            // pointer.
            if (tags) tags->updateFields(std::dynamic_pointer_cast<MDI_TvShow>(item));
        },
        [tags](QWidget* window) {
            if (tags) tags->setWindow(window);
        });
    pane->setTagController(page);
    QPointer<InformationController> shown(pane);
    // This is a stored function and not a connection, so it does not end with the pane; the
    // guarded pointer turns late calls into nothing.
    retag.paneRefresh = [shown](const std::shared_ptr<MDI_TvShow>& item) {
        if (shown) shown->refreshView(item, InformationController::RetagTab);
    };
    RetagBrowser* browser = &retag;
    QObject::connect(window.funcSegment, &QButtonGroup::idClicked, pane, [pane, browser](int segment) {
        // The current item is read at the click, so the pane gets the one selected by then.
        if (segment == InformationController::RetagTab)
            pane->refreshView(browser->controller().curMovie(), InformationController::RetagTab);
    });
}
