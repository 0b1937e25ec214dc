/*
 * Joins the main window's commands to the encoder and the two browsers: start-up and shut-down,
 * the queue's start, pause and stop, the switch between three views, and sheets made on first use.
 * m_selectedFunction decides which browser the clear, select and open commands act on;
 * m_queueRunning and m_queuePaused hold the state of the queue. A start goes from the ready items
 * through the folder checks and the replace question to the encoder, and encodeComplete() brings
 * the controls back to idle. Quitting settles edits before it stops a run, and
 * applicationWillTerminate() needs the encoder and both browsers still alive.
 */
#include "AppDelegate.h"

#include "AboutPanel.h"
#include "BrowserControl.h"
#include "EncoderControl.h"
#include "GenresPanelController.h"
#include "InformationController.h"
#include "InstructionsWindow.h"
#include "LoadPanelController.h"
#include "MainWindow.h"
#include "MovieBrowserView.h"
#include "OpenPanel.h"
#include "PreferencesPanelController.h"
#include "StatusLine.h"
#include "ReplaceQuestion.h"
#include "UiResources.h"
#include "UnsavedWork.h"
#include "WebBrowser.h"

#include <FileManager.h>
#include <MDB_Defaults.h>
#include <MDB_Devices.h>
#include <MDB_Resources.h>
#include <MDB_SettingsKeys.h>
#include <MDB_Utility.h>
#include <MediaLog.h>
#include <EditorNotifications.h>
#include <RunFolder.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

AppDelegate::AppDelegate(MainWindow* window, EncoderControl* encoder, BrowserControl* encodeBrowser,
                         BrowserControl* retagBrowser, QObject* parent)
    : QObject(parent), m_window(window), m_encoder(encoder), m_encodeBrowser(encodeBrowser),
      m_retagBrowser(retagBrowser) {
    // The kinds of file offered are decided at each call from the segment then on show, not when
    // the closure is made. Cancel gives an empty list, which openFiles() takes as nothing to load.
    chooseSources = [this](QWidget* parent) {
        OpenPanel panel(parent, m_selectedFunction == 1 ? OpenPanel::Kinds::Mpeg4Files : OpenPanel::Kinds::Sources);
        panel.setWindowModality(Qt::WindowModal);
        if (panel.exec() != QDialog::Accepted) return QStringList();
        return panel.chosenPaths();
    };
    // False means the edits could not be settled or the user held back;
    // applicationShouldTerminate() and toggleFuncSegment() then leave everything as it was.
    settleEdits = [] { return UnsavedWork::settle(); };
    // The quit is queued, so it runs from the event loop after the handler that asked for it has
    // returned, not in the middle of it.
    terminate = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
}

AppDelegate::~AppDelegate() {
    delete m_instructions;
    // The sheets live over the main window once shown; whichever goes first takes them.
    delete m_preferences.data();
    // The pointer is null if the main window has already deleted the sheet, and deleting null does
    // nothing, so either order of destruction works.
    delete m_genres.data();
    delete m_load.data();
}

// ---- start-up and quit ----

void AppDelegate::identifyApplication() {
    QApplication::setApplicationName(MDB_Resources::bundleName());
    QApplication::setApplicationVersion(MDB_Resources::bundleShortVersion());
    QGuiApplication::setDesktopFileName(QStringLiteral("kelvane"));
    QApplication::setWindowIcon(UiResources::applicationIcon());
}

void AppDelegate::ensureUserDevices() {
    // With no default devices to copy, no user file is created.
    const QVariantMap store = MDB_Devices::defaultDevices();
    if (!store.isEmpty()) MDB_Devices::createUserFile(store);
}

// Settles the stored folder and writes the setting back only when the result differs. An empty
// result leaves the stored value as it is and is handed to the caller.
QString AppDelegate::settleTemporaryFolder() {
    const QString stored = MDB_Defaults::stringValue(MDB_SettingsKeys::TempDirectory);
    const QString folder = RunFolder::settle(stored);
    if (!folder.isEmpty() && folder != stored) MDB_Defaults::setValue(MDB_SettingsKeys::TempDirectory, folder);
    return folder;
}

