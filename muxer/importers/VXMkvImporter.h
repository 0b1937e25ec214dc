// The importer of Matroska and WebM files (".mkv", ".mka", ".mks"): their
// video, audio and subtitle tracks described as framework tracks, the first
// edition's chapters as a chapter track after them, a few tags, each track's time scale and codec
// configuration, and the samples of the active tracks from one reader thread
// ("Matroska Demuxer").
//
// Audio frames pass with the track's fixed duration and their times in the
// track's time scale; an audio frame carried as it is also knows when its
// track's next frame that gives bytes starts, so that the muxer spans a gap in
// the source's timestamps (a stream with a dropout, or frames whose bytes
// cannot be read, which are lost), or ends the frame early where the next
// overlaps it (clips laid end to end), and the sound stays with the picture.
// Video frames are held back in a window of 20 so that each frame's duration
// and composition offset come from the presentation times around it (streams
// with B-frames); `cleanUp` then shifts the offsets so that none is negative and
// adds the edits that start the track's pictures where the source shows them
// (an empty edit first when the first picture comes after the file's start);
// the copies among the frames held back keep 4 MiB at most, a frame past that
// is read when its turn comes, and every frame larger than a few KiB (of any
// track) only once what is in flight to the muxer leaves it room
// (VXThreadedImporter.h), so that frames of megabytes cost the same memory as
// small ones; a PCM frame of megabytes to convert (minutes of sound in one
// block) is read and handed out in pieces of about 2 MiB of whole sample
// frames, each at its own time, as the converter takes them anyway, never
// whole. A frame of an active track larger than the tool carries
// (VXLargestSample, 32 MiB, as its codec takes it: inflated, or with its
// stripped header) ends the samples with a read failure naming its size and
// the bound (code 110), whatever the film's length: the file is not damaged,
// the tool cannot carry it. Block additions are not carried, and skipped
// unread. Damage the parser steps over, and every frame dropped because its
// bytes cannot be read, count as lost for their tracks (VXFileImporter.h:
// every byte skipped counts, at every place, told or not; past a twentieth of
// the file the samples end with a read failure). Text subtitles (UTF-8, SSA,
// ASS) become non-overlapping 3GPP text samples, each handed out as soon as
// the lines after it close it, so that they lie among the video and audio of
// their time in the output; a text subtitle with a time past the 32-bit
// milliseconds of text samples (1193:02:47,295) is dropped with a line on
// standard error naming it, as is told one whose tags nest deeper than any
// real subtitle's (they are flattened), and a stop of the run ends a long
// subtitle's sample inside it; a cue is read as far as its first 64 KiB (a
// sample shows 2048 bytes of text), with a line on standard error when it
// holds more. DVD subtitles pass as they are, with empty samples in their gaps.
// Of the audio tracks, and of the subtitle tracks, the one the file marks as
// default (the first so marked, else the first of its kind) is enabled and the
// others are disabled; a subtitle track marked forced has all its samples
// forced (each text sample carries a 'frcd' box).
// An audio track starts where its first frame written starts (its start
// offset, set from its first frame when the file is opened, follows the first
// one written in `cleanUp`): a track whose first frames were lost is placed
// like one that starts late, and its sound stays with the picture.
// Frames of compressed tracks are delivered as the codec expects them (zlib
// inflated, stripped header bytes put back). The video and audio frames of a
// track nothing converts, stored as they are, go out as slices of the
// reader's buffer they were read into (StdIoStream::view), not copied out of
// it (the muxer lends the large ones to the library, which writes them from
// there); a frame the reader gives no slice of (one across two of its
// buffers, or while its slices hold many) is copied.
//
// Failures: a file that cannot be opened or parsed gives no importer and the
// error "The movie could not be opened." / "The file is not a matroska file."
// (code 100); the parser's reason is on standard error. Codecs the framework
// does not know keep their codec id as format name; the muxer leaves them out.
// A video, audio or subtitle track whose frames bear an encoding the parser
// cannot undo (two layers of content encoding, encryption) is described after
// the others, refused (VXTrack::refusal): the tool names it and says why.
// No codec configuration (none) for an AC-3 track whose first frame cannot be
// read or holds no valid syncframe header, and for a DVD subtitle track whose
// private data holds no complete "palette:" line of 16 entries. A frame whose
// bytes do not inflate is dropped with a line on standard error ("Error
// reading frame: ...") and counted as lost for its track (the muxer tells,
// once per track, how many and when); the stream goes on, and a
// video track's next frame written is shown when the source shows it. Damage
// the parser steps over is told on standard error as it is met, with the
// tracks and times it costs: a block whose lace sizes do not fit it (that
// block alone is dropped), or data that reads as no element (the frames up to
// the next cluster are lost; damage before any time was read, a first cluster
// whose id or time is gone, lies at the film's start, whose times then count
// from the file's zero).
// A file that ends inside a cluster or a frame (cut short) ends the samples
// with a read failure (code 110) naming the file, which fails the mux; so does
// a file that stops giving the bytes it held when it was opened (cut or
// replaced while it is read, or an I/O error), at the first frame or element
// it fails to give (code 100).
// Progress is the share of the file read, by file position.
#pragma once

