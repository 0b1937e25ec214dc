// Failure objects and the raising macros.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>

#include "failureOf.h"
#include "impl.h"
#include "librarySource.h"

using kelvane::test::librarySource;
using kelvane::test::thrownBy;
using mp4lib::impl::Exception;
using mp4lib::impl::PlatformException;

namespace {

// Holds the line number of the ASSERT in checkPositive, so that the test can compare the position
// in the exception without a hard-coded number.
int g_assertLine = 0;
void checkPositive(int x) {
    // The + 1 means the line directly below. ASSERT has to stay there: a line put between the two
    // makes the comparison with a->line fail.
    g_assertLine = __LINE__ + 1;
    ASSERT(x > 0);
}

void checkNotNull(const void* p) { ASSERT(p != NULL); }

}  // namespace

TEST(Exception, MessageTextsJoinFunctionMessageAndPosition) {
    std::unique_ptr<Exception> plain(new Exception("division by zero", "src/mp4util.cpp", 42, "MP4ConvertTime"));
    std::unique_ptr<Exception> platform(new PlatformException("read failed", 2, "src/io.cpp", 7, "ReadBytes"));
    EXPECT_EQ(plain->msg(), "MP4ConvertTime: division by zero (src/mp4util.cpp,42)");
    // Through the base class, the derived text with the error number.
    EXPECT_EQ(platform->msg(), "ReadBytes: read failed: errno: 2 (src/io.cpp,7)");
    EXPECT_EQ(platform->message, "read failed");
    EXPECT_EQ(platform->function, "ReadBytes");
    EXPECT_EQ(platform->line, 7);
    EXPECT_EQ(static_cast<PlatformException*>(platform.get())->errno_, 2);
}

// The two cases pass one null each, so the message tells which argument was refused.
TEST(Exception, NullFileOrFunctionIsAnAssertionFailure) {
    struct Case {
        const char* file;
        const char* function;
        const char* message;
    } cases[] = {{nullptr, "f", "assert failure: (file_)"}, {"a.cpp", nullptr, "assert failure: (function_)"}};
    for (const Case& c : cases) {
        // When the constructor throws, the new expression frees the memory itself and delete is
        // not reached. The delete matters when nothing is thrown: the object is then freed and the
        // check below reports the missing exception.
        auto x = thrownBy([&] { delete new Exception("m", c.file, 1, c.function); });
        ASSERT_TRUE(x);
        EXPECT_EQ(x->message, c.message);
        // The failure is raised inside the constructor, so it names "Exception" and not the "f"
        // passed in the first case.
        EXPECT_EQ(x->function, "Exception");
        EXPECT_EQ(librarySource(x->file), "src/exception.cpp");
    }
}

TEST(Exception, RaisingMacrosCarryConditionPositionAndFunction) {
    auto a = thrownBy([] { checkPositive(0); });
    ASSERT_TRUE(a);
    EXPECT_EQ(a->message, "assert failure: (x > 0)");
    EXPECT_EQ(a->function, "checkPositive");
    EXPECT_EQ(a->file, __FILE__);
    EXPECT_EQ(a->line, g_assertLine);
    EXPECT_NO_THROW(checkPositive(1));

    // Macros in the condition are expanded before it is quoted.
    auto n = thrownBy([] { checkNotNull(nullptr); });
    ASSERT_TRUE(n);
    // GCC and Clang define NULL as __null in C++, so this expected text depends on the compiler
    // and its headers.
    EXPECT_EQ(n->message, "assert failure: (p != __null)");

    auto p = thrownBy([] { THROW_PLATFORM_EXCEPTION("seek failed", EIO); });
    ASSERT_TRUE(p);
    // Checked before the static_cast below, which is valid only for an object that really is a
    // PlatformException.
    ASSERT_NE(dynamic_cast<PlatformException*>(p.get()), nullptr);
    EXPECT_EQ(static_cast<PlatformException*>(p.get())->errno_, EIO);
    EXPECT_EQ(p->message, "seek failed");

    auto e = thrownBy([] { THROW_EXCEPTION(std::string("invalid ") + "value"); });
    ASSERT_TRUE(e);
    // The plain macro must raise the base type: a handler looking for an errno_ must not match
    // here.
    EXPECT_EQ(dynamic_cast<PlatformException*>(e.get()), nullptr);
    EXPECT_EQ(e->message, "invalid value");
}