void AppDelegate::removeTemporaryFolder() {
    // The folder is read from the setting, where settleTemporaryFolder() put the one in use; the
    // setting must not be changed to another folder before this runs.
    RunFolder::remove(MDB_Defaults::stringValue(MDB_SettingsKeys::TempDirectory));
}

void AppDelegate::settleLanguageRegion(const QString& localeName) {
    // The shipped defaults register a region of their own; what counts is whether the
    // user has one.
    const QString own = MDB_Defaults::userValues().value(MDB_SettingsKeys::LanguageRegion).toString();
    if (!own.isEmpty()) return;
    // Locale names use an underscore and the region list a hyphen: "de_DE" becomes "de-DE" and is
    // stored if the list holds it. A name the list lacks gives "en-US".
    const QString region = QString(localeName).replace(QLatin1Char('_'), QLatin1Char('-'));
    MDB_Defaults::setValue(MDB_SettingsKeys::LanguageRegion,
                           MDB_Utility::languageRegions().contains(region) ? region : QStringLiteral("en-US"));
}

void AppDelegate::awakeFromNib() {
    // Each pair holds the two texts its button switches between; they must match those set in
    // scanStateChange() and setPauseLook().
    m_window->reserveLabelWidth(MainWindow::Command::Scan, {tr("Scan"), tr("Cancel")});
    m_window->reserveLabelWidth(MainWindow::Command::Pause, {tr("Pause"), tr("Resume")});
    QAction* pause = m_window->action(MainWindow::Command::Pause);
    pause->setEnabled(false);
    pause->setChecked(false);
    m_window->action(MainWindow::Command::Stop)->setEnabled(false);
    m_window->setGenrePopupEnabled(false);
    settleTemporaryFolder();
    settleLanguageRegion(QLocale::system().name());
    // The browser shown here and m_selectedFunction at the end must agree, because browserOnShow()
    // goes by the number alone and not by what is visible.
    m_window->browser(0)->setHidden(false);
    m_window->browser(1)->setHidden(true);
    m_window->browser(2)->setHidden(true);
    m_selectedFunction = 0;
}

void AppDelegate::applicationWillFinishLaunching() {
    if (!MDB_Defaults::boolValue(MDB_SettingsKeys::HideInstructions)) instructions()->withParentWindow(m_window);
}

void AppDelegate::applicationWillTerminate() {
    // A transcode or mux still running ends first, with its partial files.
    m_encoder->shutdown();
    // The browsers' walks, scans and look-ups end here, while every object is whole:
    // their destruction then waits for nothing.
    m_encodeBrowser->shutdown();
    // Both browsers are stopped before the temporary folder is removed, so that no work still
    // under way loses its files.
    m_retagBrowser->shutdown();
    removeTemporaryFolder();
}

void AppDelegate::setInformationController(InformationController* pane) { m_informationController = pane; }

// Asks in turn about the running item, the unsaved edits and the queued edits. A refusal at any
// step returns false with the run untouched, since stopping comes last.
bool AppDelegate::applicationShouldTerminate() {
    // An edit not ended by Tab or Return counts like any other.
    if (m_informationController) m_informationController->endEditing();
    // Asked only while an item has a name in the encoder. Between two items there is no question
    // here, but the queue is still stopped below through m_queueRunning.
    if (!m_encoder->runningItemName().isEmpty() && !askToQuitWhileRunning()) return false;
    // Nothing is stopped before the edits are settled: a failed save keeps everything.
    if (settleEdits && !settleEdits()) return false;
    // This count is taken after settleEdits, so it sees the queue as it stands once the edits have
    // been dealt with.
    if (!askToLoseQueuedEdits()) return false;
    // What runs now, as the answers came, is what stops.
    if (m_queueRunning || !m_encoder->runningItemName().isEmpty()) stopProcessing();
    return true;
}

bool AppDelegate::windowMayClose() {
    // Agreement is remembered: once the user has said yes, a later close or quit goes through
    // without the same questions again. A refusal is not kept, so the next attempt asks afresh.
    if (!m_quitAgreed) m_quitAgreed = applicationShouldTerminate();
    return m_quitAgreed;
}

