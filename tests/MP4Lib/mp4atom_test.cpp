// The box tree on crafted bytes: box headers in every form, the lenient and
// forward-only reader, raw payloads of unknown boxes, writing and its size
// limits, the tree operations, paths, the dump, the factory and the standard
// table.
#include <gtest/gtest.h>

#include <cstdio>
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

// ---- Box headers ---------------------------------------------------------------

TEST(AtomRead, HeaderForms) {
    const Bytes ext = {0x6b, 0x68, 0x40, 0xf2, 0x5f, 0x24, 0x4f, 0xc5, 0xba, 0x39, 0xa5, 0x1b, 0xcf, 0x03, 0x23, 0xf3};
    const Bytes file = cat({
        box64("free", fill(8)),              // 0: 64-bit size 24
        uuidBox(ext, fill(16, 0x55)),        // 24: uuid, 40 bytes
        box(std::string(4, '\0'), {}, 100),  // 64: no type: an 8-byte box whatever its size says
        box("abcd", {1, 2, 3, 4}),           // 72
        box("zzzz", fill(20), 0),            // 84: to the end of the file
    });
    auto tf = TreeFile::fromBytes(file);
    LogCapture logs;
    ASSERT_EQ(tf->read(), "");
    EXPECT_TRUE(logs.errors().empty()) << logs.all();

    MP4RootAtom* root = tf->root();
    ASSERT_EQ(root->GetNumberOfChildAtoms(), 5u);

    MP4Atom* free64 = root->GetChildAtom(0);
    EXPECT_STREQ(free64->GetType(), "free");
    EXPECT_TRUE(free64->GetLargesizeMode());
    EXPECT_EQ(free64->GetStart(), 0u);
    EXPECT_EQ(free64->GetSize(), 8u);
    EXPECT_EQ(free64->GetEnd(), 24u);

    MP4Atom* uuid = root->GetChildAtom(1);
    EXPECT_STREQ(uuid->GetType(), "uuid");
    EXPECT_EQ(uuid->GetSize(), 16u);
    EXPECT_EQ(uuid->GetEnd(), 64u);
    EXPECT_EQ(Bytes(uuid->GetExtendedType(), uuid->GetExtendedType() + 16), ext);
    EXPECT_TRUE(uuid->IsUnknownType());
    // Written back in the 32-bit form: size 40 again, with its extended type.
    EXPECT_EQ(writeToMemory(tf->file, uuid), Bytes(file.begin() + 24, file.begin() + 64));

    MP4Atom* untyped = root->GetChildAtom(2);
    EXPECT_NE(dynamic_cast<MP4FreeAtom*>(untyped), nullptr);
    EXPECT_STREQ(untyped->GetType(), "free");
    EXPECT_EQ(untyped->GetStart(), 64u);
    EXPECT_EQ(untyped->GetEnd(), 72u);
    EXPECT_EQ(untyped->GetSize(), 0u);
    EXPECT_EQ(root->GetChildAtom(3)->GetStart(), 72u);
    EXPECT_STREQ(root->GetChildAtom(3)->GetType(), "abcd");

    MP4Atom* last = root->GetChildAtom(root->GetNumberOfChildAtoms() - 1);
    EXPECT_STREQ(last->GetType(), "zzzz");
    EXPECT_EQ(last->GetStart(), 84u);
    EXPECT_EQ(last->GetEnd(), file.size());
}

TEST(AtomRead, LargeSizeSetsTheCreateFlagOfItsType) {
    for (const auto& [type, flag] : std::vector<std::pair<std::string, uint32_t>>{
             {"mdat", 1}, {"stbl", 1}, {"mvhd", 2}, {"tkhd", 2}, {"mdhd", 2}, {"free", 0}}) {
        // Large enough for the fields of the version-0 headers.
        auto tf = TreeFile::fromBytes(box64(type, fill(100)));
        ASSERT_EQ(tf->read(), "") << type;
        EXPECT_EQ(tf->file.GetCreateFlags(), flag) << type;
        EXPECT_EQ(tf->file.Use64Bits(type.c_str()), flag != 0) << type;
    }
}

TEST(AtomRead, SizeZeroNestedIsCutToItsParent) {
    // 'moov' ends before the end of the file; its child of size 0 would run to it.
    const Bytes file = cat({box("moov", box("abcd", fill(8), 0)), box("free", fill(16))});
    auto tf = TreeFile::fromBytes(file);
    LogCapture logs;
    ASSERT_EQ(tf->read(), "");
    ASSERT_EQ(logs.errors().size(), 1u) << logs.all();
    EXPECT_NE(logs.errors()[0].find("invalid atom size, extends outside parent atom - skipping to end of \"moov\" "
                                    "\"abcd\""),
              std::string::npos);

    MP4Atom* child = tf->root()->GetChildAtom(0)->GetChildAtom(0);
    EXPECT_EQ(child->GetEnd(), 24u);
    EXPECT_EQ(child->GetSize(), 8u);
    EXPECT_EQ(childTypes(tf->root()), (std::vector<std::string>{"moov", "free"}));
}

TEST(AtomRead, ChildOverrunningItsParentIsCut) {
    // A child of 100 bytes that starts 40 bytes before the end of its parent.
    const Bytes file = cat({box("moov", cat({box("aaaa", fill(8)), box("bbbb", fill(32), 100)})), box("cccc", {})});
    auto tf = TreeFile::fromBytes(file);
    LogCapture logs;
    ASSERT_EQ(tf->read(), "");
    ASSERT_EQ(logs.errors().size(), 1u) << logs.all();
    EXPECT_NE(logs.errors()[0].find("\"moov\" \"bbbb\" 124 vs 64"), std::string::npos) << logs.errors()[0];

    MP4Atom* bbbb = tf->root()->FindAtom("moov.bbbb");
    ASSERT_NE(bbbb, nullptr);
    EXPECT_EQ(bbbb->GetEnd() - bbbb->GetStart(), 40u);
    EXPECT_EQ(bbbb->GetSize(), 32u);
    // Reading goes on after the parent.
    EXPECT_EQ(childTypes(tf->root()), (std::vector<std::string>{"moov", "cccc"}));
}

