// The visual sample entries besides H.264 ('mp4v', 's263' with 'd263', the
// QuickTime image descriptions with 'SMI '), the AMR entries ('samr', 'sawb'
// with 'damr'), the protected entries ('enca', 'encv') and the boxes a new
// hint track needs ('rtp ', 'hnti', 'hinf', 'sdp '): new boxes byte for byte, crafted boxes read and written
// back, and the entries of files made by ffmpeg.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boxUnderParent.h"
#include "bytes.h"
#include "failureOf.h"
#include "libraryFile.h"
#include "logCapture.h"
#include "roundtrip.h"
#include "testsupport.h"

using namespace kelvane::test;
using namespace mp4lib::impl;
namespace kt = kelvane::test;

namespace {

// These 14 bytes stand between the height and the compressor name, at offsets 28 to 41 of the
// fields that visualFields builds.
const Bytes kVisualTemplate = u8s({0x00, 0x48, 0x00, 0x00, 0x00, 0x48, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01});

// The 78 bytes of a visual entry with an empty compressor name.
Bytes visualFields(uint16_t width, uint16_t height, uint16_t dataRef = 1) {
    // The parts add up as 6 + 2 + 16 + 2 + 2 + 14 + 32 + 2 + 2 = 78. Width is at offset 24, height
    // at 26, the compressor name at 42, and the last two words are depth 24 and colour table id
    // 0xFFFF. The tests below rely on these offsets, counted from the end of the 8-byte box
    // header.
    return cat({fill(6), u16(dataRef), fill(16), u16(width), u16(height), kVisualTemplate, fill(32),
                u8s({0x00, 0x18, 0xFF, 0xFF})});
}

// ---- Visual entries --------------------------------------------------------------

TEST(VisualEntries, NewS263WithD263Is101Bytes) {
    // NewBox generates a box with its defaults under a parent of the given type, whereas BoxUnder,
    // used further down, reads one from bytes. The parent matters because the same four letters
    // can mean different boxes: 'rtp ' is a sample entry in 'stsd' and a text box in 'hnti'.
    NewBox s263("stsd", "s263");
    ASSERT_NE(s263.as<MP4S263Atom>(), nullptr);
    const Bytes d263 = u8s({0x00, 0x00, 0x00, 0x0F, 'd', '2', '6', '3', 'z', 'a', 'v', 'o', 0x01, 0x00, 0x00});
    const Bytes written = s263.write();
    // The size is 8 bytes of header, 78 of fields and the 15-byte 'd263' box. Comparing the size
    // first gives a short message before the long hex dump.
    EXPECT_EQ(written.size(), 101u);
    EXPECT_EQ(hex(written), hex(box("s263", cat({visualFields(0, 0), d263}))));
}

TEST(VisualEntries, D263DropsABitrWithoutRates) {
    NewBox s263("stsd", "s263");
    // A path given to FindAtom on a box starts with that box's own type, hence "s263.d263" and not
    // "d263".
    MP4Atom* d263 = s263.atom->FindAtom("s263.d263");
    ASSERT_NE(d263, nullptr);
    ASSERT_NE(s263.as<MP4S263Atom>(), nullptr);

    // A 'bitr' with both rates 0 is not written and stays gone.
    MP4Atom* bitr = MP4Atom::CreateAtom(s263.tf->file, d263, "bitr");
    // The new 'bitr' is put into the tree before it is generated; its two rates start at 0, which
    // is the state the write is expected to drop.
    d263->AddChildAtom(bitr);
    bitr->Generate();
    EXPECT_EQ(s263.write().size(), 101u);
    // Writing has changed the tree and not just the output: the box can no longer be found, so the
    // old pointer must not be used after the write, and a fresh box is made below.
    EXPECT_EQ(s263.atom->FindAtom("s263.d263.bitr"), nullptr);
    EXPECT_EQ(s263.property("s263.d263.bitr.avgBitrate"), nullptr);

    // One non-zero rate keeps it: 16 bytes more.
    bitr = MP4Atom::CreateAtom(s263.tf->file, d263, "bitr");
    d263->AddChildAtom(bitr);
    bitr->Generate();
    // Setting just the maximum is enough to keep the box. The average stays 0 and is written
    // first, which gives the words 0 and 64000.
    static_cast<MP4IntegerProperty*>(s263.property("s263.d263.bitr.maxBitrate"))->SetValue(64000);
    const Bytes written = s263.write();
    // The 101 bytes from before plus a 'bitr' of 8 bytes of header and two 4-byte rates make 117.
    EXPECT_EQ(written.size(), 117u);
    EXPECT_EQ(hex(Bytes(written.end() - 16, written.end())), hex(box("bitr", u32s({0, 64000}))));
    EXPECT_NE(s263.atom->FindAtom("s263.d263.bitr"), nullptr);
}

TEST(VisualEntries, NewMp4vHasEsdsAndAnEmptyCompressorName) {
    NewBox mp4v("stsd", "mp4v");
    ASSERT_NE(mp4v.as<MP4Mp4vAtom>(), nullptr);
    EXPECT_EQ(childTypes(mp4v.atom), std::vector<std::string>{"esds"});
    const Bytes written = mp4v.write();
    // The header and the fixed fields take 8 + 78 = 86 bytes. The assertion keeps the iterators
    // below inside the buffer and shows that something follows the fields.
    ASSERT_GT(written.size(), 86u);
    EXPECT_EQ(hex(Bytes(written.begin() + 8, written.begin() + 86)), hex(visualFields(0, 0)));
    // The child box starts at 86 with its 4-byte size, so its type stands at 90 to 93.
    EXPECT_EQ(std::string(written.begin() + 90, written.begin() + 94), "esds");
}

// MP4VideoAtom offers the last two words of the entry as the named fields depth and colorTableId.
// Their defaults, 24 and 0xFFFF, are the ones visualFields ends with, so the written box can be
// compared with it directly.
TEST(VisualEntries, NewJpegHasDepthAndColourTableAsFields) {
    NewBox jpeg("stsd", "jpeg");
    ASSERT_NE(jpeg.as<MP4VideoAtom>(), nullptr);
    EXPECT_EQ(static_cast<MP4IntegerProperty*>(jpeg.property("jpeg.depth"))->GetValue(), 24u);
    EXPECT_EQ(static_cast<MP4IntegerProperty*>(jpeg.property("jpeg.colorTableId"))->GetValue(), 0xFFFFu);
    EXPECT_EQ(hex(jpeg.write()), hex(box("jpeg", visualFields(0, 0))));
}

TEST(VisualEntries, ImageDescriptionsKeepWhatTheyRead) {
    // Depth 32 and colour table 0x0008, a compressor name, a 20-byte 'SMI '.
    const Bytes fields = cat({fill(6), u16(1), ramp(16, 1), u16(640), u16(480), kVisualTemplate,
                              cat({u8s({5}), text("Codec"), fill(26)}), u16(32), u16(8)});
    for (const char* type : {"raw ", "yuv2", "SVQ3", "h263"}) {
        SCOPED_TRACE(type);
        // Just the 'SVQ3' round carries a child box: 12 ramp bytes behind an 8-byte header. The
        // other types end right after the fields, which also covers an entry without children.
        const Bytes source =
            std::string(type) == "SVQ3" ? box(type, cat({fields, box("SMI ", ramp(12, 0x40))})) : box(type, fields);
        BoxUnder b("stsd", source);
        ASSERT_EQ(b.failure, "");
        ASSERT_NE(b.as<MP4VideoAtom>(), nullptr);
        EXPECT_EQ(b.integer(std::string(type) + ".width"), 640u);
        // Depth 32 and table id 8 differ from the defaults 24 and 0xFFFF, so a value left over
        // from generating the box cannot pass for one that was read.
        EXPECT_EQ(b.integer(std::string(type) + ".depth"), 32u);
        EXPECT_EQ(b.integer(std::string(type) + ".colorTableId"), 8u);
        EXPECT_EQ(hex(b.write()), hex(source));
        if (std::string(type) == "SVQ3") {
            // The space at the end belongs to the four-letter type; without it the path would not
            // name this box.
            MP4Atom* smi = b.atom->FindAtom("SVQ3.SMI ");
            ASSERT_NE(smi, nullptr);
            ASSERT_NE(dynamic_cast<MP4SmiAtom*>(smi), nullptr);
            // Property 0 holds the whole payload, so its size is the box size 20 less the 8-byte
            // header.
            EXPECT_EQ(static_cast<MP4BytesProperty*>(smi->GetProperty(0))->GetValueSize(), 12u);
        }
    }
}

// ---- AMR entries ---------------------------------------------------------------------

TEST(AmrEntries, NewEntriesAreTheStandardSoundLayout) {
    const Bytes damr = box("damr", u8s({'z', 'a', 'v', 'o', 0x01, 0x00, 0x00, 0x00, 0x00}));
    for (const char* type : {"samr", "sawb"}) {
        SCOPED_TRACE(type);
        NewBox amr("stsd", type);
        ASSERT_NE(amr.as<MP4AmrAtom>(), nullptr);
        // The parts add up as 6 + 2 + 8 + 2 + 2 + 4 + 2 + 2 = 28 bytes. The time scale is the word
        // at offset 24 and is 0 in a new entry; the 'damr' box follows directly after.
        const Bytes fields = cat({fill(6), u16(1), fill(8), u16(2), u16(16), fill(4), u16(0), fill(2)});
        ASSERT_EQ(fields.size(), 28u);
        EXPECT_EQ(hex(amr.write()), hex(box(type, cat({fields, damr}))));
    }
}

TEST(AmrEntries, ReadEntryKeepsItsFields) {
    // The ramp covers offsets 8 to 23, where a new entry holds zeros and the values 2 and 16. The
    // byte comparison at the end therefore fails if reading puts the defaults back in place of
    // what the file holds.
    const Bytes source = box("samr", cat({fill(6), u16(1), ramp(16, 0x30), u16(8000), fill(2),
                                          box("damr", u8s({'a', 'b', 'c', 'd', 0x02, 0x81, 0xFF, 0x01, 0x01}))}));
    BoxUnder b("stsd", source);
    ASSERT_EQ(b.failure, "");
    ASSERT_NE(b.as<MP4AmrAtom>(), nullptr);
    EXPECT_EQ(b.integer("samr.timeScale"), 8000u);
    // The mode set is the big-endian word from the bytes 0x81 and 0xFF, after the four letters and
    // one further byte. The last byte of the box is framesPerSample.
    EXPECT_EQ(b.integer("samr.damr.modeSet"), 0x81FFu);
    EXPECT_EQ(b.integer("samr.damr.framesPerSample"), 1u);
    EXPECT_EQ(hex(b.write()), hex(source));
}

// ---- Protected entries ---------------------------------------------------------------------

TEST(ProtectedEntries, NewEncaAndEncv) {
    NewBox enca("stsd", "enca");
    ASSERT_NE(enca.as<MP4EncaAtom>(), nullptr);
    EXPECT_EQ(childTypes(enca.atom), (std::vector<std::string>{"esds", "sinf"}));
    // Child 1 is the 'sinf', by the order checked in the line above; a new one holds nothing but
    // 'frma'.
    EXPECT_EQ(childTypes(enca.atom->GetChildAtom(1)), std::vector<std::string>{"frma"});
    const Bytes audio = enca.write();
    // The sound fields end at 8 + 28 = 36. They are the same 28 bytes as in a new AMR entry, so
    // encryption changes the children and not the layout of the fields.
    ASSERT_GT(audio.size(), 36u);
    EXPECT_EQ(hex(Bytes(audio.begin() + 8, audio.begin() + 36)),
              hex(cat({fill(6), u16(1), fill(8), u16(2), u16(16), fill(4), u16(0), fill(2)})));

    NewBox encv("stsd", "encv");
    ASSERT_NE(encv.as<MP4EncvAtom>(), nullptr);
    EXPECT_EQ(childTypes(encv.atom), (std::vector<std::string>{"esds", "sinf"}));
    const Bytes video = encv.write();
    // Past 86 bytes come the children; the fields before them equal those of a new 'mp4v'.
    ASSERT_GT(video.size(), 86u);
    EXPECT_EQ(hex(Bytes(video.begin() + 8, video.begin() + 86)), hex(visualFields(0, 0)));

    // A compressor name longer than its field keeps 31 bytes.
    static_cast<MP4StringProperty*>(encv.property("encv.compressorName"))->SetValue(std::string(40, 'n').c_str());
    const Bytes named = encv.write();
    // The name field starts at offset 42 of the fields and has 32 bytes: one for the length and 31
    // for text. The 40 letters are cut so that the length byte says 31 and the text fills offsets
    // 43 to 73; a longer copy would run into the depth at 74.
    EXPECT_EQ(named[8 + 42], 31);
    EXPECT_EQ(std::string(named.begin() + 8 + 43, named.begin() + 8 + 74), std::string(31, 'n'));
}

// ---- Hint track boxes -------------------------------------------------------------------

TEST(HintBoxes, NewRtpSampleEntry) {
    NewBox rtp("stsd", "rtp ");
    ASSERT_NE(rtp.as<MP4RtpAtom>(), nullptr);
    EXPECT_EQ(childTypes(rtp.atom), std::vector<std::string>{"tims"});
    // After the 6 reserved bytes come the data reference index and the two version numbers, each
    // 1, then a packet size of 0. The 'tims' child closes the entry with the value 0.
    EXPECT_EQ(hex(rtp.write()), hex(box("rtp ", cat({fill(6), u16(1), u16(1), u16(1), u32(0), box("tims", u32(0))}))));
}

TEST(HintBoxes, SessionSdpText) {
    const std::string sdp = "v=0\r\ns=Kelvane\r\n";
    // Here "sdp " is four plain bytes at the start of the payload and not the header of a child
    // box, so no size stands before it. The text runs from there to the end of the box.
    const Bytes source = box("rtp ", cat({text("sdp "), text(sdp)}));
    BoxUnder b("hnti", source);
    ASSERT_EQ(b.failure, "");
    MP4Property* p = b.property("rtp .sdpText");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(static_cast<MP4StringProperty*>(p)->GetValue()), sdp);
    EXPECT_EQ(hex(b.write()), hex(source));  // no terminator added

