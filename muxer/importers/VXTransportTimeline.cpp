// A transport stream's times: its clock's jumps and what its streams lost;
// see VXTransportTimeline.h.
#include "importers/VXTransportTimeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace kelvane::muxer {

namespace {

// Times beyond these come from no clock: they count as none, and no sum of a
// few of them leaves 64 bits.
constexpr int64_t farthestTime = int64_t{1} << 60;

std::optional<int64_t> sane(std::optional<int64_t> time) {
    if (time && (*time > farthestTime || *time < -farthestTime)) return std::nullopt;
    return time;
}

int64_t distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

// The most a waiting epoch holds before it settles all the same.
constexpr uint64_t waitingBytes = uint64_t{16} << 20;

}  // namespace

VXTransportTimeline::VXTransportTimeline(double secondsPerTick, std::optional<int64_t> start)
    : secondsPerTick_(secondsPerTick), start_(sane(start)),
      second_(secondsPerTick > 0 && secondsPerTick <= 1 ? int64_t(std::llround(1 / secondsPerTick)) : 1) {}

size_t VXTransportTimeline::addStream(std::optional<double> step) {
    Stream stream;
    stream.gapless = step.has_value();
    // A step of longer than a second is no frame's.
    stream.step = std::clamp(step.value_or(0), 0.0, double(second_));
    streams_.push_back(stream);
    return streams_.size() - 1;
}

double VXTransportTimeline::stepOf(const Stream& s, int64_t duration) {
    return std::max(s.step, double(std::max<int64_t>(duration, 0)));
}

double VXTransportTimeline::seconds(size_t stream, double time) const {
    const Stream& s = streams_.at(stream);
    const int64_t zero = start_ ? *start_ : s.origin.value_or(0);
    return std::max((time - double(zero)) * secondsPerTick_, 0.0);
}

// ---- The clock ----

bool VXTransportTimeline::going(const Stream& s) const {
    const std::optional<int64_t>& latest = epochs_[s.epoch].latest;
    return s.started && s.gapless && latest && s.lastArrival >= *latest - 2 * second_;
}

bool VXTransportTimeline::witnessed(size_t stream) const {
    for (size_t other = 0; other < streams_.size(); ++other)
        if (other != stream && streams_[other].epoch == streams_[stream].epoch && going(streams_[other])) return true;
    return false;
}

bool VXTransportTimeline::settled(uint32_t epoch) const { return epoch >= epochs_.size() || epochs_[epoch].settled; }

void VXTransportTimeline::join(size_t stream, uint32_t epoch, int64_t dts) {
    Stream& s = streams_[stream];
    // Its epoch is settled: only the latest one waits.
    const int64_t end = s.lastArrival + int64_t(std::llround(stepOf(s, s.lastArrivalDuration)));
    s.endedBefore = end + epochs_[s.epoch].shift;
    s.joinedAt = dts;
    s.epoch = epoch;
}

void VXTransportTimeline::settle() {
    Epoch& epoch = epochs_.back();
    if (epoch.settled) return;
    const uint32_t index = uint32_t(epochs_.size() - 1);
    // The stream that needs most follows its own last frame.
    std::optional<int64_t> shift;
    for (const Stream& s : streams_)
        if (s.epoch == index && s.joinedAt && s.endedBefore)
            shift = std::max(shift.value_or(INT64_MIN), *s.endedBefore - *s.joinedAt);
    if (!shift) {
        // None came from before: the epoch follows the one before it.
        const Epoch& before = epochs_[index - 1];
        shift = before.latest.value_or(epoch.first) + before.shift - epoch.first;
    }
    epoch.shift = *shift;
    epoch.settled = true;
    epoch.bytes = 0;
}

