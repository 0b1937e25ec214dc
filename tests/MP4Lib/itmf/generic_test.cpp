// Generic iTunes items: listing, adding, replacing and removing items of a
// real file's item list, checked with the independent box walker and
// AtomicParsley; hand-made item lists for the odd shapes.
#include <gtest/gtest.h>

#include <cstring>

#include "boxwalk.h"
#include "bytes.h"
#include "failureOf.h"
#include "itmf/generic.h"
#include "libraryFile.h"
#include "mp4craft.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "logCapture.h"

using namespace kelvane::test;
using namespace mp4lib::impl;
using namespace mp4lib::impl::itmf;

namespace {

// Frees a list together with the records in it, so an element must not be freed on its own. A List
// made inside an expression lives until the end of that statement, which is long enough to read
// its size.
struct ListDeleter {
    void operator()(MP4ItmfItemList* l) const { genericItemListFree(l); }
};
using List = std::unique_ptr<MP4ItmfItemList, ListDeleter>;

// For single records from genericItemAlloc. The elements of a list belong to their list and must
// not be put into an Item.
struct ItemDeleter {
    void operator()(MP4ItmfItem* i) const { genericItemFree(i); }
};
using Item = std::unique_ptr<MP4ItmfItem, ItemDeleter>;

// The text goes into records that are released with the C allocator, so it has to come from malloc
// and not from new. The extra byte holds the terminating zero.
char* mallocText(const std::string& s) {
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// Overwrites the value pointer without freeing what it held, so a value that is already there must
// be freed first. The record takes over the new memory. One byte more than needed is asked for, so
// that an empty value still gets a block of its own; valueSize keeps the true length.
void setValue(MP4ItmfData& d, MP4ItmfBasicType type, const std::string& value) {
    d.typeCode = type;
    d.valueSize = static_cast<uint32_t>(value.size());
    d.value = static_cast<uint8_t*>(std::malloc(value.size() + 1));
    std::memcpy(d.value, value.data(), value.size());
}

// The value has no terminating zero, so its length comes from valueSize. A null value reads as
// empty text.
std::string valueOf(const MP4ItmfData& d) {
    return d.value ? std::string(reinterpret_cast<const char*>(d.value), d.valueSize) : "";
}

// A freeform record as the muxing framework builds it.
Item freeformRecord(const std::string& mean, const std::string& name, const std::string& value) {
    // One data entry is allocated with the record, so elements[0] exists and can be filled at
    // once.
    Item item(genericItemAlloc("----", 1));
    item->mean = mallocText(mean);
    item->name = mallocText(name);
    setValue(item->dataList.elements[0], MP4_ITMF_BT_UTF8, value);
    return item;
}

}  // namespace

TEST(ItmfGeneric, AddToFileWithoutItemListCreatesUserDataAndReadsBack) {
    const std::string path = bareCopy(kelvane::test::media::h264Aac());
    {
        auto file = openModify(path);
        // A file without an item list gives an empty list and not a null pointer, so the results
        // can be used without a test.
        EXPECT_EQ(List(genericGetItems(*file))->size, 0u);
        EXPECT_EQ(List(genericGetItemsByCode(*file, "covr"))->size, 0u);
        EXPECT_EQ(List(genericGetItemsByMeaning(*file, "com.apple.iTunes", ""))->size, 0u);

        // The temporary record is freed at the end of this statement. The item is still read back
        // below, so the file does not depend on the record after the add.
        EXPECT_TRUE(genericAddItem(*file, freeformRecord("com.apple.iTunes", "iTunEXTC", "us-tv|TV-14|500|").get()));
        Item title(genericItemAlloc("\251nam", 3));
        setValue(title->dataList.elements[0], MP4_ITMF_BT_UTF8, "first");
        setValue(title->dataList.elements[1], MP4_ITMF_BT_UTF8, "second");
        setValue(title->dataList.elements[2], MP4_ITMF_BT_INTEGER, "3");
        // The four bytes of the locale all differ, so a wrong byte order would show when it is
        // read back.
        title->dataList.elements[2].locale = 0x01020304;
        title->dataList.elements[2].typeSetIdentifier = 7;
        EXPECT_TRUE(genericAddItem(*file, title.get()));
        file->Close();
    }

    // udta is the last child of moov, meta holds the 'mdir' handler, then ilst.
    kelvane::test::BoxTree tree = kelvane::test::BoxTree::fromFile(path);
    const kelvane::test::Box* moov = tree.find("moov");
    ASSERT_NE(moov, nullptr);
    EXPECT_EQ(moov->children.back().type, "udta");
    const kelvane::test::Box* meta = tree.find("moov.udta.meta");
    ASSERT_NE(meta, nullptr);
    ASSERT_EQ(meta->children.size(), 2u);
    EXPECT_EQ(meta->children[0].type, "hdlr");
    EXPECT_EQ(meta->children[1].type, "ilst");
    // The handler type follows four bytes of version and flags and four more bytes, so it fills
    // bytes 8 to 11. The size is checked first because the iterators reach up to 12.
    Bytes hdlr = tree.payload(meta->children[0]);
    ASSERT_GE(hdlr.size(), 12u);
    EXPECT_EQ(std::string(hdlr.begin() + 8, hdlr.begin() + 12), "mdir");

    std::vector<WalkedItem> items = walkItems(path);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].code, "----");
    EXPECT_EQ(items[0].mean, "com.apple.iTunes");
    EXPECT_EQ(items[0].name, "iTunEXTC");
    ASSERT_EQ(items[1].data.size(), 3u);
    EXPECT_EQ(std::string(items[1].data[1].value.begin(), items[1].data[1].value.end()), "second");
    // MP4_ITMF_BT_INTEGER is written as 21, although the value here is the text "3": the type
    // given in the record is stored without a look at the value.
    EXPECT_EQ(items[1].data[2].typeCode, 21);
    EXPECT_EQ(items[1].data[2].typeSet, 7);
    EXPECT_EQ(items[1].data[2].locale, 0x01020304u);

    // Two outside programs read the freeform item as well, so the check does not rest on the
    // library or on the box walker alone.
    std::vector<std::string> ap = atomicParsleyTags(path);
    EXPECT_NE(std::find(ap.begin(), ap.end(), "Atom \"----\" [com.apple.iTunes;iTunEXTC] contains: us-tv|TV-14|500|"),
              ap.end());
    EXPECT_EQ(ffprobeTags(path)["iTunEXTC"], "us-tv|TV-14|500|");

    // Read back through the library.
    auto file = openRead(path);
    List all(genericGetItems(*file));
    ASSERT_EQ(all->size, 2u);
    // The handle ties the record to its box in the open file; set and remove need it to find the
    // box again.
    EXPECT_NE(all->elements[0].handle, nullptr);
    EXPECT_STREQ(all->elements[0].code, "----");
    EXPECT_STREQ(all->elements[0].mean, "com.apple.iTunes");
    EXPECT_STREQ(all->elements[0].name, "iTunEXTC");
    ASSERT_EQ(all->elements[0].dataList.size, 1u);
    EXPECT_EQ(all->elements[0].dataList.elements[0].typeCode, MP4_ITMF_BT_UTF8);
    EXPECT_EQ(valueOf(all->elements[0].dataList.elements[0]), "us-tv|TV-14|500|");
    ASSERT_EQ(all->elements[1].dataList.size, 3u);
    EXPECT_EQ(valueOf(all->elements[1].dataList.elements[0]), "first");
    EXPECT_EQ(valueOf(all->elements[1].dataList.elements[1]), "second");
    EXPECT_EQ(all->elements[1].dataList.elements[2].locale, 0x01020304u);
    // The meaning is filled in for freeform items. An ordinary code such as the title leaves it
    // null.
    EXPECT_EQ(all->elements[1].mean, nullptr);

    // An empty name matches any name, while a given one has to be equal. The meaning is compared
    // in full and with its case: neither the capital letters nor the text one letter short finds
    // the item.
    EXPECT_EQ(List(genericGetItemsByMeaning(*file, "com.apple.iTunes", ""))->size, 1u);
    EXPECT_EQ(List(genericGetItemsByMeaning(*file, "com.apple.iTunes", "iTunEXTC"))->size, 1u);
    EXPECT_EQ(List(genericGetItemsByMeaning(*file, "com.apple.iTunes", "iTunMOVI"))->size, 0u);
    EXPECT_EQ(List(genericGetItemsByMeaning(*file, "COM.APPLE.ITUNES", ""))->size, 0u);
    EXPECT_EQ(List(genericGetItemsByMeaning(*file, "com.apple.iTune", ""))->size, 0u);
    EXPECT_EQ(List(genericGetItemsByCode(*file, "\251nam"))->size, 1u);
    EXPECT_EQ(List(genericGetItemsByCode(*file, "\251NAM"))->size, 0u);
    file->Close();
}