    // A zero byte ends the text; an empty text is written as one zero byte.
    BoxUnder cut("hnti", box("rtp ", cat({text("sdp "), text("ab"), fill(1), text("cd")})));
    ASSERT_EQ(cut.failure, "");
    // What follows the zero byte is lost on writing: "ab", zero, "cd" comes back as "ab" and the
    // box shrinks from 17 to 14 bytes.
    EXPECT_EQ(hex(cut.write()), hex(box("rtp ", cat({text("sdp "), text("ab")}))));
    static_cast<MP4StringProperty*>(cut.property("rtp .sdpText"))->SetValue("");
    EXPECT_EQ(hex(cut.write()), hex(box("rtp ", cat({text("sdp "), fill(1)}))));

    // A generated box starts with an empty text and so matches the box whose text was set to ""
    // above.
    NewBox generated("hnti", "rtp ");
    EXPECT_EQ(hex(generated.write()), hex(box("rtp ", cat({text("sdp "), fill(1)}))));
}

TEST(HintBoxes, TrackSdpText) {
    BoxUnder b("udta", box("sdp ", text("m=video 0 RTP/AVP 96\r\n")));
    ASSERT_EQ(b.failure, "");
    ASSERT_NE(b.as<MP4SdpAtom>(), nullptr);
    EXPECT_EQ(hex(b.write()), hex(box("sdp ", text("m=video 0 RTP/AVP 96\r\n"))));

    // An empty 'sdp ' box is the exception to coming back unchanged: it is read as an empty text
    // but written with one zero byte, so 8 bytes become 9.
    BoxUnder empty("udta", box("sdp ", {}));
    ASSERT_EQ(empty.failure, "");
    EXPECT_STREQ(static_cast<MP4StringProperty*>(empty.property("sdp .sdpText"))->GetValue(), "");
    EXPECT_EQ(hex(empty.write()), hex(box("sdp ", fill(1))));
}

