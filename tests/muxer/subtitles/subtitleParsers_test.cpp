// The parsers of SRT, SAMI, chapter text, time stamps and SSA dialogue lines,
// over texts in memory and over files (whose loading subtitleText_test covers).
#include "subtitles/subtitleParsers.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <tuple>

namespace kelvane::muxer {
namespace {

using Line = std::tuple<std::string, uint32_t, uint32_t>;

// Feeds subtitle and chapter texts to the loaders and compares what they produce, and checks the
// time, markup and dialogue-line helpers on single strings. SRT and SAMI loaders add their cues to
// a serializer the caller supplies, which this helper marks as finished before draining, because
// it otherwise holds back the group that is still open. Gap packets, whose text is a lone newline,
// are left out, so the expected lists name cues only.
std::vector<Line> packets(QXSubSerializer& s) {
    s.setFinished(true);
    std::vector<Line> out;
    while (auto p = s.getSerializedPacket())
        if (p->line != "\n") out.emplace_back(p->line, p->begin_time, p->end_time);
    return out;
}

TEST(subtitleParsers, SubTimes) {
    // Digits after the last separator are a count of milliseconds, not a decimal fraction: "01.5"
    // is 1000 + 5 = 1005. Ninety minutes and 60 seconds are accepted, but 75 seconds, or a time
    // without milliseconds, gives 0. A millisecond part of 1001 leaves just the whole second,
    // 1000.
    const std::pair<const char*, uint32_t> cases[] = {
        {"00:00:01,500", 1500},   {"00:00:01.5", 1005},
        {"00:00:75,000", 0},      {"01:02:03:004", 3723004},
        {"0:90:00,000", 5400000}, {"00:00:01,1001", 1000},
        {"00:00:01", 0},          {"x", 0},
        {"00:00:60.000", 60000},  {" 1:00:00,000 X1:23", 3600000},
    };
    for (const auto& [text, ms] : cases) EXPECT_EQ(ParseSubTime(text), ms) << text;
}

TEST(subtitleParsers, SrtCuesBrokenIndexAndNoFinalNewline) {
    QXSubSerializer s;
    uint32_t duration = 0;
    // The index "12 x" costs its whole cue, so nothing from 5000 to 6000 appears in the packets,
    // and reading resumes at cue 13. The coordinates after the last time are ignored.
    const std::string text =
        "\xEF\xBB\xBF"
        "1\r\n00:00:01,500 --> 00:00:04,000\r\n<i>First</i>\r\nline two\r\n\r\n"
        "12 x\n00:00:05,000 --> 00:00:06,000\nbroken 7\n\n"
        "13\n00:00:07,000 --> 00:00:08,000 X1:10\nlast";
    ASSERT_TRUE(LoadSRTFromString(text, s, &duration));
    EXPECT_EQ(duration, 8000u);
    EXPECT_EQ(packets(s), (std::vector<Line>{{"<i>First</i>\nline two\n", 1500, 4000}, {"last\n", 7000, 8000}}));
    EXPECT_FALSE(LoadSRTFromString("", s, &duration));
}

// Times past the 32-bit milliseconds of the lines (2^32 ms is 1193:02:47,296)
// read whole, and an SRT cue with one is dropped and named instead of wrapping.
TEST(subtitleParsers, SrtCuesPastTheClockAreDroppedAndNamed) {
    // The narrow form answers 0 here just as it does for an unreadable time; only the wide form
    // tells the two apart.
    EXPECT_EQ(ParseSubTime("1193:02:47,296"), 0u);
    EXPECT_EQ(ParseSubTimeWide("1193:02:47,296"), uint64_t{1} << 32);
    EXPECT_EQ(ParseSubTimeWide("99999999999:00:00,000"), 359999999996400000u);
    // An hour count too large even for 64 bits stops at the maximum instead of wrapping to a
    // small, plausible time.
    EXPECT_EQ(ParseSubTimeWide("99999999999999999999999:00:00,000"), UINT64_MAX);
    EXPECT_EQ(ParseSubTimeWide("00:00:75,000"), 0u);

    QXSubSerializer s;
    uint32_t duration = 0;
    std::vector<std::string> dropped;
    // Cue 1 ends exactly on the last millisecond that fits, 2^32 - 1, and is kept. Cue 2 starts on
    // that millisecond but ends one later, which is enough to drop it.
    ASSERT_TRUE(
        LoadSRTFromString("1\n1193:02:47,294 --> 1193:02:47,295\nLast\n\n"
                          "2\n1193:02:47,295 --> 1193:02:47,296\nPast its end\n\n"
                          "3\n99999999999:00:00,000 --> 99999999999:00:01,000\nFar\n",
                          s, &duration, &dropped));
    EXPECT_EQ(duration, UINT32_MAX);
    EXPECT_EQ(packets(s), (std::vector<Line>{{"Last\n", UINT32_MAX - 1, UINT32_MAX}}));
    EXPECT_EQ(dropped, (std::vector<std::string>{
                           "cue 2 (\"1193:02:47,295 --> 1193:02:47,296\") is dropped: it lies past 1193:02:47,295, "
                           "the latest time a subtitle can have.",
                           "cue 3 (\"99999999999:00:00,000 --> 99999999999:00:01,000\") is dropped: it lies past "
                           "1193:02:47,295, the latest time a subtitle can have."}));
}

// A SAMI cue that starts or ends (at the next Sync) past the 32-bit
// milliseconds is dropped and named instead of wrapping (2^32 + 2 s to 2 s).
TEST(subtitleParsers, SamiCuesPastTheClockAreDroppedAndNamed) {
    // A cue ends where the next Sync starts, so "Near" runs to 4294967295 and still fits, while
    // "Past" begins there and ends beyond it. The start of "Farther" saturates at
    // 18446744073709551615, and its end at 5000 does not save it.
    const std::string sami =
        "<SAMI><BODY>\n"
        "<SYNC Start=1000><P Class=ENCC>Near\n"
        "<SYNC Start=4294967295><P Class=ENCC>Past\n"
        "<SYNC Start=4294969296><P Class=ENCC>Far\n"
        "<SYNC Start=99999999999999999999999><P Class=ENCC>Farther\n"
        "<SYNC Start=5000><P Class=ENCC>&nbsp;</BODY></SAMI>";
    QXSubSerializer s;
    std::vector<std::string> dropped;
    ASSERT_TRUE(LoadSMIFromString(sami, s, 1, &dropped));
    EXPECT_EQ(packets(s), (std::vector<Line>{{"Near\n", 1000, UINT32_MAX}}));
    const std::string past = ") is dropped: it lies past 1193:02:47,295, the latest time a subtitle can have.";
    EXPECT_EQ(dropped,
              (std::vector<std::string>{"the cue from Start=4294967295 to Start=4294969296 (\"Past\"" + past,
                                        "the cue from Start=4294969296 to Start=18446744073709551615 (\"Far\"" + past,
                                        "the cue from Start=18446744073709551615 to Start=5000 (\"Farther\"" + past}));
}

// Markup of 100,000 nested blocks turns into tags in one pass.
TEST(subtitleParsers, LongMarkupTurnsIntoTagsInOnePass) {
    std::string markup, tags;
    for (int i = 0; i < 100000; ++i) markup += "{\\i1}", tags += "<i>";
    markup += "x\\N";
    tags += "x\n";
    for (int i = 0; i < 100000; ++i) markup += "{\\i0}{\\pos(1,2)}", tags += "</i>";
    // None of these 100,001 open braces is ever closed, so they come out as plain text. Searching
    // to the end again for each would take about five billion steps.
    EXPECT_EQ(ssaMarkupToTags(markup + "{" + std::string(100000, '{')), tags + "{" + std::string(100000, '{'));
}

TEST(subtitleParsers, Chapters) {
    std::vector<QXTextSample> chapters;
    // An empty name is replaced by "Chapter" and the position, and only the first '=' separates,
    // so "Second = part" stays whole. The second time is 90 s + 500 ms = 90500.
    ASSERT_TRUE(
        LoadChaptersFromString("CHAPTER01=00:00:00.000\nCHAPTER01NAME=\n"
                               "CHAPTER02=00:01:30.500\r\nCHAPTER02NAME=Second = part",
                               chapters));
    ASSERT_EQ(chapters.size(), 2u);
    EXPECT_EQ(chapters[0].timestamp, 0u);
    EXPECT_EQ(chapters[0].title, "Chapter 1");
    EXPECT_EQ(chapters[1].timestamp, 90500u);
    EXPECT_EQ(chapters[1].title, "Second = part");

    chapters.clear();
    // In this form time and title share a line. The blank line makes no chapter, so the untitled
    // entry is the third and is named "Chapter 3".
    ASSERT_TRUE(LoadChaptersFromString("00:00:00.000 Intro\n\n00:01:30.000 Second part\n00:02:00.000\n", chapters));
    ASSERT_EQ(chapters.size(), 3u);
    EXPECT_EQ(chapters[1].timestamp, 90000u);
    EXPECT_EQ(chapters[1].title, "Second part");
    EXPECT_EQ(chapters[2].title, "Chapter 3");
    EXPECT_FALSE(LoadChaptersFromString("", chapters));
}

TEST(subtitleParsers, SamiClassesMarkupAndColours) {
    const std::string sami =
        "<SAMI><BODY>\r\n"
        "<SYNC Start=1000><P Class=ENCC><B>Hello</B><BR>world\n"
        "<SYNC Start=2000><P Class=ENCC><FONT COLOR=#FF8000>o</FONT>&nbsp;<font color=red>r</font><I>i</I>\n"
        "<SYNC Start=3000><P Class=ENCC>&nbsp;\n"
        "<SYNC Start=3500><P Class=KRCC>Annyeong<SPAN>x</SPAN>\n"
        "<SYNC Start=4000><P Class=KRCC><FONT color=\"Navy\">n</FONT>\n"
        "<SYNC Start=5000><P Class=KRCC>&nbsp;</BODY></SAMI>";
    QXSubSerializer first;
    // The number selects a class by its order in the text: 1 gives the ENCC cues, 2 the KRCC ones,
    // which also get "{\an8}" in front.
    ASSERT_TRUE(LoadSMIFromString(sami, first, 1));
    // Colours change from red-green-blue to blue-green-red order: #FF8000 becomes 0080FF. The cue
    // holding only a non-breaking space becomes " ", which is not a gap packet and so stays in the
    // list; it ends at 3500, at a Sync of the other class.
    EXPECT_EQ(packets(first),
              (std::vector<Line>{
                  {"<>{\\b1}Hello{\\b0}<>\\nworld\n", 1000, 2000},
                  {"<>{\\1c&H0080FF&}o{\\1c&HFFFFFF&} {\\1c&H0000FF&}r{\\1c&HFFFFFF&}<>{\\i1}i{\\i0}<>\n", 2000, 3000},
                  {" \n", 3000, 3500}}));
    QXSubSerializer second;
    ASSERT_TRUE(LoadSMIFromString(sami, second, 2));
    EXPECT_EQ(packets(second), (std::vector<Line>{{"{\\an8}Annyeong<SPAN>x</SPAN>\n", 3500, 4000},
                                                  {"{\\an8}<>{\\1c&H800000&}n{\\1c&HFFFFFF&}<>\n", 4000, 5000}}));
    // Position and colour codes have no tag to become and disappear; bold turns into a tag and the
    // backslash-n into a real newline.
    EXPECT_EQ(ssaMarkupToTags("{\\an8}{\\b1}Hello{\\b0}\\nworld{\\1c&HFFFFFF&}"), "<b>Hello</b>\nworld");
}

TEST(subtitleParsers, SsaDialogueLines) {
    // The text starts after the ninth comma in a "Dialogue:" line but after the eighth in
    // Matroska's form, which carries no start and end times. Commas beyond that belong to the
    // text, as in "a, b".
    EXPECT_EQ(StripSSALine("Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\i1}Hi{\\i0}\\NThere"),
              "<i>Hi</i>\nThere");
    // Matroska's form: ReadOrder, Layer, Style, Name, margins, Effect, Text.
    EXPECT_EQ(StripSSALine("3,0,Default,,0,0,0,,{\\u1}{\\pos(1,2)}a, b{\\u0}\\n{c}} d"), "<u>a, b</u>\n} d");
    EXPECT_EQ(StripSSALine("}{\\b1}x"), "");  // fewer than eight fields
    // Braces without a partner are kept as text, both the closing one in front and the opening one
    // at the end.
    EXPECT_EQ(StripSSALine("1,2,3,4,5,6,7,8,} {\\b1}x{"), "} <b>x{");
}

TEST(subtitleParsers, FilesAndMissingFiles) {
    const std::string path = test::scratchPath("cues.srt");
    test::writeFile(path, std::string("1\n00:00:00,000 --> 00:00:01,000\nOne\n"));
    QXSubSerializer s;
    uint32_t duration = 0;
    EXPECT_TRUE(LoadSRTFromPath(path, s, &duration));
    EXPECT_EQ(duration, 1000u);
    // The suffix names a file this test has not created; a loader must answer false for it, not
    // succeed with no cues.
    EXPECT_FALSE(LoadSRTFromPath(path + ".missing", s, &duration));
    std::vector<QXTextSample> chapters;
    EXPECT_FALSE(LoadChaptersFromPath(path + ".missing", chapters));
    EXPECT_FALSE(LoadSMIFromPath(path + ".missing", s, 1));
}

}  // namespace
}  // namespace kelvane::muxer
