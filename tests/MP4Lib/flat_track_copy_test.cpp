// Track clone and copy through the flat interface: copies of every kind of
// track that can be cloned carry the source's media (ffmpeg's streamhash) and
// configuration (ffprobe's codec tag and extradata) into a new file; the
// kinds that cannot be cloned make nothing; the copy by edits copies exactly
// the samples the edits show, the last one included, also when a sample
// takes no time; and a clone silences only its own thread while it probes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fileHandle.h"
#include "logCapture.h"
#include "testsupport.h"
#include "toolOutput.h"

using namespace kelvane::test;
namespace media = kelvane::test::media;

namespace {

struct CopyCase {
    const char* name;
    std::string (*path)();
    const char* type;  // the source track's handler type
    const char* map;   // the source stream for ffmpeg
};

const CopyCase kCopyCases[] = {
    {"Mp4v", media::mpeg4Part2, "vide", "-map 0:v:0"},
    {"Avc1", media::h264Aac, "vide", "-map 0:v:0"},
    {"Mp4a", media::h264Aac, "soun", "-map 0:a:0"},
    {"Jpeg", media::mjpegMov, "vide", "-map 0:v:0"},
};

class FlatCopyTrack : public testing::TestWithParam<CopyCase> {};

TEST_P(FlatCopyTrack, CopyHasTheSourcesMediaAndConfiguration) {
    const CopyCase& c = GetParam();
    const std::string src = c.path();
    const std::string out = scratchPath("copy.mp4");
    {
        Handle in = readHandle(src);
        Handle dst(MP4Create(out.c_str(), 0));
        ASSERT_TRUE(in && dst);
        const MP4TrackNumber srcId = trackOf(in.get(), c.type);
        const MP4TrackNumber id = MP4CopyTrack(in.get(), srcId, dst.get(), false, MP4_NO_TRACK);
        ASSERT_NE(id, MP4_NO_TRACK);
        EXPECT_STREQ(MP4GetTrackMediaDataName(dst.get(), id), MP4GetTrackMediaDataName(in.get(), srcId));
        EXPECT_EQ(MP4GetTrackNumberOfSamples(dst.get(), id), MP4GetTrackNumberOfSamples(in.get(), srcId));
        EXPECT_EQ(MP4GetTrackTimeScale(dst.get(), id), MP4GetTrackTimeScale(in.get(), srcId));
    }
    EXPECT_EQ(streamHash(out), streamHash(src, c.map));
    const std::vector<ProbedStream> from = probeStreams(src);
    const std::vector<ProbedStream> to = probeStreams(out);
    ASSERT_EQ(to.size(), 1u);
    const ProbedStream* source = nullptr;
    for (const ProbedStream& s : from)
        if (s["codec_type"] == to[0]["codec_type"]) source = &s;
    ASSERT_NE(source, nullptr);
    for (const char* key : {"codec_name", "codec_tag_string", "width", "height", "sample_rate", "channels", "profile",
                            "level", "nb_frames"})
        EXPECT_EQ(to[0][key], (*source)[key]) << key;
    // The clone's 'avcC' is made from its fields and parameter sets; the
    // High-profile fields that follow them in x264's record are not among them.
    if (to[0]["codec_tag_string"] == "avc1") {
        ASSERT_LE(to[0].extradata.size(), source->extradata.size());
        EXPECT_EQ(to[0].extradata,
                  Bytes(source->extradata.begin(), source->extradata.begin() + int64_t(to[0].extradata.size())));
    } else {
        EXPECT_EQ(to[0].extradata, source->extradata);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FlatCopyTrack, testing::ValuesIn(kCopyCases),
                         [](const testing::TestParamInfo<CopyCase>& i) { return std::string(i.param.name); });

// Sound and video entries that have no clone, and a hint track without the
// track it is to describe, make nothing in the destination.
TEST(FlatCloneTrack, KindsWithoutACloneMakeNothing) {
    struct Refused {
        std::string path;
        const char* type;
    };
    const Refused refused[] = {
        {media::ac3Mp4(), "soun"},       // 'ac-3'
        {media::alacM4a(), "soun"},      // 'alac'
        {media::h263ThreeGp(), "vide"},  // 's263'
    };
    const std::string out = scratchPath("clone.mp4");
    Handle dst(MP4Create(out.c_str(), 0));
    ASSERT_TRUE(dst);
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.path);
        Handle in = readHandle(r.path);
        ASSERT_TRUE(in);
        const MP4TrackNumber srcId = trackOf(in.get(), r.type);
        ASSERT_NE(srcId, MP4_NO_TRACK);
        EXPECT_EQ(MP4CloneTrack(in.get(), srcId, dst.get(), MP4_NO_TRACK), MP4_NO_TRACK);
        EXPECT_EQ(MP4CopyTrack(in.get(), srcId, dst.get(), true, MP4_NO_TRACK), MP4_NO_TRACK);
    }
    EXPECT_EQ(MP4GetNumberOfTracks(dst.get(), nullptr, 0), 0u);