TEST(HintBoxes, HntiExpectsByWhereItStands) {
    const Bytes hnti = box("hnti", box("sdp ", text("x")));
    for (const char* grandParent : {"trak", "moov"}) {
        SCOPED_TRACE(grandParent);
        // The bytes hold just the 'hnti' box. 'trak' or 'moov' and the 'udta' below exist in
        // memory alone, since the test needs them as ancestors and not as data.
        auto tf = TreeFile::fromBytes(hnti);
        MP4Atom top(tf->file, grandParent);
        MP4Atom* udta = MP4Atom::CreateAtom(tf->file, &top, "udta");
        top.AddChildAtom(udta);
        // Start, end and size make 'udta' span the whole buffer, so that ReadAtom finds the 'hnti'
        // within the bounds of its parent. They must be set before the read.
        udta->SetStart(0);
        udta->SetEnd(hnti.size());
        udta->SetSize(hnti.size());
        LogCapture logs(MP4_LOG_VERBOSE1);
        MP4Atom* read = MP4Atom::ReadAtom(tf->file, udta);
        // In the 'moov' round the child in the bytes is 'sdp ' while 'rtp ' is the expected one;
        // the read must still return a box.
        ASSERT_NE(read, nullptr);
        udta->AddChildAtom(read);
        ASSERT_NE(dynamic_cast<MP4HntiAtom*>(read), nullptr);
        ASSERT_EQ(read->GetNumberOfAtomInfos(), 1u);
        EXPECT_STREQ(read->GetAtomInfo(0)->m_name, std::string(grandParent) == "trak" ? "sdp " : "rtp ");
    }

    // Outside 'udta' both are boxes without fields.
    NewBox loose("moov", "hnti");
    // Whether a special class is made depends on the parent; as() gives null here because the box
    // is of another class.
    EXPECT_EQ(loose.as<MP4HntiAtom>(), nullptr);
    NewBox looseHinf("moov", "hinf");
    EXPECT_EQ(looseHinf.as<MP4HinfAtom>(), nullptr);
}

