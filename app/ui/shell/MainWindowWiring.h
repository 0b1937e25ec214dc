// How the main window is put together: which part goes to which of the window's places,
// and every binding between the window's commands, the application delegate, the
// encode queue, the three browsers, their editors and the information pane. Each editor
// is built where it ends up.
//
// - The commands: each of the window's actions (the Help menu's web pages among them)
//   reaches its AppDelegate slot; the segmented control switches browsers; the end of
//   a resize is posted as "cWINDOW_DID_RESIZE" on the default notification centre
//   (the editors lay themselves out again); Quit, and closing the window, quit once the
//   delegate agrees (it asks while a transcode or a mux runs).
// - The encode queue: its status area above the status line; the end of a run returns
//   the toolbar to idle, the encode browser's scan state reaches the Scan action, and a
//   browser without a destination folder opens the preferences sheet.
// - The information pane at the right of the browsers shows what the encode browser
//   announces (`informationRefresh`: the selected item, none, or the item again after a
//   failure or a new backdrop) and shows the item again when its status changes (the
//   page depends on the status: warnings at 0, the editors below 10, the presentation
//   page from 10). The editors' sheets (poster chooser, quick view) are bound to the
//   editors here, one set for the window.
// - The retag browser's tag editor and the movies browser's movie editor are pages of
//   the pane: the pane shows what those browsers select, on tabs 1 and 2, and choosing
//   a browser shows that browser's selection (or the introduction without one).
//   Without a pane the tag editor sits in a dock beside the retag grid that shows while
//   the grid shows.
//
// Main thread only. What is put into the window belongs to it; the browsers, the queue
// and the delegate that the functions return belong to the caller, which keeps them
// until the window goes.
#pragma once

#include <memory>

class AppDelegate;
class EditorSheets;
class EncodeBrowser;
class EncodeQueue;
class EncodeStatusView;
class InformationController;
class MainWindow;
class MoviesBrowser;
class RetagBrowser;

class MainWindowWiring {
public:
    // The program as main() runs it, over the process-wide lists. Destroyed in the
    // reverse order of the fields.
    struct Application {
        std::unique_ptr<EncodeBrowser> encodeBrowser;
        std::unique_ptr<EncodeQueue> encodeQueue;
        InformationController* pane = nullptr;
        std::unique_ptr<RetagBrowser> retagBrowser;
        std::unique_ptr<AppDelegate> delegate;
        MoviesBrowser* moviesBrowser = nullptr;
        ~Application();
    };
    // Builds and binds everything in `window`, started up (AppDelegate::awakeFromNib);
    // the application's quit reaches the delegate.
    static std::unique_ptr<Application> compose(MainWindow& window);

    // The window's commands to `delegate`.
    static void bindCommands(MainWindow& window, AppDelegate& delegate);
    // A new status area above the window's status line, which shows what it runs.
    static EncodeStatusView* addStatusArea(MainWindow& window);
    // The end of a run, `browser`'s scan state (may be null) and its need of a
    // destination folder to `delegate`.
    static void bindEncodeQueue(EncodeQueue& queue, EncodeBrowser* browser, AppDelegate& delegate);

    // A new, empty pane at the right of the window's browsers (the window grows by its
    // width), with the window handed to it.
    static InformationController* addInformationPane(MainWindow& window);
    // A new pane following the encode browser `browser`, with the sheets of its editors.
    static InformationController* addInformationPane(MainWindow& window, EncodeBrowser& browser);
    // The sheets of the pane's editors, or none.
    static EditorSheets* sheets(InformationController* pane);

    // The retag browser of the window's grid 1, its tag editor a page of `pane` (without
    // one: in a dock beside the grid).
    static std::unique_ptr<RetagBrowser> addRetagBrowser(MainWindow& window, InformationController* pane);
    // The movies browser of the window's grid 3, its progress bar below the grid and its
    // movie editor a page of `pane`; it is shown whenever segment 2 is chosen and shows
    // the movies of the genre chosen in the window's genre pop-up; while it is on show
    // the status line says which folder it lists. The controller is a child of the
    // window.
    static MoviesBrowser* addMoviesBrowser(MainWindow& window, InformationController& pane);
};
