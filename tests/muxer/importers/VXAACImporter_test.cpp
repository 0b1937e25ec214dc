// The raw AAC (ADTS) importer: an ffmpeg-made .aac muxed through the tests'
// stand-in for the muxer equals ffmpeg's own stream copy, and the scanner
// passes over garbage, false and invalid headers and CRCs.
#include "importers/VXAACImporter.h"

#include "importerMux.h"
#include "rawAudioBytes.h"
#include "adtsAacConfig.h"
#include "testsupport.h"
#include "toolOutput.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace kelvane::muxer;
using namespace kelvane::test;

namespace {

// Only the sample rate and channel count vary between calls. The tone, the two-second length and
// the bit rate stay fixed, so differences in what an importer reports come from those two
// arguments.
std::string adts(const std::string& name, int rate, int channels) {
    return fixture(name,
                   "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) +
                       ":duration=2 -ac " + std::to_string(channels) + " -c:a aac -b:a 64k -f adts {out}");
}
std::string stereo44() { return adts("importer_44k_stereo.aac", 44100, 2); }

// The ADTS frames of a stream, whole.
std::vector<std::vector<uint8_t>> framesOf(const std::vector<uint8_t>& bytes) {
    // Steps from header to header without searching for the next syncword, so it suits only an
    // unedited stream. The first position without a valid header, or a frame running past the end,
    // stops the walk.
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at < bytes.size();) {
        // A length of 0 means no valid header here. It must end the loop, because adding it to the
        // position would never advance.
        const size_t length = adtsFrameLength({bytes.data() + at, bytes.size() - at});
        if (length == 0 || at + length > bytes.size()) break;
        // Each frame keeps its 7-byte header. Callers that compare payloads have to strip it
        // themselves.
        frames.emplace_back(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + length));
        at += length;
    }
    return frames;
}

// Drains the first track until a null sample, so the importer stands at its end afterwards and
// progress can be checked for 100. A file with no tracks throws at at(0).
std::vector<std::vector<uint8_t>> samplesOf(VXFileImporter& importer) {
    importer.setActiveTrack(*importer.tracksArray().at(0));
    std::vector<std::vector<uint8_t>> samples;
    while (auto sample = importer.copyNextSample()) {
        // The samples carry the marker for "no duration" instead of a number of ticks.
        EXPECT_EQ(sample->sampleDuration, VXNoSampleDuration);
        EXPECT_TRUE(sample->sampleIsSync);
        EXPECT_LE(importer.progress(), 100.0);
        samples.emplace_back(sample->sampleData.begin(), sample->sampleData.end());
    }
    return samples;
}

TEST(VXAACImporter, MuxedStreamEqualsFfmpegsCopy) {
    std::optional<VXError> error;
    auto importer = VXFileImporter::create(stereo44(), &error);
    ASSERT_TRUE(importer);
    const auto& track = *importer->tracksArray().at(0);
    EXPECT_EQ(track.format(), "AAC");
    EXPECT_EQ(importer->timescaleForTrack(track), 44100u);
    // The two bytes are an AudioSpecificConfig: 0x1210 is 00010 0100 0010 000 in bits, so object
    // type 2 (AAC LC), rate index 4 (44100 Hz) and 2 channels.
    EXPECT_EQ(importer->magicCookieForTrack(track), u8s({0x12, 0x10}));
    // The data length is the whole file size, ADTS headers included, not the sum of the payloads.
    EXPECT_EQ(track.dataLength(), uint64_t(fileSize(stereo44())));

    const std::string out = scratchPath("out.m4a"), ref = scratchPath("ref.m4a");
    ASSERT_EQ(muxImporter(*importer, out).error, "");
    EXPECT_EQ(importer->progress(), 100.0);
    // Copying without encoding keeps ffmpeg's payloads bit for bit, so packets, hash and extradata
    // can be compared for equality.
    ASSERT_EQ(run("ffmpeg -nostdin -v error -i " + quote(stereo44()) + " -c copy " + quote(ref)).status, 0);
    EXPECT_EQ(packets(out, "a:0"), packets(ref, "a:0"));
    EXPECT_EQ(streamHash(out), streamHash(ref));
    EXPECT_EQ(probeStreams(out).at(0).extradata, probeStreams(ref).at(0).extradata);
}

