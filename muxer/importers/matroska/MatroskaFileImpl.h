// The parser's internal state and the EBML primitives shared by the opening
// (MatroskaFile.cpp) and the frame reading (MatroskaFrames.cpp). Not for callers.
//
// Failures: every parse error is a ParseError exception; the message sits in the
// file's error text. Each public operation catches it at its recovery point.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <exception>

#include "MatroskaFile.h"

namespace kelvane::mkv {

// Element identifiers, with their length-marker bits.
enum : uint32_t {
    ID_EBML = 0x1A45DFA3,
    ID_DOCTYPE = 0x4282,
    ID_DOCTYPEREADVERSION = 0x4285,
    ID_EBMLMAXIDLENGTH = 0x42F2,
    ID_EBMLMAXSIZELENGTH = 0x42F3,
    ID_EBMLREADVERSION = 0x42F7,
    ID_SEGMENT = 0x18538067,
    ID_SEEKHEAD = 0x114D9B74,
    ID_SEEK = 0x4DBB,
    ID_SEEKID = 0x53AB,
    ID_SEEKPOSITION = 0x53AC,
    ID_INFO = 0x1549A966,
    ID_TRACKS = 0x1654AE6B,
    ID_CUES = 0x1C53BB6B,
    ID_ATTACHMENTS = 0x1941A469,
    ID_CHAPTERS = 0x1043A770,
    ID_TAGS = 0x1254C367,
    ID_CLUSTER = 0x1F43B675,
    ID_TIMECODE = 0xE7,
    ID_POSITION = 0xA7,
    ID_PREVSIZE = 0xAB,
    ID_SILENTTRACKS = 0x5854,
    ID_BLOCKGROUP = 0xA0,
    ID_BLOCK = 0xA1,
    ID_SIMPLEBLOCK = 0xA3,
    ID_BLOCKDURATION = 0x9B,
    ID_REFERENCEBLOCK = 0xFB,
    ID_BLOCKADDITIONS = 0x75A1,
    ID_BLOCKMORE = 0xA6,
    ID_BLOCKADDITIONAL = 0xA5,
    ID_BLOCKADDID = 0xEE,
    ID_VOID = 0xEC,
    ID_CRC32 = 0xBF,
    ID_SIGNATURESLOT = 0x1B538667,
};

constexpr uint64_t UNKNOWN_SIZE = ~uint64_t(0);
constexpr uint32_t EOF_ID = 0xFFFFFFFF;

// Parsed-element bits of MatroskaFile::seen.
enum : uint32_t {
    SEEN_INFO = 1,
    SEEN_CLUSTER = 2,
    SEEN_TRACKS = 4,
    SEEN_CUES = 8,
    SEEN_ATTACHMENTS = 16,
    SEEN_CHAPTERS = 32,
    SEEN_TAGS = 64,
};
constexpr uint32_t MF_ERROR = 0x10000;  // in MatroskaFile::flags

struct ParseError : std::exception {
    const char* what() const noexcept override { return "Matroska parse error"; }
};

struct FrameEntry {
    FrameEntry* next;
    uint32_t Length;
    uint64_t Start, End, Position;
    uint32_t Flags;
};

struct FrameQueue {
    FrameEntry* head = nullptr;
    FrameEntry* tail = nullptr;
};

constexpr unsigned FRAME_POOL_SIZE = 512;
constexpr unsigned CACHE_SIZE = 1024;
constexpr size_t MAX_TEXT = 1023;
constexpr size_t MAX_DAMAGE = 64;  // places kept between two mkv_TakeDamage calls

struct MatroskaFile {
    InputStream* cache = nullptr;

    // read cache
    uint64_t bufbase = 0;  // file position of inbuf[0]
    uint32_t bufpos = 0, buflen = 0;
    uint8_t inbuf[CACHE_SIZE] = {};

    char errmsg[128] = {};
    uint32_t flags = 0;
    uint64_t fileSize = UNKNOWN_SIZE;  // known size, bounds every read

    uint64_t pSegmentTop = 0, pSegmentEnd = UNKNOWN_SIZE;
    uint64_t pSegmentInfo = 0, pCluster = 0, pTracks = 0, pCues = 0, pAttachments = 0, pChapters = 0, pTags = 0;
    uint64_t pSeekHead2 = 0;
    uint32_t seen = 0;
    int64_t firstTimecode = 0;

    SegmentInfo seg;
    std::vector<TrackInfo> tracks;
    std::vector<DroppedTrack> droppedTracks;

    // frame reading
    std::vector<FrameQueue> queues;
    FrameEntry* freeList = nullptr;
    std::vector<std::unique_ptr<FrameEntry[]>> pools;
    uint32_t trackMask = 0;
    uint64_t readPosition = 0;
    int64_t tcCluster = 0;
    // Where the cluster and the block read last say they end (UNKNOWN_SIZE
    // when they do not say): past `fileSize`, the file was cut inside them.
    uint64_t lastClusterEnd = 0, lastBlockEnd = 0;
    // The start of the last block parsed, or of the cluster whose time was
    // read last (ns); all ones when none was since the reading began or sought.
    uint64_t lastBlockTime = ~uint64_t(0);
    std::vector<Damage> damage;
    DamageSummary damageSummary;  // of everything noted since the last take
    uint64_t framesQueued = 0;    // entries ever queued (readMoreBlocks bounds a step's)
    std::string inputFailure;     // see mkv_InputFailure
    void noteDamage(Damage d);
    // The input gave nothing (n == 0) or failed (n < 0) at `pos`, inside the
    // file as it was opened: the failure is kept (the first one), and
    // `inputFailed` then fails the parse at hand.
    void noteInputFailure(uint64_t pos, int n);
    [[noreturn]] void inputFailed(uint64_t pos, int n);
    // The `size` bytes the file holds at `pos`, as stored, into `out`; false
    // with `err` when they lie past the file's end or cannot be read (a read
    // the input fails is kept as its failure).
    bool readStored(uint64_t pos, uint32_t size, uint8_t* out, std::string& err);
    uint64_t statedEnd(uint64_t len) const {
        return len == UNKNOWN_SIZE || filepos() + len < filepos() ? UNKNOWN_SIZE : filepos() + len;
    }

