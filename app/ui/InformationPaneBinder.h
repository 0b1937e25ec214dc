// Binds the information pane to the main window's browsers: the pane shows what the
// encode browser announces (`informationRefresh`: the selected item, none, or the item
// again after a failure or a new backdrop) and shows the item again when its status
// changes (the pane's page depends on the status: warnings at 0, the editors below 10,
// the presentation page from 10). The editors' sheets (poster chooser, quick view) are
// bound to the editors here.
//
// bindRetag makes the retag browser's tag editor a page of the pane (the movies
// browser's movie editor is made its page by bindMoviesBrowser): the pane then shows
// what those browsers select, on tabs 1 and 2, and choosing a browser in the main
// window shows that browser's selection (or the introduction without one).
#pragma once

class EditorSheets;
class EncodeBrowser;
class InformationController;
class MainWindow;
class RetagBrowser;

class InformationPaneBinder {
public:
    // Puts a new pane into `window` and binds it to `browser`; both belong to the window.
    static InformationController* bindEncode(MainWindow& window, EncodeBrowser& browser);
    // The tag editor of `retag` (taken out of the dock beside its grid) becomes the pane's
    // tag page; the pane follows the retag selection.
    static void bindRetag(InformationController* pane, MainWindow& window, RetagBrowser& retag);
    // The sheets of the pane's editors (made by bindEncode), or none.
    static EditorSheets* sheets(InformationController* pane);
};
