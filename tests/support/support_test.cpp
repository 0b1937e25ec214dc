// Self-tests of the test tooling: the box walker against AtomicParsley, MediaInfo and
// ffprobe; the fixture crafters against ffmpeg; the media recipes against the walker.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include "quietRegex.h"
#include <set>
#include <sstream>
#include <tuple>

#include <unistd.h>

#include "boxwalk.h"
#include "mp4craft.h"
#include "syncMeasure.h"
#include "testsupport.h"

namespace fs = std::filesystem;
using namespace kelvane::test;

namespace {

// ---------------------------------------------------------------------------------------
// Building boxes by hand.

using Bytes = std::vector<uint8_t>;

// Joins finished pieces. Boxes are built from the inside out, because a box needs the length of
// its payload before its own size can be written.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// MP4 fields are big-endian, so these helpers put the high byte first: u16(0x0102) gives 01 02.
Bytes u16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
Bytes u32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes u64(uint64_t v) { return cat({u32(uint32_t(v >> 32)), u32(uint32_t(v))}); }
Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes zeros(size_t n) { return Bytes(n, 0); }
// Writes the plain 32-bit header, whose size includes its own 8 bytes: a payload of 5 gives size
// 13. Forms with a 64-bit size, a size of 0 or an extended type are put together by hand in the
// tests.
Bytes box(const std::string& type, const Bytes& payload) {
    return cat({u32(uint32_t(8 + payload.size())), str(fileType(type)), payload});
}
Bytes box(const std::string& type, std::initializer_list<Bytes> parts) { return box(type, cat(parts)); }
// Four bytes of version and flags and four of pre_defined come before the handler type; 12
// reserved bytes and an empty name follow. With an empty handler the four type bytes are missing,
// and the zeros behind them are read in their place.
Bytes hdlr(const std::string& handler) { return box("hdlr", {zeros(8), str(handler), zeros(12), zeros(1)}); }

// A movie with one track of the given handler whose stsd holds `entry`.
Bytes movieWithEntry(const std::string& handler, const Bytes& entry) {
    // Holds just enough of a movie for the walker to reach the entry. The handler is a parameter
    // because the layout of a sample entry can depend on it, and the stsd starts with version,
    // flags and an entry count of 1.
    return box(
        "moov",
        {box("trak",
             {box("mdia", {hdlr(handler), box("minf", {box("stbl", {box("stsd", {zeros(4), u32(1), entry})})})})})});
}

// ---------------------------------------------------------------------------------------
// Independent trees: (type as shown, offset, size) of every box another tool lists.

struct ToolBox {
    std::string type;
    uint64_t offset, size;
    bool operator<(const ToolBox& o) const { return std::tie(offset, size, type) < std::tie(o.offset, o.size, o.type); }
};

std::vector<ToolBox> atomicParsleyTree(const std::string& path) {
    // The output is parsed even if the command failed; the expectation has then already marked the
    // test as failed.
    CommandResult r = run("AtomicParsley " + quote(path) + " -T");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<ToolBox> out;
    // The type is matched lazily up to the first " @ ", so it may itself contain spaces. "Atom
    // trak @ 140 of size: 500, ends @ 640" gives the type "trak", offset 140 and size 500.
    static const std::regex line("Atom (.+?) @ (\\d+) of size: (\\d+), ends @ (\\d+)");
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        // Searches instead of matching the whole line, because nested atoms are indented; lines
        // that describe no atom are passed over.
        if (std::regex_search(l, m, line))
            out.push_back({m[1].str(), std::stoull(m[2].str()), std::stoull(m[3].str())});
    }
    return out;
}

// mediainfo --Details=1 shows each box as three lines: "Header (8 bytes)", "Size:", "Name:".
std::vector<ToolBox> mediaInfoTree(const std::string& path) {
    CommandResult r = run("mediainfo --Details=1 " + quote(path));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // The number in front is the offset in hexadecimal, and the pattern accepts both header
    // widths, 8 bytes and 16 with a 64-bit size.
    static const std::regex header("^([0-9A-F]+) +Header \\((8|16) bytes\\)$");
    static const std::regex size("^[0-9A-F]+ +Size: +(\\d+)");
    static const std::regex name("^[0-9A-F]+ +Name:(.*)$");
    std::vector<ToolBox> out;
    // Looks two lines ahead. The bound is written as i + 2 because lines.size() - 2 would wrap
    // around for fewer than two lines.
    for (size_t i = 0; i + 2 < lines.size(); ++i) {
        std::smatch h, s, n;
        if (std::regex_match(lines[i], h, header) && std::regex_search(lines[i + 1], s, size) &&
            std::regex_match(lines[i + 2], n, name)) {
            std::string type = n[1].str();
            // Strips leading spaces but keeps those at the end, which belong to types such as "url
            // ". For a name of nothing but spaces the search gives npos, and the erase leaves an
            // empty type.
            type.erase(0, type.find_first_not_of(' '));
            // The offset is read in base 16 and the size in base 10: "2C" with "Size: 108" means
            // offset 44 and 108 bytes.
            out.push_back({type, std::stoull(h[1].str(), nullptr, 16), std::stoull(s[1].str())});
        }
    }
    return out;
}

// The other tool must list every box it knows exactly as the walker does, and for every
// box either list all of its children or none (it may not look inside some entries).
void expectSameTree(const BoxTree& tree, const std::vector<ToolBox>& tool, const std::string& what,
                    bool typesMayBeBlank) {
    // An empty list would pass the comparisons below without showing anything.
    ASSERT_FALSE(tool.empty()) << what << " listed no boxes";
    std::map<std::pair<uint64_t, uint64_t>, std::string> listed;
    // Keyed by offset and size together, so a box the tool measures differently counts as not
    // listed instead of matching by its start alone.
    for (const ToolBox& b : tool) listed[{b.offset, b.size}] = b.type;
    std::set<std::pair<uint64_t, uint64_t>> walked;
    for (auto [b, depth] : tree.flatten()) {
        walked.insert({b->offset, b->size});
        auto it = listed.find({b->offset, b->size});
        // A box the tool does not list is no failure at this point; the check of siblings below
        // decides about gaps. A blank type is passed over only where the caller allows it.
        if (it != listed.end() && !(typesMayBeBlank && it->second.empty())) {
            EXPECT_EQ(it->second, displayType(b->type)) << what << ": type of the box at " << b->offset;
        }
    }
    // The opposite direction: a box the tool lists at a place or size that the walker does not
    // have is a failure.
    for (const ToolBox& b : tool)
        EXPECT_TRUE(walked.count({b.offset, b.size}))
            << what << " lists '" << b.type << "' @" << b.offset << " size " << b.size << " that the walker missed";
    // A std::function, because the lambda calls itself for the children.
    std::function<void(const std::vector<Box>&, const std::string&)> check = [&](const std::vector<Box>& level,
                                                                                 const std::string& parent) {
        size_t known = 0;
        // count() gives 0 or 1 here. If the tool lists 3 of 5 siblings the level fails, while 0 of
        // 5 passes as a level it does not look into.
        for (const Box& c : level) known += listed.count({c.offset, c.size});
        EXPECT_TRUE(known == 0 || known == level.size())
            << what << " lists " << known << " of the " << level.size() << " children of " << parent;
        for (const Box& c : level) check(c.children, displayType(c.type) + "@" + std::to_string(c.offset));
    };
    // The top level follows the same rule as the children of a box.
    check(tree.boxes(), "the file");
}

// ---------------------------------------------------------------------------------------
// ffmpeg checks.

// Fails the test at once, with the reason, when a tool it needs is missing.
#define REQUIRE_TOOL(tool)                                                           \
    do {                                                                             \
        if (!haveTool(tool)) {                                                       \
            FAIL() << (tool) << " is not installed; bash scripts/setup installs it"; \
        }                                                                            \
    } while (0)

