// The application's delegate: start-up and quit, and the main window's commands.
//
// Start-up (awakeFromNib): the queue controls go idle, the temporary folder is settled,
// the language region is settled from the locale when the user has none, and the
// encode browser is shown; applicationWillFinishLaunching shows the instructions unless
// "Hide Instructions" is set. Before Quit decides anything, what is being typed in the
// information pane's page is stored (InformationController::endEditing), so that an
// edit not yet ended by Tab or Return counts. Quit asks first while a transcode or a mux runs
// (applicationShouldTerminate, the Quit command and the window's close), about what
// runs when the answer comes; "Yes" stops it as Stop does, "No" keeps it running and
// the application open. The windows' unsaved edits (UnsavedWork: the movie and tag
// editors) are asked about next (Save, Don't Save, Cancel); a save the user asked for
// that fails keeps the application open with them. Queued items that hold the user's edits are counted and asked about
// last. Each question is asked once per quit. Then applicationWillTerminate ends a transcode or mux still running (the
// encode queue's shutdown: its partial files removed), shuts the encode and retag browsers down (their folder walks,
// scans and look-ups end and are waited for) and deletes the temporary folder.
//
// The temporary folder is the run's own (RunFolder), stored as "Temp Directory". A
// stored value that names no own run folder (a damaged setting naming the home folder,
// a folder of another user, a link) is neither reused nor deleted: a new folder is made
// and stored. When none can be made, nothing is stored and nothing fails.
//
// The window's size: the main window first opens at the size the user last gave it
// (the setting "Main Window Size", kept whenever a resize ends, but for a maximized or
// full-screen window), else at its designed size; either within the screen it opens on
// (WindowPlacement then keeps it there with its frame).
//
// Commands (Start, Pause, Stop, Scan, Clear, Select All, Open, the browser switch) act
// on the encode and retag browsers and the transcode driver through BrowserControl and
// EncoderControl. A change of browser asks about the windows' unsaved edits first
// (settleEdits); Cancel keeps the browser on show. The toolbar shows what the queue does: Start with no ready item
// stays idle and says why on the status line; a ready item whose folder takes no file (missing, read-only) fails alone
// at Start (status 0, its warning saying why) and stays in the queue for the user to remove, an alert names the folder
// and the cause, and the other ready items run. Then Start settles the ready items' output files: items that would
// share one get free names, and files already on the disk that the run would write over (beside the output, or in the
// iTunes import folder when finished files move there) are asked about once (ReplaceQuestion: Replace, Keep Both,
// Cancel, which starts nothing). Clearing an item in its run (status 10 to 17: transcoded or muxed, or between those
// steps) asks first, and the question follows that item as Quit's follows what runs:
// it closes by itself when the item ends meanwhile; "No" keeps it. Open chooses files and folders, several at once
// (OpenPanel), for the browser on show. The Help menu's web pages (online help,
// questions and answers, support, features) are the settings "Online Help URL",
// "Online FAQ URL", "Online Support URL" and "Online Features URL", opened in the
// default web browser (WebBrowser: http and https only); an address that cannot be
// opened is said in an alert over the window. About shows AboutPanel, whose credits'
// links open the same way. MainWindowWiring binds the window's actions to the slots
// below; the delegate sets the actions' states (one action per command, in toolbar and
// menu).
#pragma once

#include "LoadPanelController.h"
#include "ReplaceQuestion.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class BrowserControl;
class EncoderControl;
class InformationController;
class GenresPanelController;
class PreferencesPanelController;
class InstructionsWindow;
class MainWindow;
class QMessageBox;

