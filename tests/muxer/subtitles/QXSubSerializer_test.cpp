// The serializer: overlapping and out-of-order lines become non-overlapping
// packets with gaps, streaming input waits for a closed group, and lines that
// would make a packet end before it begins are dropped.
#include "subtitles/QXSubSerializer.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace kelvane::muxer {
namespace {

using Packet = std::tuple<std::string, uint32_t, uint32_t>;

std::vector<Packet> drain(QXSubSerializer& s) {
    std::vector<Packet> out;
    while (auto p = s.getSerializedPacket()) out.emplace_back(p->line, p->begin_time, p->end_time);
    return out;
}

TEST(QXSubSerializer, OverlapsBecomeSplitPacketsWithGaps) {
    QXSubSerializer s;
    s.addLine(QXSubLine("B", 2000, 5000));  // out of order
    s.addLine(QXSubLine("A", 1000, 4000));
    s.addLine(QXSubLine("C", 7000, 8000));
    s.setFinished(true);
    EXPECT_EQ(drain(s), (std::vector<Packet>{{"\n", 0, 1000},
                                             {"A\n", 1000, 2000},
                                             {"A\nB\n", 2000, 4000},
                                             {"B\n", 4000, 5000},
                                             {"\n", 5000, 7000},
                                             {"C\n", 7000, 8000}}));
    EXPECT_TRUE(s.isEmpty());
}

TEST(QXSubSerializer, SameStartKeepsInputOrderAndContainedLinesSplit) {
    QXSubSerializer s;
    s.addLine(QXSubLine("first", 1000, 3000));
    s.addLine(QXSubLine("second", 1000, 3000));
    s.addLine(QXSubLine("inner", 1500, 2000));
    s.setFinished(true);
    EXPECT_EQ(drain(s), (std::vector<Packet>{{"\n", 0, 1000},
                                             {"first\nsecond\n", 1000, 1500},
                                             {"first\nsecond\ninner\n", 1500, 2000},
                                             {"first\nsecond\n", 2000, 3000}}));
}

TEST(QXSubSerializer, DropsEmptyLinesButKeepsZeroZero) {
    QXSubSerializer s;
    s.addLine(QXSubLine("empty", 3000, 3000));
    s.addLine(QXSubLine("backwards", 4000, 3500));
    EXPECT_TRUE(s.isEmpty());
    s.addLine(QXSubLine("zero", 0, 0));
    EXPECT_FALSE(s.isEmpty());
    s.setFinished(true);
    EXPECT_EQ(drain(s), (std::vector<Packet>{{"zero\n", 0, 0}}));
    EXPECT_EQ(QXSubLine("x", 1, 2).description(), "\"x\", from 1 s to 2 s");
}

TEST(QXSubSerializer, StreamingHoldsBackTheOpenGroupAndDropsLateLines) {
    QXSubSerializer s;
    s.addLine(QXSubLine("A", 0, 4000));
    EXPECT_FALSE(s.getSerializedPacket());  // a later line may still cut it
    s.addLine(QXSubLine("B", 2000, 5000));
    EXPECT_FALSE(s.getSerializedPacket());  // the group A+B is still open
    s.addLine(QXSubLine("C", 6000, 7000));
    EXPECT_EQ(drain(s),
              (std::vector<Packet>{{"A\n", 0, 2000}, {"A\nB\n", 2000, 4000}, {"B\n", 4000, 5000}, {"\n", 5000, 6000}}));
    // A line whose time has passed would give a packet ending before it begins.
    s.addLine(QXSubLine("late", 1000, 3000));
    s.setFinished(true);
    const auto rest = drain(s);
    EXPECT_EQ(rest, (std::vector<Packet>{{"C\n", 6000, 7000}}));
    EXPECT_EQ(s.description(), "lines left: 0 finished inputting: 1");
}

}  // namespace
}  // namespace kelvane::muxer
