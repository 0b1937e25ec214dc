// A small, independent walker over the box structure of MP4/QuickTime files, for tests.
//
// It shares no code with the MP4 library on purpose: tests compare what the library
// reads or writes with what this walker (and the external tools) see. It knows only
// the layout of boxes: which boxes hold other boxes and how many bytes of their own
// fields come before the first child. Sizes are checked against the enclosing box,
// so a corrupt file ends the walk of that level with a problem noted, never a crash.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvane::test {

struct Box {
    std::string type;          // the four type bytes as they stand in the file ("\xA9nam" for ©nam)
    std::string extendedType;  // 'uuid' boxes: the 16-byte user type as 32 lower-case hex digits
    uint64_t offset = 0;       // where the box starts (its size field)
    uint64_t size = 0;         // whole box, header included (clipped to what exists when truncated)
    uint32_t headerSize = 0;   // 8, 16 with a 64-bit size, 16 more for 'uuid'
    bool largeSize = false;    // the size was stored in 64 bits
    bool toEnd = false;        // the size field was 0: the box runs to the end of its parent or file
    bool truncated = false;    // the stated size ran past its parent; children were not read

    // Where the children start, for boxes read as containers (after version/flags,
    // entry counts, sample-entry fields); equal to end() for leaves.
    uint64_t childrenOffset = 0;
    uint64_t childrenEnd = 0;  // after the last child read (trailing padding may follow)
    bool container = false;
    std::vector<Box> children;

    uint64_t end() const { return offset + size; }
    uint64_t payloadOffset() const { return offset + headerSize; }
    uint64_t payloadSize() const { return size - headerSize; }

    // The first child of the given type after skipping `index` of them, or nullptr.
    const Box* child(const std::string& type, size_t index = 0) const;
    std::vector<const Box*> childrenOfType(const std::string& type) const;
    size_t count(const std::string& type) const;
};

// Shows a box type for people: printable ASCII as it is, 0xA9 as "©", other bytes as \xNN.
std::string displayType(const std::string& type);

// Turns a type as written in a test ("©nam", in UTF-8) into the bytes of the file ("\xA9nam").
std::string fileType(const std::string& type);

// Splits a box path ("moov.trak[1].mdia") into (file type, index) steps; index -1
// where the step has none. Throws WalkError for a malformed path.
std::vector<std::pair<std::string, int64_t>> splitBoxPath(const std::string& path);

// Failure to read a file or a read outside the data.
class WalkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BoxTree {
public:
    // Reads the structure of a file; the file stays open for later reads of box contents.
    static BoxTree fromFile(const std::string& path);
    static BoxTree fromBytes(std::vector<uint8_t> bytes);

    const std::vector<Box>& boxes() const { return top_; }
    uint64_t dataSize() const;

    // Problems met on the way (sizes past the parent, boxes shorter than their header,
    // stray bytes). Empty for a sound file.
    const std::vector<std::string>& problems() const { return problems_; }
    bool sound() const { return problems_.empty(); }

    // A dotted path of box types, each optionally with a zero-based index among the
    // siblings of that type: "moov.trak[1].mdia.mdhd". Without an index a step matches
    // every sibling of that type, so "moov.trak.mdia.minf.stbl.stsd.avc1" finds the avc1
    // entry in whichever track has one. find() gives the first match in file order.
    const Box* find(const std::string& path) const;
    std::vector<const Box*> findAll(const std::string& path) const;
    // The same, starting below a given box.
    static const Box* find(const Box& from, const std::string& path);
    static std::vector<const Box*> findAll(const Box& from, const std::string& path);

    // Every box of the tree in file order (depth first), with its depth (0 = top level).
    std::vector<std::pair<const Box*, int>> flatten() const;

    // Types of the top-level boxes in order, for example {"ftyp", "moov", "mdat"}.
    std::vector<std::string> topLevelTypes() const;

    // An indented listing, one box a line: "type size" (with "@offset" when asked for).
    std::string dump(bool withOffsets = false) const;

    // The first trak whose mdia.hdlr handler type is `handler` ("vide", "soun", "text",
    // "sbtl", ...), skipping `index` of them; nullptr when there is none.
    const Box* track(const std::string& handler, size_t index = 0) const;
    // The handler type of a trak box ("" when it has no mdia.hdlr).
    std::string handlerOf(const Box& trak) const;

