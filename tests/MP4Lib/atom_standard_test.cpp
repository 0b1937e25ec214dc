// Movie, track and media headers, sample tables and track and data references:
// generated defaults and sizes, the reading rules of each box, and boxes too
// small or with counts that their size cannot hold.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "failureOf.h"
#include "libraryFile.h"
#include "logCapture.h"

using namespace kelvane::test;
using namespace mp4lib::impl;

namespace {

constexpr uint32_t kLargeTimes = 2;  // create flag: version-1 headers
constexpr uint32_t kLargeData = 1;   // create flag: 'co64' chunk offsets

// A box made by the factory and generated, as the file core adds one.
std::unique_ptr<MP4Atom> generated(MP4File& file, const char* type) {
    // The factory hands over a raw pointer, owned from here on by the caller. The tests declare
    // the file first, so that the atom is destroyed before it.
    std::unique_ptr<MP4Atom> atom(MP4Atom::CreateAtom(file, nullptr, type));
    atom->Generate();
    return atom;
}

Bytes writeAlone(MP4File& file, MP4Atom* atom) { return writeToMemory(file, atom, 4096); }

MP4Property* prop(MP4Atom* atom, const std::string& path, uint32_t* index = nullptr) {
    // Paths start with the type of the atom they are looked up from, so the prefix is added here
    // and callers pass only the rest, such as "entries.firstSample". A path that is not found
    // gives null.
    MP4Property* p = nullptr;
    const std::string full = std::string(atom->GetType()) + "." + path;
    return atom->FindProperty(full.c_str(), &p, index) ? p : nullptr;
}

uint64_t intOf(MP4Atom* atom, const std::string& path, uint32_t index = 0) {
    MP4Property* p = prop(atom, path);
    // The cast below is only valid for integer properties. The test relies on the integer kinds
    // coming no later than Integer64Property in the enumeration. The exception names the path,
    // where a null pointer would just crash the test.
    if (!p || p->GetType() > Integer64Property) throw std::runtime_error("no integer property " + path);
    return static_cast<MP4IntegerProperty*>(p)->GetValue(index);
}

// A file holding the boxes; its first top-level box read.
struct Read {
    explicit Read(const Bytes& bytes) : tf(TreeFile::fromBytes(bytes)), failure(tf->read()) {}
    // Call it only once failure has been checked to be empty; after a failed read there may be no
    // first child.
    MP4Atom* first() { return tf->root()->GetChildAtom(0); }

    // Must stay declared before failure: members are initialised in the order of declaration, and
    // failure is set by reading through tf.
    std::unique_ptr<TreeFile> tf;
    std::string failure;
};

// ---- Generated headers ------------------------------------------------------------

TEST(GeneratedHeaders, VersionAndSizeFollowTheLargeTimesFlag) {
    struct Case {
        const char* type;
        // Sizes of the whole box for version 0 and version 1. They differ by 12 because creation
        // time, modification time and duration each grow from 4 to 8 bytes.
        uint64_t size0, size1;
    };
    for (const Case& c : {Case{"mvhd", 108, 120}, Case{"tkhd", 92, 104}, Case{"mdhd", 32, 44}}) {
        for (uint32_t flags : {0u, kLargeTimes, kLargeData}) {
            SCOPED_TRACE(std::string(c.type) + " flags " + std::to_string(flags));
            MP4File file;
            file.SetCreateFlags(flags);
            auto atom = generated(file, c.type);
            // Only the flag for large times changes the header version. The flag for large data is
            // among the cases to show that it does not.
            const bool v1 = flags == kLargeTimes;
            EXPECT_EQ(atom->GetVersion(), v1 ? 1 : 0);
            const Bytes bytes = writeAlone(file, atom.get());
            EXPECT_EQ(bytes.size(), v1 ? c.size1 : c.size0);
            // Byte 8 is the first one behind the size and type of the box: the version.
            EXPECT_EQ(bytes[8], v1 ? 1 : 0);
            // Both times are now, in the width of the version.
            const uint64_t now = uint64_t(std::time(nullptr)) + 2082844800u;
            const uint64_t created = intOf(atom.get(), "creationTime");
            EXPECT_EQ(created, intOf(atom.get(), "modificationTime"));
            // Version 0 stores only the low 32 bits of the time, so the upper half is borrowed
            // from the current time before subtracting. The clock is read after the box was made;
            // a creation time ahead of it would wrap to a huge unsigned difference and fail as
            // well.
            EXPECT_LE(now - (v1 ? created : (created | (now & ~uint64_t(0xFFFFFFFF)))), 5u);
        }
    }
}

TEST(GeneratedHeaders, MvhdDefaults) {
    MP4File file;
    auto mvhd = generated(file, "mvhd");
    const Bytes b = writeAlone(file, mvhd.get());
    ASSERT_EQ(b.size(), 108u);
    const Bytes payload(b.begin() + 8, b.end());
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 4), fill(4));                          // version, flags
    // Payload bytes 4 to 11 hold the two times. They change from run to run and are left out of
    // these comparisons.
    EXPECT_EQ(Bytes(payload.begin() + 12, payload.begin() + 20), u32s({1000, 0}));            // time scale, duration
    EXPECT_EQ(Bytes(payload.begin() + 20, payload.begin() + 26), (Bytes{0, 1, 0, 0, 1, 0}));  // rate, volume
    // 10 zero bytes, the 36 of the matrix and 24 zero bytes make up the 70 bytes from 26 to 96.
    // The matrix is the identity: 0x10000 is 1.0 in 16.16 and 0x40000000 is 1.0 in 2.30 fixed
    // point.
    const Bytes reserved = cat({fill(10), u32s({0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000}), fill(24)});
    EXPECT_EQ(Bytes(payload.begin() + 26, payload.begin() + 96), reserved);
    EXPECT_EQ(Bytes(payload.begin() + 96, payload.end()), u32s({1}));
    EXPECT_EQ(intOf(mvhd.get(), "timeScale"), 1000u);
    EXPECT_EQ(intOf(mvhd.get(), "nextTrackId"), 1u);
    // The reserved block stays read-only after it was filled.
    EXPECT_TRUE(prop(mvhd.get(), "reserved1")->IsReadOnly());
}

