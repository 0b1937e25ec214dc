// A transport stream's times as its reader meets them: where its clock jumps
// (two recordings joined, a programme whose clock restarts), and, stream by
// stream, the frames missing between its times and the frames the demuxer
// marks as damaged, told as losses for the importer's record
// (VXFileImporter.h) with the source's times of them. Times are in ticks of
// one time base for every stream (a transport stream's own, 1/90000 s); the
// importer reads the packets and hands their times over (VXAVFImporter.h).
//
// The clock. Every stream of pictures and sound is watched, taken or not,
// packet by packet in the file's order (`arrive`). Where the clock jumps, the
// streams move together, each at its own next packet, by far more than a
// frame: a stream's decoding time more than a second past the latest of
// every stream's still going (the others went on where a stream only lost
// packets), or more than a second before its own last one. The streams'
// times from such a packet on form a new epoch of the clock, which a stream
// joins at its own jump (a step from where it stood, to within two seconds
// of the epoch's latest time). The epoch is moved as one, by the amount that
// makes the stream that needs most follow its own last frame before the jump:
// every frame is kept, in order, the gap of a jump forward closed as one back,
// and picture and sound stay together after it as they were. The packets of a
// new epoch wait (`waits`) until that amount is known: once every stream
// going joined it, once it spans two seconds or holds 16 MiB, or at the end
// (`finish`); only one epoch waits at a time (a further jump settles it).
// Streams whose packets come when they come (subtitles) follow the latest
// epoch. A lone stream's step forward is frames it lost.
//
// The losses. Frames missing altogether leave a gap in a stream's decoding
// times (B-frames leave its presentation times out of order): a step further
// than the larger of its frame step and the last packet's own duration, by a
// frame or more, within an epoch. The frames that would fill the gap are
// lost; their bytes are reckoned at the stream's mean packet size, and their
// times are where the stream shows its frames (the decoding times moved by
// the stream's first composition offset). A frame marked as damaged lost a
// transport packet at least: those 188 bytes count, not the whole frame, most
// of which is there. Joined recordings break the transport packets' counts
// where they meet, and the demuxer marks a frame or two there as damaged that
// are whole: a mark within a second of a jump, before it or after it, is
// none (marks count once the stream is a second past them, or at the end).
//
// Every count and time comes from the file: counts are kept within 32 bits,
// bytes within 10^15, sums of times within 64 bits, and a time no stream can
// reach gives no loss.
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

    // ---- The clock, in the file's order ----
    // Where a packet stands: the epoch of the clock it belongs to, and
    // whether it waits for the epoch to settle (`settled`) before it is
    // placed.
    struct Arrival {
        uint32_t epoch = 0;
        bool waits = false;
    };
    // A packet of `stream` as the file holds it: its decoding time and
    // duration (ticks) and its size.
    Arrival arrive(size_t stream, std::optional<int64_t> dts, int64_t duration, uint64_t size);
    bool settled(uint32_t epoch) const;
    // The file's end: the epoch that waits settles, and the marks count.
    void finish();

    // ---- Each stream in its order ----
    // A packet of `stream` of `epoch` (settled): its decoding time,
    // presentation time and duration as the file holds them (ticks; a time
    // may be none) and its size. Notes the frames missing before it; gives
    // what moves its times onto one timeline (ticks).
    int64_t place(size_t stream, uint32_t epoch, std::optional<int64_t> dts, std::optional<int64_t> pts,
                  int64_t duration, uint64_t size);
    // The packet of `stream` last placed, shown at `pts` (moved, ticks), is
    // marked as damaged.
    void mark(size_t stream, int64_t pts);

    // The losses found since the last call, in the order found.
    std::vector<Loss> takeLosses();

    // A time of `stream` (moved) as the lines give it: seconds from the
    // source's start (or the stream's first packet), never before it.
    double seconds(size_t stream, double time) const;

private:
    struct Stream {
        bool gapless = false;
        double step = 0;
        // In the file's order, of the packets that arrived: its epoch, its
        // last decoding time and duration (raw), and where it stood before
        // it joined its epoch (moved: the end of its last frame).
        bool started = false;
        uint32_t epoch = 0;
        int64_t lastArrival = 0;
        int64_t lastArrivalDuration = 0;
        std::optional<int64_t> joinedAt;     // its first decoding time in its epoch (raw)
        std::optional<int64_t> endedBefore;  // moved
        // In its order, of the packets placed (moved times).
        std::optional<uint32_t> placedEpoch;
        std::optional<int64_t> lastDts;
        int64_t lastDuration = 0;
        uint64_t packets = 0;
        uint64_t bytes = 0;
        std::optional<int64_t> origin;    // the first decoding time
        std::optional<int64_t> firstPts;  // the earliest presentation time
        int64_t lastPts = 0;              // of the packet last placed
        // Marks not yet counted (presentation times, moved), and the time
        // before which a mark after a jump is none.
        std::vector<int64_t> marks;
        std::optional<int64_t> marksFrom;
    };
    struct Epoch {
        int64_t shift = 0;  // moves its raw times onto the timeline, once settled
        bool settled = true;
        int64_t first = 0;              // the decoding time that began it (raw)
        std::optional<int64_t> latest;  // the latest decoding time of its packets (raw)
        uint64_t bytes = 0;             // of its packets, while it waits
    };

    // The stream's step from one frame to the next: the larger of its frame
    // step and its last packet's duration.
    static double stepOf(const Stream& s, int64_t duration);
    // Whether `s` is still going: its last packet near the latest of its epoch.
    bool going(const Stream& s) const;
    // Whether a stream other than `stream` of its epoch is going.
    bool witnessed(size_t stream) const;
    // `stream` leaves its epoch for `epoch` at `dts`.
    void join(size_t stream, uint32_t epoch, int64_t dts);
    // The waiting epoch, if any, settles.
    void settle();
    // Counts the marks of `stream` it is a second past (or all of them).
    void countMarks(size_t stream, bool all);

    double secondsPerTick_;
    std::optional<int64_t> start_;
    int64_t second_;  // a second, in ticks
    std::vector<Stream> streams_;
    std::vector<Epoch> epochs_{Epoch{}};
    std::vector<Loss> losses_;
};

}  // namespace kelvane::muxer
