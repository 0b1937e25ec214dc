// Track information through the flat interface, against what ffprobe reports
// of files that ffmpeg and HandBrake wrote: counts and ids, handler types,
// sample entries, time scales, durations, sample counts, sizes, channels, bit
// rates, the AAC configuration and the H.264 configuration record; and the
// removal of tracks from modified and new files, checked with ffmpeg and the
// independent box walker.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "boxwalk.h"
#include "fileHandle.h"
#include "logCapture.h"
#include "testsupport.h"
#include "toolOutput.h"

using namespace kelvane::test;
namespace media = kelvane::test::media;

namespace {

struct Fixture {
    const char* name;
    std::string (*path)();
};

const Fixture kFixtures[] = {
    {"H264Aac", media::h264Aac},
    {"H264AacFaststart", media::h264AacFaststart},
    {"HandBrake", media::handBrake},
    {"AacM4a", media::aacM4a},
    {"Ac3", media::ac3Mp4},
    {"MovText", media::movText},
    {"H264Baseline", media::h264NoBFrames},
};

class FlatTrackInfo : public testing::TestWithParam<Fixture> {};

std::string handlerFor(const std::string& codecType) {
    if (codecType == "video") return "vide";
    if (codecType == "audio") return "soun";
    return codecType;
}

// The avcC record's parameter sets: the sequence sets, then the picture sets.
std::pair<std::vector<Bytes>, std::vector<Bytes>> avcCParameterSets(const Bytes& avcC) {
    std::pair<std::vector<Bytes>, std::vector<Bytes>> sets;
    size_t at = 5;
    const unsigned sps = avcC.at(at++) & 31;
    for (unsigned i = 0; i < sps; i++) {
        const size_t n = size_t(avcC.at(at)) << 8 | avcC.at(at + 1);
        sets.first.emplace_back(avcC.begin() + at + 2, avcC.begin() + at + 2 + n);
        at += 2 + n;
    }
    const unsigned pps = avcC.at(at++);
    for (unsigned i = 0; i < pps; i++) {
        const size_t n = size_t(avcC.at(at)) << 8 | avcC.at(at + 1);
        sets.second.emplace_back(avcC.begin() + at + 2, avcC.begin() + at + 2 + n);
        at += 2 + n;
    }
    return sets;
}

std::vector<Bytes> headerList(uint8_t** units, uint32_t* sizes) {
    std::vector<Bytes> out;
    for (uint32_t i = 0; units && sizes[i] != 0; i++) out.emplace_back(units[i], units[i] + sizes[i]);
    return out;
}

TEST_P(FlatTrackInfo, AgreesWithFfprobe) {
    const std::string path = GetParam().path();
    const std::vector<ProbedStream> streams = probeStreams(path);
    ASSERT_FALSE(streams.empty());
    LogLines lines;
    Handle h = readHandle(path);
    ASSERT_TRUE(h);
    MP4FileRef f = h.get();

    ASSERT_EQ(MP4GetNumberOfTracks(f, nullptr, 0), streams.size());
    uint32_t audio = 0, video = 0;
    for (size_t i = 0; i < streams.size(); i++) {
        const ProbedStream& s = streams[i];
        SCOPED_TRACE("stream " + std::to_string(i) + " " + s["codec_tag_string"]);
        const MP4TrackNumber id = MP4FindTrackId(f, static_cast<uint16_t>(i), nullptr, 0);
        EXPECT_EQ(id, s.number("id"));
        EXPECT_EQ(MP4FindTrackIndex(f, id), i);

        const std::string type = MP4GetTrackType(f, id);
        if (s["codec_type"] == "subtitle")
            EXPECT_TRUE(type == "sbtl" || type == "text") << type;
        else
            EXPECT_EQ(type, handlerFor(s["codec_type"]));
        ASSERT_NE(MP4GetTrackMediaDataName(f, id), nullptr);
        EXPECT_EQ(std::string(MP4GetTrackMediaDataName(f, id)), s["codec_tag_string"]);

        const uint32_t timeScale = MP4GetTrackTimeScale(f, id);
        const MP4DurationValue duration = MP4GetTrackDuration(f, id);
        EXPECT_EQ(timeScale, s.denominator("time_base"));
        // ffmpeg lengthens a subtitle stream by its last cue's display time;
        // the media header is what audio and video are compared with.
        if (s["codec_type"] != "subtitle") {
            EXPECT_EQ(duration, s.number("duration_ts"));
        }
        EXPECT_EQ(MP4GetTrackNumberOfSamples(f, id), s.number("nb_frames"));

        // ffmpeg's rate is the stream's bytes over its duration, like the
        // fallback; a stated 'esds' average differs from it by rounding only.
        const double rate = MP4GetTrackBitRate(f, id);
        EXPECT_NEAR(rate, double(s.number("bit_rate")), 0.02 * double(s.number("bit_rate")));

        if (type == "vide") {
            video++;
            EXPECT_EQ(MP4GetTrackVideoWidth(f, id), s.number("width"));
            EXPECT_EQ(MP4GetTrackVideoHeight(f, id), s.number("height"));
            EXPECT_NEAR(MP4GetTrackVideoFrameRate(f, id), s.ratio("avg_frame_rate"), 1e-9);
        }
        if (type == "soun") {
            audio++;
            // The AC-3 entry's own field is fixed at 2; ffmpeg reads 'dac3'.
            if (s["codec_name"] != "ac3") {
                EXPECT_EQ(MP4GetTrackAudioChannels(f, id), int(s.number("channels")));
            }
        }

        if (s["codec_tag_string"] == "mp4a") {
            EXPECT_EQ(MP4GetTrackEsdsObjectTypeId(f, id), 0x40);
            EXPECT_EQ(s["profile"], "LC");
            EXPECT_EQ(MP4GetTrackAudioMpeg4Type(f, id), 2);
            uint8_t* config = nullptr;
            uint32_t size = 0;
            ASSERT_TRUE(MP4GetTrackESConfiguration(f, id, &config, &size));
            EXPECT_EQ(Bytes(config, config + size), s.extradata);
            MP4Free(config);
        }
        if (s["codec_tag_string"] == "mp4v") {
            EXPECT_EQ(MP4GetTrackEsdsObjectTypeId(f, id), 0x20);
            uint8_t* config = nullptr;
            uint32_t size = 0;
            ASSERT_TRUE(MP4GetTrackESConfiguration(f, id, &config, &size));
            EXPECT_EQ(Bytes(config, config + size), s.extradata);
            MP4Free(config);
        }

        if (s["codec_tag_string"] == "avc1") {
            const Bytes& avcC = s.extradata;
            ASSERT_GE(avcC.size(), 7u);
            uint8_t profile = 0, level = 0;
            ASSERT_TRUE(MP4GetTrackH264ProfileLevel(f, id, &profile, &level));
            EXPECT_EQ(profile, avcC[1]);
            EXPECT_EQ(level, avcC[3]);
            EXPECT_EQ(level, s.number("level"));
            uint32_t lengthSize = 0;
            ASSERT_TRUE(MP4GetTrackH264LengthSize(f, id, &lengthSize));
            EXPECT_EQ(lengthSize, s.number("nal_length_size"));

            uint8_t** seq = nullptr;
            uint32_t* seqSizes = nullptr;
            uint8_t** pict = nullptr;
            uint32_t* pictSizes = nullptr;
            ASSERT_TRUE(MP4GetTrackH264SeqPictHeaders(f, id, &seq, &seqSizes, &pict, &pictSizes));
            auto expected = avcCParameterSets(avcC);
            EXPECT_EQ(headerList(seq, seqSizes), expected.first);
            EXPECT_EQ(headerList(pict, pictSizes), expected.second);
            MP4FreeH264Headers(seq, seqSizes, pict, pictSizes);
        }
        EXPECT_FALSE(MP4IsIsmaCrypMediaTrack(f, id));
    }

    // Counting and finding by type (aliases in any case) agree.
    EXPECT_EQ(MP4GetNumberOfTracks(f, "AuDiO", 0), audio);
    EXPECT_EQ(MP4GetNumberOfTracks(f, "video", 0), video);
    for (uint32_t i = 0; i < audio; i++)
        EXPECT_STREQ(MP4GetTrackType(f, MP4FindTrackId(f, uint16_t(i), "soun", 0)), "soun");
    for (uint32_t i = 0; i < video; i++)
        EXPECT_STREQ(MP4GetTrackType(f, MP4FindTrackId(f, uint16_t(i), "vide", 0)), "vide");

    // Failures only where a probe was expected to fail (the bit-rate fallback
    // and the protection probe stay silent).
    for (const auto& line : lines.take()) ADD_FAILURE() << line.message;
}

INSTANTIATE_TEST_SUITE_P(Files, FlatTrackInfo, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });

