// The cover-art item: listing, adding, replacing and removing images of a real
// file, with the image types found from their bytes, checked with the box
// walker and AtomicParsley's extraction.
#include <gtest/gtest.h>

#include "boxwalk.h"
#include "bytes.h"
#include "failureOf.h"
#include "itmf/CoverArtBox.h"
#include "libraryFile.h"
#include "mp4craft.h"
#include "testsupport.h"
#include "toolOutput.h"

using namespace kelvane::test;
using namespace mp4lib::impl;
using namespace mp4lib::impl::itmf;

namespace {

// An Item borrowing the bytes (the test keeps them alive).
CoverArtBox::Item borrowed(const Bytes& bytes, BasicType type = BT_UNDEFINED) {
    // The Item holds a bare pointer into bytes, so nothing is copied here. The cast is needed
    // because buffer is a pointer to non-const. With the default BT_UNDEFINED the library has to
    // find the type from the bytes.
    CoverArtBox::Item item;
    item.type = type;
    item.buffer = const_cast<uint8_t*>(bytes.data());
    item.size = static_cast<uint32_t>(bytes.size());
    return item;
}

// Copies the image out so that it is compared by content and not by address; a null buffer gives
// an empty result.
Bytes bytesOfItem(const CoverArtBox::Item& item) {
    return item.buffer ? Bytes(item.buffer, item.buffer + item.size) : Bytes();
}

}  // namespace

TEST(ItmfCoverArt, AddListAndExtractWithAtomicParsley) {
    const Bytes jpeg = kelvane::test::readFile(kelvane::test::media::coverJpeg());
    const Bytes png = kelvane::test::readFile(kelvane::test::media::coverPng());
    const Bytes odd = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    const std::string path = bareCopy(kelvane::test::media::h264Aac());
    {
        auto file = openModify(path);
        CoverArtBox::ItemList none;
        // These calls return true on failure, so EXPECT_FALSE means success. Listing a file
        // without cover art succeeds with an empty list, while removing or getting an image that
        // is not there fails.
        EXPECT_FALSE(CoverArtBox::list(*file, none));
        EXPECT_TRUE(none.empty());
        EXPECT_TRUE(CoverArtBox::remove(*file));
        CoverArtBox::Item got;
        EXPECT_TRUE(CoverArtBox::get(*file, got, 0));

        // The first two types come from the leading bytes. The third add passes PNG bytes as
        // BT_JPEG and is listed as JPEG; the twelve bytes of odd match no image signature and are
        // listed as BT_IMPLICIT.
        EXPECT_FALSE(CoverArtBox::add(*file, borrowed(jpeg)));
        EXPECT_FALSE(CoverArtBox::add(*file, borrowed(png)));
        EXPECT_FALSE(CoverArtBox::add(*file, borrowed(png, BT_JPEG)));  // the given type wins
        EXPECT_FALSE(CoverArtBox::add(*file, borrowed(odd)));

        CoverArtBox::ItemList items;
        EXPECT_FALSE(CoverArtBox::list(*file, items));
        ASSERT_EQ(items.size(), 4u);
        EXPECT_EQ(items[0].type, BT_JPEG);
        EXPECT_EQ(items[1].type, BT_PNG);
        EXPECT_EQ(items[2].type, BT_JPEG);
        EXPECT_EQ(items[3].type, BT_IMPLICIT);
        // A listed Item owns its buffer. A copied list therefore needs buffers of its own, or both
        // lists would free the same memory.
        EXPECT_TRUE(items[0].autofree);
        EXPECT_EQ(bytesOfItem(items[0]), jpeg);
        EXPECT_EQ(bytesOfItem(items[1]), png);
        EXPECT_EQ(bytesOfItem(items[3]), odd);

        // Copies of owning Items own duplicates.
        CoverArtBox::ItemList copy = items;
        EXPECT_NE(copy[0].buffer, items[0].buffer);
        EXPECT_EQ(bytesOfItem(copy[0]), jpeg);

        // Replace image 2 with the PNG, typed from its bytes; drop the odd one.
        EXPECT_FALSE(CoverArtBox::set(*file, borrowed(png), 2));
        // Indexes start at 0, so with four images 4 is one past the end. Removing image 3 leaves
        // three, which puts the second removal of index 3 past the end as well.
        EXPECT_TRUE(CoverArtBox::set(*file, borrowed(png), 4));
        EXPECT_FALSE(CoverArtBox::remove(*file, 3));
        EXPECT_TRUE(CoverArtBox::remove(*file, 3));
        file->Close();
    }

    std::vector<WalkedItem> walked = walkItems(path);
    // The images share one covr item, with one data box each. Image 2 was added as JPEG (13) and
    // is 14 here, because the replacement was typed anew from its PNG bytes.
    ASSERT_EQ(walked.size(), 1u);
    EXPECT_EQ(walked[0].code, "covr");
    ASSERT_EQ(walked[0].data.size(), 3u);
    EXPECT_EQ(walked[0].data[0].typeCode, 13);
    EXPECT_EQ(walked[0].data[1].typeCode, 14);
    EXPECT_EQ(walked[0].data[2].typeCode, 14);
    EXPECT_EQ(walked[0].data[2].value, png);

    // AtomicParsley extracts the images as they were written.
    EXPECT_EQ(extractedArtwork(path), (std::vector<Bytes>{jpeg, png, png}));
}