void AppDelegate::quit() {
    if (!m_quitAgreed && !applicationShouldTerminate()) return;
    // Set before terminate runs, so that a window closed in the course of quitting finds the
    // answer in windowMayClose() and does not ask.
    m_quitAgreed = true;
    if (terminate) terminate();
}

namespace {

// What a question says of the item in the encoder's run: being encoded, or paused.
QString quitQuestion(const QString& running, bool paused) {
    return paused ? AppDelegate::tr("The encoding of \"%1\" is paused, do you wish to stop encoding and quit?")
                        .arg(running)
                  : AppDelegate::tr("\"%1\" is currently being encoded, do you wish to stop encoding and quit?")
                        .arg(running);
}

}  // namespace

bool AppDelegate::askToQuitWhileRunning() {
    // The closure is called again at each status change while the alert is open, so the name and
    // the paused wording follow the item that runs at that moment.
    return askWhileRunning([this]() -> std::optional<QString> {
        if (const QString running = m_encoder->runningItemName(); !running.isEmpty())
            return quitQuestion(running, m_queuePaused);
        // Between two items the question stays as it is, until the next one starts.
        if (m_queueRunning) return QString();
        // Neither an item nor a queue is running: this tells askWhileRunning() that the question
        // has lost its object.
        return std::nullopt;
    });
}

// Asks a question whose text can change while it is open. `question` answers in three ways: a text
// to show, an empty text to leave the alert as it is, or nullopt when there is nothing left to
// ask. Returns true for Yes and also when the matter has settled itself.
bool AppDelegate::askWhileRunning(std::function<std::optional<QString>()> question) {
    const std::optional<QString> text = question();
    // With no text at the outset no alert appears, and the caller goes on as if the user had
    // agreed.
    if (!text || text->isEmpty()) return true;
    QMessageBox alert(m_window);
    alert.setWindowModality(Qt::WindowModal);
    alert.setWindowTitle(QStringLiteral("Kelvane"));
    alert.setIconPixmap(QPixmap::fromImage(UiResources::image(QStringLiteral("warning-icon"), QSize(64, 64))));
    alert.setText(*text);
    QPushButton* no = alert.addButton(tr("No"), QMessageBox::NoRole);
    QPushButton* yes = alert.addButton(tr("Yes"), QMessageBox::YesRole);
    // Return and Escape both mean No, so a key pressed by accident does not stop an encoding.
    alert.setDefaultButton(no);
    alert.setEscapeButton(no);
    // These members are set before exec(), whose event loop lets encoderStatusChanged() reach the
    // open alert. The flag is cleared first so that an earlier question's outcome does not count
    // for this one.
    m_runEndedWhileAsked = false;
    m_runningQuestion = &alert;
    m_runningQuestionText = std::move(question);
    alert.exec();
    // The alert is a local object; the pointer must be cleared before it goes out of scope, or a
    // later status change would reach a destroyed dialog.
    m_runningQuestion = nullptr;
    m_runningQuestionText = nullptr;
    // An alert closed by done() has no clicked button, so the flag is what turns that ending into
    // consent.
    return m_runEndedWhileAsked || alert.clickedButton() == yes;
}

void AppDelegate::encoderStatusChanged() {
    // Without an open question a status change needs nothing here.
    if (!m_runningQuestion || !m_runningQuestionText) return;
    if (const std::optional<QString> text = m_runningQuestionText()) {
        if (!text->isEmpty()) m_runningQuestion->setText(*text);
        return;
    }
    // What was asked about has ended: nothing is left to stop, and the question is no more.
    m_runEndedWhileAsked = true;
    // Ends the exec() in askWhileRunning(). The result code is not read there; the flag set just
    // before carries the answer.
    m_runningQuestion->done(QDialog::Accepted);
}