    // Raw bytes: the whole box, its payload (after the header), or any range of the data.
    std::vector<uint8_t> bytes(const Box& box) const;
    std::vector<uint8_t> payload(const Box& box) const;
    std::vector<uint8_t> read(uint64_t offset, uint64_t size) const;

    struct Source;  // where the bytes come from (a file or a buffer)

private:
    std::shared_ptr<Source> source_;
    std::vector<Box> top_;
    std::vector<std::string> problems_;

    void walk();
};

// Reads big-endian fields from a byte buffer, checking every read against its end.
class BeReader {
public:
    explicit BeReader(const std::vector<uint8_t>& bytes, size_t pos = 0);
    BeReader(std::vector<uint8_t>&&, size_t = 0) = delete;  // it keeps a reference: no temporaries

    uint8_t u8();
    uint16_t u16();
    uint32_t u24();
    uint32_t u32();
    uint64_t u64();
    uint64_t uint(int bytes);    // 1..8 bytes
    std::string fourcc();        // four bytes as text
    std::string text(size_t n);  // n bytes as text
    std::vector<uint8_t> take(size_t n);
    void skip(size_t n);

    size_t pos() const { return pos_; }
    void seek(size_t pos);
    size_t remaining() const { return bytes_.size() - pos_; }

private:
    const std::vector<uint8_t>& bytes_;
    size_t pos_;
    void need(size_t n) const;
};

// One-shot readers of a big-endian integer at `pos`; they throw WalkError past the end.
uint16_t be16(const std::vector<uint8_t>& bytes, size_t pos);
uint32_t be32(const std::vector<uint8_t>& bytes, size_t pos);
uint64_t be64(const std::vector<uint8_t>& bytes, size_t pos);

// The sample tables of one track, decoded straight from the boxes.
struct TrackTables {
    uint32_t trackId = 0;
    std::string handler;
    uint32_t timescale = 0;                           // mdhd
    uint64_t duration = 0;                            // mdhd, in the media time scale
    std::vector<std::string> sampleEntries;           // types of the stsd entries
    std::vector<std::pair<uint32_t, uint32_t>> stts;  // (count, delta)
    std::vector<std::pair<uint32_t, int32_t>> ctts;   // (count, offset); empty without ctts
    struct Stsc {
        uint32_t firstChunk, samplesPerChunk, descriptionIndex;
    };
    std::vector<Stsc> stsc;
    std::vector<uint32_t> sampleSizes;   // one per sample, from stsz or stz2
    std::vector<uint64_t> chunkOffsets;  // from stco or co64
    std::vector<uint32_t> syncSamples;   // 1-based sample numbers; empty when there is no stss
    bool hasStss = false;

    // The file offset of every sample, from chunk offsets, stsc and sizes.
    std::vector<uint64_t> sampleOffsets() const;
    uint64_t sampleCount() const { return sampleSizes.size(); }
};

// Decodes the tables of a trak box; throws WalkError when a table is malformed.
TrackTables readTrackTables(const BoxTree& tree, const Box& trak);

// The tables of the track-th 'trak' of the first 'moov'; throws WalkError
// when there is none.
TrackTables tablesOf(const std::string& path, size_t track = 0);

// The types of the top-level boxes, in order.
std::vector<std::string> topLevel(const std::string& path);

// The index-th top-level box of that type, or null.
const Box* topBox(const BoxTree& tree, const std::string& type, size_t index = 0);

// The bytes of every sample of every track of the first 'moov', as the walker
// finds them from the tables alone: one entry per track, in 'trak' order.
std::vector<std::vector<uint8_t>> sampleBytes(const std::string& path);
// The same from a tree already walked.
std::vector<std::vector<uint8_t>> sampleBytes(const BoxTree& tree);

// One 'data' box of an iTunes item, and one item of 'moov.udta.meta.ilst'.
struct WalkedData {
    uint8_t typeSet = 0;
    uint8_t typeCode = 0;
    uint32_t locale = 0;
    std::vector<uint8_t> value;
};
struct WalkedItem {
    std::string code;  // raw bytes
    std::string mean, name;
    std::vector<WalkedData> data;
};

// The iTunes item list of the file (empty when it has none).
std::vector<WalkedItem> walkItems(const std::string& path);
// The codes of the item list in order ("©nam" shown as "\xA9nam").
std::vector<std::string> walkCodes(const std::string& path);

}  // namespace kelvane::test