// Decodes every video, audio and subtitle stream; a sound file gives no messages at
// level "error".
std::string decodeErrors(const std::string& path) {
    CommandResult r =
        run("ffmpeg -nostdin -v error -i " + quote(path) + " -map 0:v? -map 0:a? -map 0:s? -c:s ass -f null -");
    // A failed run returns text even when ffmpeg printed nothing, so a caller that compares with
    // "" still notices it.
    return r.status == 0 ? r.err : "exit status " + std::to_string(r.status) + ": " + r.err;
}

// Hashes the packets as stored, without decoding, so equal results mean that the same stream data
// was found in both files.
std::string streamHash(const std::string& path) {
    CommandResult r = run("ffmpeg -nostdin -v error -i " + quote(path) + " -map 0 -c copy -f streamhash -");
    EXPECT_EQ(r.status, 0) << r.err;
    // Two empty results would compare as equal, so an empty one is a failure by itself.
    EXPECT_FALSE(r.out.empty());
    return r.out;
}

// Every sample of every track holds the same bytes in both files (found through each
// file's own tables). `outData` is where the output's chunk offsets point.
void expectSameSamples(const std::string& srcPath, const std::string& outPath, const std::string& outDataPath) {
    // The boxes come from outPath but the bytes from outDataPath; the two differ when the media
    // data lies in a file of its own.
    BoxTree src = BoxTree::fromFile(srcPath), out = BoxTree::fromFile(outPath);
    Bytes srcData = readFile(srcPath), outData = readFile(outDataPath);
    auto srcTraks = src.findAll("moov.trak"), outTraks = out.findAll("moov.trak");
    ASSERT_EQ(srcTraks.size(), outTraks.size());
    for (size_t t = 0; t < srcTraks.size(); ++t) {
        TrackTables a = readTrackTables(src, *srcTraks[t]), b = readTrackTables(out, *outTraks[t]);
        // Must hold before the loop below, which uses one index and the size from the source for
        // both files.
        ASSERT_EQ(a.sampleSizes, b.sampleSizes) << "track " << t;
        // A track without samples would let the byte comparison pass with nothing compared.
        ASSERT_GT(a.sampleCount(), 0u);
        auto ao = a.sampleOffsets(), bo = b.sampleOffsets();
        for (size_t i = 0; i < ao.size(); ++i) {
            uint64_t n = a.sampleSizes[i];
            // Both ranges are checked against the data first, since std::equal on iterators past
            // the end would be undefined.
            ASSERT_LE(ao[i] + n, srcData.size());
            ASSERT_LE(bo[i] + n, outData.size()) << "track " << t << " sample " << i;
            ASSERT_TRUE(std::equal(srcData.begin() + long(ao[i]), srcData.begin() + long(ao[i] + n),
                                   outData.begin() + long(bo[i])))
                << "track " << t << " sample " << i << " differs";
        }
    }
}

}  // namespace

// =======================================================================================
// Commands and fixtures.

TEST(TestSupport, StopsACommandThatHangs) {
    // The second argument is the limit in seconds, far below the 30 the command would take; 124 is
    // the status that timeout(1) also gives for a command it stopped.
    CommandResult r = run("sleep 30", 1);
    EXPECT_EQ(r.status, 124);
    EXPECT_NE(r.err.find("stopped after 1 s"), std::string::npos) << r.err;
}

TEST(TestSupport, RemakesAFixtureWhenItsRecipeChanges) {
    // The process id in the name keeps test runs that go on at the same time from sharing this
    // fixture.
    std::string name = "selftest-" + std::to_string(::getpid()) + ".txt";
    std::string first = fixture(name, "echo one >{out}");
    // The same name with the same recipe leads to the same path.
    EXPECT_EQ(fixture(name, "echo one >{out}"), first);
    EXPECT_EQ(readFile(first), str("one\n"));
    // The name is unchanged and only the recipe differs, so the old contents would show here if
    // the name alone decided whether to reuse the file.
    EXPECT_EQ(readFile(fixture(name, "echo two >{out}")), str("two\n"));
    // fs::remove does not fail for a file that is not there, so the clean-up does not depend on
    // which companions were made.
    fs::remove(first);
    fs::remove(first + ".recipe");
    fs::remove(first + ".lock");
}

// =======================================================================================
// The walker on hand-made bytes.

