// Track descriptions (MP4DescribeTracks, MP4DescribeFileTracks): the lines of
// real files checked against ffprobe's stream facts, the coding names of made
// tracks, and the limits of the table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fileHandle.h"
#include "mp4lib/mp4lib.h"
#include "testsupport.h"
#include "toolOutput.h"

using namespace kelvane::test;

namespace {

std::string take(char* text) {
    if (!text) return "(null)";
    std::string s(text);
    MP4Free(text);
    return s;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start + 1));
    return lines;
}

// The H.264 level as the description writes it from ffprobe's level number.
std::string levelText(unsigned level) {
    char text[32];
    if (level % 10 == 0)
        snprintf(text, sizeof text, "%u", level / 10);
    else
        snprintf(text, sizeof text, "%u.%u", level / 10, level % 10);
    return text;
}

// The duration in a line ("<coding>, 2.026 secs, ...") is the track's in whole
// milliseconds: within a millisecond of ffprobe's.
void expectDuration(const std::string& line, const ProbedStream& s) {
    const size_t end = line.find(" secs, ");
    ASSERT_NE(end, std::string::npos) << line;
    const size_t start = line.rfind(", ", end) + 2;
    EXPECT_NEAR(std::stod(line.substr(start, end - start)), std::stod(s["duration"]), 0.001) << line;
}

// Every line of the table agrees with ffprobe: kind, codec, duration, picture
// size or sampling rate; a track asked for alone gives its line without the header.
void expectAgreesWithFfprobe(const std::string& path) {
    SCOPED_TRACE(path);
    const std::string table = take(MP4DescribeFileTracks(path.c_str(), 0));
    const std::vector<std::string> lines = linesOf(table);
    const std::vector<ProbedStream> streams = probeStreams(path);
    ASSERT_EQ(lines.size(), streams.size() + 1) << table;
    EXPECT_EQ(lines[0], "Track\tType\tInfo\n");
    Handle file(MP4Read(path.c_str()));
    for (size_t i = 0; i < streams.size(); i++) {
        const ProbedStream& s = streams[i];
        const std::string& line = lines[i + 1];
        const std::string id = s["id"].empty() ? std::to_string(i + 1) : std::to_string(s.number("id"));
        if (s["codec_type"] == "video") {
            ASSERT_EQ(s["codec_name"], "h264");
            const std::string start =
                id + "\tvideo\tH264 " + s["profile"] + "@" + levelText(unsigned(s.number("level"))) + ", ";
            EXPECT_EQ(line.substr(0, start.size()), start) << line;
            EXPECT_NE(line.find(", " + s["width"] + "x" + s["height"] + " @ "), std::string::npos) << line;
        } else {
            ASSERT_EQ(s["codec_type"], "audio");
            ASSERT_EQ(s["codec_name"], "aac");
            const std::string start = id + "\taudio\tMPEG-4 AAC " + s["profile"] + ", ";
            EXPECT_EQ(line.substr(0, start.size()), start) << line;
            EXPECT_EQ(line.substr(line.find(" kbps, ")), " kbps, " + s["sample_rate"] + " Hz\n");
        }
        expectDuration(line, s);
        const MP4TrackNumber trackId = MP4FindTrackId(file.get(), uint16_t(i), nullptr, 0);
        EXPECT_EQ(take(MP4DescribeTracks(file.get(), trackId)), line);
    }
}

TEST(FlatInfo, LinesAgreeWithFfprobeOnFfmpegAndHandBrakeFiles) {
    expectAgreesWithFfprobe(media::h264Aac());
    expectAgreesWithFfprobe(media::handBrake());
}

TEST(FlatInfo, OtherKindsAndAbsentFiles) {
    // A subtitle track: its id and handler type.
    Handle file(MP4Read(media::movText().c_str()));
    const MP4TrackNumber text = MP4FindTrackId(file.get(), 2, nullptr, 0);
    EXPECT_EQ(take(MP4DescribeTracks(file.get(), text)),
              std::to_string(text) + "\t" + MP4GetTrackType(file.get(), text) + "\n");
    // Motion JPEG in an 'mp4v' entry: the object type's name.
    const std::string jpeg = take(MP4DescribeFileTracks(media::mjpegMp4().c_str(), 1));
    EXPECT_EQ(jpeg.substr(0, 13), "1\tvideo\tJPEG,") << jpeg;
    EXPECT_NE(jpeg.find("160x120 @ 10.000000 fps"), std::string::npos) << jpeg;

    EXPECT_EQ(MP4DescribeTracks(nullptr, 0), nullptr);
    EXPECT_EQ(MP4DescribeFileTracks(scratchPath("missing.mp4").c_str(), 0), nullptr);
    EXPECT_EQ(MP4DescribeTracks(file.get(), 99), nullptr);  // no such track
}

// Coding names of made tracks, and the table's limit.
TEST(FlatInfo, CodingNamesAndTheTableLimit) {
    const std::string path = scratchPath("made.mp4");
    Handle file(MP4Create(path.c_str(), 0));
    EXPECT_EQ(take(MP4DescribeTracks(file.get(), 0)), "Track\tType\tInfo\n");

    struct H264Case {
        uint8_t profile, level;
        const char* name;
    };
    for (const H264Case& c :
         {H264Case{100, 41, "H264 High@4.1"}, H264Case{66, 30, "H264 Baseline@3"},
          H264Case{44, 9, "H264 Unknown Profile 2c@unknown level 9"}, H264Case{77, 52, "H264 Main@unknown level 34"}}) {
        const MP4TrackNumber id = MP4AddH264VideoTrack(file.get(), 90000, 3600, 1920, 1080, c.profile, 0, c.level, 3);
        const std::string line = take(MP4DescribeTracks(file.get(), id));
        EXPECT_EQ(line.substr(0, line.find(',')), std::to_string(id) + "\tvideo\t" + c.name);
        EXPECT_NE(line.find(", 0.000 secs, 0 kbps, 1920x1080 @ "), std::string::npos) << line;
    }

    struct AudioCase {
        uint8_t objectType;
        std::vector<uint8_t> config;
        const char* name;
    };
    for (const AudioCase& c :
         {AudioCase{0x40, {0x12, 0x10}, "MPEG-4 AAC LC"}, AudioCase{0x40, {0x50, 0x10}, "MPEG-4 Unknown Profile(10)"},
          AudioCase{0x6B, {}, "MPEG-1 Audio (11172-3)"}, AudioCase{0x22, {}, "Unknown(34)"}}) {
        const MP4TrackNumber id = MP4AddAudioTrack(file.get(), 48000, 1024, c.objectType);
        if (!c.config.empty()) {
            ASSERT_TRUE(MP4SetTrackESConfiguration(file.get(), id, c.config.data(), uint32_t(c.config.size())));
        }
        EXPECT_EQ(take(MP4DescribeTracks(file.get(), id)),
                  std::to_string(id) + "\taudio\t" + c.name + ", 0.000 secs, 0 kbps, 48000 Hz\n");
    }

    // Many tracks: the table stops within its 4096 bytes.
    while (MP4GetNumberOfTracks(file.get(), nullptr, 0) < 60)
        MP4AddH264VideoTrack(file.get(), 90000, 3600, 1920, 1080, 100, 0, 41, 3);
    const std::string table = take(MP4DescribeTracks(file.get(), 0));
    EXPECT_EQ(table.size(), 4095u);
    EXPECT_EQ(table.substr(0, 16), "Track\tType\tInfo\n");
}

}  // namespace