TEST(VXAACImporter, SkipsGarbageInvalidHeadersCrcsAndACutLastFrame) {
    const auto frames = framesOf(readFile(stereo44()));
    // Two seconds at 44100 Hz in frames of 1024 samples is about 86 frames, so a walk that stopped
    // early fails here.
    ASSERT_GT(frames.size(), 50u);
    // Garbage ending in FF FF F1 (the header starts at the second FF), a header
    // whose frame length (1) is shorter than itself, every other frame with a
    // CRC (protection_absent 0, two bytes more), and a last frame cut short.
    std::vector<uint8_t> stream = {0x12, 0x34, 0xFF};
    // The length field spans the low two bits of byte 3, byte 4 and the top three bits of byte 5:
    // 0, 0 and 0x3F >> 5 = 1. Profile, rate and channels are plausible, which leaves the length as
    // the reason to reject it.
    const std::vector<uint8_t> tooShort = {0xFF, 0xF1, 0x50, 0x80, 0x00, 0x3F, 0xFC};
    stream.insert(stream.end(), tooShort.begin(), tooShort.end());
    for (size_t i = 0; i < frames.size(); ++i) {
        // Odd frames get the CRC, so both header sizes alternate through the stream, starting with
        // a plain 7-byte one.
        const std::vector<uint8_t> frame = i % 2 ? withAdtsCrc(frames[i]) : frames[i];
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    // The header is intact but promises more bytes than the file has left, so this piece must not
    // become a sample.
    stream.insert(stream.end(), frames[0].begin(), frames[0].begin() + 20);
    const std::string path = scratchPath("edited.aac");
    writeFile(path, stream);

    std::optional<VXError> error;
    auto importer = VXFileImporter::create(path, &error);
    ASSERT_TRUE(importer);
    EXPECT_EQ(importer->magicCookieForTrack(*importer->tracksArray()[0]), u8s({0x12, 0x10}));
    const auto samples = samplesOf(*importer);
    // Equal counts show that the garbage, the short header and the cut frame added nothing and
    // that no real frame was lost after them.
    ASSERT_EQ(samples.size(), frames.size());
    // The expected bytes come from the frames before the edit. For odd frames a match therefore
    // also proves that the two CRC bytes were dropped with the header.
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(samples[i], std::vector<uint8_t>(frames[i].begin() + 7, frames[i].end())) << i;
    // Progress reaches the end although the file's last 20 bytes belong to no sample.
    EXPECT_EQ(importer->progress(), 100.0);
}

TEST(VXAACImporter, EachFileIsDescribedByItsOwnHeader) {
    const std::string mono = adts("importer_22k_mono.aac", 22050, 1);
    // The mono cookie 0x1388 is 00010 0111 0001 000 in bits: rate index 7 (22050 Hz) and 1
    // channel, against index 4 and 2 channels for the stereo file.
    for (const auto& [path, rate, cookie] :
         {std::tuple{stereo44(), 44100u, u8s({0x12, 0x10})}, std::tuple{mono, 22050u, u8s({0x13, 0x88})}}) {
        std::optional<VXError> error;
        auto importer = VXFileImporter::create(path, &error);
        ASSERT_TRUE(importer);
        EXPECT_EQ(importer->timescaleForTrack(*importer->tracksArray()[0]), rate);
        EXPECT_EQ(importer->magicCookieForTrack(*importer->tracksArray()[0]), cookie);
    }
}

TEST(VXAACImporter, RefusesFilesWithoutAStreamOfFramesAndUnreadablePaths) {
    // Random bytes hold chance syncwords with valid-looking headers every few
    // kilobytes; none of them is followed by the frames of a stream.
    std::vector<uint8_t> random(50000);
    // A fixed seed gives the same bytes on each run, so the number of chance headers below cannot
    // vary. The unsigned multiplication wraps modulo 2^32 by definition.
    uint32_t state = 12345;
    for (uint8_t& byte : random) {
        state = state * 1103515245u + 12345u;
        // Takes bits 23 to 30, because the low bits of such a generator repeat after short
        // periods.
        byte = uint8_t(state >> 23);
    }
    size_t chanceHeaders = 0;
    for (size_t at = 0; at < random.size(); ++at)
        chanceHeaders += adtsFrameLength({random.data() + at, random.size() - at}) != 0;
    // Without chance headers the random case would be refused trivially and would not show that a
    // lone valid header is not enough.
    ASSERT_GE(chanceHeaders, 2u);
    for (const auto& bytes :
         {std::vector<uint8_t>{}, std::vector<uint8_t>{0xFF}, std::vector<uint8_t>(5000, 0xFF), random}) {
        const std::string noise = scratchPath("noise.aac");
        writeFile(noise, bytes);
        std::optional<VXError> error;
        EXPECT_FALSE(VXFileImporter::create(noise, &error)) << bytes.size();
        ASSERT_TRUE(error) << bytes.size();
        EXPECT_EQ(error->code, 100);
        EXPECT_EQ(error->suggestion, "The file is not a raw AAC (ADTS) stream: it holds no valid frame.");
    }
    // One frame alone, the whole file, is a stream.
    const auto frames = framesOf(readFile(stereo44()));
    // Unlike a chance header in noise, this frame ends exactly at the end of the file, so no
    // following frame is needed to confirm it.
    const std::string single = scratchPath("single.aac");
    writeFile(single, frames.at(10));
    std::optional<VXError> error;
    auto importer = VXFileImporter::create(single, &error);
    ASSERT_TRUE(importer);
    EXPECT_EQ(samplesOf(*importer).size(), 1u);

    EXPECT_FALSE(VXFileImporter::create(scratchDir() + "/missing.aac", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 100);
    // Clears the error of the missing file; otherwise the last check would pass on that leftover.
    error.reset();
    const std::string folder = scratchDir() + "/folder.aac";
    std::filesystem::create_directory(folder);
    EXPECT_FALSE(VXFileImporter::create(folder, &error));
    EXPECT_TRUE(error);
}

}  // namespace
