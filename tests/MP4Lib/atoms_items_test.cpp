// The metadata, text, caption, chapter, edit-list and user-data boxes of files
// made by ffmpeg and AtomicParsley: read, written back box by box, read by
// path, and whole files rewritten and checked with ffprobe and mediainfo.
#include <gtest/gtest.h>

#include <functional>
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

// One file with the boxes to compare in it. make is stored and not called while the list is built,
// so a file is produced when a test runs and not at registration.
struct Source {
    const char* name;
    std::function<std::string()> make;
    std::vector<std::string> types;  // the boxes of this file that must come back byte for byte
};

// GoogleTest finds this by argument type and prints the name; without it the parameter would be
// shown as a dump of the struct's bytes.
void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

const std::vector<Source>& sources() {
    namespace media = kt::media;
    // A static local is built at first use, which makes it ready when the suite is instantiated
    // during static initialisation, and the returned reference stays valid after the call.
    static const std::vector<Source> all = {
        {"MovText", media::movText, {"tx3g", "ftab", "elst", "udta", "meta", "hdlr", "ilst", "©too", "data"}},
        {"Chapters",
         media::chapters,
         {"chpl", "text", "gmhd", "gmin", "elst", "udta", "meta", "hdlr", "ilst", "©nam", "©too", "data"}},
        {"Captions", media::captionsMov, {"c608", "gmhd", "gmin", "udta"}},
        {"BFrames", media::h264BFrames, {"edts", "elst"}},
        {"Ffmpeg",
         media::taggedFfmpeg,
         {"udta", "meta", "hdlr", "ilst", "©nam", "©ART", "©alb", "©day", "©cmt", "©gen", "trkn", "data"}},
        {"AtomicParsley",
         media::taggedAtomicParsley,
         {"udta", "meta", "hdlr", "ilst", "©nam", "©ART", "tvsh", "tvsn", "tves", "©gen", "stik", "----", "mean",
          "name", "covr", "data"}},
    };
    return all;
}

class ItemTextChapterBoxes : public ::testing::TestWithParam<Source> {};

TEST_P(ItemTextChapterBoxes, ComeBackByteForByte) {
    EXPECT_TRUE(kt::boxesRoundTrip(GetParam().make(), kt::BoxSelection::ofTypes(GetParam().types)));
}

TEST_P(ItemTextChapterBoxes, RewrittenFileReadsTheSame) {
    const std::string in = GetParam().make();
    // The rewritten file keeps the extension of its source, such as ".mov" or ".mp4". The path
    // from make must contain a dot: without one, find_last_of gives npos and substr throws.
    EXPECT_TRUE(kt::rewrittenFileReadsTheSame(in, kt::scratchDir() + "/rewritten" + in.substr(in.find_last_of('.'))));
}

INSTANTIATE_TEST_SUITE_P(Files, ItemTextChapterBoxes, ::testing::ValuesIn(sources()),
                         [](const ::testing::TestParamInfo<Source>& info) { return std::string(info.param.name); });

// ---- Reading by path ------------------------------------------------------------

std::string bytesAt(MP4File& file, const std::string& path) {
    MP4Property* p = nullptr;
    if (!file.GetRootAtom()->FindProperty(path.c_str(), &p) || p->GetType() != BytesProperty) return "<none>";
    auto* bytes = static_cast<MP4BytesProperty*>(p);
    // CopyValue fills a buffer of the caller's, so the vector is given its full size first. The
    // result is built from iterators and can hold zero bytes, as the track number does.
    Bytes v(bytes->GetValueSize());
    bytes->CopyValue(v.data());
    return std::string(v.begin(), v.end());
}

uint64_t integerAt(MP4File& file, const std::string& path) {
    MP4Property* p = nullptr;
    uint32_t index = 0;
    // The comparison counts on the integer types standing up to and including Integer64Property in
    // the enumeration; a new type placed among them would wrongly pass as an integer and break the
    // cast below.
    if (!file.GetRootAtom()->FindProperty(path.c_str(), &p, &index) || p->GetType() > Integer64Property)
        return ~uint64_t(0);
    // For a table column the index is the row named in the path, so "chapters[1].starttime" reads
    // entry 1 of the column.
    return static_cast<MP4IntegerProperty*>(p)->GetValue(index);
}

