// The common part of the importers of bare audio streams (ADTS AAC, AC-3): one
// sound track described from the stream's first frame header, and a reader
// thread that scans the file for frame headers and delivers one sample per
// frame. The kinds say what a header looks like, how long its frame is and
// which bytes of the frame are the sample.
//
// Each frame knows its place in the stream (its decoding time, counted in
// frames from the stream's start) and the place of the frame after it, so
// that the frames after a loss keep their place (the muxer lets the frame
// before the loss last over it, VXMuxer.h): one frame is held back until the
// next is found. A track whose first frames were lost starts where the first
// frame kept has its place (its start offset, set once the samples end).
//
// Tags are no frames and no damage: an ID3v2 tag at the start and the ID3v1,
// APEv2 or ID3v2 tags at the end are stepped over whole (streamTags.h), where
// their sizes hold. An ID3v2 tag at the start holds where a frame, believed as
// any frame found out of step, starts where it ends, or where the first frame
// after its header starts past its end (what lies between is damage); a tag
// whose size reaches into the frames (the first frame after its header starts
// before its end, and none at its end) ends where that frame starts. A tag at
// the end whose size does not hold (streamTags.h) is read as frames up to its
// footer, and the bytes between the last frame and its footer are its own.
//
// Failures: a file that cannot be opened gives no importer and the error "The
// file could not be opened." (code 100) with the system's reason; so does a
// file without one valid frame (`refuseNoFrame`). Bytes that are no valid
// header are skipped, one at a time, so garbage and false syncwords are passed
// over; a header whose frame size is invalid (too short for its own header, a
// reserved code) counts as no header. A kind may ask for a run of frames
// before it believes a header found out of step (`framesToBelieve`): the first
// frame, which describes the track, is such a header, so that a false header
// in the bytes before the stream (a rate, channels of another stream) is
// junk. Bytes skipped are lost data (VXFileImporter.h): they count toward the
// twentieth and the frames they held are counted as lost, their number taken
// from the frames' length where the frames around the skipped bytes have one
// length (within the 2 bytes by which AC-3 frames at 44.1 kHz differ) and the
// bytes hold whole frames, else reckoned from the frames' mean length and
// said to be reckoned: the frames after them may then stand a frame or so
// from their place. Between two frames they held at least one frame. Before
// the first frame the frames after it give the lengths (up to 256 of them),
// after the last frame the frames read; there, bytes that cannot hold a frame
// (fewer than the shortest frame where the frames have one length, fewer than
// their mean length where lengths vary) are no loss: padding, junk, or what
// the cut that made the file left of a frame. Zeros are no exception: a tail of zeros a frame long
// or more is how a copy that never finished looks. A frame cut off by the end
// of the file ends the stream and counts as lost: a track whose only frame is
// cut off lost it, instead of holding none. A read that fails ends the
// samples with a read failure (code 100). Progress is the share of the file's
// bytes read, never above 100.
#pragma once

#include "VXAudioTrack.h"
#include "VXThreadedImporter.h"

#include <atomic>
#include <cstdio>
#include <span>

namespace kelvane::muxer {

class VXRawAudioImporter : public VXThreadedImporter {
public:
    ~VXRawAudioImporter() override;

    uint64_t timescaleForTrack(const VXTrack& track) override;
    std::optional<std::vector<uint8_t>> magicCookieForTrack(const VXTrack& track) override;
    void setActiveTrack(VXTrack& track) override;
    bool cleanUp(MP4FileRef destination) override;

protected:
    VXRawAudioImporter(std::string path, void* delegate, std::string threadName);

    // Opens the file; false (the error filled when asked for) when it cannot.
    bool openFile(std::optional<VXError>* error);
    // The header of the stream's first frame, believed as any frame found out
    // of step (the file is left at the frames' start again); empty when the
    // stream has none.
    std::vector<uint8_t> firstHeader();
    // The error of a file in which no valid frame was found: "The file could
    // not be opened." (code 100), `what` the stream should have been.
    static VXError refuseNoFrame(const std::string& what);