VXTransportTimeline::Arrival VXTransportTimeline::arrive(size_t stream, std::optional<int64_t> dts, int64_t duration,
                                                         uint64_t size) {
    Stream& s = streams_.at(stream);
    dts = sane(dts);
    const uint32_t latest = uint32_t(epochs_.size() - 1);
    if (!s.gapless) s.epoch = latest;  // it comes when it comes: after the jumps so far
    if (s.gapless && dts) {
        if (!s.started) {
            // A stream that begins after a jump begins in its epoch.
            s.started = true;
            s.epoch = latest;
            s.joinedAt.reset();
        } else {
            const int64_t expected = s.lastArrival + int64_t(std::llround(stepOf(s, s.lastArrivalDuration)));
            // The others jumped before it, to near this time.
            uint32_t into = s.epoch;
            for (uint32_t k = latest; k > s.epoch && into == s.epoch; --k)
                if (const int64_t off = distance(*dts, *epochs_[k].latest);
                    off <= 2 * second_ && off < distance(*dts, expected))
                    into = k;
            // Or it jumps first: back from where it stood, or ahead of where
            // every stream going stands.
            const Epoch& current = epochs_[s.epoch];
            if (into == s.epoch &&
                (*dts < s.lastArrival - second_ || (*dts > *current.latest + second_ && witnessed(stream)))) {
                settle();
                epochs_.push_back(Epoch{0, false, *dts, *dts, 0});
                into = latest + 1;
            }
            if (into != s.epoch) join(stream, into, *dts);
        }
        s.lastArrival = *dts;
        s.lastArrivalDuration = std::max<int64_t>(duration, 0);
        std::optional<int64_t>& reached = epochs_[s.epoch].latest;
        reached = std::max(reached.value_or(*dts), *dts);
    }
    Epoch& epoch = epochs_[s.epoch];
    if (!epoch.settled) {
        epoch.bytes += size;
        // It waits for every stream still going to join it, or no longer.
        const bool everyone = std::none_of(streams_.begin(), streams_.end(),
                                           [&](const Stream& other) { return other.epoch != s.epoch && going(other); });
        if (everyone || *epoch.latest - epoch.first > 2 * second_ || epoch.bytes > waitingBytes) settle();
    }
    return Arrival{s.epoch, !epochs_[s.epoch].settled};
}

void VXTransportTimeline::finish() {
    settle();
    for (size_t stream = 0; stream < streams_.size(); ++stream) countMarks(stream, true);
}

// ---- Each stream ----

int64_t VXTransportTimeline::place(size_t stream, uint32_t epoch, std::optional<int64_t> dts,
                                   std::optional<int64_t> pts, int64_t duration, uint64_t size) {
    Stream& s = streams_.at(stream);
    const int64_t shift = epoch < epochs_.size() ? epochs_[epoch].shift : 0;
    dts = sane(dts);
    pts = sane(pts);
    if (!dts) dts = pts;
    if (!dts) return shift;
    *dts += shift;
    const int64_t presented = pts.value_or(*dts - shift) + shift;
    // A jump is no gap; the marks about it are none.
    const bool jumped = s.placedEpoch && *s.placedEpoch != epoch;
    s.placedEpoch = epoch;
    if (jumped) {
        s.marks.clear();
        s.marksFrom = *dts + second_;
        s.lastDts.reset();
    }
    const std::optional<int64_t> last = std::exchange(s.lastDts, *dts);
    const double step = stepOf(s, s.lastDuration);
    s.lastDuration = std::max<int64_t>(duration, 0);
    const double meanSize = s.packets ? double(s.bytes) / double(s.packets) : 0;
    s.packets += 1;
    s.bytes = std::min(s.bytes + size, uint64_t{1} << 62);
    // Where the stream shows its frames: its first composition offset, as far
    // as the packets before this one tell it.
    const double shown = s.firstPts && s.origin ? double(*s.firstPts - *s.origin) : 0;
    if (!s.origin) s.origin = *dts;
    if (!s.firstPts || presented < *s.firstPts) s.firstPts = presented;
    countMarks(stream, false);
    if (!s.gapless || !last || !(step > 0)) return shift;
    const double frames = std::floor((double(*dts) - double(*last)) / step + 0.5) - 1;
    if (!(frames >= 1)) return shift;
    const double lost = std::min(frames, double(UINT32_MAX));
    losses_.push_back(Loss{stream, uint64_t(lost), seconds(stream, double(*last) + step + shown),
                           seconds(stream, double(*last) + lost * step + shown),
                           uint64_t(std::min(lost * meanSize, 1e15)), false});
    return shift;
}

void VXTransportTimeline::mark(size_t stream, int64_t pts) {
    Stream& s = streams_.at(stream);
    if (s.marksFrom && pts < *s.marksFrom) return;
    s.marks.push_back(pts);
}

void VXTransportTimeline::countMarks(size_t stream, bool all) {
    Stream& s = streams_[stream];
    const auto counted = std::stable_partition(s.marks.begin(), s.marks.end(), [&](int64_t pts) {
        return !all && !(s.lastDts && pts <= *s.lastDts - second_);
    });
    for (auto mark = counted; mark != s.marks.end(); ++mark) {
        const double at = seconds(stream, double(*mark));
        losses_.push_back(Loss{stream, 1, at, at, packetBytes, true});
    }
    s.marks.erase(counted, s.marks.end());
}

std::vector<VXTransportTimeline::Loss> VXTransportTimeline::takeLosses() { return std::exchange(losses_, {}); }

}  // namespace kelvane::muxer
