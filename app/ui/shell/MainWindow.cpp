/*
 * Builds the main window around its form and hands its parts to outside code: actions by command,
 * browsers by index, and places in the layout for panes made elsewhere. The toolbar's segments
 * carry the same indexes 0 to 2 as the browsers; a click updates the status line and is then
 * passed on as segmentChosen, while switching the browser is left to whoever receives it. Closing
 * depends on the mayClose callback, and resizes are gathered by a timer into one liveResizeEnded.
 */
#include "MainWindow.h"

#include "MovieBrowserView.h"
#include "StatusLine.h"
#include "UiResources.h"
#include "ui_MainWindow.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionToolButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

// Shows a widget while another is shown.
class FollowVisibility : public QObject {
public:
    FollowVisibility(QWidget* follower, QObject* parent) : QObject(parent), m_follower(follower) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Explicit showing and hiding, also before the window is on screen.
        if (m_follower && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
            m_follower->setVisible(event->type() == QEvent::ShowToParent);
        // The base filter lets the event through, so the watched widget still handles its own
        // showing and hiding.
        return QObject::eventFilter(watched, event);
    }

private:
    // Guarded, as the follower may be deleted while the filter still watches the other widget.
    QPointer<QWidget> m_follower;
};

// Draws a tool button as unchecked: the toolbar shows a paused queue by the Pause
// button's picture and label ("Resume"), the check mark is the menu's.
class UncheckedToolButton : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        if (const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
            button && control == CC_ToolButton) {
            // The option is const and describes the real button, so the checked flag is cleared on
            // a copy: only the painting changes, and the action stays checked.
            QStyleOptionToolButton plain(*button);
            plain.state &= ~State_On;
            QProxyStyle::drawComplexControl(control, &plain, painter, widget);
            return;
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
};

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(std::make_unique<Ui::MainWindow>()) {
    ui->setupUi(this);
    setWindowIcon(UiResources::applicationIcon());
    ui->startAction->setIcon(UiResources::icon(QStringLiteral("Aqua-Start-icon")));
    ui->pauseAction->setIcon(UiResources::icon(QStringLiteral("Aqua-Pause-icon")));
    ui->stopAction->setIcon(UiResources::icon(QStringLiteral("Aqua-Stop-icon")));
    ui->scanAction->setIcon(UiResources::icon(QStringLiteral("Actions-page-zoom-icon")));
    // The queue commands' pictures are the toolbar's; the menus show their names alone.
    for (QAction* command : {ui->startAction, ui->pauseAction, ui->stopAction, ui->scanAction})
        command->setIconVisibleInMenu(false);
    if (QWidget* pause = ui->toolBar->widgetForAction(ui->pauseAction)) {
        // A proxy style takes ownership of its base, so it gets a fresh style of the same name
        // instead of the shared one the button uses. setStyle takes no ownership, which is why the
        // window becomes the proxy's parent.
        auto* look = new UncheckedToolButton(QStyleFactory::create(pause->style()->name()));
        look->setParent(this);
        pause->setStyle(look);
    }

    // The segmented control and the genre pop-up, after the queue controls.
    auto* segment = new QWidget(ui->toolBar);
    auto* row = new QHBoxLayout(segment);
    row->setContentsMargins(24, 0, 24, 0);
    row->setSpacing(0);
    m_segments = new QButtonGroup(this);
    m_segments->setExclusive(true);
    const QString names[] = {tr("Encode"), tr("Retag"), tr("Movies")};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QToolButton(segment);
        button->setText(names[i]);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setMinimumWidth(72);
        button->setObjectName(QStringLiteral("segment%1").arg(i));
        // The id is the browser's index: browser(), setSegment and the receivers of segmentChosen
        // all count the same way.
        m_segments->addButton(button, i);
        row->addWidget(button);
    }
    m_segments->button(0)->setChecked(true);
    // The status line's resting text follows the browser on show; the encode browser's
    // is the form's.
    ui->statusView->setRestingText(1, tr("Drop MPEG-4 files here to edit their tags, or choose Open."));
    // Slots run in the order they were connected, so the status line changes first. A receiver of
    // segmentChosen that calls setSegment to go back to the former browser therefore has the last
    // word.
    connect(m_segments, &QButtonGroup::idClicked, ui->statusView, &StatusLine::setBrowserShown);
    connect(m_segments, &QButtonGroup::idClicked, this, &MainWindow::segmentChosen);
    ui->toolBar->addWidget(segment);
    m_genrePopup = new QComboBox(ui->toolBar);
    m_genrePopup->setMinimumWidth(160);
    m_genrePopup->setObjectName(QStringLiteral("genrePopup"));
    // The toolbar wraps the widget in an action, which is kept because setGenrePopupEnabled
    // switches both together.
    m_genreItem = ui->toolBar->addWidget(m_genrePopup);

    ui->encodeBrowser->setBackgroundLayer(
        MovieBrowserBackgroundLayer(QStringLiteral("background"), QStringLiteral("FilmStrip")));
    ui->retagBrowser->setBackgroundLayer(
        MovieBrowserBackgroundLayer(QStringLiteral("background_blue"), QStringLiteral("Dropbox")));
    ui->moviesBrowser->setBackgroundLayer(MovieBrowserBackgroundLayer());

    m_resizeTimer = new QTimer(this);
    m_resizeTimer->setSingleShot(true);
    m_resizeTimer->setInterval(300);
    connect(m_resizeTimer, &QTimer::timeout, this, &MainWindow::liveResizeEnded);
}

