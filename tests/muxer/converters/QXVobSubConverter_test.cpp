// The DVD subtitle converter: units unwrapped from program-stream packets and
// zlib, colour and contrast commands, hostile lengths and offsets, one output
// sample per input, and OCR of subtitles rendered and encoded at test time.
#include "converters/QXVobSubConverter.h"

#include "dvdSubtitleFixture.h"
#include "toolOutput.h"
#include "sampleFile.h"
#include "subtitles/subtitleParsers.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace kelvane::muxer {
namespace {

using test::u8s;

std::unique_ptr<VXSampleBuffer> sampleOf(std::vector<uint8_t> bytes, uint64_t duration, bool compressed = false) {
    auto s = std::make_unique<VXSampleBuffer>();
    s->setData(bytes);
    s->sampleDuration = duration;
    s->sampleIsCompressed = compressed;
    return s;
}

std::vector<std::unique_ptr<VXSampleBuffer>> convertAll(QXVobSubConverter& converter,
                                                        std::vector<std::unique_ptr<VXSampleBuffer>> input) {
    converter.setOutputTrack(5);
    std::vector<std::unique_ptr<VXSampleBuffer>> out;
    for (auto& sample : input) {
        converter.addSample(std::move(sample));
        while (!converter.needMoreSample()) {
            converter.waitForOutput();
            while (auto s = converter.copyEncodedSample()) out.push_back(std::move(s));
        }
    }
    converter.setDone(true);
    while (!converter.encoderDone()) converter.waitForOutput();
    while (auto s = converter.copyEncodedSample()) out.push_back(std::move(s));
    return out;
}

// A private-stream-1 packet of sub-stream 0x20 carrying `payload`.
std::vector<uint8_t> pesPacket(const std::vector<uint8_t>& payload, int subStream = 0x20) {
    const size_t length = payload.size() + 4;  // 3 header bytes + sub-stream id
    std::vector<uint8_t> p = {
        0, 0, 1, 0xBD, uint8_t(length >> 8), uint8_t(length), 0x81, 0x00, 0x00, uint8_t(subStream)};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

TEST(QXVobSubConverter, ProgramStreamUnwrapping) {
    std::vector<uint8_t> unit(300);
    unit[0] = 0x01;
    unit[1] = 0x2C;  // 300 bytes
    for (size_t i = 2; i < unit.size(); ++i) unit[i] = uint8_t(i);
    // A pack header, a padding packet, the unit in two packets with another
    // sub-stream's packet between them.
    std::vector<uint8_t> ps = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0, 3, 0xF8 | 2, 0xFF, 0xFF};
    const std::vector<uint8_t> padding = {0, 0, 1, 0xBE, 0, 2, 0xFF, 0xFF};
    ps.insert(ps.end(), padding.begin(), padding.end());
    auto first = pesPacket({unit.begin(), unit.begin() + 200});
    auto other = pesPacket({9, 9, 9}, 0x21);
    auto second = pesPacket({unit.begin() + 200, unit.end()});
    for (auto* p : {&first, &other, &second}) ps.insert(ps.end(), p->begin(), p->end());
    const size_t total = ps.size();
    ps.resize(total + 20, 0xEE);  // what follows the unit is not walked

    std::vector<uint8_t> out;
    size_t used = 0;
    EXPECT_EQ(ExtractVobSubPacket(out, ps, &used, -1), 300u);
    EXPECT_EQ(out, unit);
    EXPECT_EQ(used, total);

    // Lengths that run past the data end the walk; nothing is read beyond.
    for (size_t cut : {size_t(3), size_t(15), total - 50, total - 1}) {
        std::vector<uint8_t> shortData(ps.begin(), ps.begin() + std::ptrdiff_t(cut));
        used = 12345;
        EXPECT_LT(ExtractVobSubPacket(out, shortData, &used, -1), 300u) << cut;
    }
    auto hostile = pesPacket({0x01, 0x2C, 1, 2});
    hostile[4] = 0xFF;  // claims 65535 bytes
    EXPECT_EQ(ExtractVobSubPacket(out, hostile, &used, -1), 0u);
    hostile = pesPacket({0x01, 0x2C, 1, 2});
    hostile[8] = 0xF0;  // header data past the packet
    EXPECT_EQ(ExtractVobSubPacket(out, hostile, &used, -1), 0u);
}

TEST(QXVobSubConverter, ControlSequenceColoursAndForcedFlag) {
    uint32_t palette[16];
    for (uint32_t i = 0; i < 16; ++i) palette[i] = 0x010101 * (i + 1);
    // Control sequence at 4: date, next offset, then the commands.
    const std::vector<uint8_t> unit = {0,    20,   0,    4,    0,    0, 0, 4, 0x00, 0x01, 0x03, 0x12,
                                       0x34, 0x04, 0xFF, 0xF0, 0x05, 1, 2, 3, 4,    5,    6,    0xFF};
    const SpuControl c = readSpuControl(unit, palette);
    EXPECT_TRUE(c.forced);
    EXPECT_TRUE(c.hasColour);
    EXPECT_TRUE(c.hasContrast);
    EXPECT_EQ(c.colours[0], 0u);  // background: palette 4 with no alpha, so 0
    EXPECT_EQ(c.colours[1], 0xFF000000u | palette[3]);
    EXPECT_EQ(c.colours[2], 0xFF000000u | palette[2]);
    EXPECT_EQ(c.colours[3], 0xFF000000u | palette[1]);
    // Offsets and arguments past the unit end the walk.
    EXPECT_FALSE(readSpuControl(u8s({0, 6, 0xFF, 0xFF, 0, 0}), palette).forced);
    EXPECT_FALSE(readSpuControl(u8s({0, 7, 0, 2, 0, 0, 0x03}), palette).hasColour);
    EXPECT_FALSE(readSpuControl(u8s({0, 9, 0, 2, 0, 0, 0x07, 0x00, 0x00}), palette).forced);
}

// One known text line through render, encoder, Matroska, converter and OCR.
class DvdSubtitles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::vector<QXTextSample> unused;
        QXSubSerializer ss;
        uint32_t duration = 0;
        ASSERT_TRUE(LoadSRTFromPath(test::dataDir() + "/ocr_subtitles.srt", ss, &duration));
        ss.setFinished(true);
        while (auto p = ss.getSerializedPacket())
            if (p->line != "\n")
                cues_.push_back({p->line.substr(0, p->line.size() - 1), int(p->begin_time), int(p->end_time),
                                 cues_.size() == 2});  // the third is forced
        ASSERT_EQ(cues_.size(), 4u);
        path_ = test::scratchPath("vobsub.mkv");
        std::string error;
        ASSERT_TRUE(test::writeDvdSubtitleMkv(path_, cues_, &error)) << error;
    }
    static inline std::vector<test::DvdCue> cues_;
    static inline std::string path_;
};

