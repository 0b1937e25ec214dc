// The Nero chapter list 'chpl'.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boxUnderParent.h"
#include "bytes.h"
#include "failureOf.h"
#include "libraryFile.h"
#include "logCapture.h"

using namespace kelvane::test;
using namespace mp4lib::impl;

namespace {

// One row: an 8-byte start time, a length byte and the title without a terminator, so "Opening"
// takes 8 + 1 + 7 = 16 bytes. The single length byte limits a title to 255 bytes.
Bytes chapter(uint64_t start, const std::string& title) {
    Bytes b;
    put64(b, start);
    return cat({b, u8s({unsigned(title.size())}), text(title)});
}

TEST(ChapterList, GeneratedIsVersionOneAndEmpty) {
    GeneratedBox g("chpl", "udta");
    ASSERT_EQ(g.failure(), "");
    // Nine content bytes: version 1, three flag bytes, a reserved byte and a 32-bit count of zero.
    EXPECT_TRUE(g.written() == box("chpl", u8s({1, 0, 0, 0, 0, 0, 0, 0, 0})));
}

TEST(ChapterList, ReadsAndWritesBack) {
    const std::string longest(255, 'x');
    struct Case {
        const char* label;
        unsigned version;
        std::vector<std::pair<uint64_t, std::string>> rows;
    };
    const std::vector<Case> cases = {
        {"empty", 1, {}},
        {"version 0", 0, {{0, "Opening"}, {10000000, "Middle"}}},
        {"empty and longest titles", 1, {{0, ""}, {20000000, longest}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both versions are given the same layout here, reserved byte included, and differ in the
        // first byte alone.
        Bytes body = cat({u8s({c.version, 0, 0, 0, 0}), u32s({unsigned(c.rows.size())})});
        for (const auto& row : c.rows) body = cat({body, chapter(row.first, row.second)});
        const Bytes chpl = box("chpl", body);
        BoxInContext b(chpl, "udta");
        ASSERT_EQ(b.failure(), "");
        EXPECT_EQ(b.integer("chaptercount"), c.rows.size());
        for (size_t i = 0; i < c.rows.size(); i++) {
            MP4Property* p = nullptr;
            uint32_t index = 0;
            const std::string row = "chpl.chapters[" + std::to_string(i) + "].";
            // A path with an index, such as chpl.chapters[1].starttime, yields the property of the
            // whole column and puts the row number in index; the value is then read with both.
            ASSERT_TRUE(b.atom()->FindProperty((row + "starttime").c_str(), &p, &index));
            EXPECT_EQ(static_cast<MP4Integer64Property*>(p)->GetValue(index), c.rows[i].first);
            ASSERT_TRUE(b.atom()->FindProperty((row + "title").c_str(), &p, &index));
            EXPECT_EQ(std::string(static_cast<MP4StringProperty*>(p)->GetValue(index)), c.rows[i].second);
        }
        EXPECT_TRUE(b.written() == chpl);
    }
}

TEST(ChapterList, RowsAddedTheWayTheFileObjectDoes) {
    GeneratedBox g("chpl", "udta");
    ASSERT_EQ(g.failure(), "");
    // The count is property 3, the table's columns its properties 0 and 1.
    auto* count = static_cast<MP4Integer32Property*>(g.atom()->GetProperty(3));
    auto* table = static_cast<MP4TableProperty*>(g.atom()->GetProperty(4));
    EXPECT_STREQ(count->GetName(), "chaptercount");
    EXPECT_TRUE(count->IsReadOnly());
    static_cast<MP4Integer64Property*>(table->GetProperty(0))->AddValue(0);
    static_cast<MP4StringProperty*>(table->GetProperty(1))->AddValue("Chapter 001");
    // The table does not raise the count: a row is one value per column and then one increment.
    // IncrementValue works in spite of the read-only mark checked above.
    count->IncrementValue();
    static_cast<MP4Integer64Property*>(table->GetProperty(0))->AddValue(15000000);
    // A null title is stored as an empty one and written as a lone zero length byte.
    static_cast<MP4StringProperty*>(table->GetProperty(1))->AddValue(nullptr);
    count->IncrementValue();
    EXPECT_TRUE(g.written() ==
                box("chpl", cat({u8s({1, 0, 0, 0, 0}), u32s({2}), chapter(0, "Chapter 001"), chapter(15000000, "")})));

    // A title of 256 bytes cannot be written in this form.
    static_cast<MP4Integer64Property*>(table->GetProperty(0))->AddValue(0);
    static_cast<MP4StringProperty*>(table->GetProperty(1))->AddValue(std::string(256, 'y').c_str());
    count->IncrementValue();
    // The length byte ends at 255, so the write fails rather than cut the title or the length.
    EXPECT_EQ(failureOf([&] { g.written(); }), "Length is 256");
}

TEST(ChapterList, CountBeyondTheBoxAndShortBoxesFail) {
    struct Case {
        const char* label;
        Bytes body;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"count of 2 with one row", cat({u8s({1, 0, 0, 0, 0}), u32s({2}), chapter(0, "A")}),
         "atom 'chpl' is too small; overrun at property: chapters"},
        {"count of 4 billion", cat({u8s({1, 0, 0, 0, 0}), u32s({0xFFFFFFFF})}),
         "atom 'chpl' is too small; overrun at property: chapters"},
        {"no count", u8s({1, 0, 0, 0, 0, 0}), "atom 'chpl' is too small; overrun at property: chaptercount"},
        {"no reserved byte", u8s({1, 0, 0, 0}), "atom 'chpl' is too small; overrun at property: reserved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The 32 bytes behind the box could pass for more content if the reader ran on, so the
        // failure has to come from the end of the box and not of the file.
        BoxInContext b(cat({box("chpl", c.body), fill(32, 0x61)}), "udta");
        EXPECT_EQ(b.failure(), c.failure);
    }
}

}  // namespace