TEST(GeneratedHeaders, TkhdMdhdVmhdNmhdHdlrDefaults) {
    MP4File file;
    auto tkhd = generated(file, "tkhd");
    const Bytes t = writeAlone(file, tkhd.get());
    // Offset 48 is the 8 bytes of box header plus the 40 of version 0 fields before the matrix;
    // its nine values end at 84.
    EXPECT_EQ(Bytes(t.begin() + 48, t.begin() + 84), u32s({0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000}));
    EXPECT_EQ(Bytes(t.begin() + 84, t.end()), fill(8));  // width, height
    EXPECT_EQ(Bytes(t.begin() + 8, t.begin() + 12), fill(4));

    auto mdhd = generated(file, "mdhd");
    const Bytes m = writeAlone(file, mdhd.get());
    // From offset 20: time scale 0, duration 0, language and two zero bytes. The language 0x55C4
    // is "und", each letter stored as its place in the alphabet in five bits: 21, 14 and 4.
    EXPECT_EQ(Bytes(m.begin() + 20, m.end()), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0x55, 0xC4, 0, 0}));

    auto vmhd = generated(file, "vmhd");
    // The first word is version 0 with flags 1, the value the file format asks for in 'vmhd'; the
    // 'nmhd' below has no flag set.
    EXPECT_EQ(writeAlone(file, vmhd.get()), box("vmhd", cat({u32s({1}), fill(8)})));
    auto nmhd = generated(file, "nmhd");
    EXPECT_EQ(writeAlone(file, nmhd.get()), box("nmhd", fill(4)));

    // A new handler has no name: one zero byte.
    auto hdlr = generated(file, "hdlr");
    static_cast<MP4StringProperty*>(prop(hdlr.get(), "handlerType"))->SetValue("vide");
    EXPECT_EQ(writeAlone(file, hdlr.get()), box("hdlr", cat({fill(8), {'v', 'i', 'd', 'e'}, fill(12), {0}})));
}

TEST(GeneratedHeaders, FtypHasTwoCompatibleBrands) {
    MP4File file;
    auto ftyp = generated(file, "ftyp");
    EXPECT_EQ(writeAlone(file, ftyp.get()),
              box("ftyp", {'m', 'p', '4', '2', 0, 0, 0, 0, 'm', 'p', '4', '2', 'i', 's', 'o', 'm'}));
    auto* typed = dynamic_cast<MP4FtypAtom*>(ftyp.get());
    ASSERT_NE(typed, nullptr);
    // The typed member gives access to a single brand: index 0 is "mp42" and index 1 "isom".
    EXPECT_STREQ(typed->compatibleBrands.GetValue(1), "isom");
}