TEST(BoxWalk, ReadsContainersSpecialSizesAndPaths) {
    // The entry's own fields come to 6 + 2 + 70 = 78 bytes, with the data reference index 1 after
    // six reserved bytes; the child boxes start behind them.
    Bytes avc1 = box("avc1", {zeros(6), u16(1), zeros(70), box("avcC", zeros(5)), box("pasp", {u32(4), u32(3)})});
    // 6 + 2 + 2 + 34 = 44 bytes of fields, where the second u16(1) is the version of the sound
    // description. Version 1 makes the fields 16 bytes longer than the 28 of version 0.
    Bytes mp4a = box("mp4a", {zeros(6), u16(1), u16(1), zeros(34),
                              box("wave", {box("frma", str("mp4a")), box("mp4a", zeros(4)), box("esds", zeros(20)),
                                           zeros(8)})});  // QuickTime ends 'wave' with an empty box
    // The payload of a 'data' box starts with a type word, 1 for UTF-8 text, and a locale word.
    // The '----' item holds its name in 'mean' and 'name' instead of in the box type.
    Bytes ilst = box("ilst", {box("©nam", {box("data", {u32(1), u32(0), str("Title")})}),
                              box("----", {box("mean", {zeros(4), str("com.apple.iTunes")}),
                                           box("name", {zeros(4), str("iTunEXTC")}), box("data", {u32(1), u32(0)})})});
    Bytes moov =
        box("moov",
            {box("mvhd", zeros(100)),
             box("trak", {box("tkhd", zeros(84)),
                          box("mdia", {box("mdhd", zeros(24)), hdlr("vide"),
                                       box("minf", {box("dinf", {box("dref", {zeros(4), u32(1), box("url ", u32(1))})}),
                                                    box("stbl", {box("stsd", {zeros(4), u32(1), avc1})})})})}),
             box("trak",
                 {box("mdia", {hdlr("soun"), box("minf", {box("stbl", {box("stsd", {zeros(4), u32(1), mp4a})})})})}),
             box("udta", {box("meta", {zeros(4), hdlr("mdir"), ilst}), zeros(4)})});
    // An extended type: the 16 bytes after "uuid" belong to the header, so the size is 8 + 16 + 3
    // = 27.
    Bytes uuid = cat({u32(8 + 16 + 3), str("uuid"), Bytes{0xde, 0xad, 0xbe, 0xef}, zeros(12), str("abc")});
    // A 32-bit size of 1 says that the real size follows the type as 64 bits; 16 + 5 = 21 counts
    // the longer header.
    Bytes mdat = cat({u32(1), str("mdat"), u64(16 + 5), str("media")});
    Bytes tail = cat({u32(0), str("free"), zeros(6)});  // size 0: up to the end of the file
    // The box with size 0 has to be the last one, because it takes in everything up to the end of
    // the file.
    Bytes file = cat({box("ftyp", {str("isom"), u32(0), str("isom")}), moov, uuid, mdat, tail});

    BoxTree t = BoxTree::fromBytes(file);
    ASSERT_TRUE(t.sound()) << t.dump();
    EXPECT_EQ(t.topLevelTypes(), (std::vector<std::string>{"ftyp", "moov", "uuid", "mdat", "free"}));

    const Box& u = t.boxes()[2];
    // The 16 bytes as 32 hex digits: the four set above, then twelve zeros.
    EXPECT_EQ(u.extendedType, "deadbeef000000000000000000000000");
    EXPECT_EQ(u.headerSize, 24u);
    EXPECT_EQ(t.payload(u), str("abc"));
    const Box& m = t.boxes()[3];
    EXPECT_TRUE(m.largeSize);
    EXPECT_EQ(m.headerSize, 16u);
    EXPECT_EQ(m.size, 21u);
    EXPECT_EQ(t.payload(m), str("media"));
    const Box& f = t.boxes()[4];
    EXPECT_TRUE(f.toEnd);
    // The size field says 0, but the walker reports the real extent, 8 bytes of header and 6 of
    // payload.
    EXPECT_EQ(f.size, 14u);
    EXPECT_EQ(f.end(), file.size());

    // Sample entries: children after the entry's own fields (78 bytes for video, 44 for
    // a version 1 sound description); 'wave' and its plain 'mp4a' leaf inside.
    const Box* avcC = t.find("moov.trak[0].mdia.minf.stbl.stsd.avc1.avcC");
    ASSERT_NE(avcC, nullptr);
    EXPECT_EQ(avcC->offset, t.find("moov.trak.mdia.minf.stbl.stsd.avc1")->offset + 8 + 78);
    const Box* wave = t.find("moov.trak[1].mdia.minf.stbl.stsd.mp4a.wave");
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->offset, t.find("moov.trak[1].mdia.minf.stbl.stsd.mp4a")->offset + 8 + 44);
    // The four are 'frma', 'mp4a', 'esds' and the closing box of eight zero bytes.
    ASSERT_EQ(wave->children.size(), 4u);
    EXPECT_FALSE(wave->children[1].container);  // the 'mp4a' inside 'wave' is not an entry
    // Inside a parent a size of 0 reaches to the end of that parent, not of the file.
    EXPECT_TRUE(wave->children[3].toEnd);
    // The space is part of the four-character type. The size is 8 bytes of header and the 4 bytes
    // of version and flags.
    EXPECT_EQ(t.find("moov.trak.mdia.minf.dinf.dref.url ")->size, 12u);

    // meta as a full box, ilst items with their data; the udta's trailing zero word.
    const Box* data = t.find("moov.udta.meta.ilst.©nam.data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(t.payload(*data), cat({u32(1), u32(0), str("Title")}));
    EXPECT_EQ(t.find("moov.udta.meta.ilst.----")->count("data"), 1u);
    const Box* udta = t.find("moov.udta");
    // The zero word that ends the udta is no box, so the children stop 4 bytes before the end and
    // the tree still counts as sound.
    EXPECT_EQ(udta->childrenEnd + 4, udta->end());

    // Paths: indices count siblings of the same type; an unindexed step matches all.
    EXPECT_EQ(t.findAll("moov.trak").size(), 2u);
    // There are two tracks, so index 2 finds nothing; a well-formed path without a match gives a
    // null pointer, while the malformed paths below throw.
    EXPECT_EQ(t.find("moov.trak[2]"), nullptr);
    EXPECT_EQ(t.findAll("moov.trak.mdia.hdlr").size(), 2u);
    // Compares pointers: both look-ups must lead to the same box in the tree, not to an equal
    // copy.
    EXPECT_EQ(t.track("soun"), t.find("moov.trak[1]"));
    // The second argument counts among the tracks with that handler, and there is just one 'vide'
    // track.
    EXPECT_EQ(t.track("vide", 1), nullptr);
    EXPECT_THROW(t.find("moov.trak[x]"), WalkError);
    EXPECT_THROW(t.find("moov..trak"), WalkError);

    // Checks parts of the listing: type, size and offset on each line, indented by two spaces a
    // level.
    std::string dump = t.dump(true);
    EXPECT_NE(dump.find("ftyp 20 @0\nmoov "), std::string::npos) << dump;
    // 8 + 4 + 4 + 5 = 21 bytes for the 'data' box and 8 more for the item make 29. The item stands
    // four levels deep, hence eight spaces.
    EXPECT_NE(dump.find("\n        ©nam 29 @"), std::string::npos) << dump;
    EXPECT_NE(dump.find("mdat 21 @"), std::string::npos);
    EXPECT_NE(dump.find(" (64-bit size)\nfree 14 @"), std::string::npos) << dump;

    // Big-endian reads are checked against the buffer.
    Bytes p = t.payload(t.boxes()[0]);
    // The payload of 'ftyp' is 12 bytes: the brand "isom", a minor version of 0 and one compatible
    // brand.
    EXPECT_EQ(be32(p, 4), 0u);
    EXPECT_EQ(BeReader(p).fourcc(), "isom");
    // Eight bytes from position 6 would need 14 of the 12 there, so the read must throw instead of
    // returning part of a value.
    EXPECT_THROW(be64(p, 6), WalkError);
    // A start at 13 already lies outside the 12 bytes, so the reader must refuse it before
    // anything is read.
    EXPECT_THROW(BeReader(p, 13), WalkError);
}

