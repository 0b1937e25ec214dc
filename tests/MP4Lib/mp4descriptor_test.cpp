// MPEG-4 descriptors: the bytes of new 'esds' and 'iods' boxes, real files'
// descriptors against ffprobe and written back byte for byte, the length
// forms, the tag factory, the flag-dependent fields of every class, the OCI,
// QoS and object-descriptor command families, and the payload bounds (a
// descriptor ends exactly at its payload's end; reading beyond it, or a
// payload beyond its parent, is the overrun failure).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "boxwalk.h"
#include "bytes.h"
#include "failureOf.h"
#include "libraryFile.h"
#include "logCapture.h"
#include "roundtrip.h"
#include "testsupport.h"
#include "toolOutput.h"

using namespace kelvane::test;
using namespace mp4lib::impl;

namespace {

// ---- Byte helpers ----------------------------------------------------------------------

Bytes H(const std::string& text) {
    // Reads whitespace-separated tokens as base-16 numbers, so "05 80 AA" gives three bytes. An
    // empty text gives no bytes. std::stoul throws on a token that does not start with a hex
    // digit, and a value above FF would be cut to its low byte.
    Bytes out;
    std::istringstream in(text);
    std::string token;
    while (in >> token) out.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
    return out;
}

// A descriptor with a 4-byte length, as the library writes them.
Bytes D(uint8_t tag, const Bytes& payload) {
    // The size is split into four groups of 7 bits, highest group first. The top bit is set on the
    // first three to say that another length byte follows. A payload of 200 bytes is 1 * 128 + 72,
    // so its length reads 80 80 81 48. Sizes from 2^28 on do not fit in the 28 bits.
    const size_t n = payload.size();
    Bytes out = {tag, static_cast<uint8_t>(0x80 | ((n >> 21) & 0x7F)), static_cast<uint8_t>(0x80 | ((n >> 14) & 0x7F)),
                 static_cast<uint8_t>(0x80 | ((n >> 7) & 0x7F)), static_cast<uint8_t>(n & 0x7F)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Bit fields, most significant bit first, completed with zero bits.
class Bits {
public:
    // Appends the low numBits bits of value, highest first, and ignores higher ones. Returning the
    // object lets calls be chained in field order, and a width of 0 appends nothing.
    Bits& put(uint64_t value, int numBits) {
        for (int i = numBits - 1; i >= 0; i--) {
            m_cur = static_cast<uint8_t>((m_cur << 1) | ((value >> i) & 1));
            // A full byte moves to m_out at once, so between calls m_cur holds at most 7 pending
            // bits.
            if (++m_count == 8) {
                m_out.push_back(m_cur);
                m_cur = 0;
                m_count = 0;
            }
        }
        return *this;
    }
    // Works on a copy, so the pending bits stay pending and more can be put afterwards. Padding
    // shifts them up to the top of the last byte: the three bits 101 come out as A0.
    Bytes bytes() const {
        Bytes out = m_out;
        if (m_count) out.push_back(static_cast<uint8_t>(m_cur << (8 - m_count)));
        return out;
    }

private:
    Bytes m_out;
    // The pending bits sit at the low end, m_count of them, until a byte is complete.
    uint8_t m_cur = 0;
    int m_count = 0;
};

// The descriptors of a new 'esds' box: an ES descriptor with a decoder
// configuration (its reserved bit set) and a sync-layer configuration of
// "predefined" 2.
const char* const kNewEsDescriptor =
    "03 80 80 80 1B 00 00 00 04 80 80 80 0D 00 01 00 00 00 00 00 00 00 00 00 00 00 06 80 80 80 01 02";
// In 00 4F the first ten bits are the object descriptor id 1, the next two are flags, both clear,
// and the last four are ones. The five FF bytes after them are the profile levels.
const char* const kNewIODescriptor = "10 80 80 80 07 00 4F FF FF FF FF FF";

// ---- In-memory reading and writing -------------------------------------------------------

// A file object for reading and writing in memory, with an 'esds' atom that
// owns the descriptors.
class Mem {
public:
    // Must stay declared before the atom: members are built in this order, and the atom's
    // initializer uses the file.
    MP4File file;
    MP4Atom atom{file, "esds"};
    uint64_t position = 0;  // where the last read stopped

    // Reads the bytes with the property or descriptor; the failure's message,
    // "" when none.
    template <typename T>
    std::string read(T& what, const Bytes& input) {
        // The member copy gives the file a writable buffer that does not depend on the caller's
        // argument, which is often a temporary.
        m_input = input;
        file.EnableMemoryBuffer(m_input.data(), m_input.size());
        // failureOf turns a failure into text instead of letting it leave this method, so the
        // position is recorded and the memory buffer is switched off after a failed read too. The
        // same Mem can then go on to write.
        const std::string failure = failureOf([&] { what.Read(file); });
        // Taken before the buffer is switched off, while the position still refers to the input
        // bytes.
        position = file.GetPosition();
        file.DisableMemoryBuffer();
        return failure;
    }

    // Writes the property or descriptor into a growing memory buffer and returns its content.
    template <typename T>
    Bytes write(T& what) {
        file.EnableMemoryBuffer();
        what.Write(file);
        uint8_t* buffer = nullptr;
        uint64_t count = 0;
        // Hands the buffer and its size over to the caller, who has to release it with MP4Free
        // once the bytes are copied out.
        file.DisableMemoryBuffer(&buffer, &count);
        Bytes out(buffer, buffer + count);
        MP4Free(buffer);
        return out;
    }

private:
    // Backs the memory buffer during a read, so it must not change before the buffer is switched
    // off.
    Bytes m_input;
};

// An unnamed list over a range of tags, as in 'esds' and 'iods'.
std::unique_ptr<MP4DescriptorProperty> list(Mem& m, uint8_t first, uint8_t last = 0) {
    // Without a name the list adds no step to a path, so a field of its first descriptor is found
    // as "info" alone. A last tag of 0 means that the range is just the first tag. The property is
    // built on the atom of the Mem, so the Mem has to outlive it.
    return std::make_unique<MP4DescriptorProperty>(m.atom, nullptr, first, last, false, false);
}

// Looks a path up from an atom, a list or a descriptor. The result is null when the path leads
// nowhere. The index that belongs to the path goes to pIndex, or into a local when the caller does
// not ask for it.
template <typename Root>
MP4Property* find(Root& root, const std::string& path, uint32_t* pIndex = nullptr) {
    MP4Property* p = nullptr;
    uint32_t index = 0;
    if (!root.FindProperty(path.c_str(), &p, pIndex ? pIndex : &index)) return nullptr;
    return p;
}

// Reads an integer of whatever width through its path. A missing property or one of another type
// fails the test but yields all ones instead of a bad cast, so the remaining checks still run.
template <typename Root>
uint64_t integer(Root& root, const std::string& path) {
    uint32_t index = 0;
    MP4Property* p = find(root, path, &index);
    // The comparison relies on the integer types coming first in the property type enumeration,
    // with the 64-bit one as the last of them.
    EXPECT_TRUE(p && p->GetType() <= Integer64Property) << path;
    return p && p->GetType() <= Integer64Property ? static_cast<MP4IntegerProperty*>(p)->GetValue(index) : ~0ull;
}

// Copies a bytes value out through its path. The size is asked for the same index as the copy,
// because the entries of a property can differ in length. A missing or differently typed property
// fails the test and gives no bytes.
template <typename Root>
Bytes descriptorBytesAt(Root& root, const std::string& path) {
    uint32_t index = 0;
    MP4Property* p = find(root, path, &index);
    EXPECT_TRUE(p && p->GetType() == BytesProperty) << path;
    if (!p || p->GetType() != BytesProperty) return {};
    auto* b = static_cast<MP4BytesProperty*>(p);
    Bytes out(b->GetValueSize(index));
    b->CopyValue(out.data(), index);
    return out;
}

// The raw bytes of a string value (two-byte texts hold zero bytes).
template <typename Root>
Bytes stringBytes(Root& root, const std::string& path, size_t size) {
    // The caller passes the size because a two-byte text such as 00 61 00 62 would seem empty to
    // anything that stops at the first zero. It must not be larger than the stored value. A null
    // value gives no bytes.
    uint32_t index = 0;
    MP4Property* p = find(root, path, &index);
    EXPECT_TRUE(p && p->GetType() == StringProperty) << path;
    if (!p || p->GetType() != StringProperty) return {};
    const char* value = static_cast<MP4StringProperty*>(p)->GetValue(index);
    return value ? Bytes(value, value + size) : Bytes{};
}

// Reads the bytes with a list of the tag range and expects them back byte for
// byte when written.
void expectRoundTrip(const Bytes& input, uint8_t first, uint8_t last = 0) {
    // Suits only inputs with 4-byte lengths, since that is the form the writer produces whatever
    // was read. A failed ASSERT here ends the helper but not the test that called it.
    Mem m;
    auto l = list(m, first, last);
    ASSERT_EQ(m.read(*l, input), "");
    EXPECT_EQ(m.position, input.size());
    EXPECT_EQ(hex(m.write(*l)), hex(input));
}

// ---- New boxes --------------------------------------------------------------------------

TEST(Descriptors, NewEsdsAndIodsBoxesHaveTheirFixedBytes) {
    // Each new box is compared as a whole with fixed bytes, then field by field through paths.
    // After that the 'esds' is edited, written and read again in a second file object.
    MP4File file;
    std::unique_ptr<MP4Atom> esds(MP4Atom::CreateAtom(file, nullptr, "esds"));
    esds->Generate();
    const Bytes esdsBytes = writeToMemory(file, esds.get());
    // The four zero bytes are the version and flags in front of the descriptor. Its length 1B is
    // 27: 3 bytes of id and flags, 18 for the decoder configuration (5 of header, 13 of fields)
    // and 6 for the sync-layer configuration (5 and 1).
    EXPECT_EQ(hex(esdsBytes), hex(box("esds", cat({H("00 00 00 00"), H(kNewEsDescriptor)}))));
    EXPECT_EQ(integer(*esds, "esds.decConfigDescr.reserved"), 1u);
    EXPECT_EQ(integer(*esds, "esds.slConfigDescr.predefined"), 2u);
    // This flag is not among the written bytes, as the sync-layer payload is the single byte 02.
    // Its value follows from that predefined number.
    EXPECT_EQ(integer(*esds, "esds.slConfigDescr.useTimeStampsFlag"), 1u);

    std::unique_ptr<MP4Atom> iods(MP4Atom::CreateAtom(file, nullptr, "iods"));
    iods->Generate();
    EXPECT_EQ(hex(writeToMemory(file, iods.get())), hex(box("iods", cat({H("00 00 00 00"), H(kNewIODescriptor)}))));
    EXPECT_EQ(integer(*iods, "iods.objectDescriptorId"), 1u);
    EXPECT_EQ(integer(*iods, "iods.audioProfileLevelId"), 0xFFu);

    // Set through paths as the file object does, and read back.
    static_cast<MP4IntegerProperty*>(find(*esds, "esds.ESID"))->SetValue(2);
    static_cast<MP4IntegerProperty*>(find(*esds, "esds.decConfigDescr.objectTypeId"))->SetValue(0x40);
    static_cast<MP4IntegerProperty*>(find(*esds, "esds.decConfigDescr.streamType"))->SetValue(5);
    // This path ends at the list itself, not at an entry. The list is still empty, because the 13
    // payload bytes of a new decoder configuration are used up by its own fields.
    auto* info = static_cast<MP4DescriptorProperty*>(find(*esds, "esds.decConfigDescr.decSpecificInfo"));
    ASSERT_TRUE(info);
    // The entry has to be added and generated first, or the path with decSpecificInfo[0] below
    // would find nothing to set.
    info->AddDescriptor(0x05)->Generate();
    const Bytes asc = H("12 10");
    static_cast<MP4BytesProperty*>(find(*esds, "esds.decConfigDescr.decSpecificInfo[0].info"))->SetValue(asc.data(), 2);
    const Bytes written = writeToMemory(file, esds.get());
    // Reading the bytes with a separate file object shows that the edited values are in the output
    // and that the enclosing lengths grew with the added descriptor.
    auto tf = TreeFile::fromBytes(written, "esds.bin");
    ASSERT_EQ(tf->read(), "");
    MP4Atom* reread = tf->root()->GetChildAtom(0);
    EXPECT_EQ(integer(*reread, "esds.ESID"), 2u);
    EXPECT_EQ(integer(*reread, "esds.decConfigDescr.objectTypeId"), 0x40u);
    EXPECT_EQ(integer(*reread, "esds.decConfigDescr.streamType"), 5u);
    EXPECT_EQ(hex(descriptorBytesAt(*reread, "esds.decConfigDescr.decSpecificInfo[0].info")), "12 10");
    EXPECT_EQ(hex(writeToMemory(tf->file, reread)), hex(written));
}

// ---- Real files --------------------------------------------------------------------------

struct RealEsds {
    const char* name;
    // A function pointer rather than a path, so the media file is asked for when the test runs and
    // not while the parameters are being registered.
    std::string (*file)();
    // The sample entry's type, used as a step of the box path.
    const char* entry;
    uint8_t objectType;
    uint8_t streamType;
};

// GoogleTest finds this overload through the argument's type and prints the case's name instead of
// the raw bytes of the struct.
void PrintTo(const RealEsds& c, std::ostream* os) { *os << c.name; }

class RealFileEsds : public ::testing::TestWithParam<RealEsds> {};

// The expected decoder information comes from ffprobe and the expected box bytes from the
// independent box walk, so the library is not compared with itself.
TEST_P(RealFileEsds, YieldsTheExtradataAndWritesBackUnchanged) {
    const RealEsds& c = GetParam();
    const std::string path = c.file();
    const Bytes extradata = probeStreams(path).at(0).extradata;
    ASSERT_FALSE(extradata.empty());

    auto tree = kelvane::test::BoxTree::fromFile(path);
    const std::string boxPath = std::string("moov.trak.mdia.minf.stbl.stsd.") + c.entry + ".esds";
    const kelvane::test::Box* box = tree.find(boxPath);
    ASSERT_TRUE(box) << boxPath;
    const Bytes original = tree.bytes(*box);

    // The box read alone.
    auto tf = TreeFile::fromBytes(original, "esds.bin");
    // Starts before the read, so the check at the end covers errors logged while reading as well
    // as while writing.
    LogCapture log;
    ASSERT_EQ(tf->read(), "");
    MP4Atom* esds = tf->root()->GetChildAtom(0);
    ASSERT_STREQ(esds->GetType(), "esds");
    EXPECT_EQ(hex(descriptorBytesAt(*esds, "esds.decConfigDescr.decSpecificInfo[0].info")), hex(extradata));
    EXPECT_EQ(integer(*esds, "esds.decConfigDescr.objectTypeId"), c.objectType);
    EXPECT_EQ(integer(*esds, "esds.decConfigDescr.streamType"), c.streamType);
    EXPECT_EQ(integer(*esds, "esds.slConfigDescr.predefined"), 2u);
    EXPECT_EQ(hex(writeToMemory(tf->file, esds)), hex(original));
    EXPECT_TRUE(log.errors().empty()) << log.all();

    // In the whole file, once the sample entries are read as such.
    TreeFile whole(path);
    ASSERT_EQ(whole.read(), "");
    const std::string entryPath = std::string("moov.trak[0].mdia.minf.stbl.stsd.") + c.entry;
    // The lookup gives null when the sample entry was not read with its child boxes. Then the
    // checks on the box read alone have to suffice.
    if (MP4Atom* inFile = whole.file.FindAtom((entryPath + ".esds").c_str())) {
        EXPECT_EQ(hex(descriptorBytesAt(*whole.root(), entryPath + ".esds.decConfigDescr.decSpecificInfo[0].info")),
                  hex(extradata));
        EXPECT_EQ(hex(writeToMemory(whole.file, inFile)), hex(original));
    }
}

// The names become suffixes of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Ffmpeg, RealFileEsds,
                         ::testing::Values(RealEsds{"aac", &kelvane::test::media::aacM4a, "mp4a", 0x40, 5},
                                           RealEsds{"mpeg4", &kelvane::test::media::mpeg4Part2, "mp4v", 0x20, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// An AAC file whose movie has an initial object descriptor (ffmpeg writes one
// on request, with 4-byte lengths).
std::string aacWithIods() {
    // The option "-skip_iods 0" is what makes ffmpeg write the box, since its mp4 muxer leaves it
    // out by default.
    return kelvane::test::fixture("aac_iods.mp4",
                                  "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=1 -c:a aac "
                                  "-skip_iods 0 -f mp4 {out}");
}

TEST(Descriptors, FfmpegIodsReadsAndWritesBackUnchanged) {
    const std::string path = aacWithIods();
    auto tree = kelvane::test::BoxTree::fromFile(path);
    const kelvane::test::Box* box = tree.find("moov.iods");
    ASSERT_TRUE(box);

    TreeFile whole(path);
    ASSERT_EQ(whole.read(), "");
    MP4Atom* iods = whole.file.FindAtom("moov.iods");
    ASSERT_TRUE(iods);
    EXPECT_EQ(integer(*whole.root(), "moov.iods.ODProfileLevelId"), 0xFFu);
    // A newly generated box has FF here, so FE can only have come from the file.
    EXPECT_EQ(integer(*whole.root(), "moov.iods.audioProfileLevelId"), 0xFEu);
    EXPECT_EQ(integer(*whole.root(), "moov.iods.objectDescriptorId"), 1u);
    EXPECT_EQ(hex(writeToMemory(whole.file, iods)), hex(tree.bytes(*box)));
}

// Every 'esds' and 'iods' of files written with 4-byte lengths comes back byte
// for byte when written alone, and a rewritten file reads the same.
TEST(Descriptors, RealBoxesRoundTrip) {
    using kelvane::test::BoxSelection;
    // Restricted to 'iods', so differences in other boxes of the file do not count here. The next
    // check covers the file as a whole.
    EXPECT_TRUE(kelvane::test::boxesRoundTrip(aacWithIods(), BoxSelection::ofTypes({"iods"})));
    EXPECT_TRUE(kelvane::test::rewrittenFileReadsTheSame(aacWithIods(), kelvane::test::scratchDir() + "/iods.mp4"));

    // The 'esds' boxes are reached once their sample entries are read as such.
    for (const std::string& path :
         {kelvane::test::media::aacM4a(), kelvane::test::media::mpeg4Part2(), kelvane::test::media::h264Aac(),
          kelvane::test::media::handBrake(), kelvane::test::media::mjpegMp4()}) {
        SCOPED_TRACE(path);
        const auto report = kelvane::test::roundTripBoxes(path, BoxSelection::ofTypes({"esds"}));
        // True only if there are mismatches and each one has the path "?". The test for an empty
        // list is needed because all_of is true for no elements, which would skip a file whose
        // boxes all came back correctly.
        const bool unreached =
            !report.mismatches.empty() && std::all_of(report.mismatches.begin(), report.mismatches.end(),
                                                      [](const auto& m) { return m.path == "?"; });
        if (unreached) continue;
        // Asking for at least one checked box keeps a file in which none was found from passing.
        EXPECT_TRUE(report.ok() && report.checked > 0) << report.summary();
    }
}

// ---- Lengths -----------------------------------------------------------------------------

TEST(Descriptors, LengthsOfOneToFourBytesReadAndAreWrittenAsFour) {
    // With 200 bytes the length needs two groups, 81 48: 1 * 128 + 72. This is the one case here
    // whose length does not fit into 7 bits.
    const Bytes bytes200(200, 0x5A);
    struct Case {
        // The bytes to read, the payload expected from them, and the same descriptor with its
        // length in the 4-byte form.
        Bytes in;
        Bytes info;
        Bytes out;
    } cases[] = {
        {H("05 02 AA BB"), H("AA BB"), H("05 80 80 80 02 AA BB")},
        {H("05 80 02 AA BB"), H("AA BB"), H("05 80 80 80 02 AA BB")},
        {H("05 80 80 80 02 AA BB"), H("AA BB"), H("05 80 80 80 02 AA BB")},
        // The fourth byte ends the length whatever its top bit says.
        {H("05 80 80 80 82 AA BB"), H("AA BB"), H("05 80 80 80 02 AA BB")},
        {cat({H("05 81 48"), bytes200}), bytes200, cat({H("05 80 80 81 48"), bytes200})},
        {H("05 00"), {}, H("05 80 80 80 00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.in).substr(0, 30));
        Mem m;
        auto l = list(m, 0x05);
        ASSERT_EQ(m.read(*l, c.in), "");
        // Shows that the right number of length bytes was consumed. One too many or too few would
        // shift the payload and the end.
        EXPECT_EQ(m.position, c.in.size());
        ASSERT_EQ(l->GetCount(), 1u);
        EXPECT_EQ(descriptorBytesAt(*l, "info"), c.info);
        EXPECT_EQ(hex(m.write(*l)), hex(c.out));
    }
}

// ---- Factory -----------------------------------------------------------------------------

TEST(DescriptorFactory, MapsEveryTagToItsClass) {
    // Walks through all 256 tags, so a tag that gains or loses a class shows up here. The smaller
    // factories for OCI descriptors, commands and QoS qualifiers follow with the edges of their
    // ranges.
    Mem m;
    MP4DescriptorProperty l(m.atom);
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int t = 0; t < 256; t++) {
        const uint8_t tag = static_cast<uint8_t>(t);
        SCOPED_TRACE(t);
        // The factory's result belongs to the caller, and for a tag without a class it is null.
        std::unique_ptr<MP4Descriptor> d(l.CreateDescriptor(m.atom, tag));
        // The argument is a null pointer that only carries the wanted type. The cast also accepts
        // derived classes, and a missing descriptor counts as no match.
        auto is = [&](auto* typed) { return d && dynamic_cast<decltype(typed)>(d.get()) != nullptr; };
        switch (tag) {
        case 0x01:
        case 0x11: EXPECT_TRUE(is((MP4ODescriptor*)nullptr)); break;
        case 0x02:
        case 0x10: EXPECT_TRUE(is((MP4IODescriptor*)nullptr)); break;
        case 0x03: EXPECT_TRUE(is((MP4ESDescriptor*)nullptr)); break;
        case 0x04: EXPECT_TRUE(is((MP4DecConfigDescriptor*)nullptr)); break;
        case 0x05:
        case 0x0B:
        case 0x0D: EXPECT_TRUE(is((MP4BytesDescriptor*)nullptr)); break;
        case 0x06: EXPECT_TRUE(is((MP4SLConfigDescriptor*)nullptr)); break;
        case 0x07: EXPECT_TRUE(is((MP4ContentIdDescriptor*)nullptr)); break;
        case 0x08:
        case 0x09:
        case 0x0A:
        case 0x0E:
        case 0x0F:
        case 0x13:
            EXPECT_TRUE(is((MP4BaseDescriptor*)nullptr));
            // The cast to the base class would accept any descriptor, so the properties show that
            // this tag got its fields.
            EXPECT_GT(d->GetNumProperties(), 0u);
            break;
        case 0x0C:
            EXPECT_TRUE(is((MP4QosDescriptorBase*)nullptr));
            EXPECT_TRUE(find(*d, "qualifiers"));
            break;
        default:
            // What reaches the last branch is 00, 12, 14 to 3F, 60 to 7F and FF: no class, so
            // null.
            if (tag >= 0x40 && tag <= 0x5F) {
                EXPECT_TRUE(d);
            } else if (tag >= 0x80 && tag <= 0xFE) {
                EXPECT_TRUE(is((MP4BytesDescriptor*)nullptr));
                EXPECT_TRUE(find(*d, "data"));
            } else {
                EXPECT_FALSE(d);
            }
            break;
        }
        if (d) {
            // Several tags share a class, so each object has to remember the tag it was made for.
            // Otherwise it would be written under another one.
            EXPECT_EQ(d->GetTag(), tag);
        }
    }

    // The OCI range.
    EXPECT_EQ(CreateOCIDescriptor(m.atom, 0x3F), nullptr);
    EXPECT_EQ(CreateOCIDescriptor(m.atom, 0x60), nullptr);
    // Inside the range but without a class of its own, so the generic one takes it and still keeps
    // the tag.
    std::unique_ptr<MP4Descriptor> oci(CreateOCIDescriptor(m.atom, 0x50));
    EXPECT_TRUE(dynamic_cast<MP4UnknownOCIDescriptor*>(oci.get()));
    EXPECT_EQ(oci->GetTag(), 0x50);
    std::unique_ptr<MP4Descriptor> keywords(CreateOCIDescriptor(m.atom, 0x41));
    EXPECT_TRUE(dynamic_cast<MP4KeywordDescriptor*>(keywords.get()));
    EXPECT_EQ(keywords->GetTag(), 0x41);  // written as 0x41 even when never read

    // Object descriptor commands.
    EXPECT_EQ(CreateODCommand(m.atom, 0), nullptr);
    EXPECT_EQ(CreateODCommand(m.atom, 5), nullptr);
    // The command tags have their own numbering: 03 makes a command here, but an ES descriptor in
    // the general factory.
    for (uint8_t tag = 1; tag <= 4; tag++) {
        std::unique_ptr<MP4Descriptor> command(CreateODCommand(m.atom, tag));
        ASSERT_TRUE(command);
        EXPECT_EQ(command->GetTag(), tag);
    }

    // QoS qualifiers.
    MP4QosQualifierProperty qualifiers(m.atom, "qualifiers", 1, 0xFF, false, false);
    // In a qualifier list the tag 03 stands for a loss probability, not for an ES descriptor, so
    // the list needs its own CreateDescriptor.
    std::unique_ptr<MP4Descriptor> loss(qualifiers.CreateDescriptor(m.atom, 0x03));
    EXPECT_TRUE(dynamic_cast<MP4QosDescriptorBase*>(loss.get()));
    EXPECT_TRUE(find(*loss, "lossProb"));
    std::unique_ptr<MP4Descriptor> other(qualifiers.CreateDescriptor(m.atom, 0x10));
    EXPECT_TRUE(dynamic_cast<MP4UnknownQosQualifier*>(other.get()));
    EXPECT_EQ(other->GetTag(), 0x10);
}

// ---- Object and ES descriptors -----------------------------------------------------------

TEST(Descriptors, ObjectDescriptorFlags) {
    // An initial object descriptor with a URL: only the URL and extension
    // descriptors follow; the profile levels stay 0.
    {
        // 00 6F is the id 1 in ten bits, then a set URL flag, a clear flag and four ones. The 03
        // counts the characters of the URL, and the descriptor with tag 80 lands in the extension
        // list.
        const Bytes in = D(0x10, cat({H("00 6F 03"), text("abc"), D(0x80, H("FF"))}));
        Mem m;
        auto l = list(m, 0x10, 0x11);
        LogCapture log;
        ASSERT_EQ(m.read(*l, in), "");
        EXPECT_EQ(std::string(static_cast<MP4StringProperty*>(find(*l, "URL"))->GetValue()), "abc");
        EXPECT_EQ(integer(*l, "audioProfileLevelId"), 0u);
        EXPECT_EQ(static_cast<MP4DescriptorProperty*>(find(*l, "extDescr"))->GetCount(), 1u);
        EXPECT_EQ(static_cast<MP4DescriptorProperty*>(find(*l, "esIds"))->GetCount(), 0u);
        // The ES id list is empty here, but with a URL that is in order, so no missing descriptor
        // may be reported.
        EXPECT_EQ(log.count(MP4_LOG_WARNING, "Mandatory"), 0u);
        EXPECT_EQ(hex(m.write(*l)), hex(in));
    }
    // Full ES descriptors where ES id inclusions belong: every list stops at
    // the tag, the ES descriptor stays unread and is written back as it was.
    {
        // 00 4F has the URL flag clear, so the five profile levels are expected. The ES descriptor
        // after them has tag 03, which none of the lists accepts.
        const Bytes in = D(0x10, cat({H("00 4F FF FF FF FF FF"), H(kNewEsDescriptor)}));
        Mem m;
        auto l = list(m, 0x10, 0x11);
        LogCapture log;
        ASSERT_EQ(m.read(*l, in), "");
        // Although the ES descriptor is not parsed, the read moves on to the end of the payload. A
        // following descriptor would be found in the right place.
        EXPECT_EQ(m.position, in.size());
        EXPECT_EQ(log.count(MP4_LOG_WARNING, "Mandatory descriptor 0x0e missing"), 1u) << log.all();
        EXPECT_EQ(hex(m.write(*l)), hex(in));
    }
    // An object descriptor with its ES id references.
    {
        // 00 5F is the id 1 in ten bits, a clear URL flag and five ones. The two references then
        // fill esIds in their stored order.
        const Bytes in = D(0x11, cat({H("00 5F"), D(0x0F, H("00 01")), D(0x0F, H("00 02"))}));
        Mem m;
        auto l = list(m, 0x11);
        ASSERT_EQ(m.read(*l, in), "");
        EXPECT_EQ(integer(*l, "objectDescriptorId"), 1u);
        EXPECT_EQ(integer(*l, "esIds[1].refIndex"), 2u);
        EXPECT_EQ(hex(m.write(*l)), hex(in));
    }
    // An ES descriptor with a URL and an OCR stream but no dependence.
    {
        // 00 00 FA E2 is 64226, given first as the maximum and then as the average bitrate.
        const Bytes decConfig = D(0x04, H("40 15 00 00 00 00 00 FA E2 00 00 FA E2"));
        // The flag byte 60 is 0110 0000: no dependence, a URL, an OCR stream and priority 0. The
        // URL comes next with its length 02, then 00 05 as the OCR id. No two bytes are present
        // for a dependence.
        const Bytes in = D(0x03, cat({H("00 01 60 02"), text("hi"), H("00 05"), decConfig, D(0x06, H("02"))}));
        Mem m;
        auto l = list(m, 0x03);
        ASSERT_EQ(m.read(*l, in), "");
        EXPECT_EQ(std::string(static_cast<MP4StringProperty*>(find(*l, "URL"))->GetValue()), "hi");
        EXPECT_EQ(integer(*l, "OCRESID"), 5u);
        EXPECT_EQ(integer(*l, "dependsOnESID"), 0u);
        // Implicit marks a field that is absent from the bytes. It reads as 0 and is left out when
        // writing, or the output would be two bytes longer than the input.
        EXPECT_TRUE(find(*l, "dependsOnESID")->IsImplicit());
        EXPECT_EQ(integer(*l, "decConfigDescr.avgBitrate"), 64226u);
        EXPECT_EQ(hex(m.write(*l)), hex(in));
    }
}

// The factory has no class for tag 14, so that child stays among the unparsed bytes at the end of
// its parent. Reading then resumes after the whole decoder configuration, and the sync-layer
// configuration is still found.
TEST(Descriptors, DecoderConfigurationWithAnUnknownChildKeepsItsSyncLayerConfiguration) {
    const Bytes in =
        D(0x03,
          cat({H("00 01 00"),
               D(0x04, cat({H("40 15 00 00 00 00 00 FA E2 00 00 FA E2"), D(0x05, H("12 10")), D(0x14, H("AA BB"))})),
               D(0x06, H("02"))}));
    Mem m;
    auto l = list(m, 0x03);
    LogCapture log;
    ASSERT_EQ(m.read(*l, in), "");
    EXPECT_EQ(hex(descriptorBytesAt(*l, "decConfigDescr.decSpecificInfo[0].info")), "12 10");
    EXPECT_EQ(
        static_cast<MP4DescriptorProperty*>(find(*l, "decConfigDescr.profileLevelIndicationIndexDescr"))->GetCount(),
        0u);
    EXPECT_EQ(integer(*l, "slConfigDescr.predefined"), 2u);
    EXPECT_EQ(log.count(MP4_LOG_WARNING, "Mandatory"), 0u) << log.all();
    EXPECT_EQ(hex(m.write(*l)), hex(in));
}

// The first byte decides what follows: nothing for 2, two fixed-width time stamps for 1, and the
// full set of fields for 0.
TEST(Descriptors, SyncLayerConfigurations) {
    // Predefined 2: a 1-byte payload with time stamps in use.
    {
        Mem m;
        auto l = list(m, 0x06);
        ASSERT_EQ(m.read(*l, D(0x06, H("02"))), "");
        EXPECT_EQ(integer(*l, "useTimeStampsFlag"), 1u);
        EXPECT_EQ(hex(m.write(*l)), hex(D(0x06, H("02"))));
    }
    // Predefined 1: two 32-bit start time stamps and a resolution of 1000.
    {
        // Nine bytes: the predefined number and two stamps of 4 bytes each. The resolution of 1000
        // is not stored but follows from the number.
        const Bytes in = D(0x06, H("01 00 00 00 10 00 00 00 20"));
        Mem m;
        auto l = list(m, 0x06);
        ASSERT_EQ(m.read(*l, in), "");
        EXPECT_EQ(integer(*l, "timeStampResolution"), 1000u);
        EXPECT_EQ(integer(*l, "startDecodingTimeStamp"), 0x10u);
        EXPECT_EQ(integer(*l, "startCompositionTimeStamp"), 0x20u);
        EXPECT_EQ(hex(m.write(*l)), hex(in));
        // Without room for the time stamps.
        Mem n;
        // Eight zero bytes follow the 1-byte payload, enough for both stamps. The read has to fail
        // at the payload's end even though the buffer goes on.
        auto short1 = list(n, 0x06);
        EXPECT_EQ(n.read(*short1, cat({D(0x06, H("01")), H("00 00 00 00 00 00 00 00")})), "overran descriptor");
    }
    // Predefined 0: every field spelled out; the start time stamps take the
    // time-stamp length (at most 64 bits), the last byte completed with zeros.
    struct Case {
        uint8_t timeStampLength;
        bool durationFlag;
        // The fields up to the sequence number lengths take 16 bytes. The duration adds 4 + 2 + 2,
        // giving 24. Two stamps of 33 bits are 66 bits, rounded up to 9 bytes, giving 25. A length
        // of 70 is used as 64, so two stamps take 16 bytes and the total is 32.
        size_t payloadSize;
    } cases[] = {{0, false, 16}, {0, true, 24}, {33, false, 25}, {70, false, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.timeStampLength));
        Bits b;
        b.put(0, 8).put(0xA0 | (c.durationFlag ? 1 : 0), 8).put(90000, 32).put(0, 32);
        // The length is stored as given, 70 included. Only the width of the stamps is limited, and
        // the stored 70 must come back unchanged.
        b.put(c.timeStampLength, 8).put(0, 8).put(0, 8).put(0, 8);
        // Four fields of 4, 5, 5 and 2 bits fill exactly two bytes, so the fields after them start
        // on a byte boundary.
        b.put(5, 4).put(1, 5).put(2, 5).put(3, 2);
        if (c.durationFlag) b.put(600, 32).put(20, 16).put(20, 16);
        const int width = std::min(64, int(c.timeStampLength));
        // The first value is 33 ones. It fills the 33-bit field completely and would lose its top
        // bit if it passed through 32 bits.
        if (width > 0) b.put(0x1FFFFFFFFull, width).put(7, width);
        const Bytes payload = b.bytes();
        // Checks the input built here before the library sees it, so a mistake in the bit fields
        // is not taken for a reading error.
        ASSERT_EQ(payload.size(), c.payloadSize);
        const Bytes in = D(0x06, payload);
        Mem m;
        auto l = list(m, 0x06);
        ASSERT_EQ(m.read(*l, in), "");
        EXPECT_EQ(m.position, in.size());
        EXPECT_EQ(integer(*l, "timeStampResolution"), 90000u);
        EXPECT_EQ(integer(*l, "degradationPriortyLength"), 5u);
        if (c.durationFlag) {
            EXPECT_EQ(integer(*l, "timeScale"), 600u);
        }
        if (width > 0) {
            EXPECT_EQ(integer(*l, "startDecodingTimeStamp"), width >= 33 ? 0x1FFFFFFFFull : 0);
            EXPECT_EQ(integer(*l, "startCompositionTimeStamp"), 7u);
        } else {
            // A stamp length of 0 leaves no bits to read, so the stamps count as absent.
            EXPECT_TRUE(find(*l, "startDecodingTimeStamp")->IsImplicit());
        }
        EXPECT_EQ(hex(m.write(*l)), hex(in));
    }
}

TEST(Descriptors, ContentIdentification) {
    // Both flags: the id is what is left after the type and the id type.
    {
        // The flag byte 30 announces both a type and an id. Of the 10 payload bytes, the flags,
        // the type and the id type take one each, which leaves 7 for the id.
        const Bytes in = D(0x07, cat({H("30 01 02"), text("1234567")}));
        Mem m;
        auto l = list(m, 0x07);
        ASSERT_EQ(m.read(*l, in), "");
        EXPECT_EQ(integer(*l, "contentType"), 1u);
        EXPECT_EQ(integer(*l, "contentIdType"), 2u);
        EXPECT_EQ(descriptorBytesAt(*l, "contentId"), text("1234567"));
        EXPECT_EQ(hex(m.write(*l)), hex(in));
    }
    // Only the id flag.
    {
        // Without the type byte the prefix is two bytes, so 8 of the 10 are left for the id.
        const Bytes in = D(0x07, cat({H("10 02"), text("12345678")}));
        Mem m;
        auto l = list(m, 0x07);
        ASSERT_EQ(m.read(*l, in), "");
        EXPECT_EQ(descriptorBytesAt(*l, "contentId"), text("12345678"));
        EXPECT_EQ(hex(m.write(*l)), hex(in));
    }
    // Another compatibility: only its first byte is read, the rest is kept.
    {
        // The top two bits of 40 are 01, a compatibility other than 0. The bytes 11 22 33 are
        // therefore not interpreted but stay with the descriptor for writing.
        const Bytes in = cat({D(0x07, H("40 11 22 33")), D(0x07, H("10 02 AA"))});
        Mem m;
        auto l = list(m, 0x07);
        // The notice is logged at this verbose level, so the capture has to be opened at it to see
        // the line.
        LogCapture log(MP4_LOG_VERBOSE1);
        ASSERT_EQ(m.read(*l, in), "");
        EXPECT_EQ(log.count(MP4_LOG_VERBOSE1, "incompatible content id descriptor"), 1u);
        ASSERT_EQ(l->GetCount(), 2u);  // the next descriptor starts where it should
        EXPECT_EQ(hex(m.write(*l)), hex(in));
    }
}

TEST(Descriptors, RawBytesAfterAFixedPrefix) {
    {
        // The first four characters are read as one big-endian 32-bit number, 61626364. The
        // information gets what is left of the payload, 10 - 4 = 6 bytes.
        const Bytes in = D(0x0D, cat({text("abcd"), H("01 02 03 04 05 06")}));
        Mem m;
        auto l = list(m, 0x0D);
        ASSERT_EQ(m.read(*l, in), "");
        EXPECT_EQ(integer(*l, "formatIdentifier"), 0x61626364u);
        EXPECT_EQ(hex(descriptorBytesAt(*l, "additionalIdentificationInfo")), "01 02 03 04 05 06");
        EXPECT_EQ(hex(m.write(*l)), hex(in));
    }
    expectRoundTrip(D(0x0B, H("07 00 01 AA BB CC")), 0x0B);
    // FE is the last tag of the range, so this covers the inclusive upper end too.
    expectRoundTrip(D(0xFE, H("01 02 03")), 0x80, 0xFE);

    // New decoder specific information of two bytes.
    Mem m;
    // Built directly, without a list and without a read. The length written must therefore come
    // from the value set, not from a size remembered from reading.
    MP4BytesDescriptor dsi(m.atom, 0x05);
    const Bytes two = H("12 10");
    static_cast<MP4BytesProperty*>(dsi.GetProperty(0))->SetValue(two.data(), 2);
    EXPECT_EQ(hex(m.write(dsi)), "05 80 80 80 02 12 10");
}

// ---- Payload bounds ------------------------------------------------------------------------

TEST(Descriptors, PayloadsTooSmallForTheirFieldsFailAsOverruns) {
    // Many of the inputs have zero bytes after the short descriptor. A read limited only by the
    // buffer would succeed with them, so the failure has to come from the payload's own end.
    struct Case {
        const char* name;
        Bytes in;
        // The tag range for the list, where a last tag of 0 again means a single tag.
        uint8_t first, last;
    } cases[] = {
        {"registration", cat({D(0x0D, H("61 62")), H("00 00 00 00 00 00")}), 0x0D, 0},
        {"ipmp", cat({D(0x0B, H("01 00")), H("00 00 00 00")}), 0x0B, 0},
        {"content id", cat({D(0x07, H("10")), H("00 00 00")}), 0x07, 0},
        {"content id with type", cat({D(0x07, H("30 01")), H("00 00 00")}), 0x07, 0},
        {"content class", cat({D(0x40, H("00 00 00 01 00")), H("00 00 00")}), 0x40, 0x5F},
        {"rating", cat({D(0x42, H("00")), H("00 00 00 00 00 00")}), 0x40, 0x5F},
        {"es id inclusion", cat({D(0x0E, H("00 00")), D(0x0E, H("00 00 00 08"))}), 0x0E, 0},
        {"decoder configuration", cat({D(0x04, H("40 15 00 00")), H("00 00 00 00 00 00 00 00 00")}), 0x04, 0},
        {"counted string", cat({D(0x44, cat({text("eng"), H("80 09"), text("ab")})), H("00 00 00 00 00 00 00 00")}),
         0x40, 0x5F},
        {"keyword count", cat({D(0x41, cat({text("eng"), H("80 05 01"), text("a")})), H("00 00 00 00")}), 0x40, 0x5F},
        // A child descriptor larger than what is left of its parent.
        {"child", cat({H("03 08 00 01 00 04 14"), Bytes(40, 0)}), 0x03, 0},
        // A payload larger than the data there is.
        {"past the end", H("05 80 80 80 7F AA"), 0x05, 0},
        {"huge", H("05 FF FF FF 7F AA"), 0x05, 0},
    };
    // In the child case the parent has 8 bytes. Its own fields take 3 and the child's header 2,
    // which leaves 3 for a child that claims 20. In the huge case the length bytes give 2^28 - 1,
    // with a single byte behind them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mem m;
        auto l = list(m, c.first, c.last);
        LogCapture log(MP4_LOG_ERROR);
        EXPECT_EQ(m.read(*l, c.in), "overran descriptor");
        // Exactly one line, so enclosing descriptors do not report the same overrun again as the
        // failure passes through them.
        EXPECT_EQ(log.count(MP4_LOG_ERROR, "Overran descriptor"), 1u) << log.all();
    }
}

TEST(Descriptors, ReadingEndsAtThePayloadsEnd) {
    // Bytes after the fields are kept and written back; the next descriptor
    // is read from where it starts.
    const Bytes in = cat({D(0x0E, H("00 00 00 07 EE FF")), D(0x0E, H("00 00 00 08"))});
    // The first payload has 6 bytes and its fields use 4, so EE FF must be kept as trailing bytes.
    // Taken as the next tag they would hide the second descriptor.
    Mem m;
    auto l = list(m, 0x0E);
    ASSERT_EQ(m.read(*l, in), "");
    ASSERT_EQ(l->GetCount(), 2u);
    EXPECT_EQ(integer(*l->GetDescriptor(0), "id"), 7u);
    EXPECT_EQ(hex(l->GetDescriptor(0)->GetTrailingBytes()), "ee ff");
    EXPECT_EQ(integer(*l->GetDescriptor(1), "id"), 8u);
    EXPECT_EQ(hex(m.write(*l)), hex(in));

    // A list reached with the payload used up reads nothing.
    Mem n;
    auto dc = list(n, 0x04);
    const Bytes decConfig = D(0x04, H("40 15 00 00 00 00 00 FA E2 00 00 FA E2"));
    // The descriptor with tag 05 is a neighbour of the decoder configuration, not its child. The
    // inner list would accept that tag, but it has no payload left, so it must stay empty. The
    // outer list stops at the tag, because it takes only 04.
    ASSERT_EQ(n.read(*dc, cat({decConfig, D(0x05, H("12 10"))})), "");
    EXPECT_EQ(n.position, decConfig.size());
    EXPECT_EQ(static_cast<MP4DescriptorProperty*>(find(*dc, "decSpecificInfo"))->GetCount(), 0u);
}

// Compares the two ways out of a descriptor, through a file and through a memory buffer, on one
// with nested children.
TEST(Descriptors, WriteToMemoryGivesWhatWriteGives) {
    const Bytes in =
        D(0x03,
          cat({H("00 01 00"), D(0x04, cat({H("40 15 00 00 00 00 00 FA E2 00 00 FA E2"), D(0x05, H("12 10 56 E5 00"))})),
               D(0x06, H("02"))}));
    Mem m;
    auto l = list(m, 0x03);
    ASSERT_EQ(m.read(*l, in), "");
    MP4Descriptor* es = l->GetDescriptor(0);

    auto out = TreeFile::create("descriptor.bin");
    es->Write(out->file);
    // The file was empty, so the position after writing is also the size of the descriptor.
    const uint64_t size = out->file.GetPosition();
    Bytes fromFile(size);
    out->file.SetPosition(0);
    out->file.ReadBytes(fromFile.data(), static_cast<uint32_t>(size));

    uint8_t* buffer = nullptr;
    uint64_t count = 0;
    // The buffer is allocated by the callee and belongs to the caller, who releases it with
    // MP4Free.
    es->WriteToMemory(out->file, &buffer, &count);
    const Bytes fromMemory(buffer, buffer + count);
    MP4Free(buffer);
    EXPECT_EQ(hex(fromMemory), hex(fromFile));
    // Comparison with the input excludes the case of both outputs being wrong in the same way.
    EXPECT_EQ(hex(fromMemory), hex(in));
}

// ---- OCI descriptors -------------------------------------------------------------------------

TEST(OciDescriptors, ReadAndWriteBack) {
    struct Case {
        const char* name;
        Bytes in;
        // Gets the list just read and looks at the fields particular to this case. The round trip
        // is checked for each case in the loop.
        std::function<void(MP4DescriptorProperty&)> check;
    } cases[] = {
        {"content class", D(0x40, H("00 00 00 01 00 02 AA BB")),
         [](auto& l) {
             EXPECT_EQ(integer(l, "classificationTable"), 2u);
             EXPECT_EQ(hex(descriptorBytesAt(l, "contentClassificationData")), "aa bb");
         }},
        {"keywords in UTF-16", D(0x41, cat({text("eng"), H("7F 02 02 00 61 00 62 01 00 63")})),
         [](auto& l) {
             EXPECT_EQ(integer(l, "keywordCount"), 2u);
             // The top bit of 7F is clear, which selects two-byte characters. The counts are in
             // characters, so the 02 in front of the first keyword covers 4 bytes.
             EXPECT_TRUE(static_cast<MP4StringProperty*>(find(l, "keywords.string"))->IsUnicode());
             EXPECT_EQ(hex(stringBytes(l, "keywords[0].string", 4)), "00 61 00 62");
             EXPECT_EQ(hex(stringBytes(l, "keywords[1].string", 2)), "00 63");
         }},
        {"keywords in UTF-8", D(0x41, cat({text("eng"), H("FF 01 03"), text("abc")})),
         [](auto& l) {
             EXPECT_FALSE(static_cast<MP4StringProperty*>(find(l, "keywords.string"))->IsUnicode());
             EXPECT_EQ(text("abc"), stringBytes(l, "keywords[0].string", 3));
             // The byte FF is split into the top bit, which selects UTF-8, and seven reserved
             // bits, which must survive as they were.
             EXPECT_EQ(integer(l, "reserved"), 0x7Fu);
         }},
        {"rating", D(0x42, H("00 00 00 03 00 04 CC")),
         [](auto& l) { EXPECT_EQ(hex(descriptorBytesAt(l, "ratingInfo")), "cc"); }},
        {"language", D(0x43, text("swe")),
         [](auto& l) { EXPECT_EQ(descriptorBytesAt(l, "languageCode"), text("swe")); }},
        {"short text", D(0x44, cat({text("deu"), H("80 04"), text("Name"), H("04"), text("Text")})),
         [](auto& l) { EXPECT_EQ(stringBytes(l, "eventText", 4), text("Text")); }},
        {"expanded text",
         D(0x45, cat({text("eng"), H("80 01 02"), text("k1"), H("02"), text("v1"), H("FF 05"), Bytes(260, 'x')})),
         [](auto& l) {
             EXPECT_EQ(stringBytes(l, "items[0].itemText", 2), text("v1"));
             // Lengths from 255 on continue in the next byte: FF 05 is 255 + 5 = 260.
             EXPECT_EQ(stringBytes(l, "nonItemText", 260), Bytes(260, 'x'));
         }},
        {"creators", D(0x46, cat({H("02"), text("eng"), H("80 03"), text("Bob"), text("fra"), H("00 02 00 41 00 42")})),
         [](auto& l) {
             EXPECT_EQ(stringBytes(l, "creators[0].name", 3), text("Bob"));
             // Each creator has its own encoding flag. The first name is 3 single bytes, while the
             // second is announced as 2 characters and takes 4 bytes.
             EXPECT_EQ(hex(stringBytes(l, "creators[1].name", 4)), "00 41 00 42");
         }},
        {"creation date", D(0x49, H("01 02 03 04 05")),
         [](auto& l) { EXPECT_EQ(integer(l, "contentCreationDate"), 0x0102030405ull); }},
        {"camera", D(0x4A, H("02 01 00 00 00 0A 02 00 00 00 0B")),
         [](auto& l) { EXPECT_EQ(integer(l, "parameters[1].value"), 0x0Bu); }},
        {"unknown", D(0x50, H("01 02 03")), [](auto& l) { EXPECT_EQ(hex(descriptorBytesAt(l, "data")), "01 02 03"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mem m;
        auto l = list(m, 0x40, 0x5F);
        ASSERT_EQ(m.read(*l, c.in), "");
        ASSERT_EQ(l->GetCount(), 1u);
        // The generic class takes unknown tags, so the tag has to be compared with the first input
        // byte.
        EXPECT_EQ(l->GetDescriptor(0)->GetTag(), c.in[0]);
        c.check(*l);
        EXPECT_EQ(hex(m.write(*l)), hex(c.in));
        // The dump walks every field (including the two-byte texts).
        LogCapture log(MP4_LOG_VERBOSE2);
        // Passes if the walk ends without a failure. The text of the dump is not compared.
        l->Dump(0, true);
    }
}

// ---- QoS ---------------------------------------------------------------------------------

TEST(QosDescriptors, QualifiersOfKnownAndUnknownTags) {
    // After one byte of the descriptor's own come three qualifiers: one known, one with the
    // unknown tag 10, and another known one that is only found if the unknown one was read to its
    // exact end.
    const Bytes in =
        D(0x0C, cat({H("00"), D(0x03, H("3F 00 00 00")), D(0x10, H("01 02 03")), D(0x41, H("00 00 01 00"))}));
    Mem m;
    auto l = list(m, 0x0C);
    ASSERT_EQ(m.read(*l, in), "");
    auto* qualifiers = static_cast<MP4DescriptorProperty*>(find(*l, "qualifiers"));
    ASSERT_TRUE(qualifiers);
    ASSERT_EQ(qualifiers->GetCount(), 3u);
    auto* loss = find(*l, "qualifiers[0].lossProb");
    ASSERT_TRUE(loss && loss->GetType() == Float32Property);
    // 3F 00 00 00 is 0.5 as a 32-bit float, which is exact, so comparing for equality is sound.
    EXPECT_EQ(static_cast<MP4Float32Property*>(loss)->GetValue(), 0.5f);
    EXPECT_EQ(hex(descriptorBytesAt(*l, "qualifiers[1].data")), "01 02 03");
    EXPECT_EQ(integer(*l, "qualifiers[2].maxAUSize"), 256u);
    EXPECT_EQ(hex(m.write(*l)), hex(in));

    // In an ES descriptor.
    const Bytes es =
        D(0x03, cat({H("00 01 00"), D(0x04, H("40 15 00 00 00 00 00 FA E2 00 00 FA E2")), D(0x06, H("02")), in}));
    // The QoS descriptor follows the sync-layer configuration, the place in which the ES
    // descriptor's lists look for it.
    expectRoundTrip(es, 0x03);
}

// ---- Object descriptor commands ------------------------------------------------------------

TEST(ODCommands, ReadAndWriteBack) {
    // An object descriptor remove command of 5 bytes holds four 10-bit ids.
    {
        // Four ids of 10 bits are 40 bits, exactly 5 bytes without padding. 1023 sets all ten bits
        // of the last one.
        const Bytes in = D(0x02, Bits().put(1, 10).put(2, 10).put(3, 10).put(1023, 10).bytes());
        Mem m;
        std::unique_ptr<MP4Descriptor> remove(CreateODCommand(m.atom, 0x02));
        ASSERT_EQ(m.read(*remove, in), "");
        // The count is not among the bytes. It follows from the payload size: 5 * 8 / 10 = 4.
        EXPECT_EQ(integer(*remove, "entryCount"), 4u);
        EXPECT_EQ(integer(*remove, "entries[3].objectDescriptorId"), 1023u);
        EXPECT_EQ(hex(m.write(*remove)), hex(in));
    }
    // Object descriptor update, ES update and ES remove.
    const Bytes odUpdate = D(0x01, D(0x11, cat({H("00 5F"), D(0x0F, H("00 01"))})));
    // 00 40 is the id 1 in ten bits with six zero bits after it. In the remove command below, 00
    // 80 is the id 2 in the same layout.
    const Bytes esUpdate = D(0x03, cat({H("00 40"), D(0x0F, H("00 02"))}));
    const Bytes esRemove = D(0x04, cat({H("00 80"), D(0x0F, H("00 03")), D(0x0F, H("00 04"))}));
    for (const Bytes& in : {odUpdate, esUpdate, esRemove}) {
        SCOPED_TRACE(hex(in));
        Mem m;
        // The first byte is the command's tag and selects the class. The command then reads that
        // byte again itself as part of its header.
        std::unique_ptr<MP4Descriptor> command(CreateODCommand(m.atom, in[0]));
        ASSERT_EQ(m.read(*command, in), "");
        EXPECT_EQ(m.position, in.size());
        EXPECT_EQ(hex(m.write(*command)), hex(in));
    }
    Mem m;
    std::unique_ptr<MP4Descriptor> update(CreateODCommand(m.atom, 0x01));
    ASSERT_EQ(m.read(*update, odUpdate), "");
    // The update holds its object descriptor in a list that adds no step to the path, so the
    // references are reached directly by the name of the inner list.
    EXPECT_EQ(integer(*update, "esIds[0].refIndex"), 1u);
}

}  // namespace