TEST(GeneratedTables, StblChildrenAndChunkOffsetBox) {
    for (uint32_t flags : {0u, kLargeData}) {
        MP4File file;
        file.SetCreateFlags(flags);
        auto stbl = generated(file, "stbl");
        // The comparison covers the order too: the chunk offset box comes last, and the flag
        // changes nothing but its type.
        EXPECT_EQ(childTypes(stbl.get()),
                  (std::vector<std::string>{"stsd", "stts", "stsz", "stsc", flags ? "co64" : "stco"}));
    }
}

TEST(GeneratedReferences, DinfWithASelfContainedUrl) {
    MP4File file;
    auto dinf = generated(file, "dinf");
    ASSERT_EQ(childTypes(dinf.get()), std::vector<std::string>{"dref"});
    MP4Atom* dref = dinf->GetChildAtom(0);
    // What the file core does for a new track's data in this same file.
    MP4Atom* url = MP4Atom::CreateAtom(file, dref, "url ");
    // The order is add, generate, count. Adding a child does not raise entryCount, so the
    // increment below is needed for the 1 expected in the written box.
    dref->AddChildAtom(url);
    url->Generate();
    static_cast<MP4Integer32Property*>(prop(dref, "entryCount"))->IncrementValue();
    // Flags 1 in 'url ' mean that the data is in this same file, so no location string follows and
    // the box ends after 12 bytes.
    EXPECT_EQ(writeAlone(file, dinf.get()), box("dinf", box("dref", cat({u32s({0, 1}), box("url ", u32s({1}))}))));
}

// ---- Reading headers ----------------------------------------------------------------

TEST(ReadHeaders, VersionOtherThanOneUsesThe32BitLayout) {
    // Version 2: 32-bit times; written back unchanged. Version 1: 64-bit.
    const Bytes mdhd2 = box("mdhd", cat({{2, 0, 0, 0}, u32s({1, 2, 48000, 96000}), {0x15, 0xC7, 0, 0}}));
    // A 64-bit value is given as two words, the high one first: times 1 and 2, then the 32-bit
    // time scale 44100, then duration 88200.
    const Bytes mdhd1 = box("mdhd", cat({{1, 0, 0, 0}, u32s({0, 1, 0, 2, 44100, 0, 88200}), {0x55, 0xC4, 0, 0}}));
    const Bytes tkhd2 = box("tkhd", cat({{2, 0, 0, 7}, fill(80)}));
    const Bytes mvhd2 = box("mvhd", cat({{2, 0, 0, 0}, fill(96)}));
    Read r(cat({mdhd2, mdhd1, tkhd2, mvhd2}));
    ASSERT_EQ(r.failure, "");
    MP4RootAtom* root = r.tf->root();
    EXPECT_EQ(intOf(root->GetChildAtom(0), "timeScale"), 48000u);
    EXPECT_EQ(intOf(root->GetChildAtom(0), "duration"), 96000u);
    // The type of the property shows which layout was chosen; the value alone would not, as 96000
    // fits both widths.
    EXPECT_EQ(prop(root->GetChildAtom(0), "duration")->GetType(), Integer32Property);
    EXPECT_EQ(intOf(root->GetChildAtom(1), "timeScale"), 44100u);
    EXPECT_EQ(intOf(root->GetChildAtom(1), "duration"), 88200u);
    EXPECT_EQ(prop(root->GetChildAtom(1), "duration")->GetType(), Integer64Property);
    EXPECT_EQ(intOf(root->GetChildAtom(2), "flags"), 7u);
    const std::vector<Bytes> boxes = {mdhd2, mdhd1, tkhd2, mvhd2};
    // The version byte 2 has to come back as well: the box is read like version 0 but not turned
    // into it.
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(writeAlone(r.tf->file, root->GetChildAtom(i)), boxes[i]) << i;

    // "eng" (0x15C7) and "und".
    auto* language = static_cast<MP4LanguageCodeProperty*>(prop(root->GetChildAtom(0), "language"));
    // 0x15C7 splits into the five-bit groups 5, 14 and 7, the places of e, n and g in the
    // alphabet.
    EXPECT_EQ(bmff::enumLanguageCode.toString(language->GetValue()), "eng");
}