TEST(BoxWalk, KnowsTheLayoutOfSampleEntriesAndMetaForms) {
    struct Case {
        const char* name;
        std::string handler;
        Bytes entry;
        std::string child;  // expected first child of the entry ("" for a leaf)
        uint64_t childAt;   // its offset from the start of the entry
    };
    Bytes esds = box("esds", zeros(12));
    // The child offset in each row is the 8-byte header and the entry's fields: 8 + 78 = 86 for
    // video, 8 + 8 + 2 + 34 = 52 for sound version 1. For QuickTime text a name counts too: 8 + 51
    // + 1 + 5 = 65, where the byte 5 is the length of "Arial".
    std::vector<Case> cases = {
        {"visual", "vide", box("hvc1", {zeros(78), box("hvcC", zeros(4))}), "hvcC", 86},
        {"sound v0", "soun", box("mp4a", {zeros(28), esds}), "esds", 36},
        {"sound v1", "soun", box("mp4a", {zeros(8), u16(1), zeros(34), esds}), "esds", 52},
        {"sound v2", "soun", box("lpcm", {zeros(8), u16(2), zeros(54), box("chan", zeros(4))}), "chan", 72},
        {"alac by type", "", box("alac", {zeros(28), box("alac", zeros(28))}), "alac", 36},
        {"3GPP text", "sbtl", box("tx3g", {zeros(38), box("ftab", {u16(1), u16(1), Bytes{0}})}), "ftab", 46},
        {"QuickTime text", "text", box("text", {zeros(51), Bytes{5}, str("Arial"), box("ftab", {u16(0)})}), "ftab", 65},
        {"text with a 3GPP body", "text", box("text", {zeros(38), box("ftab", {u16(0)})}), "ftab", 46},
        {"generic", "", box("mp4s", {zeros(8), esds}), "esds", 16},
        {"closed captions", "clcp", box("c608", zeros(8)), "", 0},
        {"not boxes", "meta", box("mett", {zeros(8), str("text/plain"), Bytes{0}}), "", 0},
        {"hint", "hint", box("rtp ", {zeros(16), box("tims", u32(90000))}), "tims", 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two rows share the type 'text' and the handler 'text' but expect their child at 65 and
        // at 46, so type and handler alone cannot decide the layout.
        BoxTree t = BoxTree::fromBytes(movieWithEntry(c.handler, c.entry));
        EXPECT_TRUE(t.sound()) << t.dump();
        const Box* stsd = t.find("moov.trak.mdia.minf.stbl.stsd");
        ASSERT_NE(stsd, nullptr);
        ASSERT_EQ(stsd->children.size(), 1u);
        const Box& e = stsd->children[0];
        // A leaf: the bytes after its fields are not boxes, and the walker must not take them for
        // any.
        if (c.child.empty()) {
            EXPECT_FALSE(e.container) << t.dump();
        } else {
            // Exactly one child also shows that no field bytes were read as a box in front of it.
            ASSERT_EQ(e.children.size(), 1u) << t.dump();
            EXPECT_EQ(e.children[0].type, c.child);
            EXPECT_EQ(e.children[0].offset - e.offset, c.childAt);
        }
    }

    // meta: ISO form with version and flags, QuickTime form without.
    for (bool iso : {true, false}) {
        // Both forms carry the same children; the ISO form has four more bytes in front of them,
        // and nothing else in the box says which form it is.
        Bytes meta = box("meta", {iso ? zeros(4) : Bytes{}, hdlr("mdta"), box("keys", {zeros(4), u32(0)})});
        BoxTree t = BoxTree::fromBytes(box("moov", {box("udta", meta)}));
        EXPECT_TRUE(t.sound());
        const Box* m = t.find("moov.udta.meta");
        ASSERT_EQ(m->children.size(), 2u) << t.dump();
        // The children start right after the header in the QuickTime form and 4 bytes later in the
        // ISO form.
        EXPECT_EQ(m->childrenOffset, m->payloadOffset() + (iso ? 4 : 0));
        EXPECT_EQ(m->children[1].type, "keys");
    }
}

TEST(BoxWalk, StopsSafelyOnCorruptSizes) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string problem;           // part of the first problem noted
        std::vector<std::string> top;  // top-level types still read
    };
    // 8 + 4 = 12 bytes of good box in front of the damage, to show that what comes before it is
    // still read.
    Bytes ftyp = box("ftyp", str("isom"));
    Bytes deep = box("free", zeros(0));
    // Wraps an empty 8-byte box 60 times, 488 bytes in all, whose sizes are all correct: the depth
    // is the one thing wrong.
    for (int i = 0; i < 60; ++i) deep = box("moov", deep);
    // The expected types show how far a header is believed. A size too small for its own header
    // drops the box, while a size that runs past the end keeps it. In "child past its parent" the
    // 'moov' has a correct size, so the 'free' after it is still found.
    std::vector<Case> cases = {
        {"size below the header", cat({ftyp, u32(4), str("moov"), zeros(8)}), "less than its header", {"ftyp"}},
        {"size past the end", cat({ftyp, u32(1000), str("mdat"), zeros(8)}), "claims 1000 bytes", {"ftyp", "mdat"}},
        {"huge 64-bit size", cat({ftyp, u32(1), str("mdat"), u64(1ull << 63), zeros(8)}), "claims", {"ftyp", "mdat"}},
        {"64-bit size below its header", cat({ftyp, u32(1), str("mdat"), u64(12), zeros(8)}), "less than", {"ftyp"}},
        {"64-bit size cut off", cat({ftyp, u32(1), str("mdat"), zeros(2)}), "64-bit size", {"ftyp"}},
        {"uuid cut off", cat({ftyp, u32(20), str("uuid"), zeros(12)}), "too short", {"ftyp"}},
        {"child past its parent",
         cat({box("moov", {u32(100), str("trak"), zeros(4)}), box("free", zeros(2))}),
         "claims 100",
         {"moov", "free"}},
        {"stray bytes", cat({ftyp, Bytes{1, 2, 3}}), "3 stray bytes", {"ftyp"}},
        {"entry too short for its fields", movieWithEntry("vide", box("avc1", zeros(20))), "too short", {"moov"}},
        {"deep nesting", deep, "nested deeper", {"moov"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxTree t = BoxTree::fromBytes(c.bytes);
        ASSERT_FALSE(t.sound());
        // Looks at the first problem, so the damage put into the row has to be noted before
        // anything that follows from it.
        EXPECT_NE(t.problems().front().find(c.problem), std::string::npos) << t.problems().front();
        EXPECT_EQ(t.topLevelTypes(), c.top);
        // Holds for a claimed size of 2^63 as well: the extent reported stays within the bytes
        // that exist.
        for (auto [b, depth] : t.flatten()) EXPECT_LE(b->end(), c.bytes.size());
        EXPECT_FALSE(t.dump().empty());
    }
    // A box whose size runs past its parent is kept, cut to what exists and marked.
    BoxTree t = BoxTree::fromBytes(cases[1].bytes);
    // Relies on the order of the table: index 1 is the row "size past the end". Its 'mdat' claims
    // 1000 bytes, but the data ends at 12 + 16 = 28.
    EXPECT_TRUE(t.boxes()[1].truncated);
    EXPECT_EQ(t.boxes()[1].end(), cases[1].bytes.size());

    // Random damage to a real movie box never takes the walker or the table reader
    // outside the data (the sanitizers watch every read).
    Bytes real = readFile(media::h264AacFaststart());
    // More than the 3000 bytes that may be damaged, so the file goes on behind the damaged part.
    ASSERT_GT(real.size(), 4000u);
    // A fixed seed, so a round that fails can be repeated with the same damage.
    std::mt19937 rng(12345);
    for (int round = 0; round < 400; ++round) {
        Bytes damaged = real;
        size_t limit = std::min<size_t>(damaged.size(), 3000);  // ftyp and moov come first
        // Overwrites one to eight bytes depending on the round, round 15 for example 1 + 15 % 8 =
        // 8; the same byte may be hit twice.
        for (int k = 0; k < 1 + round % 8; ++k) damaged[rng() % limit] = static_cast<uint8_t>(rng());
        // Every fifth round also cuts the data at a random length, which may be 0.
        if (round % 5 == 0) damaged.resize(rng() % damaged.size());
        BoxTree d = BoxTree::fromBytes(damaged);
        for (auto [b, depth] : d.flatten()) ASSERT_LE(b->end(), damaged.size());
        for (const Box* trak : d.findAll("moov.trak")) {
            // Refusing broken tables with a WalkError is a correct answer; another kind of
            // exception would leave the test and fail it.
            try {
                TrackTables tt = readTrackTables(d, *trak);
                // The result is not needed: the call makes the table reader follow the damaged
                // chunk and sample counts.
                tt.sampleOffsets();
            } catch (const WalkError&) {
            }
        }
    }
}

// =======================================================================================
// The walker against other tools, on real files.

TEST(BoxWalk, AgreesWithAtomicParsleyAndMediaInfo) {
    // The macro uses FAIL(), which returns from the function it stands in, so it belongs in the
    // test body and not in a helper.
    REQUIRE_TOOL("AtomicParsley");
    REQUIRE_TOOL("mediainfo");
    // AtomicParsley refuses QuickTime movies; MediaInfo reads them.
    for (const std::string& path :
         {media::h264Aac(), media::fragmented(), media::chapters(), media::ac3Mp4(), media::alacM4a(), media::movText(),
          media::taggedAtomicParsley(), media::handBrake()}) {
        SCOPED_TRACE(path);
        BoxTree t = BoxTree::fromFile(path);
        ASSERT_TRUE(t.sound()) << t.dump();
        // With false, a blank type from AtomicParsley would count as wrong.
        expectSameTree(t, atomicParsleyTree(path), "AtomicParsley", false);
    }
    for (const std::string& path : {media::quickTimeMov(), media::mjpegMov(), media::taggedAtomicParsley()}) {
        SCOPED_TRACE(path);
        BoxTree t = BoxTree::fromFile(path);
        ASSERT_TRUE(t.sound()) << t.dump();
        // MediaInfo can leave a box without a name, so blank types are passed over here; offsets
        // and sizes are still compared.
        expectSameTree(t, mediaInfoTree(path), "MediaInfo", true);
    }
}

TEST(BoxWalk, TrackTablesAgreeWithFfprobePackets) {
    REQUIRE_TOOL("ffprobe");
    for (const std::string& path : {media::h264Aac(), media::quickTimeMov(), media::h264Vfr()}) {
        SCOPED_TRACE(path);
        CommandResult r = run("ffprobe -v error -show_entries packet=stream_index,pos,size -of csv=p=0 " + quote(path));
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<int, std::vector<std::pair<uint64_t, uint64_t>>> packets;  // stream -> (pos, size)
        std::istringstream in(r.out);
        for (std::string l; std::getline(in, l);) {
            if (l.empty()) continue;
            int stream;
            unsigned long long size, pos;
            // ffprobe prints the fields in its own order, not in that of the request, so the size
            // comes before the position.
            ASSERT_EQ(std::sscanf(l.c_str(), "%d,%llu,%llu", &stream, &size, &pos), 3) << l;
            packets[stream].emplace_back(pos, size);
        }
        BoxTree t = BoxTree::fromFile(path);
        auto traks = t.findAll("moov.trak");
        // Tracks and streams are paired by position further down, so the counts have to agree
        // first.
        ASSERT_EQ(traks.size(), packets.size());
        for (size_t i = 0; i < traks.size(); ++i) {
            TrackTables tt = readTrackTables(t, *traks[i]);
            auto offsets = tt.sampleOffsets();
            std::vector<std::pair<uint64_t, uint64_t>> mine;
            for (size_t s = 0; s < offsets.size(); ++s) mine.emplace_back(offsets[s], tt.sampleSizes[s]);
            // The order counts as well: the packets of a stream must come in the order of the
            // samples in the track's tables.
            EXPECT_EQ(mine, packets[int(i)]) << "track " << i;
        }
    }
}

// =======================================================================================
// Crafted fixtures: still played by ffmpeg, same streams, the intended structure.

namespace {

// `source` is a function and not a path, so that listing the cases makes no media; the source is
// made when its test runs.
struct CraftCase {
    const char* name;
    std::function<std::string()> source;
    std::function<void(const std::string&, const std::string&)> craft;
    std::function<void(const BoxTree& src, const BoxTree& out)> check;
};

// Joins the offsets in track order, so that two files with the same tracks can be compared entry
// by entry.
std::vector<uint64_t> allChunkOffsets(const BoxTree& t) {
    std::vector<uint64_t> out;
    for (const Box* trak : t.findAll("moov.trak")) {
        auto o = readTrackTables(t, *trak).chunkOffsets;
        out.insert(out.end(), o.begin(), o.end());
    }
    return out;
}

// `tracks` is the number of tracks converted. The others must keep their stsz, hence the sum: with
// 2 tracks and 1 converted, 1 stsz and 1 stz2 remain. The field width is byte 7 of the payload,
// after version, flags and three reserved bytes.
void expectStz2(const BoxTree& src, const BoxTree& out, int field, size_t tracks) {
    EXPECT_EQ(out.findAll("moov.trak.mdia.minf.stbl.stz2").size(), tracks);
    EXPECT_EQ(out.findAll("moov.trak.mdia.minf.stbl.stsz").size() + tracks,
              src.findAll("moov.trak.mdia.minf.stbl.stsz").size());
    for (const Box* b : out.findAll("moov.trak.mdia.minf.stbl.stz2")) EXPECT_EQ(out.payload(*b)[7], field);
}

// Each row names a source, the change made to it and what the change must show in the tree.
// IsPlayedLikeItsSource adds the checks that hold for all of them: the same samples, clean
// decoding and the same stream hash.
std::vector<CraftCase> craftCases() {
    return {
        {"co64_moov_last", media::h264Aac, stcoToCo64,
         [](const BoxTree& src, const BoxTree& out) {
             EXPECT_TRUE(out.findAll("moov.trak.mdia.minf.stbl.stco").empty());
             EXPECT_EQ(out.findAll("moov.trak.mdia.minf.stbl.co64").size(), src.findAll("moov.trak").size());
             EXPECT_EQ(allChunkOffsets(out), allChunkOffsets(src));  // media data did not move
         }},
        {"co64_moov_first", media::h264AacFaststart, stcoToCo64,
         [](const BoxTree& src, const BoxTree& out) {
             auto before = allChunkOffsets(src), after = allChunkOffsets(out);
             // The 'moov' stands before the media here, so whatever it grows by pushes the media
             // data towards the end of the file.
             uint64_t growth = out.find("moov")->size - src.find("moov")->size;
             // An entry goes from 4 to 8 bytes, so 10 entries make the 'moov' 40 bytes longer; any
             // other change in size would fail here.
             EXPECT_EQ(growth, 4 * before.size());  // each entry doubles
             ASSERT_EQ(before.size(), after.size());
             // Larger tables are not enough: the offsets themselves must follow the data they
             // point to.
             for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i] + growth);
             EXPECT_EQ(out.topLevelTypes(), src.topLevelTypes());
         }},
        {"stz2_16", media::h264Aac, [](auto& in, auto& out) { stszToStz2(in, out, 16); },
         [](const BoxTree& src, const BoxTree& out) { expectStz2(src, out, 16, 2); }},
        {"stz2_8", media::aacM4a, [](auto& in, auto& out) { stszToStz2(in, out, 8); },
         [](const BoxTree& src, const BoxTree& out) { expectStz2(src, out, 8, 1); }},
        {"stz2_4", media::movTextOnly, [](auto& in, auto& out) { stszToStz2(in, out, 4, 0); },
         [](const BoxTree& src, const BoxTree& out) { expectStz2(src, out, 4, 1); }},
        {"stz2_16_one_track_moov_first", media::h264AacFaststart,
         [](auto& in, auto& out) { stszToStz2(in, out, 16, 1); },
         [](const BoxTree& src, const BoxTree& out) {
             expectStz2(src, out, 16, 1);
             // The last argument of stszToStz2 picks the track, so it must be the second one that
             // changed, not just one of the two.
             EXPECT_NE(out.find("moov.trak[1].mdia.minf.stbl.stz2"), nullptr);
         }},
        {"moov_first", media::h264Aac, moovFirst,
         [](const BoxTree& src, const BoxTree& out) {
             // Checks the starting point too: with the 'moov' already in front the case would show
             // nothing.
             EXPECT_EQ(src.topLevelTypes().back(), "moov");
             EXPECT_EQ(out.topLevelTypes(), (std::vector<std::string>{"ftyp", "moov", "free", "mdat"}));
         }},
        {"moov_last", media::h264AacFaststart, moovLast,
         [](const BoxTree& src, const BoxTree& out) {
             // Likewise, the source must have its 'moov' near the front before the move means
             // anything.
             EXPECT_EQ(src.topLevelTypes()[1], "moov");
             EXPECT_EQ(out.topLevelTypes().back(), "moov");
         }},
    };
}

