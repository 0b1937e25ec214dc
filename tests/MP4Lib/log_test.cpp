// The process-wide logger.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "failureOf.h"
#include "impl.h"
#include "logCapture.h"

using namespace kelvane::test;
using mp4lib::impl::Exception;
using mp4lib::impl::Log;
using mp4lib::impl::LogMute;
using mp4lib::impl::PlatformException;

namespace {

// A reference to the library's global logger, so the level and callback set through the C
// functions apply to it. At namespace scope it can be used in lambdas without a capture.
mp4lib::impl::Log& lg = mp4lib::impl::log;

// Line number of the WARNING in warnIfLarge, stored when that function runs and compared with the
// logged text later.
int g_warningLine = 0;
void warnIfLarge(int x) {
    // The + 1 means the next line, so the WARNING must stay directly below this statement.
    g_warningLine = __LINE__ + 1;
    WARNING(x > 1);
}

// Adds nothing to LogStateTest but a suite name. The tests leave the process-wide level and
// callback changed when they end, and others count on starting at the warning level without a
// callback.
class LogTest : public LogStateTest {};

}  // namespace

TEST_F(LogTest, StartsAtWarningWithoutCallback) {
    EXPECT_EQ(MP4LogGetLevel(), MP4_LOG_WARNING);
    EXPECT_EQ(Log::logCallback(), nullptr);
}

TEST_F(LogTest, EachLevelPrintsOnlyMessagesNotAboveIt) {
    // The index is the level of the message; the empty text fills slot 0, as no message is logged
    // at that level.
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
        // Message m is printed when m <= level: level 3 gives "error 1", "warning 2" and "info 3".
        // Level 9 gives the same seven lines as level 7.
        for (int m = 1; m <= 7 && m <= level; m++) expected += std::string(names[m]) + " " + std::to_string(m) + "\n";
        EXPECT_EQ(out, expected);
    }
}

TEST_F(LogTest, CallbackReceivesLevelAndFormatWithoutNewline) {
    MP4SetLogCallback(&Recorder::callback);
    // While a callback is set, nothing may reach standard output. The info message is above the
    // warning level and must reach neither place.
    EXPECT_EQ(captureStdout([] {
                  lg.errorf("track %u of %s", 3u, "movie");
                  lg.printf(MP4_LOG_WARNING, "plain");
                  lg.infof("filtered");
              }),
              "");
    auto records = Recorder::take();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, MP4_LOG_ERROR);
    EXPECT_EQ(records[0].format, "track %u of %s");
    EXPECT_EQ(records[0].message, "track 3 of movie");
    EXPECT_EQ(records[1].level, MP4_LOG_WARNING);
    EXPECT_EQ(records[1].message, "plain");

    MP4SetLogCallback(nullptr);
    EXPECT_EQ(captureStdout([] { lg.errorf("back on %s", "stdout"); }), "back on stdout\n");
    // The first take emptied the recorder, and the message after the callback was removed must not
    // have been added.
    EXPECT_TRUE(Recorder::take().empty());
}

TEST_F(LogTest, ErrorfOfAnExceptionLogsItsText) {
    PlatformException x("malloc failed", 12, "src/mp4util.cpp", 9, "MP4Malloc");
    EXPECT_EQ(captureStdout([&] { lg.errorf(x); }), "MP4Malloc: malloc failed: errno: 12 (src/mp4util.cpp,9)\n");
}

