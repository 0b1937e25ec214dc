#include "mediatest.h"

#include "MDB_Defaults.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>

void MediaTest::SetUp() {
    scratch.environment().set("KELVANE_TMDB_API_KEY", nullptr);
    tempDir = path("tmp");
    QDir().mkpath(tempDir);
    set("Temp Directory", tempDir);
}

void MediaTest::set(const char* key, const QVariant& value) {
    ASSERT_TRUE(MDB_Defaults::setValue(QLatin1String(key), value)) << key;
}

// The leak checker's tracer walks each thread's dynamic thread-local blocks, which it
// learns of by intercepting __tls_get_addr; with the image plug-ins' blocks that walk can
// crash the tracer at exit ("Tracer caught signal 11") after every test has passed, as
// in the window tests. The blocks' own allocations are still scanned as heap.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

// The tests run inside an application object: the runner's callbacks and the main queue
// need its event loop, and image plug-ins are found through it; no display is needed.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
