// The audio converter against FFmpeg: sources made by ffmpeg in every format
// the converter takes are converted to AAC and written into an MP4 file, which
// ffprobe and ffmpeg then read (channels, rate, bit rate, duration, a clean
// decode), a tone on one channel lands where the mixdown puts it, and the
// samples the decoder refuses are told and leave the sound after them in place.
#include "converters/QXAudioConverter.h"
#include "converters/downmix.h"
#include "converters/sfifo.h"

#include "audioConvertDriver.h"
#include "testsupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

namespace kelvane::muxer {
namespace {

using kelvane::test::fixture;
using kelvane::test::quote;
using kelvane::test::run;
using kelvane::test::scratchPath;

struct Conversion : kelvane::test::AudioConversion {
    std::string path;  // the MP4 file written
};

Conversion convert(const std::string& source, const std::string& format, const std::string& mixdown, int64_t kbit,
                   const std::string& decoder = {}, size_t corruptFrom = SIZE_MAX) {
    Conversion result;
    result.path = scratchPath("converted.m4a");
    static_cast<kelvane::test::AudioConversion&>(result) =
        kelvane::test::convertAudio(source, result.path, format, mixdown, kbit, decoder, corruptFrom);
    EXPECT_EQ(result.error, "");
    return result;
}

std::map<std::string, std::string> probeAudio(const std::string& path) {
    const auto probe =
        run("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,channels,sample_rate,"
            "duration,bit_rate,start_time -of default=nw=1 " +
            quote(path));
    std::map<std::string, std::string> facts;
    std::istringstream lines(probe.out);
    for (std::string line; std::getline(lines, line);)
        if (auto eq = line.find('='); eq != std::string::npos) facts[line.substr(0, eq)] = line.substr(eq + 1);
    return facts;
}

// A few seconds of sine in .mkv, made by ffmpeg: `layout` channels, each at
// its own level.
std::string source(const std::string& name, const std::string& codec, const std::string& layout, int rate) {
    const std::map<std::string, int> counts = {{"mono", 1}, {"stereo", 2}, {"5.1", 6}, {"5.1(side)", 6}, {"7.1", 8}};
    const int n = counts.at(layout);
    std::string pan = "pan=" + layout;
    for (int c = 0; c < n; ++c) pan += "|c" + std::to_string(c) + "=0." + std::to_string(9 - c) + "*c0";
    return fixture(name, "ffmpeg -v error -y -f lavfi -i 'sine=f=440:r=" + std::to_string(rate) + ":d=2' -af '" + pan +
                             "' -strict -2 -c:a " + codec + " {out}");
}

TEST(QXAudioConverter, EveryFormatBecomesCleanAacAtTheSourceRate) {
    struct Case {
        const char* name;
        const char* codec;
        const char* format;
        const char* layout;
        int rate;
        const char* mixdown;
        uint32_t channels;  // of the output
        const char* decoder;
    };
    const Case cases[] = {
        {"flac51.mkv", "flac", "Flac", "5.1", 48000, QXDolbyPlIIMixdown, 2, ""},
        {"vorbis.mkv", "libvorbis", "Vorbis", "stereo", 44100, QXDolbyPlIIMixdown, 2, ""},
        {"mp3mono.mkv", "libmp3lame", "Mp3", "mono", 44100, QXDolbyPlIIMixdown, 1, ""},
        {"truehd51.mkv", "truehd", "True HD", "5.1(side)", 48000, QXDolbyPlIIMixdown, 2, ""},
        // FFmpeg cannot encode TrueHD beyond 5.1: eight channels come from FLAC.
        {"flac71.mkv", "flac", "Flac", "7.1", 48000, QXStereoMixdown, 2, ""},
        {"pcm24.mkv", "pcm_s24le", "PCM", "stereo", 48000, QXDolbyPlIIMixdown, 2, "pcm_s24le"},
        {"ac3mono.mkv", "ac3", "AC-3", "5.1(side)", 48000, QXMonoMixdown, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mkv = source(std::string("audioconv_") + c.name, c.codec, c.layout, c.rate);
        const Conversion out = convert(mkv, c.format, c.mixdown, 0, c.decoder);
        ASSERT_FALSE(out.failure) << out.failure->description;
        EXPECT_EQ(out.outputChannels, c.channels);
        EXPECT_EQ(out.bitrate, int64_t(80000) * c.channels);
        auto facts = probeAudio(out.path);
        EXPECT_EQ(facts["codec_name"], "aac");
        EXPECT_EQ(facts["channels"], std::to_string(c.channels));
        EXPECT_EQ(facts["sample_rate"], std::to_string(c.rate));
        // The edit hides the encoder's priming and padding: the duration is the
        // source's two seconds.
        EXPECT_NEAR(std::atof(facts["duration"].c_str()), 2.0, 2.0 * 1024 / c.rate);
        EXPECT_NEAR(std::atof(facts["start_time"].c_str()), 0.0, 1024.0 / c.rate);
        const double kbit = std::atof(facts["bit_rate"].c_str()) / 1000;
        EXPECT_GT(kbit, 40.0 * c.channels);
        EXPECT_LT(kbit, 120.0 * c.channels);
        const auto decode = run("ffmpeg -v error -i " + quote(out.path) + " -f null -");
        EXPECT_EQ(decode.status, 0);
        EXPECT_EQ(decode.err, "");
    }
}

TEST(QXAudioConverter, BitRateFollowsTheSettingWithinTheEncodersRange) {
    EXPECT_EQ(QXAacBitrate(0, 2, 48000), 160000);
    EXPECT_EQ(QXAacBitrate(0, 1, 48000), 80000);
    EXPECT_EQ(QXAacBitrate(128, 2, 48000), 256000);
    EXPECT_EQ(QXAacBitrate(1, 2, 48000), 32000);     // below the floor
    EXPECT_EQ(QXAacBitrate(320, 2, 22050), 264600);  // a frame's bits cap low rates
    const std::string mkv = source("audioconv_vorbis.mkv", "libvorbis", "stereo", 44100);
    const Conversion out = convert(mkv, "Vorbis", QXDolbyPlIIMixdown, 48);
    EXPECT_EQ(out.bitrate, 96000);
    const double kbit = std::atof(probeAudio(out.path)["bit_rate"].c_str()) / 1000;
    EXPECT_NEAR(kbit, 96, 30);
    ASSERT_GE(out.cookie.size(), 2u);  // AudioSpecificConfig: AAC LC, 44.1 kHz, 2 channels
    EXPECT_EQ(out.cookie[0], 0x12);
    EXPECT_EQ(out.cookie[1], 0x10);
}

// The mixdown codes for each name and input channel count.
TEST(QXAudioConverter, MixdownChoice) {
    EXPECT_EQ(QXMixdownCode(QXMonoMixdown, 2), HB_AMIXDOWN_MONO);
    EXPECT_EQ(QXMixdownCode(QXMonoMixdown, 1), 0);
    EXPECT_EQ(QXMixdownCode(QXStereoMixdown, 2), 0);  // stereo stays as it is
    EXPECT_EQ(QXMixdownCode(QXStereoMixdown, 6), HB_AMIXDOWN_STEREO);
    EXPECT_EQ(QXMixdownCode(QXDolbyMixdown, 6), HB_AMIXDOWN_DOLBY);
    EXPECT_EQ(QXMixdownCode(QXDolbyPlIIMixdown, 8), HB_AMIXDOWN_DOLBYPLII);
    EXPECT_EQ(QXMixdownCode("None", 6), 0);
}

// RMS level in dB of each output channel, by ffmpeg's astats.
std::vector<double> channelLevels(const std::string& path) {
    const auto stats = run("ffmpeg -v info -i " + quote(path) +
                           " -af astats=measure_overall=none:measure_perchannel=RMS_level -f null - 2>&1");
    std::vector<double> levels;
    std::istringstream lines(stats.out + stats.err);
    for (std::string line; std::getline(lines, line);)
        if (auto at = line.find("RMS level dB: "); at != std::string::npos)
            levels.push_back(std::atof(line.c_str() + at + 14));
    return levels;
}

TEST(QXAudioConverter, ToneOnOneChannelLandsWithTheMixdownsCoefficients) {
    // 5.1 FLAC with a sine on the back-left channel only (FFmpeg's order: FL FR FC LFE BL BR).
    const std::string mkv = fixture(
        "audioconv_tone51.mkv",
        "ffmpeg -v error -y -f lavfi -i 'sine=f=1000:r=48000:d=2' -f lavfi -i 'anullsrc=r=48000:cl=mono' "
        "-filter_complex '[1]atrim=duration=2,asplit=5[z0][z1][z2][z3][z4];[z0][z1][z2][z3][0][z4]amerge=inputs=6,"
        "pan=5.1|c0=c0|c1=c1|c2=c2|c3=c3|c4=c4|c5=c5[out]' -map '[out]' -c:a flac {out}");
    const auto sourceLevels = channelLevels(mkv);
    ASSERT_EQ(sourceLevels.size(), 6u);
    const double input = sourceLevels[4];

    // The mixdown's own gains for a unit on the left surround (QuickTime role Ls).
    auto expectedGains = [](int mixdown) {
        auto state = hb_downmix_init(HB_INPUT_CH_LAYOUT_3F2R | HB_INPUT_CH_LAYOUT_HAS_LFE, mixdown);
        float in[6] = {}, out[2] = {};
        in[hb_qt_chan_map.position[6][1][3]] = 1.0f;
        hb_downmix(state.get(), out, in, 1);
        return std::pair<double, double>{out[0], out[1]};
    };
    for (const char* mixdown : {QXStereoMixdown, QXDolbyPlIIMixdown}) {
        SCOPED_TRACE(mixdown);
        const Conversion out = convert(mkv, "Flac", mixdown, 0);
        const auto levels = channelLevels(out.path);
        ASSERT_EQ(levels.size(), 2u);
        const auto [left, right] = expectedGains(QXMixdownCode(mixdown, 6));
        // AAC at 160 kbit/s keeps a pure tone's level within half a decibel.
        auto dB = [](double gain) { return 20 * std::log10(std::fabs(gain)); };
        EXPECT_NEAR(levels[0] - input, dB(left), 0.5);
        if (right == 0)
            EXPECT_LT(levels[1] - input, -40);
        else
            EXPECT_NEAR(levels[1] - input, dB(right), 0.5);
    }
}

TEST(QXAudioConverter, RefusesWhatFfmpegCannotDecodeAndTellsTheCorruptSamplesItsDecoderRefuses) {
    std::optional<VXError> error;
    QXAudioConverter::Source src;
    src.format = "Opus Deluxe";
    src.timescale = 48000;
    src.channels = 2;
    EXPECT_EQ(QXAudioConverter::create(src, QXDolbyPlIIMixdown, 0, &error), nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 130);
    src.decoderName = "no_such_decoder";
    EXPECT_EQ(QXAudioConverter::create(src, QXDolbyPlIIMixdown, 0, &error), nullptr);
    EXPECT_NE(error->description.find("\"no_such_decoder\""), std::string::npos);

    // Garbage from the tenth packet on: the decoder refuses every such
    // sample, which the converter tells; it ends, never hangs.
    const std::string mkv = source("audioconv_flac51.mkv", "flac", "5.1", 48000);
    const Conversion out = convert(mkv, "Flac", QXDolbyPlIIMixdown, 0, "", 10);
    EXPECT_FALSE(out.failure);
    EXPECT_GT(out.packetsIn, 10u);
    EXPECT_EQ(out.refused, out.packetsIn - 10);
}

// Packets, PCM and encoded packets go from thread to thread in batches: half a
// minute of MP3 and of 5.1 FLAC (large packets: the byte bound) wake the
// threads at most once per eight packets, where a hand-off per packet would
// wake them several times per packet. Every packet arrives.
TEST(QXAudioConverter, HandsOverInBatches) {
    struct Case {
        const char* name;
        const char* codec;
        const char* format;
        const char* layout;
    };
    for (const Case& c : {Case{"audioconv_30s.mp3.mkv", "libmp3lame", "MP3", "stereo"},
                          Case{"audioconv_30s.flac.mkv", "flac", "Flac", "5.1"}}) {
        const std::string mkv =
            fixture(c.name, std::string("ffmpeg -v error -y -f lavfi -i 'sine=f=440:r=48000:d=30' -af pan=") +
                                c.layout + "'|c0=c0|c1=0.5*c0' -c:a " + c.codec + " {out}");
        const Conversion out = convert(mkv, c.format, "", 0);
        ASSERT_FALSE(out.failure) << c.name;
        EXPECT_GT(out.packetsIn, 250u) << c.name;
        EXPECT_GT(out.packetsOut, 1350u) << c.name;  // 30 s of 1,024-frame AAC packets
        EXPECT_EQ(out.packetsOut, std::stoull(run("ffprobe -v error -count_packets -select_streams a:0 -show_entries "
                                                  "stream=nb_read_packets -of csv=p=0 " +
                                                  quote(out.path))
                                                  .out))
            << c.name;
        EXPECT_LE(out.wakeUps, (out.packetsIn + out.packetsOut) / 8 + 16) << c.name;
    }
}

// What a converter handed out for samples fed the muxer's way (a sample, then
// the output taken while the converter wants no more), and what it held.
struct Fed {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint64_t> durations;
    uint64_t duration = 0;  // of them all
    QXAudioConverter::Held held;
    std::optional<VXError> failure;
    std::vector<VXRefusedSample> refused;
};

// Feeds `samples` (each with its time in the source's time scale) to a new converter.
Fed feed(const QXAudioConverter::Source& source, const std::string& mixdown,
         const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& samples) {
    Fed fed;
    std::optional<VXError> error;
    auto converter = QXAudioConverter::create(source, mixdown, 0, &error);
    if (!converter) {
        ADD_FAILURE() << (error ? error->description : "no converter");
        return fed;
    }
    auto take = [&](bool draining) {
        while (draining || !converter->needMoreSample()) {
            if (auto out = converter->copyEncodedSample()) {
                fed.packets.emplace_back(out->sampleData.begin(), out->sampleData.end());
                fed.durations.push_back(out->sampleDuration);
                fed.duration += out->sampleDuration;
            } else if (converter->encoderDone()) {
                break;
            } else {
                converter->waitForOutput();
            }
        }
    };
    for (const auto& [time, bytes] : samples) {
        auto sample = std::make_unique<VXSampleBuffer>();
        sample->setData(bytes);
        sample->sampleTimestamp = time;
        converter->addSample(std::move(sample));
        take(false);
    }
    converter->setDone(true);
    take(true);
    fed.held = converter->peakHeld();
    fed.failure = converter->failure();
    fed.refused = converter->takeRefusedSamples();
    return fed;
}

// Interleaved little-endian PCM of `frames` frames: a tone, each channel at its own level.
std::vector<uint8_t> tone(uint32_t channels, uint32_t bytesPerSample, size_t frames) {
    std::vector<uint8_t> pcm(frames * channels * bytesPerSample);
    uint8_t* p = pcm.data();
    for (size_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c) {
            const double level = 0.5 / (c + 1) * std::sin(2 * M_PI * 440 * double(f) / 48000);
            const auto value = int64_t(level * double(int64_t{1} << (bytesPerSample * 8 - 1)));
            for (uint32_t b = 0; b < bytesPerSample; ++b) *p++ = uint8_t(uint64_t(value) >> (8 * b));
        }
    return pcm;
}

// The PCM frames of a Matroska block may come many megabytes at once (a
// crafted file: minutes of sound in one block). The converter decodes such a
// sample in small steps and drops it before it takes the next, so that what
// it holds stays the same for any size of sample: with two samples of a few
// MiB, a gap between them and a short one at the end, its buffers stay under
// 512 KiB and it never holds both. Its output is the one of the same PCM in
// ordinary 4 KiB samples, packet for packet, gap included.
TEST(QXAudioConverter, LargePcmSamplesAreDecodedInBoundedSteps) {
    struct Case {
        const char* decoder;
        uint32_t channels, bytesPerSample;
        const char* mixdown;
        size_t sampleFrames;  // of a large sample
    };
    const Case cases[] = {
        {"pcm_s16le", 2, 2, "", 500000},                  // 1.9 MiB, 10.4 s
        {"pcm_s24le", 6, 3, QXDolbyPlIIMixdown, 190001},  // 3.3 MiB, 4 s, mixed down
    };
    constexpr uint64_t gap = 24000;  // half a second between the large samples
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decoder);
        const uint32_t frameBytes = c.channels * c.bytesPerSample;
        const size_t frames = 2 * c.sampleFrames + 3000;
        const std::vector<uint8_t> pcm = tone(c.channels, c.bytesPerSample, frames);
        QXAudioConverter::Source source;
        source.format = "PCM";
        source.decoderName = c.decoder;
        source.timescale = 48000;
        source.channels = c.channels;
        // The same PCM in samples of at most `perSample` frames, each at its time.
        auto cut = [&](size_t perSample) {
            std::vector<std::pair<uint64_t, std::vector<uint8_t>>> samples;
            for (size_t at = 0; at < frames;) {
                const size_t end = std::min({at + perSample, frames, at < c.sampleFrames ? c.sampleFrames : frames});
                samples.emplace_back(at + (at >= c.sampleFrames ? gap : 0),
                                     std::vector<uint8_t>(pcm.begin() + ptrdiff_t(at * frameBytes),
                                                          pcm.begin() + ptrdiff_t(end * frameBytes)));
                at = end;
            }
            return samples;
        };
        const Fed large = feed(source, c.mixdown, cut(c.sampleFrames));
        const Fed ordinary = feed(source, c.mixdown, cut(4096 / frameBytes));
        ASSERT_FALSE(large.failure) << large.failure->description;
        ASSERT_FALSE(ordinary.failure) << ordinary.failure->description;
        // The priming (1,024 frames) comes first; the last packet ends on the source's end.
        EXPECT_EQ(large.duration, frames + gap + 1024);
        EXPECT_EQ(large.packets.size(), ordinary.packets.size());
        EXPECT_TRUE(large.packets == ordinary.packets);
        EXPECT_TRUE(large.durations == ordinary.durations);
        const uint64_t sampleBytes = c.sampleFrames * frameBytes;
        EXPECT_LE(large.held.bufferBytes, uint64_t{512} << 10);
        EXPECT_LE(large.held.sampleBytes, sampleBytes + (uint64_t{512} << 10));
        EXPECT_GE(large.held.sampleBytes, sampleBytes);
    }
}

// A compressed sample as large (a block of many FLAC frames, crafted) goes to
// FFmpeg as it is, without a copy: two such samples of noise, each over half
// a MiB, leave the converter's buffers small, one sample held at a time, and
// the output that of the same frames given one by one.
// Two seconds of 5.1 noise in FLAC at 48 kHz: its frames, each with its time
// (the time scale is the rate), and the source they come from.
struct FlacNoise {
    QXAudioConverter::Source source;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> frames;
};
FlacNoise flacNoise() {
    const std::string mkv =
        fixture("audioconv_noise51.flac.mkv",
                "ffmpeg -v error -y -f lavfi -i 'anoisesrc=r=48000:d=2:a=0.3' -af "
                "'pan=5.1|c0=c0|c1=0.5*c0|c2=0.3*c0|c3=0.2*c0|c4=0.7*c0|c5=0.6*c0' -c:a flac {out}");
    FlacNoise noise;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, mkv.c_str(), nullptr, nullptr) != 0) {
        ADD_FAILURE() << "FFmpeg cannot open " << mkv;
        return noise;
    }
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> closer(
        input, [](AVFormatContext* c) { avformat_close_input(&c); });
    EXPECT_GE(avformat_find_stream_info(input, nullptr), 0);
    const AVStream* stream = input->streams[0];
    noise.source.format = "Flac";
    noise.source.timescale = 48000;
    noise.source.channels = 6;
    noise.source.cookie.assign(stream->codecpar->extradata,
                               stream->codecpar->extradata + stream->codecpar->extradata_size);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(input, packet) >= 0) {
        noise.frames.emplace_back(uint64_t(av_rescale_q(packet->pts, stream->time_base, AVRational{1, 48000})),
                                  std::vector<uint8_t>(packet->data, packet->data + packet->size));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return noise;
}

