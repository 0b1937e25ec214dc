/*
 * Feeds text chunks to a LineAssembler and compares the lines that come out with the expected
 * ones, wherever the chunks are cut. Each table case goes through assemble, which collects what
 * the pushes return and then what finish returns, in that order.
 */
#include "LineAssembler.h"

#include <gtest/gtest.h>

namespace {

QStringList assemble(const QStringList& chunks, qsizetype limit = qsizetype(1) << 20) {
    LineAssembler lines(limit);
    QStringList out;
    for (const QString& chunk : chunks) out += lines.push(chunk);
    // Without finish the split case would lose "Encoding", which no line end closes.
    return out + lines.finish();
}

}  // namespace

TEST(LineAssembler, Lines) {
    struct Case {
        const char* what;
        QStringList chunks;
        QStringList lines;
    } cases[] = {
        {"plain", {"a\nb\n"}, {"a", "b"}},
        {"split across chunks, last line unfinished",
         {"sync: go", "t 1234 frames\nEnc", "oding"},
         {"sync: got 1234 frames", "Encoding"}},
        {"carriage-return progress",
         {"Encoding: task 1 of 1, 1.00 %\rEncoding: task 1 of 1, 2.00 %\r"},
         {"Encoding: task 1 of 1, 1.00 %", "Encoding: task 1 of 1, 2.00 %"}},
        {"CR LF counts once", {"a\r\nb\r\n"}, {"a", "b"}},
        {"CR LF split across chunks", {"a\r", "\nb\r", "\n"}, {"a", "b"}},
        {"blank lines are lines", {"\n\nx\r\r\n"}, {"", "", "x", ""}},
        {"LF CR is two endings", {"a\n\rb"}, {"a", "", "b"}},
        {"empty chunks", {"", "a", "", "\n", ""}, {"a"}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(assemble(c.chunks), c.lines) << c.what;
}

// A line longer than the limit comes in pieces of the limit, however it arrives.
TEST(LineAssembler, LongLinesComeInPieces) {
    EXPECT_EQ(assemble({"abcdefghij\nk"}, 4), QStringList({"abcd", "efgh", "ij", "k"}));
    // A line end right after a full piece closes that piece and adds no empty line.
    EXPECT_EQ(assemble({"abcd", "efgh\n"}, 4), QStringList({"abcd", "efgh"}));
    EXPECT_EQ(assemble({"ab", "cd", "ef", "gh", "ij"}, 4), QStringList({"abcd", "efgh", "ij"}));
    // A piece that just fills the limit is held until more text or the end comes, so finish still
    // has eight characters to return although the total divides evenly.
    LineAssembler bounded(8);
    for (int i = 0; i < 1000; ++i)
        bounded.push(QString(100, 'x'));                          // no line end ever: pieces, not an ever-growing line
    EXPECT_EQ(bounded.finish(), QStringList({QString(8, 'x')}));  // 100000 = 12500 x 8
}