TEST(ItmfGeneric, HandMadeShapesReadAsTheyStand) {
    const std::string path =
        withItems(kelvane::test::media::h264Aac(),
                  {
                      itemBox("----", {textData("orphan value")}),            // no 'mean'
                      itemBox("----", {fullTextBox("mean", "org.example")}),  // mean, no name, no data
                      itemBox("\251nam", {}),                                 // no data at all
                      itemBox("\251cmt", {dataBox(1, {})}),                   // an empty value
                      itemBox("covr", {dataBox(13, {1, 2})}),
                      itemBox("covr", {dataBox(14, {3}), dataBox(13, {4})}),
                  });
    auto file = openRead(path);
    List all(genericGetItems(*file));
    ASSERT_EQ(all->size, 6u);
    EXPECT_STREQ(all->elements[0].code, "----");
    // Without a 'mean' box the freeform item is listed by its code alone. Its data box is not read
    // either, so the list of values is empty although the file holds "orphan value".
    EXPECT_EQ(all->elements[0].mean, nullptr);
    EXPECT_EQ(all->elements[0].name, nullptr);
    EXPECT_EQ(all->elements[0].dataList.size, 0u);
    EXPECT_STREQ(all->elements[1].mean, "org.example");
    EXPECT_EQ(all->elements[1].name, nullptr);
    EXPECT_EQ(all->elements[1].dataList.size, 0u);
    // An item without a data box has no values at all, whereas one with an empty data box has a
    // single value with a null pointer and size 0. Code that reads values must expect both.
    EXPECT_EQ(all->elements[2].dataList.size, 0u);
    ASSERT_EQ(all->elements[3].dataList.size, 1u);
    EXPECT_EQ(all->elements[3].dataList.elements[0].value, nullptr);
    EXPECT_EQ(all->elements[3].dataList.elements[0].valueSize, 0u);

    List covers(genericGetItemsByCode(*file, "covr"));
    // Items with the same code stay separate and keep their order in the file; their values are
    // not joined into one record.
    ASSERT_EQ(covers->size, 2u);
    EXPECT_EQ(covers->elements[0].dataList.size, 1u);
    EXPECT_EQ(covers->elements[1].dataList.size, 2u);
    EXPECT_EQ(covers->elements[1].dataList.elements[0].typeCode, MP4_ITMF_BT_PNG);

    // A freeform item without a name never matches a name.
    EXPECT_EQ(List(genericGetItemsByMeaning(*file, "org.example", ""))->size, 1u);
    EXPECT_EQ(List(genericGetItemsByMeaning(*file, "org.example", "x"))->size, 0u);
    file->Close();
}

