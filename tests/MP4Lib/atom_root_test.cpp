// The root atom's two write orders, checked with the independent box walker.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boxwalk.h"
#include "bytes.h"
#include "failureOf.h"
#include "libraryFile.h"
#include "logCapture.h"

using namespace kelvane::test;
using namespace mp4lib::impl;
using kelvane::test::BoxTree;

namespace {

// A tree to write: a root with the given top-level types. 'ftyp' carries 8
// bytes of brands in a bytes property (its own class is not needed for the
// order), 'moov' is generated, 'udta' holds an empty box "ud0x", "ud1x", ...
class RootWrite : public ::testing::Test {
protected:
    // Makes a fresh file and root and adds the children in the order given, so child indexes in
    // the tests follow the list. A test may call it again to start over, but udtaCount carries on
    // from the earlier tree.
    void build(const std::vector<std::string>& types) {
        tf = TreeFile::create();
        // With neither parent nor type, CreateAtom() makes the root atom, which is what the cast
        // relies on.
        root.reset(static_cast<MP4RootAtom*>(MP4Atom::CreateAtom(tf->file, nullptr, nullptr)));
        for (const std::string& type : types) {
            // The 'ftyp' is a plain box holding raw brands, so that it can grow by any size.
            MP4Atom* atom = type == "ftyp" ? new MP4StandardAtom(tf->file, "ftyp")
                                           : MP4Atom::CreateAtom(tf->file, root.get(), type.c_str());
            root->AddChildAtom(atom);
            if (type == "ftyp") {
                ftypData = new MP4BytesProperty(*atom, "data", 0);
                const Bytes brands = {'i', 's', 'o', 'm', 0, 0, 0, 1};
                ftypData->SetValue(brands.data(), static_cast<uint32_t>(brands.size()));
                atom->AddProperty(ftypData);
            } else if (type == "udta") {
                // An empty box as its child, as raw bytes.
                auto* data = new MP4BytesProperty(*atom, "data", 0);
                // The single digit keeps the type at four characters, which holds for up to ten
                // 'udta' boxes. An empty box is just its 8-byte header, so each 'udta' comes to 16
                // bytes in the file.
                const Bytes value = box(std::string("ud") + char('0' + udtaCount++) + "x", {});
                data->SetValue(value.data(), 8);
                atom->AddProperty(data);
            } else {
                atom->Generate();
            }
        }
    }

    // The ftyp data grows (a brand is added) by n bytes.
    void growFtyp(size_t n) {
        // Starts again from the original eight bytes, so n is the growth over what build() set,
        // not over an earlier call.
        Bytes brands = {'i', 's', 'o', 'm', 0, 0, 0, 1};
        brands.resize(brands.size() + n, 'x');
        ftypData->SetValue(brands.data(), static_cast<uint32_t>(brands.size()));
    }

    // Ends the writing and reads the result back from disk. The path is copied first because tf is
    // gone after the reset, so tests must make their checks on tf->file before calling this.
    BoxTree finish() {
        const std::string path = tf->path();
        tf.reset();
        return BoxTree::fromFile(path);
    }

    static std::vector<std::pair<std::string, uint64_t>> layout(const BoxTree& tree) {
        std::vector<std::pair<std::string, uint64_t>> out;
        for (const auto& b : tree.boxes()) out.push_back({b.type, b.size});
        return out;
    }

