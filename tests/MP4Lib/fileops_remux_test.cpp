// Files made by ffmpeg re-muxed sample by sample through the file object: new
// tracks of each kind with the source's codec configuration, edit list and
// language, every sample copied. The tools must see the same streams, the
// same packets (timestamps, durations, key flags) and the same packet data,
// and decode the result without a word.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fileops_testutil.h"
#include "roundtrip.h"

using namespace fileopstest;
namespace kt = kelvane::test;

namespace {

// The codec parameters of every stream, as ffprobe reports them (key=value
// lines in stream order). Fields a muxer fills in on its own (bit rates from
// the tables, the handler name, creation time) are left out, and so is the
// size of the codec configuration of video and subtitle streams: ffmpeg adds
// the optional High-profile extension to 'avcC' and a 'btrt' box to 'tx3g',
// neither of which a new track of the file object has (the parameter sets,
// profile, level, and the timed-text style are compared).
std::string codecParameters(const std::string& path) {
    std::string all = tool(
        "ffprobe -v error -show_entries "
        "stream=index,codec_name,codec_type,codec_tag_string,profile,width,height,coded_width,coded_height,"
        "has_b_frames,sample_aspect_ratio,pix_fmt,level,color_range,color_space,chroma_location,refs,"
        "is_avc,nal_length_size,sample_fmt,sample_rate,channels,channel_layout,bits_per_sample,"
        "bits_per_raw_sample,r_frame_rate,avg_frame_rate,time_base,start_pts,start_time,duration_ts,"
        "duration,nb_frames,extradata_size:stream_tags=language "
        "-of default=nw=1 " +
        kt::quote(path));
    std::istringstream lines(all);
    std::string out, line, type;
    while (std::getline(lines, line)) {
        if (line.rfind("codec_type=", 0) == 0)
            type = line.substr(11);
        if (line.rfind("extradata_size=", 0) == 0 && type != "audio")
            continue;
        out += line + "\n";
    }
    return out;
}

struct Source {
    const char* name;
    std::string (*make)();
};

class Remux : public testing::TestWithParam<Source> {};

TEST_P(Remux, ToolsSeeTheSameStreamsPacketsAndData) {
    const std::string in = GetParam().make();
    const std::string out = scratch("remux.mp4");
    ASSERT_EQ(remux(in, out), "");

    EXPECT_EQ(codecParameters(out), codecParameters(in));
    EXPECT_EQ(decodeErrors(out), "");
    EXPECT_EQ(packets(out), packets(in));
    EXPECT_EQ(streamHashes(out), streamHashes(in));
    EXPECT_EQ(kt::mediainfoFacts(out), kt::mediainfoFacts(in));

    // The walker agrees with the tools: one chunk holds about a second.
    const BoxTree tree = walk(out);
    ASSERT_TRUE(tree.sound()) << tree.problems()[0];
    for (const Box* trak : BoxTree::findAll(*tree.find("moov"), "trak")) {
        const kt::TrackTables t = kt::readTrackTables(tree, *trak);
        SCOPED_TRACE(t.handler);
        uint64_t duration = 0;
        for (const auto& [count, delta] : t.stts) duration += uint64_t(count) * delta;
        const double seconds = double(duration) / t.timescale;
        EXPECT_LE(t.chunkOffsets.size(), size_t(seconds) + 2);
        EXPECT_GE(t.chunkOffsets.size(), size_t(seconds));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Remux,
                         testing::Values(Source{"H264AacBFrames", kt::media::h264Aac},
                                         Source{"Ac3", kt::media::ac3Mp4}, Source{"Alac", kt::media::alacM4a},
                                         Source{"MovText", kt::media::movText}),
                         [](const testing::TestParamInfo<Source>& info) { return info.param.name; });

}  // namespace

namespace {

TEST(RemuxLargeData, ChunkOffsetsIn64BitsAndALargeMdatHeader) {
    const std::string in = kt::media::h264Aac();
    const std::string out = scratch("remux64.mp4");
    ASSERT_EQ(remux(in, out, 0x01 /* MP4_CREATE_LARGE_DATA */), "");

    const BoxTree tree = walk(out);
    ASSERT_TRUE(tree.sound()) << tree.problems()[0];
    const Box* mdat = nullptr;
    for (const Box& box : tree.boxes())
        if (box.type == "mdat")
            mdat = &box;
    ASSERT_NE(mdat, nullptr);
    EXPECT_TRUE(mdat->largeSize);
    EXPECT_EQ(mdat->headerSize, 16u);
    EXPECT_EQ(tree.findAll("moov.trak.mdia.minf.stbl.co64").size(), 2u);
    EXPECT_EQ(tree.findAll("moov.trak.mdia.minf.stbl.stco").size(), 0u);

    EXPECT_EQ(decodeErrors(out), "");
    EXPECT_EQ(packets(out), packets(in));
    EXPECT_EQ(streamHashes(out), streamHashes(in));
}

}  // namespace