TEST(FlatTrackInfo, TypeFiltersAndMisses) {
    LogLines lines;
    Handle h = readHandle(media::movText());
    MP4FileRef f = h.get();
    // Text spelled in capitals is not normalised, so it finds no "sbtl"/"text" track.
    EXPECT_EQ(MP4GetNumberOfTracks(f, "SBTL", 0), 0u);
    EXPECT_EQ(MP4GetNumberOfTracks(f, "sbtl", 0x40), 1u);  // the filter only applies to audio and video
    EXPECT_EQ(MP4GetNumberOfTracks(f, "soun", 0x40), 1u);
    EXPECT_EQ(MP4GetNumberOfTracks(f, "soun", 0x6B), 0u);
    EXPECT_TRUE(lines.take().empty());

    // Past the last match: the failure names the index and the type as given.
    EXPECT_EQ(MP4FindTrackId(f, 1, "soun", 0), MP4_NO_TRACK);
    auto got = lines.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].message.find("Track index doesn't exist - track 1 type soun"), std::string::npos)
        << got[0].message;

    // The filter needs an 'esds': an H.264 track without one fails the count.
    EXPECT_EQ(MP4GetNumberOfTracks(f, "vide", 0x20), 0u);
    EXPECT_EQ(lines.take().size(), 1u);
}