TEST(HintBoxes, NewHinfHoldsTwelveStatistics) {
    NewBox hinf("udta", "hinf");
    ASSERT_NE(hinf.as<MP4HinfAtom>(), nullptr);
    // The order of the children matters as well as their number, since childTypes lists them as
    // they stand in the box.
    EXPECT_EQ(childTypes(hinf.atom), (std::vector<std::string>{"trpy", "nump", "tpyl", "maxr", "dmed", "dimm", "drep",
                                                               "tmin", "tmax", "pmax", "dmax", "payt"}));
}

// ---- Entries of real files ------------------------------------------------------------------

struct RealVisualEntry {
    // name becomes part of the test's name, make returns the path of the file, and types selects
    // the boxes to compare. make is a plain function pointer, so registering the tests runs no
    // ffmpeg; the file is asked for when the test body calls it.
    const char* name;
    std::string (*make)();
    std::vector<std::string> types;
};

std::string rawMov() {
    // One second at 5 frames per second gives a small file, and uncompressed RGB in a QuickTime
    // file yields the 'raw ' entry that the list below looks for.
    return kt::fixture("raw_rgb.mov",
                       "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=5 -t 1 "
                       "-c:v rawvideo -pix_fmt rgb24 {out}");
}
std::string yuv2Mov() {
    // The tag option sets the type of the sample entry to 'yuv2'; the pixel format alone would
    // leave that choice to ffmpeg.
    return kt::fixture("yuv2.mov",
                       "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=5 -t 1 "
                       "-c:v rawvideo -pix_fmt yuyv422 -tag:v yuv2 {out}");
}

