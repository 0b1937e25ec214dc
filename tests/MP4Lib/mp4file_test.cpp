// The file object's life: creating, reading, modifying and closing, the
// layouts these leave on disk (checked with the independent box walker and
// with ffprobe and MediaInfo), and a modification that stays readable when any
// of its writes fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "boxwalk.h"
#include "bytes.h"
#include "failureOf.h"
#include "fileHandle.h"
#include "libraryFile.h"
#include "logCapture.h"
#include "mp4craft.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "writeFaults.h"

using namespace kelvane::test;
using namespace mp4lib::impl;
namespace media = kelvane::test::media;

namespace {

using Strings = std::vector<std::string>;

// Opens for modification, changes the movie header (a field of the same
// size; a close that changes nothing writes nothing) and closes.
void modifyAndClose(const std::string& path) {
    MP4File file;
    ASSERT_TRUE(file.Modify(path.c_str()));
    file.SetIntegerProperty("moov.mvhd.modificationTime", file.GetIntegerProperty("moov.mvhd.modificationTime") + 1);
    file.Close();
}

// What readers see of a modified file must be what they saw before: the same
// streams and durations, and the same bytes in every sample.
void expectSameMediaAfterModify(const std::string& original, const std::string& modified) {
    EXPECT_EQ(probe(original), probe(modified));
    EXPECT_EQ(mediaInfo(original), mediaInfo(modified));
    EXPECT_EQ(sampleBytes(original), sampleBytes(modified));
    BoxTree tree = BoxTree::fromFile(modified);
    EXPECT_TRUE(tree.sound()) << tree.dump(true);
}

// A moov-last file that ends in a 'free' box of `freeBytes` bytes.
std::string withTrailingFree(const std::string& name, uint64_t freeBytes) {
    FileEditor editor(media::h264Aac());
    editor.boxes().push_back(leaf("free", Bytes(freeBytes - 8, 0xEE)));
    const std::string path = scratchPath(name);
    editor.save(path);
    return path;
}

bool allZero(const Bytes& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

uint64_t moovSize(const std::string& path) {
    BoxTree tree = BoxTree::fromFile(path);
    return topBox(tree, "moov")->size;
}

}  // namespace

// ---- Creating ----------------------------------------------------------------------

TEST(FileCreate, StreamingLayoutWithGeneratedBrands) {
    const std::string path = scratchPath("new.mp4");
    {
        MP4File file;
        file.Create(path.c_str(), 0, true, false, nullptr, 0, nullptr, 0);
        EXPECT_TRUE(file.IsWriteMode());
        EXPECT_EQ(childTypes(file.GetRootAtom()), (Strings{"ftyp", "mdat", "moov", "free"}));
        file.Close();
        EXPECT_FALSE(file.IsWriteMode());
    }
    BoxTree tree = BoxTree::fromFile(path);
    ASSERT_TRUE(tree.sound()) << tree.dump(true);
    EXPECT_EQ(tree.topLevelTypes(), (Strings{"ftyp", "free", "mdat", "moov", "free"}));
    const Box* ftyp = topBox(tree, "ftyp");
    EXPECT_EQ(ftyp->size, 24u);
    Bytes brands = tree.payload(*ftyp);
    EXPECT_EQ(std::string(brands.begin(), brands.end()), std::string("mp42\0\0\0\0mp42isom", 16));
    EXPECT_EQ(topBox(tree, "free")->size, 136u);
    EXPECT_EQ(topBox(tree, "free", 1)->size, 136u);
    EXPECT_EQ(topBox(tree, "mdat")->offset, 24u + 136u);
    EXPECT_EQ(topBox(tree, "mdat")->size, 8u);
    EXPECT_EQ(tree.find("moov.mvhd") != nullptr, true);

    // What was written reads back.
    MP4File again;
    again.Read(path.c_str());
    EXPECT_EQ(again.GetTimeScale(), 1000u);
    EXPECT_EQ(again.GetIntegerProperty("moov.mvhd.nextTrackId"), 1u);
    EXPECT_FALSE(again.IsWriteMode());
}

TEST(FileCreate, ChosenBrandsAndNoFtyp) {
    const std::string withBrand = scratchPath("m4v.mp4");
    {
        MP4File file;
        file.Create(withBrand.c_str(), 0, true, false, "M4V ", 7, nullptr, 0);
        file.Close();
    }
    BoxTree tree = BoxTree::fromFile(withBrand);
    Bytes ftyp = tree.payload(*topBox(tree, "ftyp"));
    EXPECT_EQ(std::string(ftyp.begin(), ftyp.end()), std::string("M4V \0\0\0\x07", 8));

    const char* brands[] = {"M4V ", "M4A ", "mp42"};
    const std::string threeBrands = scratchPath("three.mp4");
    {
        MP4File file;
        file.Create(threeBrands.c_str(), 0, true, false, "M4V ", 1, brands, 3);
        file.Close();
    }
    tree = BoxTree::fromFile(threeBrands);
    ftyp = tree.payload(*topBox(tree, "ftyp"));
    EXPECT_EQ(std::string(ftyp.begin(), ftyp.end()), std::string("M4V \0\0\0\x01M4V M4A mp42", 20));

    const std::string bare = scratchPath("bare.mp4");
    {
        MP4File file;
        file.Create(bare.c_str(), 0, false, false);
        file.Close();
    }
    tree = BoxTree::fromFile(bare);
    EXPECT_EQ(tree.topLevelTypes(), (Strings{"mdat", "moov"}));
    EXPECT_EQ(topBox(tree, "mdat")->offset, 0u);
}

TEST(FileCreate, LargeDataAndLargeTimes) {
    const std::string large = scratchPath("large.mp4");
    {
        MP4File file;
        file.Create(large.c_str(), 1, true, false);
        file.AddTrack("video", 90000);
        file.Close();
    }
    BoxTree tree = BoxTree::fromFile(large);
    ASSERT_TRUE(tree.sound()) << tree.dump(true);
    EXPECT_TRUE(topBox(tree, "mdat")->largeSize);
    EXPECT_EQ(topBox(tree, "mdat")->size, 16u);
    EXPECT_NE(tree.find("moov.trak.mdia.minf.stbl.co64"), nullptr);
    EXPECT_EQ(tree.find("moov.trak.mdia.minf.stbl.stco"), nullptr);
    EXPECT_EQ(tree.payload(*tree.find("moov.mvhd"))[0], 0);

    const std::string times = scratchPath("times.mp4");
    {
        MP4File file;
        file.Create(times.c_str(), 2, true, false);
        file.AddTrack("audio", 48000);
        file.Close();
    }
    tree = BoxTree::fromFile(times);
    EXPECT_FALSE(topBox(tree, "mdat")->largeSize);
    EXPECT_NE(tree.find("moov.trak.mdia.minf.stbl.stco"), nullptr);
    for (const char* box : {"moov.mvhd", "moov.trak.tkhd", "moov.trak.mdia.mdhd"})
        EXPECT_EQ(tree.payload(*tree.find(box))[0], 1) << box;
}

TEST(FileCreate, IodsAndEmptyUserDataDropped) {
    const std::string path = scratchPath("iods.mp4");
    {
        MP4File file;
        file.Create(path.c_str(), 0, true, true);
        ASSERT_NE(file.FindAtom("moov.iods"), nullptr);
        // An item list without items and a 'meta' holding only its handler go,
        // and with them the 'udta' they leave empty.
        file.AddDescendantAtoms("moov", "udta.meta.ilst");
        ASSERT_EQ(childTypes(file.FindAtom("moov.udta.meta")), (Strings{"hdlr", "ilst"}));
        file.Close();
    }
    BoxTree tree = BoxTree::fromFile(path);
    ASSERT_TRUE(tree.sound()) << tree.dump(true);
    EXPECT_NE(tree.find("moov.iods"), nullptr);
    EXPECT_EQ(tree.find("moov.udta"), nullptr);
}

// ---- Reading and closing ---------------------------------------------------------------

TEST(FileRead, TracksAndMovieHeader) {
    MP4File file;
    file.Read(media::h264Aac().c_str());
    EXPECT_EQ(file.GetNumberOfTracks(), 2u);
    EXPECT_EQ(file.GetTimeScale(), 1000u);
    EXPECT_EQ(file.GetDuration(), 2000u);
    EXPECT_STREQ(file.GetTrackType(1), "vide");
    EXPECT_STREQ(file.GetTrackType(2), "soun");
    EXPECT_EQ(file.ConvertFromMovieDuration(2000, 90000), 180000u);
    EXPECT_TRUE(file.ShallHaveIods());  // major brand "isom"

    // A second opener is refused while the file is open and after it was closed.
    EXPECT_EQ(failureOf([&] { file.Read(media::h264Aac().c_str()); }), "assert failure: (!m_file)");
    file.Close();
    EXPECT_EQ(failureOf([&] { file.Modify(media::h264Aac().c_str()); }), "assert failure: (m_pRootAtom == __null)");

    MP4File missing;
    const std::string nowhere = scratchPath("missing.mp4");
    EXPECT_EQ(failureOf([&] { missing.Read(nowhere.c_str()); }), "open(" + nowhere + ") failed");

    const std::string headerless = scratchPath("headerless.mp4");
    kelvane::test::writeFile(headerless, cat({box("ftyp", Bytes(8, 'a')), box("moov", {}), box("mdat", {})}));
    MP4File noHeader;
    EXPECT_EQ(failureOf([&] { noHeader.Read(headerless.c_str()); }), "no such property - moov.mvhd.modificationTime");
}

TEST(FileRead, DumpWritesTheTreeToTheLog) {
    MP4File file;
    file.Read(media::h264Aac().c_str());
    LogCapture capture(MP4_LOG_VERBOSE1);
    file.Dump();
    EXPECT_EQ(capture.count(MP4_LOG_VERBOSE1, "Dumping meta-information..."), 1u);
    EXPECT_EQ(capture.count(MP4_LOG_VERBOSE1, "type mvhd (moov.mvhd)"), 1u) << capture.all();
}

TEST(FileRead, ClosingWritesNothingAndWritingIsRefused) {
    const std::string path = scratchCopy(media::h264Aac());
    const Bytes before = kelvane::test::readFile(path);
    {
        MP4File file;
        file.Read(path.c_str());
        const uint64_t stamp = file.GetIntegerProperty("moov.mvhd.modificationTime");
        std::unique_ptr<Exception> x;
        try {
            file.SetIntegerProperty("moov.mvhd.timeScale", 600);
        } catch (Exception* e) {
            x.reset(e);
        }
        ASSERT_TRUE(x);
        EXPECT_EQ(x->message, "operation not permitted in read mode");
        EXPECT_EQ(x->function, "SetIntegerProperty");
        EXPECT_EQ(failureOf([&] { file.AddTrack("video"); }), "operation not permitted in read mode");
        EXPECT_EQ(failureOf([&] { file.DeleteTrack(1); }), "operation not permitted in read mode");
        file.Close();
        EXPECT_EQ(file.GetIntegerProperty("moov.mvhd.modificationTime"), stamp);
    }
    EXPECT_EQ(kelvane::test::readFile(path), before);
}

TEST(FileRead, TrakWithoutHeaderOrHandlerHasNoTrack) {
    FileEditor editor(media::h264Aac());
    auto& moov = *editor.find("moov");
    auto* trak0 = editor.find("moov.trak[0]");
    trak0->children.erase(trak0->children.begin());  // its 'tkhd'
    // A third 'trak' like the audio one, without its handler.
    EditBox copy = *editor.find("moov.trak[1]");
    auto& mdia = *copy.child("mdia");
    for (size_t i = 0; i < mdia.children.size(); i++) {
        if (mdia.children[i].type == "hdlr") mdia.children.erase(mdia.children.begin() + long(i));
    }
    moov.children.push_back(copy);
    const std::string path = scratchPath("broken.mp4");
    editor.save(path);

    LogCapture capture;
    MP4File file;
    file.Read(path.c_str());
    EXPECT_EQ(file.GetNumberOfTracks(), 1u);
    EXPECT_EQ(file.FindTrackId(0), 2u);
    EXPECT_EQ(file.FindTrakAtomIndex(2), 1u);
    EXPECT_STREQ(file.MakeTrackName(2, "mdia"), "moov.trak[1].mdia");
    EXPECT_EQ(failureOf([&] { file.FindTrakAtomIndex(0); }), "Track id 0 doesn't exist");
}

TEST(FileRead, TwoObjectDescriptorTracksWarnOnce) {
    FileEditor editor(media::h264Aac());
    for (auto* hdlr : editor.findAll("moov.trak.mdia.hdlr")) {
        for (int i = 0; i < 4; i++) hdlr->head[8 + i] = static_cast<uint8_t>("odsm"[i]);
    }
    const std::string path = scratchPath("od.mp4");
    editor.save(path);

    LogCapture capture;
    MP4File file;
    file.Read(path.c_str());
    EXPECT_EQ(capture.count(MP4_LOG_WARNING, "multiple OD tracks present"), 1u) << capture.all();
    EXPECT_EQ(file.GetNumberOfTracks("od"), 2u);
}

TEST(FileRead, MovieTimeScaleChangeRescalesDurations) {
    const std::string path = scratchCopy(media::h264Aac());
    MP4File file;
    ASSERT_TRUE(file.Modify(path.c_str()));
    file.SetTimeScale(600);
    file.SetDuration(6000);
    file.SetTrackIntegerProperty(1, "tkhd.duration", 1200);
    file.ChangeMovieTimeScale(1000);
    EXPECT_EQ(file.GetTimeScale(), 1000u);
    EXPECT_EQ(file.GetDuration(), 10000u);
    EXPECT_EQ(file.GetTrackIntegerProperty(1, "tkhd.duration"), 2000u);
    EXPECT_EQ(file.GetTrackIntegerProperty(1, "mdia.mdhd.duration"), 25600u);  // media time scale: untouched

    file.ChangeMovieTimeScale(1000);
    EXPECT_EQ(file.GetDuration(), 10000u);
    EXPECT_EQ(failureOf([&] { file.ChangeMovieTimeScale(0); }), "invalid value");
    EXPECT_EQ(file.GetTimeScale(), 1000u);
    EXPECT_EQ(file.GetDuration(), 10000u);

    file.UpdateDuration(9000);
    EXPECT_EQ(file.GetDuration(), 10000u);
    file.UpdateDuration(12000);
    EXPECT_EQ(file.GetDuration(), 12000u);
    file.Close();
}

TEST(FileRead, BrandsThatAskForIods) {
    struct Case {
        const char* major;
        std::vector<const char*> compatible;
        bool expected;
    };
    const Case cases[] = {
        {"M4V ", {"M4A ", "ISOM"}, true},
        {"mp42", {}, true},
        {"3gp5", {"3gp5", "3gp4"}, false},
    };
    for (const Case& c : cases) {
        const std::string path = scratchPath("brands.mp4");
        MP4File file;
        file.Create(path.c_str(), 0, true, false, c.major, 0, c.compatible.data(),
                    static_cast<uint32_t>(c.compatible.size()));
        EXPECT_EQ(file.ShallHaveIods(), c.expected) << c.major;
        file.Close();
    }
    const std::string bare = scratchPath("bare.mp4");
    MP4File file;
    file.Create(bare.c_str(), 0, false, false);
    EXPECT_FALSE(file.ShallHaveIods());
    file.Close();
}

// ---- Modifying: layouts --------------------------------------------------------------------

TEST(FileModify, MoovLastKeepsOldHeaderUntilNewOneFollowsNewData) {
    const std::string original = media::h264Aac();
    const std::string path = scratchCopy(original);
    BoxTree before = BoxTree::fromFile(path);
    ASSERT_EQ(before.topLevelTypes(), (Strings{"ftyp", "free", "mdat", "moov"}));
    const Box oldMoov = *topBox(before, "moov");

    modifyAndClose(path);

    BoxTree after = BoxTree::fromFile(path);
    // No media data: no new 'mdat', the new 'moov' right after the old one.
    EXPECT_EQ(after.topLevelTypes(), (Strings{"ftyp", "free", "mdat", "free", "moov"}));
    const Box* retired = topBox(after, "free", 1);
    EXPECT_EQ(retired->offset, oldMoov.offset);
    EXPECT_EQ(retired->size, oldMoov.size);
    EXPECT_TRUE(allZero(after.payload(*retired)));
    EXPECT_EQ(topBox(after, "moov")->offset, oldMoov.end());
    EXPECT_EQ(topBox(after, "moov")->size, oldMoov.size);
    expectSameMediaAfterModify(original, path);
}

TEST(FileModify, MoovFirstRetiresOldHeaderInPlace) {
    const std::string original = media::h264AacFaststart();
    const std::string path = scratchCopy(original);
    BoxTree before = BoxTree::fromFile(path);
    ASSERT_EQ(before.topLevelTypes(), (Strings{"ftyp", "moov", "free", "mdat"}));
    const Box oldMoov = *topBox(before, "moov");
    const Box oldMdat = *topBox(before, "mdat");

    modifyAndClose(path);

    // A fast start stays one: the new header in the old one's place.
    BoxTree after = BoxTree::fromFile(path);
    EXPECT_EQ(after.topLevelTypes(), (Strings{"ftyp", "moov", "free", "mdat"}));
    EXPECT_EQ(topBox(after, "moov")->offset, oldMoov.offset);
    EXPECT_EQ(topBox(after, "moov")->size, oldMoov.size);
    EXPECT_EQ(topBox(after, "mdat")->offset, oldMdat.offset);
    EXPECT_EQ(kelvane::test::fileSize(path), int64_t(oldMdat.end()));
    expectSameMediaAfterModify(original, path);

    // Again: the new header goes back into the first one's place (with the
    // 8-byte 'free' after it), and what then ends the file holding nothing is
    // cut off: the original layout and size.
    modifyAndClose(path);
    EXPECT_EQ(topLevel(path), (Strings{"ftyp", "moov", "free", "mdat"}));
    EXPECT_EQ(kelvane::test::fileSize(path), kelvane::test::fileSize(original));
    expectSameMediaAfterModify(original, path);
}

TEST(FileModify, TrailingFreeSpaceIsReusedAndTheRestCovered) {
    const uint64_t moov = moovSize(media::h264Aac());
    // New content after the old 'moov': the new 'moov' alone (no media data,
    // no 'mdat'). Trailing space of that much plus 100, 3 and 0 bytes.
    struct Case {
        uint64_t slack;
        uint64_t growth;
        Strings tail;
    } cases[] = {
        {100, 0, {"moov", "free"}},
        {3, 5, {"moov", "free"}},
        {0, 0, {"moov"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("slack " + std::to_string(c.slack));
        const std::string path = withTrailingFree("slack.mp4", moov + c.slack);
        const uint64_t size = uint64_t(kelvane::test::fileSize(path));
        const Box oldMoov = *topBox(BoxTree::fromFile(path), "moov");

        modifyAndClose(path);

        EXPECT_EQ(uint64_t(kelvane::test::fileSize(path)), size + c.growth);
        BoxTree after = BoxTree::fromFile(path);
        Strings expected = {"ftyp", "free", "mdat", "free"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(after.topLevelTypes(), expected);
        EXPECT_EQ(topBox(after, "moov")->offset, oldMoov.end());
        if (c.slack > 0) {
            EXPECT_EQ(after.boxes().back().size, c.slack < 8 ? 8u : c.slack);
        }
        expectSameMediaAfterModify(media::h264Aac(), path);
    }
}

TEST(FileModify, NoMoovOrTwoMoovs) {
    LogCapture capture;
    const std::string noMoov = scratchPath("nomoov.mp4");
    kelvane::test::writeFile(noMoov, cat({box("ftyp", Bytes(8, 'a')), box("mdat", Bytes(32, 1))}));
    const Bytes before = kelvane::test::readFile(noMoov);
    {
        MP4File file;
        EXPECT_FALSE(file.Modify(noMoov.c_str()));
        EXPECT_EQ(capture.count(MP4_LOG_WARNING, "no moov atom, can't modify"), 1u) << capture.all();
    }
    EXPECT_EQ(kelvane::test::readFile(noMoov), before);

    FileEditor editor(media::h264Aac());
    editor.boxes().push_back(*editor.find("moov"));
    const std::string twoMoovs = scratchPath("twomoov.mp4");
    editor.save(twoMoovs, false);
    const Bytes twoBefore = kelvane::test::readFile(twoMoovs);
    {
        MP4File file;
        EXPECT_EQ(failureOf([&] { file.Modify(twoMoovs.c_str()); }), "Badly formed mp4 file, multiple moov atoms");
    }
    EXPECT_EQ(kelvane::test::readFile(twoMoovs), twoBefore);
}

TEST(FileModify, SixtyFourBitMediaDataBeginsSixtyFourBitMediaData) {
    FileEditor editor(media::h264Aac());
    editor.find("mdat")->largeSize = true;
    const std::string path = scratchPath("large_mdat.mp4");
    editor.save(path);

    {
        MP4File file;
        ASSERT_TRUE(file.Modify(path.c_str()));
        const Bytes media(100, 0x77);
        file.WriteBytes(media.data(), static_cast<uint32_t>(media.size()));
        file.Close();
    }
    BoxTree after = BoxTree::fromFile(path);
    ASSERT_TRUE(after.sound()) << after.dump(true);
    EXPECT_TRUE(topBox(after, "mdat", 1)->largeSize);
    EXPECT_EQ(topBox(after, "mdat", 1)->size, 16u + 100u);
    expectSameMediaAfterModify(media::h264Aac(), path);
}

// ---- Modifying: the covering box, sizes of 0, payloads held by reference ---------------------

TEST(FileModify, RetiredMoovWithSixtyFourBitHeaderIsCoveredExactly) {
    for (const auto& source : {media::h264AacFaststart(), media::h264Aac()}) {
        FileEditor editor(source);
        editor.find("moov")->largeSize = true;
        const std::string path = scratchPath("large_moov.mp4");
        editor.save(path);
        const Box oldMoov = *topBox(BoxTree::fromFile(path), "moov");
        ASSERT_TRUE(oldMoov.largeSize);

        modifyAndClose(path);

        BoxTree after = BoxTree::fromFile(path);
        ASSERT_TRUE(after.sound()) << after.dump(true);
        const Box* retired = nullptr;
        for (const Box& box : after.boxes()) {
            if (box.offset == oldMoov.offset) retired = &box;
        }
        ASSERT_NE(retired, nullptr);
        if (source == media::h264AacFaststart()) {
            // A fast start gets its new header (32-bit) in the old one's place.
            EXPECT_EQ(retired->type, "moov");
            EXPECT_EQ(retired->size, oldMoov.size - 8);
        } else {
            EXPECT_EQ(retired->type, "free");
            EXPECT_EQ(retired->size, oldMoov.size);
            EXPECT_TRUE(retired->largeSize);
        }
        expectSameMediaAfterModify(source, path);
    }
}

TEST(FileModify, LastBoxOfSizeZeroGetsItsSizeFirst) {
    // Moov first, the media data running to the end of the file.
    {
        const std::string path = scratchCopy(media::h264AacFaststart(), "mdat0.mp4");
        const Box mdat = *topBox(BoxTree::fromFile(path), "mdat");
        patch32(path, mdat.offset, 0);
        ASSERT_TRUE(topBox(BoxTree::fromFile(path), "mdat")->toEnd);

        modifyAndClose(path);

        BoxTree after = BoxTree::fromFile(path);
        ASSERT_TRUE(after.sound()) << after.dump(true);
        EXPECT_FALSE(topBox(after, "mdat")->toEnd);
        EXPECT_EQ(topBox(after, "mdat")->size, mdat.size);
        EXPECT_EQ(after.topLevelTypes(), (Strings{"ftyp", "moov", "free", "mdat"}));
        expectSameMediaAfterModify(media::h264AacFaststart(), path);
    }
    // Moov last, itself running to the end.
    {
        const std::string path = scratchCopy(media::h264Aac(), "moov0.mp4");
        const Box moov = *topBox(BoxTree::fromFile(path), "moov");
        patch32(path, moov.offset, 0);

        modifyAndClose(path);

        BoxTree after = BoxTree::fromFile(path);
        ASSERT_TRUE(after.sound()) << after.dump(true);
        const Box* retired = topBox(after, "free", 1);
        EXPECT_EQ(retired->offset, moov.offset);
        EXPECT_EQ(retired->size, moov.size);
        EXPECT_EQ(after.topLevelTypes(), (Strings{"ftyp", "free", "mdat", "free", "moov"}));
        expectSameMediaAfterModify(media::h264Aac(), path);
    }
}

TEST(FileModify, LastBoxOfSizeZeroBeyondFourGigabytes) {
    // A sparse file: 'mdat' runs from its header to an end past 4 GiB.
    const std::string source = media::h264AacFaststart();
    const uint64_t end = (uint64_t(5) << 30) + 3;
    for (bool largeHeader : {false, true}) {
        SCOPED_TRACE(largeHeader ? "64-bit header" : "32-bit header");
        const std::string path = scratchCopy(source, "huge.mp4");
        const Box mdat = *topBox(BoxTree::fromFile(path), "mdat");
        if (largeHeader) {
            // The 8-byte 'free' in front of the media data gives room for the wide header.
            BoxTree tree = BoxTree::fromFile(path);
            const Box* pad = topBox(tree, "free");
            ASSERT_EQ(pad->end(), mdat.offset);
            ASSERT_EQ(pad->size, 8u);
            Bytes bytes = kelvane::test::readFile(path);
            const Bytes header = {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 0};
            std::copy(header.begin(), header.end(), bytes.begin() + long(pad->offset));
            kelvane::test::writeFile(path, bytes);
        } else {
            patch32(path, mdat.offset, 0);
        }
        if (truncate(path.c_str(), off_t(end)) != 0) GTEST_SKIP() << "no sparse file here";

        MP4File file;
        if (!largeHeader) {
            // Refused when the new 'moov' is to follow it, before it is written.
            ASSERT_TRUE(file.Modify(path.c_str()));
            file.SetIntegerProperty("moov.mvhd.modificationTime", 1);
            EXPECT_EQ(failureOf([&] { file.Close(); }),
                      "atom 'mdat' at " + std::to_string(mdat.offset) + " of " + std::to_string(end - mdat.offset) +
                          " bytes has no size of its own and too many bytes for its 32-bit size field; nothing can "
                          "be appended after it");
            EXPECT_EQ(uint64_t(kelvane::test::fileSize(path)), end);
            continue;
        }
        ASSERT_TRUE(file.Modify(path.c_str()));
        file.SetIntegerProperty("moov.mvhd.modificationTime", 1);
        file.Close();
        BoxTree after = BoxTree::fromFile(path);
        EXPECT_TRUE(after.sound()) << after.dump(true);
        const Box* old = topBox(after, "mdat");
        EXPECT_TRUE(old->largeSize);
        EXPECT_FALSE(old->toEnd);
        EXPECT_EQ(old->end(), end);
        // The header stays first, the file its size.
        EXPECT_LT(topBox(after, "moov")->offset, old->offset);
        EXPECT_EQ(after.topLevelTypes().back(), "mdat");
        EXPECT_EQ(uint64_t(kelvane::test::fileSize(path)), end);
    }
}

TEST(FileModify, PayloadHeldByReferenceSurvivesNewMediaData) {
    // An unknown box inside 'moov' larger than the memory limit is copied from
    // the old movie header when the new one is written: new media data must
    // not have overwritten it by then.
    Bytes pattern(3 * 1024 * 1024 + 123);
    uint32_t x = 12345;
    for (uint8_t& b : pattern) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    FileEditor editor(media::h264Aac());
    editor.find("moov")->children.push_back(leaf("kvbx", pattern));
    const std::string path = scratchPath("bigbox.mp4");
    editor.save(path);

    const uint64_t savedLimit = MP4Atom::RawPayloadMemoryLimit();
    MP4Atom::SetRawPayloadMemoryLimit(4096);
    {
        MP4File file;
        ASSERT_TRUE(file.Modify(path.c_str()));
        ASSERT_TRUE(file.FindAtom("moov.kvbx")->HasRawPayloadReference());
        const Bytes media(2 * 1024 * 1024, 0x77);
        file.WriteBytes(media.data(), static_cast<uint32_t>(media.size()));
        file.Close();
    }
    MP4Atom::SetRawPayloadMemoryLimit(savedLimit);

    BoxTree after = BoxTree::fromFile(path);
    ASSERT_TRUE(after.sound()) << after.dump(true);
    const Box* kvbx = after.find("moov.kvbx");
    ASSERT_NE(kvbx, nullptr);
    EXPECT_TRUE(after.payload(*kvbx) == pattern);
    EXPECT_EQ(sampleBytes(path), sampleBytes(media::h264Aac()));
}

// ---- Modifying: every write may be the last ------------------------------------------------------

namespace {

struct CrashCase {
    const char* name;
    std::function<std::string()> make;
    bool torn;
    bool media = true;  // new media data besides the new movie header
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name << (c.torn ? "Torn" : ""); }

// A copy of a moov-first file modified once: free space where its 'moov'
// was, the 'moov' at the end.
std::string modifiedOnce(const std::string& source, const std::string& name) {
    const std::string path = scratchCopy(source, name);
    modifyAndClose(path);
    return path;
}

// A copy of `source` modified once through the public interface with a new
// name tag; a fragmented file gets free space after its new 'moov'.
std::string retaggedOnce(const std::string& source, const std::string& name) {
    const std::string path = scratchCopy(source, name);
    EXPECT_TRUE(storeTitle(path, "Retagged"));
    return path;
}

const char* kLanguagePath = "moov.trak[1].mdia.mdhd.language";

MP4LanguageCodeProperty* languageOf(MP4File& file) {
    MP4Property* property = nullptr;
    if (!file.FindProperty(kLanguagePath, &property) || property->GetType() != LanguageCodeProperty) return nullptr;
    return static_cast<MP4LanguageCodeProperty*>(property);
}

// One modification through the faulty provider: new media data, a new audio
// language and a new next track id. Returns the failure, "" when none.
std::string modifyOnce(const std::string& path, bool withMedia) {
    MP4File file;
    return failureOf([&] {
        file.Modify(path.c_str(), WriteFaults::provider());
        const Bytes media(withMedia ? 40 * 1024 : 0, 0x5A);
        file.WriteBytes(media.data(), static_cast<uint32_t>(media.size()));
        file.WriteBytes(media.data(), static_cast<uint32_t>(media.size()));
        MP4LanguageCodeProperty* language = languageOf(file);
        ASSERT(language);
        language->SetValue(bmff::enumLanguageCode.toType("fra"));
        file.SetIntegerProperty("moov.mvhd.nextTrackId", 77);
        file.Close();
    });
}

class FileModifyCrash : public testing::TestWithParam<CrashCase> {};

}  // namespace

TEST_P(FileModifyCrash, EveryFailedWriteLeavesOldOrNewState) {
    // The tools are asked about the source, of the same bytes as the copy: a
    // fixture's answers are kept from earlier runs.
    const std::string source = GetParam().make();
    const std::string original = scratchCopy(source, "original.mp4");
    const Bytes originalBytes = kelvane::test::readFile(original);
    const std::vector<Bytes> originalSamples = sampleBytes(original);
    // ffprobe sees the audio language change, and nothing else.
    const std::string originalProbe = probeWithLanguages(source);
    std::string newProbe = originalProbe;
    const size_t audioLanguage = newProbe.rfind("und");
    ASSERT_NE(audioLanguage, std::string::npos) << originalProbe;
    newProbe.replace(audioLanguage, 3, "fra");
    uint64_t originalNextTrackId = 0;
    {
        MP4File reader;
        reader.Read(original.c_str());
        originalNextTrackId = reader.GetIntegerProperty("moov.mvhd.nextTrackId");
    }
    // Bytes that no step may touch before the new state is reached: all of
    // them but what ends the file holding nothing (free space, empty 'mdat'),
    // which new data may reuse, and free space that can take the new 'moov'.
    std::vector<std::pair<uint64_t, uint64_t>> untouchable;
    uint64_t originalMoov = 0;
    Bytes originalMoovBytes;
    {
        BoxTree tree = BoxTree::fromFile(original);
        const Box* moov = topBox(tree, "moov");
        originalMoov = moov->offset;
        originalMoovBytes.assign(originalBytes.begin() + long(moov->offset), originalBytes.begin() + long(moov->end()));
        auto free = [](const Box& box) { return box.type == "free" || box.type == "skip"; };
        uint64_t tail = originalBytes.size();
        for (auto it = tree.boxes().rbegin();
             it != tree.boxes().rend() && (free(*it) || (it->type == "mdat" && it->size == 8)); ++it)
            tail = it->offset;
        for (const Box& box : tree.boxes()) {
            if (box.offset < tail && !(free(box) && box.size >= moov->size))
                untouchable.emplace_back(box.offset, box.end());
        }
    }

    const std::string path = kelvane::test::scratchDir() + "/work.mp4";
    bool sawNew = false;
    bool wasNew = false;
    int64_t n = 1;
    for (;; n++) {
        ASSERT_LT(n, 20000) << "the modification never finished";
        kelvane::test::writeFile(path, originalBytes);
        WriteFaults::arm(n, GetParam().torn);
        const std::string failure = modifyOnce(path, GetParam().media);
        const bool failed = WriteFaults::failed;
        WriteFaults::arm(0);
        SCOPED_TRACE("write " + std::to_string(n) + (failed ? " failed: " + failure : " none failed"));
        if (!failed) {
            ASSERT_EQ(failure, "");
        }

        MP4File reader;
        const std::string readFailure = failureOf([&] { reader.Read(path.c_str()); });
        ASSERT_EQ(readFailure, "");
        MP4LanguageCodeProperty* language = languageOf(reader);
        ASSERT_NE(language, nullptr);
        const bool isNew = language->GetValue() == bmff::enumLanguageCode.toType("fra");
        EXPECT_EQ(reader.GetIntegerProperty("moov.mvhd.nextTrackId"), isNew ? 77u : originalNextTrackId);
        EXPECT_EQ(reader.GetNumberOfTracks(), 2u);
        // Once the new state is on disk, a later failure cannot take it back.
        EXPECT_TRUE(isNew || !sawNew);
        sawNew = sawNew || isNew;

        // The file is read once; the checks below share its bytes.
        const Bytes now = kelvane::test::readFile(path);
        BoxTree tree = BoxTree::fromBytes(now);
        EXPECT_TRUE(tree.sound()) << tree.dump(true);
        // Two 'moov' boxes are on disk only around the switch, and readers
        // take the first. Before the switch that is the original one, untouched
        // in its place, with the complete new one after the old content. After
        // it the first is a new one: put into free space before the original,
        // which follows until it is retired; or, in a file whose 'moov' comes
        // first, put into the original's place once that was retired, with the
        // copy it was written from (the same bytes) behind it until that is cut
        // off.
        const std::vector<const Box*> moovs = tree.findAll("moov");
        ASSERT_TRUE(moovs.size() == 1 || moovs.size() == 2) << moovs.size();
        if (moovs.size() == 2) {
            auto bytesOf = [&](const Box& box) {
                return Bytes(now.begin() + long(box.offset), now.begin() + long(box.end()));
            };
            const bool firstIsOriginal = moovs[0]->offset == originalMoov && bytesOf(*moovs[0]) == originalMoovBytes;
            EXPECT_EQ(isNew, !firstIsOriginal) << tree.dump(false);
            if (!isNew) {
                EXPECT_GT(moovs[1]->offset, originalMoov);
                EXPECT_NE(bytesOf(*moovs[1]), originalMoovBytes);
            } else if (moovs[0]->offset < originalMoov) {
                EXPECT_EQ(moovs[1]->offset, originalMoov);
                EXPECT_EQ(bytesOf(*moovs[1]), originalMoovBytes);
            } else {
                EXPECT_EQ(moovs[0]->offset, originalMoov);
                EXPECT_EQ(bytesOf(*moovs[1]), bytesOf(*moovs[0]));
            }
        }
        EXPECT_EQ(sampleBytes(tree), originalSamples);
        if (!isNew) {
            for (const auto& [from, to] : untouchable) {
                ASSERT_LE(to, now.size());
                EXPECT_TRUE(std::equal(originalBytes.begin() + long(from), originalBytes.begin() + long(to),
                                       now.begin() + long(from)))
                    << "bytes " << from << " to " << to;
            }
        }
        // The independent tools now and then, and around the switch.
        if (n % 100 == 0 || moovs.size() == 2 || isNew != wasNew || !failed) {
            EXPECT_EQ(probeWithLanguages(path), isNew ? newProbe : originalProbe);
        }
        wasNew = isNew;
        if (!failed) {
            EXPECT_TRUE(isNew);
            // Without new media data the header goes into free space before
            // the media and the file does not grow.
            if (!GetParam().media) {
                EXPECT_LE(uint64_t(kelvane::test::fileSize(path)), originalBytes.size());
                const Strings types = tree.topLevelTypes();
                const auto media = std::find_if(types.begin(), types.end(),
                                                [](const std::string& t) { return t == "mdat" || t == "moof"; });
                EXPECT_LT(std::find(types.begin(), types.end(), "moov"), media) << tree.dump(false);
            }
            break;
        }
    }
    // A retag without media data writes no 'mdat' header: fewer writes.
    EXPECT_GT(n, 6);
    EXPECT_EQ(mediaInfo(path), mediaInfo(source));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FileModifyCrash,
    testing::Values(
        CrashCase{"MoovLast", media::h264Aac, false}, CrashCase{"MoovLast", media::h264Aac, true},
        CrashCase{"MoovFirst", media::h264AacFaststart, false},
        CrashCase{"TrailingFree", [] { return withTrailingFree("trailing.mp4", moovSize(media::h264Aac()) + 4096); },
                  true},
        // The second modification of a moov-first file goes back to
        // the front and cuts the old header off the end.
        CrashCase{"Retagged", [] { return modifiedOnce(media::h264AacFaststart(), "r.mp4"); }, false, false},
        CrashCase{"Retagged", [] { return modifiedOnce(media::h264AacFaststart(), "r.mp4"); }, true, false},
        CrashCase{"RetaggedWithMedia", [] { return modifiedOnce(media::h264AacFaststart(), "r.mp4"); }, true, true},
        // A fragmented file that has room before its first fragment.
        CrashCase{"RetaggedFragmented", [] { return retaggedOnce(media::fragmented(), "f.mp4"); }, true, false}),
    [](const testing::TestParamInfo<CrashCase>& info) {
        return std::string(info.param.name) + (info.param.torn ? "Torn" : "");
    });
