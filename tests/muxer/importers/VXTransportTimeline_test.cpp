// A transport stream's timeline over packets laid out as a multiplexer lays
// them out (a picture every 40 ms, a sound every 1,920 ticks, in the order of
// their times, the sound ahead where it leads), read as the importer reads
// them: recordings joined with the clock on or back, a clock that restarts
// inside the stream, packets missing in one stream or in a lone one, the
// marks a join leaves and those it does not, a jump that waits too long, and
// times from no clock.
#include "importers/VXTransportTimeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

namespace kelvane::muxer {
namespace {

constexpr int64_t second = 90000;
constexpr int64_t pictureStep = 3600;  // 25 frames a second
constexpr int64_t soundStep = 1920;    // 1,024 samples at 48 kHz
enum : size_t { picture = 0, sound = 1 };

struct Packet {
    size_t stream = picture;
    int64_t dts = 0;
    bool marked = false;
    int64_t order = 0;  // where the multiplexer puts it
};

// A recording of `seconds` whose clock starts at `start`, its sound
// `soundFrom` later, its packets in the order of their times, the sound's
// written `soundAhead` before its time.
std::vector<Packet> recording(double seconds, int64_t start, int64_t soundFrom = 0, int64_t soundAhead = 0) {
    std::vector<Packet> packets;
    for (int64_t t = start; t < start + int64_t(seconds * second); t += pictureStep)
        packets.push_back(Packet{picture, t, false, t});
    for (int64_t t = start + soundFrom; t < start + int64_t(seconds * second); t += soundStep)
        packets.push_back(Packet{sound, t, false, t - soundAhead});
    std::stable_sort(packets.begin(), packets.end(),
                     [](const Packet& a, const Packet& b) { return a.order < b.order; });
    return packets;
}

std::vector<Packet> joined(std::vector<Packet> first, const std::vector<Packet>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::vector<Packet> only(size_t stream, const std::vector<Packet>& packets) {
    std::vector<Packet> kept;
    std::copy_if(packets.begin(), packets.end(), std::back_inserter(kept),
                 [&](const Packet& p) { return p.stream == stream; });
    return kept;
}

// What the importer makes of them: every stream's decoding times placed on
// the timeline, what was lost, and the most packets that waited at once.
struct Read {
    std::vector<std::vector<int64_t>> placed{2};
    std::vector<VXTransportTimeline::Loss> losses;
    size_t mostWaiting = 0;
};

Read read(const std::vector<Packet>& packets, size_t streams = 2) {
    VXTransportTimeline timeline(1.0 / second, 0);
    const int64_t steps[] = {pictureStep, soundStep};
    for (size_t s = 0; s < streams; ++s) timeline.addStream(double(steps[s]));
    Read result;
    std::deque<std::pair<Packet, uint32_t>> waiting;
    const auto place = [&](const Packet& p, uint32_t epoch) {
        const int64_t shift = timeline.place(p.stream, epoch, p.dts, p.dts, steps[p.stream], 100);
        result.placed[p.stream].push_back(p.dts + shift);
        if (p.marked) timeline.mark(p.stream, p.dts + shift);
    };
    const auto placeWaiting = [&](bool all) {
        for (; !waiting.empty() && (all || timeline.settled(waiting.front().second)); waiting.pop_front())
            place(waiting.front().first, waiting.front().second);
    };
    for (const Packet& p : packets) {
        const VXTransportTimeline::Arrival arrival = timeline.arrive(p.stream, p.dts, steps[p.stream], 100);
        if (arrival.waits || !waiting.empty())
            waiting.emplace_back(p, arrival.epoch);
        else
            place(p, arrival.epoch);
        result.mostWaiting = std::max(result.mostWaiting, waiting.size());
        placeWaiting(false);
    }
    timeline.finish();
    placeWaiting(true);
    result.losses = timeline.takeLosses();
    return result;
}

// The times of `packets` of a stream, each part after the first moved by
// its own amount.
std::vector<int64_t> movedTimes(const std::vector<Packet>& packets, size_t stream,
                                const std::vector<std::pair<size_t, int64_t>>& moves) {
    std::vector<int64_t> times;
    for (const Packet& p : only(stream, packets)) times.push_back(p.dts);
    for (const auto& [from, by] : moves)
        for (size_t k = from; k < times.size(); ++k) times[k] += by;
    return times;
}

// Recordings joined, and a clock that restarts inside one stream: every
// packet is placed, in order, those after the jump moved as one so that the
// stream that needs most follows its own last frame (the others by a little
// more: picture and sound stay together), and nothing is lost, the marks
// the join leaves on the frames about it included.
TEST(VXTransportTimeline, AJumpOfTheClockMovesEveryStreamAsOneAndLosesNothing) {
    const int64_t start = 2 * second;
    struct Case {
        const char* name;
        std::vector<Packet> first, second;
    };
    std::vector<Packet> markedEnd = recording(10, start);
    for (size_t k = markedEnd.size() - 6; k < markedEnd.size(); ++k) markedEnd[k].marked = true;
    std::vector<Packet> markedStart = recording(10, start + 40 * second);
    for (size_t k = 0; k < 6; ++k) markedStart[k].marked = true;
    const std::vector<Case> cases = {
        {"the clock 10 s on", recording(10, start), recording(10, start + 20 * second)},
        {"the clock 30 s back", recording(10, start + 40 * second), recording(10, start + 20 * second)},
        {"the clock 2 s on", recording(10, start), recording(10, start + 12 * second)},
        {"the sound leads in the second", recording(10, start), recording(10, start + 20 * second, -second / 2)},
        {"the sound starts later in the second", recording(10, start), recording(10, start + 20 * second, 27000)},
        {"marks at the end of the first", markedEnd, recording(10, start + 40 * second)},
        {"marks at the start of the second", recording(10, start), markedStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read got = read(joined(c.first, c.second));
        EXPECT_EQ(got.losses.size(), 0u);
        // Where each stream would follow its last frame; the jump moves both
        // by the larger of the two.
        int64_t move = INT64_MIN;
        for (size_t s : {picture, sound}) {
            const std::vector<Packet> before = only(s, c.first), after = only(s, c.second);
            move = std::max(move, before.back().dts + (s == picture ? pictureStep : soundStep) - after.front().dts);
        }
        for (size_t s : {picture, sound})
            EXPECT_EQ(got.placed[s], movedTimes(joined(c.first, c.second), s, {{only(s, c.first).size(), move}}));
    }

    // A clock that restarts inside one stream, 30 s back: the multiplexer puts
    // the sound 0.7 s ahead of its time, so its first packets after the jump
    // come before the picture's last ones before it.
    const std::vector<Packet> restarted = recording(20, start, 0, 63000);
    std::vector<Packet> moved = restarted;
    for (Packet& p : moved)
        if (p.dts >= start + 10 * second) p.dts -= 30 * second;
    const Read got = read(moved);
    EXPECT_EQ(got.losses.size(), 0u);
    for (size_t s : {picture, sound}) {
        std::vector<int64_t> times;
        for (const Packet& p : only(s, restarted)) times.push_back(p.dts);
        EXPECT_EQ(got.placed[s], times);
    }
    EXPECT_LT(got.mostWaiting, 60u);
}

// Packets missing in one stream are frames lost, counted as before, however
// long the gap: the other stream went on meanwhile. A lone stream's gap is
// lost frames too; a lone stream's step back is a jump. A stream that ended
// long before does not hold a jump up, and a jump whose other streams never
// come settles within two seconds.
TEST(VXTransportTimeline, APacketsGapInOneStreamIsALossAndALoneStreamsStepBackAJump) {
    const int64_t start = 2 * second;
    // Three seconds of pictures missing from 4 s on.
    std::vector<Packet> gap;
    for (const Packet& p : recording(10, start))
        if (p.stream != picture || p.dts < start + 4 * second || p.dts >= start + 7 * second) gap.push_back(p);
    Read got = read(gap);
    ASSERT_EQ(got.losses.size(), 1u);
    EXPECT_EQ(got.losses[0].stream, size_t(picture));
    EXPECT_EQ(got.losses[0].frames, 75u);
    EXPECT_DOUBLE_EQ(got.losses[0].from, 6.0);  // the source's start is at 0
    EXPECT_DOUBLE_EQ(got.losses[0].to, 8.96);
    EXPECT_FALSE(got.losses[0].damaged);
    EXPECT_EQ(got.placed[picture], movedTimes(gap, picture, {}));

    // A lone stream: three seconds lost; back 30 s, a jump.
    const std::vector<Packet> lone = only(picture, gap);
    got = read(lone, 1);
    ASSERT_EQ(got.losses.size(), 1u);
    EXPECT_EQ(got.losses[0].frames, 75u);
    const std::vector<Packet> back =
        joined(only(picture, recording(5, start + 40 * second)), only(picture, recording(5, start + 10 * second)));
    got = read(back, 1);
    EXPECT_EQ(got.losses.size(), 0u);
    EXPECT_EQ(got.placed[picture], movedTimes(back, picture, {{125, 35 * second}}));

    // The sound ended 5 s before the picture jumps: the picture's step on is a loss.
    std::vector<Packet> ended;
    for (const Packet& p : recording(10, start))
        if (p.stream == picture || p.dts < start + 5 * second) ended.push_back(p);
    for (const Packet& p : only(picture, recording(5, start + 20 * second))) ended.push_back(p);
    got = read(ended);
    ASSERT_EQ(got.losses.size(), 1u);
    EXPECT_EQ(got.losses[0].frames, 250u);

    // The picture jumps back, the sound never does: the picture's packets
    // wait two seconds at most, and follow its last frame.
    std::vector<Packet> alone = recording(10, start);
    for (Packet& p : alone)
        if (p.stream == picture && p.dts >= start + 5 * second) p.dts -= 30 * second;
    got = read(alone);
    EXPECT_EQ(got.losses.size(), 0u);
    EXPECT_EQ(got.placed[picture], movedTimes(alone, picture, {{125, 30 * second}}));
    EXPECT_EQ(got.placed[sound], movedTimes(alone, sound, {}));
    EXPECT_LT(got.mostWaiting, 2 * 25 + 2 * 47 + 4);
}

// Marks of damage away from a jump count, once the stream is a second past
// them or at the end: a frame each, of one transport packet's bytes, at its
// time; times from no clock are none.
TEST(VXTransportTimeline, MarksAwayFromAJumpCountAndTimesFromNoClockAreNone) {
    std::vector<Packet> packets = recording(10, 0);
    for (size_t k : {size_t(100), size_t(101), packets.size() - 1}) packets[k].marked = true;
    const Read got = read(packets);
    ASSERT_EQ(got.losses.size(), 3u);
    for (const VXTransportTimeline::Loss& loss : got.losses) {
        EXPECT_TRUE(loss.damaged);
        EXPECT_EQ(loss.frames, 1u);
        EXPECT_EQ(loss.bytes, VXTransportTimeline::packetBytes);
        EXPECT_EQ(loss.from, loss.to);
    }
    EXPECT_DOUBLE_EQ(got.losses[0].from, double(packets[100].dts) / second);
    EXPECT_DOUBLE_EQ(got.losses[2].from, double(packets.back().dts) / second);

    VXTransportTimeline timeline(1.0 / second, 0);
    const size_t stream = timeline.addStream(double(pictureStep));
    for (const int64_t dts : {int64_t(0), INT64_MAX, INT64_MIN, int64_t(3600), -(int64_t{1} << 62)}) {
        const VXTransportTimeline::Arrival arrival = timeline.arrive(stream, dts, pictureStep, 100);
        EXPECT_FALSE(arrival.waits);
        timeline.place(stream, arrival.epoch, dts, dts, pictureStep, 100);
    }
    timeline.finish();
    EXPECT_EQ(timeline.takeLosses().size(), 0u);
}

}  // namespace
}  // namespace kelvane::muxer
