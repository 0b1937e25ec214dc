// The Matroska/WebM parser: opens a file through an InputStream, parses its
// segment information, tracks, cues, chapters, tags and attachments into plain
// records, and reads frames as (track, times, file position, length, flags)
// without ever holding frame data. Every time handed out is in nanoseconds,
// relative to the first block of the first cluster; negative times become 0.
//
// Failures: mkv_Open/mkv_OpenEx return nullptr and copy the message (for example
// "Unsupported DocType: x", "Too many tracks.") into the caller's buffer.
// Damage inside clusters is survived by resynchronising on the next cluster (also
// damage where the clusters start, a first cluster whose id is gone: the reading
// starts there, wherever the opening found the first cluster after it); when
// that fails, mkv_ReadFrame returns every complete frame read so far and then -1
// (mkv_EndsInsideACluster then tells a file cut short). A block whose lace sizes
// do not fit it is dropped alone. Both are kept as Damage for the caller to tell
// (mkv_TakeDamage), with the bytes each skipped and the tracks whose frames it
// may have held: frames are never lost without a record. A block may be of any
// size its cluster (or, in a cluster of unknown size, the segment) and the file
// hold: one that large is the file's, not damage, whatever the caller can do
// with its frames; other elements inside clusters are damage past 4 MiB.
// A track entry whose frames bear an encoding this reader cannot undo (more
// than one layer of content encoding, encryption, a compression it does not
// know) is left out of the tracks, the file still opens, and
// mkv_GetDroppedTracks names it and why.
// An input that fails to give bytes it had when the file was opened (a file cut
// or replaced while it is read, an I/O error) is not damage: mkv_InputFailure
// says so, and reading ends.
// Sizes, counts and offsets come from the file and are bounded by the element
// that holds them and by the file's size: a hostile file gets an error, never a
// crash or an allocation beyond what the file could hold.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "InputStream.h"

