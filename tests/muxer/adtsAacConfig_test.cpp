// ADTS and AAC configuration routines and the bit stream: headers of
// ffmpeg-made .aac streams against the configuration ffprobe reports once the
// stream is in an .m4a, the builders' exact bytes, frames read back by ffprobe,
// and the bit stream's bounds.
#include "adtsAacConfig.h"
#include "CMemoryBitstream.h"

#include "fileHandle.h"
#include "toolOutput.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

using namespace kelvane::muxer;
using namespace kelvane::test;

namespace {

TEST(CMemoryBitstream, WritesAndReadsMostSignificantFirst) {
    CMemoryBitstream writer;
    writer.AllocBytes(4);
    // 5 in three bits is 101; placed at the top of the first byte it gives 1010 0000, or A0.
    writer.PutBits(5, 3);
    EXPECT_EQ(writer.GetBuffer()[0], 0xA0);
    writer.PutBits(0x1FF, 9);
    const uint8_t tail[2] = {0x12, 0x34};
    // Writing starts at bit 12, so each source byte is split over two target bytes. The position
    // ends at 3 + 9 + 16 = 28.
    writer.PutBytes(tail, 2);  // not byte-aligned
    EXPECT_EQ(writer.GetBitPosition(), 28u);

    uint8_t copy[4];
    std::copy(writer.GetBuffer(), writer.GetBuffer() + 4, copy);
    CMemoryBitstream reader;
    reader.SetBytes(copy, 4);
    EXPECT_EQ(reader.GetBits(3), 5u);
    EXPECT_EQ(reader.GetBits(9), 0x1FFu);
    // A read of zero bits returns 0 and does not move the position, as the next read shows.
    EXPECT_EQ(reader.GetBits(0), 0u);
    EXPECT_EQ(reader.GetBits(16), 0x1234u);
    EXPECT_EQ(reader.GetRemainingBits(), 4u);
}

TEST(CMemoryBitstream, RefusesWhatDoesNotFit) {
    // Returns true just for a VXError with the data code. An action that does not throw gives
    // false, and an exception of another type escapes and fails the test.
    const auto failsWithIo = [](auto action) {
        try {
            action();
        } catch (const VXError& e) {
            return e.code == VXError::dataCode;
        }
        return false;
    };
    CMemoryBitstream bits;
    bits.AllocBytes(2);
    // 33 bits is refused for its width, since a single call moves at most 32 bits; the buffer's 16
    // bits would not hold it either.
    EXPECT_TRUE(failsWithIo([&] { bits.PutBits(0, 33); }));
    bits.PutBits(0x3FFF, 14);
    EXPECT_TRUE(failsWithIo([&] { bits.PutBits(0, 3); }));
    const uint8_t one = 1;
    EXPECT_TRUE(failsWithIo([&] { bits.PutBytes(&one, 1); }));
    // Refused writes must not move the position. It stays at 14 of 16, and so the 3-bit read that
    // follows is refused too.
    EXPECT_EQ(bits.GetBitPosition(), 14u);
    EXPECT_TRUE(failsWithIo([&] { bits.GetBits(3); }));
    CMemoryBitstream reader;
    uint8_t byte = 0xFF;
    reader.SetBytes(&byte, 1);
    EXPECT_TRUE(failsWithIo([&] { reader.GetBits(9); }));
    // The refused read consumed nothing, so all eight bits are still there.
    EXPECT_EQ(reader.GetBits(8), 0xFFu);
    // A read-only view reads, goes back, and refuses writes.
    const uint8_t bytes[] = {0xA5, 0x0F};
    CMemoryBitstream view(bytes, sizeof bytes);
    EXPECT_EQ(view.GetBits(3), 5u);
    // A5 0F is 1010 0101 0000 1111. After 101, the next nine bits are 0 0101 0000, which is 50.
    // Going back to bit 1 and reading 15 bits skips just the leading 1 and gives 250F.
    EXPECT_EQ(view.GetBits(9), 0x50u);
    view.SetBitPosition(1);
    EXPECT_EQ(view.GetBits(15), 0x250Fu);
    EXPECT_TRUE(failsWithIo([&] { view.SetBitPosition(17); }));
    view.SetBitPosition(0);
    EXPECT_TRUE(failsWithIo([&] { view.PutBits(1, 1); }));
    // The refused write changed neither the position nor the bytes.
    EXPECT_EQ(view.GetBits(16), 0xA50Fu);
}

TEST(AdtsHeader, OfFfmpegStreamsGivesTheConfigurationFfprobeReports) {
    const struct {
        const char* name;
        int rate;
        int channels;
    } cases[] = {{"mono 22.05 kHz", 22050, 1}, {"stereo 48 kHz", 48000, 2}, {"5.1 44.1 kHz", 44100, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = "adts_" + std::to_string(c.rate) + "_" + std::to_string(c.channels);
        const std::string aac =
            fixture(stem + ".aac", "ffmpeg -v error -f lavfi -i sine=d=1:sample_rate=" + std::to_string(c.rate) +
                                       " -ac " + std::to_string(c.channels) + " -c:a aac -f adts -y {out}");
        // The stream is copied, not encoded again, so the configuration in the .m4a describes the
        // same frames as the ADTS headers and can serve as the reference.
        const std::string m4a = fixture(stem + ".m4a", "ffmpeg -v error -i " + quote(aac) + " -c copy -y {out}");
        const auto bytes = readFile(aac);
        ASSERT_GE(bytes.size(), adtsHeaderMinimum);
        const uint8_t* header = bytes.data();
        EXPECT_EQ(MP4AV_AdtsGetSamplingRate(header), uint32_t(c.rate));
        EXPECT_EQ(MP4AV_AdtsGetChannels(header), c.channels);
        EXPECT_EQ(MP4AV_AdtsGetProfile(header), 1);  // LC
        // Seven bytes is a header without a checksum, which would add two more.
        EXPECT_EQ(MP4AV_AdtsGetHeaderByteSize(header), 7);
        EXPECT_EQ(MP4AV_AdtsGetHeaderBitSize(header), 56);
        EXPECT_EQ(MP4AV_AdtsGetVersion(header), 0);
        // Frame sizes chain from one syncword to the next.
        const uint16_t first = MP4AV_AdtsGetFrameSize(header);
        // The frame size counts the header too, so it is also the offset of the next header. The
        // guard covers both bytes read below, which hold the 12-bit syncword FFF.
        ASSERT_LT(first + 2u, bytes.size());
        EXPECT_EQ(bytes[first], 0xFF);
        EXPECT_EQ(bytes[first + 1] & 0xF0, 0xF0);

        std::vector<uint8_t> config;
        ASSERT_TRUE(MP4AV_AacGetConfigurationFromAdts(config, header));
        EXPECT_EQ(hex(config), hex(probeStreams(m4a).at(0).extradata));
        EXPECT_EQ(MP4AV_AacConfigGetSamplingRate(config), uint32_t(c.rate));
        EXPECT_EQ(MP4AV_AacConfigGetChannels(config), c.channels);
        // ADTS stores the object type less one, so profile 1 in the header becomes object type 2
        // in the configuration.
        EXPECT_EQ(MP4AV_AacConfigGetAudioObjectType(config), 2);
        EXPECT_EQ(MP4AV_AacConfigGetSamplingWindow(config), 1024);
    }
}

TEST(AacConfig, FieldsIncludingAnExplicitFrequencyAndShortBytes) {
    // Object type 2, index 15, frequency 0x00ABCD, 2 channels, 960 samples.
    CMemoryBitstream bits;
    bits.AllocBytes(5);
    bits.PutBits(2, 5);
    // Index 15 is no table entry but says that a 24-bit frequency follows. The fields add up to 5
    // + 4 + 24 + 4 + 1 = 38 bits and fit the five bytes.
    bits.PutBits(15, 4);
    bits.PutBits(0xABCD, 24);
    bits.PutBits(2, 4);
    bits.PutBits(1, 1);
    const std::vector<uint8_t> explicitRate(bits.GetBuffer(), bits.GetBuffer() + 5);
    EXPECT_EQ(MP4AV_AacConfigGetSamplingRateIndex(explicitRate), 15);
    EXPECT_EQ(MP4AV_AacConfigGetSamplingRate(explicitRate), 0xABCDu);
    EXPECT_EQ(MP4AV_AacConfigGetChannels(explicitRate), 2);
    EXPECT_EQ(MP4AV_AacConfigGetSamplingWindow(explicitRate), 960);
    // The same cut short: no field read past the bytes.
    const std::span<const uint8_t> cut(explicitRate.data(), 3);
    EXPECT_EQ(MP4AV_AacConfigGetSamplingRate(cut), 0u);
    EXPECT_EQ(MP4AV_AacConfigGetChannels(cut), 0);
    EXPECT_EQ(MP4AV_AacConfigGetSamplingRate({}), 0u);
    EXPECT_EQ(MP4AV_AacConfigGetAudioObjectType({}), 0);
}

TEST(AacConfig, BuildersGiveTheirBytes) {
    EXPECT_EQ(MP4AV_AdtsFindSamplingRateIndex(44100), 4);
    // A rate that is not in the table gives 15, the same value that announces an explicit
    // frequency, and not the nearest entry.
    EXPECT_EQ(MP4AV_AdtsFindSamplingRateIndex(44000), 15);
    EXPECT_EQ(MP4AV_AdtsFindSamplingRateIndex(7350), 12);
    std::vector<uint8_t> out;
    ASSERT_TRUE(MP4AV_AacGetConfiguration(out, 1, 44100, 2));
    // Object type 2, index 4 and 2 channels are 00010 0100 0010, and three zero bits complete 12
    // 10.
    EXPECT_EQ(hex(out), "12 10");
    ASSERT_TRUE(MP4AV_AacGetConfiguration_SBR(out, 1, 24000, 2));
    // 24000 has index 6, giving 13 10. The rest is the 11-bit extension mark 2B7, object type 5, a
    // set flag and index 3, which is 48000, twice the base rate.
    EXPECT_EQ(hex(out), "13 10 56 e5 98");
    ASSERT_TRUE(MP4AV_AacGetConfiguration_LATM(out, 1, 44100, 2));
    EXPECT_EQ(hex(out), "40 00 24 20 3f c0");
    const std::vector<uint8_t> asc = {0x12, 0x10};
    ASSERT_TRUE(MP4AV_LatmGetConfiguration(out, asc));
    // Wrapping the finished bytes 12 10 must match building from the parameters above. The
    // configuration starts at bit 15, so it appears shifted left by one: 1210 becomes 2420. The
    // longer one below shifts in the same way, with the same ending.
    EXPECT_EQ(hex(out), "40 00 24 20 3f c0");
    ASSERT_TRUE(MP4AV_LatmGetConfiguration(out, std::vector<uint8_t>{0x13, 0x10, 0x56, 0xE5, 0x98}));
    EXPECT_EQ(hex(out), "40 00 26 20 ad cb 30 3f c0");
}

TEST(AdtsFrame, MadeFramesAreReadBackByFfprobe) {
    // The raw frames of an ffmpeg-made .m4a wrapped in ADTS make a stream ffprobe reads.
    const std::string m4a = media::aacM4a();
    Handle h = readHandle(m4a);
    const MP4TrackNumber track = MP4FindTrackId(h.get(), 0, "soun", 0);
    std::vector<uint8_t> stream, frame;
    const uint32_t samples = MP4GetTrackNumberOfSamples(h.get(), track);
    // Sample numbers start at 1, so the loop runs up to and including the count.
    for (MP4SampleNumber i = 1; i <= samples; ++i) {
        // With a null pointer MP4ReadSample allocates the buffer, so it is reset for each sample
        // and freed once the frame has been made.
        uint8_t* bytes = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(MP4ReadSample(h.get(), track, i, &bytes, &size, nullptr, nullptr, nullptr, nullptr));
        ASSERT_TRUE(MP4AV_AdtsMakeFrame(frame, {bytes, size}, false, 1, 44100, 2));
        MP4Free(bytes);
        EXPECT_EQ(frame.size(), size + 7u);
        EXPECT_EQ(MP4AV_AdtsGetFrameSize(frame.data()), size + 7u);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    const std::string path = scratchDir() + "/made.aac";
    writeFile(path, stream);
    const auto probe =
        run("ffprobe -v error -count_frames -show_entries stream=codec_name,sample_rate,channels,"
            "nb_read_frames -of default=noprint_wrappers=1 " +
            quote(path));
    EXPECT_EQ(probe.status, 0) << probe.err;
    EXPECT_NE(probe.out.find("codec_name=aac"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("sample_rate=44100"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("channels=2"), std::string::npos) << probe.out;
    // Counting frames makes ffprobe decode the stream, so an equal number shows that no frame was
    // lost or merged at the joins.
    EXPECT_NE(probe.out.find("nb_read_frames=" + std::to_string(samples)), std::string::npos) << probe.out;
    EXPECT_TRUE(probe.err.empty()) << probe.err;

    // A frame too long for the 13-bit length field is refused, not wrapped.
    EXPECT_FALSE(MP4AV_AdtsMakeFrame(frame, std::vector<uint8_t>(0x1FFF), false, 1, 44100, 2));
    // The vector still held the last frame from the loop, so a refusal has to empty it or a caller
    // could append old data.
    EXPECT_TRUE(frame.empty());
}

}  // namespace