TEST(FlatTrackInfo, TimeScaleAndConfigurationSetters) {
    const std::string path = scratchCopy(media::h264Aac(), "set.mp4");
    LogLines lines;
    {
        MP4FileRef f = MP4Modify(path.c_str(), 0);
        ASSERT_TRUE(f);
        const MP4TrackNumber audio = MP4FindTrackId(f, 0, "audio", 0);
        EXPECT_FALSE(MP4SetTrackTimeScale(f, audio, 0));
        auto got = lines.take();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_NE(got[0].message.find("invalid value"), std::string::npos);
        EXPECT_EQ(MP4GetTrackTimeScale(f, audio), 48000u);

        // A new AudioSpecificConfig: HE-AAC's escape form, object type 42.
        const uint8_t config[] = {0xF9, 0x40, 0x10};
        ASSERT_TRUE(MP4SetTrackESConfiguration(f, audio, config, sizeof(config)));
        EXPECT_EQ(MP4GetTrackAudioMpeg4Type(f, audio), 42);
        const uint8_t single[] = {0xF8};
        ASSERT_TRUE(MP4SetTrackESConfiguration(f, audio, single, 1));
        EXPECT_EQ(MP4GetTrackAudioMpeg4Type(f, audio), 0);
        const uint8_t lc[] = {0x12, 0x10};
        ASSERT_TRUE(MP4SetTrackESConfiguration(f, audio, lc, 2));
        EXPECT_EQ(MP4GetTrackAudioMpeg4Type(f, audio), 2);
        EXPECT_TRUE(MP4Close(f, 0));
    }
    EXPECT_TRUE(lines.take().empty());
    auto streams = probeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[1].extradata, (Bytes{0x12, 0x10}));

    // On a handle opened for reading the time scale is refused; the
    // configuration changes in memory only.
    Handle h = readHandle(path);
    const MP4TrackNumber audio = MP4FindTrackId(h.get(), 0, "soun", 0);
    EXPECT_FALSE(MP4SetTrackTimeScale(h.get(), audio, 44100));
    auto got = lines.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].message.find("operation not permitted in read mode"), std::string::npos);
    const uint8_t other[] = {0x13, 0x90};
    EXPECT_TRUE(MP4SetTrackESConfiguration(h.get(), audio, other, 2));
}