class Crafted : public ::testing::TestWithParam<CraftCase> {};
// GoogleTest finds this through the parameter's namespace and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const CraftCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

TEST_P(Crafted, IsPlayedLikeItsSource) {
    REQUIRE_TOOL("ffmpeg");
    const CraftCase& c = GetParam();
    std::string src = c.source();
    // The case name keeps the outputs apart, and the extension stays that of the source.
    std::string out = scratchDir() + "/" + c.name + fs::path(src).extension().string();
    c.craft(src, out);
    BoxTree a = BoxTree::fromFile(src), b = BoxTree::fromFile(out);
    ASSERT_TRUE(b.sound()) << b.dump();
    // An ASSERT that fails inside the check returns from the check alone, so the comparisons below
    // still run.
    c.check(a, b);
    // The output is passed twice because its chunk offsets point into the movie file itself.
    expectSameSamples(src, out, out);
    EXPECT_EQ(decodeErrors(out), "");
    EXPECT_EQ(streamHash(out), streamHash(src));
}

// The names become part of the test names, so they have to be unique and keep to letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Craft, Crafted, ::testing::ValuesIn(craftCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Craft, ExternalDataReference) {
    std::string src = media::h264Aac();
    std::string out = scratchDir() + "/movie.mp4";
    // The call writes two files: the movie without its media at `out`, and the media data at the
    // path it returns.
    std::string mediaPath = externalData(src, out);
    EXPECT_EQ(fs::path(mediaPath).filename(), "movie.media");

    BoxTree a = BoxTree::fromFile(src), b = BoxTree::fromFile(out);
    ASSERT_TRUE(b.sound()) << b.dump();
    EXPECT_EQ(b.find("mdat"), nullptr);
    // The media file holds the payload of the old 'mdat' without its header, which is why the
    // chunk offsets must count from 0 in the new file.
    EXPECT_EQ(fileSize(mediaPath), int64_t(a.find("mdat")->payloadSize()));
    auto drefs = b.findAll("moov.trak.mdia.minf.dinf.dref");
    // One reference table for each of the two tracks; both have to name the new file.
    ASSERT_EQ(drefs.size(), 2u);
    for (const Box* dref : drefs) {
        ASSERT_EQ(dref->children.size(), 1u);
        EXPECT_EQ(be32(b.payload(*dref), 4), 1u);  // entry count
        const Box& url = dref->children[0];
        EXPECT_EQ(url.type, "url ");
        EXPECT_EQ(b.payload(url), cat({zeros(4), str("movie.media"), Bytes{0}}));  // flags 0: not in this file
    }
    // Chunk offsets count from the start of the media file and find the same samples.
    expectSameSamples(src, out, mediaPath);
    // ffmpeg ignores 'url ' data references (it follows only QuickTime aliases, and only
    // on request) and reads the samples from the movie file itself, so it cannot play
    // this file; the structure and the samples are checked here instead.
}

