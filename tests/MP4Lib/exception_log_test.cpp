// Failure objects, the raising macros and the process-wide logger.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "impl.h"
#include "logcapture.h"

using mp4lib::impl::Exception;
using mp4lib::impl::Log;
using mp4lib::impl::LogMute;
using mp4lib::impl::PlatformException;
using mp4lib_test::captureStdout;
using mp4lib_test::Recorder;

namespace {

mp4lib::impl::Log& lg = mp4lib::impl::log;

// Runs fn, which must throw an Exception pointer, and hands it back owned.
template <typename Fn>
std::unique_ptr<Exception> thrown(Fn fn) {
    // Failures are thrown as pointers to heap objects, so they are caught by pointer and the
    // unique_ptr takes over deleting them. If fn returns normally, the test is marked failed and
    // null comes back, which is why callers check the result before they dereference it.
    try {
        fn();
    } catch (Exception* x) {
        return std::unique_ptr<Exception>(x);
    }
    ADD_FAILURE() << "nothing was thrown";
    return nullptr;
}

int g_assertLine = 0;
void checkPositive(int x) {
    // The ASSERT must stay on the very next line, because its position is computed here as
    // __LINE__ + 1. Even a comment placed between the two would make the recorded line wrong. The
    // value is stored before the throw, so it can be read after the catch.
    g_assertLine = __LINE__ + 1;
    ASSERT(x > 0);
}

void checkNotNull(const void* p) {
    ASSERT(p != NULL);
}

int g_warningLine = 0;
void warnIfLarge(int x) {
    // The same rule holds here: WARNING has to follow directly on the next line.
    g_warningLine = __LINE__ + 1;
    WARNING(x > 1);
}

// The tests change the process-wide level and callback without putting them back, so they rely on
// the base fixture for a fresh start at warning level with no callback.
class LogTest : public mp4lib_test::LogStateTest {};

}  // namespace

TEST(Exception, MessageTextsJoinFunctionMessageAndPosition) {
    std::unique_ptr<Exception> plain(
        new Exception("division by zero", "src/mp4util.cpp", 42, "MP4ConvertTime"));
    std::unique_ptr<Exception> platform(
        new PlatformException("read failed", 2, "src/io.cpp", 7, "ReadBytes"));
    // The text is built as function, message, then file and line in brackets; a platform failure
    // puts its error number between the message and the position.
    EXPECT_EQ(plain->msg(), "MP4ConvertTime: division by zero (src/mp4util.cpp,42)");
    // Through the base class, the derived text with the error number.
    EXPECT_EQ(platform->msg(), "ReadBytes: read failed: errno: 2 (src/io.cpp,7)");
    EXPECT_EQ(platform->message, "read failed");
    EXPECT_EQ(platform->function, "ReadBytes");
    EXPECT_EQ(platform->line, 7);
    EXPECT_EQ(static_cast<PlatformException*>(platform.get())->errno_, 2);
}

TEST(Exception, NullFileOrFunctionIsAnAssertionFailure) {
    struct Case {
        const char* file;
        const char* function;
        const char* message;
    } cases[] = {{nullptr, "f", "assert failure: (file_)"},
                 {"a.cpp", nullptr, "assert failure: (function_)"}};
    for (const Case& c : cases) {
        // When the constructor throws, the new expression releases the storage itself and delete
        // is not reached. The delete only matters if no failure is raised, where it prevents a
        // leak.
        auto x = thrown([&] { delete new Exception("m", c.file, 1, c.function); });
        ASSERT_TRUE(x);
        EXPECT_EQ(x->message, c.message);
        // The failure describes the constructor's own check, so it carries that function and
        // source file rather than the arguments passed in.
        EXPECT_EQ(x->function, "Exception");
        EXPECT_EQ(x->file, "src/exception.cpp");
    }
}

