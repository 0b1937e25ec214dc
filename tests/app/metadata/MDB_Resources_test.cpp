/*
 * Checks how resource paths are built with and without an environment override, and where the
 * user's data and configuration directories lie.
 */
#include "MDB_Resources.h"
#include "metadatatest.h"

#include <QCoreApplication>
#include <QDir>

namespace {

class Resources : public MetadataTest {};

TEST_F(Resources, FoundBesideTheExecutableUnlessNamed) {
    EXPECT_EQ(MDB_Resources::pathForResource("Devices", "plist"),
              QString(KELVANE_SOURCE_RESOURCE_DIR) + "/Devices.plist");
    // Must follow the check above, which relies on the override.
    qunsetenv("KELVANE_RESOURCE_DIR");
    // cleanPath folds the "..": /opt/bin gives /opt/share/kelvane.
    EXPECT_EQ(MDB_Resources::resourceDirectory(),
              QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/kelvane"));
    // An empty extension adds no trailing dot.
    EXPECT_EQ(MDB_Resources::pathForResource("Poster", ""), MDB_Resources::resourceDirectory() + "/Poster");
    EXPECT_EQ(MDB_Resources::userDataDirectory(), path(".local/share/Kelvane"));
    EXPECT_EQ(MDB_Resources::userConfigDirectory(), path(".config/Kelvane"));
}

}  // namespace
