/*
 * Builds the main window around the generated form: icons, the control that switches between the
 * three browsers, the genre pop-up and the grids' backgrounds. The switch only reports clicks
 * through funcSegment; other code connects to it and decides what to show. Resizing goes through a
 * timer, so that the work after it runs once at the end.
 */
#include "MainWindow.h"

#include "MovieBrowserView.h"
#include "UiResources.h"
#include "ui_MainWindow.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QTimer>
#include <QToolButton>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui::MainWindow) {
    ui->setupUi(this);
    setWindowIcon(UiResources::icon(QStringLiteral("MovieTicket")));
    ui->startButton->setIcon(UiResources::icon(QStringLiteral("Aqua-Start-icon")));
    ui->pauseToggle->setIcon(UiResources::icon(QStringLiteral("Aqua-Pause-icon")));
    ui->stopButton->setIcon(UiResources::icon(QStringLiteral("Aqua-Stop-icon")));
    ui->scanToggle->setIcon(UiResources::icon(QStringLiteral("Actions-page-zoom-icon")));

    // The segmented control and the genre pop-up, after the queue controls.
    auto* segment = new QWidget(ui->toolBar);
    auto* row = new QHBoxLayout(segment);
    row->setContentsMargins(24, 0, 24, 0);
    row->setSpacing(0);
    funcSegment = new QButtonGroup(this);
    funcSegment->setExclusive(true);
    const QString names[] = {tr("Encode"), tr("Retag"), tr("Movies")};
    // The number i is at once the button's id, the end of its object name and the index that
    // browser() takes: 0 encode, 1 retag, 2 movies. Keep the names in that order.
    for (int i = 0; i < 3; ++i) {
        auto* button = new QToolButton(segment);
        button->setText(names[i]);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setMinimumWidth(72);
        button->setObjectName(QStringLiteral("segment%1").arg(i));
        funcSegment->addButton(button, i);
        row->addWidget(button);
    }
    // Checking a button from code does not emit idClicked, so this starting choice triggers no
    // listener.
    funcSegment->button(0)->setChecked(true);
    ui->toolBar->addWidget(segment);
    genrePopup = new QComboBox(ui->toolBar);
    genrePopup->setMinimumWidth(160);
    genrePopup->setObjectName(QStringLiteral("genrePopup"));
    // A tool bar shows or hides an added widget through its action, so the action is kept as well.
    genreItem = ui->toolBar->addWidget(genrePopup);

    ui->encodeBrowser->setBackgroundLayer(
        MovieBrowserBackgroundLayer(QStringLiteral("background"), QStringLiteral("FilmStrip")));
    ui->retagBrowser->setBackgroundLayer(
        MovieBrowserBackgroundLayer(QStringLiteral("background_blue"), QStringLiteral("Dropbox")));
    ui->moviesBrowser->setBackgroundLayer(MovieBrowserBackgroundLayer());

    m_resizeTimer = new QTimer(this);
    m_resizeTimer->setSingleShot(true);
    // Each resize starts the 300 ms again: with events at 0, 100 and 250 ms, liveResizeEnded runs
    // once, at about 550 ms.
    m_resizeTimer->setInterval(300);
    connect(m_resizeTimer, &QTimer::timeout, this, &MainWindow::liveResizeEnded);
}

// The form object holds only pointers; the widgets themselves are children of the window and go
// with it.
MainWindow::~MainWindow() { delete ui; }

QToolButton* MainWindow::segmentButton(int index) const {
    // An index without a button gives null, since qobject_cast passes null through.
    return qobject_cast<QToolButton*>(funcSegment->button(index));
}

MovieBrowserView* MainWindow::browser(int index) const {
    switch (index) {
    case 0: return ui->encodeBrowser;
    case 1: return ui->retagBrowser;
    case 2: return ui->moviesBrowser;
    default: return nullptr;
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Size changes made before the window is on screen do not count as resizing by the user.
    if (isVisible()) m_resizeTimer->start();
}