TEST(Exception, RaisingMacrosCarryConditionPositionAndFunction) {
    auto a = thrown([] { checkPositive(0); });
    ASSERT_TRUE(a);
    EXPECT_EQ(a->message, "assert failure: (x > 0)");
    EXPECT_EQ(a->function, "checkPositive");
    EXPECT_EQ(a->file, __FILE__);
    EXPECT_EQ(a->line, g_assertLine);
    EXPECT_NO_THROW(checkPositive(1));

    // Macros in the condition are expanded before it is quoted.
    auto n = thrown([] { checkNotNull(nullptr); });
    ASSERT_TRUE(n);
    // NULL expands to __null in GCC and Clang, so this expected text is tied to those compilers.
    EXPECT_EQ(n->message, "assert failure: (p != __null)");

    auto p = thrown([] { THROW_PLATFORM_EXCEPTION("seek failed", EIO); });
    ASSERT_TRUE(p);
    ASSERT_NE(dynamic_cast<PlatformException*>(p.get()), nullptr);
    EXPECT_EQ(static_cast<PlatformException*>(p.get())->errno_, EIO);
    EXPECT_EQ(p->message, "seek failed");

    auto e = thrown([] { THROW_EXCEPTION(std::string("invalid ") + "value"); });
    ASSERT_TRUE(e);
    // A null cast result shows that the general macro raises the base type, without an error
    // number.
    EXPECT_EQ(dynamic_cast<PlatformException*>(e.get()), nullptr);
    EXPECT_EQ(e->message, "invalid value");
}

TEST_F(LogTest, StartsAtWarningWithoutCallback) {
    EXPECT_EQ(MP4LogGetLevel(), MP4_LOG_WARNING);
    EXPECT_EQ(Log::logCallback(), nullptr);
}

TEST_F(LogTest, EachLevelPrintsOnlyMessagesNotAboveIt) {
    const char* names[] = {"", "error", "warning", "info", "verbose1", "verbose2", "verbose3", "verbose4"};
    for (int level : {0, 1, 2, 3, 4, 5, 6, 7, 9}) {
        SCOPED_TRACE(level);
        MP4LogSetLevel(static_cast<MP4LogLevel>(level));
        EXPECT_EQ(MP4LogGetLevel(), level);  // also values above 7
        std::string out = captureStdout([] {
            lg.errorf("%s %d", "error", 1);
            lg.warningf("%s %d", "warning", 2);
            lg.infof("%s %d", "info", 3);
            lg.verbose1f("%s %d", "verbose1", 4);
            lg.verbose2f("%s %d", "verbose2", 5);
            lg.verbose3f("%s %d", "verbose3", 6);
            lg.verbose4f("%s %d", "verbose4", 7);
        });
        std::string expected;
        // Level 2 expects "error 1" and "warning 2", level 0 expects nothing, and level 9 expects
        // all seven lines. The formats hold no newline, so the one after each message must come
        // from the logger.
        for (int m = 1; m <= 7 && m <= level; m++)
            expected += std::string(names[m]) + " " + std::to_string(m) + "\n";
        EXPECT_EQ(out, expected);
    }
}

TEST_F(LogTest, CallbackReceivesLevelAndFormatWithoutNewline) {
    MP4SetLogCallback(&Recorder::callback);
    // Standard output stays empty because an installed callback replaces it. The info message
    // reaches neither place, since the level is still at warning, and so only two records follow.
    EXPECT_EQ(captureStdout([] {
                  lg.errorf("track %u of %s", 3u, "movie");
                  lg.printf(MP4_LOG_WARNING, "plain");
                  lg.infof("filtered");
              }),
              "");
    auto records = Recorder::take();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, MP4_LOG_ERROR);
    // The callback is given the unexpanded format next to its arguments, which is why the recorder
    // can show both "track %u of %s" and "track 3 of movie".
    EXPECT_EQ(records[0].format, "track %u of %s");
    EXPECT_EQ(records[0].message, "track 3 of movie");
    EXPECT_EQ(records[1].level, MP4_LOG_WARNING);
    EXPECT_EQ(records[1].message, "plain");

    MP4SetLogCallback(nullptr);
    EXPECT_EQ(captureStdout([] { lg.errorf("back on %s", "stdout"); }), "back on stdout\n");
    // The earlier take emptied the recorder, so an empty result here proves that the last message
    // went to standard output alone.
    EXPECT_TRUE(Recorder::take().empty());
}

