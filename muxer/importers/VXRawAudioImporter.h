// The common part of the importers of bare audio streams (ADTS AAC, AC-3): one
// sound track described from the stream's first frame header, and a reader
// thread that scans the file for frame headers and delivers one sample per
// frame. The kinds say what a header looks like, how long its frame is and
// which bytes of the frame are the sample.
//
// Each frame knows its place in the stream (its decoding time, counted in
// frames) and the place of the frame after it, so that the frames after a
// loss keep their place (the muxer lets the frame before the loss last over
// it, VXMuxer.h): one frame is held back until the next is found.
//
// Tags are no frames and no damage: an ID3v2 tag at the start and the ID3v1,
// APEv2 or ID3v2 tags at the end are stepped over whole (streamTags.h).
//
// Failures: a file that cannot be opened gives no importer and the error "The
// file could not be opened." (code 100) with the system's reason; so does a
// file without one valid frame (`refuseNoFrame`). Bytes that are no valid
// header are skipped, one at a time, so garbage and false syncwords are passed
// over; a header whose frame size is invalid (too short for its own header, a
// reserved code) counts as no header. A kind may ask for a run of frames
// before it believes a header found out of step (`framesToBelieve`). Bytes
// before the first frame or after the last may be anything (a tag of another
// kind, padding); bytes skipped between two frames are lost data
// (VXFileImporter.h):
// they count toward the twentieth and the frames they held are counted as
// lost, their number taken from the frames' length where the frames around
// the skipped bytes have one length (within the 2 bytes by which AC-3 frames
// at 44.1 kHz differ) and the bytes hold whole frames, else reckoned from the
// frames' mean length (at least one) and said to be reckoned: the frames
// after them may then stand a frame or so from their place. A frame cut off
// by the end of the file ends the stream and counts as lost: a track whose
// only frame is cut off lost it, instead of holding none. A read that fails
// ends the samples with a read failure (code 100). Progress is the share of
// the file's bytes read, never above 100.
#pragma once

#include "VXAudioTrack.h"
#include "VXThreadedImporter.h"

#include <cstdio>
#include <span>

namespace kelvane::muxer {

class VXRawAudioImporter : public VXThreadedImporter {
public:
    ~VXRawAudioImporter() override;

    uint64_t timescaleForTrack(const VXTrack& track) override;
    std::optional<std::vector<uint8_t>> magicCookieForTrack(const VXTrack& track) override;
    void setActiveTrack(VXTrack& track) override;

protected:
    VXRawAudioImporter(std::string path, void* delegate, std::string threadName);

    // Opens the file; false (the error filled when asked for) when it cannot.
    bool openFile(std::optional<VXError>* error);
    // The first valid frame header from the file's start (the file is left at
    // its start again); empty when the stream has none.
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
    // ends with the file. 1: every valid header is believed.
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
    // The next frame from the current file position, with the bytes skipped
    // before it; false at the end.
    bool nextFrame(std::span<const uint8_t>& frame, uint64_t& skipped);
    // The frames `skipped` bytes between two frames held, with the lengths of
    // the frames around them; `exact` when their number is known.
    uint64_t framesIn(uint64_t skipped, std::size_t after, bool* exact) const;
    // The length of the frame at the cursor when its header is valid and
    // believed, else 0.
    std::size_t frameAtCursor();
    // Makes up to `n` bytes available at the cursor; gives how many are.
    std::size_t fill(std::size_t n);
    void rewind();

    FILE* inFile_ = nullptr;
    uint64_t dataStart_ = 0, dataEnd_ = 0;  // the bytes between the tags
    std::vector<uint8_t> buffer_;
    std::size_t begin_ = 0, end_ = 0;  // unread bytes of `buffer_`
    uint64_t consumed_ = 0;            // bytes of the file before the cursor
    bool inStep_ = false;              // the cursor is where the last frame ended
    // The lengths of the frames read: how many, their sum, the shortest and
    // the longest, and the last one's.
    uint64_t framesRead_ = 0, lengthSum_ = 0;
    std::size_t shortest_ = 0, longest_ = 0;
    std::size_t cutOff_ = 0;  // the bytes of a frame the file's end cut off
    int readError_ = 0;       // errno of a read that failed
    std::vector<VXTrack*> activeTracks_;
};

}  // namespace kelvane::muxer