    std::vector<Cue> cues;
    std::vector<Attachment> attachments;
    std::vector<Chapter> chapters;
    std::vector<Tag> tags;

    // errors
    [[noreturn]] void errorjmp(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // EBML primitives
    uint64_t filepos() const { return bufbase + bufpos; }
    void seek(uint64_t pos);
    int readch();  // -1 at end of file
    uint32_t readID();
    uint64_t readVLUIntImp(int* len = nullptr);
    uint64_t readSize();
    uint64_t readUInt(uint64_t len);
    uint32_t readUInt32(uint64_t len, const char* what);  // fails beyond 32 bits, naming `what`
    int64_t readSInt(uint64_t len);
    MKFLOAT readFloat(uint64_t len);
    std::string readString(uint64_t len, size_t max = MAX_TEXT);
    void readbytes(void* buffer, uint64_t count);
    void skipbytes(uint64_t count);

    // The end of an element of `len` bytes starting at the current position, after
    // checking it fits inside its parent (ending at `parentEnd`) and the file.
    uint64_t childEnd(uint64_t len, uint64_t parentEnd);

    // Calls f(id, len, end) for every child of a container that ends at `end`, and
    // moves to the end of each child afterwards, whatever f consumed.
    template <class F>
    void children(uint64_t end, F&& f) {
        while (filepos() < end) {
            uint32_t id = readID();
            if (id == EOF_ID) errorjmp("Unexpected EOF while reading EBML container");
            uint64_t len = readSize();
            uint64_t e = childEnd(len, end);
            f(id, len, e);
            seek(e);
        }
    }

    // structure (MatroskaFile.cpp)
    void open(uint64_t base);
    void parseSegment();
    void parseSeekHead(uint64_t end);
    void parsePointers();
    void parseContainerAt(uint64_t pos, uint32_t bit);
    void parseElement(uint32_t id, uint64_t len, uint64_t end);
    void parseFirstCluster(uint64_t end);
    void parseSegmentInfo(uint64_t end);
    void parseTracks(uint64_t end);
    // A TrackEntry, in steps: each child element, the Video and Audio
    // settings, the ContentEncodings, then the checks and the decompression
    // of the codec private data before the track is kept.
    struct TrackEntryState {
        bool haveCodecID = false, haveName = false, havePrivate = false;
        std::string drop;  // an encoding this reader cannot undo, named: the track is left out
        unsigned encodings = 0;
        uint64_t scope = 1;  // ContentEncodingScope: 1 frames, 2 codec private data
    };
    void parseTrackEntry(uint64_t end);
    void parseTrackElement(TrackInfo& t, TrackEntryState& state, uint32_t id, uint64_t len, uint64_t end);
    void parseTrackVideo(uint64_t end, decltype(TrackInfo::Video)& v);
    void parseTrackAudio(uint64_t end, decltype(TrackInfo::Audio)& a);
    void parseContentEncodings(uint64_t end, TrackInfo& t, TrackEntryState& state);
    void parseContentCompression(uint64_t end, TrackInfo& t, TrackEntryState& state);
    void finishTrackEntry(TrackInfo t, const TrackEntryState& state);
    void parseCues(uint64_t end);
    void parseChapters(uint64_t end);
    void parseChapter(uint64_t end, Chapter& ch, int depth);
    void parseTags(uint64_t end);
    void parseAttachments(uint64_t end);
    void fixupCues();
    void fixupChapter(Chapter& ch);
    void durationScan();

    // frames (MatroskaFrames.cpp)
    FrameEntry* newFrame();
    void freeFrame(FrameEntry* f);
    void enqueue(unsigned track, FrameEntry* f);
    void emptyQueue(unsigned track);
    void emptyQueues();
    void seekClusters(uint64_t pos, int64_t clusterTimecode);
    // The start of the cluster being read (its time as read, in ns).
    uint64_t clusterTime() const;
    int readMoreBlocks();
    int fillQueues(uint32_t mask);
    // Refuses (as damage) a block or Void of `len` bytes, with the element
    // ID `id`, at the read position: larger than other cluster elements may
    // be, at any size, only within what holds it (a block its cluster, the
    // segment when the cluster's size is unknown; a Void its cluster, or the
    // segment between clusters).
    void checkBlockSize(uint64_t len, uint32_t id);
    // The end of the segment and the file, where the rest of the data is lost.
    uint64_t dataEnd() const { return std::min(pSegmentEnd, fileSize); }
    void parseBlockGroup(uint64_t len, bool simple);
    // The frame sizes of a block whose data (lace header first) runs to `end`;
    // a ParseError when they do not fit it.
    void readLaceSizes(uint64_t end, int lacing, uint32_t (&sizes)[256], unsigned* count);
    void parseBlock(uint64_t end, uint64_t blockDuration, bool haveDuration, bool notKey, unsigned* trackOut,
                    FrameEntry** firstOut, bool* skipped);
    uint64_t blockTime(int64_t relative, const TrackInfo& ti) const;
    unsigned findTrack(uint64_t number) const;
    void reindex();
    int cueIndex(uint64_t time) const;
};

}  // namespace kelvane::mkv