TEST_F(LogTest, ErrorfOfAnExceptionLogsItsText) {
    PlatformException x("malloc failed", 12, "src/mp4util.cpp", 9, "MP4Malloc");
    EXPECT_EQ(captureStdout([&] { lg.errorf(x); }),
              "MP4Malloc: malloc failed: errno: 12 (src/mp4util.cpp,9)\n");
}

TEST_F(LogTest, MisuseRaisesAssertionFailuresAtAnyLevel) {
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // The messages quote the source text of the condition, so the doubled backslash below stands
    // for a literal backslash followed by a zero. An empty format is refused by dump but accepted
    // by hexDump, whose null-bytes case passes "" and still fails on the pointer check.
    struct Case {
        const char* message;
        std::function<void()> call;
    } cases[] = {
        {"assert failure: (verbosity_ != MP4_LOG_NONE)", [] { lg.printf(MP4_LOG_NONE, "x"); }},
        {"assert failure: (verbosity_ != MP4_LOG_NONE)", [] { lg.dump(2, MP4_LOG_NONE, "x"); }},
        {"assert failure: (format)", [] { lg.printf(MP4_LOG_ERROR, nullptr); }},
        {"assert failure: (format[0] != '\\0')",
         [] {
             const char* empty = "";
             lg.dump(0, MP4_LOG_VERBOSE4, empty, 0);
         }},
        {"assert failure: (pBytes || (numBytes == 0))", [] { lg.hexDump(0, MP4_LOG_ERROR, nullptr, 4, ""); }},
        {"assert failure: (format)", [&] { lg.hexDump(0, MP4_LOG_ERROR, bytes, 4, nullptr); }},
        {"assert failure: (verbosity_ != MP4_LOG_NONE)", [&] { lg.hexDump(0, MP4_LOG_NONE, bytes, 4, ""); }},
    };
    // At MP4_LOG_NONE every message would be filtered out, so a failure raised there shows that
    // the arguments are checked before the level is.
    for (MP4LogLevel level : {MP4_LOG_NONE, MP4_LOG_WARNING}) {
        MP4LogSetLevel(level);
        for (const Case& c : cases) {
            auto x = thrown(c.call);
            ASSERT_TRUE(x) << c.message;
            EXPECT_EQ(x->message, c.message);
        }
    }
}

TEST_F(LogTest, DumpIndentsAndFiltersByItsOwnLevel) {
    // Nothing at the start level for a verbose dump line.
    EXPECT_EQ(captureStdout([] { lg.dump(0, MP4_LOG_VERBOSE1, "size = %u", 8u); }), "");

    MP4LogSetLevel(MP4_LOG_VERBOSE1);
    EXPECT_EQ(captureStdout([] {
                  lg.dump(3, MP4_LOG_VERBOSE1, "size = %u", 8u);
                  lg.dump(0, MP4_LOG_VERBOSE1, "type = %s", "moov");
              }),
              "   size = 8\ntype = moov\n");

    MP4SetLogCallback(&Recorder::callback);
    lg.dump(3, MP4_LOG_VERBOSE1, "size = %u", 8u);
    lg.dump(0, MP4_LOG_VERBOSE1, "type = %s", "moov");
    // Lowering the level takes effect on the next call, so the verbose line after it is dropped
    // and two records remain.
    MP4LogSetLevel(MP4_LOG_INFO);
    lg.dump(3, MP4_LOG_VERBOSE1, "dropped");
    auto records = Recorder::take();
    ASSERT_EQ(records.size(), 2u);
    // The indent is put in front of the format itself, so a callback sees the three spaces in the
    // format as well as in the message.
    EXPECT_EQ(records[0].format, "   size = %u");
    EXPECT_EQ(records[0].message, "   size = 8");
    EXPECT_EQ(records[0].level, MP4_LOG_VERBOSE1);
    EXPECT_EQ(records[1].format, "type = %s");
}