// Boxes whose stated size is smaller than their own header, or whose header
// does not fit in what is left of the parent: logged, and the rest of the
// parent is passed over; the reader never reads the same bytes twice.
TEST(AtomRead, BoxesSmallerThanTheirHeaderArePassedOver) {
    struct Case {
        const char* name;
        Bytes bad;
        bool last;  // the header must end its parent to not fit in it
    };
    Bytes shortUuid;
    put32(shortUuid, 20);
    putType(shortUuid, "uuid");
    shortUuid.resize(32, 0);
    Bytes largeTooSmall;
    put32(largeTooSmall, 1);
    putType(largeTooSmall, "abcd");
    put64(largeTooSmall, 12);
    const std::vector<Case> cases = {
        {"size 2", box("abcd", fill(8), 2), false},
        {"size 7", box("abcd", fill(8), 7), false},
        {"64-bit size below 16", largeTooSmall, false},
        {"uuid shorter than 24", shortUuid, false},
        {"64-bit size does not fit", cat({u32s({1}), Bytes{'a', 'b', 'c', 'd'}, fill(4)}), true},
        {"extended type does not fit", cat({u32s({24}), Bytes{'u', 'u', 'i', 'd'}, fill(8)}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bad box inside 'moov', followed by a sound box inside and after it.
        const Bytes moovPayload =
            c.last ? cat({box("aaaa", {}), c.bad}) : cat({box("aaaa", {}), c.bad, box("bbbb", {})});
        const Bytes file = cat({box("moov", moovPayload), box("cccc", {1})});
        auto tf = TreeFile::fromBytes(file);
        LogCapture logs;
        ASSERT_EQ(tf->read(), "");
        EXPECT_EQ(logs.errors().size(), 1u) << logs.all();
        MP4Atom* moov = tf->root()->GetChildAtom(0);
        // What follows the bad box inside 'moov' is passed over, not misread.
        EXPECT_EQ(childTypes(moov), std::vector<std::string>{"aaaa"});
        EXPECT_EQ(childTypes(tf->root()), (std::vector<std::string>{"moov", "cccc"}));
        EXPECT_EQ(tf->root()->GetChildAtom(1)->GetStart(), 8 + moovPayload.size());
    }
}

TEST(AtomRead, TopLevelBoxSmallerThanItsHeaderEndsTheRead) {
    // At the top level the parent is the whole file: the rest of it is passed over.
    const Bytes file = cat({box("aaaa", {}), box("abcd", fill(8), 3), box("bbbb", {})});
    auto tf = TreeFile::fromBytes(file);
    LogCapture logs;
    ASSERT_EQ(tf->read(), "");
    EXPECT_EQ(logs.errors().size(), 1u);
    EXPECT_EQ(childTypes(tf->root()), std::vector<std::string>{"aaaa"});
    EXPECT_EQ(tf->file.GetPosition(), file.size());
}

TEST(AtomRead, TrailingBytes) {
    // Under 'udta' 4 zero bytes pass silently, 4 other bytes give the end-value
    // warning, 3 bytes the extra-bytes warning; under other boxes any trailing
    // bytes give the extra-bytes warning. ('udta' has no table entry of its
    // own, so a test container of that type stands in for it.)
    struct Container : MP4Atom {
        Container(MP4File& f, const char* type) : MP4Atom(f, type) { ExpectChildAtom("free", false, false); }
    };
    struct Case {
        const char* type;
        Bytes tail;
        const char* warning;  // nullptr: none
    };
    const std::vector<Case> cases = {
        {"udta", {0, 0, 0, 0}, nullptr},
        {"udta", {0, 0, 0x12, 0x34}, "In udta atom, end value is not zero 1234"},
        {"udta", {1, 2, 3}, "In udta atom, extra 3 bytes at end of atom"},
        {"moov", {0, 0, 0, 0}, "In moov atom, extra 4 bytes at end of atom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.tail.size()));
        const Bytes payload = cat({box("free", {}), c.tail});
        auto tf = TreeFile::fromBytes(box(c.type, payload));
        Container container(tf->file, c.type);
        container.SetStart(0);
        container.SetEnd(8 + payload.size());
        container.SetSize(payload.size());
        LogCapture logs;
        tf->file.SetPosition(8);
        container.Read();
        EXPECT_EQ(tf->file.GetPosition(), 8 + payload.size());
        EXPECT_EQ(container.GetNumberOfChildAtoms(), 1u);
        const auto warnings = logs.atMost(MP4_LOG_WARNING);
        if (c.warning) {
            ASSERT_EQ(warnings.size(), 1u) << logs.all();
            EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        } else {
            EXPECT_TRUE(warnings.empty()) << logs.all();
        }
    }
}

TEST(AtomRead, ExpectedChildrenAreCountedAndChecked) {
    // A 'trak' with two 'tkhd' and no 'mdia'; a 'moov' with three 'mvhd'.
    const Bytes file = cat(
        {box("trak", cat({box("tkhd", fill(84)), box("tkhd", fill(84)), box("xyzw", {})})),
         box("moov", cat({box("mvhd", fill(100)), box("mvhd", fill(100)), box("mvhd", fill(100)), box("trak", {})}))});
    auto tf = TreeFile::fromBytes(file);
    LogCapture logs(MP4_LOG_VERBOSE1);
    ASSERT_EQ(tf->read(), "");
    EXPECT_EQ(logs.count(MP4_LOG_WARNING, "In atom trak multiple child atoms tkhd"), 1u) << logs.all();
    EXPECT_EQ(logs.count(MP4_LOG_WARNING, "In atom trak missing child atom mdia"), 2u);
    EXPECT_EQ(logs.count(MP4_LOG_WARNING, "In atom moov multiple child atoms mvhd"), 2u);
    EXPECT_EQ(logs.count(MP4_LOG_WARNING, "In atom moov missing child atom"), 0u);
    // The unknown 'xyzw' is no unexpected child; it is an unknown one. A known
    // type where nothing expects it is.
    EXPECT_EQ(logs.count(MP4_LOG_VERBOSE1, "unexpected child atom xyzw"), 0u);
    EXPECT_EQ(logs.count(MP4_LOG_VERBOSE1, "In atom  unexpected child atom trak"), 1u);
    EXPECT_EQ(logs.count(MP4_LOG_VERBOSE1, "Info: atom type xyzw is unknown"), 1u);
    EXPECT_EQ(tf->root()->GetChildAtom(0)->FindAtomInfo("tkhd")->m_count, 2u);
    EXPECT_TRUE(logs.errors().empty());
}

TEST(AtomRead, UnknownBoxesKeepTheirBytes) {
    const Bytes abcd = box("abcd", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const Bytes suspect1 = box(std::string("ab\x01"
                                           "d",
                                           4),
                               {7});
    const Bytes suspect2 = box("a cd", {});
    const Bytes untyped = box(std::string("\0abc", 4), {1, 2});
    auto tf = TreeFile::fromBytes(cat({abcd, suspect1, suspect2, untyped}));
    LogCapture logs(MP4_LOG_VERBOSE1);
    ASSERT_EQ(tf->read(), "");

    MP4Atom* atom = tf->root()->GetChildAtom(0);
    EXPECT_TRUE(atom->IsUnknownType());
    ASSERT_EQ(atom->GetNumberOfProperties(), 1u);
    MP4Property* data = atom->GetProperty(0);
    EXPECT_STREQ(data->GetName(), "data");
    EXPECT_EQ(static_cast<MP4BytesProperty*>(data)->GetValueSize(), 12u);
    EXPECT_EQ(writeToMemory(tf->file, atom), abcd);
    EXPECT_EQ(writeToMemory(tf->file, tf->root()->GetChildAtom(1)), suspect1);
    // A box without payload gets no "data".
    EXPECT_EQ(tf->root()->GetChildAtom(2)->GetNumberOfProperties(), 0u);
    // A type whose first byte is zero names no path but keeps its bytes.
    MP4Atom* zeroFirst = tf->root()->GetChildAtom(3);
    EXPECT_TRUE(zeroFirst->IsRootAtom());
    EXPECT_EQ(writeToMemory(tf->file, zeroFirst), untyped);

    EXPECT_EQ(logs.count(MP4_LOG_WARNING, "is suspect"), 3u) << logs.all();
    EXPECT_EQ(logs.count(MP4_LOG_VERBOSE1, "Info: atom type abcd is unknown"), 1u);
}

// Payloads beyond the memory limit are held by reference to the file they
// came from and copied back in slices when written.
class RawPayloadLimit : public ::testing::Test {
protected:
    void SetUp() override { MP4Atom::SetRawPayloadMemoryLimit(16); }
    void TearDown() override { MP4Atom::SetRawPayloadMemoryLimit(MP4Atom::kDefaultRawPayloadMemoryLimit); }
};

TEST_F(RawPayloadLimit, LargeUnknownPayloadIsCopiedFromItsSource) {
    Bytes payload(3 << 20);  // three slices and a bit
    for (size_t i = 0; i < payload.size(); i++) payload[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    payload.resize(payload.size() + 5, 0xEE);
    const Bytes big = box("abcd", payload);
    const Bytes small = box("efgh", fill(16, 3));
    auto tf = TreeFile::fromBytes(cat({small, big, box("moov", big)}));
    ASSERT_EQ(tf->read(), "");

    MP4Atom* top = tf->root()->GetChildAtom(1);
    EXPECT_TRUE(top->HasRawPayloadReference());
    EXPECT_EQ(top->GetRawPayloadSize(), payload.size());
    EXPECT_EQ(top->GetNumberOfProperties(), 0u);
    EXPECT_FALSE(tf->root()->GetChildAtom(0)->HasRawPayloadReference());

    // Into memory, and into the very file it was read from (the source's
    // position is kept between slices).
    EXPECT_EQ(writeToMemory(tf->file, top), big);
    EXPECT_EQ(writeToMemory(tf->file, tf->root()->GetChildAtom(2)), box("moov", big));
}

TEST_F(RawPayloadLimit, PayloadCopiedIntoTheSameFile) {
    const Bytes big = box("abcd", fill(1000, 0x5A));
    auto tf = std::make_unique<TreeFile>(
        [&] {
            const std::string p = kelvane::test::scratchDir() + "/same.mp4";
            kelvane::test::writeFile(p, cat({big, box("free", fill(992))}));
            return p;
        }(),
        mp4lib::platform::io::FileProvider::MODE_MODIFY);
    ASSERT_EQ(tf->read(), "");
    MP4Atom* atom = tf->root()->GetChildAtom(0);
    ASSERT_TRUE(atom->HasRawPayloadReference());
    // Rewritten after itself, in the file it is copied from.
    tf->file.SetPosition(big.size());
    atom->Write();
    EXPECT_EQ(tf->file.GetPosition(), 2 * big.size());
    tf.reset();
}

TEST(AtomRead, UnknownBoxOf4GiBIsNeverTruncated) {
    // A sparse file: a 5 GiB unknown box (64-bit size) after a small one.
    const std::string path = kelvane::test::scratchDir() + "/huge.mp4";
    const uint64_t bigSize = (uint64_t(5) << 30);
    {
        Bytes head = cat({box("moov", {}), box64("abcd", {}, bigSize)});
        kelvane::test::writeFile(path, head);
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(8 + bigSize)), 0);
    }
    TreeFile tf(path);
    ASSERT_EQ(tf.read(), "");
    MP4Atom* big = tf.root()->GetChildAtom(1);
    EXPECT_TRUE(big->HasRawPayloadReference());
    EXPECT_EQ(big->GetSize(), bigSize - 16);

    // Refused before a byte is written.
    tf.file.EnableMemoryBuffer(nullptr, 4096);
    const std::string failure = failureOf([&] { big->Write(); });
    uint64_t written = 1;
    tf.file.DisableMemoryBuffer(nullptr, &written);
    EXPECT_EQ(failure, "atom 'abcd' of 5368709112 bytes is too large for a 32-bit atom size");
    EXPECT_EQ(written, 0u);
}

TEST(AtomRead, NestingDepthIsBounded) {
    // 'moov' inside 'moov': a box with 254 ancestors reads, one with 255 fails.
    auto nested = [](int depth) {
        Bytes b = box("moov", {});
        for (int i = 1; i < depth; i++) b = box("moov", b);
        return b;
    };
    LogMute quiet;  // every level misses its 'mvhd' and 'trak'
    {
        auto tf = TreeFile::fromBytes(nested(254));
        ASSERT_EQ(tf->read(), "");
        MP4Atom* atom = tf->root();
        int levels = 0;
        while (atom->GetNumberOfChildAtoms() > 0) {
            atom = atom->GetChildAtom(0);
            levels++;
        }
        EXPECT_EQ(levels, 254);
        EXPECT_EQ(atom->GetDepth(), 254);
    }
    {
        auto tf = TreeFile::fromBytes(nested(255));
        EXPECT_EQ(tf->read(), "assert failure: (m_depth < 255)");
    }
    {
        auto tf = TreeFile::fromBytes(nested(3000));
        EXPECT_EQ(tf->read(), "assert failure: (m_depth < 255)");
    }
}

TEST(AtomRead, PropertyOverrunStopsTheRead) {
    // 'mfhd' needs 8 bytes: with 6 it reads into the next box and is refused.
    {
        auto tf = TreeFile::fromBytes(cat({box("mfhd", fill(6)), box("free", fill(8))}));
        EXPECT_EQ(tf->read(), "atom 'mfhd' is too small; overrun at property: sequenceNumber");
    }
    // At the end of the file the byte layer stops it.
    {
        auto tf = TreeFile::fromBytes(box("mfhd", fill(6)));
        EXPECT_EQ(tf->read(), "not enough bytes, reached end-of-file");
    }
    // A table whose count cannot fit in its box fails before it allocates.
    {
        auto tf = TreeFile::fromBytes(box("stts", cat({fill(4), u32s({0x40000000}), fill(8)})));
        const std::string failure = tf->read();
        EXPECT_NE(failure.find("atom 'stts' is too small"), std::string::npos) << failure;
    }
}

// ---- Writing -------------------------------------------------------------------

TEST(AtomWrite, SizeFormsAndPayloadSize) {
    auto tf = std::make_unique<MP4File>();
    // A test box whose properties take 20 bytes.
    MP4StandardAtom atom(*tf, "maxr");
    atom.AddProperty(new MP4Integer64Property(atom, "extra"));
    atom.AddProperty(new MP4Integer32Property(atom, "more"));
    ASSERT_EQ(atom.GetNumberOfProperties(), 4u);

    tf->EnableMemoryBuffer(nullptr, 4096);
    atom.Write();
    EXPECT_EQ(atom.GetSize(), 20u);
    atom.BeginWrite(true);
    atom.WriteProperties();
    atom.FinishWrite(true);
    EXPECT_EQ(atom.GetSize(), 20u);
    EXPECT_EQ(atom.GetStart(), 28u);
    EXPECT_EQ(atom.GetEnd(), 64u);
    uint8_t* buf = nullptr;
    uint64_t n = 0;
    tf->DisableMemoryBuffer(&buf, &n);
    Bytes out(buf, buf + n);
    MP4Free(buf);
    ASSERT_EQ(n, 64u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), cat({u32s({28}), Bytes{'m', 'a', 'x', 'r'}}));
    EXPECT_EQ(Bytes(out.begin() + 28, out.begin() + 44), cat({u32s({1}), Bytes{'m', 'a', 'x', 'r'}, fill(7), {36}}));
}

TEST(AtomWrite, ThirtyTwoBitOverflow) {
    // A sparse file: the box "reaches" its size by a seek.
    auto tf = TreeFile::create();
    MP4StandardAtom atom(tf->file, "abcd");
    tf->file.SetPosition(16);
    atom.BeginWrite();
    tf->file.SetPosition(16 + 0xFFFFFFFFull);
    atom.FinishWrite();
    EXPECT_EQ(atom.GetSize(), 0xFFFFFFFFull - 8);
    EXPECT_EQ(tf->file.GetPosition(), 16 + 0xFFFFFFFFull);

    atom.BeginWrite();
    tf->file.SetPosition(atom.GetStart() + 0x100000000ull);
    EXPECT_EQ(failureOf([&] { atom.FinishWrite(); }), "32bit data chunk overflow  - 0");
    EXPECT_EQ(tf->file.GetPosition(), atom.GetStart() + 0x100000000ull);

    // The 64-bit form takes it.
    atom.BeginWrite(true);
    tf->file.SetPosition(atom.GetStart() + 0x100000000ull);
    atom.FinishWrite(true);
    EXPECT_EQ(atom.GetSize(), 0x100000000ull - 16);
    tf.reset();
}

TEST(AtomWrite, RewriteInPlace) {
    auto tf = TreeFile::create();
    MP4StandardAtom atom(tf->file, "mfhd");
    atom.Rewrite();  // never written: nothing
    EXPECT_EQ(tf->file.GetPosition(), 0u);
    atom.Write();
    tf->file.WriteUInt32(0xDEADBEEF);
    static_cast<MP4Integer32Property*>(atom.GetProperty(2))->SetValue(77);
    atom.Rewrite();
    EXPECT_EQ(tf->file.GetPosition(), 20u);
    const std::string path = tf->path();
    tf.reset();
    EXPECT_EQ(kelvane::test::readFile(path), cat({box("mfhd", cat({fill(4), u32s({77})})), u32s({0xDEADBEEF})}));
}

// ---- Tree and properties ---------------------------------------------------------

TEST(AtomTree, ChildrenAndDepth) {
    MP4File file;
    MP4Atom* root = MP4Atom::CreateAtom(file, nullptr, nullptr);
    std::unique_ptr<MP4Atom> owner(root);
    MP4Atom* moov = MP4Atom::CreateAtom(file, root, "moov");
    EXPECT_EQ(moov->GetParentAtom(), nullptr);  // the factory does not attach
    root->AddChildAtom(moov);
    EXPECT_EQ(moov->GetParentAtom(), root);
    MP4Atom* trak = MP4Atom::CreateAtom(file, moov, "trak");
    MP4Atom* udta = MP4Atom::CreateAtom(file, moov, "udta");
    moov->AddChildAtom(udta);
    moov->InsertChildAtom(trak, 0);
    EXPECT_EQ(childTypes(moov), (std::vector<std::string>{"trak", "udta"}));
    EXPECT_EQ(root->GetDepth(), 0);
    EXPECT_EQ(moov->GetDepth(), 1);
    EXPECT_EQ(trak->GetDepth(), 2);

    MP4StandardAtom stranger(file, "abcd");
    moov->DeleteChildAtom(&stranger);
    EXPECT_EQ(moov->GetNumberOfChildAtoms(), 2u);
    moov->DeleteChildAtom(trak);
    EXPECT_EQ(childTypes(moov), std::vector<std::string>{"udta"});
    delete trak;

    EXPECT_EQ(failureOf([&] { moov->GetChildAtom(5); }), "illegal array index: 5 of 1");
    EXPECT_EQ(failureOf([&] { moov->AddProperty(nullptr); }), "assert failure: (pProperty)");
}

TEST(AtomTree, VersionAndFlags) {
    MP4File file;
    MP4StandardAtom mfhd(file, "mfhd");
    mfhd.SetVersion(1);
    mfhd.SetFlags(0x123456);
    EXPECT_EQ(mfhd.GetVersion(), 1);
    EXPECT_EQ(mfhd.GetFlags(), 0x123456u);

    // 'btrt' has no version: its first fields stay as they are.
    MP4StandardAtom btrt(file, "btrt");
    btrt.SetVersion(3);
    btrt.SetFlags(5);
    EXPECT_EQ(btrt.GetVersion(), 0);
    EXPECT_EQ(btrt.GetFlags(), 0u);
    EXPECT_EQ(static_cast<MP4Integer32Property*>(btrt.GetProperty(0))->GetValue(), 0u);

    MP4StandardAtom frma(file, "frma");  // one property only
    EXPECT_EQ(failureOf([&] { frma.GetFlags(); }), "illegal array index: 1 of 1");
}

TEST(AtomTree, GenerateCreatesMandatorySingleChildren) {
    MP4File file;
    std::unique_ptr<MP4Atom> trak(MP4Atom::CreateAtom(file, nullptr, "trak"));
    trak->Generate();
    // 'tref', 'edts' and 'udta' are optional; 'tkhd' and 'mdia' are made, and below them in turn.
    EXPECT_EQ(childTypes(trak.get()), (std::vector<std::string>{"tkhd", "mdia"}));
    MP4Atom* mdia = trak->GetChildAtom(1);
    EXPECT_EQ(childTypes(mdia), (std::vector<std::string>{"mdhd", "hdlr", "minf"}));
    MP4Atom* minf = mdia->GetChildAtom(2);
    EXPECT_EQ(childTypes(minf), (std::vector<std::string>{"dinf", "stbl"}));
    EXPECT_EQ(childTypes(minf->GetChildAtom(0)), std::vector<std::string>{"dref"});

    // 'trak' is mandatory in 'moov' but may repeat: not made.
    std::unique_ptr<MP4Atom> moov(MP4Atom::CreateAtom(file, nullptr, "moov"));
    moov->Generate();
    EXPECT_EQ(childTypes(moov.get()), std::vector<std::string>{"mvhd"});

    std::unique_ptr<MP4Atom> stts(MP4Atom::CreateAtom(file, nullptr, "stts"));
    stts->Generate();
    MP4Property* count = nullptr;
    ASSERT_TRUE(stts->FindProperty("stts.entryCount", &count));
    EXPECT_EQ(static_cast<MP4IntegerProperty*>(count)->GetValue(), 0u);
    EXPECT_FALSE(failureOf([&] { static_cast<MP4Integer32Property*>(count)->SetValue(3); }).empty());
}

// ---- Paths ---------------------------------------------------------------------

class AtomPaths : public ::testing::Test {
protected:
    void SetUp() override {
        const Bytes trak0 = box("trak", box("mdia", box("abcd", {})));
        const Bytes trak1 = box("trak", cat({box("mdia", box("efgh", {})), box("mp4x", {1})}));
        const Bytes stts = box("stts", cat({fill(4), u32s({2, 10, 100, 20, 200})}));
        const Bytes trex = box("trex", cat({fill(4), u32s({7, 1, 1024, 0, 0})}));
        tf = TreeFile::fromBytes(cat({box("ftyp", {'i', 's', 'o', 'm', 0, 0, 0, 0}),
                                      box("moov", cat({trak0, trak1, stts, box("mvex", trex)}))}));
        ASSERT_EQ(tf->read(), "");
    }

    MP4Property* property(const char* path, uint32_t* index = nullptr) {
        MP4Property* p = nullptr;
        return tf->root()->FindProperty(path, &p, index) ? p : nullptr;
    }

    std::unique_ptr<TreeFile> tf;
};

TEST_F(AtomPaths, Atoms) {
    MP4RootAtom* root = tf->root();
    MP4Atom* trak1 = root->GetChildAtom(1)->GetChildAtom(1);
    EXPECT_EQ(root->FindAtom("moov.trak[1].mdia"), trak1->GetChildAtom(0));
    EXPECT_EQ(root->FindAtom("moov.trak[5]"), nullptr);
    EXPECT_EQ(root->FindAtom("moov."), root->GetChildAtom(1));
    EXPECT_EQ(root->FindAtom("moov"), root->GetChildAtom(1));
    EXPECT_EQ(root->FindAtom("MOOV.TRAK[1].MDIA"), trak1->GetChildAtom(0));
    EXPECT_EQ(root->FindAtom("moov.*"), root->FindAtom("moov.trak"));
    EXPECT_EQ(root->FindAtom("moov.*[2]"), root->FindAtom("moov.stts"));
    EXPECT_EQ(root->FindAtom("moov.trak[1].*[1]"), trak1->GetChildAtom(1));
    // Only the length of the shorter is compared.
    EXPECT_EQ(root->FindAtom("moov.trak[1].mp4"), trak1->GetChildAtom(1));
    EXPECT_EQ(root->FindAtom("moov.trak[1].mp4xy"), trak1->GetChildAtom(1));
    EXPECT_EQ(root->FindAtom("moov.trak.efgh"), nullptr);  // the first 'trak' is taken
    EXPECT_EQ(root->FindAtom("moov.trak[x].mdia.abcd"), root->FindAtom("moov.trak[0].mdia.abcd"));
    EXPECT_EQ(root->FindAtom("nothing"), nullptr);
    EXPECT_EQ(root->FindAtom(nullptr), nullptr);
    // From an atom, the path starts with its own type.
    EXPECT_EQ(trak1->FindAtom("trak.mdia.efgh"), trak1->GetChildAtom(0)->GetChildAtom(0));
    EXPECT_EQ(trak1->FindAtom("mdia.efgh"), nullptr);

    EXPECT_EQ(tf->file.FindAtom(""), root);
    EXPECT_EQ(tf->file.FindAtom(nullptr), root);
    EXPECT_EQ(tf->file.FindAtom("moov.mvex.trex"), root->FindAtom("moov.mvex.trex"));
}

TEST_F(AtomPaths, Properties) {
    MP4Property* p = property("moov.mvex.trex.defaultSampleDuration");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<MP4IntegerProperty*>(p)->GetValue(), 1024u);
    EXPECT_EQ(property("MOOV.MVEX.TREX.DEFAULTSAMPLEDURATION"), p);
    EXPECT_EQ(property("moov.mvex"), nullptr);
    EXPECT_EQ(property("moov.mvex.trex.nothing"), nullptr);

    // Asked of the atom itself, the path starts with its type.
    MP4Atom* trex = tf->root()->FindAtom("moov.mvex.trex");
    MP4Property* q = nullptr;
    EXPECT_TRUE(trex->FindProperty("trex.defaultSampleDuration", &q));
    EXPECT_EQ(q, p);
    EXPECT_FALSE(trex->FindProperty("defaultSampleDuration", &q));

    // Table columns with an entry index.
    uint32_t index = 99;
    p = property("moov.stts.entries[1].sampleDelta", &index);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(static_cast<MP4IntegerProperty*>(p)->GetValue(index), 200u);
    EXPECT_EQ(property("moov.stts.entries[2].sampleDelta"), nullptr);
    index = 99;
    EXPECT_NE(property("moov.stts.entries.sampleCount", &index), nullptr);
    EXPECT_EQ(index, 99u);
    // The raw bytes of unknown boxes.
    p = property("moov.trak[1].mp4x.data");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetType(), BytesProperty);
}