TEST(Craft, RefusesWhatItCannotDo) {
    std::string dir = scratchDir();
    // Written as try and catch because the message is checked too, not just the type of the
    // exception.
    try {
        // The last argument picks the first track, the video; an 8-bit field holds sizes up to
        // 255.
        stszToStz2(media::h264Aac(), dir + "/x.mp4", 8, 0);
        ADD_FAILURE() << "video frames fitted 8 bits";
    } catch (const WalkError& e) {
        EXPECT_NE(std::string(e.what()).find("too many for a 8-bit stz2 field"), std::string::npos) << e.what();
    }
    EXPECT_THROW(moovFirst(media::fragmented(), dir + "/y.mp4"), WalkError);
    // An stz2 field is 4, 8 or 16 bits wide, so 12 has to be refused.
    EXPECT_THROW(stszToStz2(media::h264Aac(), dir + "/z.mp4", 12), WalkError);
    // The 'moov' claims 99 bytes where just its 8-byte header exists; a source that is not sound
    // must be refused instead of being converted in part.
    writeFile(dir + "/broken.mp4", cat({box("ftyp", str("isom")), u32(99), str("moov")}));
    EXPECT_THROW(stcoToCo64(dir + "/broken.mp4", dir + "/w.mp4"), WalkError);
}

// =======================================================================================
// Every media recipe can be made with the installed tools and has what its name promises.