TEST(FlatTrackInfo, FixedSampleDurationAndFrameRate) {
    LogLines lines;
    Handle vfr = readHandle(media::h264Vfr());
    const MP4TrackNumber v = MP4FindTrackId(vfr.get(), 0, "vide", 0);
    EXPECT_EQ(MP4GetTrackFixedSampleDuration(vfr.get(), v), MP4_NO_DURATION);  // three stts runs

    Handle cfr = readHandle(media::h264NoBFrames());
    const MP4TrackNumber c = MP4FindTrackId(cfr.get(), 0, "vide", 0);
    EXPECT_EQ(MP4GetTrackFixedSampleDuration(cfr.get(), c), MP4GetTrackTimeScale(cfr.get(), c) / 25);
    EXPECT_DOUBLE_EQ(MP4GetTrackVideoFrameRate(cfr.get(), c), 25.0);
    EXPECT_TRUE(lines.take().empty());
}

}  // namespace

// ---- MP4DeleteTrack -------------------------------------------------------------------------------

namespace {

// H.264 + AAC + a QuickTime chapter track + a timecode track, as ffmpeg
// writes them: the video refers to the timecode track ('tmcd'), the audio to
// the chapter track ('chap').
std::string timecodeAndChapters() {
    return fixture("timecode_chapters.mp4",
                   "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2 "
                   "-f lavfi -i sine=frequency=440:duration=2 -i " +
                       quote(dataDir() + "/chapters.ffmeta") +
                       " -map 0 -map 1 -map_chapters 2 -timecode 01:00:00:00 -c:v libx264 -preset veryfast "
                       "-pix_fmt yuv420p -c:a aac -f mp4 {out}");
}

// Every track's reference lists as the box walker reads them: "track id:
// kind=id,id;..." one track a line (tracks without 'tref' left out).
std::string referenceLists(const std::string& path) {
    const BoxTree tree = BoxTree::fromFile(path);
    std::string out;
    for (const Box* trak : tree.findAll("moov.trak")) {
        const Box* tkhd = BoxTree::find(*trak, "tkhd");
        const Box* tref = BoxTree::find(*trak, "tref");
        if (!tkhd || !tref) continue;
        const Bytes header = tree.payload(*tkhd);
        out += std::to_string(be32(header, header[0] == 1 ? 20 : 12)) + ":";
        for (const Box& list : tref->children) {
            const Bytes ids = tree.payload(list);
            out += " " + list.type + "=";
            for (size_t i = 0; i + 4 <= ids.size(); i += 4) out += (i ? "," : "") + std::to_string(be32(ids, i));
        }
        out += "\n";
    }
    return out;
}

// The ES ids that the initial object descriptor ('iods') lists.
std::vector<uint32_t> iodsEsIds(const std::string& path) {
    const BoxTree tree = BoxTree::fromFile(path);
    const Box* iods = tree.find("moov.iods");
    if (!iods) return {};
    const Bytes payload = tree.payload(*iods);
    BeReader in(payload, 4);  // version and flags
    auto descriptorSize = [&in] {
        uint32_t size = 0;
        for (int i = 0; i < 4; i++) {
            const uint8_t b = in.u8();
            size = size << 7 | (b & 0x7F);
            if (!(b & 0x80)) break;
        }
        return size;
    };
    in.u8();  // the object descriptor's tag
    const size_t end = descriptorSize() + in.pos();
    in.skip(2 + 5);  // id and flags, five profile levels
    std::vector<uint32_t> ids;
    while (in.pos() < end) {
        const uint8_t tag = in.u8();
        const uint32_t size = descriptorSize();
        if (tag == 0x0E && size == 4)
            ids.push_back(in.u32());
        else
            in.skip(size);
    }
    return ids;
}

// The streams of `streamhash` output without their index ("v,MD5=...").
std::vector<std::string> hashesWithoutIndex(const std::string& hashes) {
    std::vector<std::string> out;
    std::istringstream in(hashes);
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(',') + 1));
    return out;
}

}  // namespace