    // A hint track is cloned only for a track it is to describe.
    const std::string hinted = scratchPath("hinted.mp4");
    Handle h(MP4Create(hinted.c_str(), 0));
    const MP4TrackNumber audio = MP4AddAudioTrack(h.get(), 44100, 1024, 0x40);
    const MP4TrackNumber hint = MP4AddHintTrack(h.get(), audio);
    uint8_t payload = 0xFF;
    ASSERT_TRUE(MP4SetHintTrackRtpPayload(h.get(), hint, "mpeg4-generic", &payload, 0, "2", true, true));
    EXPECT_EQ(MP4CloneTrack(h.get(), hint, nullptr, MP4_NO_TRACK), MP4_NO_TRACK);
    const MP4TrackNumber clone = MP4CloneTrack(h.get(), hint, nullptr, audio);
    ASSERT_NE(clone, MP4_NO_TRACK);
    EXPECT_EQ(MP4GetHintTrackReferenceTrackId(h.get(), clone), audio);
    char* name = nullptr;
    uint8_t number = 0;
    ASSERT_TRUE(MP4GetHintTrackRtpPayload(h.get(), clone, &name, &number, nullptr, nullptr));
    EXPECT_STREQ(name, "mpeg4-generic");
    EXPECT_EQ(number, payload);
    MP4Free(name);
}

// A source track of ten samples in the movie time scale (1000): the first
// lasts `firstDuration`, the others 1000 ticks each, and one edit shows
// `duration` ticks from media time `start`.
std::string editedSource(MP4DurationValue firstDuration, MP4TimeValue start, MP4DurationValue duration) {
    const std::string path = scratchPath("edited.mp4");
    Handle h(MP4Create(path.c_str(), 0));
    const MP4TrackNumber id = MP4AddVideoTrack(h.get(), 1000, MP4_NO_DURATION, 160, 120, 0x20);
    MP4SetTimeScale(h.get(), 1000);
    for (uint8_t i = 1; i <= 10; i++) {
        const uint8_t sample[4] = {i, i, i, i};
        EXPECT_TRUE(MP4WriteSample(h.get(), id, sample, 4, i == 1 ? firstDuration : 1000, 0, true));
    }
    EXPECT_EQ(MP4AddTrackEdit(h.get(), id, 1, start, duration, false), 1u);
    return path;
}

// The first byte of every sample of the track: the source numbers copied.
std::vector<int> copiedNumbers(const std::string& srcPath) {
    const std::string out = scratchPath("copied.mp4");
    {
        Handle src = readHandle(srcPath);
        Handle dst(MP4Create(out.c_str(), 0));
        const MP4TrackNumber id = MP4CopyTrack(src.get(), 1, dst.get(), true, MP4_NO_TRACK);
        EXPECT_NE(id, MP4_NO_TRACK);
    }
    std::vector<int> numbers;
    Handle h = readHandle(out);
    const uint32_t count = MP4GetTrackNumberOfSamples(h.get(), 1);
    for (MP4SampleNumber s = 1; s <= count; s++) {
        const Bytes sample = readSample(h.get(), 1, s);
        numbers.push_back(sample.empty() ? -1 : sample[0]);
    }
    return numbers;
}