TEST_F(LogTest, HexDumpLayout) {
    const uint8_t bytes[20] = {'0', '1', '2', '3', '4', '5', '6',  '7',  '8',  '9',
                               'A', 'B', 'C', 'D', 'E', 'F', 0x00, 0x1f, 0x7e, 0x80};
    const std::string full = "30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46 0123456789ABCDEF";
    // The last 4 of the 20 bytes fill 12 columns of hex, and the 12 absent bytes are padded with 3
    // spaces each, 36 in all, so the character column lines up. Of these bytes only 0x7e is
    // printable and shows as "~"; the others become dots.
    const std::string part = "00 1f 7e 80 " + std::string(36, ' ') + "..~.";
    struct Case {
        uint8_t indent;
        const char* format;
        const char* arg;
        std::string description;
    } cases[] = {
        {2, "%s data", "stsd", "  stsd data"},
        {0, "%s", "", ""},
        {4, "%s", "", "    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        std::string out =
            captureStdout([&] { lg.hexDump(c.indent, MP4_LOG_ERROR, bytes, 20, c.format, c.arg); });
        // The description is the indent followed by the formatted text, repeated on each line. The
        // offset is in hex, so the second line, starting at byte 16, reads 00000010.
        EXPECT_EQ(out,
                  c.description + ":00000000: " + full + "\n" + c.description + ":00000010: " + part + "\n");
    }
    // A full line: ":" + 8 digits + ": " + 48 + 16 characters.
    EXPECT_EQ((":00000000: " + full).size(), 1u + 8 + 2 + 48 + 16);

    // Zero bytes print nothing, not even the description, and a level above the current one
    // silences the whole dump.
    EXPECT_EQ(captureStdout([&] { lg.hexDump(0, MP4_LOG_ERROR, bytes, 0, "x"); }), "");
    EXPECT_EQ(captureStdout([&] { lg.hexDump(0, MP4_LOG_VERBOSE1, bytes, 20, "x"); }), "");

    // The description is cut to 254 characters.
    const std::string longText(400, 'd');
    std::string out = captureStdout([&] { lg.hexDump(1, MP4_LOG_ERROR, bytes, 1, "%s", longText.c_str()); });
    // The indent does not count towards the limit: one space is followed by the full 254
    // characters. The single byte takes 3 columns, leaving 45 of the 48 as padding.
    EXPECT_EQ(out, " " + std::string(254, 'd') + ":00000000: 30 " + std::string(45, ' ') + "0\n");

    // Through the callback each line is one "%s" message.
    MP4SetLogCallback(&Recorder::callback);
    lg.hexDump(0, MP4_LOG_WARNING, bytes, 17, "");
    auto records = Recorder::take();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].format, "%s");
    EXPECT_EQ(records[0].level, MP4_LOG_WARNING);
    EXPECT_EQ(records[1].message, ":00000010: 00 " + std::string(45, ' ') + ".");
}

TEST_F(LogTest, WarningLogsAtErrorLevelWhenItsConditionHolds) {
    // At this level warningf would print nothing, so the output below shows that the macro logs as
    // an error.
    MP4LogSetLevel(MP4_LOG_ERROR);
    EXPECT_EQ(captureStdout([] { warnIfLarge(0); }), "");
    std::string out = captureStdout([] { warnIfLarge(5); });
    EXPECT_EQ(out, "Warning (x > 1) in " + std::string(__FILE__) + " at line " +
                       std::to_string(g_warningLine) + "\n");
}

TEST_F(LogTest, MuteSilencesOnlyTheCallingThread) {
    MP4SetLogCallback(&Recorder::callback);
    // With the most verbose level set, any silence below can only come from the mute.
    MP4LogSetLevel(MP4_LOG_VERBOSE4);
    {
        LogMute mute;
        EXPECT_TRUE(Log::threadMuted());
        EXPECT_FALSE(lg.enabled(MP4_LOG_ERROR));
        {
            // The inner mute ends first and must not lift the outer one, so the message after this
            // block has to stay silent too.
            LogMute nested;
            lg.errorf("muted");
        }
        lg.errorf("still muted");
        lg.dump(1, MP4_LOG_ERROR, "muted dump");
        const uint8_t b = 1;
        lg.hexDump(0, MP4_LOG_ERROR, &b, 1, "");
        // The process-wide level is untouched and other threads log on.
        EXPECT_EQ(MP4LogGetLevel(), MP4_LOG_VERBOSE4);
        // The thread runs and is joined while the outer mute is still held, which shows that the
        // mute belongs to the thread and not to the process.
        std::thread other([] {
            EXPECT_FALSE(Log::threadMuted());
            lg.errorf("other thread");
        });
        other.join();
        // Misuse is still reported while muted.
        EXPECT_TRUE(thrown([] { lg.printf(MP4_LOG_NONE, "x"); }));
    }
    EXPECT_FALSE(Log::threadMuted());
    lg.errorf("audible");
    auto records = Recorder::take();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "other thread");
    EXPECT_EQ(records[1].message, "audible");

    // Without a callback the mute holds for standard output too.
    MP4SetLogCallback(nullptr);
    EXPECT_EQ(captureStdout([] {
                  LogMute mute;
                  lg.errorf("quiet");
              }),
              "");
}