TEST(ReadHeaders, LanguagesOutsideTheTableKeepTheirBits) {
    // A QuickTime Macintosh code (0 = English) and "qaa" (not in the table)
    // come back as they were; a changed language is packed anew.
    for (uint16_t packed : {uint16_t(0x0000), uint16_t(0x7FFF), uint16_t(0x4421)}) {
        // 0x4421 holds 17, 1 and 1, which is "qaa". 0x7FFF holds 31 three times, beyond the 26 of
        // z, so it spells no letters at all.
        const Bytes mdhd = box("mdhd", cat({u32s({0, 0, 0, 600, 0}), {uint8_t(packed >> 8), uint8_t(packed), 0, 0}}));
        Read r(mdhd);
        ASSERT_EQ(r.failure, "");
        // Write once before anything is set. The original bits are kept only as long as the
        // language has not been changed.
        EXPECT_EQ(writeAlone(r.tf->file, r.first()), mdhd) << packed;
        auto* language = static_cast<MP4LanguageCodeProperty*>(prop(r.first(), "language"));
        language->SetValue(bmff::enumLanguageCode.toType("fra"));
        const Bytes written = writeAlone(r.tf->file, r.first());
        // The language sits behind 8 bytes of header and 20 of fields. "fra" is 6, 18 and 1:
        // 0x1800 + 0x240 + 1 = 0x1A41.
        EXPECT_EQ(Bytes(written.begin() + 28, written.begin() + 30), (Bytes{0x1A, 0x41}));  // "fra"
    }
}

TEST(ReadHeaders, FtypBrandsFollowThePayloadSize) {
    struct Case {
        size_t payload;
        uint32_t brands;
    };
    // Major brand and minor version take 8 bytes and every brand 4. A payload of 18 thus has 10
    // bytes left: two brands and 2 bytes over.
    for (const Case& c : {Case{8, 0}, Case{16, 2}, Case{18, 2}}) {
        SCOPED_TRACE(c.payload);
        Bytes payload = {'i', 's', 'o', 'm', 0, 0, 2, 0};
        while (payload.size() < c.payload) payload.push_back(static_cast<uint8_t>('a' + payload.size()));
        const Bytes ftyp = box("ftyp", payload);
        Read r(ftyp);
        ASSERT_EQ(r.failure, "");
        auto* typed = dynamic_cast<MP4FtypAtom*>(r.first());
        ASSERT_NE(typed, nullptr);
        EXPECT_STREQ(typed->majorBrand.GetValue(), "isom");
        EXPECT_EQ(typed->minorVersion.GetValue(), 0x200u);
        EXPECT_EQ(typed->compatibleBrands.GetCount(), c.brands);
        // Bytes after the last whole brand are kept and written back.
        EXPECT_EQ(r.first()->GetUnreadTailSize(), c.payload % 4);
        EXPECT_EQ(writeAlone(r.tf->file, r.first()), ftyp);
    }
}

TEST(ReadHeaders, HandlerNames) {
    const Bytes head = cat({fill(8), {'v', 'i', 'd', 'e'}, fill(12)});
    {
        // No name: written back with one zero byte.
        Read r(box("hdlr", head));
        ASSERT_EQ(r.failure, "");
        // A missing name is null and not an empty string. Writing still ends the name with a zero,
        // so this box comes back one byte longer than it was read.
        EXPECT_EQ(static_cast<MP4StringProperty*>(prop(r.first(), "name"))->GetValue(), nullptr);
        EXPECT_EQ(writeAlone(r.tf->file, r.first()), box("hdlr", cat({head, {0}})));
    }
    // Both forms take 6 bytes and give the same value, "Video". The property has to remember which
    // form it read, or one of the two would be written back changed.
    for (const Bytes& name : {Bytes{5, 'V', 'i', 'd', 'e', 'o'}, Bytes{'V', 'i', 'd', 'e', 'o', 0}}) {
        // A counted name (QuickTime) and a NUL-terminated one, each written back as it was.
        const Bytes hdlr = box("hdlr", cat({head, name}));
        Read r(hdlr);
        ASSERT_EQ(r.failure, "");
        EXPECT_STREQ(static_cast<MP4StringProperty*>(prop(r.first(), "name"))->GetValue(), "Video");
        EXPECT_STREQ(static_cast<MP4StringProperty*>(prop(r.first(), "handlerType"))->GetValue(), "vide");
        EXPECT_EQ(writeAlone(r.tf->file, r.first()), hdlr);
    }
    {
        // A name without its zero, followed by a box whose size begins with a
        // zero byte: the name ends at the box end and the next box is intact.
        const Bytes next = box("free", fill(4));
        Read r(cat({box("hdlr", cat({head, {'A', 'B', 'C'}})), next}));
        ASSERT_EQ(r.failure, "");
        EXPECT_STREQ(static_cast<MP4StringProperty*>(prop(r.first(), "name"))->GetValue(), "ABC");
        ASSERT_EQ(r.tf->root()->GetNumberOfChildAtoms(), 2u);
        EXPECT_STREQ(r.tf->root()->GetChildAtom(1)->GetType(), "free");
        // The size of an atom counts the payload only: this box takes 12 bytes in the file and
        // reports 4.
        EXPECT_EQ(r.tf->root()->GetChildAtom(1)->GetSize(), 4u);
    }
}