#include "VXThreadedImporter.h"

#include "MatroskaFile.h"
#include "StdIoStream.h"

#include <atomic>
#include <deque>

namespace kelvane::muxer {

// One held-back video frame: when it is shown (ns), and its bytes, read as
// soon as the parser found it (so the file is read in order, once): a copy,
// or a slice of the reader's buffer that `owner` keeps. A frame whose copy
// would make the copies held back pass `videoWindowBytes` is read only when
// its turn comes (`deferred`: its place in the file). A frame whose bytes
// could not be read is dropped when its turn comes.
struct MatroskaSample {
    uint64_t startTime = 0, endTime = 0;
    uint32_t frameFlags = 0;
    bool readable = false;
    bool deferred = false;
    unsigned index = 0;  // deferred: the track's index, where its bytes stand, how many
    uint64_t pos = 0;
    uint32_t size = 0;
    uint64_t dataSize = 0;  // deferred: the bytes it gives its codec
    VXSampleBytes bytes;
    std::shared_ptr<const void> owner;
    std::span<const uint8_t> slice;
};

class QXSubSerializer;

// The reading state of one active track, kept as its `demuxerState()`.
struct MatroskaTrackHelper : VXDemuxerTrackState {
    MatroskaTrackHelper();
    ~MatroskaTrackHelper() override;

    std::deque<MatroskaSample> queue;       // video frames, the emitted ones before `buffer`
    uint64_t current_time = 0;              // ns: decoding time reached (DVD subtitles: last end)
    int64_t minDisplayOffset = 0;           // the smallest composition offset written, 10 µs units
    int64_t firstPresentation = INT64_MAX;  // the earliest presentation time written, 10 µs units
    uint64_t lastDuration = 0;              // ns of the last video sample
    uint64_t droppedDuration = 0;           // 10 µs units: of the frames dropped since the last one written
    uint32_t buffer = 0;                    // index of the next frame to emit in `queue`
    uint32_t samplesWritten = 0;
    uint64_t firstAudioStart = 0;         // ns: when the first audio sample written starts (passAudio)
    uint64_t copiedBytes = 0;             // the room of the copies held back in `queue`
    bool endMarked = false;               // the flush appended its end marker
    std::unique_ptr<QXSubSerializer> ss;  // text subtitles
};

class VXMkvImporter : public VXThreadedImporter {
public:
    static std::unique_ptr<VXFileImporter> make(const std::string& path, std::optional<VXError>* error, void* delegate);
    ~VXMkvImporter() override;

    uint64_t timescaleForTrack(const VXTrack& track) override;
    VXSize sizeForTrack(const VXTrack& track) override;
    std::optional<std::vector<uint8_t>> magicCookieForTrack(const VXTrack& track) override;
    void setActiveTrack(VXTrack& track) override;
    bool cleanUp(MP4FileRef destination) override;
    uint32_t trackNumber(const VXTrack& track) const override;

    static std::string matroskaCodecIDToHumanReadableName(const std::string& codecID);
    // Bytes taken from the file so far (by the parser and the frame reads).
    uint64_t bytesRead() const { return ioStream_.bytesRead(); }
    // Bytes of frames copied out of the file so far (not those lent as
    // slices of the reader's buffers); may be read while the reader runs.
    uint64_t frameBytesCopied() const { return frameBytesCopied_.load(std::memory_order_relaxed); }

protected:
    // Made as a VXReading<VXMkvImporter> (see VXThreadedImporter.h).
    VXMkvImporter(std::string path, void* delegate);

    void fillMovieSampleBuffer() override;

private:
    void copyGuessedTrackDataLength(std::vector<uint64_t>& lengths);
    void readTracks();
    void readChapters();
    void readMatroskaMetadata();
    // The first frame of track `index`: its start and bytes; false without one.
    bool firstFrame(unsigned index, uint64_t* start, VXSampleBytes* bytes);

    // A frame the parser gave: its track index, times (ns since the origin),
    // place in the file and flags, and the bytes it gives its codec (as far
    // as they are read: frameDataSize), measured as it is found; none, with
    // `why`, when they cannot be read (the frame is lost).
    struct FoundFrame {
        uint32_t index = 0;
        uint64_t start = 0, end = 0, pos = 0;
        uint32_t size = 0, flags = 0;
        std::optional<uint64_t> dataSize;
        std::string why;
    };