    // Members are destroyed in reverse order, so at the end of a test root goes before the file
    // its atoms were created with, unless finish() has already released that file.
    std::unique_ptr<TreeFile> tf;
    std::unique_ptr<MP4RootAtom> root;
    // Stays null unless build() was given an 'ftyp', so growFtyp() needs a tree that has one.
    MP4BytesProperty* ftypData = nullptr;
    int udtaCount = 0;
};

const Bytes kSamples(1000, 0xAB);

TEST_F(RootWrite, StreamingOrderReservesFreeSpaceAfterFtyp) {
    build({"ftyp", "mdat", "moov"});
    root->BeginWrite();
    // The 'ftyp' is 8 + 8 bytes, the free box an 8-byte header with 128 reserved bytes, and the
    // last 8 are the 'mdat' header. The position is then 160, where the samples begin.
    EXPECT_EQ(tf->file.GetPosition(), 16u + 136u + 8u);
    tf->file.WriteBytes(kSamples.data(), static_cast<uint32_t>(kSamples.size()));
    root->FinishWrite();
    // GetSize() leaves out the box header, while the walker reports whole boxes, hence the added
    // 8.
    const uint64_t moovSize = root->FindAtom("moov")->GetSize() + 8;

    const BoxTree tree = finish();
    ASSERT_TRUE(tree.sound());
    EXPECT_EQ(layout(tree), (std::vector<std::pair<std::string, uint64_t>>{
                                {"ftyp", 16}, {"free", 136}, {"mdat", 1008}, {"moov", moovSize}, {"free", 136}}));
    EXPECT_EQ(tree.boxes()[2].offset, 152u);
    EXPECT_EQ(tree.payload(tree.boxes()[2]), kSamples);
}

TEST_F(RootWrite, FtypGrowthIsTakenFromTheFreeSpace) {
    // The second value uses up the whole reserve: the 'ftyp' becomes 144 bytes and the free box
    // shrinks to its bare 8-byte header, still adding up to 152.
    for (size_t growth : {4u, 128u}) {
        SCOPED_TRACE(growth);
        udtaCount = 0;
        build({"ftyp", "mdat", "moov"});
        root->BeginWrite();
        tf->file.WriteBytes(kSamples.data(), static_cast<uint32_t>(kSamples.size()));
        growFtyp(growth);
        root->FinishWrite();
        // Released while tf still holds the file; finish() drops tf next.
        root.reset();

        const BoxTree tree = finish();
        ASSERT_TRUE(tree.sound()) << tree.problems()[0];
        ASSERT_EQ(tree.boxes().size(), 5u);
        EXPECT_EQ(tree.boxes()[0].size, 16 + growth);
        EXPECT_EQ(tree.boxes()[1].size, 136 - growth);
        EXPECT_EQ(tree.boxes()[2].offset, 152u);  // the media data did not move
        // The free box at the end shrinks by the same amount as the one after 'ftyp'.
        EXPECT_EQ(tree.boxes()[4].size, 136 - growth);
    }
}

TEST_F(RootWrite, FtypGrownPastTheReserveKeepsTheOldFtyp) {
    build({"ftyp", "mdat", "moov"});
    root->BeginWrite();
    tf->file.WriteBytes(kSamples.data(), static_cast<uint32_t>(kSamples.size()));
    // One byte more than the reserve, the smallest growth that no longer fits.
    growFtyp(129);
    // The message goes to standard output rather than to the log, so the call has to run inside
    // the capture.
    const std::string out = captureStdout([&] { root->FinishWrite(); });
    EXPECT_NE(out.find("ftyp atom grew by 129 bytes, more than the 128 bytes reserved for it"), std::string::npos)
        << out;
    root.reset();
    // Nothing was overwritten: the first 'ftyp', the reserved box and the media
    // data stand as they were, and the movie header follows them.
    const BoxTree tree = finish();
    ASSERT_TRUE(tree.sound()) << tree.problems()[0];
    EXPECT_EQ(tree.topLevelTypes(), (std::vector<std::string>{"ftyp", "free", "mdat", "moov", "free"}));
    EXPECT_EQ(tree.boxes()[0].size, 16u);
    EXPECT_EQ(tree.boxes()[1].size, 136u);
    EXPECT_EQ(tree.boxes()[2].offset, 152u);
    EXPECT_EQ(tree.payload(tree.boxes()[2]), kSamples);
}

TEST_F(RootWrite, WithoutFtypNothingIsReserved) {
    build({"mdat", "moov"});
    root->BeginWrite();
    // Just the 'mdat' header. Without an 'ftyp' there is no free box after it, and none at the end
    // of the file either.
    EXPECT_EQ(tf->file.GetPosition(), 8u);
    tf->file.WriteBytes(kSamples.data(), static_cast<uint32_t>(kSamples.size()));
    root->FinishWrite();
    const BoxTree tree = finish();
    EXPECT_EQ(tree.topLevelTypes(), (std::vector<std::string>{"mdat", "moov"}));
    EXPECT_EQ(tree.boxes()[0].offset, 0u);
}

TEST_F(RootWrite, LargeDataUsesThe64BitMdatHeader) {
    build({"ftyp", "mdat", "moov"});
    // Has to be set before BeginWrite(), which writes the 'mdat' header and thereby fixes its
    // size. The header then takes 16 bytes: the usual 8 and a 64-bit size.
    tf->file.SetCreateFlags(1);
    root->BeginWrite();
    EXPECT_EQ(tf->file.GetPosition(), 152u + 16u);
    tf->file.WriteBytes(kSamples.data(), static_cast<uint32_t>(kSamples.size()));
    root->FinishWrite();
    const BoxTree tree = finish();
    ASSERT_TRUE(tree.sound());
    const auto& mdat = tree.boxes()[2];
    EXPECT_TRUE(mdat.largeSize);
    EXPECT_EQ(mdat.headerSize, 16u);
    EXPECT_EQ(mdat.size, 1016u);
}

TEST_F(RootWrite, TheLastMdatIsWritten) {
    build({"ftyp", "mdat", "mdat", "moov"});
    // The index counts children of every type from zero: 'ftyp' is 0 and the two 'mdat' boxes are
    // 1 and 2.
    EXPECT_EQ(root->GetLastMdatIndex(), 2u);
    root->BeginWrite();
    tf->file.WriteBytes(kSamples.data(), static_cast<uint32_t>(kSamples.size()));
    root->FinishWrite();
    EXPECT_EQ(root->GetChildAtom(2)->GetStart(), 152u);
    EXPECT_EQ(root->GetChildAtom(1)->GetEnd(), 0u);  // never written
    const BoxTree tree = finish();
    EXPECT_EQ(tree.topLevelTypes(), (std::vector<std::string>{"ftyp", "free", "mdat", "moov", "free"}));
}

TEST_F(RootWrite, OptimalOrder) {
    build({"ftyp", "free", "mdat", "moov", "udta", "skip", "udta"});
    root->BeginOptimalWrite();
    // Kept to show that finishing rewrites 'moov' in the place it was first given.
    const uint64_t moovStart = root->FindAtom("moov")->GetStart();
    tf->file.WriteBytes(kSamples.data(), static_cast<uint32_t>(kSamples.size()));
    root->FinishOptimalWrite();
    EXPECT_EQ(root->FindAtom("moov")->GetStart(), moovStart);
    // The file is left at the end of 'moov', not at the end of the media data that lies after it.
    EXPECT_EQ(tf->file.GetPosition(), root->FindAtom("moov")->GetEnd());

    const BoxTree tree = finish();
    ASSERT_TRUE(tree.sound());
    // The 'free' and 'skip' given to build() are not carried over as such: one free box of
    // computed size follows 'moov', both 'udta' keep their order, and the media data comes last.
    EXPECT_EQ(tree.topLevelTypes(), (std::vector<std::string>{"ftyp", "moov", "free", "udta", "udta", "mdat"}));
    // The division drops the remainder: a 'moov' of 1000 bytes would give 4096 + 62 = 4158, the
    // free box's own header included.
    EXPECT_EQ(tree.boxes()[2].size, 4096 + tree.boxes()[1].size / 16);  // padding for retags
    EXPECT_EQ(tree.payload(tree.boxes()[3]), box("ud0x", {}));
    EXPECT_EQ(tree.payload(tree.boxes()[4]), box("ud1x", {}));
    EXPECT_EQ(tree.payload(tree.boxes()[5]), kSamples);
}

TEST_F(RootWrite, OptimalOrderRefusesAMoovThatChangedSize) {
    build({"ftyp", "mdat", "moov"});
    root->BeginOptimalWrite();
    // The new child makes 'moov' larger than the room written for it. Since other boxes already
    // follow, a larger one would run over them, so the sizes must agree.
    tf->file.AddChildAtom(root->FindAtom("moov"), "mvex");
    EXPECT_EQ(failureOf([&] { root->FinishOptimalWrite(); }), "assert failure: (oldSize == newSize)");
}

TEST_F(RootWrite, MissingBoxes) {
    build({"ftyp", "moov"});
    EXPECT_EQ(failureOf([&] { root->GetLastMdatIndex(); }), "assert failure: (false)");
    EXPECT_EQ(failureOf([&] { root->BeginOptimalWrite(); }), "assert failure: (false)");
    // With an 'mdat' but no 'moov', beginning succeeds and the lack shows only at the finish.
    build({"ftyp", "mdat"});
    root->BeginOptimalWrite();
    EXPECT_EQ(failureOf([&] { root->FinishOptimalWrite(); }), "assert failure: (i < size)");
    root.reset();
}

TEST_F(RootWrite, WriteAtomTypeComparesExactly) {
    build({"udta", "UDTA", "udta"});
    // With true, only the first match is written, 16 bytes. With false, both 'udta' are written,
    // adding 32 for a total of 48; 'UDTA' differs in case and adds nothing.
    root->WriteAtomType("udta", true);
    EXPECT_EQ(tf->file.GetPosition(), 16u);
    root->WriteAtomType("udta", false);
    EXPECT_EQ(tf->file.GetPosition(), 48u);
    root->Write();  // nothing
    EXPECT_EQ(tf->file.GetPosition(), 48u);
}

}  // namespace
