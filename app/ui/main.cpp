// The program Kelvane: seeds the random generator, names the application for the
// desktop (its entry, the icon of every window), keeps every window inside the screen
// (WindowPlacement), keeps the mouse wheel from changing what the pointer only passes
// over (WheelGuard), makes sure the user's device presets exist, builds the main window
// with everything in it (MainWindowWiring), and runs the application.
//
// --screenshot PATH (or KELVANE_SCREENSHOT=PATH): once the main window has been shown,
// save a picture of it as PNG at PATH and quit (as after Quit: the temporary folder
// goes). For machines without a display, under a virtual one.
#include "AppDelegate.h"
#include "MainWindow.h"
#include "MainWindowWiring.h"
#include "WheelGuard.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
    srandom(unsigned(time(nullptr)));
    QApplication app(argc, argv);
    AppDelegate::identifyApplication();
    WindowPlacement::install();
    WheelGuard::install();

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

    MainWindow window;
    const std::unique_ptr<MainWindowWiring::Application> parts = MainWindowWiring::compose(window);
    window.show();
    parts->delegate->applicationWillFinishLaunching();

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