TEST_F(LogTest, MisuseRaisesAssertionFailuresAtAnyLevel) {
    const uint8_t bytes[4] = {1, 2, 3, 4};
    struct Case {
        const char* message;
        std::function<void()> call;
    } cases[] = {
        {"assert failure: (verbosity_ != MP4_LOG_NONE)", [] { lg.printf(MP4_LOG_NONE, "x"); }},
        {"assert failure: (verbosity_ != MP4_LOG_NONE)", [] { lg.dump(2, MP4_LOG_NONE, "x"); }},
        {"assert failure: (format)", [] { lg.printf(MP4_LOG_ERROR, nullptr); }},
        {"assert failure: (format[0] != '\\0')",
         [] {
             // Not null, so the null check passes and the check of the first character is the one
             // that fails.
             const char* empty = "";
             lg.dump(0, MP4_LOG_VERBOSE4, empty, 0);
         }},
        {"assert failure: (pBytes || (numBytes == 0))", [] { lg.hexDump(0, MP4_LOG_ERROR, nullptr, 4, ""); }},
        {"assert failure: (format)", [&] { lg.hexDump(0, MP4_LOG_ERROR, bytes, 4, nullptr); }},
        {"assert failure: (verbosity_ != MP4_LOG_NONE)", [&] { lg.hexDump(0, MP4_LOG_NONE, bytes, 4, ""); }},
    };
    // Both levels would filter out the VERBOSE4 dump, yet its failure must still be raised, so the
    // arguments are checked before the level.
    for (MP4LogLevel level : {MP4_LOG_NONE, MP4_LOG_WARNING}) {
        MP4LogSetLevel(level);
        for (const Case& c : cases) {
            auto x = thrownBy(c.call);
            // Stops the test when nothing was thrown, since x is dereferenced next.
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
    MP4LogSetLevel(MP4_LOG_INFO);
    lg.dump(3, MP4_LOG_VERBOSE1, "dropped");
    auto records = Recorder::take();
    ASSERT_EQ(records.size(), 2u);
    // The indent becomes part of the format handed to the callback, not only of the finished
    // message.
    EXPECT_EQ(records[0].format, "   size = %u");
    EXPECT_EQ(records[0].message, "   size = 8");
    EXPECT_EQ(records[0].level, MP4_LOG_VERBOSE1);
    EXPECT_EQ(records[1].format, "type = %s");
}

// Twenty bytes make one line of 16 and one of 4, whose offset is 16, written as 00000010 in
// hexadecimal. Bytes that are not printable ASCII appear as dots in the text column: 00, 1f and 80
// do, 7e is "~".
TEST_F(LogTest, HexDumpLayout) {
    const uint8_t bytes[20] = {'0', '1', '2', '3', '4', '5', '6',  '7',  '8',  '9',
                               'A', 'B', 'C', 'D', 'E', 'F', 0x00, 0x1f, 0x7e, 0x80};
    const std::string full = "30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46 0123456789ABCDEF";
    // The 12 missing bytes take three columns each, so 36 blanks keep the text column in line with
    // the full row above.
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
        std::string out = captureStdout([&] { lg.hexDump(c.indent, MP4_LOG_ERROR, bytes, 20, c.format, c.arg); });
        EXPECT_EQ(out, c.description + ":00000000: " + full + "\n" + c.description + ":00000010: " + part + "\n");
    }
    // A full line: ":" + 8 digits + ": " + 48 + 16 characters.
    EXPECT_EQ((":00000000: " + full).size(), 1u + 8 + 2 + 48 + 16);

    // With no bytes not even the description is printed. The next call has bytes, but its level is
    // above the starting one.
    EXPECT_EQ(captureStdout([&] { lg.hexDump(0, MP4_LOG_ERROR, bytes, 0, "x"); }), "");
    EXPECT_EQ(captureStdout([&] { lg.hexDump(0, MP4_LOG_VERBOSE1, bytes, 20, "x"); }), "");

    // The description is cut to 254 characters.
    const std::string longText(400, 'd');
    // The indent is not counted in the limit: one blank comes before the 254 characters. One byte
    // leaves 15 * 3 = 45 blanks before the text column.
    std::string out = captureStdout([&] { lg.hexDump(1, MP4_LOG_ERROR, bytes, 1, "%s", longText.c_str()); });
    EXPECT_EQ(out, " " + std::string(254, 'd') + ":00000000: 30 " + std::string(45, ' ') + "0\n");

    // Through the callback each line is one "%s" message.
    MP4SetLogCallback(&Recorder::callback);
    // 17 bytes are just enough for a second line. An empty description is accepted here, unlike
    // the empty format of dump.
    lg.hexDump(0, MP4_LOG_WARNING, bytes, 17, "");
    auto records = Recorder::take();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].format, "%s");
    EXPECT_EQ(records[0].level, MP4_LOG_WARNING);
    EXPECT_EQ(records[1].message, ":00000010: 00 " + std::string(45, ' ') + ".");
}

TEST_F(LogTest, WarningLogsAtErrorLevelWhenItsConditionHolds) {
    // Messages at warning level are dropped at this setting, so the text appears only because
    // WARNING logs at error level.
    MP4LogSetLevel(MP4_LOG_ERROR);
    EXPECT_EQ(captureStdout([] { warnIfLarge(0); }), "");
    std::string out = captureStdout([] { warnIfLarge(5); });
    EXPECT_EQ(out, "Warning (x > 1) in " + std::string(__FILE__) + " at line " + std::to_string(g_warningLine) + "\n");
}