MainWindow::~MainWindow() = default;

QAction* MainWindow::action(Command command) const {
    switch (command) {
    case Command::Start: return ui->startAction;
    case Command::Pause: return ui->pauseAction;
    case Command::Stop: return ui->stopAction;
    case Command::Scan: return ui->scanAction;
    case Command::Open: return ui->openAction;
    case Command::LoadSource: return ui->loadAction;
    case Command::Quit: return ui->quitAction;
    case Command::SelectAll: return ui->selectAllAction;
    case Command::ClearSelected: return ui->clearSelectedAction;
    case Command::ClearAll: return ui->clearAllAction;
    case Command::Genres: return ui->genresAction;
    case Command::Preferences: return ui->preferencesAction;
    case Command::Instructions: return ui->instructionsAction;
    case Command::OnlineHelp: return ui->onlineHelpAction;
    case Command::OnlineFAQ: return ui->onlineFaqAction;
    case Command::OnlineSupport: return ui->onlineSupportAction;
    case Command::OnlineFeatures: return ui->onlineFeaturesAction;
    case Command::About: return ui->aboutAction;
    }
    // Reached only by a value outside the enumeration; callers such as reserveLabelWidth check for
    // null.
    return nullptr;
}

QWidget* MainWindow::toolBarButton(QAction* action) const { return ui->toolBar->widgetForAction(action); }

QToolButton* MainWindow::segmentButton(int index) const {
    return qobject_cast<QToolButton*>(m_segments->button(index));
}

int MainWindow::segment() const { return m_segments->checkedId(); }

// Selects a segment from code. setChecked emits no idClicked, so the status line is told directly
// and segmentChosen is not emitted; an index without a button changes nothing.
void MainWindow::setSegment(int index) {
    QAbstractButton* button = m_segments->button(index);
    if (!button) return;
    button->setChecked(true);
    ui->statusView->setBrowserShown(index);
}

void MainWindow::setGenrePopupEnabled(bool enabled) {
    m_genreItem->setEnabled(enabled);
    m_genrePopup->setEnabled(enabled);
}

// Keeps the toolbar from shifting when a command's label changes. Each label is set on the action
// in turn and the button's size hint measured, then the shown text is put back: hints of 48 and 62
// give a minimum width of 62. A command with no toolbar button is skipped.
void MainWindow::reserveLabelWidth(Command command, const QStringList& labels) {
    QAction* act = action(command);
    QWidget* button = act ? ui->toolBar->widgetForAction(act) : nullptr;
    if (!button) return;
    const QString shown = act->text();
    int widest = 0;
    for (const QString& label : labels) {
        act->setText(label);
        widest = std::max(widest, button->sizeHint().width());
    }
    act->setText(shown);
    button->setMinimumWidth(widest);
}

MovieBrowserView* MainWindow::browser(int index) const {
    switch (index) {
    case 0: return ui->encodeBrowser;
    case 1: return ui->retagBrowser;
    case 2: return ui->moviesBrowser;
    default: return nullptr;
    }
}

StatusLine* MainWindow::statusLine() const { return ui->statusView; }

void MainWindow::placeStatusArea(QWidget* area) {
    const int line = ui->topLayout->indexOf(ui->statusView);
    // Inserting at the status line's own position pushes that line down, so the area lands
    // directly above it; when the line is not in this layout, the area goes to the end.
    ui->topLayout->insertWidget(line < 0 ? ui->topLayout->count() : line, area);
}

void MainWindow::placeBelowBrowser(int index, QWidget* widget) {
    const int at = ui->topLayout->indexOf(browser(index));
    // One past the browser's position, so a second widget placed for the same browser lands above
    // the first.
    ui->topLayout->insertWidget(at < 0 ? ui->topLayout->count() : at + 1, widget);
}

void MainWindow::placeInformationPane(QWidget* pane) {
    // Takes the browsers out without deleting them; setCentralWidget alone would delete the old
    // central widget. The row below then becomes their new parent.
    QWidget* browsers = takeCentralWidget();
    auto* both = new QWidget;
    auto* row = new QHBoxLayout(both);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(browsers, 1);
    row->addWidget(pane, 0);
    setCentralWidget(both);
    // The window grows by the pane's width so that the browsers keep theirs: 900 with a pane of
    // 300 becomes 1200. Later growth goes to the browsers, which alone have a stretch factor.
    resize(width() + pane->width(), height());
}

void MainWindow::placeBesideBrowser(int index, QDockWidget* dock) {
    addDockWidget(Qt::RightDockWidgetArea, dock);
    MovieBrowserView* grid = browser(index);
    // isHidden tells whether the grid itself was hidden, whereas isVisible would be false for
    // every grid until the window is on screen. From here on the filter, owned by the grid, keeps
    // the dock in step.
    dock->setVisible(!grid->isHidden());
    grid->installEventFilter(new FollowVisibility(dock, grid));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // With no callback set the window simply closes; a false answer ignores the event, which keeps
    // it open.
    if (mayClose && !mayClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Each resize restarts the 300 ms wait: events at 0, 100 and 250 ms give one liveResizeEnded
    // at about 550 ms. Sizes set before the window is shown don't start it.
    if (isVisible()) m_resizeTimer->start();
}
