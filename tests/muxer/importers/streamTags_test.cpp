// The tags around a bare audio stream's frames: what each kind takes, the
// sizes that make no tag (past the file, no size), and the footers whose
// sizes do not hold (into the frames, an APEv2 header or items that are not
// where the size puts them).
#include "importers/streamTags.h"

#include "rawAudioBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace kelvane::muxer;

namespace {

using kelvane::test::apeItem;
using kelvane::test::apeMark;
using kelvane::test::Bytes;
using kelvane::test::id3v1;

// Builds the ten-byte mark that serves as a header with "ID3" and, in the trailing cases, as a
// footer with "3DI"; the body between them is added by the caller.
Bytes id3v2(const char* mark, uint8_t version, uint8_t flags, uint32_t size) {
    return kelvane::test::id3v2Mark(mark, version, flags, size);
}

Bytes join(std::initializer_list<Bytes> parts) { return kelvane::test::cat(parts); }

TEST(streamTags, LeadingID3v2TakesItsHeaderBodyAndFooter) {
    struct Case {
        const char* name;
        Bytes head;
        // The expected bytes are the 10-byte header plus the size it states, and 10 more when flag
        // 0x10 announces a footer: 10 + 300 + 10 = 320. Zero means no tag. The head holds no body,
        // so the file size alone decides whether the tag fits: 310 bytes do not fit in 200.
        uint64_t fileSize, bytes;
    };
    // An ID3v2 size is four bytes of seven bits each, so 0x0FFFFFFF is the largest one, and a byte
    // such as 0x82, with its top bit set, cannot belong to a size.
    const Case cases[] = {
        {"version 3", id3v2("ID3", 3, 0, 300), 5000, 310},
        {"version 4 with its footer", id3v2("ID3", 4, 0x10, 300), 5000, 320},
        {"a size of 28 bits", id3v2("ID3", 3, 0, 0x0FFFFFFF), uint64_t(1) << 30, 0x0FFFFFFF + 10},
        {"past the file", id3v2("ID3", 3, 0, 300), 200, 0},
        {"a size byte with its top bit", join({Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0x82, 0}}), 5000, 0},
        {"an unknown version", id3v2("ID3", 9, 0, 300), 5000, 0},
        {"too short to tell", Bytes{'I', 'D', '3', 3, 0}, 5000, 0},
        {"no tag", Bytes(10, 0x0B), 5000, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(leadingTagBytes(c.head, c.fileSize), c.bytes) << c.name;
}

TEST(streamTags, TrailingTagsTakeTheirBytesWhereTheirSizesHoldAndNeverTheFrames) {
    const Bytes v1 = id3v1();
    const Bytes frames(400, 0x0B);
    const Bytes items = join({apeItem("Title", "A song"), apeItem("Artist", "Someone")});
    // An APEv2 size counts the items and the 32-byte footer but not the header, so the case with a
    // header expects 32 more.
    const uint32_t apeSize = uint32_t(items.size() + 32);
    struct Case {
        const char* name;
        Bytes file;
        // No tag may begin before dataStart. With 20 bytes ahead of a 128-byte ID3v1 and dataStart
        // 100, the tag would begin at 20, so nothing is taken.
        uint64_t dataStart, bytes;
        // Set where a footer is recognised but its size does not hold; then just the footer is
        // counted, 32 bytes for APEv2 or 10 for ID3v2, plus any ID3v1 after it.
        bool unsized = false;
    };
    const Case cases[] = {
        {"ID3v1", join({frames, v1}), 0, 128},
        {"APEv2 with its header, then ID3v1",
         join({frames, apeMark(apeSize, 2, true, true), items, apeMark(apeSize, 2, true, false), v1}), 0,
         32 + apeSize + 128},
        {"APEv2 without a header, its items walked", join({frames, items, apeMark(apeSize, 2, false, false)}), 0,
         apeSize},
        {"ID3v2 with a footer, then ID3v1",
         join({frames, id3v2("ID3", 4, 0x10, 30), Bytes(30, 2), id3v2("3DI", 4, 0x10, 30), v1}), 0, 50 + 128},
        {"no tag", frames, 0, 0},
        {"ID3v1 over the frames' start", join({Bytes(20, 0), v1}), 100, 0},
        // Sizes that do not hold: only the footer is a tag's.
        {"an APE size past the file", join({frames, items, apeMark(100000, 2, false, false)}), 0, 32, true},
        {"an APE size that reaches into the frames' start", join({frames, apeMark(300, 0, false, false)}), 200, 32,
         true},
        {"an APE size below its own footer", join({frames, apeMark(16, 0, false, false)}), 0, 32, true},
        {"an APE size into the frames, no items there", join({frames, items, apeMark(apeSize + 100, 2, false, false)}),
         0, 32, true},
        {"an APE item count its items do not make", join({frames, items, apeMark(apeSize, 3, false, false)}), 0, 32,
         true},
        {"an APE header its footer names that is not there, then ID3v1",
         join({frames, items, apeMark(apeSize, 2, true, false), v1}), 0, 32 + 128, true},
        {"an APE header of another size",
         join({frames, apeMark(apeSize + 1, 2, true, true), items, apeMark(apeSize, 2, true, false)}), 0, 32, true},
        {"an ID3v2 footer whose header is not there", join({frames, Bytes(30, 2), id3v2("3DI", 4, 0x10, 30)}), 0, 10,
         true},
    };
    for (const Case& c : cases) {
        const StreamBytes read = [&c](uint64_t offset, std::span<uint8_t> bytes) {
            // The offset is checked first so that the subtraction cannot wrap below zero. A range
            // past the end fails whole, with nothing copied.
            if (offset > c.file.size() || bytes.size() > c.file.size() - offset) return false;
            std::memcpy(bytes.data(), c.file.data() + offset, bytes.size());
            return true;
        };
        const TrailingTags tags = trailingTags(read, c.file.size(), c.dataStart);
        EXPECT_EQ(tags.bytes, c.bytes) << c.name;
        EXPECT_EQ(tags.unsized, c.unsized) << c.name;
    }
    // A read that fails makes no tag.
    const Bytes tagged = join({frames, v1});
    // The bytes end in a valid ID3v1, so the zero comes from the failed read alone.
    EXPECT_EQ(trailingTags([](uint64_t, std::span<uint8_t>) { return false; }, tagged.size(), 0).bytes, 0u);
}

}  // namespace
