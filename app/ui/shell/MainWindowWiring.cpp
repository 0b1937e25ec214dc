/*
 * Assembles the running program around an existing window: creates the browsers, the encode queue,
 * the information pane and the delegate, then joins them with Qt connections and a few
 * std::function callbacks. Control goes from the window's actions and segments to the delegate,
 * and from the browsers to the pane through refreshView, with the segment number doubling as the
 * pane's tab number. The order in compose matters, since later parts take pointers to earlier
 * ones. QObject connections end with their sender or receiver, while the stored callbacks don't,
 * so several of those hold a QPointer.
 */
#include "MainWindowWiring.h"

#include "AppDelegate.h"
#include "EditorHostPage.h"
#include "EditorSheets.h"
#include "EncodeBrowser.h"
#include "EncodeQueue.h"
#include "EncodeStatusView.h"
#include "EpisodeController.h"
#include "InformationController.h"
#include "MDI_Media.h"
#include "MDI_TvShow.h"
#include "MainWindow.h"
#include "MetadataController.h"
#include "MovieBrowserView.h"
#include "MoviesBrowser.h"
#include "RetagBrowser.h"
#include "SeasonController.h"
#include "SeriesController.h"
#include "StatusLine.h"
#include "TagController.h"
#include "iTunesMetadataController.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QPointer>
#include <QComboBox>
#include <QProgressBar>
#include <QScrollArea>

// Defined here because the header only forward-declares the classes held by unique_ptr, and
// deleting them needs their full definitions. The delegate goes first, before the queue and the
// browsers to which it was given plain pointers.
MainWindowWiring::Application::~Application() = default;

// Each step uses what earlier ones made: the queue takes the encode browser, the pane follows that
// browser, the retag editor becomes a page of the pane, and the delegate takes the queue and both
// browsers. The commands, the pane and the queue are bound before awakeFromNib, so what it sets
// off already finds its receivers. settleWindowSize comes after the pane and the movies progress
// bar have taken their places in the window.
std::unique_ptr<MainWindowWiring::Application> MainWindowWiring::compose(MainWindow& window) {
    auto app = std::make_unique<Application>();
    app->encodeBrowser = std::make_unique<EncodeBrowser>(&window, window.browser(0), window.statusLine());
    app->encodeQueue = std::make_unique<EncodeQueue>(app->encodeBrowser.get(), addStatusArea(window));
    app->pane = addInformationPane(window, *app->encodeBrowser);
    app->retagBrowser = addRetagBrowser(window, app->pane);
    app->delegate = std::make_unique<AppDelegate>(&window, app->encodeQueue.get(), app->encodeBrowser.get(),
                                                  app->retagBrowser.get());
    bindCommands(window, *app->delegate);
    app->delegate->setInformationController(app->pane);
    bindEncodeQueue(*app->encodeQueue, app->encodeBrowser.get(), *app->delegate);
    app->delegate->awakeFromNib();
    app->moviesBrowser = addMoviesBrowser(window, *app->pane);
    app->delegate->settleWindowSize();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, app->delegate.get(), &AppDelegate::applicationWillTerminate);
    return app;
}

// ---- The commands ----

void MainWindowWiring::bindCommands(MainWindow& window, AppDelegate& delegate) {
    using Command = MainWindow::Command;
    // The slots in this table share one signature, void without arguments, which lets a single
    // loop connect them. The checked flag that triggered carries is dropped by Qt. A new command
    // with such a slot needs just a row here.
    const std::pair<Command, void (AppDelegate::*)()> answers[] = {
        {Command::Start, &AppDelegate::startProcessing},
        {Command::Pause, &AppDelegate::pauseProcessing},
        {Command::Stop, &AppDelegate::stopProcessing},
        {Command::Scan, &AppDelegate::scanToggle},
        {Command::ClearAll, &AppDelegate::clearAll},
        {Command::ClearSelected, &AppDelegate::clearSelected},
        {Command::SelectAll, &AppDelegate::selectAll},
        {Command::Open, &AppDelegate::openFiles},
        {Command::Instructions, &AppDelegate::showInstructions},
        {Command::OnlineHelp, &AppDelegate::onOnlineHelp},
        {Command::OnlineFAQ, &AppDelegate::onOnlineFAQ},
        {Command::OnlineSupport, &AppDelegate::onOnlineSupport},
        {Command::OnlineFeatures, &AppDelegate::onOnlineFeatures},
        {Command::About, &AppDelegate::aboutDialog},
        {Command::Preferences, &AppDelegate::togglePresetsTray},
        {Command::Genres, &AppDelegate::toggleGenresTray},
        {Command::LoadSource, &AppDelegate::toggleLoadPanel},
    };
    for (const auto& [command, answer] : answers)
        QObject::connect(window.action(command), &QAction::triggered, &delegate, answer);
    QObject::connect(window.action(Command::Quit), &QAction::triggered, &delegate, &AppDelegate::quit);
    // mayClose is a plain std::function kept by the window, so Qt does not disconnect it when the
    // delegate is destroyed. The guarded pointer covers that: once the delegate is gone the answer
    // is true and the window closes.
    QPointer<AppDelegate> asked(&delegate);
    window.mayClose = [asked] { return !asked || asked->windowMayClose(); };
    QObject::connect(&window, &MainWindow::segmentChosen, &delegate, &AppDelegate::toggleFuncSegment);
    QObject::connect(&window, &MainWindow::liveResizeEnded, &delegate, &AppDelegate::windowDidEndLiveResize);
}

