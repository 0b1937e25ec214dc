// The systems ('mp4s') and link ('href') sample entries.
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

// The ES descriptor of a DVD subpicture stream (object type 0xE0, stream
// type 0x38), with 4-byte lengths as the library writes them.
Bytes subpictureEsds() {
    // Each descriptor opens with five bytes: a tag and a length spread over four bytes, of which
    // the first three carry only the continuation bit. Here the length is 0x10, matching the 16
    // bytes of ramp(), so this descriptor takes 21 bytes.
    const Bytes decoderSpecific = cat({u8s({0x05, 0x80, 0x80, 0x80, 0x10}), ramp(16, 0x10)});
    // The length counts 13 bytes of fixed fields (five single bytes and two 32-bit values) plus
    // the nested 21, giving 34. The byte 0xE1 is stream type 0x38 shifted left by two with the
    // lowest bit set.
    const Bytes decoderConfig =
        cat({u8s({0x04, 0x80, 0x80, 0x80, 13 + 21, 0xE0, 0xE1, 0x00, 0x00, 0x00}), u32(0), u32(0), decoderSpecific});
    const Bytes slConfig = u8s({0x06, 0x80, 0x80, 0x80, 0x01, 0x02});
    // Works out to 3 + 39 + 6 = 48. Only the last length byte is computed, so the content must
    // stay below 128 bytes.
    const Bytes es = cat({u8s({0x03, 0x80, 0x80, 0x80, static_cast<uint8_t>(3 + decoderConfig.size() + slConfig.size()),
                               0x00, 0x01, 0x00}),
                          decoderConfig, slConfig});
    return box("esds", cat({fill(4), es}));
}

TEST(Mp4sEntry, SubpictureEntryComesBackByteForByte) {
    const Bytes source = box("mp4s", cat({fill(6), u16(1), subpictureEsds()}));
    BoxUnder b("stsd", source);
    ASSERT_EQ(b.failure, "");
    ASSERT_NE(b.as<MP4Mp4sAtom>(), nullptr);
    EXPECT_EQ(b.integer("mp4s.dataReferenceIndex"), 1u);
    EXPECT_EQ(childTypes(b.atom), std::vector<std::string>{"esds"});
    EXPECT_EQ(hex(b.write()), hex(source));
}

TEST(Mp4sEntry, WithoutEsdsIsReadWithAWarning) {
    const Bytes source = box("mp4s", cat({fill(6), u16(3)}));
    // Must exist before the box is built, because the warning is raised while BoxUnder reads it.
    LogCapture logs(MP4_LOG_WARNING);
    BoxUnder b("stsd", source);
    ASSERT_EQ(b.failure, "");
    EXPECT_EQ(logs.count(MP4_LOG_WARNING, "In atom mp4s missing child atom esds"), 1u);
    EXPECT_EQ(hex(b.write()), hex(source));
}

TEST(Mp4sEntry, ShorterThanItsOpeningIsRefused) {
    // Six of the seven bytes go to the reserved field, leaving one for the two-byte index.
    BoxUnder b("stsd", box("mp4s", fill(7)));
    EXPECT_EQ(b.failure, "atom 'mp4s' is too small; overrun at property: dataReferenceIndex");
}

TEST(NewSystemsEntries, HrefAndMp4s) {
    NewBox href("stsd", "href");
    ASSERT_NE(href.as<MP4HrefAtom>(), nullptr);
    EXPECT_EQ(hex(href.write()), hex(box("href", cat({fill(6), u16(1)}))));

    NewBox mp4s("stsd", "mp4s");
    ASSERT_NE(mp4s.as<MP4Mp4sAtom>(), nullptr);
    EXPECT_EQ(childTypes(mp4s.atom), std::vector<std::string>{"esds"});
    const Bytes written = mp4s.write();
    // Guards the iterator range below, and being strictly greater shows that something follows the
    // 16 opening bytes.
    ASSERT_GT(written.size(), 16u);
    EXPECT_EQ(hex(Bytes(written.begin() + 4, written.begin() + 16)), hex(cat({text("mp4s"), fill(6), u16(1)})));
}

TEST(HrefEntry, KeepsItsBaseUrl) {
    const Bytes source = box("href", cat({fill(6), u16(1), box("burl", cat({text("http://example.com/"), fill(1)}))}));
    BoxUnder b("stsd", source);
    ASSERT_EQ(b.failure, "");
    // Found through the child's type, so this also proves that 'burl' was parsed as a child of
    // 'href'.
    MP4Property* url = b.property("href.burl.base_url");
    ASSERT_NE(url, nullptr);
    EXPECT_STREQ(static_cast<MP4StringProperty*>(url)->GetValue(), "http://example.com/");
    EXPECT_EQ(hex(b.write()), hex(source));
}

}  // namespace