TEST_F(AtomPaths, PropertyIsFoundBeforeAnyChild) {
    // A test box with a property named like its child.
    struct Box : MP4Atom {
        explicit Box(MP4File& f) : MP4Atom(f, "boxx") {
            AddProperty(new MP4Integer8Property(*this, "free"));
            ExpectChildAtom("free", false, false);
        }
    };
    Box b(tf->file);
    MP4Atom* child = MP4Atom::CreateAtom(tf->file, &b, "free");
    b.AddChildAtom(child);
    MP4Property* p = nullptr;
    ASSERT_TRUE(b.FindProperty("boxx.free", &p));
    EXPECT_EQ(p, b.GetProperty(0));
}

// ---- Dump ----------------------------------------------------------------------

TEST_F(AtomPaths, Dump) {
    {
        LogCapture logs(MP4_LOG_VERBOSE1);
        tf->root()->Dump(0, false);
        const auto& lines = logs.lines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0].text, " type ftyp (ftyp)");
        auto has = [&](const std::string& text) {
            for (const auto& l : lines)
                if (l.text == text) return true;
            return false;
        };
        EXPECT_TRUE(has(" type moov (moov)"));
        EXPECT_TRUE(has("  type trak (moov.trak)"));
        EXPECT_TRUE(has("    type abcd (moov.trak.mdia.abcd)"));
        EXPECT_TRUE(has("   <table entries suppressed>"));
        EXPECT_TRUE(has("    defaultSampleDuration = 1024 (0x00000400)"));
    }
    {
        LogCapture logs(MP4_LOG_VERBOSE2);
        tf->root()->Dump(0, false);
        bool suppressed = false;
        bool row = false;
        for (const auto& l : logs.lines()) {
            suppressed |= l.text.find("<table entries suppressed>") != std::string::npos;
            row |= l.text.find("sampleDelta[1] = 200") != std::string::npos;
        }
        EXPECT_FALSE(suppressed);
        EXPECT_TRUE(row);
    }
}

