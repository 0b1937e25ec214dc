// The main window: the toolbar (Start, Pause, Stop, Scan, the segmented control that
// picks the browser, the genre pop-up), the menus, the three browsers (encode, retag,
// movies) and the status line. Each command is one action, shown in the toolbar and in
// its menu alike. The window only holds the widgets and gives the others their places
// in it (the status area, a browser's progress bar, the information pane, a dock);
// MainWindowWiring puts them there and binds the commands to AppDelegate, which
// answers them. Main thread only.
#pragma once

#include "StatusLine.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QButtonGroup;
class QComboBox;
class QDockWidget;
class QLabel;
class QTimer;
class QToolButton;
class MovieBrowserView;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    enum class Command {
        Start,
        Pause,  // checked while the queue is paused
        Stop,
        Scan,
        Open,
        LoadSource,
        Quit,
        SelectAll,
        ClearSelected,
        ClearAll,
        Genres,
        Preferences,
        Instructions,
        // The maker's web pages, opened in the default web browser.
        OnlineHelp,
        OnlineFAQ,
        OnlineSupport,
        OnlineFeatures,
        About,
    };

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- The commands ----
    QAction* action(Command command) const;
    // The toolbar's button of `action`, or none when it is only in a menu.
    QWidget* toolBarButton(QAction* action) const;

    // ---- The segmented control and the genre pop-up ----
    QToolButton* segmentButton(int index) const;
    // The segment chosen (0 encode, 1 retag, 2 movies).
    int segment() const;
    // Marks `index` chosen without announcing it.
    void setSegment(int index);
    QComboBox* genrePopup() const { return m_genrePopup; }
    // Enables the genre pop-up and its toolbar item.
    void setGenrePopupEnabled(bool enabled);

    // ---- The window's places ----
    // The toolbar button of `command` keeps the width of the widest of `labels`, so
    // that the items after it keep their places when its label changes (Scan and
    // Cancel, Pause and Resume).
    void reserveLabelWidth(Command command, const QStringList& labels);
    // A browser's grid (0 encode, 1 retag, 2 movies), or none.
    MovieBrowserView* browser(int index) const;
    // The status line at the bottom of the browsers. Its resting text follows the
    // segment chosen (clicked, or setSegment); the retag browser's is set here.
    StatusLine* statusLine() const;
    // Puts `area` just above the status line.
    void placeStatusArea(QWidget* area);
    // Puts `widget` just below the grid of browser `index`.
    void placeBelowBrowser(int index, QWidget* widget);
    // Puts `pane` at the right of the browsers, which take what the window gains; the
    // window grows by the pane's width.
    void placeInformationPane(QWidget* pane);
    // Puts `dock` at the right of the window, shown while the grid of browser `index`
    // is (explicit showing and hiding, also before the window is on screen).
    void placeBesideBrowser(int index, QDockWidget* dock);

    // Asked before the window closes (its close button, the window manager): false
    // keeps it open. Unset, it closes.
    std::function<bool()> mayClose;

signals:
    // A segment was clicked.
    void segmentChosen(int index);
    // A resize by the user has ended (the window stayed still for a moment).
    void liveResizeEnded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::MainWindow> ui;
    QButtonGroup* m_segments = nullptr;
    QComboBox* m_genrePopup = nullptr;
    QAction* m_genreItem = nullptr;
    QTimer* m_resizeTimer = nullptr;
};