TEST(QXAudioConverter, LargeCompressedSamplesAreNotCopied) {
    const auto [source, frames] = flacNoise();
    ASSERT_GT(frames.size(), 10u);
    // The first half of the frames in one sample, the second half in another.
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> halves;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i == 0 || i == frames.size() / 2) halves.emplace_back(frames[i].first, std::vector<uint8_t>{});
        halves.back().second.insert(halves.back().second.end(), frames[i].second.begin(), frames[i].second.end());
    }
    ASSERT_GT(halves[0].second.size(), size_t{512} << 10);
    ASSERT_GT(halves[1].second.size(), size_t{512} << 10);

    const Fed large = feed(source, QXDolbyPlIIMixdown, halves);
    const Fed ordinary = feed(source, QXDolbyPlIIMixdown, frames);
    ASSERT_FALSE(large.failure) << large.failure->description;
    ASSERT_FALSE(ordinary.failure) << ordinary.failure->description;
    EXPECT_EQ(large.duration, 2 * 48000 + 1024);
    EXPECT_EQ(large.packets.size(), ordinary.packets.size());
    EXPECT_TRUE(large.packets == ordinary.packets);
    EXPECT_TRUE(large.durations == ordinary.durations);
    EXPECT_LE(large.held.bufferBytes, uint64_t{512} << 10);
    EXPECT_LE(large.held.sampleBytes, std::max(halves[0].second.size(), halves[1].second.size()) + (size_t{512} << 10));
}