    // The length of the frame whose header starts at `bytes` (at most 16 bytes
    // of the stream are given, fewer at its end), or 0 when they hold no valid
    // header.
    virtual std::size_t frameLength(std::span<const uint8_t> bytes) const = 0;
    // How many leading bytes of a frame are not part of its sample.
    virtual std::size_t headerToDrop(std::span<const uint8_t> frame) const = 0;
    // The audio samples a frame holds, for the times of the frames lost.
    virtual uint32_t samplesPerFrame() const = 0;
    // How many frames in a row, each header where the frame before it ends and
    // of the same stream (`sameStream`), make a header found out of step (at
    // the start, or `resuming` after bytes skipped once a frame was found)
    // believed; a run the file's end cuts short counts when its last frame
    // ends with the file, or when the file, cut inside its first frame, holds
    // that frame's start alone. 1: every valid header is believed.
    virtual std::size_t framesToBelieve(bool resuming) const {
        (void)resuming;
        return 1;
    }
    virtual bool sameStream(std::span<const uint8_t>, std::span<const uint8_t>) const { return true; }

    void fillMovieSampleBuffer() override;

    std::shared_ptr<VXAudioTrack> track_;
    std::vector<uint8_t> cookie_;
    uint32_t samplesPerSecond_ = 0;
    uint64_t fileSize_ = 0;

private:
    // The lengths of some frames: how many, their sum, the shortest and the
    // longest.
    struct Lengths {
        uint64_t count = 0, sum = 0;
        std::size_t shortest = 0, longest = 0;
        void add(std::size_t length);
    };
    // The frames `skipped` bytes held, reckoned from the lengths of the frames
    // around them; `exact` when their number is known. At an edge of the
    // stream (`edge`: before the first frame, after the last) they may hold
    // none.
    static uint64_t framesIn(uint64_t skipped, const Lengths& around, bool edge, bool* exact);

    // The next frame from the current file position, with the bytes skipped
    // before it (at the end: before the end, or before a frame cut off);
    // false at the end.
    bool nextFrame(std::span<const uint8_t>& frame, uint64_t& skipped);
    // Moves the cursor on to the next frame whose header is valid and
    // believed, and gives its length; 0 (the cursor at the end) when none is.
    std::size_t findFrame();
    // The length of the frame at the cursor when its header is valid and
    // believed, else 0.
    std::size_t frameAtCursor();
    // The lengths of the frames from the cursor on that follow on, of one
    // stream, up to 256 (and a quarter of a megabyte).
    Lengths lengthsAhead();
    // Makes up to `n` bytes available at the cursor; gives how many are.
    std::size_t fill(std::size_t n);
    // Moves the cursor to `offset` of the file, out of step.
    void seek(uint64_t offset);
    // Fills `bytes` from `offset` of the file; false when it cannot.
    bool readAt(uint64_t offset, std::span<uint8_t> bytes);

    FILE* inFile_ = nullptr;
    uint64_t dataStart_ = 0, dataEnd_ = 0;  // the bytes between the tags
    bool tagAfterFrames_ = false;           // the bytes after the last frame are a tag's whose size does not hold
    std::vector<uint8_t> buffer_;
    std::size_t begin_ = 0, end_ = 0;  // unread bytes of `buffer_`
    uint64_t consumed_ = 0;            // bytes of the file before the cursor
    bool inStep_ = false;              // the cursor is where the last frame ended
    Lengths read_;                     // of the frames read
    Lengths ahead_;                    // of the first frames, found after bytes skipped at the start
    std::size_t cutOff_ = 0;           // the bytes of a frame the file's end cut off
    std::size_t cutLength_ = 0;        // and its whole length
    int readError_ = 0;                // errno of a read that failed
    // The place of the first frame kept, in frames from the stream's start
    // (written by the reader, read once the samples end).
    std::atomic<uint64_t> firstPlace_{0};
    std::vector<VXTrack*> activeTracks_;
};

}  // namespace kelvane::muxer
