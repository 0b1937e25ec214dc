// The main window: the toolbar (Start, Pause, Stop, Scan, the segmented control that
// picks the browser, the genre pop-up), the menus with the twins of the queue
// commands, the three browsers (encode, retag, movies) and the status line. It only
// holds the widgets; AppDelegate answers the commands.
#pragma once

#include <QMainWindow>

class QAction;
class QButtonGroup;
class QComboBox;
class QToolButton;
class MovieBrowserView;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    Ui::MainWindow* ui;
    // The segmented control: one button per browser (0 encode, 1 retag, 2 movies).
    QButtonGroup* funcSegment = nullptr;
    QToolButton* segmentButton(int index) const;
    QComboBox* genrePopup = nullptr;
    QAction* genreItem = nullptr;
    MovieBrowserView* browser(int index) const;

signals:
    // A resize by the user has ended (the window stayed still for a moment).
    void liveResizeEnded();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class QTimer* m_resizeTimer = nullptr;
};