// ---- Factory -------------------------------------------------------------------

TEST(AtomFactory, Classes) {
    MP4File file;
    auto make = [&](MP4Atom* parent, const std::string& type) {
        return std::unique_ptr<MP4Atom>(MP4Atom::CreateAtom(file, parent, type.c_str()));
    };
    auto root = std::unique_ptr<MP4Atom>(MP4Atom::CreateAtom(file, nullptr, nullptr));
    EXPECT_NE(dynamic_cast<MP4RootAtom*>(root.get()), nullptr);
    EXPECT_TRUE(root->IsRootAtom());
    auto moov = make(root.get(), "moov");
    auto rootBelow = std::unique_ptr<MP4Atom>(MP4Atom::CreateAtom(file, moov.get(), nullptr));
    EXPECT_NE(dynamic_cast<MP4RootAtom*>(rootBelow.get()), nullptr);

    auto freeAtom = make(nullptr, "free");
    EXPECT_NE(dynamic_cast<MP4FreeAtom*>(freeAtom.get()), nullptr);
    auto skip = make(moov.get(), "skip");
    EXPECT_NE(dynamic_cast<MP4FreeAtom*>(skip.get()), nullptr);
    EXPECT_STREQ(skip->GetType(), "skip");
    auto zero = make(nullptr, std::string(4, '\0'));
    EXPECT_NE(dynamic_cast<MP4FreeAtom*>(zero.get()), nullptr);
    EXPECT_STREQ(zero->GetType(), "free");
    auto mdat = make(nullptr, "mdat");
    EXPECT_NE(dynamic_cast<MP4MdatAtom*>(mdat.get()), nullptr);
    EXPECT_EQ(failureOf([&] { mdat->Write(); }), "assert failure: (false)");

    // A type whose first byte is zero but not all of it: a standard atom (of no known type).
    auto halfZero = make(nullptr, std::string("\0abc", 4));
    EXPECT_NE(dynamic_cast<MP4StandardAtom*>(halfZero.get()), nullptr);
    EXPECT_TRUE(halfZero->IsUnknownType());
    EXPECT_TRUE(halfZero->IsRootAtom());

    // Types are compared exactly.
    auto smi = make(nullptr, "smi ");
    EXPECT_TRUE(smi->IsUnknownType());
    auto trakUpper = make(nullptr, "TRAK");
    EXPECT_TRUE(trakUpper->IsUnknownType());

    // The standard table under any parent, also an unexpected one.
    auto moovInIlst = make(moov.get(), "trak");
    EXPECT_FALSE(moovInIlst->IsUnknownType());
    EXPECT_EQ(moovInIlst->GetNumberOfAtomInfos(), 5u);
}