namespace {

// `make` gives the path of the finished file and `check` looks for what sets this recipe apart;
// soundness and decoding are tested for each recipe in HasWhatItPromises.
struct Recipe {
    const char* name;
    std::function<std::string()> make;
    std::function<void(const BoxTree&, const std::string& path)> check;
};

// The output has one "key=value" a line without section headers, so the checks can search for text
// such as "channels=6".
std::string probe(const std::string& path, const std::string& entries) {
    CommandResult r = run("ffprobe -v error " + entries + " -of default=nw=1 " + quote(path));
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// The major brand is the first four bytes of the 'ftyp' payload; a file without the box gives "",
// which equals none of the brands expected below.
std::string brand(const BoxTree& t) {
    const Box* ftyp = t.find("ftyp");
    if (!ftyp) return "";
    auto p = t.payload(*ftyp);
    return BeReader(p).fourcc();
}

// The first sample entry of the first track with this handler.
const Box* entry(const BoxTree& t, const std::string& handler) {
    const Box* trak = t.track(handler);
    const Box* stsd = trak ? BoxTree::find(*trak, "mdia.minf.stbl.stsd") : nullptr;
    // A missing track, a missing stsd and an empty stsd all give a null pointer, so a caller can
    // test once before it uses the entry.
    return stsd && !stsd->children.empty() ? &stsd->children[0] : nullptr;
}

std::vector<uint32_t> sampleSizes(const BoxTree& t, const std::string& handler) {
    const Box* trak = t.track(handler);
    // A missing track looks the same as one without samples: both give an empty list.
    return trak ? readTrackTables(t, *trak).sampleSizes : std::vector<uint32_t>{};
}

// objectTypeIndication of the decoder configuration in an esds box.
int objectType(const BoxTree& t, const Box& esds) {
    auto p = t.payload(esds);
    BeReader r(p);
    // Skips version and flags, which come before the first descriptor.
    r.skip(4);
    // Reads a descriptor's tag and steps over its length. The length takes up to four bytes, and a
    // set top bit says that another follows: 80 80 80 22 is read as four bytes, a lone 22 as one.
    auto descriptor = [&](int tag) {
        EXPECT_EQ(r.u8(), tag);
        for (int i = 0; i < 4 && (r.u8() & 0x80); ++i) {
        }
    };
    descriptor(3);
    // The stream's id, two bytes, stands before the flags.
    r.skip(2);
    // The flags say which optional fields follow, and their order here is the order in the file:
    // the id of a stream this one depends on, a URL with its length in front, and the id of a
    // clock stream. Skipping one wrongly would shift the tag expected next.
    int flags = r.u8();
    if (flags & 0x80) r.skip(2);
    if (flags & 0x40) r.skip(r.u8());
    if (flags & 0x20) r.skip(2);
    descriptor(4);
    // The object type is the first byte of the decoder configuration, so nothing has to be skipped
    // after its length.
    return r.u8();
}

// Text of an iTunes item's first data box.
std::string itemText(const BoxTree& t, const std::string& item) {
    const Box* data = t.find("moov.udta.meta.ilst." + item + ".data");
    // A text no real item is expected to have, so that a failed comparison says which item is
    // missing.
    if (!data) return "<no " + item + ">";
    auto p = t.payload(*data);
    // Leaves out the type and locale words, 8 bytes, so the payload must be at least that long.
    // Items with numbers come back as their raw bytes.
    return std::string(p.begin() + 8, p.end());
}

size_t countOf(const std::vector<std::string>& v, const std::string& s) {
    return size_t(std::count(v.begin(), v.end(), s));
}

// The helper lambdas are local, and the checks run long after this function has returned; that is
// why the checks that use them capture by copy.
std::vector<Recipe> recipes() {
    auto video = [](const BoxTree& t, const std::string& type) {
        const Box* e = entry(t, "vide");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->type, type);
    };
    // Byte 1 of the avcC is the H.264 profile number; -1 stands for a missing box and equals no
    // profile.
    auto avcProfile = [](const BoxTree& t) {
        const Box* avcC = BoxTree::find(*entry(t, "vide"), "avcC");
        return avcC ? int(t.payload(*avcC)[1]) : -1;
    };
    // A ctts table holds the distance between decoding and display times, so it tells a stream
    // with reordered frames from one without.
    auto hasCtts = [](const BoxTree& t) { return BoxTree::find(*t.track("vide"), "mdia.minf.stbl.ctts") != nullptr; };
    return {
        {"h264Aac", media::h264Aac,
         [=](const BoxTree& t, auto&) {
             video(t, "avc1");
             EXPECT_EQ(entry(t, "soun")->type, "mp4a");
             EXPECT_EQ(t.topLevelTypes().back(), "moov");
             EXPECT_TRUE(hasCtts(t));
         }},
        {"h264AacFaststart", media::h264AacFaststart,
         [](const BoxTree& t, auto&) {
             auto top = t.topLevelTypes();
             // Compares positions in the file's order: the 'moov' must come before the media data.
             EXPECT_LT(std::find(top.begin(), top.end(), "moov"), std::find(top.begin(), top.end(), "mdat"));
         }},
        {"h264BFrames", media::h264BFrames,
         [=](const BoxTree& t, auto&) {
             EXPECT_EQ(t.findAll("moov.trak").size(), 1u);
             video(t, "avc1");
             EXPECT_EQ(avcProfile(t), 100);  // High
             EXPECT_TRUE(hasCtts(t));
         }},
        {"h264NoBFrames", media::h264NoBFrames,
         [=](const BoxTree& t, auto&) {
             video(t, "avc1");
             EXPECT_EQ(avcProfile(t), 66);  // Baseline
             EXPECT_FALSE(hasCtts(t));
         }},
        {"h264Vfr", media::h264Vfr,
         [=](const BoxTree& t, auto&) {
             EXPECT_FALSE(hasCtts(t));
             auto stts = readTrackTables(t, *t.track("vide")).stts;
             // The frame durations are stored as runs of equal values. A change to half the rate
             // and back gives three runs, here of 20, 15 and 15 frames, the middle one with twice
             // the duration.
             ASSERT_EQ(stts.size(), 3u);
             EXPECT_EQ(stts[0].first, 20u);
             EXPECT_EQ(stts[1].first, 15u);
             EXPECT_EQ(stts[2].first, 15u);
             EXPECT_EQ(stts[1].second, 2 * stts[0].second);
             EXPECT_EQ(stts[2].second, stts[0].second);
         }},
        {"fragmented", media::fragmented,
         [](const BoxTree& t, auto&) {
             EXPECT_NE(t.find("moov.mvex.trex"), nullptr);
             EXPECT_GE(countOf(t.topLevelTypes(), "moof"), 2u);
             // As many 'moof' as 'mdat' boxes: each fragment brings its own media data.
             EXPECT_EQ(countOf(t.topLevelTypes(), "moof"), countOf(t.topLevelTypes(), "mdat"));
             EXPECT_NE(t.find("moof.traf.trun"), nullptr);
             EXPECT_TRUE(sampleSizes(t, "vide").empty());  // all samples live in fragments
         }},
        {"quickTimeMov", media::quickTimeMov,
         [=](const BoxTree& t, auto&) {
             EXPECT_EQ(brand(t), "qt  ");
             video(t, "avc1");
             const Box* mp4a = entry(t, "soun");
             ASSERT_NE(mp4a, nullptr);
             // The version follows six reserved bytes and the two-byte data reference index, so it
             // stands at byte 8 of the entry.
             EXPECT_EQ(be16(t.payload(*mp4a), 8), 1);  // sound description version 1
             // In this form the decoder configuration sits inside 'wave' and not directly in the
             // sample entry.
             EXPECT_NE(BoxTree::find(*mp4a, "wave.esds"), nullptr);
         }},
        {"aacM4a", media::aacM4a,
         [](const BoxTree& t, auto&) {
             EXPECT_EQ(brand(t), "M4A ");
             EXPECT_EQ(t.findAll("moov.trak").size(), 1u);
             EXPECT_EQ(entry(t, "soun")->type, "mp4a");
             auto sizes = sampleSizes(t, "soun");
             ASSERT_FALSE(sizes.empty());
             // Sizes below 256 are also what the case stz2_8 needs, since it converts this file to
             // 8-bit fields.
             EXPECT_LT(*std::max_element(sizes.begin(), sizes.end()), 256u);
         }},
        {"ac3Mp4", media::ac3Mp4,
         [](const BoxTree& t, const std::string& path) {
             const Box* ac3 = entry(t, "soun");
             ASSERT_NE(ac3, nullptr);
             EXPECT_EQ(ac3->type, "ac-3");
             EXPECT_NE(ac3->child("dac3"), nullptr);
             // The channel count is asked of ffprobe, while the boxes above show just the codec.
             EXPECT_NE(probe(path, "-select_streams a -show_entries stream=channels").find("channels=6"),
                       std::string::npos);
         }},
        {"alacM4a", media::alacM4a,
         [](const BoxTree& t, auto&) {
             EXPECT_EQ(brand(t), "M4A ");
             const Box* alac = entry(t, "soun");
             ASSERT_NE(alac, nullptr);
             EXPECT_EQ(alac->type, "alac");
             EXPECT_NE(alac->child("alac"), nullptr);
         }},
        {"movText", media::movText,
         [](const BoxTree& t, const std::string& path) {
             EXPECT_EQ(t.findAll("moov.trak").size(), 3u);
             const Box* tx3g = entry(t, "sbtl");
             ASSERT_NE(tx3g, nullptr);
             EXPECT_EQ(tx3g->type, "tx3g");
             std::string info = probe(path, "-select_streams s -show_entries stream=codec_name:stream_tags=language");
             EXPECT_NE(info.find("codec_name=mov_text"), std::string::npos) << info;
             EXPECT_NE(info.find("language=eng"), std::string::npos) << info;
         }},
        {"movTextOnly", media::movTextOnly,
         [](const BoxTree& t, auto&) {
             EXPECT_EQ(t.findAll("moov.trak").size(), 1u);
             auto sizes = sampleSizes(t, "sbtl");
             ASSERT_GE(sizes.size(), 4u);
             // Keeps the samples small enough for the 4-bit fields of the case stz2_4, which uses
             // this file; 15 is the largest size that fits.
             EXPECT_LT(*std::max_element(sizes.begin(), sizes.end()), 16u);
         }},
        {"chapters", media::chapters,
         [](const BoxTree& t, const std::string& path) {
             // The video track refers to the text track that holds the chapter titles; with the
             // 'chpl' list further down, the file carries its chapters in two forms.
             EXPECT_NE(BoxTree::find(*t.track("vide"), "tref.chap"), nullptr);
             const Box* text = entry(t, "text");
             ASSERT_NE(text, nullptr);
             EXPECT_EQ(text->type, "text");
             // One text sample for each of the three chapters, whose titles are looked up below.
             EXPECT_EQ(sampleSizes(t, "text").size(), 3u);
             EXPECT_NE(t.find("moov.udta.chpl"), nullptr);
             std::string info = probe(path, "-show_chapters");
             for (const char* title : {"title=Opening", "title=Middle", "title=Ending"})
                 EXPECT_NE(info.find(title), std::string::npos) << info;
         }},
        {"mpeg4Part2", media::mpeg4Part2,
         [=](const BoxTree& t, auto&) {
             video(t, "mp4v");
             // The entry type 'mp4v' is shared with the JPEG recipe below; the object type tells
             // them apart, 0x20 for MPEG-4 Visual and 0x6C for JPEG.
             EXPECT_EQ(objectType(t, *entry(t, "vide")->child("esds")), 0x20);
         }},
        {"mjpegMov", media::mjpegMov,
         [=](const BoxTree& t, auto&) {
             EXPECT_EQ(brand(t), "qt  ");
             video(t, "jpeg");
         }},
        {"mjpegMp4", media::mjpegMp4,
         [=](const BoxTree& t, auto&) {
             video(t, "mp4v");
             EXPECT_EQ(objectType(t, *entry(t, "vide")->child("esds")), 0x6C);
         }},
        {"h264ColrPasp", media::h264ColrPasp,
         [](const BoxTree& t, auto&) {
             const Box* avc1 = entry(t, "vide");
             ASSERT_NE(avc1, nullptr);
             const Box* colr = avc1->child("colr");
             ASSERT_NE(colr, nullptr);
             auto p = t.payload(*colr);
             EXPECT_EQ(p, cat({str("nclx"), u16(1), u16(1), u16(1), Bytes{0}}));  // BT.709, limited range
             const Box* pasp = avc1->child("pasp");
             ASSERT_NE(pasp, nullptr);
             // Width 4 to height 3 for a single pixel, not for the picture.
             EXPECT_EQ(t.payload(*pasp), cat({u32(4), u32(3)}));
         }},
        {"taggedAtomicParsley", media::taggedAtomicParsley,
         [](const BoxTree& t, auto&) {
             auto top = t.topLevelTypes();
             EXPECT_LT(std::find(top.begin(), top.end(), "moov"), std::find(top.begin(), top.end(), "mdat"));
             EXPECT_EQ(itemText(t, "©nam"), "Pilot");
             EXPECT_EQ(itemText(t, "©ART"), "The Cast");
             EXPECT_EQ(itemText(t, "tvsh"), "Kelvane Show");
             EXPECT_EQ(itemText(t, "©gen"), "Drama");
             // The length is given because the text starts with zero bytes, which would otherwise
             // end it at once; the value is the number 2, high byte first.
             EXPECT_EQ(itemText(t, "tvsn"), std::string("\0\0\0\2", 4));
             EXPECT_EQ(itemText(t, "tves"), std::string("\0\0\0\5", 4));
             // An octal escape: \12 is the single byte 10.
             EXPECT_EQ(itemText(t, "stik"), std::string("\12", 1));  // TV show
             EXPECT_EQ(itemText(t, "----"), "us-tv|TV-14|500|");
             const Box* covr = t.find("moov.udta.meta.ilst.covr");
             ASSERT_NE(covr, nullptr);
             ASSERT_EQ(covr->count("data"), 2u);
             // The type word of the 'data' box tells the picture formats apart; the order of the
             // two covers is checked along with it.
             EXPECT_EQ(be32(t.payload(*covr->child("data", 0)), 0), 13u);  // JPEG
             EXPECT_EQ(be32(t.payload(*covr->child("data", 1)), 0), 14u);  // PNG
         }},
        {"taggedFfmpeg", media::taggedFfmpeg,
         [](const BoxTree& t, auto&) {
             EXPECT_EQ(itemText(t, "©nam"), "Ffmpeg Title");
             EXPECT_EQ(itemText(t, "©ART"), "Ffmpeg Artist");
             EXPECT_EQ(itemText(t, "©alb"), "Ffmpeg Album");
             EXPECT_EQ(itemText(t, "©gen"), "Comedy");
             EXPECT_EQ(itemText(t, "©day"), "2021");
             EXPECT_EQ(itemText(t, "©cmt"), "made by ffmpeg");
             // Four 16-bit numbers, of which the second is the track and the third the total:
             // track 3 of 9, since \11 is octal.
             EXPECT_EQ(itemText(t, "trkn"), std::string("\0\0\0\3\0\11\0\0", 8));
         }},
        {"handBrake", media::handBrake,
         [=](const BoxTree& t, const std::string& path) {
             video(t, "avc1");
             EXPECT_EQ(entry(t, "soun")->type, "mp4a");
             std::string info = probe(path, "-show_entries format=format_name,duration");
             EXPECT_NE(info.find("format_name=mov,mp4"), std::string::npos) << info;
         }},
    };
}

// `magic` holds the first bytes that a file of this format must start with.
struct Image {
    const char* name;
    std::function<std::string()> make;
    Bytes magic;
};

class MediaRecipe : public ::testing::TestWithParam<Recipe> {};
class CoverImage : public ::testing::TestWithParam<Image> {};
void PrintTo(const Recipe& r, std::ostream* os) { *os << r.name; }
void PrintTo(const Image& i, std::ostream* os) { *os << i.name; }

}  // namespace