TEST(ItmfGeneric, SetReplacesInPlaceAndRemoveTakesOut) {
    const std::string path =
        withItems(kelvane::test::media::h264Aac(),
                  {itemBox("\251nam", {textData("old title")}), freeform("com.apple.iTunes", "iTunMOVI", "plist"),
                   itemBox("\251ART", {textData("artist")})});
    {
        auto file = openModify(path);
        List all(genericGetItems(*file));
        ASSERT_EQ(all->size, 3u);

        // A new code at the same position.
        MP4ItmfItem& first = all->elements[0];
        // The old text and value have to be freed here, since the assignment and setValue just
        // overwrite the pointers.
        std::free(first.code);
        first.code = mallocText("\251alb");
        std::free(first.dataList.elements[0].value);
        setValue(first.dataList.elements[0], MP4_ITMF_BT_UTF8, "album");
        // The box is found through the handle, so the code may change. The new box takes the place
        // of the old one, which is why the album comes before the artist in the file.
        EXPECT_TRUE(genericSetItem(*file, &first));
        // The old box is gone: neither set nor remove finds it again.
        EXPECT_FALSE(genericRemoveItem(*file, &first));

        // The other records of the same listing remain good after a change to their neighbour,
        // because each finds its own box and not a position in the list.
        EXPECT_TRUE(genericRemoveItem(*file, &all->elements[1]));
        EXPECT_FALSE(genericRemoveItem(*file, &all->elements[1]));

        // Records without a box, and no record at all.
        Item fresh(genericItemAlloc("\251day", 1));
        EXPECT_FALSE(genericSetItem(*file, fresh.get()));
        EXPECT_FALSE(genericRemoveItem(*file, fresh.get()));
        EXPECT_FALSE(genericAddItem(*file, nullptr));
        EXPECT_FALSE(genericSetItem(*file, nullptr));
        EXPECT_FALSE(genericRemoveItem(*file, nullptr));
        file->Close();
    }
    std::vector<WalkedItem> items = walkItems(path);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].code, "\251alb");
    ASSERT_EQ(items[0].data.size(), 1u);
    EXPECT_EQ(std::string(items[0].data[0].value.begin(), items[0].data[0].value.end()), "album");
    EXPECT_EQ(items[1].code, "\251ART");
}