TEST(AtomFactory, ContextRulesFallBackToRawBoxes) {
    // Every direct child of 'ilst' is an item (the item rules are tested with
    // the item classes).
    MP4File file;
    std::unique_ptr<MP4Atom> ilst(MP4Atom::CreateAtom(file, nullptr, "ilst"));
    std::unique_ptr<MP4Atom> item(MP4Atom::CreateAtom(file, ilst.get(), "\xA9nam"));
    EXPECT_NE(dynamic_cast<MP4ItemAtom*>(item.get()), nullptr);
    EXPECT_STREQ(item->GetType(), "\xA9nam");
    std::unique_ptr<MP4Atom> meta(MP4Atom::CreateAtom(file, nullptr, "meta"));
    EXPECT_FALSE(meta->IsUnknownType());
    meta->Generate();
    EXPECT_EQ(childTypes(meta.get()), (std::vector<std::string>{"hdlr", "ilst"}));
    EXPECT_EQ(meta->GetVersion(), 0);
}

TEST(AtomFactory, DescendsFrom) {
    MP4File file;
    std::unique_ptr<MP4Atom> moov(MP4Atom::CreateAtom(file, nullptr, "moov"));
    MP4Atom* udta = MP4Atom::CreateAtom(file, moov.get(), "udta");
    moov->AddChildAtom(udta);
    MP4Atom* meta = MP4Atom::CreateAtom(file, udta, "meta");
    udta->AddChildAtom(meta);
    EXPECT_TRUE(MP4Atom::descendsFrom(meta, "meta"));
    EXPECT_TRUE(MP4Atom::descendsFrom(meta, "moov"));
    EXPECT_FALSE(MP4Atom::descendsFrom(meta, "ilst"));
    EXPECT_FALSE(MP4Atom::descendsFrom(nullptr, "moov"));
}