// A sample its decoder refuses (damaged bytes) is no failure: the converter
// goes on without it, tells it (its time, its size, the decoder's words), and
// keeps the sound after it in place: refused samples between others leave a
// gap that the packet before lasts over, refused samples before the first
// one decoded leave silence; the output lasts as long as the whole stream's.
TEST(QXAudioConverter, ASampleItsDecoderRefusesIsToldAndTheSoundAfterItKeepsItsPlace) {
    const auto [source, frames] = flacNoise();
    ASSERT_GT(frames.size(), 12u);
    const Fed whole = feed(source, "", frames);
    ASSERT_FALSE(whole.failure);
    EXPECT_EQ(whole.refused.size(), 0u);
    for (const std::vector<size_t>& refused : {std::vector<size_t>{8, 9}, std::vector<size_t>{0, 1}}) {
        SCOPED_TRACE(refused.front());
        std::vector<std::pair<uint64_t, std::vector<uint8_t>>> damaged = frames;
        for (const size_t k : refused)
            for (size_t i = 0; i < damaged[k].second.size(); ++i) damaged[k].second[i] = uint8_t(i * 37 + 11);
        const Fed fed = feed(source, "", damaged);
        ASSERT_FALSE(fed.failure) << fed.failure->description;
        ASSERT_EQ(fed.refused.size(), refused.size());
        for (size_t i = 0; i < refused.size(); ++i) {
            EXPECT_EQ(fed.refused[i].timestamp, frames[refused[i]].first);
            EXPECT_EQ(fed.refused[i].bytes, frames[refused[i]].second.size());
            EXPECT_FALSE(fed.refused[i].damaged);
            EXPECT_EQ(fed.refused[i].why, "Invalid data found when processing input");
        }
        EXPECT_EQ(fed.duration, whole.duration);
    }
}

TEST(QXAudioConverter, ByteRing) {
    sfifo_t ring;
    ASSERT_EQ(sfifo_init(&ring, uint32_t(48000 * 0.5 * 4 * 23)), 0);
    EXPECT_EQ(ring.size, 4194304u);
    sfifo_t small;
    ASSERT_EQ(sfifo_init(&small, 8), 0);  // 16 bytes, 15 usable
    uint8_t bytes[32], back[32];
    for (int i = 0; i < 32; ++i) bytes[i] = uint8_t(i);
    EXPECT_EQ(sfifo_write(&small, bytes, 32), 15);
    EXPECT_EQ(sfifo_write(&small, bytes, 1), 0);  // full
    EXPECT_EQ(sfifo_read(&small, back, 10), 10);
    EXPECT_EQ(sfifo_write(&small, bytes + 15, 10), 10);  // wraps
    EXPECT_EQ(sfifo_read(&small, back + 10, 32), 15);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(back[i], i);
    sfifo_t none;
    EXPECT_EQ(sfifo_write(&none, bytes, 1), -19);
    EXPECT_EQ(sfifo_read(&none, back, 1), -19);
}

}  // namespace
}  // namespace kelvane::muxer