// Each track of a file with four kinds of reference in turn: the others keep
// decoding with the same media, and no reference list names the deleted
// track; a list that it empties goes, a 'tref' left empty goes, every other
// list stays as it was.
TEST(FlatDeleteTrack, RemovesTheTrackAndEveryReferenceToIt) {
    // Track 1 video, 2 audio, 3 chapter text, 4 timecode. Ffmpeg's lists
    // (1 -> tmcd 4, 2 -> chap 3) get company: 1 also lists chapters, 2 syncs
    // with 1 and 4, and 4 names 4 and 3 in a kind this library has no
    // table entry for.
    const std::string base = scratchCopy(timecodeAndChapters(), "refs.mp4");
    {
        MP4FileRef h = MP4Modify(base.c_str(), 0);
        ASSERT_TRUE(h);
        EXPECT_TRUE(MP4AddTrackReference(h, "tref.chap", 3, 1));
        EXPECT_TRUE(MP4AddTrackReference(h, "tref.sync", 1, 2));
        EXPECT_TRUE(MP4AddTrackReference(h, "tref.sync", 4, 2));
        EXPECT_TRUE(MP4AddTrackReference(h, "tref.cdsc", 4, 4));
        EXPECT_TRUE(MP4AddTrackReference(h, "tref.cdsc", 3, 4));
        ASSERT_TRUE(MP4Close(h, 0));
    }
    ASSERT_EQ(referenceLists(base), "1: tmcd=4 chap=3\n2: chap=3 sync=1,4\n4: cdsc=4,3\n");
    const std::vector<std::string> hashes = hashesWithoutIndex(streamHash(base));
    ASSERT_EQ(hashes.size(), 4u);

    struct Case {
        uint32_t track;
        const char* references;  // what is left
    };
    const Case cases[] = {
        {1, "2: chap=3 sync=4\n4: cdsc=4,3\n"},
        {2, "1: tmcd=4 chap=3\n4: cdsc=4,3\n"},
        {3, "1: tmcd=4\n2: sync=1,4\n4: cdsc=4\n"},
        {4, "1: chap=3\n2: chap=3 sync=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("track " + std::to_string(c.track));
        const std::string path = scratchCopy(base, "delete.mp4");
        {
            LogLines lines;
            MP4FileRef h = MP4Modify(path.c_str(), 0);
            ASSERT_TRUE(h);
            EXPECT_TRUE(MP4DeleteTrack(h, c.track));
            EXPECT_EQ(MP4GetNumberOfTracks(h, nullptr, 0), 3u);
            EXPECT_EQ(MP4FindTrackIndex(h, c.track), 0xFFFF);
            EXPECT_TRUE(MP4Close(h, 0));
            EXPECT_TRUE(logged(lines.take(), "Track id " + std::to_string(c.track) + " doesn't exist"));
        }
        EXPECT_EQ(referenceLists(path), c.references);
        EXPECT_EQ(decodeErrors(path), "");
        std::vector<std::string> expected = hashes;
        expected.erase(expected.begin() + (c.track - 1));
        EXPECT_EQ(hashesWithoutIndex(streamHash(path)), expected);
        // The library reads its own result again.
        Handle again = readHandle(path);
        ASSERT_TRUE(again);
        EXPECT_EQ(MP4GetNumberOfTracks(again.get(), nullptr, 0), 3u);
    }
}

// The initial object descriptor and the object-descriptor track's 'mpod'
// list lose the deleted track; the 'mpod' list stays even when emptied, so
// the tracks added later are still listed in it.
TEST(FlatDeleteTrack, ObjectDescriptorsForgetTheTrack) {
    const std::string path = scratchPath("od.mp4");
    MP4FileRef h = MP4CreateEx(path.c_str(), 0, 1, 1, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(h);
    const MP4TrackNumber od = MP4AddODTrack(h);
    const MP4TrackNumber scene = MP4AddSceneTrack(h);
    const MP4TrackNumber audio = MP4AddAudioTrack(h, 48000, 1024, 0x40);
    const MP4TrackNumber video = MP4AddVideoTrack(h, 25, 1, 160, 120, 0x20);
    ASSERT_EQ(std::vector<uint32_t>({od, scene, audio, video}), std::vector<uint32_t>({1, 2, 3, 4}));
    EXPECT_TRUE(MP4DeleteTrack(h, scene));
    EXPECT_TRUE(MP4DeleteTrack(h, audio));
    EXPECT_TRUE(MP4DeleteTrack(h, video));
    const MP4TrackNumber later = MP4AddAudioTrack(h, 48000, 1024, 0x40);
    ASSERT_TRUE(MP4Close(h, 0));
    EXPECT_EQ(iodsEsIds(path), std::vector<uint32_t>({od}));
    EXPECT_EQ(referenceLists(path), "1: mpod=" + std::to_string(later) + "\n");

    h = MP4Modify(path.c_str(), 0);
    ASSERT_TRUE(h);
    EXPECT_TRUE(MP4DeleteTrack(h, od));
    // Without an object-descriptor track a new track is listed nowhere.
    EXPECT_NE(MP4AddAudioTrack(h, 48000, 1024, 0x40), MP4_NO_TRACK);
    ASSERT_TRUE(MP4Close(h, 0));
    EXPECT_EQ(iodsEsIds(path), std::vector<uint32_t>());
    EXPECT_EQ(referenceLists(path), "");
}

// A hint track whose media track is deleted fails cleanly when it is asked
// for that track (it kept the deleted track's address before).
TEST(FlatDeleteTrack, HintTrackLosesItsMediaTrack) {
    LogLines lines;
    const std::string path = scratchPath("hinted.mp4");
    MP4FileRef h = MP4Create(path.c_str(), 0);
    ASSERT_TRUE(h);
    const MP4TrackNumber audio = MP4AddAudioTrack(h, 48000, 1024, 0x40);
    const MP4TrackNumber hint = MP4AddHintTrack(h, audio);
    uint8_t payload = 0xFF;
    ASSERT_TRUE(MP4SetHintTrackRtpPayload(h, hint, "mpeg4-generic", &payload, 0, nullptr, true, true));
    EXPECT_EQ(MP4GetHintTrackReferenceTrackId(h, hint), audio);
    lines.take();
    EXPECT_TRUE(MP4DeleteTrack(h, audio));
    EXPECT_EQ(MP4GetHintTrackReferenceTrackId(h, hint), MP4_NO_TRACK);
    const auto failure = lines.take();
    EXPECT_TRUE(logged(failure, "pRefTrackIdProperty")) << (failure.empty() ? "" : failure[0].message);
    EXPECT_TRUE(MP4Close(h, 0));
    EXPECT_EQ(referenceLists(path), "");
}

TEST(FlatDeleteTrack, RefusesWhatItCannotDelete) {
    const std::string path = scratchCopy(media::h264Aac(), "refuse.mp4");
    const Bytes before = readFile(path);
    LogLines lines;
    EXPECT_FALSE(MP4DeleteTrack(nullptr, 1));
    EXPECT_TRUE(lines.take().empty());
    {
        Handle h = readHandle(path);
        ASSERT_TRUE(h);
        EXPECT_FALSE(MP4DeleteTrack(h.get(), 1));
        EXPECT_TRUE(logged(lines.take(), "operation not permitted in read mode"));
        EXPECT_EQ(MP4GetNumberOfTracks(h.get(), nullptr, 0), 2u);
    }
    EXPECT_EQ(readFile(path), before);
    MP4FileRef h = MP4Modify(path.c_str(), 0);
    ASSERT_TRUE(h);
    EXPECT_FALSE(MP4DeleteTrack(h, 9));
    EXPECT_TRUE(logged(lines.take(), "Track id 9 doesn't exist"));
    EXPECT_FALSE(MP4DeleteTrack(h, 0));
    EXPECT_EQ(MP4GetNumberOfTracks(h, nullptr, 0), 2u);
    EXPECT_TRUE(MP4Close(h, 0));
    EXPECT_EQ(hashesWithoutIndex(streamHash(path)), hashesWithoutIndex(streamHash(media::h264Aac())));
}
