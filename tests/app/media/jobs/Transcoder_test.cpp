// The transcoder's lines: its progress lines and its frame counts, read or refused.
#include "Transcoder.h"

#include <gtest/gtest.h>

namespace transcodertest {

// Blanks around the line are accepted, but other text ahead of "Encoding:" is refused, as is a
// line that breaks off before its percentage.
TEST(TranscoderLines, Progress) {
    struct Case {
        const char* line;
        bool read;
        double percent;
        // Without an ETA all three are expected as -1, so that "no estimate" differs from an ETA
        // of 00h00m00s.
        long h, m, s;
    } cases[] = {
        {"Encoding: task 2 of 2, 45.67 % (24.10 fps, avg 23.88 fps, ETA 00h12m05s)", true, 45.67, 0, 12, 5},
        {"  Encoding: task 1 of 1, 3.00 %", true, 3.0, -1, -1, -1},
        {"Encoding: task 1 of 2, 100.00 % ", true, 100.0, -1, -1, -1},
        {"Muxing: this may take awhile... Encoding: task 1 of 1, 5.00 %", false, 0, 0, 0, 0},
        {"Encoding: task", false, 0, 0, 0, 0},
        {"Encoding: task 1 of 1, %", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Fresh for each row: the 0, 12 and 5 read from the first line cannot pass for results of
        // the second, which expects -1.
        Transcoder::Progress p;
        EXPECT_EQ(Transcoder::parseProgress(c.line, &p), c.read) << c.line;
        if (!c.read) continue;
        EXPECT_DOUBLE_EQ(p.percent, c.percent) << c.line;
        EXPECT_EQ(p.hours, c.h) << c.line;
        EXPECT_EQ(p.minutes, c.m) << c.line;
        EXPECT_EQ(p.seconds, c.s) << c.line;
    }
}

// The bracketed prefix is required, while a number missing after it still lets the line be read,
// with 0 in its place.
TEST(TranscoderLines, FrameCounts) {
    struct Case {
        const char* line;
        bool read;
        qint64 count, total;
    } cases[] = {
        {"[10:12:13] sync: got 2500 frames, 2501 expected", true, 2500, 2501},
        {"[10:12:13] sync: got 75 frames,", true, 75, 0},
        {"[10:12:13] sync: got frames, 10 expected", true, 0, 10},
        {"sync: got 2500 frames, 2501 expected", false, 0, 0},
        {"   sync: got 2500 frames, 2501 expected", false, 0, 0},
        {"[10:12:13] sync: expecting 50 video frames", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 shows that an expected 0, as the total of "got 75 frames,", was really
        // written by the parser.
        qint64 count = -1, total = -1;
        EXPECT_EQ(Transcoder::parseFrameCounts(c.line, &count, &total), c.read) << c.line;
        // For a refused line only the return value is checked; the row's zeros are fillers.
        if (!c.read) continue;
        EXPECT_EQ(count, c.count) << c.line;
        EXPECT_EQ(total, c.total) << c.line;
    }
}

}  // namespace transcodertest