// A LogMute silences its thread for as long as the object lives. Mutes nest: the end of the inner
// one must leave the outer one in force, which "still muted" checks.
TEST_F(LogTest, MuteSilencesOnlyTheCallingThread) {
    MP4SetLogCallback(&Recorder::callback);
    MP4LogSetLevel(MP4_LOG_VERBOSE4);
    {
        LogMute mute;
        EXPECT_TRUE(Log::threadMuted());
        EXPECT_FALSE(lg.enabled(MP4_LOG_ERROR));
        {
            LogMute nested;
            lg.errorf("muted");
        }
        lg.errorf("still muted");
        lg.dump(1, MP4_LOG_ERROR, "muted dump");
        const uint8_t b = 1;
        lg.hexDump(0, MP4_LOG_ERROR, &b, 1, "");
        // The process-wide level is untouched and other threads log on.
        EXPECT_EQ(MP4LogGetLevel(), MP4_LOG_VERBOSE4);
        std::thread other([] {
            EXPECT_FALSE(Log::threadMuted());
            lg.errorf("other thread");
        });
        // Joined while this thread is still muted, which also fixes the order of the records:
        // "other thread" comes before "audible".
        other.join();
        // Misuse is still reported while muted.
        EXPECT_TRUE(thrownBy([] { lg.printf(MP4_LOG_NONE, "x"); }));
    }
    EXPECT_FALSE(Log::threadMuted());
    lg.errorf("audible");
    auto records = Recorder::take();
    // Only two records: the muted errorf, dump and hexDump calls left none.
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
                // Both levels let error messages through, and the writers log at no other level,
                // so switching must not lose a message.
                MP4LogSetLevel(i % 2 ? MP4_LOG_VERBOSE4 : MP4_LOG_WARNING);
                // Set in one round out of three, so messages can go to either place while the
                // writers run.
                MP4SetLogCallback(i % 3 == 0 ? &Recorder::callback : nullptr);
                std::this_thread::yield();
            }
        });
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; t++)
            writers.emplace_back([&, t] {
                for (int m = 0; m < kMessages; m++) {
                    const char* payload = (m % 25 == 0) ? longPayload.c_str() : "short";
                    // Odd numbers go through errorf and even ones through dump, so both paths run
                    // at the same time.
                    if (m % 2)
                        lg.errorf("msg %d %d %s end", t, m, payload);
                    else
                        lg.dump(2, MP4_LOG_ERROR, "msg %d %d %s end", t, m, payload);
                }
            });
        for (auto& w : writers) w.join();
        // Set only after all writers are joined, so the switching lasts as long as the writing.
        // The toggler must end inside the capture, as a joinable thread may not be destroyed.
        stop = true;
        toggler.join();
    });

    // A multiset keeps repeats, so a message delivered twice shows up as a count of 2.
    std::multiset<std::string> seen;
    auto accept = [&](std::string line) {
        // Removes the indent of 2 that dump adds, so that both kinds of message are read alike.
        if (line.rfind("  ", 0) == 0) line.erase(0, 2);
        std::istringstream in(line);
        std::string word, payload, end;
        // Stays -1 if the line is too broken to reach the numbers; the comparisons below then
        // fail.
        int t = -1, m = -1;
        in >> word >> t >> m >> payload >> end;
        EXPECT_EQ(word, "msg") << line.substr(0, 80);
        EXPECT_EQ(end, "end") << line.substr(0, 80);
        EXPECT_EQ(payload, (m % 25 == 0) ? longPayload : "short") << line.substr(0, 80);
        seen.insert(std::to_string(t) + "/" + std::to_string(m));
    };
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) accept(line);
    for (const auto& r : Recorder::take()) accept(r.message);

    // 6 * 300 = 1800 messages. Together with a count of 1 for each thread and number pair, this
    // rules out lost, repeated and foreign entries.
    EXPECT_EQ(seen.size(), size_t(kThreads * kMessages));
    for (int t = 0; t < kThreads; t++)
        for (int m = 0; m < kMessages; m++)
            EXPECT_EQ(seen.count(std::to_string(t) + "/" + std::to_string(m)), 1u) << t << "/" << m;
}
