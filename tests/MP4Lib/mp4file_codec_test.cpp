// Codec settings of a track through the file object: the decoder
// configuration, the audio object type, H.264 parameter sets (with the limits
// of their count fields), the H.263 and AMR boxes, the sample entry's type and
// original format, language, name, time scale and frame rate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "boxwalk.h"
#include "bytes.h"
#include "failureOf.h"
#include "libraryFile.h"
#include "logCapture.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "trackCopy.h"

using namespace kelvane::test;
using namespace mp4lib::impl;
namespace kt = kelvane::test;

namespace {

// Copies the decoder configuration and frees the library's buffer. When the track has none,
// GetTrackESConfiguration fails, and that failure passes through to the caller.
Bytes esConfiguration(MP4File& file, uint32_t track) {
    uint8_t* config = nullptr;
    uint32_t size = 0;
    file.GetTrackESConfiguration(track, &config, &size);
    Bytes out(config, config + size);
    MP4Free(config);
    return out;
}

// The parameter sets of an 'avc1' track, as GetTrackH264SeqPictHeaders hands
// them out (the terminating null entries checked and not returned).
struct ParameterSets {
    std::vector<Bytes> sequences, pictures;
    // True when all four arrays came back null, which tells a track without H.264 settings from
    // one whose lists are empty.
    bool nullOutputs = false;
};

ParameterSets parameterSets(MP4File& file, uint32_t track) {
    uint8_t** seq = nullptr;
    uint32_t* seqSizes = nullptr;
    uint8_t** pict = nullptr;
    uint32_t* pictSizes = nullptr;
    // Four arrays come back, a list of buffers and a list of sizes for each kind, and the caller
    // owns them all.
    file.GetTrackH264SeqPictHeaders(track, &seq, &seqSizes, &pict, &pictSizes);
    ParameterSets out;
    out.nullOutputs = !seq && !seqSizes && !pict && !pictSizes;
    // Moves one kind into vectors and releases it: first the single buffers, then the two arrays
    // that held them.
    auto take = [](uint8_t** buffers, uint32_t* sizes, std::vector<Bytes>& into) {
        if (!buffers) return;
        uint32_t i = 0;
        // The list has no count; a null buffer marks its end, and the size at the same index must
        // be 0.
        for (; buffers[i]; i++) {
            into.emplace_back(buffers[i], buffers[i] + sizes[i]);
            std::free(buffers[i]);
        }
        EXPECT_EQ(sizes[i], 0u);
        std::free(buffers);
        std::free(sizes);
    };
    take(seq, seqSizes, out.sequences);
    take(pict, pictSizes, out.pictures);
    return out;
}

// ---- Decoder configuration and audio object type -----------------------------------------------

TEST(CodecSettings, DecoderConfigurationIsAddedThenReplaced) {
    const std::string path = scratchPath("aac.mp4");
    auto file = createFile(path);
    const uint32_t audio = file->AddAudioTrack(48000, 1024, 0x40);
    EXPECT_NE(failureOf([&] { esConfiguration(*file, audio); }), "");  // no decoder-specific descriptor yet
    // Without a configuration the object type is 0, where asking for the configuration itself
    // fails.
    EXPECT_EQ(file->GetTrackAudioMpeg4Type(audio), 0u);

    // The temporary Bytes lives until the end of the full expression, so the pointer is valid for
    // the whole call.
    file->SetTrackESConfiguration(audio, Bytes{0x11, 0x90}.data(), 2);
    EXPECT_EQ(esConfiguration(*file, audio), (Bytes{0x11, 0x90}));
    file->SetTrackESConfiguration(audio, Bytes{0x12, 0x10}.data(), 2);
    // Exactly two bytes come back: the second call replaced the first configuration and did not
    // append to it.
    EXPECT_EQ(esConfiguration(*file, audio), (Bytes{0x12, 0x10}));
    // The object type is the top five bits: 0x12 is 00010 010, which gives 2.
    EXPECT_EQ(file->GetTrackAudioMpeg4Type(audio), 2u);
    // Closing comes before ffprobe runs. It then reports the 44100 Hz of the last configuration,
    // not the 48000 the track was added with.
    file->Close();

    // 44.1 kHz, stereo for the tools.
    EXPECT_EQ(
        tool("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " + kt::quote(path)),
        "aac,44100,2\n");

    auto video = createFile(scratchPath("video.mp4"));
    const uint32_t h264 = video->AddH264VideoTrack(12800, 512, 320, 240, 100, 0, 13, 3);
    // An H.264 track has no such descriptor, so setting one fails and does not create it.
    EXPECT_EQ(failureOf([&] { video->SetTrackESConfiguration(h264, Bytes{1}.data(), 1); }), "no such property");
}

// The type takes five bits, and the value 31 means that 32 plus the next six bits is meant. 0xF8
// 0x40 is 11111 000010, so 32 + 2 = 34. With 0xF8 alone the six bits are cut off and the answer is
// 0. 0x2B starts with 00101, which is 5.
TEST(CodecSettings, AudioObjectTypes) {
    auto file = createFile(scratchPath("types.mp4"));
    const uint32_t audio = file->AddAudioTrack(48000, 1024, 0x40);
    const struct {
        Bytes config;
        uint8_t type;
    } cases[] = {{{0x12, 0x10}, 2}, {{0xF8, 0x40}, 34}, {{0xF8}, 0}, {{0x2B, 0x8A, 0x08, 0x00}, 5}};
    for (const auto& c : cases) {
        // Each pass replaces the configuration of the same track, so the type must be read from
        // the current bytes.
        file->SetTrackESConfiguration(audio, c.config.data(), uint32_t(c.config.size()));
        EXPECT_EQ(file->GetTrackAudioMpeg4Type(audio), c.type);
    }
    const uint32_t mp3 = file->AddAudioTrack(44100, 1152, 0x6B);
    file->SetTrackESConfiguration(mp3, Bytes{0x12, 0x10}.data(), 2);
    // The same two bytes read as type 2 above, but this track was added with 0x6B and not 0x40, so
    // they are not taken as an MPEG-4 audio configuration.
    EXPECT_EQ(file->GetTrackAudioMpeg4Type(mp3), 0u);

    auto aac = openRead(kt::media::aacM4a());
    EXPECT_EQ(aac->GetTrackAudioMpeg4Type(1), 2u);
    EXPECT_EQ(aac->GetTrackAudioChannels(1), 2u);
}

// ---- H.264 parameter sets ----------------------------------------------------------------------

TEST(CodecSettings, ParameterSetsAreKeptOnce) {
    auto file = createFile(scratchPath("sets.mp4"));
    const uint32_t video = file->AddH264VideoTrack(12800, 512, 320, 240, 100, 0, 13, 3);
    const Bytes sps = {0x67, 0x64, 0x00, 0x0D, 0xAC};
    const Bytes pps1 = {0x68, 0xEB, 0xE3};
    const Bytes pps2 = {0x68, 0xEE, 0x3C, 0x80};

    // Captures down to VERBOSE1, the level at which adding and matching parameter sets is logged.
    LogCapture logs(MP4_LOG_VERBOSE1);
    file->AddH264SequenceParameterSet(video, sps.data(), uint16_t(sps.size()));
    file->AddH264SequenceParameterSet(video, sps.data(), uint16_t(sps.size()));
    file->AddH264PictureParameterSet(video, pps1.data(), uint16_t(pps1.size()));
    file->AddH264PictureParameterSet(video, pps1.data(), uint16_t(pps1.size()));
    file->AddH264PictureParameterSet(video, pps2.data(), uint16_t(pps2.size()));
    // The number is the index of the stored set that the repeated one equals, counted from 0.
    EXPECT_EQ(logs.count(MP4_LOG_VERBOSE1, "picture matches 0"), 1u) << logs.all();
    // Here the number is how many picture sets there are after the addition.
    EXPECT_EQ(logs.count(MP4_LOG_VERBOSE1, "new picture added 2"), 1u) << logs.all();

    const ParameterSets sets = parameterSets(*file, video);
    EXPECT_EQ(sets.sequences, std::vector<Bytes>{sps});
    EXPECT_EQ(sets.pictures, (std::vector<Bytes>{pps1, pps2}));
    // The count fields have to agree with the lists, also after a duplicate was turned away.
    EXPECT_EQ(file->GetTrackIntegerProperty(video, "mdia.minf.stbl.stsd.avc1.avcC.numOfSequenceParameterSets"), 1u);
    EXPECT_EQ(file->GetTrackIntegerProperty(video, "mdia.minf.stbl.stsd.avc1.avcC.numOfPictureParameterSets"), 2u);

    // Not an H.264 track: nothing happens, nothing is handed out.
    const uint32_t mp4v = file->AddMP4VideoTrack(12800, 512, 320, 240, 0x20);
    file->AddH264SequenceParameterSet(mp4v, sps.data(), uint16_t(sps.size()));
    EXPECT_TRUE(parameterSets(*file, mp4v).nullOutputs);
    // Cleared so that the count below covers the next call alone.
    logs.clear();
    file->AddH264PictureParameterSet(mp4v, pps1.data(), uint16_t(pps1.size()));
    // On a track without an 'avcC' box the call logs an error and returns; nothing is thrown.
    EXPECT_EQ(logs.count(MP4_LOG_ERROR, "Could not find avcC picture table properties"), 1u) << logs.all();
}

// The counts are stored in five bits for sequence sets and eight bits for picture sets, so 31 and
// 255 are the most they can state. Both loops offer one set more than that.
TEST(CodecSettings, ParameterSetsBeyondTheCountFieldsAreRefusedAndTheFileCloses) {
    const std::string path = scratchPath("many.mp4");
    auto file = createFile(path);
    const uint32_t video = file->AddH264VideoTrack(12800, 512, 320, 240, 100, 0, 13, 3);
    LogCapture logs(MP4_LOG_WARNING);
    for (uint32_t i = 0; i < 32; i++) {
        // The second byte differs in every pass; equal sets would be dropped as duplicates and the
        // limit never reached.
        const Bytes sps = {0x67, uint8_t(i)};
        file->AddH264SequenceParameterSet(video, sps.data(), 2);
    }
    for (uint32_t i = 0; i < 256; i++) {
        const Bytes pps = {0x68, uint8_t(i)};
        file->AddH264PictureParameterSet(video, pps.data(), 2);
    }
    // A set over the limit is refused with a logged error, not an exception, so the loops run to
    // their end.
    EXPECT_EQ(logs.count(MP4_LOG_ERROR, "31 sequence parameter sets"), 1u) << logs.all();
    EXPECT_EQ(logs.count(MP4_LOG_ERROR, "255 picture parameter sets"), 1u) << logs.all();

    const ParameterSets sets = parameterSets(*file, video);
    ASSERT_EQ(sets.sequences.size(), 31u);
    ASSERT_EQ(sets.pictures.size(), 255u);
    // The last set kept is number 30, counted from 0: the surplus one was left out and did not
    // overwrite an earlier one.
    EXPECT_EQ(sets.sequences.back(), (Bytes{0x67, 30}));
    EXPECT_EQ(sets.pictures.back(), (Bytes{0x68, 254}));

    // Closing writes the count fields, which works only while the counts fit them.
    EXPECT_EQ(failureOf([&] { file->Close(); }), "");
    const BoxTree tree = BoxTree::fromFile(path);
    const Box* avcC = tree.find("moov.trak.mdia.minf.stbl.stsd.avc1.avcC");
    ASSERT_NE(avcC, nullptr);
    const Bytes payload = tree.payload(*avcC);
    // The low five bits of this byte are the number of sequence sets.
    EXPECT_EQ(payload[5] & 0x1F, 31);
    // The picture count follows the sequence sets. Each of those takes a 2-byte length and 2 bytes
    // of data, so it lies at 6 + 31 * 4 = 130.
    EXPECT_EQ(payload[6 + 31 * 4], 255);
}

// ---- H.263 and AMR -------------------------------------------------------------------------------

TEST(CodecSettings, H263AndAmrFields) {
    const std::string path = scratchPath("h263amr.3gp");
    auto file = createFile(path);
    const uint32_t h263 = file->AddH263VideoTrack(1000, 100, 176, 144, 10, 0, 0, 0);
    file->SetH263Vendor(h263, ATOMID("abcd"));
    file->SetH263DecoderVersion(h263, 2);
    file->SetH263Bitrates(h263, 48000, 64000);
    const uint32_t amr = file->AddAmrAudioTrack(8000, 0x81FF, 0, 1, false);
    // Replaces the mode set 0x81FF given when the track was added.
    file->SetAmrModeSet(amr, 0x0081);
    file->SetAmrVendor(amr, ATOMID("wxyz"));
    file->SetAmrDecoderVersion(amr, 3);
    EXPECT_EQ(file->GetAmrModeSet(amr), 0x0081u);
    file->Close();

    const BoxTree tree = BoxTree::fromFile(path);
    const Box* d263 = tree.find("moov.trak.mdia.minf.stbl.stsd.s263.d263");
    ASSERT_NE(d263, nullptr);
    // The outer size 31 covers 15 bytes of its own, the 8-byte header and 7 bytes of fields, plus
    // the nested 16-byte 'bitr' box. The rates are big-endian: 48000 is 0xBB80 and 64000 is
    // 0xFA00.
    EXPECT_EQ(tree.bytes(*d263), (Bytes{0, 0, 0, 31, 'd', '2', '6', '3', 'a', 'b', 'c',  'd',  2, 10, 0,  //
                                        0, 0, 0, 16, 'b', 'i', 't', 'r', 0,   0,   0xBB, 0x80, 0, 0,  0xFA, 0}));
    const Box* damr = tree.find("moov.trak.mdia.minf.stbl.stsd.samr.damr");
    ASSERT_NE(damr, nullptr);
    // Vendor, decoder version, the mode set in two bytes, then the 0 and 1 passed to
    // AddAmrAudioTrack.
    EXPECT_EQ(tree.payload(*damr), (Bytes{'w', 'x', 'y', 'z', 3, 0x00, 0x81, 0, 1}));
}

// ---- Sample entry -----------------------------------------------------------------------------------

TEST(CodecSettings, SampleEntryTypeAndOriginalFormat) {
    auto file = createFile(scratchPath("entries.mp4"));
    const uint32_t audio = file->AddAudioTrack(48000, 1024, 0x40);
    EXPECT_STREQ(file->GetTrackMediaDataName(audio), "mp4a");
    // For a plain track this question fails with a missing property; it does not answer false, so
    // callers have to expect an exception.
    EXPECT_EQ(failureOf([&] { file->IsIsmaCrypMediaTrack(audio); }),
              "no such property - moov.trak[0].mdia.minf.stbl.stsd.*.sinf.frma.data-format");

    const uint32_t enc =
        file->AddEncAudioTrack(48000, 1024, 0x40, ATOMID("iAEC"), 1, 0, 8, false, "http://kms.example/", true);
    // Encryption changes the type of the sample entry to 'enca'; the type it had before is kept
    // apart and read as the original format below.
    EXPECT_STREQ(file->GetTrackMediaDataName(enc), "enca");
    EXPECT_TRUE(file->IsIsmaCrypMediaTrack(enc));
    char format[8] = "xxxxxxx";
    // Four characters and the zero byte need 5 bytes, so a size of 4 is refused and the format is
    // not cut.
    EXPECT_FALSE(file->GetTrackMediaDataOriginalFormat(enc, format, 4));
    EXPECT_TRUE(file->GetTrackMediaDataOriginalFormat(enc, format, 5));
    EXPECT_STREQ(format, "mp4a");

    // Two entries: no single type, and the log says so.
    file->AddChildAtom(file->FindTrackAtom(audio, "mdia.minf.stbl.stsd"), "mp4a");
    LogCapture logs(MP4_LOG_ERROR);
    // With two entries there is no single answer, so the result is null; callers must check it
    // before using it as a string.
    EXPECT_EQ(file->GetTrackMediaDataName(audio), nullptr);
    EXPECT_EQ(logs.count(MP4_LOG_ERROR, "track 1 has more than 1 child atoms in stsd"), 1u) << logs.all();
}

// ---- Language, name, time scale, frame rate -----------------------------------------------------------

TEST(CodecSettings, LanguageAndNameReachTheTools) {
    const std::string path = scratchPath("language.mp4");
    auto file = createFile(path);
    const uint32_t audio = file->AddAudioTrack(48000, 1024, 0x40);
    file->SetTrackESConfiguration(audio, Bytes{0x11, 0x90}.data(), 2);
    // Filled with ones so that the checks below prove the terminating zero was written by
    // GetTrackLanguage.
    char name[4] = {1, 1, 1, 1};
    char* trackName = nullptr;
    EXPECT_FALSE(file->GetTrackName(audio, &trackName));

    EXPECT_TRUE(file->SetTrackLanguage(audio, "fra"));
    ASSERT_TRUE(file->GetTrackLanguage(audio, name));
    EXPECT_STREQ(name, "fra");
    // An unknown language is accepted and the call returns true, but "fra" is lost: what reads
    // back is four zero bytes.
    EXPECT_TRUE(file->SetTrackLanguage(audio, "nothing like a language"));
    ASSERT_TRUE(file->GetTrackLanguage(audio, name));
    EXPECT_EQ(std::string(name, 4), std::string(4, '\0'));
    // Set again, because ffprobe looks for this language after the file is closed.
    EXPECT_TRUE(file->SetTrackLanguage(audio, "fra"));

    EXPECT_TRUE(file->SetTrackName(audio, "Main"));
    ASSERT_TRUE(file->GetTrackName(audio, &trackName));
    EXPECT_STREQ(trackName, "Main");
    // GetTrackName hands out a copy that the caller frees.
    std::free(trackName);
    file->Close();

    EXPECT_EQ(tool("ffprobe -v error -show_entries stream_tags=language -of csv=p=0 " + kt::quote(path)), "fra\n");
    const BoxTree tree = BoxTree::fromFile(path);
    const Box* nameBox = tree.find("moov.trak.udta.name");
    ASSERT_NE(nameBox, nullptr);
    // The box holds the bare characters, with no terminating zero.
    EXPECT_EQ(tree.payload(*nameBox), (Bytes{'M', 'a', 'i', 'n'}));

    auto readOnly = openRead(path);
    EXPECT_EQ(failureOf([&] { readOnly->SetTrackLanguage(1, "eng"); }), "operation not permitted in read mode");
    EXPECT_EQ(failureOf([&] { readOnly->SetTrackName(1, "x"); }), "operation not permitted in read mode");
    EXPECT_EQ(failureOf([&] { readOnly->SetTrackTimeScale(1, 90000); }), "operation not permitted in read mode");
}

TEST(CodecSettings, TimeScaleAndFrameRate) {
    auto read = openRead(kt::media::h264NoBFrames());
    EXPECT_DOUBLE_EQ(read->GetTrackVideoFrameRate(1), 25.0);

    auto file = createFile(scratchPath("rate.mp4"));
    const uint32_t video = file->AddH264VideoTrack(1000, 40, 320, 240, 100, 0, 13, 3);
    // Without samples the duration is 0, and the rate comes out as 0 instead of a division by it.
    EXPECT_DOUBLE_EQ(file->GetTrackVideoFrameRate(video), 0.0);
    const uint8_t frame[1] = {0};
    for (int i = 0; i < 250; i++) file->WriteSample(video, frame, 1, 40);
    // 250 samples of 40 units make 10000 units, which is 10 s at a time scale of 1000, so 25
    // frames a second.
    EXPECT_DOUBLE_EQ(file->GetTrackVideoFrameRate(video), 25.0);

    // A time scale of 0 would leave durations without a meaning in seconds, so it is refused.
    EXPECT_EQ(failureOf([&] { file->SetTrackTimeScale(video, 0); }), "invalid value");
    file->SetTrackTimeScale(video, 90000);
    EXPECT_EQ(file->GetTrackTimeScale(video), 90000u);
    // The 10000 units stay as they are, so what lasted 10 s now lasts a ninth of a second. A
    // caller who wants to keep the playing time has to convert the sample durations too.
    EXPECT_EQ(file->GetTrackDuration(video), 10000u);  // not rescaled
}

// A rate that is no whole number of frames per millisecond: the media duration
// of ten NTSC frames is 333.67 ms, and a rate over whole milliseconds would
// read 30.03 where ffprobe reads 30000/1001.
TEST(CodecSettings, FrameRateIsNotRoundedToMilliseconds) {
    const std::string path = kt::scratchPath("ntsc.mp4");
    auto file = createFile(path);
    const uint32_t video = file->AddH264VideoTrack(30000, 1001, 320, 240, 100, 0, 13, 3);
    const uint8_t frame[1] = {0};
    // Ten samples of 1001 units make 10010 units; 10 * 30000 / 10010 is exactly 30000 / 1001,
    // about 29.97.
    for (int i = 0; i < 10; i++) file->WriteSample(video, frame, 1, 1001);
    EXPECT_DOUBLE_EQ(file->GetTrackVideoFrameRate(video), 30000.0 / 1001.0);
    file->Close();
    // ffprobe prints the rate as a fraction, so this comparison has no rounding in it.
    EXPECT_EQ(tool("ffprobe -v error -show_entries stream=avg_frame_rate -of csv=p=0 " + kt::quote(path)),
              "30000/1001\n");
}

}  // namespace