// A record names its box by a serial no later box takes over. The boxes that
// replace a removed or replaced one are often given its freed address by the
// allocator (in a plain build; the sanitizers' quarantine hides it), so a
// record holding the address would remove or overwrite the newcomer.
class ItmfGenericStale : public kelvane::test::LogStateTest {};

TEST_F(ItmfGenericStale, OutOfDateRecordsAreRefusedAndTheNewItemsStay) {
    using kelvane::test::Recorder;
    const std::string path = withItems(kelvane::test::media::h264Aac(), {itemBox("\251nam", {textData("title")}),
                                                                         itemBox("\251ART", {textData("artist")})});
    MP4FileRef file = MP4Modify(path.c_str(), 0);
    ASSERT_NE(file, nullptr);
    // This listing is kept until the end of the test, so that its two records are out of date when
    // they are used again below.
    MP4ItmfItemList* listed = MP4ItmfGetItems(file);
    ASSERT_EQ(listed->size, 2u);
    MP4ItmfItem& title = listed->elements[0];
    MP4ItmfItem& artist = listed->elements[1];

    // Each change frees a box and makes a new one, many times over, so that
    // the allocator has every chance to hand out a freed address again.
    ASSERT_TRUE(MP4ItmfSetItem(file, &title));
    ASSERT_TRUE(MP4ItmfRemoveItem(file, &artist));
    for (int i = 0; i < 50; i++) {
        // Each set makes a new box, so the item has to be listed again in every round before it
        // can be replaced once more. The value just read is written back, which leaves the title
        // as it was.
        MP4ItmfItemList* now = MP4ItmfGetItemsByCode(file, "\251nam");
        ASSERT_EQ(now->size, 1u);
        ASSERT_TRUE(MP4ItmfSetItem(file, &now->elements[0]));
        MP4ItmfItemListFree(now);
        MP4ItmfItem* added = MP4ItmfItemAlloc("\251ART", 1);
        setValue(added->dataList.elements[0], MP4_ITMF_BT_UTF8, "new artist");
        ASSERT_TRUE(MP4ItmfAddItem(file, added));
        MP4ItmfItemFree(added);
        now = MP4ItmfGetItemsByCode(file, "\251ART");
        ASSERT_EQ(now->size, 1u);
        // The last round keeps its artist item. The file then has a newer item under each of the
        // two codes, which the old records could hit by mistake.
        if (i + 1 < 50) {
            ASSERT_TRUE(MP4ItmfRemoveItem(file, &now->elements[0]));
        }
        MP4ItmfItemListFree(now);
    }

    // Installed only after the loop, so that the log holds nothing but the refusals below.
    MP4SetLogCallback(&Recorder::callback);
    for (MP4ItmfItem* stale : {&title, &artist}) {
        // Each refused call returns false and logs one error. Two records with two calls each give
        // the four entries expected.
        EXPECT_FALSE(MP4ItmfRemoveItem(file, stale));
        EXPECT_FALSE(MP4ItmfSetItem(file, stale));
    }
    const std::vector<kelvane::test::Recorded> records = Recorder::take();
    ASSERT_EQ(records.size(), 4u);
    for (const auto& r : records) {
        EXPECT_EQ(r.level, MP4_LOG_ERROR);
        EXPECT_NE(r.message.find("the item record is out of date"), std::string::npos) << r.message;
    }
    // The callback is taken out before the list is freed and the file is closed. The list has to
    // live this long because title and artist refer to its elements.
    MP4SetLogCallback(nullptr);
    MP4ItmfItemListFree(listed);
    MP4Close(file, 0);

    std::vector<WalkedItem> items = walkItems(path);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].code, "\251nam");
    // The title is unchanged and the artist is the one added in the last round, so the old records
    // neither removed nor overwrote a newer box.
    EXPECT_EQ(std::string(items[0].data.at(0).value.begin(), items[0].data.at(0).value.end()), "title");
    EXPECT_EQ(items[1].code, "\251ART");
    EXPECT_EQ(std::string(items[1].data.at(0).value.begin(), items[1].data.at(0).value.end()), "new artist");
}