TEST(FlatCopyTrackByEdits, CopiesTheShownSamplesUpToTheOneReachingTheEnd) {
    struct Case {
        MP4DurationValue first;
        MP4TimeValue start;
        MP4DurationValue duration;
        std::vector<int> expected;
    };
    const Case cases[] = {
        // One edit over the whole track: every sample, the last included.
        {1000, 0, 10000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        // Samples 3 to 7 exactly.
        {1000, 2000, 5000, {3, 4, 5, 6, 7}},
        // An edit ending inside sample 7: it is shown, so it is copied.
        {1000, 2000, 4500, {3, 4, 5, 6, 7}},
        // A first sample of no duration would hold the edit time still.
        {0, 0, 9000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("edit from " + std::to_string(c.start) + " for " + std::to_string(c.duration));
        EXPECT_EQ(copiedNumbers(editedSource(c.first, c.start, c.duration)), c.expected);
    }
}

// The protected copies: every sample goes through the caller's callback (here
// it puts one byte in front), into an 'enca' or 'encv' entry that keeps the
// source's decoder configuration.
std::atomic<int> encryptCalls{0};
uint32_t prefixByte(uint32_t param, uint32_t size, uint8_t* bytes, uint32_t* outSize, uint8_t** outBytes) {
    encryptCalls++;
    *outBytes = static_cast<uint8_t*>(std::malloc(size + 1));
    (*outBytes)[0] = uint8_t(param);
    std::memcpy(*outBytes + 1, bytes, size);
    *outSize = size + 1;
    return 0;
}

TEST(FlatEncAndCopyTrack, ProtectedCopiesPassEverySampleThroughTheCallback) {
    Handle in = readHandle(media::h264Aac());
    const std::string out = scratchPath("protected.mp4");
    Handle dst(MP4Create(out.c_str(), 0));
    ASSERT_TRUE(in && dst);
    mp4lib_ismacryp_session_params params;
    MP4DefaultISMACrypParams(&params);
    params.scheme_type = 0x69414543;  // "iAEC"
    params.scheme_version = 1;
    params.iv_length = 4;
    params.kms_uri = "https://kms.example/";

    for (const char* type : {"soun", "vide"}) {
        SCOPED_TRACE(type);
        const MP4TrackNumber srcId = trackOf(in.get(), type);
        encryptCalls = 0;
        const MP4TrackNumber id =
            MP4EncAndCopyTrack(in.get(), srcId, &params, prefixByte, 0xAB, dst.get(), false, MP4_NO_TRACK);
        ASSERT_NE(id, MP4_NO_TRACK);
        const uint32_t count = MP4GetTrackNumberOfSamples(in.get(), srcId);
        EXPECT_EQ(MP4GetTrackNumberOfSamples(dst.get(), id), count);
        EXPECT_EQ(encryptCalls, int(count));
        EXPECT_STREQ(MP4GetTrackMediaDataName(dst.get(), id), std::string(type) == "soun" ? "enca" : "encv");
        EXPECT_TRUE(MP4IsIsmaCrypMediaTrack(dst.get(), id));
        EXPECT_EQ(readSample(dst.get(), id, 2), concat(Bytes{0xAB}, readSample(in.get(), srcId, 2)));
    }
    // The configurations went along: AAC's decoder information, H.264's record.
    uint8_t* config = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(MP4GetTrackESConfiguration(dst.get(), 1, &config, &size));
    uint8_t* source = nullptr;
    uint32_t sourceSize = 0;
    ASSERT_TRUE(MP4GetTrackESConfiguration(in.get(), trackOf(in.get(), "soun"), &source, &sourceSize));
    EXPECT_EQ(Bytes(config, config + size), Bytes(source, source + sourceSize));
    MP4Free(config);
    MP4Free(source);
    uint8_t profile = 0, level = 0, sourceProfile = 0, sourceLevel = 0;
    EXPECT_TRUE(MP4GetTrackH264ProfileLevel(dst.get(), 2, &profile, &level));
    EXPECT_TRUE(MP4GetTrackH264ProfileLevel(in.get(), trackOf(in.get(), "vide"), &sourceProfile, &sourceLevel));
    EXPECT_EQ(profile, sourceProfile);
    EXPECT_EQ(level, sourceLevel);
}

// The clone's probe of a source without a decoder configuration (H.264)
// keeps only its own thread quiet: every line another thread logs meanwhile
// reaches the callback.
TEST(FlatCloneTrack, SilencesOnlyItsOwnThread) {
    Handle in = readHandle(media::h264Aac());
    Handle other = readHandle(media::h264Aac());
    const std::string out = scratchPath("clones.mp4");
    Handle dst(MP4Create(out.c_str(), 0));
    ASSERT_TRUE(in && other && dst);
    const MP4TrackNumber video = trackOf(in.get(), "vide");

    LogLines lines;
    std::atomic<bool> done{false};
    int failures = 0;
    std::thread logger([&] {
        while (!done) {
            EXPECT_EQ(MP4GetTrackTimeScale(other.get(), 999), 0u);  // logs "Track id 999 doesn't exist"
            failures++;
        }
    });
    for (int i = 0; i < 20; i++) EXPECT_NE(MP4CloneTrack(in.get(), video, dst.get(), MP4_NO_TRACK), MP4_NO_TRACK);
    done = true;
    logger.join();

    size_t logged999 = 0, others = 0;
    for (const Recorded& r : lines.take()) (r.message.find("999") != std::string::npos ? logged999 : others)++;
    EXPECT_EQ(logged999, size_t(failures));
    EXPECT_EQ(others, 0u);  // the cloning thread's probe said nothing
}

}  // namespace