// The area is created without a parent and handed to the window by placeStatusArea. Its summary
// text goes on to the status line, so that line repeats what the area reports without knowing the
// queue.
EncodeStatusView* MainWindowWiring::addStatusArea(MainWindow& window) {
    auto* area = new EncodeStatusView;
    area->setObjectName(QStringLiteral("encodeStatusArea"));
    window.placeStatusArea(area);
    StatusLine* line = window.statusLine();
    QObject::connect(area, &EncodeStatusView::summaryChanged, line, &StatusLine::setQueueText);
    return area;
}

void MainWindowWiring::bindEncodeQueue(EncodeQueue& queue, EncodeBrowser* browser, AppDelegate& delegate) {
    QObject::connect(&queue, &EncodeQueue::queueFinished, &delegate, &AppDelegate::encodeComplete);
    QObject::connect(&queue, &EncodeQueue::statusChanged, &delegate, &AppDelegate::encoderStatusChanged);
    // Without a browser the two queue connections above still stand; just the scan state and the
    // preferences sheet are left out.
    if (!browser) return;
    QObject::connect(browser, &EncodeBrowser::scanStateChanged, &delegate, &AppDelegate::scanStateChange);
    // This callback holds the delegate by plain pointer and returns its answer to the browser, so
    // the browser must not ask for the sheet once the delegate is destroyed.
    AppDelegate* answering = &delegate;
    browser->preferencesSheet = [answering] { return answering->setPreferences(); };
}

// ---- The information pane ----

InformationController* MainWindowWiring::addInformationPane(MainWindow& window) {
    auto* pane = new InformationController;
    // The width has to be fixed before the pane is placed, because the window grows by the pane's
    // width at that moment.
    pane->setFixedWidth(InformationController::paneWidth);
    window.placeInformationPane(pane);
    pane->setWindow(&window);
    return pane;
}

