// The Matroska importer: an ffmpeg-made .mkv with H.264 (B-frames), AAC, AC-3,
// FLAC, ASS and SRT tracks, chapters and tags, described and muxed through the
// tests' stand-in for the muxer and checked with ffprobe and ffmpeg against the
// source; the same file zlib-compressed by mkvmerge; and hand-made files for
// the timing window, DVD subtitles and the faults.
#include "importers/VXMkvImporter.h"

#include "VXAudioTrack.h"
#include "VXSubtitleTrack.h"
#include "VXVideoTrack.h"
#include "importerMux.h"
#include "importers/matroska/matroskaTestSupport.h"
#include "probe.h"
#include "testsupport.h"
#include "toolOutput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <typeinfo>

using namespace kelvane::muxer;
using namespace kelvane::test;
namespace eb = kelvane::test::ebml;

namespace {

const std::string kFull =
    "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2 "
    "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -i {srt} -i {meta} "
    "-map 0 -map 1 -map 1 -map 1 -map 2 -map 2 -map_metadata 3 -map_chapters 3 "
    "-c:v libx264 -preset veryfast -bf 2 -g 25 -pix_fmt yuv420p "
    "-c:a:0 aac -b:a:0 96k -ac:a:0 2 -c:a:1 ac3 -b:a:1 448k -ac:a:1 6 -c:a:2 flac "
    "-c:s:0 ass -c:s:1 srt -metadata:s:a:1 language=fre -metadata ARTIST=\"The Band\" "
    "-metadata COMMENT=\"made here\" -f matroska {out}";

std::string replaced(std::string text, const std::string& key, const std::string& value) {
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    return text;
}

// H.264 + AAC + AC-3 + FLAC + ASS + SRT with three chapters, title and tags, 2 s.
std::string fullMkv() {
    return fixture("importer_full.mkv", replaced(replaced(kFull, "{srt}", quote(dataDir() + "/subtitles.srt")),
                                                 "{meta}", quote(dataDir() + "/chapters.ffmeta")));
}

// The same, every track zlib-compressed by mkvmerge.
std::string zlibMkv() {
    const std::string source = fullMkv();
    return fixture("importer_zlib.mkv", "mkvmerge -q -o {out} --compression 0:zlib --compression 1:zlib "
                                        "--compression 2:zlib --compression 4:zlib " + quote(source));
}

std::unique_ptr<VXFileImporter> open(const std::string& path) {
    std::optional<VXError> error;
    auto importer = VXFileImporter::create(path, &error);
    EXPECT_TRUE(importer) << path << ": " << (error ? error->description : "no error");
    return importer;
}

// "pts_time,size,flags" of every packet of one stream, in file order.
std::string packetLines(const std::string& path, const std::string& stream, const std::string& fields) {
    return tool("ffprobe -v error -select_streams " + stream + " -show_entries packet=" + fields +
                " -of csv=p=0 " + quote(path));
}

// The decoded video's frame hashes without their times.
std::string frameHashes(const std::string& path) {
    std::istringstream lines(tool("ffmpeg -nostdin -v error -i " + quote(path) + " -map 0:v:0 -f framemd5 -"));
    std::string line, out;
    while (std::getline(lines, line))
        if (!line.empty() && line[0] != '#') out += line.substr(line.rfind(',') + 1) + "\n";
    return out;
}

// A subtitle stream as SRT text, without the markup ffmpeg adds for the
// sample entry's style.
std::string srtOf(const std::string& path, const std::string& stream) {
    const std::string srt = tool("ffmpeg -nostdin -v error -i " + quote(path) + " -map " + stream + " -f srt -");
    std::string out;
    for (size_t i = 0; i < srt.size(); ++i) {
        const char close = srt[i] == '<' ? '>' : srt[i] == '{' ? '}' : 0;
        if (close && srt.find(close, i) != std::string::npos)
            i = srt.find(close, i);
        else if (srt[i] != '\r')
            out += srt[i];
    }
    return out;
}

// ffmpeg stretches the last subtitle of an MP4 file to the end of the movie.
std::string withoutLastEnd(std::string srt) {
    const size_t arrow = srt.rfind(" --> ");
    if (arrow != std::string::npos) srt.erase(arrow, srt.find('\n', arrow) - arrow);
    return srt;
}

std::string writeBytes(const std::string& name, const eb::Bytes& bytes) {
    const std::string path = scratchPath(name);
    writeFile(path, bytes);
    return path;
}

// A video track of hand-made frames (key frame flags from `keys`).
eb::Bytes avcTrack(uint64_t number, const eb::Bytes& extra = {}) {
    const eb::Bytes avcC = {1, 0x64, 0, 0x1E, 0xFF, 0xE0, 0x00};
    return eb::track(number, 1, "V_MPEG4/ISO/AVC",
                     eb::cat({eb::el(0x63A2, avcC), eb::el(0xE0, eb::cat({eb::u(0xB0, 160), eb::u(0xBA, 120)})),
                              extra}));
}

TEST(VXMkvImporter, DescribesTracksChaptersAndTags) {
    auto importer = open(fullMkv());
    ASSERT_TRUE(importer);
    const auto& tracks = importer->tracksArray();
    ASSERT_EQ(tracks.size(), 6u);
    const char* formats[] = {"H.264", "AAC", "AC-3", "Flac", "ASS", "Plain Text"};
    const bool enabled[] = {true, true, false, false, true, false};
    const uint64_t scales[] = {100000, 48000, 48000, 48000, 1000, 1000};
    for (size_t i = 0; i < tracks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tracks[i]->format, formats[i]);
        EXPECT_EQ(tracks[i]->enabled(), enabled[i]);
        EXPECT_EQ(tracks[i]->Id, i);
        tracks[i]->sourceId = tracks[i]->Id;
        EXPECT_EQ(importer->timescaleForTrack(*tracks[i]), scales[i]);
        EXPECT_NEAR(double(tracks[i]->duration), 2032, 40);
        if (i < 4) EXPECT_GT(tracks[i]->dataLength, 0u);  // subtitles have no frame in the sampled start
    }
    EXPECT_EQ(typeid(*tracks[0]), typeid(VXVideoTrack));
    EXPECT_EQ(typeid(*tracks[1]), typeid(VXAudioTrack));
    EXPECT_EQ(typeid(*tracks[4]), typeid(VXSubtitleTrack));
    EXPECT_EQ(tracks[1]->alternate_group(), 1u);
    EXPECT_EQ(tracks[4]->alternate_group(), 2u);
    EXPECT_EQ(tracks[2]->language(), "French");
    const auto& video = static_cast<const VXVideoTrack&>(*tracks[0]);
    EXPECT_EQ(video.width, 160u);
    EXPECT_EQ(video.trackWidth, 160.0f);
    EXPECT_EQ(video.origProfile, 100);  // High
    EXPECT_EQ(static_cast<const VXAudioTrack&>(*tracks[2]).channels, 6u);