namespace kelvane::mkv {

// value x 2^32
using MKFLOAT = int64_t;

struct SegmentInfo {
    uint8_t SegmentUID[16] = {}, PrevUID[16] = {}, NextUID[16] = {};
    std::string SegmentFilename, PrevFilename, NextFilename, Title, MuxingApp, WritingApp;
    uint64_t TimecodeScale = 1000000;  // ns per timecode unit
    uint64_t Duration = 0;             // ns
    int64_t DateUTC = 0;
    uint8_t DateUTCValid = 0;
};

struct TrackInfo {
    uint8_t TrackNumber = 0;
    uint8_t TrackType = 0;  // 1 video, 2 audio, 17 subtitle
    uint8_t TrackOverlay = 0;
    uint64_t TrackUID = 0;
    uint64_t MinCache = 0, MaxCache = 0;
    uint64_t DefaultDuration = 0;  // ns, 0 = none
    MKFLOAT TrackTimecodeScale = MKFLOAT(1) << 32;
    std::vector<uint8_t> CodecPrivate;
    uint32_t CompressionAlgorithm = 0;         // 0 zlib, 3 header stripping
    std::vector<uint8_t> CompressionSettings;  // the stripped bytes for header stripping
    uint32_t MaxBlockAdditionID = 0;
    bool FlagEnabled = true, FlagDefault = true, FlagLacing = true, CodecDecodeAll = true;
    bool FlagForced = false;
    bool CompressionEnabled = false;
    struct {
        uint8_t StereoMode = 0, DisplayUnit = 0, AspectRatioType = 0;
        uint32_t PixelWidth = 0, PixelHeight = 0, DisplayWidth = 0, DisplayHeight = 0;
        uint32_t PixelCropLeft = 0, PixelCropTop = 0, PixelCropRight = 0, PixelCropBottom = 0;
        uint32_t ColourSpace = 0;
        MKFLOAT GammaValue = 0;
        bool Interlaced = false;
    } Video;
    struct {
        MKFLOAT SamplingFrequency = 0, OutputSamplingFrequency = 0;
        uint8_t Channels = 0, BitDepth = 0;
    } Audio;
    std::string Name;
    char Language[4] = {};
    std::string CodecID;
};

struct Cue {
    uint64_t Time = 0;      // ns once opened
    uint64_t Position = 0;  // cluster position relative to the segment top
    uint64_t Block = 0;
    uint8_t Track = 0;
};

struct ChapterDisplay {
    std::string String;
    char Language[4] = {}, Country[4] = {};
};

struct ChapterCommand {
    uint32_t Time = 0;
    std::string Command;  // at most 1023 bytes
};

struct ChapterProcess {
    uint32_t CodecID = 0;
    std::string CodecPrivate;  // at most 1023 bytes
    std::vector<ChapterCommand> Commands;
};

struct Chapter {
    uint64_t UID = 0;
    uint64_t Start = 0, End = 0;  // ns
    std::vector<uint64_t> Tracks;
    std::vector<ChapterDisplay> Display;
    std::vector<Chapter> Children;
    std::vector<ChapterProcess> Process;
    uint8_t SegmentUID[16] = {};
    bool Hidden = false, Enabled = false, Default = false, Ordered = false;
};

enum TargetKind : uint32_t { TARGET_TRACK = 0, TARGET_CHAPTER = 1, TARGET_ATTACHMENT = 2, TARGET_EDITION = 3 };

struct TagTarget {
    uint64_t UID = 0;
    uint32_t Type = 0;  // TargetKind
};

struct SimpleTag {
    std::string Name, Value;
    char Language[4] = {};
    bool Default = false;
};

struct Tag {
    std::vector<TagTarget> Targets;
    std::vector<SimpleTag> SimpleTags;
};

struct Attachment {
    uint64_t Position = 0;  // file position of the data
    uint64_t Length = 0;
    uint64_t UID = 0;
    std::string Name, Description, MimeType;
};

// A track entry left out of the tracks: its number, type and codec, and the
// encoding of its frames this reader cannot undo ("2 layers of content
// encoding", "encryption", "compression algorithm 1", "compression settings
// of N bytes").
struct DroppedTrack {
    uint8_t TrackNumber = 0;
    uint8_t TrackType = 0;
    std::string CodecID;
    std::string reason;
};

// A place where frame reading stepped over damage in the file.
struct Damage {
    enum Kind : uint8_t {
        BadLace,  // a laced block whose sizes do not fit it: that block alone is dropped
        Skipped,  // data that reads as no element: skipped up to the next cluster, or to the end
    };
    Kind kind = Skipped;
    unsigned track = 0;  // BadLace: the block's track index
    // BadLace: the block's start; Skipped: the start of the last block read
    // before it, or of its cluster when none was (ns); all ones when no time
    // was read since the reading began or sought (the cluster's own time was
    // lost).
    uint64_t time = 0;
    uint64_t position = 0;  // file position of the block, or of the element that failed
    // Skipped: where reading went on (a cluster) and that cluster's time (ns),
    // when known; all ones when nothing was found after it (the rest is lost).
    uint64_t resumePosition = ~uint64_t(0), resumeTime = ~uint64_t(0);
    // The bytes skipped: the block's (BadLace); up to where reading went on,
    // or to the end of the segment and the file (Skipped).
    uint64_t bytes = 0;
    std::string reason;  // the parser's message
};

// All the damage met since the last mkv_TakeDamage, the places it kept or not.
struct DamageSummary {
    uint64_t untold = 0;  // places met and not kept
    uint64_t bytes = 0;   // skipped at every place met
    // Bit i: frames of the track of index i may be among what was skipped (a
    // dropped block's track; every track for data skipped to a cluster).
    uint32_t tracks = 0;
};

// Flags of mkv_OpenEx.
constexpr uint32_t MKVF_AVOID_SEEKS = 1;  // read front to back only
// Times from the file's own zero instead of its first block, so that a track
// starting before the first block (audio with encoder delay) keeps its lead.
constexpr uint32_t MKVF_FILE_TIMES = 2;
// Frames only: a BlockGroup's BlockAdditions are skipped whole instead of each
// BlockMore becoming an entry of its track's queue (FRAME_STREAM_MASK), for a
// caller that carries no additions and would otherwise walk (and queue) the
// millions a large group may hold.
constexpr uint32_t MKVF_NO_BLOCK_ADDITIONS = 4;

// Frame flags of mkv_ReadFrame.
constexpr uint32_t FRAME_UNKNOWN_START = 0x00000001;
constexpr uint32_t FRAME_UNKNOWN_END = 0x00000002;
constexpr uint32_t FRAME_KF = 0x00000004;
constexpr uint32_t FRAME_GAP = 0x00800000;
constexpr uint32_t FRAME_STREAM_MASK = 0xff000000;

// Flags of mkv_Seek.
constexpr uint32_t MKVF_SEEK_TO_PREV_KEYFRAME = 1;
constexpr uint32_t MKVF_SEEK_TO_PREV_KEYFRAME_STRICT = 2;

constexpr unsigned MAX_TRACKS = 32;
// The most bytes mkv_ReadFrameData gives of a frame unless asked for another
// bound: an inflated frame stops there (a small frame may inflate to gigabytes).
constexpr uint64_t MAX_FRAME_DATA = uint64_t{64} << 20;

struct MatroskaFile;

MatroskaFile* mkv_OpenEx(InputStream* stream, uint64_t base, uint32_t flags, char* err_msg, unsigned msgsize);
MatroskaFile* mkv_Open(InputStream* stream, char* err_msg, unsigned msgsize);
void mkv_Close(MatroskaFile* mf);

const SegmentInfo* mkv_GetFileInfo(const MatroskaFile* mf);
unsigned mkv_GetNumTracks(const MatroskaFile* mf);
const TrackInfo* mkv_GetTrackInfo(const MatroskaFile* mf, unsigned track);
// The track entries left out of the tracks for an encoding this reader
// cannot undo, in the file's order.
const std::vector<DroppedTrack>& mkv_GetDroppedTracks(const MatroskaFile* mf);
const std::vector<Chapter>& mkv_GetChapters(const MatroskaFile* mf);
const std::vector<Tag>& mkv_GetTags(const MatroskaFile* mf);
const std::vector<Attachment>& mkv_GetAttachments(const MatroskaFile* mf);
const std::vector<Cue>& mkv_GetCues(const MatroskaFile* mf);
uint64_t mkv_GetSegmentTop(const MatroskaFile* mf);
const char* mkv_GetLastError(const MatroskaFile* mf);  // nullptr when none
int mkv_TruncFloat(MKFLOAT f);

// Takes the next frame in start-time order (lower track index on equal times) of
// the tracks not excluded by `mask` or the track mask. 0 = a frame, -1 = the end.
int mkv_ReadFrame(MatroskaFile* mf, uint32_t mask, uint32_t* track, uint64_t* startTime, uint64_t* endTime,
                  uint64_t* filePos, uint32_t* frameSize, uint32_t* frameFlags);
// Once mkv_ReadFrame has given -1: whether the file ends inside the cluster or
// the block read last (its stated size reaches past the file's end), that is,
// was cut short, rather than after them. A cluster or block of unknown size
// never counts as cut.
bool mkv_EndsInsideACluster(const MatroskaFile* mf);
// The damage frame reading met since the last call, oldest first (opening
// starts with none). At most 64 places are kept between two calls; `summary`
// receives what all the places met since then skipped, kept or not.
std::vector<Damage> mkv_TakeDamage(MatroskaFile* mf, DamageSummary* summary = nullptr);
// Why the input stopped giving the bytes it held when the file was opened
// ("the file ends at byte N, short of its M bytes", "I/O Error: ..."); empty
// while it gives them. Once set it stays: the frames read after it are not the file's.
const std::string& mkv_InputFailure(const MatroskaFile* mf);
void mkv_SetTrackMask(MatroskaFile* mf, uint32_t mask);
void mkv_Seek(MatroskaFile* mf, uint64_t timecode, uint32_t flags);
int mkv_SkipToKeyframe(MatroskaFile* mf);
uint64_t mkv_GetLowestQTimecode(MatroskaFile* mf);

// How many bytes of one frame of `track` mkv_ReadFrameData gives: its stored
// size, with the stripped header bytes of a header-stripped track; a frame of a
// zlib-compressed track is inflated to count them (a piece at a time, nothing
// kept, FrameInflater.h), up to `most` + 1 (a frame that gives more counts as that). None, with a
// message in `err`, when the frame cannot be read or inflated (a frame the
// input fails to give also sets mkv_InputFailure, one whose bytes do not
// inflate does not).
std::optional<uint64_t> mkv_FrameDataSize(MatroskaFile* mf, unsigned track, uint64_t filePos, uint32_t frameSize,
                                          uint64_t most, std::string& err);
// Reads the bytes of one frame of `track` as the codec expects them: frames of a
// zlib-compressed track are inflated and the stripped header bytes are put back in
// front of the frames of a header-stripped track. At most `most` bytes, the
// frame's first ones: a frame that gives more (mkv_FrameDataSize tells) is cut
// there. `room(n)` gives room for the n bytes, every one of which is then
// written (the bytes of a plain frame go there straight from the stream; an
// inflated frame's too, a piece at a time, so that only its bytes as they
// come out are held). `known`: the bytes the frame gives, when
// mkv_FrameDataSize already told (a zlib frame is then inflated once, else
// twice: to count, then into its room). False with a message in `err` when
// the frame cannot be read or inflated, as for mkv_FrameDataSize; whatever
// `room` gave is then partly written.
bool mkv_ReadFrameData(MatroskaFile* mf, unsigned track, uint64_t filePos, uint32_t frameSize,
                       const std::function<uint8_t*(size_t)>& room, std::string& err, uint64_t most = MAX_FRAME_DATA,
                       std::optional<uint64_t> known = std::nullopt);
// The same into `out`.
bool mkv_ReadFrameData(MatroskaFile* mf, unsigned track, uint64_t filePos, uint32_t frameSize,
                       std::vector<uint8_t>& out, std::string& err, uint64_t most = MAX_FRAME_DATA);
// The bytes of one frame of `track` where they stand in the stream's memory
// (InputStream::view), which `owner` keeps: only a frame stored as the codec
// expects it (a track without compression), within the file's size, that the
// stream gives a view of. False otherwise, with nothing read or noted: the
// frame is then read with mkv_ReadFrameData, which tells why when it cannot be.
bool mkv_ViewFrameData(MatroskaFile* mf, unsigned track, uint64_t filePos, uint32_t frameSize,
                       std::shared_ptr<const void>& owner, std::span<const uint8_t>& bytes);

}  // namespace kelvane::mkv
