// Keyed archives of the file model: a model opened from a file, with a track
// removed, a chapter track added and its tags edited, comes back with the
// same place, tracks, tracks to delete and tags, and the restored model writes
// those changes into the file. Damaged archives give an error.
#include "VXChapterTrack.h"
#include "VXFile.h"
#include "fileHandle.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <functional>
#include <typeinfo>

using namespace kelvane::muxer;
using namespace kelvane::test;

namespace {

// Archives file models to text, restores them and compares the two sides, then feeds in archives
// altered on purpose. In the first test the edits come before archive(), and only the restored
// model saves, so what is later read from the file through MP4 calls must have travelled through
// the archive. One track is removed and one added, which keeps the count equal. The second test
// derives its bad inputs from a valid archive, each with one change, and checks the error code and
// a fragment of the description.
TEST(FileArchive, AnEditedModelComesBackAndStillWritesItsChanges) {
    const std::string path = scratchCopy(media::movText(), "archived.m4v");
    auto model = VXFile::openExistingFile(path);
    ASSERT_TRUE(model);
    const std::size_t count = model->tracksCount();
    ASSERT_GE(count, 3u);
    ASSERT_EQ(model->trackAtIndex(count - 1)->format(), "3GPP Text");
    model->removeTrackAtIndex(count - 1);
    auto chapters = std::make_shared<VXChapterTrack>();
    chapters->addChapter("Start", 0);
    chapters->addChapter("Later", 1000);
    model->addTrack(chapters);
    model->metadata().setTag(std::string("Archived"), "Name");

    const std::string archive = model->archive();
    std::optional<VXError> error;
    auto restored = VXFile::fromArchive(archive, nullptr, &error);
    ASSERT_TRUE(restored) << error->description;
    // Archiving the restored model again has to give the very same text, which also covers fields
    // that are not compared one by one here.
    EXPECT_EQ(restored->archive(), archive);
    EXPECT_EQ(restored->URL(), std::optional<std::string>(path));
    EXPECT_TRUE(restored->hasFileRepresentation());
    ASSERT_EQ(restored->tracksCount(), count);
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(typeid(*restored->trackAtIndex(i)), typeid(*model->trackAtIndex(i)));
    ASSERT_TRUE(restored->chapters());
    EXPECT_EQ(restored->chapters()->chapterCount(), 2u);
    EXPECT_TRUE(restored->metadata().isEdited);

    ASSERT_TRUE(restored->updateMP4File({}, &error)) << error->description;
    Handle h = readHandle(path);
    EXPECT_EQ(MP4GetNumberOfTracks(h.get(), "sbtl", 0), 0u);  // the removed subtitle track is gone
    MP4Chapter_t* records = nullptr;
    uint32_t chapterCount = 0;
    MP4GetChapters(h.get(), &records, &chapterCount, MP4ChapterQuickTime);
    EXPECT_EQ(chapterCount, 2u);
    // MP4GetChapters allocates the list for the caller, who has to release it with the library's
    // own function.
    MP4Free(records);
    const MP4Tags* tags = MP4TagsAlloc();
    MP4TagsFetch(tags, h.get());
    ASSERT_TRUE(tags->name);
    EXPECT_STREQ(tags->name, "Archived");
    // The name belongs to the tags structure, so it may be freed only after the comparison.
    MP4TagsFree(tags);

    // A new model keeps no place.
    VXFile fresh;
    auto again = VXFile::fromArchive(fresh.archive(), nullptr, &error);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->URL());
    EXPECT_FALSE(again->hasFileRepresentation());
}

TEST(FileArchive, DamagedArchivesAreRefused) {
    VXFile model;
    // Gives the "tracks" list one entry, which the case that strips a track's class needs to find
    // at index 0.
    model.addTrack(std::make_shared<VXChapterTrack>());
    // Parses a new archive for every case, lets the callback alter the tree and writes it out
    // again, so no change carries over to another case. Nodes the callback inserts become part of
    // the tree and are freed with the root.
    const auto edited = [&](const std::function<void(plist_t)>& change) {
        const std::string xml = model.archive();
        plist_t root = nullptr;
        plist_from_memory(xml.data(), uint32_t(xml.size()), &root);
        change(root);
        char* out = nullptr;
        uint32_t length = 0;
        plist_to_xml(root, &out, &length);
        // Copied before the library's buffer is released on the next line.
        std::string text(out, length);
        plist_to_xml_free(out);
        plist_free(root);
        return text;
    };
    const struct {
        const char* what;
        std::string archive;
        // Only a fragment of the expected description; with the version removed, for example, the
        // message has to report it as 0.
        const char* why;
    } cases[] = {
        {"no property list", "{}", "cannot be read"},
        {"no version", edited([](plist_t r) { plist_dict_remove_item(r, "VXFileVersion"); }), "version (0)"},
        {"a version from the future",
         edited([](plist_t r) { plist_dict_set_item(r, "VXFileVersion", plist_new_uint(9)); }), "version (9)"},
        {"tracks as a dictionary", edited([](plist_t r) { plist_dict_set_item(r, "tracks", plist_new_dict()); }),
         "\"tracks\" is not a list"},
        {"a track of no class", edited([](plist_t r) {
             plist_dict_remove_item(plist_array_get_item(plist_dict_get_item(r, "tracks"), 0), "$class");
         }),
         "a track of \"tracks\""},
        {"a deleted track that is text", edited([](plist_t r) {
             plist_array_append_item(plist_dict_get_item(r, "tracksToBeDeleted"), plist_new_string("x"));
         }),
         "not a dictionary"},
        {"tags as text", edited([](plist_t r) { plist_dict_set_item(r, "metadata", plist_new_string("x")); }),
         "\"metadata\" is not a dictionary"},
        {"a file representation without a place",
         edited([](plist_t r) { plist_dict_set_item(r, "hasFileRepresentation", plist_new_bool(1)); }),
         "no \"fileUrl\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop, so an error left by an earlier case cannot pass for this
        // one's.
        std::optional<VXError> error;
        EXPECT_FALSE(VXFile::fromArchive(c.archive, nullptr, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, VXError::fileCode);
        EXPECT_NE(error->description.find(c.why), std::string::npos) << error->description;
    }
}

}  // namespace