// Several threads log at once while another keeps changing the level and the
// callback: every message arrives exactly once, whole, either on standard
// output (one line each) or at the callback.
TEST_F(LogTest, ConcurrentLoggingKeepsMessagesWhole) {
    constexpr int kThreads = 6;
    constexpr int kMessages = 300;
    const std::string longPayload(1500, 'x');  // past the small formatting buffer
    std::atomic<bool> stop{false};
    std::string out = captureStdout([&] {
        std::thread toggler([&] {
            for (int i = 0; !stop.load(); i++) {
                // Both levels let error messages through, and the writers log only at error level,
                // so the switching must not lose a message.
                MP4LogSetLevel(i % 2 ? MP4_LOG_VERBOSE4 : MP4_LOG_WARNING);
                MP4SetLogCallback(i % 3 == 0 ? &Recorder::callback : nullptr);
                std::this_thread::yield();
            }
        });
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; t++)
            writers.emplace_back([&, t] {
                for (int m = 0; m < kMessages; m++) {
                    // Every 25th message carries the long payload, 12 per thread, so both payload
                    // sizes are mixed among the concurrent calls.
                    const char* payload = (m % 25 == 0) ? longPayload.c_str() : "short";
                    if (m % 2)
                        lg.errorf("msg %d %d %s end", t, m, payload);
                    else
                        lg.dump(2, MP4_LOG_ERROR, "msg %d %d %s end", t, m, payload);
                }
            });
        for (auto& w : writers) w.join();
        // The toggler is stopped only after all writers have finished, so the level and callback
        // keep changing for as long as messages are written. Joining it inside the capture also
        // means no thread is left running when the results are read.
        stop = true;
        toggler.join();
    });

    // A multiset keeps duplicates, so a message delivered twice shows up as a count of 2 instead
    // of vanishing.
    std::multiset<std::string> seen;
    auto accept = [&](std::string line) {
        // Messages with an even number go through dump with an indent of 2, the odd ones through
        // errorf without one. Removing the indent lets both be parsed alike.
        if (line.rfind("  ", 0) == 0)
            line.erase(0, 2);
        std::istringstream in(line);
        std::string word, payload, end;
        int t = -1, m = -1;
        in >> word >> t >> m >> payload >> end;
        EXPECT_EQ(word, "msg") << line.substr(0, 80);
        EXPECT_EQ(end, "end") << line.substr(0, 80);
        // The expected payload follows from the parsed message number, so text cut short or mixed
        // with another message fails here or at the "msg" and "end" checks.
        EXPECT_EQ(payload, (m % 25 == 0) ? longPayload : "short") << line.substr(0, 80);
        seen.insert(std::to_string(t) + "/" + std::to_string(m));
    };
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) accept(line);
    for (const auto& r : Recorder::take()) accept(r.message);

    // The total of 6 * 300 = 1800 together with a count of 1 for each pair rules out lost,
    // repeated and stray messages. The order of arrival is not checked.
    EXPECT_EQ(seen.size(), size_t(kThreads * kMessages));
    for (int t = 0; t < kThreads; t++)
        for (int m = 0; m < kMessages; m++)
            EXPECT_EQ(seen.count(std::to_string(t) + "/" + std::to_string(m)), 1u) << t << "/" << m;
}