bool AppDelegate::askToLoseQueuedEdits() {
    int edited = 0;
    for (int i = 0; i < m_encodeBrowser->count(); ++i) {
        const auto status = m_encodeBrowser->statusAt(i);
        // Counts items from Queued up to and including Ready, which relies on the order of the
        // status values. Items in their run or finished are left out, since the question is about
        // edits still waiting to be encoded. The retag browser is not counted.
        if (status >= MDI_Media::Queued && status <= MDI_Media::Ready && m_encodeBrowser->editedAt(i)) ++edited;
    }
    if (edited == 0) return true;
    QMessageBox alert(m_window);
    alert.setWindowModality(Qt::WindowModal);
    alert.setWindowTitle(QStringLiteral("Kelvane"));
    alert.setIconPixmap(QPixmap::fromImage(UiResources::image(QStringLiteral("warning-icon"), QSize(64, 64))));
    alert.setText(edited == 1 ? tr("1 queued item holds edits that are not encoded yet.")
                              : tr("%1 queued items hold edits that are not encoded yet.").arg(edited));
    alert.setInformativeText(tr("Quitting now loses them."));
    QPushButton* quit = alert.addButton(tr("Quit"), QMessageBox::DestructiveRole);
    QPushButton* cancel = alert.addButton(tr("Cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(cancel);
    alert.setEscapeButton(cancel);
    alert.exec();
    // Any way of closing other than the Quit button counts as Cancel.
    return alert.clickedButton() == quit;
}

// ---- the window's size ----

void AppDelegate::settleWindowSize() {
    QSize size = m_window->size();
    const QVariantMap kept = MDB_Defaults::dictionaryValue(MDB_SettingsKeys::MainWindowSize);
    // A missing entry reads as 0, so a first start without a kept size falls through to the
    // window's present size.
    const int width = kept.value(QStringLiteral("Width")).toInt(),
              height = kept.value(QStringLiteral("Height")).toInt();
    if (width > 0 && height > 0) size = QSize(width, height);
    // Width and height are limited separately: a kept 2000 by 900 on a screen with 1920 by 1040
    // available becomes 1920 by 900.
    if (const QScreen* screen = m_window->screen()) size = size.boundedTo(screen->availableGeometry().size());
    m_window->resize(size);
}

void AppDelegate::keepWindowSize() {
    // The size the user gave it, not the screen's of a maximized window.
    if (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
    const QSize size = m_window->size();
    const QVariantMap kept{{QStringLiteral("Width"), size.width()}, {QStringLiteral("Height"), size.height()}};
    // The setting is written only when the size has changed, so a resize that ends where it began
    // stores nothing.
    if (MDB_Defaults::dictionaryValue(MDB_SettingsKeys::MainWindowSize) != kept)
        MDB_Defaults::setValue(MDB_SettingsKeys::MainWindowSize, kept);
}

void AppDelegate::windowDidEndLiveResize() {
    // The size is stored before the notification goes out, so a receiver that reads the setting
    // finds the new one.
    keepWindowSize();
    EditorNotifications::post(nullptr, EditorNotifications::WindowDidResize{});
}

InstructionsWindow* AppDelegate::instructions() {
    // Made without a parent, so the destructor here deletes it.
    if (!m_instructions) m_instructions = new InstructionsWindow;
    return m_instructions;
}

// ---- the queue controls ----

void AppDelegate::setPauseLook(bool paused) {
    // The button shows what a press will do next, not the present state: while paused it offers
    // Resume with the play icon.
    QAction* pause = m_window->action(MainWindow::Command::Pause);
    pause->setIcon(UiResources::icon(paused ? QStringLiteral("Aqua-Play-icon") : QStringLiteral("Aqua-Pause-icon")));
    pause->setText(paused ? tr("Resume") : tr("Pause"));
    pause->setChecked(paused);
}

// Start is the opposite of Pause and Stop, so a second start cannot be pressed during a run. The
// pause look is reset both ways, but m_queuePaused is not touched; callers set it themselves.
void AppDelegate::setQueueControls(bool running) {
    m_window->action(MainWindow::Command::Start)->setEnabled(!running);
    m_window->action(MainWindow::Command::Pause)->setEnabled(running);
    m_window->action(MainWindow::Command::Stop)->setEnabled(running);
    setPauseLook(false);
}

void AppDelegate::setIdleState() { setQueueControls(false); }

void AppDelegate::setRunningState() { setQueueControls(true); }

bool AppDelegate::settleOutputs() {
    const QStringList existing = m_encoder->settleOutputs();
    // The list of files that may be replaced is emptied before the user is asked, so permission
    // given at an earlier start does not carry over to this one.
    m_encoder->allowReplacing({});
    if (existing.isEmpty()) return true;
    // askReplace, when set, stands in for the dialog and gets the same list.
    const auto answer = askReplace ? askReplace(m_window, existing) : ReplaceQuestion::ask(m_window, existing);
    // False makes startProcessing() give up before the queue is marked as running.
    if (answer == ReplaceQuestion::Answer::Cancel) return false;
    if (answer == ReplaceQuestion::Answer::Replace)
        m_encoder->allowReplacing(existing);
    else
        m_encoder->keepBothFiles();
    return true;
}

void AppDelegate::startProcessing() {
    // A paused queue is continued by pauseProcessing(), not by a new start.
    if (m_queuePaused) return;
    QList<int> ready;
    for (int i = 0; i < m_encodeBrowser->count(); ++i)
        if (m_encodeBrowser->statusAt(i) == MDI_Media::Ready) ready << i;
    if (ready.isEmpty()) {
        tellNothingToStart();
        return;
    }
    // A ready item whose folder takes no file (missing, read-only) fails alone, saying
    // why, and stays in the queue for the user to remove; the others run. The alert
    // names each such folder and why.
    QStringList problems;
    // Keeps the verdict for each folder, nullopt meaning writable. Three items bound for one
    // unwritable folder cause one check and one line in the alert, yet all three are failed.
    QMap<QString, std::optional<QString>> checked;
    QList<int> runnable;
    for (int i : std::as_const(ready)) {
        // An item without an output path has no folder to check and goes straight to the runnable
        // ones.
        const QString out = m_encodeBrowser->outPathAt(i);
        const QString folder = out.isEmpty() ? QString() : QFileInfo(out).absolutePath();
        if (!out.isEmpty() && !checked.contains(folder)) {
            checked.insert(folder, FileManager::whyNotWritable(folder));
            if (const std::optional<QString> why = checked.value(folder))
                problems << tr("The destination folder \u201c%1\u201d %2.").arg(folder, *why);
        }
        if (const std::optional<QString> why = out.isEmpty() ? std::nullopt : checked.value(folder))
            m_encoder->failItem(i,
                                tr("This item has not been encoded: the destination folder \u201c%1\u201d %2. Choose "
                                   "another Destination folder in the Preferences, then remove this item and add "
                                   "its source again.")
                                    .arg(folder, *why));
        else
            runnable << i;
    }
    if (!problems.isEmpty()) {
        // Of five ready items with three runnable, two have failed: the alert uses the plural text
        // with 2. With none runnable it says instead that nothing has been encoded.
        const int failed = int(ready.size() - runnable.size());
        QMessageBox alert(m_window);
        alert.setWindowModality(Qt::WindowModal);
        alert.setWindowTitle(QStringLiteral("Kelvane"));
        alert.setIconPixmap(QPixmap::fromImage(UiResources::image(QStringLiteral("warning-icon"), QSize(64, 64))));
        // Folder names come from the user's disk; plain text keeps characters such as "<" from
        // being read as markup.
        alert.setTextFormat(Qt::PlainText);
        // The others start once the alert is closed.
        alert.setText(
            runnable.isEmpty() ? (failed == 1 ? tr("Nothing has been encoded: the finished file cannot be written.")
                                              : tr("Nothing has been encoded: the finished files cannot be written."))
            : failed == 1      ? tr("One item cannot be encoded: its finished file cannot be written. The other items "
                                         "will be encoded.")
                          : tr("%1 items cannot be encoded: their finished files cannot be written. The other items "
                               "will be encoded.")
                                .arg(failed));
        alert.setInformativeText(problems.join(QLatin1Char('\n')) +
                                 (failed == 1
                                      ? tr("\n\nThat item has failed. Choose another Destination folder in "
                                           "the Preferences, then remove it and add its source again.")
                                      : tr("\n\nThose items have failed. Choose another Destination folder "
                                           "in the Preferences, then remove them and add their sources again.")));
        alert.addButton(QMessageBox::Close);
        alert.exec();
        // With nothing left to run, the method ends before the replace question, and ready.first()
        // below is not reached with an empty list.
        if (runnable.isEmpty()) return;
    }
    ready = runnable;
    if (!settleOutputs()) return;
    // The state is set before the encoder is called, so whatever the start sets off already finds
    // the queue running. If the encoder refuses, the two lines at the end take it back.
    m_queueRunning = true;
    m_queuePaused = false;
    setRunningState();
    // Only the first runnable item is handed over here.
    if (m_encoder->startMovieEncoding(ready.first())) return;
    m_queueRunning = false;
    setIdleState();
}

// Explains in the status line why Start did nothing. The first item still short of Ready is named,
// and the loop stops there because the text is no longer empty.
void AppDelegate::tellNothingToStart() {
    QString text;
    for (int i = 0; i < m_encodeBrowser->count() && text.isEmpty(); ++i)
        if (const auto status = m_encodeBrowser->statusAt(i); status >= MDI_Media::Queued && status < MDI_Media::Ready)
            text = tr("Nothing is ready to encode yet: \u201c%1\u201d is still being scanned or looked up. Press "
                      "Start once it is ready.")
                       .arg(m_encodeBrowser->nameAt(i));
    // No item is on its way to Ready, so the text tells an empty queue from one whose items have
    // finished or failed.
    if (text.isEmpty())
        text = m_encodeBrowser->count() == 0
                   ? tr("Nothing to encode: open or drop sources first.")
                   : tr("Nothing to encode: no item of the queue is ready (each has finished or failed).");
    m_window->statusLine()->setNotice(text);
}

void AppDelegate::pauseProcessing() {
    if (!m_queueRunning) {
        // The action is checkable: its state is ours to set, not the click's.
        setPauseLook(false);
        return;
    }
    // The same command pauses and resumes; the flag still holds the state before the press, and is
    // turned over once at the end for both branches.
    if (m_queuePaused) {
        setPauseLook(false);
        m_encoder->resumeProcess();
    } else {
        setPauseLook(true);
        m_encoder->suspendProcess();
    }
    m_queuePaused = !m_queuePaused;
}

// Ends the run at once. The flags and controls go to idle before the encoder is told to stop, and
// the browser's status is refreshed last so that it shows the outcome.
void AppDelegate::stopProcessing() {
    m_queueRunning = false;
    m_queuePaused = false;
    setIdleState();
    m_encoder->stopEncoding();
    m_encodeBrowser->statusUpdate();
}

void AppDelegate::encodeComplete() {
    m_queueRunning = false;
    m_queuePaused = false;
    setIdleState();
    // Must follow the clearing of m_queueRunning: only then does the quit question find nothing
    // running and close itself. Called earlier, it would take this for a gap between two items and
    // stay open.
    encoderStatusChanged();
}

void AppDelegate::scanToggle() {
    // Starts or stops by what the browser is doing now; the button's look is changed separately in
    // scanStateChange().
    if (m_encodeBrowser->isScanning())
        m_encodeBrowser->stopScanning();
    else
        m_encodeBrowser->initiateScan();
}

void AppDelegate::scanStateChange() {
    const bool scanning = m_encodeBrowser->isScanning();
    // One slot for each look, 1 while scanning and 0 otherwise. Each icon is loaded on first need
    // and reused after that.
    QIcon& icon = m_scanIcons[scanning ? 1 : 0];
    if (icon.isNull())
        icon = UiResources::icon(scanning ? QStringLiteral("Actions-zoom-out-icon")
                                          : QStringLiteral("Actions-page-zoom-icon"));
    QAction* scan = m_window->action(MainWindow::Command::Scan);
    scan->setIcon(icon);
    scan->setText(scanning ? tr("Cancel") : tr("Scan"));
}

// ---- clearing, selecting, opening ----

BrowserControl* AppDelegate::browserOnShow() const {
    // Null for the third view, which has no BrowserControl; callers test for it and then do
    // nothing.
    switch (m_selectedFunction) {
    case 0: return m_encodeBrowser;
    case 1: return m_retagBrowser;
    default: return nullptr;
    }
}

namespace {

// An item of the encode list in its run: transcoded, tagged, muxed, moved, or between its
// HD and SD renditions.
bool inRun(std::optional<MDI_Media::Status> status) {
    // Relies on the order of the status values. An empty status compares below every value, so it
    // counts as not in a run.
    return status >= MDI_Media::Transcoding && status <= MDI_Media::MovedToITunes;
}

}  // namespace

void AppDelegate::clear(ClearWhat what) {
    // End any editing in a field first.
    if (QWidget* focus = m_window->focusWidget()) focus->clearFocus();
    m_window->setFocus();
    if (m_selectedFunction == 1) {
        QList<int> indexes;
        if (what == ClearWhat::All)
            for (int i = 0; i < m_retagBrowser->count(); ++i) indexes.append(i);
        else
            indexes = m_retagBrowser->selectedIndexes();
        // Items of the retag list go without a question, as the encoder's run concerns only the
        // encode list.
        m_retagBrowser->clearIndexes(indexes);
        return;
    }
    if (m_selectedFunction != 0) return;
    QList<int> indexes;
    if (what == ClearWhat::All)
        for (int i = 0; i < m_encodeBrowser->count(); ++i) indexes.append(i);
    else
        indexes = m_encodeBrowser->selectedIndexes();
    // Rows are gathered and removed in one call after the loop. Removing them one by one would
    // shift the later rows, and the indexes still to be visited would point at other items.
    QList<int> removing;
    for (int index : std::as_const(indexes)) {
        if (inRun(m_encodeBrowser->statusAt(index))) {
            // Asked about what is true when the answer comes: an item that ends meanwhile
            // closes the question (there is nothing left to stop), and a "Yes" stops only
            // an item still in its run, never the next one.
            const bool agreed = askWhileRunning([this, index]() -> std::optional<QString> {
                // The row is checked against the count first, because the list may have become
                // shorter while the alert was open.
                if (index >= m_encodeBrowser->count() || !inRun(m_encodeBrowser->statusAt(index))) return std::nullopt;
                const QString name = m_encodeBrowser->nameAt(index);
                return m_queuePaused
                           ? tr("The encoding of \"%1\" is paused, do you wish to stop encoding and remove it?")
                                 .arg(name)
                           : tr("\"%1\" is currently being encoded, do you wish to stop encoding and remove it?")
                                 .arg(name);
            });
            // A No keeps just this item; the loop goes on with the others.
            if (!agreed) continue;
            // Checked again after the answer, because consent also comes back when the item ended
            // by itself, and stopping then would hit whatever runs next.
            if (inRun(m_encodeBrowser->statusAt(index))) {
                m_encoder->stopEncoding();
                setIdleState();
                if (what == ClearWhat::Selected) m_queuePaused = false;
            }
        }
        removing.append(index);
    }
    m_encodeBrowser->clearIndexes(removing);
    // An emptied list has nothing to pause or stop, so the controls go back to idle.
    if (m_encodeBrowser->count() == 0) setIdleState();
    if (what == ClearWhat::All) m_queuePaused = false;
}

void AppDelegate::clearAll() { clear(ClearWhat::All); }

void AppDelegate::clearSelected() { clear(ClearWhat::Selected); }

void AppDelegate::selectAll() {
    if (BrowserControl* browser = browserOnShow()) browser->selectAll();
}

void AppDelegate::openFiles() {
    // The browser is fixed before the chooser opens, and the chosen files go to that one.
    BrowserControl* browser = browserOnShow();
    if (!browser) return;
    const QStringList paths = chooseSources(m_window);
    if (!paths.isEmpty()) browser->loadFiles(paths, {});
}

void AppDelegate::loadMovie(const QString& path, qint64 title) {
    // The title goes along as a list parallel to the single path; openFiles() passes an empty list
    // instead.
    if (BrowserControl* browser = browserOnShow()) browser->loadFiles({path}, {title});
}

// ---- browsers, genres, panels ----

void AppDelegate::toggleFuncSegment(int segment) {
    // Choosing the segment already on show, or a number outside 0 to 2, settles no edits.
    if (segment != m_selectedFunction && segment >= 0 && segment <= 2) {
        // What is being typed counts; the edits of the browser left are settled first.
        if (m_informationController) m_informationController->endEditing();
        if (settleEdits && !settleEdits()) {
            // The control has already moved to the clicked segment; this puts it back on the view
            // that stays.
            m_window->setSegment(m_selectedFunction);
            return;
        }
    }
    m_selectedFunction = segment;
    m_window->setSegment(segment);
    if (segment < 0 || segment > 2) return;
    if (segment == 2)
        populateGenreToolbar();
    else
        m_window->genrePopup()->clear();
    // One pass shows the chosen browser and hides the other two.
    for (int i = 0; i < 3; ++i) m_window->browser(i)->setHidden(i != segment);
    m_window->setGenrePopupEnabled(segment == 2);
}

void AppDelegate::populateGenreToolbar() {
    // The entry for all movies comes first, ahead of the user's genres in their stored order.
    m_window->genrePopup()->addItem(tr("All Movies"));
    m_window->genrePopup()->addItems(MDB_Defaults::value(MDB_SettingsKeys::GenreList).toStringList());
}

void AppDelegate::showInstructions() { instructions()->withParentWindow(m_window); }

void AppDelegate::aboutDialog() {
    AboutPanel about(m_window);
    about.setWindowModality(Qt::WindowModal);
    // The dialog only reports the link; opening it here means a failure gets the same alert as the
    // help pages.
    connect(&about, &AboutPanel::linkActivated, this,
            [this](const QUrl& address) { openAddress(address.toString(), tr("the page")); });
    about.exec();
}

// ---- the web pages ----

void AppDelegate::openAddress(const QString& address, const QString& page) {
    // Filled by the browser call on failure and shown beneath the sentence naming the page. `page`
    // is therefore a phrase that fits after "could not open", such as "the support page".
    QString error;
    if (WebBrowser::open(address, &error)) return;
    QMessageBox alert(m_window);
    alert.setWindowModality(Qt::WindowModal);
    alert.setWindowTitle(MDB_Resources::bundleName());
    alert.setIcon(QMessageBox::Warning);
    alert.setTextFormat(Qt::PlainText);
    // The address is the user's setting: shown as it is, never as rich text.
    alert.setText(tr("Kelvane could not open %1.").arg(page) + QStringLiteral("\n\n") + error);
    alert.exec();
}

void AppDelegate::openWebPage(const QString& key, const QString& page) {
    // The address is read at each call, so a changed setting takes effect without a restart.
    openAddress(MDB_Defaults::stringValue(key), page);
}

void AppDelegate::onOnlineHelp() { openWebPage(MDB_SettingsKeys::OnlineHelpURL, tr("the online help")); }

void AppDelegate::onOnlineFAQ() { openWebPage(MDB_SettingsKeys::OnlineFAQURL, tr("the frequently asked questions")); }

void AppDelegate::onOnlineSupport() { openWebPage(MDB_SettingsKeys::OnlineSupportURL, tr("the support page")); }

void AppDelegate::onOnlineFeatures() { openWebPage(MDB_SettingsKeys::OnlineFeaturesURL, tr("the features page")); }

// ---- the sheets ----

PreferencesPanelController* AppDelegate::preferencesPanel() {
    // Made on first use and kept. If the main window has deleted the sheet in the meantime, the
    // pointer is null again and a new one is made.
    if (!m_preferences) m_preferences = new PreferencesPanelController;
    return m_preferences;
}

GenresPanelController* AppDelegate::genresPanel() {
    if (!m_genres) m_genres = new GenresPanelController;
    return m_genres;
}

LoadPanelController* AppDelegate::loadPanel() {
    if (!m_load) {
        m_load = new LoadPanelController;
        // The delegate is set once, as the panel is made, so it is in place before the panel is
        // first shown.
        m_load->setDelegate(this);
    }
    return m_load;
}

void AppDelegate::togglePresetsTray() { preferencesPanel()->withParentWindow(m_window); }

void AppDelegate::toggleGenresTray() { genresPanel()->withParentWindow(m_window); }

void AppDelegate::toggleLoadPanel() { loadPanel()->withParentWindow(m_window); }

// Shows the preferences sheet and reports true in every case; the result says nothing about what
// the user changed.
bool AppDelegate::setPreferences() {
    togglePresetsTray();
    return true;
}