TEST(ItmfGeneric, RemovingEveryListedFreeformItemLeavesNone) {
    const std::string path =
        withItems(kelvane::test::media::h264Aac(),
                  {freeform("com.apple.iTunes", "iTunEXTC", "a"), itemBox("\251nam", {textData("t")}),
                   freeform("com.apple.iTunes", "iTunEXTC", "b"), freeform("com.apple.iTunes", "iTunMOVI", "c")});
    {
        auto file = openModify(path);
        // Three of the items are freeform, but the name narrows the list to two; iTunMOVI must not
        // be touched.
        List listed(genericGetItemsByMeaning(*file, "com.apple.iTunes", "iTunEXTC"));
        ASSERT_EQ(listed->size, 2u);
        // One listing is enough for both removals: the second record still finds its box after the
        // first one has gone, so the items need not be listed again.
        for (uint32_t i = 0; i < listed->size; i++) EXPECT_TRUE(genericRemoveItem(*file, &listed->elements[i]));
        EXPECT_TRUE(genericAddItem(*file, freeformRecord("com.apple.iTunes", "iTunEXTC", "new").get()));
        file->Close();
    }
    // The new item goes to the end of the list and not to a place that was set free, so iTunEXTC
    // now comes after iTunMOVI.
    EXPECT_EQ(walkCodes(path), (std::vector<std::string>{"\251nam", "----", "----"}));
    EXPECT_EQ(walkItems(path)[1].name, "iTunMOVI");
    EXPECT_EQ(walkItems(path)[2].name, "iTunEXTC");
}

TEST(ItmfGeneric, FreeformWithoutMeaningIsRefusedBeforeTheItemListChanges) {
    const std::string path = bareCopy(kelvane::test::media::h264Aac());
    auto file = openModify(path);
    Item noMean(genericItemAlloc("----", 1));
    // The record has a value but no meaning, so the missing mean is what stops the add.
    setValue(noMean->dataList.elements[0], MP4_ITMF_BT_UTF8, "x");
    // The failure text names the function and the condition that did not hold. Both are matched,
    // so renaming either one breaks this test.
    const std::string failure = failureTextOf([&] { genericAddItem(*file, noMean.get()); });
    EXPECT_NE(failure.find("__itemModelToAtom"), std::string::npos) << failure;
    EXPECT_NE(failure.find("assert failure: (model.mean)"), std::string::npos) << failure;
    // The file had no item list before the call. That there is still none shows that the record is
    // checked before any box is created.
    EXPECT_EQ(file->FindAtom("moov.udta.meta.ilst"), nullptr);
    file->Close();
}

TEST(ItmfGeneric, ChangesThroughAReadHandleAreRefused) {
    const std::string path = withItems(kelvane::test::media::h264Aac(), {itemBox("\251nam", {textData("keep")})});
    const Bytes before = kelvane::test::readFile(path);
    auto file = openRead(path);
    // Listing works in read mode and gives a record with a real box, so the set and the remove
    // below are refused for the mode and not for a missing item.
    List all(genericGetItems(*file));
    ASSERT_EQ(all->size, 1u);
    const std::string readMode = "operation not permitted in read mode";
    EXPECT_NE(failureTextOf([&] { genericAddItem(*file, freeformRecord("a", "b", "c").get()); }).find(readMode),
              std::string::npos);
    EXPECT_NE(failureTextOf([&] { genericSetItem(*file, &all->elements[0]); }).find(readMode), std::string::npos);
    EXPECT_NE(failureTextOf([&] { genericRemoveItem(*file, &all->elements[0]); }).find(readMode), std::string::npos);
    EXPECT_EQ(List(genericGetItems(*file))->size, 1u);
    file->Close();
    // The file is compared byte for byte after closing, so the refused changes left no trace on
    // disk either.
    EXPECT_EQ(kelvane::test::readFile(path), before);
}

TEST(ItmfGeneric, CodesOfOtherLengthsNameFourByteBoxes) {
    const std::string path = bareCopy(kelvane::test::media::h264Aac());
    {
        auto file = openModify(path);
        // A box type has exactly four bytes. Shorter codes are filled up with spaces and longer
        // ones are cut: "" becomes four spaces, "ab" becomes "ab  " and "abcdef" becomes "abcd".
        for (const char* code : {"", "ab", "abcdef"}) {
            Item item(genericItemAlloc(code, 1));
            setValue(item->dataList.elements[0], MP4_ITMF_BT_UTF8, code);
            EXPECT_TRUE(genericAddItem(*file, item.get()));
        }
        // The lookup treats its code in the same way, so the short "ab" finds the item stored as
        // "ab  ".
        EXPECT_EQ(List(genericGetItemsByCode(*file, "ab"))->size, 1u);
        file->Close();
    }
    EXPECT_EQ(walkCodes(path), (std::vector<std::string>{"    ", "ab  ", "abcd"}));
}