InformationController* MainWindowWiring::addInformationPane(MainWindow& window, EncodeBrowser& browser) {
    InformationController* pane = addInformationPane(window);
    // Connected before the status check below. Qt calls slots in the order of connection, so by
    // the time statusChanged runs for the same signal the pane already holds the announced item.
    QObject::connect(&browser, &EncodeBrowser::informationRefresh, pane,
                     [pane](std::shared_ptr<MDI_Media> item, int tab) { pane->refreshView(item, tab); });

    // A status change of the item on show (the cells are drawn again for it) may need
    // another page; other changes leave the page, and what is typed in it, alone.
    auto lastStatus = std::make_shared<std::pair<std::weak_ptr<MDI_Media>, int>>();
    // The status check is copied into several connections, and the shared pointer gives those
    // copies one common record. For example, an item first seen at status 3 is just recorded; a
    // later dataChanged at status 10 finds the same item with 3 before and refreshes the page; the
    // next one at 10 does nothing. The weak pointer keeps the record from holding a removed item
    // alive.
    QPointer<EncodeBrowser> encode(&browser);
    auto statusChanged = [pane, encode, lastStatus] {
        const std::shared_ptr<MDI_Media> shown = pane->currentMovie();
        if (!shown || !encode) return;
        const int status = int(shown->status());
        const bool same = lastStatus->first.lock() == shown;
        const int before = lastStatus->second;
        *lastStatus = {shown, status};
        // The pane may be showing an item of the retag or movies browser. Requiring the item to be
        // in the encode list keeps a status change there from switching the pane to the encode
        // tab.
        const auto& list = encode->controller().movieList();
        if (same && before != status && list && list->contains(shown))
            pane->refreshView(shown, InformationController::EncodeTab);
    };
    // After the refresh above, this records the status of the newly shown item. A different item
    // than last time makes `same` false, so there is no second refresh for it.
    QObject::connect(&browser, &EncodeBrowser::informationRefresh, pane, [statusChanged] { statusChanged(); });
    // The grid must have its model by now, since a model set later would not be followed. Without
    // one, status changes are noticed only when the browser announces an item.
    if (QAbstractItemModel* model = window.browser(0)->model()) {
        QObject::connect(model, &QAbstractItemModel::dataChanged, pane, statusChanged);
        QObject::connect(model, &QAbstractItemModel::modelReset, pane, statusChanged);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, pane, statusChanged);
    }

    // Back to the encode browser: its selection.
    QObject::connect(&window, &MainWindow::segmentChosen, pane, [pane, encode](int segment) {
        // The first selected row decides which item shows. No selection, no list or a row outside
        // the list leaves `item` null, and the pane is refreshed with none.
        if (segment != InformationController::EncodeTab || !encode) return;
        const QList<int> rows = encode->selectedIndexes();
        const auto& list = encode->controller().movieList();
        std::shared_ptr<MDI_Media> item;
        if (!rows.isEmpty() && list && rows.first() >= 0 && rows.first() < list->size()) item = list->at(rows.first());
        pane->refreshView(item, InformationController::EncodeTab);
    });

    // The name and the parent together are how sheets() finds this object again, so both must stay
    // in step with it. Being the pane's child, it is deleted with the pane.
    auto* editorSheets = new EditorSheets(&window);
    editorSheets->setObjectName(QStringLiteral("editorSheets"));
    editorSheets->setParent(pane);
    // The episode editors search again through the encode browser's chain.
    BrowserChain* chain = &browser.controller();
    if (MetadataController* metadata = pane->metadataController()) {
        editorSheets->bind(metadata->episodeController(), chain);
        editorSheets->bind(metadata->seasonController(), chain);
        editorSheets->bind(metadata->seriesController(), chain);
    }
    return pane;
}

// Looks among the pane's direct children only, so an object of the same name deeper in a page is
// not taken for it. A null pane gives null.
EditorSheets* MainWindowWiring::sheets(InformationController* pane) {
    return pane ? pane->findChild<EditorSheets*>(QStringLiteral("editorSheets"), Qt::FindDirectChildrenOnly) : nullptr;
}

namespace {

// The sheets of the pane's editors, made when the pane has none yet.
EditorSheets* paneSheets(InformationController& pane) {
    // A pane made by the overload without an encode browser has no sheets yet. Whichever editor is
    // added first creates them with the name and parent that sheets() looks for, and the next
    // editor gets the same set.
    if (EditorSheets* made = MainWindowWiring::sheets(&pane)) return made;
    auto* editorSheets = new EditorSheets(pane.window());
    editorSheets->setObjectName(QStringLiteral("editorSheets"));
    editorSheets->setParent(&pane);
    return editorSheets;
}

}  // namespace

// ---- The retag and movies browsers ----