TEST(ReadHeaders, FreeSpaceAndMediaData) {
    Read r(cat({box("skip", {1, 2, 3}), box("free", {}), box("mdat", {1})}));
    ASSERT_EQ(r.failure, "");
    MP4RootAtom* root = r.tf->root();
    // Only the length of free space survives: the bytes 1, 2, 3 come back as zeros.
    EXPECT_EQ(writeAlone(r.tf->file, root->GetChildAtom(0)), box("skip", fill(3)));
    EXPECT_EQ(writeAlone(r.tf->file, root->GetChildAtom(1)), box("free", {}));
    // An 'mdat' atom cannot be written through this path. The attempt ends in an assertion, and
    // failureOf turns that into text to compare.
    EXPECT_EQ(failureOf([&] { writeAlone(r.tf->file, root->GetChildAtom(2)); }), "assert failure: (false)");
}

// ---- Too small, and counts the box cannot hold ------------------------------------------

TEST(BoxLimits, TooSmallBoxesRaiseTheOverrunFailure) {
    struct Case {
        const char* type;
        Bytes payload;
        const char* field;
    };
    // The field named is the first one that does not fit whole. In 'mvhd', 20 bytes cover version,
    // flags, both times, time scale and duration, so rate is next; in 'mdhd', 21 bytes leave one
    // of the two that language needs.
    const std::vector<Case> cases = {
        {"ftyp", {'i', 's'}, "majorBrand"},
        {"ftyp", {'i', 's', 'o', 'm', 0}, "minorVersion"},
        {"sdtp", {}, "version"},
        {"sdtp", {0, 0}, "flags"},
        {"stdp", {0, 0, 0}, "flags"},
        {"mvhd", fill(20), "rate"},
        {"tkhd", fill(40), "matrix"},
        {"mdhd", fill(21), "language"},
        {"vmhd", fill(5), "reserved"},
        {"nmhd", fill(2), "flags"},
        {"stsz", fill(8), "sampleCount"},
        {"dref", fill(4), "entryCount"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " of " + std::to_string(c.payload.size()));
        // A box follows, so reading runs into it rather than off the file.
        Read r(cat({box(c.type, c.payload), box("free", fill(64))}));
        EXPECT_EQ(r.failure, std::string("atom '") + c.type + "' is too small; overrun at property: " + c.field);
    }
}

TEST(BoxLimits, CountsBeyondTheBoxFailBeforeAllocating) {
    // Each count would take gigabytes; the box holds a few bytes.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"stsc", cat({fill(4), u32s({0x40000000}), fill(12)})},
        {"stsz", cat({fill(4), u32s({0, 0xFFFFFFFF}), fill(8)})},
        {"stz2", cat({fill(7), {8}, u32s({0xFFFFFFFF}), fill(8)})},
        {"stz2", cat({fill(7), {16}, u32s({0x80000000}), fill(8)})},
        // (0xFFFFFFFF + 1) / 2 rows: counted in 64 bits, not wrapped to 0.
        {"stz2", cat({fill(7), {4}, u32s({0xFFFFFFFF}), fill(8)})},
    };
    // The sizes have to be worked out in 64 bits. For 'stsc', 0x40000000 rows of 12 bytes are 12
    // GiB, but in 32 bits the product wraps to 0 and would seem to fit. The same happens with
    // 0x80000000 rows of 2 bytes in 'stz2'.
    for (const auto& [type, payload] : cases) {
        SCOPED_TRACE(type);
        Read r(cat({box(type, payload), box("free", fill(64))}));
        // The failure names the table as a whole and not its first column, since the check comes
        // before any row is read.
        EXPECT_EQ(r.failure, std::string("atom '") + type + "' is too small; overrun at property: entries");
    }
}

