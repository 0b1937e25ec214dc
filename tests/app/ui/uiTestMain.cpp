// The tests' main: a QApplication for the widgets, then GoogleTest.
#include "ImageCache.h"
#include "WheelGuard.h"

#include <QApplication>

#include <gtest/gtest.h>

// The leak checker of the sanitizer build: the system libraries' own caches are not
// our leaks (the same list as lsan.supp, which the program Kelvane gets).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// Its tracer walks each thread's dynamic thread-local blocks, which it learns of by
// intercepting __tls_get_addr; with the image and platform plugins' blocks of this
// program that walk has crashed the tracer at exit ("Tracer caught signal 11") after
// every test had passed. The blocks' own allocations are still scanned as heap.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Offscreen unless told otherwise (CTest sets it; so does a run by hand). Qt's own
    // event loop in place of glib's, whose thread-local context the leak checker
    // cannot scan.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    // The wheel as the application has it in every window.
    WheelGuard::install();
    const int result = RUN_ALL_TESTS();
    // The pictures still being read end before the application object goes.
    ImageCache::shared().shutdown();
    return result;
}
