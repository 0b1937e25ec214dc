// The colour-parameter routines: an "nclc" box that ffmpeg writes into a
// QuickTime movie is listed with ffprobe's colour facts, what they add, change
// or remove is in the file afterwards, boxes of other parameter types count as
// absent, and the text form. (ffprobe reports the colours of the H.264 stream
// itself once it has decoded it, so it cannot see a changed box.)
#include "qtff/ColorParameterBox.h"

#include <gtest/gtest.h>

#include <map>

#include "fileHandle.h"
#include "qtffTest.h"
#include "testsupport.h"
#include "toolOutput.h"

using namespace kelvane::test;
using mp4lib::impl::qtff::ColorParameterBox;
using qtfftest::raised;
using ColrItem = ColorParameterBox::Item;

namespace {

// ffmpeg's names of the colour indices.
uint16_t indexOf(const std::string& name) {
    static const std::map<std::string, uint16_t> names{
        {"bt709", 1}, {"unknown", 2}, {"bt470bg", 5}, {"smpte170m", 6}, {"smpte240m", 7}};
    auto it = names.find(name);
    return it == names.end() ? 0xFFFF : it->second;
}

std::string colourOf(const std::string& path) {
    return std::to_string(indexOf(streamField(path, "color_primaries"))) + "," +
           std::to_string(indexOf(streamField(path, "color_transfer"))) + "," +
           std::to_string(indexOf(streamField(path, "color_space")));
}

std::string qtMovie() {
    return fixture("h264_colr_nclc.mov",
                   "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10:duration=1 -c:v libx264 "
                   "-pix_fmt yuv420p -color_primaries smpte170m -color_trc bt709 -colorspace bt470bg "
                   "-f mov {out}");
}

TEST(ColorParameterBox, ListAgreesWithFfprobe) {
    const std::string path = qtMovie();
    Handle file = readHandle(path);
    ColorParameterBox::ItemList list;
    EXPECT_FALSE(ColorParameterBox::list(file.get(), list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].trackIndex, 0);
    EXPECT_EQ(list[0].item.convertToCSV(), colourOf(path));
    EXPECT_EQ(list[0].item.convertToCSV(), "6,1,5");
}

TEST(ColorParameterBox, OtherParameterTypesCountAsAbsent) {
    // ffmpeg writes an "nclx" box into an MP4 file.
    const std::string path = scratchCopy(media::h264ColrPasp(), "nclx.mp4");
    {
        Handle file = modifyHandle(path);
        const uint32_t video = MP4FindTrackId(file.get(), 0, "vide", 0);
        ColrItem item;
        EXPECT_EQ(raised([&] { ColorParameterBox::get(file.get(), video, item); }), "get: colr-box not found");
        EXPECT_EQ(item.convertToCSV(), "6,1,6");
        ColorParameterBox::ItemList list;
        ColorParameterBox::list(file.get(), list);
        EXPECT_TRUE(list.empty());
        // add puts an "nclc" box after it, and that one is found from then on.
        item.primariesIndex = 5;
        item.transferFunctionIndex = 6;
        item.matrixIndex = 7;
        EXPECT_FALSE(ColorParameterBox::add(file.get(), video, item));
        EXPECT_EQ(raised([&] { ColorParameterBox::add(file.get(), video, item); }), "add: colr-box already exists");
        item.reset();
        ColorParameterBox::get(file.get(), video, item);
        EXPECT_EQ(item.convertToCSV(), "5,6,7");
        const uint16_t index = MP4FindTrackIndex(file.get(), video);
        const std::string entry = "moov.trak[" + std::to_string(index) + "].mdia.minf.stbl.stsd.avc1";
        EXPECT_TRUE(MP4HaveAtom(file.get(), (entry + ".colr[1]").c_str()));
    }
    EXPECT_EQ(decodeErrors(path), "");
}

TEST(ColorParameterBox, SetAndRemoveReachTheFile) {
    const std::string path = scratchCopy(qtMovie(), "nclc.mov");
    {
        Handle file = modifyHandle(path);
        ColrItem item;
        item.primariesIndex = 1;
        item.transferFunctionIndex = 1;
        item.matrixIndex = 1;
        EXPECT_FALSE(ColorParameterBox::set(file.get(), uint16_t(0), item));
    }
    {
        Handle file = readHandle(path);
        ColrItem item;
        ColorParameterBox::get(file.get(), uint16_t(0), item);
        EXPECT_EQ(item.convertToCSV(), "1,1,1");
    }
    {
        Handle file = modifyHandle(path);
        EXPECT_FALSE(ColorParameterBox::remove(file.get(), uint16_t(0)));
        ColrItem item;
        EXPECT_EQ(raised([&] { ColorParameterBox::remove(file.get(), uint16_t(0)); }), "remove: colr-box not found");
        EXPECT_EQ(raised([&] { ColorParameterBox::set(file.get(), uint16_t(0), item); }), "set: colr-box not found");
    }
    Handle file = readHandle(path);
    ColorParameterBox::ItemList list;
    ColorParameterBox::list(file.get(), list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(decodeErrors(path), "");
}

TEST(ColorParameterBox, TextForm) {
    for (const char* good : {"1,2,3", "1:2;3", " 1 , 2 , 3"}) {
        ColrItem item;
        EXPECT_EQ(raised([&] { item.convertFromCSV(good); }), "") << good;
        EXPECT_EQ(item.convertToCSV(), "1,2,3") << good;
    }
    for (const char* bad : {"1,2", "1,2,3 ", "1,2,65536", "x"}) {
        ColrItem item;
        item.matrixIndex = 9;
        EXPECT_EQ(raised([&] { item.convertFromCSV(bad); }),
                  std::string("convertFromCSV: invalid ColorParameterBox format (expecting: INDEX1,INDEX2,INDEX3) "
                              "got: ") +
                      bad);
        EXPECT_EQ(item.convertToCSV(), "6,1,6") << bad;
    }
}

}  // namespace
