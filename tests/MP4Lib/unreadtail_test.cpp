// Known boxes keep the bytes their fields and children leave unread and write
// them back after the fields and children.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "atom_testutil.h"

using namespace atomtest;
using namespace mp4lib::impl;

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