TEST(ItemPaths, AtomicParsleyTags) {
    TreeFile tf(kt::media::taggedAtomicParsley());
    ASSERT_EQ(tf.read(), "");
    MP4File& file = tf.file;
    // \251 is octal for the byte 0xA9 that starts these four-byte types. An octal escape ends
    // after three digits, whereas a hex escape would swallow a following letter such as the A of
    // "ART" or the c of "cmt".
    EXPECT_EQ(bytesAt(file, "moov.udta.meta.ilst.\251nam.data.metadata"), "Pilot");
    EXPECT_EQ(bytesAt(file, "moov.udta.meta.ilst.\251ART.data.metadata"), "The Cast");
    EXPECT_EQ(bytesAt(file, "moov.udta.meta.ilst.tvsh.data.metadata"), "Kelvane Show");
    EXPECT_EQ(bytesAt(file, "moov.udta.meta.hdlr.handlerType"), "mdir");
    EXPECT_EQ(integerAt(file, "moov.udta.meta.ilst.tvsn.data.locale"), 0u);

    // The freeform rating item.
    EXPECT_EQ(bytesAt(file, "moov.udta.meta.ilst.----.mean.value"), "com.apple.iTunes");
    EXPECT_EQ(bytesAt(file, "moov.udta.meta.ilst.----.name.value"), "iTunEXTC");
    EXPECT_EQ(bytesAt(file, "moov.udta.meta.ilst.----.data.metadata"), "us-tv|TV-14|500|");

    // Two pieces of cover art, a JPEG and a PNG.
    MP4Atom* covr = file.FindAtom("moov.udta.meta.ilst.covr");
    ASSERT_NE(covr, nullptr);
    // The count has to be settled before children 0 and 1 are fetched.
    ASSERT_EQ(covr->GetNumberOfChildAtoms(), 2u);
    auto* jpeg = dynamic_cast<MP4DataAtom*>(covr->GetChildAtom(0));
    auto* png = dynamic_cast<MP4DataAtom*>(covr->GetChildAtom(1));
    // The casts give null for a box of another class, so this must hold before typeCode and
    // metadata are used.
    ASSERT_TRUE(jpeg && png);
    EXPECT_EQ(jpeg->typeCode.GetValue(), itmf::BT_JPEG);
    EXPECT_EQ(png->typeCode.GetValue(), itmf::BT_PNG);
    // Repeated 'data' boxes are told apart by their index in the path. The first bytes are the
    // signatures of JPEG and PNG, which shows that the order of the pictures agrees with the type
    // codes above.
    EXPECT_EQ(bytesAt(file, "moov.udta.meta.ilst.covr.data[0].metadata").substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(bytesAt(file, "moov.udta.meta.ilst.covr.data[1].metadata").substr(0, 4), "\x89PNG");
    // The payload is as long as the picture file itself, so nothing of the box's own fields is
    // counted in and nothing is cut off.
    EXPECT_EQ(png->metadata.GetValueSize(), kt::fileSize(kt::media::coverPng()));
}

TEST(ItemPaths, FfmpegTags) {
    TreeFile tf(kt::media::taggedFfmpeg());
    ASSERT_EQ(tf.read(), "");
    EXPECT_EQ(bytesAt(tf.file, "moov.udta.meta.ilst.\251nam.data.metadata"), "Ffmpeg Title");
    EXPECT_EQ(bytesAt(tf.file, "moov.udta.meta.ilst.\251cmt.data.metadata"), "made by ffmpeg");
    // Track 3 of 9 as the implicit binary form.
    EXPECT_EQ(bytesAt(tf.file, "moov.udta.meta.ilst.trkn.data.metadata"), std::string("\0\0\0\3\0\11\0\0", 8));
    EXPECT_EQ(integerAt(tf.file, "moov.udta.meta.ilst.trkn.data.typeSetIdentifier"), 0u);
}

TEST(ItemPaths, FfmpegChapterList) {
    TreeFile tf(kt::media::chapters());
    ASSERT_EQ(tf.read(), "");
    MP4File& file = tf.file;
    // The assertion makes sure that the three rows read in the loop are there.
    ASSERT_EQ(integerAt(file, "moov.udta.chpl.chaptercount"), 3u);
    // Start times count in units of 100 nanoseconds, so 10000000 is one second.
    const std::vector<std::pair<uint64_t, std::string>> expected = {
        {0, "Opening"}, {10000000, "Middle"}, {20000000, "Ending"}};
    for (size_t i = 0; i < expected.size(); i++) {
        const std::string row = "moov.udta.chpl.chapters[" + std::to_string(i) + "].";
        EXPECT_EQ(integerAt(file, row + "starttime"), expected[i].first) << i;
        MP4Property* p = nullptr;
        uint32_t index = 0;
        // index receives the row from the path, and the title is then fetched with it; without the
        // index each round would read the first title.
        ASSERT_TRUE(file.GetRootAtom()->FindProperty((row + "title").c_str(), &p, &index));
        EXPECT_STREQ(static_cast<MP4StringProperty*>(p)->GetValue(index), expected[i].second.c_str());
    }
    // The title item of the chapter file and its 'text' chapter track.
    EXPECT_EQ(bytesAt(file, "moov.udta.meta.ilst.\251nam.data.metadata"), "Chaptered");
    MP4Property* p = nullptr;
    // Indexes start at 0, so trak[2] is the third track. This checks that the path resolves; the
    // value itself is not compared.
    EXPECT_TRUE(file.GetRootAtom()->FindProperty("moov.trak[2].mdia.minf.gmhd.text.textData", &p));
    EXPECT_EQ(integerAt(file, "moov.trak[2].mdia.minf.gmhd.gmin.graphicsMode"), 0x40u);
}

TEST(ItemPaths, FfmpegEditList) {
    TreeFile tf(kt::media::h264BFrames());
    ASSERT_EQ(tf.read(), "");
    // B-frames: the edit skips the composition delay of the first frames.
    EXPECT_EQ(integerAt(tf.file, "moov.trak.edts.elst.entryCount"), 1u);
    EXPECT_EQ(integerAt(tf.file, "moov.trak.edts.elst.entries.mediaRate"), 1u);
    EXPECT_GT(integerAt(tf.file, "moov.trak.edts.elst.entries.mediaTime"), 0u);
    // The length of an edit counts in the time scale of the movie, while the media time above
    // counts in that of the track, so the two numbers cannot be compared with each other.
    EXPECT_EQ(integerAt(tf.file, "moov.trak.edts.elst.entries.segmentDuration"), 2000u);
}

}  // namespace
