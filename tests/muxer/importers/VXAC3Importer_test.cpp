// The raw AC-3 importer: an ffmpeg-made 5.1 .ac3 muxed through the tests'
// stand-in for the muxer equals ffmpeg's stream copy, 'dac3' included; invalid
// headers are passed over and a stream without any is refused.
#include "importers/VXAC3Importer.h"

#include "VXAudioTrack.h"
#include "importerMux.h"
#include "testsupport.h"
#include "toolOutput.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kelvane::muxer;
using namespace kelvane::test;

namespace {

std::string ac3File() {
    return fixture("importer_51.ac3",
                   "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 "
                   "-ac 6 -c:a ac3 -b:a 448k -f ac3 {out}");
}

std::vector<uint64_t> slots(const std::vector<uint8_t>& cookie) {
    std::vector<uint64_t> out(cookie.size() / 8);
    std::memcpy(out.data(), cookie.data(), out.size() * 8);
    return out;
}

std::vector<uint64_t> dac3Of(const std::string& mp4) {
    MP4FileRef file = MP4Read(mp4.c_str());
    std::vector<uint64_t> fields;
    for (const char* name : {"fscod", "bsid", "bsmod", "acmod", "lfeon", "bit_rate_code"}) {
        uint64_t value = 99;
        MP4GetTrackIntegerProperty(file, 1, (std::string("mdia.minf.stbl.stsd.ac-3.dac3.") + name).c_str(), &value);
        fields.push_back(value);
    }
    MP4Close(file, 0);
    return fields;
}

TEST(VXAC3Importer, MuxedStreamAndDac3EqualFfmpegsCopy) {
    std::optional<VXError> error;
    auto importer = VXFileImporter::create(ac3File(), &error);
    ASSERT_TRUE(importer);
    const auto& track = static_cast<const VXAudioTrack&>(*importer->tracksArray().at(0));
    EXPECT_EQ(track.format(), "AC-3");
    EXPECT_EQ(track.channels, 6u);
    EXPECT_EQ(importer->timescaleForTrack(track), 48000u);
    // 448 kbit/s at 48 kHz: bit-rate code 15, syncframes of 1792 bytes.
    EXPECT_EQ(slots(*importer->magicCookieForTrack(track)), (std::vector<uint64_t>{0, 8, 0, 7, 1, 15}));

    const std::string out = scratchPath("out.mp4"), ref = scratchPath("ref.mp4");
    const ImporterMux mux = muxImporter(*importer, out);
    ASSERT_EQ(mux.error, "");
    EXPECT_EQ(mux.samples.at(1), uint32_t(fileSize(ac3File()) / 1792));
    EXPECT_EQ(importer->progress(), 100.0);
    ASSERT_EQ(run("ffmpeg -nostdin -v error -i " + quote(ac3File()) + " -c copy " + quote(ref)).status, 0);
    EXPECT_EQ(packets(out, "a:0"), packets(ref, "a:0"));
    EXPECT_EQ(streamHash(out), streamHash(ref));
    EXPECT_EQ(dac3Of(out), dac3Of(ref));
}

TEST(VXAC3Importer, PassesOverInvalidHeadersAndRefusesAStreamWithoutAny) {
    const std::vector<uint8_t> original = readFile(ac3File());
    // A syncword with the reserved sampling code 3, one with frame size code 38,
    // and a header cut to 5 bytes, before the real stream.
    std::vector<uint8_t> edited = {0x0B, 0x77, 0, 0, 0xC0 | 30, 0x40, 0xE0, 0, 0, 0,
                                   0x0B, 0x77, 0, 0, 38,        0x40, 0xE0, 0, 0, 0};
    edited.insert(edited.end(), original.begin(), original.end());
    edited.insert(edited.end(), {0x0B, 0x77, 0x12, 0x34, 0x1C});
    const std::string path = scratchPath("edited.ac3");
    writeFile(path, edited);
    std::optional<VXError> error;
    auto importer = VXFileImporter::create(path, &error);
    ASSERT_TRUE(importer);
    EXPECT_EQ(slots(*importer->magicCookieForTrack(*importer->tracksArray()[0]))[3], 7u);
    const ImporterMux mux = muxImporter(*importer, scratchPath("out.mp4"));
    EXPECT_EQ(mux.samples.at(1), uint32_t(original.size() / 1792));

    // No syncframe at all: empty, one byte, syncwords without a valid header.
    for (const auto& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{0x0B}, std::vector<uint8_t>(4000, 0x0B)}) {
        const std::string noise = scratchPath("noise.ac3");
        writeFile(noise, bytes);
        error.reset();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(VXFileImporter::create(noise, &error)) << bytes.size();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(error) << bytes.size();
        EXPECT_EQ(error->code, 100);
        EXPECT_EQ(error->suggestion, "The file is not an AC-3 stream: it holds no valid frame.");
    }
}

}  // namespace