class AppDelegate : public QObject, public LoadPanelDelegate {
    Q_OBJECT
public:
    AppDelegate(MainWindow* window, EncoderControl* encoder, BrowserControl* encodeBrowser,
                BrowserControl* retagBrowser, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The application as the desktop knows it: its name, its desktop entry
    // ("kelvane.desktop", which `make install` puts in the prefix) and the program's icon
    // for every window, dialogs included. Once the application object exists.
    static void identifyApplication();
    // Writes the user's device-preset file from the shipped "Devices" list when the user
    // has none yet (a missing list writes nothing).
    static void ensureUserDevices();
    // The run folder (RunFolder) from the one stored under "Temp Directory", which then
    // names it; a killed run's partial files are removed here.
    static QString settleTemporaryFolder();
    static void removeTemporaryFolder();
    // `localeName` as the platform gives it ("de_DE").
    static void settleLanguageRegion(const QString& localeName);

    void awakeFromNib();
    void applicationWillFinishLaunching();
    void applicationWillTerminate();
    // Whether the application may quit now, each question asked once, in this order:
    // while a transcode or a mux runs, the alert over the main window (its text follows
    // what runs while it is open; when the run ends meanwhile it closes by itself, as
    // there is nothing left to stop); the unsaved edits of `settleEdits`; and, when
    // queued items not yet encoded hold the user's edits, how many, with Quit and
    // Cancel. Any "No" or Cancel keeps the application open and what runs running;
    // otherwise what runs when the answers are in is stopped as Stop does.
    bool applicationShouldTerminate();
    // Unsaved edits asked about at quit and at a change of browser (by default the
    // windows' unsaved work, UnsavedWork::settle): false holds the quit or the change,
    // with the edits kept (Cancel, or a save that failed). Replaceable.
    std::function<bool()> settleEdits;
    // The information pane, whose edits still being typed are stored before the quit's
    // questions; none without a pane.
    void setInformationController(InformationController* pane);
    // The main window is about to close: true once a quit was agreed to (the
    // application's quit closes its windows, and nothing is asked twice), else the
    // answer of applicationShouldTerminate.
    bool windowMayClose();
    // Ends the application once the quit was agreed to (by default the application
    // object's quit, queued). Replaceable.
    std::function<void()> terminate;
    // The window's first size, before it shows; and keeping the size it has.
    void settleWindowSize();
    void keepWindowSize();

    bool queueRunning() const { return m_queueRunning; }
    bool queuePaused() const { return m_queuePaused; }
    int selectedFunction() const { return m_selectedFunction; }
    InstructionsWindow* instructions();
    // The sheets over the main window, made on first use and kept for the run.
    PreferencesPanelController* preferencesPanel();
    GenresPanelController* genresPanel();
    LoadPanelController* loadPanel();

    // The open panel: the paths chosen over the window, empty on cancel. Replaceable.
    std::function<QStringList(QWidget*)> chooseSources;
    // Start's question about files the run would write over (ReplaceQuestion over the
    // window unless set).
    std::function<ReplaceQuestion::Answer(QWidget*, const QStringList&)> askReplace;

public slots:
    void startProcessing();
    void pauseProcessing();
    void stopProcessing();
    void scanToggle();
    void clearAll();
    void clearSelected();
    void selectAll();
    void openFiles();
    void toggleFuncSegment(int segment);
    void populateGenreToolbar();
    void showInstructions();
    void aboutDialog();
    void onOnlineHelp();
    void onOnlineFAQ();
    void onOnlineSupport();
    void onOnlineFeatures();
    // The Quit command: the application quits once applicationShouldTerminate agrees.
    void quit();
    // Callbacks of the browsers, the transcode driver and the load panel.
    void scanStateChange();
    void encodeComplete();
    // The status of an item of the queue changed: an open question about what runs
    // follows it.
    void encoderStatusChanged();
    // A resize of the window has ended: its size is kept, and "cWINDOW_DID_RESIZE" is
    // posted on the default notification centre (the editors lay themselves out again).
    void windowDidEndLiveResize();
    void loadMovie(const QString& path, qint64 title) override;
    bool respondsToLoadMovie() const override { return true; }
    // The sheets, each window-modal over the main window until it is closed.
    void togglePresetsTray();
    void toggleGenresTray();
    void toggleLoadPanel();
    // No destination folder resolves: the preferences sheet; true once it has closed.
    bool setPreferences();

private:
    enum class ClearWhat { All, Selected };
    void clear(ClearWhat what);
    // Before Start: output names settled, and files that would be written over asked
    // about; false when the user cancelled.
    bool settleOutputs();
    // The alert over the main window before what runs is stopped, "No" and "Yes". Its
    // text follows what runs while it is open: at each status change of the queue
    // `question` is asked again and gives the text now, an empty text to keep it as it
    // is, or none when what was asked about no longer runs: the alert then closes by
    // itself. True for "Yes", and when it closed so (nothing is left to stop: the caller
    // looks at what runs now). Nothing to ask at first: true, no alert.
    bool askWhileRunning(std::function<std::optional<QString>()> question);
    // The quit's questions (see applicationShouldTerminate).
    bool askToQuitWhileRunning();
    bool askToLoseQueuedEdits();
    // Says on the status line why Start started nothing.
    void tellNothingToStart();
    void setIdleState();
    void setRunningState();
    // Start against Pause and Stop; the pause look back to "Pause".
    void setQueueControls(bool running);
    void setPauseLook(bool paused);
    BrowserControl* browserOnShow() const;
    // Opens the address of the setting `key`; `page` names the page in the alert that
    // says why it could not be opened.
    void openWebPage(const QString& key, const QString& page);
    void openAddress(const QString& address, const QString& page);

    MainWindow* m_window;
    EncoderControl* m_encoder;
    BrowserControl* m_encodeBrowser;
    BrowserControl* m_retagBrowser;
    QPointer<InformationController> m_informationController;
    InstructionsWindow* m_instructions = nullptr;
    QPointer<PreferencesPanelController> m_preferences;
    QPointer<GenresPanelController> m_genres;
    QPointer<LoadPanelController> m_load;
    // The scan button's icons, idle and scanning, each drawn from its SVG on first use.
    QIcon m_scanIcons[2];
    // The question about what runs (Quit's, Clear's) while it is open, and what it asks
    // now; the flag is set when what it asked about ended before the answer came.
    QPointer<QMessageBox> m_runningQuestion;
    std::function<std::optional<QString>()> m_runningQuestionText;
    bool m_runEndedWhileAsked = false;
    bool m_quitAgreed = false;
    int m_selectedFunction = 0;
    bool m_queueRunning = false;
    bool m_queuePaused = false;
};
