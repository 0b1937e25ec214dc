// A transport stream's times as its reader meets them, stream by stream (the
// pictures and sounds, whose frames follow one another): the frames missing
// between them and the frames the demuxer marks as damaged, told as losses
// for the importer's record (VXFileImporter.h) with the source's times of
// them. Times are in ticks of one time base for every stream (a transport
// stream's own, 1/90000 s); the importer reads the packets and hands their
// times over (VXAVFImporter.h).
//
// Frames missing altogether leave a gap in a stream's decoding times
// (B-frames leave its presentation times out of order): a step further than
// the larger of its frame step and the last packet's own duration, by a frame
// or more. The frames that would fill the gap are lost; their bytes are
// reckoned at the stream's mean packet size, and their times are where the
// stream shows its frames (the decoding times moved by the stream's first
// composition offset). A frame marked as damaged lost a transport packet at
// least: those 188 bytes count, not the whole frame, most of which is there.
//
// Every count and time comes from the file: counts are kept within 32 bits,
// bytes within 10^15, and a time no stream can reach gives no loss.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvane::muxer {

class VXTransportTimeline {
public:
    // What a stream lost: `frames` frames missing (or, `damaged`, marked as
    // damaged and kept), lying from `from` to `to` seconds of the source,
    // `bytes` bytes of it.
    struct Loss {
        size_t stream = 0;
        uint64_t frames = 0;
        double from = 0;
        double to = 0;
        uint64_t bytes = 0;
        bool damaged = false;
    };

    // The bytes of a transport stream's packet.
    static constexpr uint64_t packetBytes = 188;

    // Times in ticks of `secondsPerTick`; the source's times count from
    // `start` (none: each stream's from its first packet).
    VXTransportTimeline(double secondsPerTick, std::optional<int64_t> start);

    // A stream of pictures or sound whose frames step by `step` ticks (0
    // when unknown: then no gap is found), or, none, a stream whose packets
    // come when they come (subtitles, data), in which no frame is missing;
    // its number.
    size_t addStream(std::optional<double> step);

    // A packet of `stream`, in the stream's order: its decoding time,
    // presentation time and duration (ticks; a time may be none) and its
    // size. Notes the frames missing before it.
    void place(size_t stream, std::optional<int64_t> dts, std::optional<int64_t> pts, int64_t duration, uint64_t size);
    // The packet of `stream` shown at `pts` is marked as damaged.
    void mark(size_t stream, int64_t pts);

    // The losses found since the last call, in the order found.
    std::vector<Loss> takeLosses();

    // A time of `stream` as the lines give it: seconds from the source's
    // start (or the stream's first packet), never before it.
    double seconds(size_t stream, double time) const;

private:
    struct Stream {
        bool gapless = false;
        double step = 0;
        std::optional<int64_t> lastDts;
        int64_t lastDuration = 0;
        uint64_t packets = 0;
        uint64_t bytes = 0;
        std::optional<int64_t> origin;    // the first decoding time
        std::optional<int64_t> firstPts;  // the earliest presentation time
    };
    double secondsPerTick_;
    std::optional<int64_t> start_;
    std::vector<Stream> streams_;
    std::vector<Loss> losses_;
};

}  // namespace kelvane::muxer