// ---- Sample tables --------------------------------------------------------------------------

TEST(SampleTables, StsdCountIsCorrectedToItsEntries) {
    const Bytes stsd = box("stsd", cat({u32s({0, 1}), box("mp4a", fill(28)), box("avc1", fill(78))}));
    // Created before the read, because the warning is logged while the box is being read.
    LogCapture logs;
    Read r(stsd);
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(logs.count(MP4_LOG_WARNING, "stsd inconsistency with number of entries"), 1u) << logs.all();
    EXPECT_EQ(intOf(r.first(), "entryCount"), 2u);
    // The correction must not leave the count open to change: entryCount is still read-only
    // afterwards.
    EXPECT_TRUE(prop(r.first(), "entryCount")->IsReadOnly());
    Bytes expected = stsd;
    // The count is big-endian in bytes 12 to 15, behind the box header and the flags, so its low
    // byte is byte 15.
    expected[15] = 2;
    EXPECT_EQ(writeAlone(r.tf->file, r.first()), expected);
}

TEST(SampleTables, StscFirstSamples) {
    // Each row is first chunk, samples per chunk and description index. Chunks 1 and 2 hold 10
    // samples each, so row two starts at sample 1 + 2 * 10 = 21; chunks 3 to 5 hold 5 each, so row
    // three starts at 21 + 3 * 5 = 36.
    const Bytes stsc = box("stsc", cat({u32s({0, 3}), u32s({1, 10, 1, 3, 5, 1, 6, 2, 2})}));
    Read r(cat({stsc, box("stsc", u32s({0, 0}))}));
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(intOf(r.first(), "entries.firstSample", 0), 1u);
    EXPECT_EQ(intOf(r.first(), "entries.firstSample", 1), 21u);
    EXPECT_EQ(intOf(r.first(), "entries.firstSample", 2), 36u);
    EXPECT_EQ(intOf(r.first(), "entries.sampleDescriptionIndex", 2), 2u);
    // The first samples are worked out on reading and never written, so the box comes back with
    // its three stored columns only.
    EXPECT_EQ(writeAlone(r.tf->file, r.first()), stsc);  // 12 bytes a row
    MP4Atom* empty = r.tf->root()->GetChildAtom(1);
    // The column exists in an empty table too; it just has no rows. Callers have to check the
    // count before they ask for row 0.
    EXPECT_EQ(prop(empty, "entries.firstSample")->GetCount(), 0u);
}

TEST(SampleTables, StszTableOnlyWithoutCommonSize) {
    const Bytes common = box("stsz", u32s({0, 512, 100}));
    const Bytes each = box("stsz", u32s({0, 0, 3, 10, 20, 30}));
    Read r(cat({common, each}));
    ASSERT_EQ(r.failure, "");
    MP4RootAtom* root = r.tf->root();
    // With a common size of 512 the box ends after flags, size and count. The count of 100 is not
    // a number of rows to read.
    EXPECT_EQ(root->GetChildAtom(0)->GetSize(), 12u);
    EXPECT_EQ(intOf(root->GetChildAtom(0), "sampleCount"), 100u);
    EXPECT_EQ(writeAlone(r.tf->file, root->GetChildAtom(0)), common);
    EXPECT_EQ(intOf(root->GetChildAtom(1), "entries.entrySize", 2), 30u);
    EXPECT_EQ(writeAlone(r.tf->file, root->GetChildAtom(1)), each);

    // A common size set later drops the table from what is written.
    static_cast<MP4Integer32Property*>(prop(root->GetChildAtom(1), "sampleSize"))->SetValue(7);
    // The sample count of 3 stays; only the three sizes are left out.
    EXPECT_EQ(writeAlone(r.tf->file, root->GetChildAtom(1)), box("stsz", u32s({0, 7, 3})));
}

