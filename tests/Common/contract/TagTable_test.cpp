// The shared tag table: names and codes are unique, every row's name is one of the
// constants and found back from its text, and every row's field, setter and code name
// the same item, checked through a real file: a value set through the row's setter is
// stored, found under the row's code and fetched into the row's field. That a text
// which is no constant does not make a TagName is the compiler's check (its
// constructor is private), not a test's.
#include "TagTable.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

using namespace kelvane::contract;
using namespace kelvane::test;

namespace {

struct TagsFree {
    void operator()(const MP4Tags* tags) const { MP4TagsFree(tags); }
};
using Tags = std::unique_ptr<const MP4Tags, TagsFree>;

// Whether the open file holds an item under `code`.
bool hasItem(MP4FileRef file, const char* code) {
    MP4ItmfItemList* items = MP4ItmfGetItemsByCode(file, code);
    const bool found = items && items->size > 0;
    MP4ItmfItemListFree(items);
    return found;
}

TEST(TagTable, NamesAndCodesAreUniqueAndFound) {
    std::set<std::string> names, codes;
    for (const TextTag& row : textTags()) {
        const char* name = row.name.text();
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_TRUE(codes.insert(row.code).second) << row.code;
        EXPECT_NE(row.users, 0) << name;
        EXPECT_EQ(textTag(name), &row);
        EXPECT_EQ(numberTag(name), nullptr);
    }
    for (const NumberTag& row : numberTags()) {
        const char* name = row.name.text();
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_TRUE(codes.insert(row.code).second) << row.code;
        EXPECT_EQ(numberTag(name), &row);
    }
    for (const TagName special :
         {tag::genre, tag::track, tag::disk, tag::tempo, tag::playlistID, tag::rating, tag::hdVideo, tag::mediaKind})
        EXPECT_FALSE(names.count(special.text())) << special.text();
    EXPECT_EQ(textTag("Nothing"), nullptr);
    EXPECT_EQ(textTag("Name")->code, std::string("\251nam"));
}

// Every name is spelled once, the rows' and the credits' among them, and a text is found
// back only when it is a name exactly.
TEST(TagTable, EveryNameIsAConstantFoundFromItsText) {
    std::set<std::string> all;
    for (const TagName name : TagName::all()) {
        EXPECT_TRUE(all.insert(name.text()).second) << name.text();
        EXPECT_EQ(TagName::find(name.view()), name) << name.text();
    }
    for (const TextTag& row : textTags()) EXPECT_TRUE(all.count(row.name.text())) << row.name.text();
    for (const NumberTag& row : numberTags()) EXPECT_TRUE(all.count(row.name.text())) << row.name.text();
    for (const CreditKey& key : creditKeys) EXPECT_TRUE(all.count(key.tag.text())) << key.tag.text();
    EXPECT_EQ(TagName::find("TV Episode #"), tag::tvEpisode);
    for (const char* text : {"", "name", "Name ", "TV Episode", "Nothing"})
        EXPECT_EQ(TagName::find(text), std::nullopt) << text;
}

TEST(TagTable, EveryRowTravelsInItsOwnItem) {
    const std::string path = scratchCopy(media::h264Aac());
    {
        MP4FileRef file = MP4Modify(path.c_str(), 0);
        ASSERT_NE(file, nullptr);
        const Tags tags(MP4TagsAlloc());
        MP4TagsFetch(tags.get(), file);
        for (const TextTag& row : textTags()) row.set(tags.get(), (std::string("text of ") + row.name.text()).c_str());
        uint32_t number = 1000;
        for (const NumberTag& row : numberTags()) {
            row.set(tags.get(), &number);
            ++number;
        }
        MP4TagsStore(tags.get(), file);
        ASSERT_TRUE(MP4Close(file, 0));
    }
    MP4FileRef file = MP4Read(path.c_str());
    ASSERT_NE(file, nullptr);
    const Tags tags(MP4TagsAlloc());
    MP4TagsFetch(tags.get(), file);
    for (const TextTag& row : textTags()) {
        EXPECT_TRUE(hasItem(file, row.code)) << row.name.text();
        const char* text = tags.get()->*row.field;
        ASSERT_NE(text, nullptr) << row.name.text();
        EXPECT_EQ(std::string(text), std::string("text of ") + row.name.text());
    }
    uint32_t number = 1000;
    for (const NumberTag& row : numberTags()) {
        EXPECT_TRUE(hasItem(file, row.code)) << row.name.text();
        const uint32_t* value = tags.get()->*row.field;
        ASSERT_NE(value, nullptr) << row.name.text();
        EXPECT_EQ(*value, number++) << row.name.text();
    }
    MP4Close(file, 0);
}

}  // namespace
