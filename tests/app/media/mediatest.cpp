#include "mediatest.h"

#include "MDB_Defaults.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>

void MediaTest::SetUp() {
    home = QString::fromStdString(kelvane::test::scratchDir());
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qunsetenv("KELVANE_CONFIG_DIR");
    qunsetenv("KELVANE_TMDB_API_KEY");
    qputenv("KELVANE_RESOURCE_DIR", KELVANE_SOURCE_RESOURCE_DIR);
    tempDir = path("tmp");
    QDir().mkpath(tempDir);
    set("Temp Directory", tempDir);
}

void MediaTest::set(const char* key, const QVariant& value) {
    ASSERT_TRUE(MDB_Defaults::setValue(QLatin1String(key), value)) << key;
}

// The tests run inside an application object: the runner's callbacks and the main queue
// need its event loop, and image plug-ins are found through it; no display is needed.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