TEST_F(DvdSubtitles, OcrGivesTheCuesText) {
    ASSERT_EQ(test::streamField(path_, "codec_name", "s:0"), "dvd_subtitle");
    test::DvdTrack track = test::readDvdSubtitleTrack(path_);
    ASSERT_EQ(track.samples.size(), cues_.size());
    ASSERT_EQ(track.paletteCookie.size(), 64u);

    auto converter = QXVobSubConverter::make(track.paletteCookie, "English");
    ASSERT_TRUE(converter);
    // A 3-byte sample and undecodable bytes keep their place and duration.
    std::vector<std::unique_ptr<VXSampleBuffer>> input;
    input.push_back(sampleOf({1, 2, 3}, 111));
    input.push_back(sampleOf({0x00, 0x08, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}, 222));
    for (auto& s : track.samples) input.push_back(std::move(s));
    const auto out = convertAll(*converter, std::move(input));
    ASSERT_EQ(out.size(), cues_.size() + 2);
    EXPECT_EQ(out[0]->sampleData, u8s({0, 0}));
    EXPECT_EQ(out[0]->sampleDuration, 111u);
    EXPECT_EQ(out[1]->sampleData, u8s({0, 0}));
    EXPECT_EQ(out[1]->sampleDuration, 222u);

    // Each text within 10 % of its cue's characters (Levenshtein distance,
    // line breaks and spaces alike), forced cues with 'frcd'.
    for (size_t i = 0; i < cues_.size(); ++i) {
        const auto& s = *out[i + 2];
        EXPECT_EQ(s.sampleTrackId, 5u);
        EXPECT_EQ(s.sampleDuration, uint64_t(cues_[i].endMs - cues_[i].startMs));
        ASSERT_GE(s.sampleData.size(), 2u);
        const size_t length = size_t(s.sampleData[0]) << 8 | s.sampleData[1];
        std::string text(s.sampleData.begin() + 2, s.sampleData.begin() + 2 + std::ptrdiff_t(length));
        std::string expected = cues_[i].text;
        std::replace(expected.begin(), expected.end(), '\n', ' ');
        std::replace(text.begin(), text.end(), '\n', ' ');
        EXPECT_LE(test::editDistance(text, expected), expected.size() / 10) << text << " | " << expected;
        const bool forced =
            s.sampleData.size() >= 8 && std::string(s.sampleData.end() - 4, s.sampleData.end()) == "frcd";
        EXPECT_EQ(forced, cues_[i].forced) << i;
    }

    // The text samples as a track that ffmpeg reads.
    test::SampleList texts;
    for (size_t i = 2; i < out.size(); ++i) texts.push_back(std::make_unique<VXSampleBuffer>(*out[i]));
    const std::string mp4 = test::scratchPath("ocr.mp4");
    ASSERT_TRUE(test::writeSamplesFile(mp4, test::SampleTrack::subtitle, 1000, texts));
    EXPECT_NE(test::subtitlesAsSrt(mp4).find("lazy"), std::string::npos);
}

TEST_F(DvdSubtitles, CompressedAndWrappedUnitsDecodeAlike) {
    test::DvdTrack track = test::readDvdSubtitleTrack(path_);
    ASSERT_FALSE(track.samples.empty());
    const std::vector<uint8_t> unit(track.samples[0]->sampleData.begin(), track.samples[0]->sampleData.end());
    std::vector<uint8_t> packed(compressBound(uLong(unit.size())));
    uLongf packedSize = uLongf(packed.size());
    ASSERT_EQ(compress(packed.data(), &packedSize, unit.data(), uLong(unit.size())), Z_OK);
    packed.resize(packedSize);

    auto converter = QXVobSubConverter::make(track.paletteCookie, "");
    ASSERT_TRUE(converter);
    std::vector<std::unique_ptr<VXSampleBuffer>> input;
    input.push_back(sampleOf(unit, 10));
    input.push_back(sampleOf(packed, 20, true));
    input.push_back(sampleOf(pesPacket(unit), 30));
    const auto out = convertAll(*converter, std::move(input));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_GT(out[0]->sampleData.size(), 10u);
    EXPECT_EQ(out[1]->sampleData, out[0]->sampleData);
    EXPECT_EQ(out[2]->sampleData, out[0]->sampleData);
}

}  // namespace
}  // namespace kelvane::muxer