TEST(SampleTables, Stz2FieldSizes) {
    struct Case {
        uint8_t fieldSize;
        // The rows of the table property, which are not always samples: with 4-bit sizes one row
        // holds two, so 5 samples take (5 + 1) / 2 = 3 rows.
        uint32_t rows;
        size_t tableBytes;
    };
    // 5 samples: 3 bytes of 4-bit pairs, 10 bytes of 16-bit sizes, one byte a sample otherwise.
    for (const Case& c : {Case{4, 3, 3}, Case{8, 5, 5}, Case{16, 5, 10}, Case{12, 5, 5}}) {
        SCOPED_TRACE(int(c.fieldSize));
        Bytes table(c.tableBytes);
        // Gives 0x12, 0x23, 0x34 and so on: the two halves of a byte differ, so swapped or dropped
        // halves would show. With 4-bit sizes the last half byte belongs to no sample and still
        // has to be written back.
        for (size_t i = 0; i < table.size(); i++) table[i] = static_cast<uint8_t>(0x10 * (i + 1) + i + 2);
        const Bytes stz2 = box("stz2", cat({fill(7), {c.fieldSize}, u32s({5}), table}));
        Read r(cat({stz2, box("free", {})}));
        ASSERT_EQ(r.failure, "");
        MP4Property* entries = prop(r.first(), "entries.entrySize");
        ASSERT_NE(entries, nullptr);
        EXPECT_EQ(entries->GetCount(), c.rows);
        // Pairs of 4-bit sizes stay packed in one 8-bit value. The unusual field size 12 is read
        // as one byte per sample as well.
        EXPECT_EQ(entries->GetType(), c.fieldSize == 16 ? Integer16Property : Integer8Property);
        EXPECT_EQ(r.first()->GetUnreadTailSize(), 0u);
        EXPECT_EQ(writeAlone(r.tf->file, r.first()), stz2);
    }
}

TEST(SampleTables, SdtpAndStdpSizeFromThePayload) {
    const Bytes sdtp = box("sdtp", cat({fill(4), {0x20, 0x10, 0x10}}));
    const Bytes sdtpEmpty = box("sdtp", fill(4));
    const Bytes stdp10 = box("stdp", cat({fill(4), {0, 1, 0, 2, 0, 3}}));
    const Bytes stdp11 = box("stdp", cat({fill(4), {0, 1, 0, 2, 0, 3, 9}}));
    Read r(cat({sdtp, sdtpEmpty, stdp10, stdp11}));
    ASSERT_EQ(r.failure, "");
    MP4RootAtom* root = r.tf->root();
    auto* typed = dynamic_cast<MP4SdtpAtom*>(root->GetChildAtom(0));
    ASSERT_NE(typed, nullptr);
    // The box has no count of its own; the data is whatever follows the 4 bytes of version and
    // flags, which may be nothing.
    EXPECT_EQ(typed->data.GetValueSize(), 3u);
    EXPECT_EQ(dynamic_cast<MP4SdtpAtom*>(root->GetChildAtom(1))->data.GetValueSize(), 0u);
    for (uint32_t i : {2u, 3u}) {
        // The count comes from the payload behind the flags at 2 bytes a row: 6 / 2 = 3, and 7 / 2
        // is also 3 with one byte over.
        EXPECT_EQ(intOf(root->GetChildAtom(i), "entryCount"), 3u);
        EXPECT_EQ(intOf(root->GetChildAtom(i), "entries.priority", 2), 3u);
    }
    // The count is never stored; the odd byte is kept after the table.
    const std::vector<Bytes> boxes = {sdtp, sdtpEmpty, stdp10, stdp11};
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(writeAlone(r.tf->file, root->GetChildAtom(i)), boxes[i]) << i;
}

// ---- Track and data references ---------------------------------------------------------

TEST(References, TrackReferenceCountsFromTheSize) {
    struct Case {
        Bytes payload;
        uint32_t count;
    };
    // Every kind is a list of ids, known to this library ('hint') or not ('tmcd').
    for (const char* kind : {"hint", "tmcd"}) {
        // An id takes 4 bytes, so 8 bytes give two. 10 bytes give two as well, and the 2 left over
        // must still be written back.
        for (const Case& c : {Case{u32s({2, 3}), 2}, Case{cat({u32s({2, 3}), {7, 7}}), 2}, Case{{}, 0}}) {
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(c.payload.size()));
            const Bytes hint = box(kind, c.payload);
            Read r(box("tref", hint));
            ASSERT_EQ(r.failure, "");
            MP4Atom* atom = r.first()->GetChildAtom(0);
            EXPECT_NE(dynamic_cast<MP4TrefTypeAtom*>(atom), nullptr);
            EXPECT_EQ(intOf(atom, "entryCount"), c.count);
            // An empty reference has no row 1 to ask for.
            if (c.count) {
                EXPECT_EQ(intOf(atom, "entries.trackId", 1), 3u);
            }
            EXPECT_EQ(writeAlone(r.tf->file, atom), hint);
        }
    }
    // A new reference: the id appended, the count raised.
    MP4File file;
    auto chap = generated(file, "chap");
    static_cast<MP4Integer32Property*>(prop(chap.get(), "entries.trackId"))->AddValue(4);
    // Adding to the column does not raise the count, so the two calls belong together. The count
    // itself is not stored: the written payload is just the 4 bytes of the id.
    static_cast<MP4Integer32Property*>(prop(chap.get(), "entryCount"))->IncrementValue();
    EXPECT_EQ(writeAlone(file, chap.get()), box("chap", u32s({4})));
}

