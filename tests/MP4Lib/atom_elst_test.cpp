// The edit list 'elst'.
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

TEST(EditList, GeneratedIsVersionZeroWhatever64BitTimes) {
    GeneratedBox g("elst", "edts", 0x02);  // 64-bit times
    // The file has to be one that asks for 64-bit times, or the version 0 below would prove
    // nothing.
    ASSERT_TRUE(g.file.Use64Bits("mvhd"));
    ASSERT_EQ(g.failure(), "");
    EXPECT_TRUE(g.written() == box("elst", u32s({0, 0})));

    // A row as the file core adds it takes the 32-bit widths.
    MP4Property* p = nullptr;
    ASSERT_TRUE(g.atom()->FindProperty("elst.entries.segmentDuration", &p));
    EXPECT_EQ(p->GetType(), Integer32Property);
}

TEST(EditList, VersionsReadAndWriteBack) {
    struct Case {
        const char* label;
        Bytes body;
        MP4PropertyType width;
        uint64_t secondDuration;
        uint64_t secondMediaTime;
    };
    // The version is the top byte of the first word. A version 1 row is 20 bytes, two 64-bit
    // values and two 16-bit ones; a row of the 32-bit layout is 12.
    Bytes v1 = u32s({0x01000000, 2});
    put64(v1, 1000);
    put64(v1, 0xFFFFFFFFFFFFFFFFull);  // an empty edit
    v1 = cat({v1, u16s({1, 0})});
    // One more than 32 bits can hold, so a duration read or written at the narrow width would
    // show.
    put64(v1, 0x100000000ull);
    put64(v1, 1024);
    // The 0x8000 in the last field checks that a non-zero value there is kept.
    v1 = cat({v1, u16s({1, 0x8000})});
    const std::vector<Case> cases = {
        {"version 1 with two rows", v1, Integer64Property, 0x100000000ull, 1024},
        {"version 0", cat({u32s({0, 2}), u32s({1000, 0xFFFFFFFF}), u16s({1, 0}), u32s({2000, 512}), u16s({1, 0})}),
         Integer32Property, 2000, 512},
        {"version 2 has the 32-bit layout",
         cat({u32s({0x02000000, 2}), u32s({1, 2}), u16s({1, 0}), u32s({3, 4}), u16s({0, 1})}), Integer32Property, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes elst = box("elst", c.body);
        BoxInContext b(elst, "edts");
        ASSERT_EQ(b.failure(), "");
        EXPECT_EQ(b.integer("entryCount"), 2u);
        MP4Property* p = nullptr;
        uint32_t index = 0;
        // The index in the path selects the second row. Its position depends on the width of the
        // first, so a wrong row size shows here too.
        ASSERT_TRUE(b.atom()->FindProperty("elst.entries[1].segmentDuration", &p, &index));
        EXPECT_EQ(p->GetType(), c.width);
        EXPECT_EQ(static_cast<MP4IntegerProperty*>(p)->GetValue(index), c.secondDuration);
        ASSERT_TRUE(b.atom()->FindProperty("elst.entries[1].mediaTime", &p, &index));
        EXPECT_EQ(static_cast<MP4IntegerProperty*>(p)->GetValue(index), c.secondMediaTime);
        EXPECT_TRUE(b.atom()->FindProperty("elst.entries.mediaRate", &p));
        EXPECT_TRUE(b.atom()->FindProperty("elst.entries.reserved", &p));
        EXPECT_TRUE(b.written() == elst);
    }
}

TEST(EditList, CountsBeyondTheBoxFailBeforeAnyRowIsReserved) {
    struct Case {
        const char* label;
        Bytes body;
    };
    // The promised rows need 24, 20 and about 51 billion bytes; the boxes hold 12, 12 and none.
    const std::vector<Case> cases = {
        {"one row promised two", cat({u32s({0, 2}), u32s({1, 2}), u16s({1, 0})})},
        {"version 1 rows in a 32-bit sized box", cat({u32s({0x01000000, 1}), fill(12)})},
        {"four billion rows", u32s({0, 0xFFFFFFFF})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The 64 filler bytes would let a reader run on past the box, so it is the end of the box
        // that has to stop it.
        BoxInContext b(cat({box("elst", c.body), fill(64, 0x33)}), "edts");
        EXPECT_EQ(b.failure(), "atom 'elst' is too small; overrun at property: entries");
    }
    // With no content at all even the version is missing, although 8 more bytes follow in the
    // file.
    BoxInContext empty(cat({box("elst", {}), fill(8)}), "edts");
    EXPECT_EQ(empty.failure(), "atom 'elst' is too small; overrun at property: version");
}

}  // namespace