    // The AC-3 cookie is the 'dac3' ffmpeg writes for the same stream.
    const std::string ref = scratchPath("ac3.mp4");
    ASSERT_EQ(run("ffmpeg -nostdin -v error -i " + quote(fullMkv()) + " -map 0:a:1 -c copy " + quote(ref)).status, 0);
    MP4FileRef refFile = MP4Read(ref.c_str());
    ASSERT_TRUE(refFile);
    const auto cookie = importer->magicCookieForTrack(*tracks[2]);
    ASSERT_TRUE(cookie && cookie->size() == 48);
    const char* fields[] = {"fscod", "bsid", "bsmod", "acmod", "lfeon", "bit_rate_code"};
    for (int i = 0; i < 6; ++i) {
        uint64_t expected = 0, slot = 0;
        ASSERT_TRUE(MP4GetTrackIntegerProperty(refFile, 1, (std::string("mdia.minf.stbl.stsd.ac-3.dac3.") + fields[i]).c_str(),
                                               &expected));
        std::memcpy(&slot, cookie->data() + 8 * i, 8);
        EXPECT_EQ(slot, expected) << fields[i];
    }
    MP4Close(refFile, 0);
    EXPECT_EQ(importer->magicCookieForTrack(*tracks[0]), std::optional(matroskaCodecPrivate(fullMkv())));

    auto* mkvImporter = dynamic_cast<VXMkvImporter*>(importer.get());
    ASSERT_TRUE(mkvImporter);
    std::string chapters;
    for (const auto& c : mkvImporter->chapters()) chapters += std::to_string(c.timestamp) + " " + c.title + "\n";
    EXPECT_EQ(chapters, "0 Opening\n1000 Middle\n2000 Ending\n");
    const auto metadata = importer->metadata();
    ASSERT_TRUE(metadata);
    EXPECT_EQ(std::get<std::string>(metadata->tagsDict().at("Name")), "Chaptered");
    EXPECT_EQ(std::get<std::string>(metadata->tagsDict().at("Artist")), "The Band");
    EXPECT_EQ(std::get<std::string>(metadata->tagsDict().at("Comments")), "made here");
}

// Muxes a file and checks it against its source: video packets and pictures,
// audio bytes, text subtitles.
void checkMuxedAgainstSource(const std::string& source, const std::string& reference) {
    auto importer = open(source);
    ASSERT_TRUE(importer);
    const std::string out = scratchPath("out.mp4");
    const ImporterMux mux = muxImporter(*importer, out);
    ASSERT_EQ(mux.error, "");
    ASSERT_EQ(mux.log.size(), 1u);
    EXPECT_EQ(mux.log[0], "track 3 (Flac): no audio converter yet");
    EXPECT_GE(importer->progress(), 99.0);
    EXPECT_LE(importer->progress(), 100.0);

    EXPECT_EQ(packetLines(out, "v:0", "pts_time,size,flags"), packetLines(reference, "v:0", "pts_time,size,flags"));
    // Decoding order: every frame decoded before it is shown, times rising.
    std::istringstream lines(packetLines(out, "v:0", "pts_time,dts_time"));
    std::string line;
    double lastDts = -1;
    int count = 0;
    while (std::getline(lines, line)) {
        const double pts = std::stod(line), dts = std::stod(line.substr(line.find(',') + 1));
        EXPECT_LE(dts, pts + 1e-9) << line;
        EXPECT_GT(dts, lastDts) << line;
        lastDts = dts;
        ++count;
    }
    EXPECT_EQ(count, 50);
    EXPECT_EQ(frameHashes(out), frameHashes(reference));
    EXPECT_EQ(streamHash(out, "-map 0:a:0"), streamHash(reference, "-map 0:a:0"));
    EXPECT_EQ(streamHash(out, "-map 0:a:1"), streamHash(reference, "-map 0:a:1"));
    EXPECT_EQ(streamField(out, "codec_name", "s:0"), "mov_text");
    EXPECT_EQ(withoutLastEnd(srtOf(out, "0:s:0")), withoutLastEnd(srtOf(reference, "0:s:1")));  // ASS: the SRT's cues
    EXPECT_EQ(withoutLastEnd(srtOf(out, "0:s:1")), withoutLastEnd(srtOf(reference, "0:s:1")));
}

TEST(VXMkvImporter, MuxedTracksEqualTheSource) { checkMuxedAgainstSource(fullMkv(), fullMkv()); }

TEST(VXMkvImporter, ZlibCompressedTracksAreInflated) { checkMuxedAgainstSource(zlibMkv(), fullMkv()); }

}  // namespace