TEST(References, DrefCountIsCorrectedToItsEntries) {
    const Bytes dref = box("dref", cat({u32s({0, 2}), box("url ", u32s({1}))}));
    // The reverse of the 'stsd' case: the stored count of 2 is too high and comes down to the one
    // entry found.
    LogCapture logs;
    Read r(dref);
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(logs.count(MP4_LOG_WARNING, "dref inconsistency with number of entries"), 1u) << logs.all();
    EXPECT_EQ(intOf(r.first(), "entryCount"), 1u);
    EXPECT_EQ(writeAlone(r.tf->file, r.first()), box("dref", cat({u32s({0, 1}), box("url ", u32s({1}))})));
}

TEST(References, UrlFlagFollowsTheLocation) {
    for (const char* type : {"url ", "alis"}) {
        SCOPED_TRACE(type);
        const Bytes self = box(type, u32s({1}));
        const Bytes located = box(type, cat({u32s({0}), {'a', '.', 'm', 'p', '4', 0}}));
        // Bit 0 of the flags marks the entry as self-contained, yet two bytes follow. The other
        // bits, 0x102, are there to show that they outlive a change of the location.
        const Bytes selfWithBytes = box(type, cat({u32s({0x000103}), {'x', 0}}));
        Read r(cat({self, located, selfWithBytes}));
        ASSERT_EQ(r.failure, "");
        MP4RootAtom* root = r.tf->root();
        EXPECT_EQ(writeAlone(r.tf->file, root->GetChildAtom(0)), self);
        EXPECT_STREQ(static_cast<MP4StringProperty*>(prop(root->GetChildAtom(1), "location"))->GetValue(), "a.mp4");
        EXPECT_EQ(writeAlone(r.tf->file, root->GetChildAtom(1)), located);
        // Bytes behind a self-contained entry are kept as they were.
        EXPECT_EQ(writeAlone(r.tf->file, root->GetChildAtom(2)), selfWithBytes);

        // The empty location clears the flag; no location sets it, other flags kept.
        auto* location = static_cast<MP4StringProperty*>(prop(root->GetChildAtom(0), "location"));
        // An empty string counts as a location: the flag goes to 0 and a single zero byte is
        // written. Only null means that there is none.
        location->SetValue("");
        EXPECT_EQ(writeAlone(r.tf->file, root->GetChildAtom(0)), box(type, cat({u32s({0}), {0}})));
        location = static_cast<MP4StringProperty*>(prop(root->GetChildAtom(2), "location"));
        location->SetValue("b");
        // Setting a location takes bit 0 out of 0x103, leaving 0x102, and the new string replaces
        // the bytes that were kept from reading.
        EXPECT_EQ(writeAlone(r.tf->file, root->GetChildAtom(2)), box(type, cat({u32s({0x000102}), {'b', 0}})));
        location->SetValue(nullptr);
        // With null the flags are 0x103 again, but the bytes first read behind them do not come
        // back.
        EXPECT_EQ(writeAlone(r.tf->file, root->GetChildAtom(2)), box(type, u32s({0x000103})));
    }
}

TEST(References, UrnWithoutLocation) {
    const Bytes urn = box("urn ", cat({u32s({0}), {'n', 0}}));
    Read r(urn);
    ASSERT_EQ(r.failure, "");
    EXPECT_STREQ(static_cast<MP4StringProperty*>(prop(r.first(), "name"))->GetValue(), "n");
    EXPECT_EQ(static_cast<MP4StringProperty*>(prop(r.first(), "location"))->GetValue(), nullptr);
    // The missing location is read as null and written as an empty string, so the box grows by one
    // zero byte. Unlike 'url ', the flags stay 0.
    EXPECT_EQ(writeAlone(r.tf->file, r.first()), box("urn ", cat({u32s({0}), {'n', 0, 0}})));
}

}  // namespace