    // Reader steps; false when the sample queue was cancelled or the file
    // failed (sourceFailed).
    // `takeFrame` reads the frame of an active track and passes it on as the
    // track's kind asks; `nextStart`: the start of the track's next frame that
    // gives bytes, when known.
    bool takeFrame(const FoundFrame& frame, std::optional<uint64_t> nextStart, VXTrack& track,
                   MatroskaTrackHelper& helper);
    // Every audio sample written goes through here: `sample` is handed out
    // at `time` (the track's time scale), lasting until `next` when that is
    // known (the muxer spans a gap up to it); the track's first one keeps
    // where it starts (`start`, ns), where the track starts (cleanUp).
    bool passAudio(VXTrack& track, MatroskaTrackHelper& helper, std::unique_ptr<VXSampleBuffer> sample, uint64_t start,
                   uint64_t time, std::optional<uint64_t> next);
    bool emitVideoSample(VXTrack& track, MatroskaTrackHelper& helper);
    bool flushTrack(VXTrack& track, MatroskaTrackHelper& helper);
    // Enqueues the text subtitle packets the serializer can form so far (all
    // of them once it is finished); false when the queue was stopped.
    bool emitSubtitlePackets(VXTrack& track, MatroskaTrackHelper& helper);
    // At most `most` bytes of the frame as its codec takes them (the first
    // ones); `known`: how many it gives, when frameDataSize told. False, with
    // `why`, when they cannot be read.
    bool readFrameBytes(unsigned index, uint64_t filePos, uint32_t size, VXSampleBytes& out, std::string& why,
                        uint64_t most = VXLargestSample, std::optional<uint64_t> known = std::nullopt);
    // The bytes the frame gives its codec, counted up to `most` + 1; none,
    // with `why`, when they cannot be read.
    std::optional<uint64_t> frameDataSize(const FoundFrame& frame, uint64_t most, std::string& why);
    // Counts the frame of `track` starting at `start` (ns), `size` bytes in
    // the file, as lost for `why`; false once the source lost too much.
    bool loseFrame(const VXTrack& track, uint64_t start, uint32_t size, const std::string& why);
    // Ends the samples with the read failure of a frame of `size` bytes, more
    // than the tool carries; false.
    bool frameTooLarge(const FoundFrame& frame, uint64_t size);
    // The bytes of one sample frame of a PCM frame of `size` bytes that a
    // converter takes in pieces of whole sample frames (pcmPieceBytes, each
    // a sample of its own): one of plain interleaved PCM stored as it is,
    // larger than a piece; 0 for any other frame, which goes whole.
    uint64_t pcmPieceFrameBytes(const mkv::TrackInfo& ti, const VXTrack& track, uint64_t size) const;
    // The frame's bytes as a slice of the reader's buffer, for a video or
    // audio track nothing converts; false when they are to be read (copied).
    bool sliceFrame(const FoundFrame& frame, const VXTrack& track, std::shared_ptr<const void>& owner,
                    std::span<const uint8_t>& bytes);
    // Writes a line on standard error for each place the parser stepped over
    // damage since the last call. False, with a read failure, once the data
    // skipped over damage passes a twentieth of the file: what is left is
    // not the film any more.
    bool tellDamage();
    // When the file stopped giving what it held at the opening: true, and
    // the samples end with a read failure.
    bool sourceFailed();

    mkv::StdIoStream ioStream_;
    mkv::MatroskaFile* matroskaFile_ = nullptr;
    std::vector<VXTrack*> activeTracks_;
    std::vector<std::optional<std::vector<uint8_t>>> ac3Cookies_;  // by track index
    uint64_t sinceOrigin(uint64_t ns) const { return ns > origin_ ? ns - origin_ : 0; }

    uint64_t origin_ = 0;        // ns: the file time the output starts at
    uint64_t lastFound_ = 0;     // ns: the start of the frame found last
    uint64_t durationNs_ = 0;    // from the origin
    uint64_t fileDuration_ = 0;  // ms, the longest track
    uint64_t fileSize_ = 0;
    std::atomic<uint64_t> frameBytesCopied_{0};
};

// A ratio reduced to numerator and denominator of at most `limit` each: exact
// when the reduced terms fit, else the closest continued-fraction convergent
// that does. 1:1 for a zero term.
std::pair<uint64_t, uint64_t> reduceRatio(uint64_t num, uint64_t den, uint64_t limit);

// The 16 palette entries of a DVD subtitle index text ("palette: rrggbb, ..."),
// none unless all 16 are there.
std::optional<std::vector<uint32_t>> vobSubPalette(std::string_view idx);

}  // namespace kelvane::muxer