std::unique_ptr<RetagBrowser> MainWindowWiring::addRetagBrowser(MainWindow& window, InformationController* pane) {
    // One editor serves both arrangements: in a dock when there is no pane, or as a page of the
    // pane. Either way the browser receives the editor itself, and the editor's sheets are bound
    // to the browser's controller.
    auto* editor = new TagController;
    MovieBrowserView* grid = window.browser(1);
    if (!pane) {
        // Beside the grid, while it shows.
        auto* dock = new QDockWidget(QObject::tr("Tags"), &window);
        dock->setObjectName(QStringLiteral("tagDock"));
        dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
        // The same page as in the pane (its scroll area); the
        // browser shows its items in the editor itself.
        auto* page = new EditorHostPage(editor, {}, {}, dock);
        page->setMinimumWidth(editor->sizeHint().width() + 64);
        // A widget that has been hidden explicitly stays hidden when its parent shows, so the page
        // is shown here and its visibility then follows the dock's.
        page->show();
        dock->setWidget(page);
        window.placeBesideBrowser(1, dock);
        auto retag = std::make_unique<RetagBrowser>(&window, grid, window.statusLine(), editor);
        (new EditorSheets(&window))->bind(editor, &retag->controller());
        return retag;
    }

    QPointer<TagController> tags(editor);
    // The page passes the pane's calls on to the editor. The cast turns an item that is not an
    // MDI_TvShow into null, so the editor gets none instead of an item of the wrong kind.
    auto* page = new EditorHostPage(
        editor,
        [tags](const std::shared_ptr<MDI_Media>& item) {
            if (tags) tags->updateFields(std::dynamic_pointer_cast<MDI_TvShow>(item));
        },
        [tags](QWidget* window) {
            if (tags) tags->setWindow(window);
        });
    pane->setTagController(page);
    auto retag = std::make_unique<RetagBrowser>(&window, grid, window.statusLine(), editor);
    paneSheets(*pane)->bind(editor, &retag->controller());
    QPointer<InformationController> shown(pane);
    // The browser pushes its item to the pane through this callback. It can outlive the pane,
    // hence the guarded pointer.
    retag->paneRefresh = [shown](const std::shared_ptr<MDI_TvShow>& item) {
        if (shown) shown->refreshView(item, InformationController::RetagTab);
    };
    // Back to the retag browser: its selection.
    RetagBrowser* browser = retag.get();
    // The connection ends with the window or the pane, not with the browser, which is captured by
    // plain pointer. The caller must therefore keep the returned browser for as long as a segment
    // can be clicked.
    QObject::connect(&window, &MainWindow::segmentChosen, pane, [pane, browser](int segment) {
        if (segment == InformationController::RetagTab)
            pane->refreshView(browser->controller().curMovie(), InformationController::RetagTab);
    });
    return retag;
}

// The grid, the status line's resting text and the visibility test all use index 2 for this
// browser, so these numbers must change together.
MoviesBrowser* MainWindowWiring::addMoviesBrowser(MainWindow& window, InformationController& pane) {
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("moviesProgress"));
    progress->setTextVisible(false);
    progress->setMaximumHeight(6);
    window.placeBelowBrowser(2, progress);

    auto* editor = new iTunesMetadataController;
    editor->setObjectName(QStringLiteral("movieEditor"));
    editor->setFinishedFile(true);
    QPointer<iTunesMetadataController> shownEditor(editor);
    auto* page = new EditorHostPage(
        editor,
        [shownEditor](const std::shared_ptr<MDI_Media>& item) {
            if (shownEditor) shownEditor->updateFields(item);
        },
        [shownEditor](QWidget* window) {
            if (shownEditor) shownEditor->setWindow(window);
        });
    pane.setMoviesController(page);
    // Reuses the set that the pane already has, or makes it. Unlike the other editors, this one is
    // bound without a chain.
    paneSheets(pane)->bind(editor);

    auto* browser = new MoviesBrowser(window.browser(2), progress, editor, &window);
    QPointer<InformationController> shown(&pane);
    browser->showInPane = [shown](const std::shared_ptr<MDI_Media>& item) {
        if (shown) shown->refreshView(item, InformationController::MoviesTab);
    };
    // segmentChosen reports clicks, not the segment in force now, so the first state is read from
    // the window here and later ones come through the connection below.
    browser->setHidden(window.segment() != 2);
    // The status line names the folder while the movies browser is on show.
    StatusLine* line = window.statusLine();
    // The present folder is set by hand first, because folderTextChanged tells only of later
    // changes.
    line->setRestingText(2, browser->folderText());
    QObject::connect(browser, &MoviesBrowser::folderTextChanged, line,
                     [line](const QString& text) { line->setRestingText(2, text); });
    QObject::connect(&window, &MainWindow::segmentChosen, browser,
                     [browser](int segment) { browser->setHidden(segment != 2); });
    // The genre pop-up: "All Movies" first, then the genres (emptied in the other browsers).
    QComboBox* genres = window.genrePopup();
    // Index 0 is the entry for no particular genre, and an emptied combo box reports -1; both give
    // a null string, that is, no genre. Index 3 gives the text of the fourth entry.
    QObject::connect(genres, &QComboBox::currentIndexChanged, browser, [browser, genres](int index) {
        browser->setGenre(index > 0 ? genres->itemText(index) : QString());
    });
    return browser;
}