// The fixture has no state of its own, since the parameter carries what a test needs.
class VisualRealEntries : public testing::TestWithParam<RealVisualEntry> {};

TEST_P(VisualRealEntries, ComeBackByteForByte) {
    const std::string path = GetParam().make();
    EXPECT_TRUE(kt::boxesRoundTrip(path, kt::BoxSelection::ofTypes(GetParam().types)));
}

// 'stsd' is listed next to the entries so that the box around them, with its count, is compared
// too. The names at the front may hold just letters, digits and underscores, as GoogleTest
// requires for the generated test names.
INSTANTIATE_TEST_SUITE_P(Files, VisualRealEntries,
                         testing::Values(RealVisualEntry{"Mp4v", kt::media::mpeg4Part2, {"mp4v", "esds", "stsd"}},
                                         RealVisualEntry{"MjpegMov", kt::media::mjpegMov, {"jpeg", "stsd"}},
                                         RealVisualEntry{"H263", kt::media::h263ThreeGp, {"s263", "d263", "stsd"}},
                                         RealVisualEntry{"Raw", rawMov, {"raw ", "stsd"}},
                                         RealVisualEntry{"Yuv2", yuv2Mov, {"yuv2", "stsd"}}),
                         [](const testing::TestParamInfo<RealVisualEntry>& info) { return info.param.name; });

}  // namespace