TEST_P(MediaRecipe, HasWhatItPromises) {
    const Recipe& r = GetParam();
    std::string path = r.make();
    BoxTree t = BoxTree::fromFile(path);
    ASSERT_TRUE(t.sound()) << t.dump();
    // The recipe's own check comes before decoding, and a failed ASSERT in it does not keep the
    // decoding check from running.
    r.check(t, path);
    EXPECT_EQ(decodeErrors(path), "");
}

INSTANTIATE_TEST_SUITE_P(Media, MediaRecipe, ::testing::ValuesIn(recipes()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(CoverImage, HasItsSignature) {
    std::string path = GetParam().make();
    Bytes bytes = readFile(path);
    const Bytes& magic = GetParam().magic;
    // Asks for 16 bytes beyond the signature, so a file with little more than the signature does
    // not pass, and the comparison below stays within the data.
    ASSERT_GE(bytes.size(), magic.size() + 16);
    EXPECT_TRUE(std::equal(magic.begin(), magic.end(), bytes.begin()));
}

INSTANTIATE_TEST_SUITE_P(Media, CoverImage,
                         ::testing::Values(Image{"jpeg", media::coverJpeg, {0xFF, 0xD8, 0xFF}},
                                           Image{"png", media::coverPng, {0x89, 'P', 'N', 'G'}},
                                           Image{"bmp", media::coverBmp, {'B', 'M'}},
                                           Image{"gif", media::coverGif, {'G', 'I', 'F', '8'}}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// The sync measure on films made for it, whose flashes and beeps stand at the same
// times: a transport stream whose sound starts 0.52 s before its picture (times from
// 11.4 s), a Matroska film whose picture starts 0.3 s before its sound; and that film
// with its sound moved 0.3 s later, which the offset shows.
TEST(SyncMeasure, FindsTheFlashesTheBeepsAndTheirOffset) {
    const SyncFilm soundLeads;
    SyncFilm pictureLeads;
    // A negative lead puts the start of the sound after that of the picture.
    pictureLeads.soundLead = -0.3;
    pictureLeads.format = "-f matroska";
    const std::string stream = fixture("sync_sound_leads.m2ts", syncFilmRecipe(soundLeads));
    const std::string film = fixture("sync_picture_leads.mkv", syncFilmRecipe(pictureLeads));
    const std::string late = scratchPath("late.mkv");
    // Opens the same film twice and shifts the second input by 0.3 s, then takes the picture from
    // the first and the sound from the second. Copying the streams leaves flashes and beeps as
    // they were, so the time between them is the one thing that changes.
    ASSERT_EQ(run("ffmpeg -nostdin -v error -i " + quote(film) + " -itsoffset 0.3 -i " + quote(film) +
                  " -map 0:v -map 1:a -c copy " + quote(late))
                  .status,
              0);
    // `made` refers to the two film descriptions above, which outlive the table; the late film
    // shares the description of the film it was made from.
    const struct {
        std::string path;
        const SyncFilm& made;
        double offset;
    } cases[] = {{stream, soundLeads, 0}, {film, pictureLeads, 0}, {late, pictureLeads, 0.3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const SyncMarks marks = syncMarks(c.path);
        // The events are counted from the start of the picture, while the marks are on the file's
        // own clock, so the start time of the video stream is added to each event.
        const double start = std::stod(
            run("ffprobe -v error -select_streams v:0 -show_entries stream=start_time -of csv=p=0 " + quote(c.path))
                .out);
        // As many marks as events, no more and no fewer: this catches false marks and makes the
        // shared index below valid.
        ASSERT_EQ(marks.flashes.size(), c.made.events.size());
        ASSERT_EQ(marks.beeps.size(), c.made.events.size());
        for (size_t i = 0; i < marks.flashes.size(); ++i) {
            EXPECT_NEAR(marks.flashes[i], start + c.made.events[i], 0.001) << i;
            // The beep carries the shift as well, and is allowed 3 ms where the flash is allowed 1
            // ms.
            EXPECT_NEAR(marks.beeps[i], start + c.made.events[i] + c.offset, 0.003) << i;
        }
        const std::optional<SyncOffset> offset = beepMinusFlash(marks);
        ASSERT_TRUE(offset);
        // The offset must rest on every event; one found from a few chance pairs would have a
        // lower count.
        EXPECT_EQ(offset->matched, int(c.made.events.size()));
        EXPECT_NEAR(offset->beepMinusFlash, c.offset, 0.003);
    }
    // Marks a whole second apart meet at no offset but their own.
    EXPECT_EQ(beepMinusFlash({{1.0, 2.7, 5.9}, {2.0}})->matched, 1);
    // Without a beep there is nothing to pair, so the result is empty and not an offset of 0,
    // which would read as perfect sync.
    EXPECT_FALSE(beepMinusFlash({{1.0}, {}}));
}

}  // namespace
