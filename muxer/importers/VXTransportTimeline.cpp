// A transport stream's times, stream by stream; see VXTransportTimeline.h.
#include "importers/VXTransportTimeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace kelvane::muxer {

VXTransportTimeline::VXTransportTimeline(double secondsPerTick, std::optional<int64_t> start)
    : secondsPerTick_(secondsPerTick), start_(start) {}

size_t VXTransportTimeline::addStream(std::optional<double> step) {
    Stream stream;
    stream.gapless = step.has_value();
    stream.step = step.value_or(0);
    streams_.push_back(stream);
    return streams_.size() - 1;
}

double VXTransportTimeline::seconds(size_t stream, double time) const {
    const Stream& s = streams_.at(stream);
    const int64_t zero = start_ ? *start_ : s.origin.value_or(0);
    return std::max((time - double(zero)) * secondsPerTick_, 0.0);
}

void VXTransportTimeline::place(size_t stream, std::optional<int64_t> dts, std::optional<int64_t> pts, int64_t duration,
                                uint64_t size) {
    Stream& s = streams_.at(stream);
    if (!dts) dts = pts;
    if (!dts) return;
    const std::optional<int64_t> last = std::exchange(s.lastDts, *dts);
    const double step = std::max(s.step, double(std::exchange(s.lastDuration, std::max<int64_t>(duration, 0))));
    const double meanSize = s.packets ? double(s.bytes) / double(s.packets) : 0;
    s.packets += 1;
    s.bytes += size;
    // Where the stream shows its frames: its first composition offset, as far
    // as the packets before this one tell it.
    const double shown = s.firstPts && s.origin ? double(*s.firstPts - *s.origin) : 0;
    if (!s.origin) s.origin = *dts;
    const int64_t presented = pts.value_or(*dts);
    if (!s.firstPts || presented < *s.firstPts) s.firstPts = presented;
    if (!s.gapless || !last || !(step > 0)) return;
    const double frames = std::floor((double(*dts) - double(*last)) / step + 0.5) - 1;
    if (!(frames >= 1)) return;
    const double lost = std::min(frames, double(UINT32_MAX));
    losses_.push_back(Loss{stream, uint64_t(lost), seconds(stream, double(*last) + step + shown),
                           seconds(stream, double(*last) + lost * step + shown),
                           uint64_t(std::min(lost * meanSize, 1e15)), false});
}

void VXTransportTimeline::mark(size_t stream, int64_t pts) {
    const double at = seconds(stream, double(pts));
    losses_.push_back(Loss{stream, 1, at, at, packetBytes, true});
}

std::vector<VXTransportTimeline::Loss> VXTransportTimeline::takeLosses() { return std::exchange(losses_, {}); }

}  // namespace kelvane::muxer
