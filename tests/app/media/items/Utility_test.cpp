/*
 * Checks the shared item lists, the names of the two helper executables and, where the platform
 * header is found, that an installed build provides them. The lists are reached through static
 * calls and outlive a single test, so the list test releases all three when it is done with them.
 */
#include "ItemList.h"
#include "MDI_TvShow.h"
#include "Utility.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#if __has_include("AuxiliaryExecutables.h")
#include "AuxiliaryExecutables.h"
// Without that header the install test is left out and the others still build.
#define HAVE_PLATFORM 1
#endif

#include <QFileInfo>

namespace {

TEST(ItemLists, OneListPerKindUntilReplaced) {
    // Holding the list here keeps it alive when setInstance() puts another in its place.
    auto encode = EncodeList::instance();
    ASSERT_TRUE(encode);
    EXPECT_EQ(EncodeList::instance(), encode);
    EXPECT_NE(TagList::instance(), encode);
    EXPECT_NE(MoviesList::instance(), TagList::instance());
    encode->append(std::make_shared<MDI_TvShow>());
    EXPECT_EQ(EncodeList::instance()->size(), 1);
    EXPECT_TRUE(TagList::instance()->isEmpty());

    // A new list for every later holder; the old one stays with its holders.
    EncodeList::setInstance();
    EXPECT_NE(EncodeList::instance(), encode);
    EXPECT_TRUE(EncodeList::instance()->isEmpty());
    EXPECT_EQ(encode->size(), 1);
    EncodeList::releaseInstance();
    TagList::releaseInstance();
    MoviesList::releaseInstance();
    // After a release, the next call must give a list again, not null.
    EXPECT_TRUE(EncodeList::instance());
}

TEST(ToolNames, NamesOfTheAuxiliaryExecutables) {
    EXPECT_EQ(Utility::encoderName(), "Kelvane_Zorv_Encoder");
    EXPECT_EQ(Utility::muxerName(), "Kelvane_Zorv_Muxer");
}

#ifdef HAVE_PLATFORM
// After an install, both names are executables in the prefix's folder of auxiliary
// executables.
TEST(ToolNames, ResolveToInstalledExecutables) {
    namespace kt = kelvane::test;
    const std::string prefix = kt::scratchDir();
    const kt::CommandResult installed =
        kt::run("cmake --install " + kt::quote(KELVANE_BINARY_DIR) + " --prefix " + kt::quote(prefix));
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    // Points the look-up at the scratch install; unset at the end, as the variable holds for the
    // whole process.
    qputenv("KELVANE_LIBEXEC_DIR", QByteArray::fromStdString(prefix + "/libexec"));
    for (const QString& name : {Utility::encoderName(), Utility::muxerName()}) {
        const QString path = AuxiliaryExecutables::path(name);
        ASSERT_FALSE(path.isEmpty()) << name.toStdString();
        const QFileInfo file(path);
        EXPECT_TRUE(file.isFile() && file.isExecutable()) << path.toStdString();
        EXPECT_EQ(file.fileName(), name);
    }
    qunsetenv("KELVANE_LIBEXEC_DIR");
}
#endif

}  // namespace