TEST(ItmfCoverArt, RemovingTheLastImageRemovesTheItem) {
    const Bytes a = {0xFF, 0xD8, 0xFF, 0xE0, 1}, b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 2};
    const std::string path =
        withItems(kelvane::test::media::h264Aac(),
                  {itemBox("\251nam", {textData("t")}), itemBox("covr", {dataBox(13, a), dataBox(14, b)})});
    {
        auto file = openModify(path);
        // Image b moves down to index 0 once a is gone, so the second removal uses index 0 again.
        // That one empties the item, and the whole covr box goes with it.
        EXPECT_FALSE(CoverArtBox::remove(*file, 0));
        CoverArtBox::ItemList items;
        CoverArtBox::list(*file, items);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(bytesOfItem(items[0]), b);
        EXPECT_FALSE(CoverArtBox::remove(*file, 0));
        EXPECT_EQ(file->FindAtom("moov.udta.meta.ilst.covr"), nullptr);
        file->Close();
    }
    EXPECT_EQ(walkCodes(path), (std::vector<std::string>{"\251nam"}));
}

TEST(ItmfCoverArt, RemoveAllAndTwoCoverItems) {
    const Bytes a = {1}, b = {2}, c = {3};
    const std::string path = withItems(kelvane::test::media::h264Aac(),
                                       {itemBox("covr", {dataBox(13, a), dataBox(13, b)}),
                                        itemBox("\251nam", {textData("t")}), itemBox("covr", {dataBox(14, c)})});
    {
        auto file = openModify(path);
        // Only the first cover-art item is seen.
        CoverArtBox::ItemList items;
        // The file holds three images, but the list has two: a and b of the first covr item.
        CoverArtBox::list(*file, items);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(bytesOfItem(items[1]), b);
        // Without an index the whole first item goes, not just one image. The second covr item
        // then becomes the first, so the next list shows c. Its size of 1 also shows that list
        // replaces the old contents of items.
        EXPECT_FALSE(CoverArtBox::remove(*file));
        CoverArtBox::list(*file, items);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(bytesOfItem(items[0]), c);
        file->Close();
    }
    EXPECT_EQ(walkCodes(path), (std::vector<std::string>{"\251nam", "covr"}));
}

TEST(ItmfCoverArt, ChangesThroughAReadHandleAreRefused) {
    const std::string path = withItems(kelvane::test::media::h264Aac(), {itemBox("covr", {dataBox(13, {1, 2, 3})})});
    auto file = openRead(path);
    const Bytes x = {9};
    const std::string readMode = "operation not permitted in read mode";
    // Image 0 exists, so the set and the remove fail because of the read mode and not because of a
    // bad index.
    EXPECT_NE(failureTextOf([&] { CoverArtBox::add(*file, borrowed(x)); }).find(readMode), std::string::npos);
    EXPECT_NE(failureTextOf([&] { CoverArtBox::set(*file, borrowed(x), 0); }).find(readMode), std::string::npos);
    EXPECT_NE(failureTextOf([&] { CoverArtBox::remove(*file, 0); }).find(readMode), std::string::npos);
    CoverArtBox::ItemList items;
    // The image still reads as 1, 2, 3 through the same handle, so the refused calls left the item
    // in memory as it was.
    CoverArtBox::list(*file, items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(bytesOfItem(items[0]), (Bytes{1, 2, 3}));
    file->Close();
}
