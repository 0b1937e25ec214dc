// The program Kelvane: seeds the random generator, makes sure the user's device
// presets exist, builds the main window and its delegate, and runs the application.
//
// --screenshot PATH (or KELVANE_SCREENSHOT=PATH): once the main window has been shown,
// save a picture of it as PNG at PATH and quit (as after Quit: the temporary folder
// goes). For machines without a display, under a virtual one.
#include "AppDelegate.h"
#include "BrowserControl.h"
#include "EncodeBrowser.h"
#include "EncodeQueue.h"
#include "InformationController.h"
#include "InformationPaneBinder.h"
#include "MainWindow.h"
#include "MoviesBrowser.h"
#include "RetagBrowser.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

// The information pane at the right of the browsers, showing the item the encode
// browser announces; its editors open the poster chooser and the poster viewer.
static InformationController* bindInformationPane(MainWindow& window, EncodeBrowser& encodeBrowser) {
    return InformationPaneBinder::bindEncode(window, encodeBrowser);
}

// The retag browser's tag editor and the movies browser's movie editor as pages of the
// pane, which then shows what those browsers select.
static void bindPanePages(InformationController* pane, MainWindow& window, RetagBrowser& retagBrowser) {
    InformationPaneBinder::bindRetag(pane, window, retagBrowser);
}

int main(int argc, char** argv) {
    srandom(unsigned(time(nullptr)));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvane"));

    QCommandLineParser options;
    options.addHelpOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Save a picture of the main window as PNG and quit."),
                                        QStringLiteral("path"));
    options.addOption(screenshot);
    options.process(app);
    QString screenshotPath = options.value(screenshot);
    if (screenshotPath.isEmpty()) screenshotPath = qEnvironmentVariable("KELVANE_SCREENSHOT");

    AppDelegate::ensureUserDevices();

    // The pipeline binds its drivers and browsers here.
    MainWindow window;
    EncodeBrowser encodeBrowser(&window, window.browser(0), window.ui->statusView);
    EncodeQueue encoder(&window, &encodeBrowser);
    InformationController* pane = bindInformationPane(window, encodeBrowser);
    const std::unique_ptr<RetagBrowser> retagBrowser = bindRetagBrowser(window);
    bindPanePages(pane, window, *retagBrowser);
    AppDelegate delegate(&window, &encoder, &encodeBrowser, retagBrowser.get());
    encoder.bindTo(&delegate);
    delegate.awakeFromNib();
    bindMoviesBrowser(&window, pane);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    window.show();
    delegate.applicationWillFinishLaunching();

    int status = 0;
    if (!screenshotPath.isEmpty()) {
        // Once the loop runs, the window shown (the grab draws it afresh).
        QTimer::singleShot(0, &window, [&] {
            window.raise();
            if (!window.grab().save(screenshotPath, "PNG")) {
                std::fprintf(stderr, "Kelvane: cannot write %s\n", qPrintable(screenshotPath));
                status = 1;
            }
            QApplication::quit();
        });
    }
    const int loop = app.exec();
    return status != 0 ? status : loop;
}