// ---- Standard table ------------------------------------------------------------

TEST(StandardAtoms, FieldsReadAndWriteBack) {
    struct Case {
        std::string type;
        Bytes payload;
        std::vector<std::pair<std::string, uint64_t>> values;
    };
    const std::vector<Case> cases = {
        {"btrt", u32s({1000, 2000, 3000}), {{"bufferSizeDB", 1000}, {"maxBitrate", 2000}, {"avgBitrate", 3000}}},
        {"trex",
         cat({fill(4), u32s({1, 2, 3, 4, 5})}),
         {{"trackId", 1},
          {"defaultSampleDesriptionIndex", 2},
          {"defaultSampleDuration", 3},
          {"defaultSampleSize", 4},
          {"defaultSampleFlags", 5}}},
        {"hmhd",
         {0, 0, 0, 0, 0, 9, 0, 8, 0, 0, 0, 7, 0, 0, 0, 6, 0, 0, 0, 5},
         {{"maxPduSize", 9}, {"avgPduSize", 8}, {"maxBitRate", 7}, {"avgBitRate", 6}, {"slidingAvgBitRate", 5}}},
        {"co64", cat({fill(4), u32s({2, 0, 1, 1, 0})}), {{"entryCount", 2}, {"entries[1].chunkOffset", 0x100000000}}},
        {"trpy", {0, 0, 0, 1, 0, 0, 0, 2}, {{"bytes", 0x100000002}}},
        {"maxr", u32s({10, 20}), {{"granularity", 10}, {"bytes", 20}}},
        {"iSFM",
         {0, 0, 0, 0, 0x80, 4, 16},
         {{"selective-encryption", 1}, {"key-indicator-length", 4}, {"IV-length", 16}}},
        {"smhd", {0, 0, 0, 0, 0, 0, 0, 0}, {{"version", 0}}},
        {"payt", {0, 0, 0, 96, 3, 'a', 'b', 'c'}, {{"payloadNumber", 96}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const Bytes bytes = box(c.type, c.payload);
        auto tf = TreeFile::fromBytes(bytes);
        LogCapture logs;
        ASSERT_EQ(tf->read(), "");
        // Nothing but the root's own missing 'moov'.
        EXPECT_EQ(logs.lines().size(), 1u) << logs.all();
        MP4Atom* atom = tf->root()->GetChildAtom(0);
        EXPECT_FALSE(atom->IsUnknownType());
        for (const auto& [name, value] : c.values) {
            MP4Property* p = nullptr;
            uint32_t index = 0;
            ASSERT_TRUE(atom->FindProperty((c.type + "." + name).c_str(), &p, &index)) << name;
            EXPECT_EQ(static_cast<MP4IntegerProperty*>(p)->GetValue(index), value) << name;
        }
        EXPECT_EQ(writeToMemory(tf->file, atom), bytes);
    }
    // The counted string of 'payt'.
    auto tf = TreeFile::fromBytes(box("payt", {0, 0, 0, 96, 3, 'a', 'b', 'c'}));
    ASSERT_EQ(tf->read(), "");
    MP4Property* rtpMap = nullptr;
    ASSERT_TRUE(tf->root()->FindProperty("payt.rtpMap", &rtpMap));
    EXPECT_STREQ(static_cast<MP4StringProperty*>(rtpMap)->GetValue(), "abc");
}

TEST(StandardAtoms, TableShapes) {
    MP4File file;
    struct Case {
        const char* type;
        std::vector<std::string> properties;  // top-level property names
        size_t children;
    };
    const std::vector<Case> cases = {
        {"moov", {}, 5},
        {"minf", {}, 7},
        {"tref", {}, 7},
        {"ilst", {}, 52},
        {"meta", {"version", "flags"}, 2},
        {"stsh", {"version", "flags", "entryCount", "entries"}, 0},
        {"esds", {"version", "flags", ""}, 0},
        {"iods", {"version", "flags", ""}, 0},
        {"imif", {"version", "flags", "ipmp_desc"}, 0},
        {"schm", {"version", "flags", "scheme_type", "scheme_version"}, 0},
        {"iKMS", {"version", "flags", "kms_URI"}, 0},
        {"burl", {"base_url"}, 0},
        {"frma", {"data-format"}, 0},
        {"tsro", {"offset"}, 0},
        {"snro", {"offset"}, 0},
        {"tims", {"timeScale"}, 0},
        {"dmax", {"milliSecs"}, 0},
        {"nump", {"packets"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        MP4StandardAtom atom(file, c.type);
        EXPECT_FALSE(atom.IsUnknownType());
        std::vector<std::string> names;
        for (uint32_t i = 0; i < atom.GetNumberOfProperties(); i++) {
            const char* n = atom.GetProperty(i)->GetName();
            names.push_back(n ? n : "");
        }
        EXPECT_EQ(names, c.properties);
        EXPECT_EQ(atom.GetNumberOfAtomInfos(), c.children);
    }
    // Item codes: all optional, each once but '----'.
    MP4StandardAtom ilst(file, "ilst");
    EXPECT_EQ(ilst.FindAtomInfo("----")->m_onlyOne, false);
    EXPECT_EQ(ilst.FindAtomInfo("\xA9nam")->m_onlyOne, true);
    EXPECT_EQ(ilst.FindAtomInfo("xid ")->m_mandatory, false);
    EXPECT_EQ(ilst.FindAtomInfo("folw"), nullptr);
    MP4StandardAtom unknown(file, "cprt");
    EXPECT_TRUE(unknown.IsUnknownType());
    EXPECT_EQ(unknown.GetNumberOfProperties(), 0u);
}

TEST(StandardAtoms, IlstReportsRepeatedItems) {
    // Two ©nam items are reported as multiple; two '----' items are not.
    const Bytes file = box("ilst", cat({box("\xA9nam", {}), box("\xA9nam", {}), box("----", {}), box("----", {})}));
    auto tf = TreeFile::fromBytes(file);
    LogCapture logs;
    ASSERT_EQ(tf->read(), "");
    EXPECT_EQ(logs.count(MP4_LOG_WARNING, "multiple child atoms"), 1u) << logs.all();
}

// ---- The file object's tree operations ----------------------------------------------

TEST(FileAtoms, InsertAddAndDescendants) {
    auto tf = TreeFile::fromBytes(box("moov", box("mvhd", fill(100))));
    ASSERT_EQ(tf->read(), "");
    MP4File& file = tf->file;
    MP4Atom* moov = file.FindAtom("moov");

    MP4Atom* trak = file.AddChildAtom("moov", "trak");
    EXPECT_EQ(trak->GetParentAtom(), moov);
    EXPECT_EQ(childTypes(trak), (std::vector<std::string>{"tkhd", "mdia"}));  // generated
    MP4Atom* mvex = file.InsertChildAtom(moov, "mvex", 0);
    EXPECT_EQ(childTypes(moov), (std::vector<std::string>{"mvex", "mvhd", "trak"}));
    EXPECT_EQ(mvex->GetNumberOfChildAtoms(), 0u);  // 'trex' is mandatory but may repeat

    MP4Atom* rtp = file.AddDescendantAtoms("moov", "udta.hnti.rtp ");
    ASSERT_NE(rtp, nullptr);
    EXPECT_STREQ(rtp->GetType(), "rtp ");
    EXPECT_EQ(file.FindAtom("moov.udta.hnti.rtp "), rtp);
    // Existing atoms are taken, not made again.
    EXPECT_EQ(file.AddDescendantAtoms(moov, "udta.hnti"), file.FindAtom("moov.udta.hnti"));
    EXPECT_EQ(moov->GetNumberOfChildAtoms(), 4u);
    EXPECT_EQ(file.AddDescendantAtoms(moov, ""), nullptr);

    EXPECT_EQ(failureOf([&] { file.AddChildAtom("nothing", "trak"); }), "assert failure: (pParentAtom)");
    EXPECT_EQ(failureOf([&] { file.InsertChildAtom(static_cast<MP4Atom*>(nullptr), "trak", 0); }),
              "assert failure: (pParentAtom)");
    EXPECT_EQ(failureOf([&] { file.AddDescendantAtoms("nothing", "udta"); }), "assert failure: (pAncestorAtom)");
    EXPECT_EQ(failureOf([&] { file.InsertChildAtom(moov, "free", 9); }), "illegal array index");
    EXPECT_EQ(failureOf([&] { file.ReadAtomTree(); }), "assert failure: (m_pRootAtom == __null)");
}

TEST(FileAtoms, Use64Bits) {
    MP4File file;
    EXPECT_FALSE(file.Use64Bits("mdat"));
    file.SetCreateFlags(1);
    EXPECT_TRUE(file.Use64Bits("mdat"));
    EXPECT_TRUE(file.Use64Bits("stbl"));
    EXPECT_FALSE(file.Use64Bits("mvhd"));
    file.SetCreateFlags(2);
    EXPECT_TRUE(file.Use64Bits("tkhd"));
    EXPECT_FALSE(file.Use64Bits("stbl"));
    EXPECT_FALSE(file.Use64Bits("moov"));
}

}  // namespace

// Known boxes keep the bytes their fields and children leave unread and write
// them back after the fields and children.
namespace {

// A 'udta' box reading its children as the core does ('udta' has no class of
// its own in the core).
struct Udta : MP4Atom {
    explicit Udta(MP4File& f) : MP4Atom(f, "udta") { ExpectChildAtom("free", false, false); }

    // Reads the box that starts at offset 0 of the file.
    void readFrom(MP4File& file, uint64_t boxSize) {
        SetStart(0);
        SetEnd(boxSize);
        SetSize(boxSize - 8);
        file.SetPosition(8);
        MP4File::ReadLimitScope limit(file, boxSize);
        Read();
    }
};

TEST(UnreadTail, KnownBoxesWriteTheirTrailingBytesBack) {
    struct Case {
        const char* what;
        Bytes box;
        uint64_t tail;  // bytes kept as the unread tail
    };
    // 'smhd' reads version, flags and 4 reserved bytes; 'stco' a table; 'moov'
    // and 'udta' are read as containers (udta's 4-byte terminator included).
    const std::vector<Case> cases = {
        {"fields", box("smhd", cat({fill(8), {0xDE, 0xAD, 0xBE}})), 3},
        {"table", box("stco", cat({u32s({0, 1, 0x1234}), {1, 2, 3, 4, 5}})), 5},
        {"children", box("moov", cat({box("free", fill(2)), {9, 8, 7, 6, 5}})), 5},
        {"nothing left", box("smhd", fill(8)), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto tf = TreeFile::fromBytes(c.box);
        ASSERT_EQ(tf->read(), "");
        MP4Atom* atom = tf->root()->GetChildAtom(0);
        EXPECT_FALSE(atom->IsUnknownType());
        EXPECT_EQ(atom->GetUnreadTailSize(), c.tail);
        EXPECT_EQ(atom->HasUnreadTail(), c.tail > 0);
        EXPECT_EQ(writeToMemory(tf->file, atom), c.box);
    }
}

TEST(UnreadTail, FollowsChildrenAddedLater) {
    // A 'udta' whose terminator is its tail: a new child goes before it.
    const Bytes udta = box("udta", cat({box("free", {}), u32s({0})}));
    auto tf = TreeFile::fromBytes(udta);
    Udta* atom = new Udta(tf->file);
    std::unique_ptr<MP4Atom> owner(atom);
    atom->readFrom(tf->file, udta.size());
    EXPECT_EQ(tf->file.GetPosition(), udta.size());
    EXPECT_EQ(atom->GetNumberOfChildAtoms(), 1u);
    EXPECT_EQ(atom->GetUnreadTailSize(), 4u);
    EXPECT_EQ(writeToMemory(tf->file, atom), udta);

    MP4Atom* added = MP4Atom::CreateAtom(tf->file, atom, "skip");
    atom->AddChildAtom(added);
    EXPECT_EQ(writeToMemory(tf->file, atom), box("udta", cat({box("free", {}), box("skip", {}), u32s({0})})));

    atom->DiscardUnreadTail();
    EXPECT_FALSE(atom->HasUnreadTail());
    EXPECT_EQ(writeToMemory(tf->file, atom), box("udta", cat({box("free", {}), box("skip", {})})));
}

TEST(UnreadTail, FreeSpaceAndMediaDataKeepNothing) {
    auto tf = TreeFile::fromBytes(cat({box("free", {1, 2, 3}), box("mdat", {4, 5, 6})}));
    ASSERT_EQ(tf->read(), "");
    EXPECT_FALSE(tf->root()->GetChildAtom(0)->HasUnreadTail());
    EXPECT_FALSE(tf->root()->GetChildAtom(1)->HasUnreadTail());
    EXPECT_EQ(writeToMemory(tf->file, tf->root()->GetChildAtom(0)), box("free", {0, 0, 0}));
}

TEST(UnreadTail, LargeTailIsCopiedFromItsSource) {
    struct Limit {
        Limit() { MP4Atom::SetRawPayloadMemoryLimit(16); }
        ~Limit() { MP4Atom::SetRawPayloadMemoryLimit(MP4Atom::kDefaultRawPayloadMemoryLimit); }
    } limit;
    Bytes tail(100000);
    for (size_t i = 0; i < tail.size(); i++) tail[i] = static_cast<uint8_t>(i * 13);
    const Bytes smhd = box("smhd", cat({fill(8), tail}));
    auto tf = TreeFile::fromBytes(cat({smhd, box("moov", {})}));
    ASSERT_EQ(tf->read(), "");
    MP4Atom* atom = tf->root()->GetChildAtom(0);
    EXPECT_TRUE(atom->HasRawPayloadReference());
    EXPECT_EQ(atom->GetUnreadTailSize(), tail.size());
    EXPECT_EQ(writeToMemory(tf->file, atom), smhd);
}

TEST(UnreadTail, TruncatedBoxKeepsNoTailAndDoesNotFail) {
    // The box is cut back to the end of the file; what is there is kept.
    const Bytes smhd = box("smhd", cat({fill(8), {1, 2}}), 100);
    auto tf = TreeFile::fromBytes(smhd);
    ASSERT_EQ(tf->read(), "");
    MP4Atom* atom = tf->root()->GetChildAtom(0);
    EXPECT_EQ(atom->GetUnreadTailSize(), 2u);
    EXPECT_EQ(writeToMemory(tf->file, atom), box("smhd", cat({fill(8), {1, 2}})));
}

}  // namespace
