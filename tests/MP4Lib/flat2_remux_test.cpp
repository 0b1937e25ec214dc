// Files made by ffmpeg re-muxed through the public interface alone (the
// driver in remux_driver.cpp): the tools must decode the result without a
// word and see the same packet data, timestamps, durations and key flags.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "boxwalk.h"
#include "mp4lib/mp4lib.h"
#include "remux_driver.h"
#include "roundtrip.h"
#include "testsupport.h"

namespace kt = kelvane::test;

namespace {

std::string tool(const std::string& command) {
    auto r = kt::run(command);
    return r.status == 0 ? r.out : "failed (" + std::to_string(r.status) + "): " + r.err;
}

// Everything `ffmpeg -v error` says while decoding every stream (subtitles
// passed through: the null output takes no text).
std::string decodeErrors(const std::string& path) {
    auto r = kt::run("ffmpeg -nostdin -v error -i " + kt::quote(path) + " -map 0 -c:s copy -f null -");
    return r.out + r.err + (r.status == 0 ? "" : "exit status " + std::to_string(r.status));
}

std::string streamHashes(const std::string& path) {
    return tool("ffmpeg -nostdin -v error -i " + kt::quote(path) +
                " -map 0 -c copy -f streamhash -hash md5 -");
}

// Every packet (stream, pts, dts, duration, key flag), stream after stream.
// Without edit lists the timestamps are those the sample tables state; with
// them, those a player shows.
std::string packets(const std::string& path, bool applyEditLists) {
    const std::string all =
        tool(std::string("ffprobe -v error ") + (applyEditLists ? "" : "-ignore_editlist 1 ") +
             "-show_entries packet=stream_index,pts,dts,duration,flags -of csv=p=0 " + kt::quote(path));
    std::map<std::string, std::string> byStream;
    std::istringstream lines(all);
    std::string line;
    while (std::getline(lines, line)) byStream[line.substr(0, line.find(','))] += line + "\n";
    std::string out;
    for (const auto& [stream, text] : byStream) out += text;
    return out;
}

// What mediainfo says of the tracks (format, language, frames, rate, size),
// durations left out: ffmpeg rounds a track header's duration in
// milliseconds up where the library cuts it to its edits' sum, a millisecond
// that the packet comparison above shows to be no difference of content.
std::string mediainfoWithoutDurations(const std::string& path) {
    std::string facts = kt::mediainfoFacts(path);
    for (size_t at; (at = facts.find(" duration=")) != std::string::npos;)
        facts.erase(at, facts.find_first_of(" \n", at + 1) - at);
    return facts;
}

struct Source {
    const char* name;
    std::string (*make)();
};

class FlatRemux : public testing::TestWithParam<Source> {};

TEST_P(FlatRemux, ToolsSeeTheSamePacketsAndDecodeCleanly) {
    const std::string in = GetParam().make();
    const std::string out = kt::scratchDir() + "/remux.mp4";
    ASSERT_EQ(remux::remuxFile(in, out), "");

    EXPECT_EQ(decodeErrors(out), "");
    // ffmpeg's files carry edit lists (B-frame delay, audio priming, the end
    // of the last subtitle); without them the tools show other packets.
    EXPECT_EQ(streamHashes(out), streamHashes(in));
    EXPECT_EQ(packets(out, true), packets(in, true));
    EXPECT_EQ(mediainfoWithoutDurations(out), mediainfoWithoutDurations(in));
}

INSTANTIATE_TEST_SUITE_P(Files, FlatRemux,
                         testing::Values(Source{"H264AacBFrames", kt::media::h264Aac},
                                         Source{"H264Baseline", kt::media::h264NoBFrames},
                                         Source{"H264Vfr", kt::media::h264Vfr},
                                         Source{"Ac3", kt::media::ac3Mp4}, Source{"Alac", kt::media::alacM4a},
                                         Source{"MovText", kt::media::movText},
                                         Source{"Mpeg4Part2", kt::media::mpeg4Part2},
                                         Source{"MotionJpeg", kt::media::mjpegMov}),
                         [](const testing::TestParamInfo<Source>& info) { return info.param.name; });

// With both create flags: version-1 movie, track and media headers, 64-bit
// chunk offsets and a 64-bit media data size, and the file reads the same.
TEST(FlatRemuxLarge, VersionOneHeadersAndCo64StillRead) {
    const std::string in = kt::media::h264Aac();
    const std::string out = kt::scratchDir() + "/remux64.mp4";
    ASSERT_EQ(remux::remuxFile(in, out, MP4_CREATE_LARGE_DATA | MP4_CREATE_LARGE_TIMES), "");

    const kt::BoxTree tree = kt::BoxTree::fromFile(out);
    ASSERT_TRUE(tree.problems().empty()) << tree.problems()[0];
    for (const char* path : {"moov.mvhd", "moov.trak.tkhd", "moov.trak.mdia.mdhd"}) {
        const auto boxes = tree.findAll(path);
        ASSERT_FALSE(boxes.empty()) << path;
        for (const kt::Box* box : boxes) EXPECT_EQ(tree.payload(*box).at(0), 1) << path;
    }
    EXPECT_EQ(tree.findAll("moov.trak.mdia.minf.stbl.co64").size(), 2u);
    EXPECT_TRUE(tree.findAll("moov.trak.mdia.minf.stbl.stco").empty());
    const kt::Box* mdat = tree.find("mdat");
    ASSERT_NE(mdat, nullptr);
    EXPECT_TRUE(mdat->largeSize);

    EXPECT_EQ(decodeErrors(out), "");
    EXPECT_EQ(streamHashes(out), streamHashes(in));
    EXPECT_EQ(packets(out, false), packets(in, false));
}

}  // namespace
