// The Matroska importer: an ffmpeg-made .mkv with H.264 (B-frames), AAC, AC-3,
// FLAC, ASS and SRT tracks, chapters and tags, described and muxed through the
// tests' stand-in for the muxer and checked with ffprobe and ffmpeg against the
// source; the same file zlib-compressed by mkvmerge; which frames go out as
// slices of the reader's buffers and which as copies; audio with gaps in its
// timestamps; and hand-made files for the timing window, DVD subtitles and the
// faults.
#include "importers/VXMkvImporter.h"

#include "VXAudioTrack.h"
#include "VXChapterTrack.h"
#include "VXFile.h"
#include "VXSubtitleTrack.h"
#include "VXVideoTrack.h"
#include "importerMux.h"
#include "importers/matroska/matroskaTestSupport.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "trackFormats.h"
#include "trackUtilities.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <typeinfo>
#include <vector>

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
    return fixture("importer_zlib.mkv",
                   "mkvmerge -q -o {out} --compression 0:zlib --compression 1:zlib "
                   "--compression 2:zlib --compression 4:zlib " +
                       quote(source));
}

// H.264, AC-3, AAC and FLAC whose audio timestamps jump 11 ms at each whole
// second, as a stream with dropouts has them, 4 s.
std::string gapsMkv() {
    return fixture("importer_gaps.mkv",
                   "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=4 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 -map 0 -map 1 -map 1 -map 1 "
                   "-c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a:0 ac3 -c:a:1 aac -c:a:2 flac "
                   "-f matroska - | ffmpeg -nostdin -v error -y -f matroska -i - -map 0 -c copy "
                   "-bsf:a 'setts=ts=TS+trunc(TS*TB)*0.011/TB' -f matroska {out}");
}

// H.264 and AAC whose audio timestamps step back 20 ms at each whole second,
// as clips laid end to end overlap at their seams, 6 s.
std::string overlapsMkv() {
    return fixture("importer_overlaps.mkv",
                   "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=6 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=6 "
                   "-c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a aac "
                   "-f matroska - | ffmpeg -nostdin -v error -y -f matroska -i - -map 0 -c copy "
                   "-bsf:a 'setts=ts=TS-trunc(TS*TB)*0.020/TB' -f matroska {out}");
}

// "start title" lines of the importer's chapter track (its last track).
std::string chapterLines(const VXFileImporter& importer) {
    const auto* track = dynamic_cast<const VXChapterTrack*>(importer.tracksArray().back().get());
    std::string lines;
    if (track)
        for (const auto& c : track->chapters()) lines += std::to_string(c.timestamp) + " " + c.title + "\n";
    return lines;
}

// Each frame of a Matroska file as the parser reads it, in its order: its
// track index and its bytes, handed to `take`.
void forEachParsedFrame(const std::string& path,
                        const std::function<void(uint32_t track, std::vector<uint8_t> bytes)>& take) {
    kelvane::mkv::StdIoStream stream;
    kelvane::mkv::MatroskaFile* file = kelvane::mkv::openMatroskaFile(path, stream);
    ASSERT_TRUE(file);
    uint32_t track = 0, size = 0, flags = 0;
    uint64_t start = 0, end = 0, pos = 0;
    while (kelvane::mkv::mkv_ReadFrame(file, 0, &track, &start, &end, &pos, &size, &flags) == 0) {
        std::vector<uint8_t> bytes;
        std::string why;
        const bool read = kelvane::mkv::mkv_ReadFrameData(file, track, pos, size, bytes, why);
        EXPECT_TRUE(read) << why;
        if (!read) break;
        take(track, std::move(bytes));
    }
    kelvane::mkv::mkv_Close(file);
}

std::unique_ptr<VXFileImporter> openMatroska(const std::string& path) {
    std::optional<VXError> error;
    auto importer = VXFileImporter::create(path, &error);
    EXPECT_TRUE(importer) << path << ": " << (error ? error->description : "no error");
    return importer;
}

// "pts_time,size,flags" of every packet of one stream, in file order.
std::string packetLines(const std::string& path, const std::string& stream, const std::string& fields) {
    return toolOn("ffprobe -v error -select_streams " + stream + " -show_entries packet=" + fields + " -of csv=p=0 " +
                      quote(path),
                  path);
}

// When the last packet of one stream ends (s), as ffprobe places the packets.
double streamEnd(const std::string& path, const std::string& stream) {
    std::istringstream lines(packetLines(path, stream, "pts_time,duration_time"));
    std::string line;
    double end = 0;
    while (std::getline(lines, line))
        if (const size_t comma = line.find(','); comma != std::string::npos && line.find("N/A") == std::string::npos)
            end = std::max(end, std::stod(line) + std::stod(line.substr(comma + 1)));
    return end;
}

// The decoded video's frame hashes without their times.
std::string frameHashes(const std::string& path) {
    std::istringstream lines(toolOn("ffmpeg -nostdin -v error -i " + quote(path) + " -map 0:v:0 -f framemd5 -", path));
    std::string line, out;
    while (std::getline(lines, line))
        if (!line.empty() && line[0] != '#') out += line.substr(line.rfind(',') + 1) + "\n";
    return out;
}

// A subtitle stream as SRT text, without the markup ffmpeg adds for the
// sample entry's style.
std::string srtOf(const std::string& path, const std::string& stream) {
    const std::string srt =
        toolOn("ffmpeg -nostdin -v error -i " + quote(path) + " -map " + stream + " -f srt -", path);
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

// An H.264 track of 160 x 120 (a configuration without parameter sets) whose
// frames last 40 ms unless their blocks say otherwise.
eb::Bytes avcTrack(uint64_t number, const eb::Bytes& video = eb::cat({eb::u(0xB0, 160), eb::u(0xBA, 120)})) {
    const eb::Bytes avcC = {1, 0x64, 0, 0x1E, 0xFF, 0xE0, 0x00};
    return eb::track(number, 1, "V_MPEG4/ISO/AVC",
                     eb::cat({eb::el(0x63A2, avcC), eb::u(0x23E383, 40000000), eb::el(0xE0, video)}));
}
const eb::Bytes kFrame = {0, 0, 0, 1, 0x65};

// A segment Info without Duration.
eb::Bytes infoWithoutDuration(const std::string& title = "") {
    return eb::el(0x1549A966, eb::cat({eb::u(0x2AD7B1, 1000000), title.empty() ? eb::Bytes{} : eb::s(0x7BA9, title),
                                       eb::s(0x4D80, "test"), eb::s(0x5741, "test")}));
}

// A file of one video track whose frames start at `starts` (ms, decoding order).
std::string videoFile(const std::string& name, const std::vector<int>& starts) {
    eb::Bytes blocks;
    for (size_t i = 0; i < starts.size(); ++i)
        blocks = eb::cat({blocks, eb::simpleBlock(1, int16_t(starts[i]), i % 10 == 0 ? 0x80 : 0, kFrame)});
    return writeBytes(name, eb::file({eb::info(1000000, 0), eb::tracks({avcTrack(1)}),
                                      eb::el(0x1F43B675, eb::cat({eb::u(0xE7, 0), blocks}))}));
}

struct WrittenVideo {
    std::vector<uint64_t> durations;
    std::vector<int64_t> offsets;
    std::vector<uint64_t> editStarts;  // media start of each edit (all ones: empty)
};

WrittenVideo muxVideo(const std::string& path) {
    auto importer = openMatroska(path);
    WrittenVideo written;
    if (!importer) return written;
    const std::string out = scratchPath("video.mp4");
    const ImporterMux mux = muxImporter(*importer, out);
    EXPECT_EQ(mux.error, "");
    MP4FileRef file = MP4Read(out.c_str());
    for (MP4SampleNumber id = 1; id <= MP4GetTrackNumberOfSamples(file, 1); ++id) {
        written.durations.push_back(MP4GetSampleDuration(file, 1, id));
        written.offsets.push_back(int64_t(MP4GetSampleRenderingOffset(file, 1, id)));
    }
    const uint32_t edits = MP4HaveTrackAtom(file, 1, "edts.elst") ? MP4GetTrackNumberOfEdits(file, 1) : 0;
    for (MP4EditNumber e = 1; e <= edits; ++e) written.editStarts.push_back(MP4GetTrackEditMediaStart(file, 1, e));
    MP4Close(file, 0);
    return written;
}

using U = std::vector<uint64_t>;
using S = std::vector<int64_t>;

TEST(VXMkvImporter, DescribesTracksChaptersAndTags) {
    auto importer = openMatroska(fullMkv());
    ASSERT_TRUE(importer);
    const auto& tracks = importer->tracksArray();
    ASSERT_EQ(tracks.size(), 7u);  // the chapter track last
    const char* formats[] = {"H.264", "AAC", "AC-3", "Flac", "ASS", "Plain Text"};
    const bool enabled[] = {true, true, false, false, true, false};
    const uint64_t scales[] = {100000, 48000, 48000, 48000, 1000, 1000};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tracks[i]->format(), formats[i]);
        EXPECT_EQ(tracks[i]->enabled(), enabled[i]);
        EXPECT_EQ(tracks[i]->id(), i);
        tracks[i]->setSourceId(tracks[i]->id());
        EXPECT_EQ(importer->timescaleForTrack(*tracks[i]), scales[i]);
        EXPECT_NEAR(double(tracks[i]->duration()), 2032, 40);
        if (i < 4) {
            EXPECT_GT(tracks[i]->dataLength(), 0u);  // subtitles have no frame in the sampled start
        }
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
        ASSERT_TRUE(MP4GetTrackIntegerProperty(
            refFile, 1, (std::string("mdia.minf.stbl.stsd.ac-3.dac3.") + fields[i]).c_str(), &expected));
        std::memcpy(&slot, cookie->data() + 8 * i, 8);
        EXPECT_EQ(slot, expected) << fields[i];
    }
    MP4Close(refFile, 0);
    EXPECT_EQ(importer->magicCookieForTrack(*tracks[0]), std::optional(matroskaCodecPrivate(fullMkv())));

    EXPECT_EQ(chapterLines(*importer), "0 Opening\n1000 Middle\n2000 Ending\n");
    const auto metadata = importer->metadata();
    ASSERT_TRUE(metadata);
    EXPECT_EQ(std::get<std::string>(metadata->tagsDict().at("Name")), "Chaptered");
    EXPECT_EQ(std::get<std::string>(metadata->tagsDict().at("Artist")), "The Band");
    EXPECT_EQ(std::get<std::string>(metadata->tagsDict().at("Comments")), "made here");
}

// Muxes a file and checks it against its source: video packets and pictures,
// audio bytes, text subtitles.
void checkMuxedAgainstSource(const std::string& source, const std::string& reference) {
    auto importer = openMatroska(source);
    ASSERT_TRUE(importer);
    const std::string out = scratchPath("out.mp4");
    const ImporterMux mux = muxImporter(*importer, out);
    ASSERT_EQ(mux.error, "");
    EXPECT_TRUE(mux.log.empty());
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
    EXPECT_EQ(streamField(out, "codec_name", "a:2"), "aac");  // the FLAC track
    EXPECT_EQ(streamField(out, "codec_name", "s:0"), "mov_text");
    EXPECT_EQ(withoutLastEnd(srtOf(out, "0:s:0")), withoutLastEnd(srtOf(reference, "0:s:1")));  // ASS: the SRT's cues
    EXPECT_EQ(withoutLastEnd(srtOf(out, "0:s:1")), withoutLastEnd(srtOf(reference, "0:s:1")));
}

TEST(VXMkvImporter, MuxedTracksEqualTheSource) { checkMuxedAgainstSource(fullMkv(), fullMkv()); }

TEST(VXMkvImporter, AFileModelWritesItsTracksChaptersAndTitle) {
    std::optional<VXError> error;
    std::shared_ptr<VXFileImporter> importer = VXFileImporter::create(fullMkv(), &error);
    ASSERT_TRUE(importer);
    VXFile model;
    for (const auto& track : importer->tracksArray()) model.addTrack(track, importer);
    if (const auto metadata = importer->metadata()) model.metadata().mergeMetadata(*metadata);
    const std::string out = scratchPath("model.m4v");
    ASSERT_TRUE(model.writeToUrl(out, {}, &error)) << (error ? error->description : "");
    EXPECT_EQ(chapters(out), "0.000000,1.000000,Opening\n1.000000,2.000000,Middle\n2.000000,2.000000,Ending\n");
    EXPECT_EQ(ffprobeTags(out)["title"], "Chaptered");
    std::string codecs;
    for (const char* stream : {"v:0", "a:0", "a:1", "a:2", "s:0", "s:1"})
        codecs += streamField(out, "codec_name", stream) + " ";
    EXPECT_EQ(codecs, "h264 aac ac3 aac mov_text mov_text ");
    EXPECT_EQ(packetLines(out, "v:0", "size,flags"), packetLines(fullMkv(), "v:0", "size,flags"));
    // The model's movie time scale (600) places the 21 ms lead at 20 ms.
    EXPECT_NEAR(std::stod(packetLines(out, "v:0", "pts_time")), 0.021, 0.0017);
}

TEST(VXMkvImporter, TheToolMuxesAnMkvConvertingItsFlacAndSkipsWhatItCannotMux) {
    const std::string out = scratchPath("tool.m4v");
    const CommandResult r = run(quote(KELVANE_MUXER_TOOL) + " -video " + quote(fullMkv()) + " -source " +
                                quote(fullMkv()) + " -dest " + quote(out) + " -optimize");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("Skipping"), std::string::npos) << r.err;
    EXPECT_EQ(streamField(out, "codec_name", "a:2"), "aac");  // the FLAC track
    EXPECT_NE(r.err.find("Muxing:Complete"), std::string::npos);
    EXPECT_EQ(packetLines(out, "v:0", "size,flags"), packetLines(fullMkv(), "v:0", "size,flags"));
    EXPECT_EQ(streamHash(out, "-map 0:a:1"), streamHash(fullMkv(), "-map 0:a:1"));
    EXPECT_EQ(streamField(out, "codec_name", "s:1"), "mov_text");
    EXPECT_EQ(chapters(out).substr(0, 26), "0.000000,1.000000,Opening\n");

    // A codec id the importer does not know (MP2) and an AC-3 track whose
    // first frame is too short leave those tracks out, each with its line;
    // with no other track in the source, the run fails naming it.
    const eb::Bytes audio = eb::el(0xE1, eb::cat({eb::f8(0xB5, 48000.0), eb::u(0x9F, 2)}));
    const std::string odd = writeBytes(
        "odd.mka",
        eb::file(
            {eb::info(1000000, 100), eb::tracks({eb::track(1, 2, "A_MPEG/L2", audio), eb::track(2, 2, "A_AC3", audio)}),
             eb::cluster(0, {eb::simpleBlock(1, 0, 0x80, {1, 2, 3}), eb::simpleBlock(2, 0, 0x80, {0x0B, 0x77})})}));
    const CommandResult skipped = run(quote(KELVANE_MUXER_TOOL) + " -video " + quote(fullMkv()) + " -source " +
                                      quote(odd) + " -dest " + quote(scratchPath("odd.m4v")));
    EXPECT_EQ(skipped.status, 255) << skipped.out << skipped.err;
    EXPECT_NE(skipped.out.find("Error:" + odd + ": none of its tracks can be muxed.\n"), std::string::npos)
        << skipped.out;
    // Each named by the number the file gives it.
    EXPECT_NE(skipped.err.find("Skipping track 1 (A_MPEG/L2) of " + odd + ": the format cannot be muxed.\n"),
              std::string::npos);
    EXPECT_NE(skipped.err.find("Skipping track 2 (AC-3) of " + odd + ": its codec configuration is missing.\n"),
              std::string::npos);
}

// A gap in the audio's timestamps (a stream with a dropout) stays a gap: each
// audio track (AC-3 and AAC carried as they are, FLAC converted) ends as far
// from the video's end as in the source, not 33 ms early. Where the times
// overlap (clips laid end to end), the AAC ends as early as the source's, not
// 100 ms late, within one frame. Audio without gaps keeps its fixed
// durations, though Matroska rounds its times to the ms.
TEST(VXMkvImporter, AudioKeepsTheGapsInItsTimestamps) {
    struct Case {
        std::string source;
        std::vector<std::string> audio;
        bool gaps;
        double within;  // seconds
    };
    const Case cases[] = {
        {gapsMkv(), {"a:0", "a:1", "a:2"}, true, 0.003},
        {overlapsMkv(), {"a:0"}, false, 1024.0 / 48000},
    };
    for (const Case& c : cases) {
        const std::string out = scratchPath("gaps.m4v");
        const CommandResult r = run(quote(KELVANE_MUXER_TOOL) + " -video " + quote(c.source) + " -source " +
                                    quote(c.source) + " -dest " + quote(out) + " -optimize");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        const double videoEnd = streamEnd(out, "v:0"), sourceVideoEnd = streamEnd(c.source, "v:0");
        for (const std::string& audio : c.audio) {
            SCOPED_TRACE(c.source + " " + audio);
            const double lead = streamEnd(c.source, audio) - sourceVideoEnd;
            if (c.gaps) {
                EXPECT_GT(lead, 0.02);  // the gaps of the source
            } else {
                EXPECT_LT(lead, -0.08);  // its overlaps
            }
            // The edits start the tracks at the movie's 1/600 s.
            EXPECT_NEAR(streamEnd(out, audio) - videoEnd, lead, c.within);
        }
        if (c.gaps) {
            EXPECT_EQ(streamField(out, "codec_name", "a:2"), "aac");  // the FLAC, converted
        }
    }

    auto importer = openMatroska(fullMkv());
    ASSERT_TRUE(importer);
    const std::string plain = scratchPath("plain.mp4");
    ASSERT_EQ(muxImporter(*importer, plain).error, "");
    MP4FileRef file = MP4Read(plain.c_str());
    EXPECT_EQ(MP4GetTrackFixedSampleDuration(file, MP4FindTrackId(file, 0, "soun", 0)), 1024u);  // AAC
    EXPECT_EQ(MP4GetTrackFixedSampleDuration(file, MP4FindTrackId(file, 1, "soun", 0)), 1536u);  // AC-3
    MP4Close(file, 0);
}

TEST(VXMkvImporter, TheDefaultTrackOfEachKindIsTheEnabledOneAndForcedSubtitlesStayForced) {
    // Flags of each track: FlagDefault (1 when absent, as the format says) and FlagForced.
    struct Flags {
        std::optional<bool> isDefault;
        bool forced = false;
    };
    auto element = [](const Flags& flags) {
        eb::Bytes extra;
        if (flags.isDefault) extra = eb::cat({extra, eb::u(0x88, *flags.isDefault)});
        if (flags.forced) extra = eb::cat({extra, eb::u(0x55AA, 1)});
        return extra;
    };
    struct Case {
        std::vector<Flags> audio, subtitles;
        std::string enabled;  // per track in file order: 'E' enabled, '-' disabled; 'F' forced
    };
    const Case cases[] = {
        {{{false}, {true}}, {{false}, {true, true}}, "-E-EF"},
        {{{true}, {true}}, {{true}, {true}}, "E-E-"},             // several marked: the first
        {{{false}, {false}}, {{false, true}, {false}}, "E-EF-"},  // none marked: the first of its kind
        {{{}, {false}}, {{false}, {}}, "E--E"},                   // absent means marked
    };
    const eb::Bytes audio = eb::el(0xE1, eb::cat({eb::f8(0xB5, 48000.0), eb::u(0x9F, 2)}));
    for (const Case& c : cases) {
        std::vector<eb::Bytes> entries;
        uint64_t number = 1;
        for (const Flags& flags : c.audio)
            entries.push_back(eb::track(number++, 2, "A_AAC", eb::cat({audio, element(flags)})));
        for (const Flags& flags : c.subtitles)
            entries.push_back(eb::track(number++, 17, "S_TEXT/UTF8", element(flags)));
        eb::Bytes list;
        for (const eb::Bytes& entry : entries) list = eb::cat({list, entry});
        auto importer =
            openMatroska(writeBytes("flags.mkv", eb::file({eb::info(1000000, 100), eb::el(0x1654AE6B, list)})));
        ASSERT_TRUE(importer);
        std::string got;
        for (const auto& track : importer->tracksArray()) {
            got += track->enabled() ? 'E' : '-';
            if (const auto* subtitle = dynamic_cast<const VXSubtitleTrack*>(track.get());
                subtitle && subtitle->allSamplesAreForced)
                got += 'F';
        }
        EXPECT_EQ(got, c.enabled);
    }
}

// A text subtitle past the 32-bit milliseconds of text samples
// (1193:02:47,295), whole or only its end, is dropped and named, instead of
// lasting to the clock's end or vanishing unsaid.
TEST(VXMkvImporter, TextSubtitlesPastTheClockAreDroppedAndNamed) {
    const std::string path =
        fixture("importer_far_subtitles.mks",
                "printf '1\\n00:00:01,000 --> 00:00:02,000\\nNear\\n\\n"
                "2\\n1193:02:47,000 --> 1193:02:48,000\\nAcross\\n\\n"
                "3\\n1193:02:49,000 --> 1193:02:50,000\\nFar\\n' > {out}.srt && mkvmerge -q -o {out} {out}.srt");
    auto importer = openMatroska(path);
    ASSERT_TRUE(importer);
    testing::internal::CaptureStderr();
    const ImporterMux mux = muxImporter(*importer, scratchPath("far.mp4"));
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mux.error, "");
    EXPECT_EQ(mux.samples.at(1), 2u);  // the gap before "Near", and "Near"
    const std::string past = " is dropped: it lies past 1193:02:47,295, the latest time a subtitle can have.\n";
    EXPECT_EQ(told, "In " + path + ", the subtitle of track 1 from 4294967000 ms to 4294968000 ms" + past + "In " +
                        path + ", the subtitle of track 1 from 4294969000 ms to 4294970000 ms" + past);
}

TEST(VXMkvImporter, ZlibCompressedTracksAreInflated) { checkMuxedAgainstSource(zlibMkv(), fullMkv()); }

// Frames carried as they stand (the H.264 and AAC here) reach the muxer as
// slices of the reader's buffers, which it lends to the library, not as
// copies; those that must change are copies: the AC-3's (zlib-compressed by
// mkvmerge, inflated), the FLAC's (converted), the subtitles' (made text
// samples). Each sample holds its frame's bytes as the parser reads them.
TEST(VXMkvImporter, FramesCarriedAsTheyStandAreSlicesOfTheReadersBuffers) {
    const std::string source =
        fixture("importer_ac3zlib.mkv", "mkvmerge -q -o {out} --compression 2:zlib " + quote(fullMkv()));
    ASSERT_LT(fileSize(source), int64_t(kelvane::mkv::StdIoStream::bufferSize)) << "no frame across two buffers";
    auto importer = openMatroska(source);
    ASSERT_TRUE(importer);
    std::map<uint32_t, std::string> formatOf;
    for (const auto& track : importer->tracksArray()) {
        if (dynamic_cast<const VXChapterTrack*>(track.get())) continue;
        track->setId(track->sourceId() + 1);
        track->setNeedConversion(trackNeedConversion(track->format()));
        formatOf[track->id()] = track->format();
        importer->setActiveTrack(*track);
    }
    // The frames as the parser reads them, by output track id.
    std::map<uint32_t, std::deque<std::vector<uint8_t>>> frames;
    forEachParsedFrame(
        source, [&](uint32_t track, std::vector<uint8_t> bytes) { frames[track + 1].push_back(std::move(bytes)); });
    ASSERT_FALSE(testing::Test::HasFailure());
    std::map<std::string, std::pair<size_t, size_t>> slicesAndCopies;  // by format
    while (auto sample = importer->copyNextSample()) {
        const uint32_t id = sample->sampleTrackId;
        auto& [slices, copies] = slicesAndCopies[formatOf[id]];
        ++(sample->sampleSliceOwner ? slices : copies);
        EXPECT_TRUE(!sample->sampleSliceOwner || sample->sampleData.empty());
        if (id <= 4) {
            ASSERT_FALSE(frames[id].empty()) << formatOf[id];
            const std::span<const uint8_t> got = sample->bytes();
            EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), frames[id].front()) << formatOf[id];
            frames[id].pop_front();
        }
    }
    EXPECT_FALSE(importer->readFailure());
    for (uint32_t id = 1; id <= 4; ++id) EXPECT_TRUE(frames[id].empty()) << formatOf[id];
    using Counts = std::pair<size_t, size_t>;
    EXPECT_EQ(slicesAndCopies[formats::h264], Counts(50, 0));
    EXPECT_GT(slicesAndCopies[formats::aac].first, 90u);
    EXPECT_EQ(slicesAndCopies[formats::aac].second, 0u);
    for (const char* changed : {formats::ac3, formats::flac, formats::ass, formats::plainText}) {
        EXPECT_EQ(slicesAndCopies[changed].first, 0u) << changed;
        EXPECT_GT(slicesAndCopies[changed].second, 0u) << changed;
    }
}

// Lossless noise in 1440p (4 frames of about 8.4 MiB: past the 4 MiB of
// copies the video window keeps, and past the queue's bytes) and a muxer that
// takes one frame and no more: once the reader waits for room, the frames it
// copied out of the file and still holds (queued, in the window, or in its
// hands) keep at most the window's 4 MiB beside what the queue holds (4 MiB,
// or one frame when a frame is larger). A frame past the window's bytes is
// read only when the queue takes it at once, not read and then held while
// the queue is full. Then every frame still comes, whole.
TEST(VXMkvImporter, FramesHeldBeforeTheMuxerTakesThemStayWithinTheByteBoundWhateverTheirSize) {
    const std::string source =
        fixture("importer_largeframes.mkv",
                "ffmpeg -nostdin -v error -y -f lavfi -i \"nullsrc=s=2560x1440:r=25:d=0.16,geq=lum='random(1)*255':"
                "cb='random(2)*255':cr='random(3)*255'\" -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p "
                "-f matroska {out}");
    constexpr uint64_t MiB = uint64_t{1} << 20;
    std::vector<uint32_t> sizes;
    {
        kelvane::mkv::StdIoStream stream;
        kelvane::mkv::MatroskaFile* file = kelvane::mkv::openMatroskaFile(source, stream);
        ASSERT_TRUE(file);
        uint32_t track = 0, size = 0, flags = 0;
        uint64_t start = 0, end = 0, pos = 0;
        while (kelvane::mkv::mkv_ReadFrame(file, 0, &track, &start, &end, &pos, &size, &flags) == 0)
            sizes.push_back(size);
        kelvane::mkv::mkv_Close(file);
    }
    ASSERT_EQ(sizes.size(), 4u);
    const uint64_t largest = *std::max_element(sizes.begin(), sizes.end());
    ASSERT_GT(*std::min_element(sizes.begin(), sizes.end()), 4 * MiB) << "each frame past the window's copies";

    auto importer = openMatroska(source);
    ASSERT_TRUE(importer);
    for (const auto& track : importer->tracksArray()) importer->setActiveTrack(*track);
    auto* reader = dynamic_cast<VXMkvImporter*>(importer.get());
    ASSERT_NE(reader, nullptr);
    const uint64_t copiedBefore = reader->frameBytesCopied();
    std::unique_ptr<VXSampleBuffer> first = importer->copyNextSample();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->bytes().size(), sizes[0]);
    // (A safety limit only: the reader waits for good until a sample is taken.)
    ASSERT_TRUE(reader->waitUntilTheReaderWaits(std::chrono::minutes(5)));
    const uint64_t held = reader->frameBytesCopied() - copiedBefore - first->bytes().size();
    EXPECT_LE(held, 4 * MiB + std::max(4 * MiB, largest));

    size_t delivered = 1;
    importer->recycleSample(std::move(first));
    while (auto sample = importer->copyNextSample()) {
        ASSERT_LT(delivered, sizes.size());
        EXPECT_EQ(sample->bytes().size(), sizes[delivered]);
        ++delivered;
        importer->recycleSample(std::move(sample));
    }
    EXPECT_EQ(delivered, sizes.size());
    EXPECT_FALSE(importer->readFailure());
}

// Lossless pictures of megabytes a frame (1.3 MB, copied or sliced as they
// fall in the reader's buffers, or read when their turn comes; 5.2 MB, read
// when their turn comes), each sample handed back once it is taken, as the
// muxer does: the frames are read into the buffers of those handed back,
// never more of them made than the room in flight and the video window's
// copies hold, instead of one a frame (whose pages the system would map anew
// as the read fills them); and every frame comes whole, as the parser reads it.
TEST(VXMkvImporter, FramesOfMegabytesAreReadIntoTheBuffersOfThoseHandedBack) {
    constexpr uint64_t MiB = uint64_t{1} << 20;
    const auto hash = [](std::span<const uint8_t> bytes) {
        uint64_t h = 14695981039346656037ull;
        for (const uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
        return h;
    };
    struct Case {
        const char* name;
        const char* picture;
        size_t frames;
    };
    const Case cases[] = {
        {"importer_frames1MB.mkv", "testsrc2=size=1280x720:rate=25:duration=2.4", 60},
        {"importer_frames5MB.mkv", "testsrc2=size=2560x1440:rate=25:duration=0.64", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source =
            fixture(c.name, std::string("ffmpeg -nostdin -v error -y -f lavfi -i \"") + c.picture +
                                ",noise=alls=25:allf=t\" -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p "
                                "-f matroska {out}");
        // Each frame's size and hash, as the parser reads it.
        std::vector<std::pair<size_t, uint64_t>> frames;
        forEachParsedFrame(
            source, [&](uint32_t, std::vector<uint8_t> bytes) { frames.emplace_back(bytes.size(), hash(bytes)); });
        ASSERT_FALSE(testing::Test::HasFailure());
        ASSERT_EQ(frames.size(), c.frames);
        const size_t smallest = std::min_element(frames.begin(), frames.end())->first;
        ASSERT_GT(smallest, MiB);

        auto importer = openMatroska(source);
        ASSERT_TRUE(importer);
        for (const auto& track : importer->tracksArray()) importer->setActiveTrack(*track);
        auto* reader = dynamic_cast<VXMkvImporter*>(importer.get());
        ASSERT_NE(reader, nullptr);
        size_t delivered = 0;
        while (auto sample = importer->copyNextSample()) {
            ASSERT_LT(delivered, frames.size());
            EXPECT_EQ(sample->bytes().size(), frames[delivered].first);
            EXPECT_EQ(hash(sample->bytes()), frames[delivered].second) << "frame " << delivered;
            ++delivered;
            importer->recycleSample(std::move(sample));
        }
        EXPECT_EQ(delivered, frames.size());
        EXPECT_FALSE(importer->readFailure());
        EXPECT_LE(reader->buffersMade(), (VXLargestSample + 4 * MiB) / smallest);
    }
}

// A PCM frame of megabytes to convert (24-bit 5.1, 20 MiB: 24 s of sound in
// one block, then a small frame): it comes in pieces of about 2 MiB of whole
// sample frames, each bound for the converter at its own time and knowing
// the next one's, which together are the frame; its track's next frame
// follows at its own time. While the muxer holds the first piece and the reader waits for
// room, what is in flight is that piece and what the queue holds, not the
// whole frame.
TEST(VXMkvImporter, PcmFramesOfMegabytesToConvertComeInPieces) {
    constexpr uint64_t MiB = uint64_t{1} << 20, frameBytes = 18;
    const uint64_t frames = 20 * MiB / frameBytes;
    eb::Bytes pcm(frames * frameBytes);
    for (size_t k = 0; k < pcm.size(); ++k) pcm[k] = uint8_t(k % 251);
    const eb::Bytes tail(frameBytes * 480, 0x11);
    const eb::Bytes audio = eb::el(0xE1, eb::cat({eb::f8(0xB5, 48000.0), eb::u(0x9F, 6), eb::u(0x6264, 24)}));
    const auto nextMs = int16_t(frames * 1000 / 48000);
    const std::string path = writeBytes(
        "pcm20MiB.mka",
        eb::file({eb::info(1000000, 0), eb::tracks({eb::track(1, 2, "A_PCM/INT/LIT", audio)}),
                  eb::cluster(0, {eb::simpleBlock(1, 0, 0x80, pcm), eb::simpleBlock(1, nextMs, 0x80, tail)})}));
    auto importer = openMatroska(path);
    ASSERT_TRUE(importer);
    VXTrack* track = nullptr;
    for (const auto& t : importer->tracksArray())
        if (t->sourceFormat() == formats::pcm || t->format() == formats::pcm) track = t.get();
    ASSERT_NE(track, nullptr);
    track->setId(1);
    track->setNeedConversion(true);
    importer->setActiveTrack(*track);
    auto* reader = dynamic_cast<VXMkvImporter*>(importer.get());
    ASSERT_NE(reader, nullptr);

    eb::Bytes got;
    std::vector<uint64_t> times;
    uint64_t reached = 0;  // the time the pieces so far reach
    while (auto sample = importer->copyNextSample()) {
        const uint64_t size = sample->sampleData.size();
        EXPECT_EQ(sample->sampleSourceTrack, track);
        if (got.size() < pcm.size()) {
            EXPECT_EQ(size % frameBytes, 0u);
            EXPECT_LE(size, 2 * MiB + frameBytes);
            EXPECT_EQ(sample->sampleTimestamp, reached);
            reached += size / frameBytes;
            if (got.size() + size < pcm.size()) {
                EXPECT_EQ(sample->sampleNextTimestamp, reached);
            }
        }
        if (times.empty()) {
            // (A safety limit only: the reader waits for good until a sample is taken.)
            ASSERT_TRUE(reader->waitUntilTheReaderWaits(std::chrono::minutes(5)));
            EXPECT_LE(reader->bytesInFlight(), 4 * MiB + 2 * (2 * MiB + MiB / 8));
        }
        times.push_back(sample->sampleTimestamp);
        got.insert(got.end(), sample->sampleData.begin(), sample->sampleData.end());
    }
    EXPECT_FALSE(importer->readFailure());
    EXPECT_GT(times.size(), 10u);
    EXPECT_EQ(times.back(), uint64_t(nextMs) * 48);
    EXPECT_TRUE(got == eb::cat({pcm, tail}));
}

TEST(VXMkvImporter, VideoTimingFromTheFramesAround) {
    // B-frames shown at 0, 120, 40, 80 ms: every frame lasts 40 ms, offsets
    // shifted so that none is negative, one edit starting at the shift.
    WrittenVideo w = muxVideo(videoFile("bframes.mkv", {0, 120, 40, 80}));
    EXPECT_EQ(w.durations, U(4, 4000));
    EXPECT_EQ(w.offsets, (S{4000, 12000, 0, 0}));
    EXPECT_EQ(w.editStarts, U{4000});

    // More frames than the window, reordered in groups of three; the last one
    // lasts to its block's end.
    std::vector<int> starts;
    for (int g = 0; g < 10; ++g) starts.insert(starts.end(), {g * 120, g * 120 + 80, g * 120 + 40});
    w = muxVideo(videoFile("long.mkv", starts));
    EXPECT_EQ(w.durations, U(30, 4000));
    ASSERT_EQ(w.offsets.size(), 30u);
    for (size_t i = 0; i < 30; ++i) EXPECT_EQ(int64_t(i) * 4000 + w.offsets[i] - 4000, starts[i] * 100) << i;

    // A file whose first frame is 60 ms in starts there.
    w = muxVideo(videoFile("late.mkv", {60, 100, 140, 180, 220}));
    EXPECT_EQ(w.durations, U(5, 4000));
    EXPECT_EQ(w.offsets, S(5, 0));
    EXPECT_EQ(w.editStarts, U{});

    // A single frame lasts 0.
    w = muxVideo(videoFile("single.mkv", {0}));
    EXPECT_EQ(w.durations, U{0});
    EXPECT_EQ(w.editStarts, U{});
}

// `bytes` as a zlib stream.
eb::Bytes deflated(const eb::Bytes& bytes) {
    eb::Bytes out(compressBound(uLong(bytes.size())));
    uLongf length = uLongf(out.size());
    if (compress2(out.data(), &length, bytes.data(), uLong(bytes.size()), 9) != Z_OK) return {};
    out.resize(length);
    return out;
}

// The additions a BlockGroup holds beside its frame (BlockAdditions) are not
// carried: each frame is one sample of its own bytes, not followed by its
// additions as frames of the track.
TEST(VXMkvImporter, BlockAdditionsAreNotCarried) {
    eb::Bytes groups;
    for (int i = 0; i < 5; ++i) {
        const eb::Bytes more = eb::el(0xA6, eb::cat({eb::u(0xEE, 1), eb::el(0xA5, eb::Bytes{9, 9, 9, 9, 9, 9})}));
        groups =
            eb::cat({groups, eb::el(0xA0, eb::cat({eb::block(1, int16_t(i * 40), 0, kFrame), eb::el(0x75A1, more)}))});
    }
    const WrittenVideo w =
        muxVideo(writeBytes("additions.mkv", eb::file({eb::info(1000000, 0), eb::tracks({avcTrack(1)}),
                                                       eb::el(0x1F43B675, eb::cat({eb::u(0xE7, 0), groups}))})));
    EXPECT_EQ(w.durations, U(5, 4000));
}

// A text cue is read as far as its first 64 KiB, which hold more than a
// sample shows (2048 bytes), whether it is stored as it is or zlib-compressed
// (inflated only that far), with a line that says so; the sample is what it
// would be from the whole cue.
TEST(VXMkvImporter, ALongCueIsReadAsFarAsASampleShows) {
    const std::string text(200000, 'x');
    const eb::Bytes zlib = eb::el(0x6D80, eb::el(0x6240, eb::el(0x5034, eb::u(0x4254, 0))));
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "zlib-compressed" : "stored");
        const auto stored = [compressed](const eb::Bytes& bytes) { return compressed ? deflated(bytes) : bytes; };
        const std::string path = writeBytes(
            "longcue.mks",
            eb::file(
                {eb::info(1000000, 0), eb::tracks({eb::track(1, 17, "S_TEXT/UTF8", compressed ? zlib : eb::Bytes{})}),
                 eb::cluster(
                     0, {eb::el(0xA0, eb::cat({eb::block(1, 1000, 0x80, stored(eb::Bytes(text.begin(), text.end()))),
                                               eb::u(0x9B, 1000)})),
                         eb::el(0xA0,
                                eb::cat({eb::block(1, 3000, 0x80, stored({'E', 'n', 'd'})), eb::u(0x9B, 1000)}))})}));
        auto importer = openMatroska(path);
        ASSERT_TRUE(importer);
        testing::internal::CaptureStderr();
        const std::string out = scratchPath("longcue.mp4");
        const ImporterMux mux = muxImporter(*importer, out);
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(mux.error, "");
        EXPECT_EQ(told, "In " + path +
                            ", the subtitle of track 1 at 1.000 s holds more than 65536 bytes: only its first 65536 "
                            "are read (a subtitle shows 2048 bytes of text at most).\n");
        EXPECT_EQ(withoutLastEnd(srtOf(out, "0:s:0")),
                  "1\n00:00:01,000 --> 00:00:02,000\n" + text.substr(0, 2048) + "\n\n2\n00:00:03,000\nEnd\n\n");
    }
}

// A frame larger than the tool carries as its codec takes it ends the
// samples with a read failure naming its size and the bound: one whose
// stripped header makes it so (its exact size), and one that inflates past it
// (told as more than the bound, inflated no further). The frames before it
// are delivered.
TEST(VXMkvImporter, AFramePastTheBoundAsItsCodecTakesItEndsTheSamples) {
    constexpr uint64_t MiB = uint64_t{1} << 20;
    struct Case {
        const char* name;
        eb::Bytes encoding;
        std::function<eb::Bytes(const eb::Bytes&)> stored;  // a frame's bytes as the file holds them
        eb::Bytes second;                                   // the second frame's bytes
        std::string holds;
    };
    const auto encoding = [](const eb::Bytes& compression) {
        return eb::el(0x6D80, eb::el(0x6240, eb::el(0x5034, compression)));
    };
    const Case cases[] = {
        {"header stripping", encoding(eb::cat({eb::u(0x4254, 3), eb::el(0x4255, eb::Bytes{0x21})})),
         [](const eb::Bytes& bytes) { return eb::Bytes(bytes.begin() + 1, bytes.end()); },
         eb::Bytes(32 * MiB + 2, 0x21), "33554434"},
        {"zlib", encoding(eb::u(0x4254, 0)), deflated, eb::Bytes(33 * MiB, 0), "more than 33554432"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const eb::Bytes audio = eb::el(0xE1, eb::cat({eb::f8(0xB5, 48000.0), eb::u(0x9F, 2)}));
        const std::string path = writeBytes(
            "pastbound.mka",
            eb::file({eb::info(1000000, 0), eb::tracks({eb::track(1, 2, "A_AAC", eb::cat({audio, c.encoding}))}),
                      eb::cluster(0, {eb::simpleBlock(1, 0, 0x80, c.stored({0x21, 0x10})),
                                      eb::simpleBlock(1, 21, 0x80, c.stored(c.second)),
                                      eb::simpleBlock(1, 43, 0x80, c.stored({0x21, 0x10}))})}));
        auto importer = openMatroska(path);
        ASSERT_TRUE(importer);
        for (const auto& track : importer->tracksArray()) importer->setActiveTrack(*track);
        size_t delivered = 0;
        while (auto sample = importer->copyNextSample()) ++delivered;
        EXPECT_EQ(delivered, 1u);
        ASSERT_TRUE(importer->readFailure());
        EXPECT_EQ(
            importer->readFailure()->description,
            path + ": the frame of track 1 (AAC) at 0.021 s holds " + c.holds +
                " bytes, more than the 33554432 bytes (32 MiB) the tool carries in one frame of a Matroska file.");
    }
}

TEST(VXMkvImporter, DvdSubtitlesKeepTheirPaletteAndGaps) {
    std::string idx = "size: 720x576\npalette: ";
    for (int i = 0; i < 16; ++i)
        idx += (i ? ", " : "") + std::string(i == 1 ? "ffffff" : i == 2 ? "0x0000ff" : "000000");
    idx += "\n";
    const eb::Bytes spu = {0x00, 0x08, 0x00, 0x04, 0xFF, 0xFF, 0x00, 0x00};
    auto subtitleBlock = [&](int16_t start, uint64_t duration) {
        return eb::el(0xA0, eb::cat({eb::block(2, start, 0, spu), eb::u(0x9B, duration)}));
    };
    auto file = [&](const std::string& privateText) {
        return eb::file({eb::info(1000000, 3000),
                         eb::tracks({eb::track(2, 17, "S_VOBSUB",
                                               eb::el(0x63A2, eb::Bytes(privateText.begin(), privateText.end())))}),
                         eb::cluster(0, {subtitleBlock(500, 1000), subtitleBlock(2000, 500)})});
    };
    auto importer = openMatroska(writeBytes("vobsub.mks", file(idx)));
    ASSERT_TRUE(importer);
    const auto& track = *importer->tracksArray().at(0);
    EXPECT_EQ(track.format(), "VobSub");
    EXPECT_EQ(importer->timescaleForTrack(track), 1000u);
    const auto cookie = importer->magicCookieForTrack(track);
    ASSERT_TRUE(cookie);
    ASSERT_EQ(cookie->size(), 64u);
    uint32_t entries[16];
    std::memcpy(entries, cookie->data(), 64);
    EXPECT_EQ(entries[0], 0u);
    EXPECT_EQ(entries[1], 0xFFFFFFu);
    EXPECT_EQ(entries[2], 0xFFu);

    const std::string out = scratchPath("vobsub.mp4");
    const ImporterMux mux = muxImporter(*importer, out);
    ASSERT_EQ(mux.error, "");
    EXPECT_EQ(streamField(out, "codec_name", "s:0"), "dvd_subtitle");
    // An empty sample before each picture: 500 ms, the picture 1 s, 500 ms, 500 ms.
    EXPECT_EQ(packetLines(out, "s:0", "pts_time,duration_time,size"),
              "0.000000,0.500000,0\n0.500000,1.000000,8\n1.500000,0.500000,0\n2.000000,0.500000,8\n");
    // White and blue come back from the track's palette (through Y Cr Cb).
    const std::string data = tool(
        "ffprobe -v error -select_streams s:0 -show_entries stream=extradata -show_data -of default " + quote(out));
    std::istringstream lines(data);
    std::string line, text;
    while (std::getline(lines, line))
        if (line.size() > 10 && line[8] == ':') text += line.substr(line.rfind("  ") + 2);
    EXPECT_NE(text.find("palette: 000000, fefefe, 0000fb, 000000"), std::string::npos) << data;

    // A palette line cut short, or none, gives no configuration: the track is left out.
    for (const std::string& bad :
         {std::string("size: 720x576\npalette: 000000, ffffff, 0000"), std::string("palette"), std::string()}) {
        auto refused = openMatroska(writeBytes("cut.mks", file(bad)));
        ASSERT_TRUE(refused);
        EXPECT_FALSE(refused->magicCookieForTrack(*refused->tracksArray().at(0))) << bad;
        const ImporterMux cut = muxImporter(*refused, scratchPath("cut.mp4"));
        EXPECT_EQ(cut.error, "");
        EXPECT_EQ(cut.log, std::vector<std::string>{"track 0 (VobSub): no output track"});
    }
}

TEST(VXMkvImporter, TakesFilesWithoutDurationBadFramesAndUnknownCodecs) {
    // Audio only and no Duration: AAC LC by its old id without private data
    // (configuration from the track: 44.1 kHz mono), an AC-3 track whose first
    // frame is shorter than a syncframe header, and a codec the map lacks.
    const eb::Bytes audio = eb::el(0xE1, eb::cat({eb::f8(0xB5, 44100.0), eb::u(0x9F, 1)}));
    const eb::Bytes bytes = eb::file(
        {infoWithoutDuration(),
         eb::tracks({eb::track(1, 2, "A_AAC/MPEG4/LC", audio), eb::track(2, 2, "A_AC3", audio),
                     eb::track(3, 2, "A_QUUX", audio)}),
         eb::cluster(0, {eb::simpleBlock(1, 0, 0x80, {0x21, 0x10}), eb::simpleBlock(2, 0, 0x80, {0x0B, 0x77, 0, 0, 30}),
                         eb::simpleBlock(3, 0, 0x80, {1, 2, 3}), eb::simpleBlock(1, 23, 0x80, {0x21, 0x11})})});
    testing::internal::CaptureStderr();
    auto importer = openMatroska(writeBytes("noduration.mka", bytes));
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(importer);
    const auto& tracks = importer->tracksArray();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0]->duration(), 0u);
    EXPECT_EQ(importer->magicCookieForTrack(*tracks[0]), u8s({0x12, 0x08}));
    EXPECT_EQ(importer->timescaleForTrack(*tracks[1]), 44100u);
    EXPECT_FALSE(importer->magicCookieForTrack(*tracks[1]));
    EXPECT_EQ(tracks[2]->format(), "A_QUUX");

    const ImporterMux mux = muxImporter(*importer, scratchPath("noduration.mp4"));
    EXPECT_EQ(mux.error, "");
    EXPECT_EQ(mux.log,
              (std::vector<std::string>{"track 1 (AC-3): no output track", "track 2 (A_QUUX): no output track"}));
    EXPECT_EQ(mux.samples.at(1), 2u);
    EXPECT_EQ(importer->progress(), 100.0);
}

TEST(VXMkvImporter, AspectRatioTitleTagsAndChapters) {
    const eb::Bytes video = eb::cat({eb::u(0xB0, 720), eb::u(0xBA, 576), eb::u(0x54B0, 1024), eb::u(0x54BA, 576)});
    auto atom = [](uint64_t uid, uint64_t startMs, const std::string& title) {
        return eb::el(0xB6, eb::cat({eb::u(0x73C4, uid), eb::u(0x91, startMs * 1000000),
                                     title.empty() ? eb::Bytes{} : eb::el(0x80, eb::s(0x85, title))}));
    };
    auto simpleTag = [](const std::string& name, const std::string& value) {
        return eb::el(0x67C8, eb::cat({eb::s(0x45A3, name), eb::s(0x4487, value)}));
    };
    const eb::Bytes bytes = eb::file(
        {infoWithoutDuration("Other"), eb::tracks({avcTrack(1, video)}),
         eb::el(0x1043A770, eb::el(0x45B9, eb::cat({atom(1, 5, "First"), atom(2, 0, "Again at zero"), atom(3, 1000, ""),
                                                    atom(4, 2000, "Last")}))),
         eb::el(0x1254C367, eb::cat({eb::el(0x7373, eb::cat({eb::el(0x63C0, eb::Bytes{}), simpleTag("TITLE", "Movie"),
                                                             simpleTag("DIRECTOR", "Someone"),
                                                             simpleTag("DATE_RELEASED", "2020")})),
                                     eb::el(0x7373, simpleTag("ARTIST", "Not the first tag"))})),
         eb::cluster(0, {eb::simpleBlock(1, 0, 0x80, kFrame)})});
    auto importer = openMatroska(writeBytes("aspect.mkv", bytes));
    ASSERT_TRUE(importer);
    const auto& video720 = static_cast<const VXVideoTrack&>(*importer->tracksArray().at(0));
    EXPECT_EQ(video720.hSpacing(), 64u);
    EXPECT_EQ(video720.vSpacing(), 45u);
    EXPECT_EQ(video720.trackWidth, 1024.0f);
    EXPECT_EQ(video720.trackHeight, 576.0f);
    EXPECT_EQ(importer->sizeForTrack(video720).width, 720.0);

    EXPECT_EQ(chapterLines(*importer), "0 First\n1000 Chapter 3\n2000 Last\n");
    const auto metadata = importer->metadata();
    ASSERT_TRUE(metadata);
    const auto& tags = metadata->tagsDict();
    EXPECT_EQ(std::get<std::string>(tags.at("Name")), "Movie");
    EXPECT_EQ(std::get<std::string>(tags.at("Director")), "Someone");
    EXPECT_EQ(std::get<std::string>(tags.at("Release Date")), "2020");
    EXPECT_EQ(tags.count("Artist"), 0u);

    EXPECT_EQ(reduceRatio(3, 0, 65536), (std::pair<uint64_t, uint64_t>{1, 1}));
    EXPECT_EQ(reduceRatio(720 * 576, 576 * 1024, 65536), (std::pair<uint64_t, uint64_t>{45, 64}));
    EXPECT_EQ(reduceRatio(100000, 99999, 65536), (std::pair<uint64_t, uint64_t>{1, 1}));  // nearest that fits
    EXPECT_EQ(reduceRatio(3 * 65537, 2 * 65537, 65536), (std::pair<uint64_t, uint64_t>{3, 2}));
}

TEST(VXMkvImporter, RefusesWhatIsNotMatroska) {
    const std::string path = scratchPath("text.mkv");
    writeFile(path, std::string("not a matroska file at all"));
    std::optional<VXError> error;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(VXFileImporter::create(path, &error));
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 100);
    EXPECT_EQ(error->description, "The movie could not be opened.");
    EXPECT_EQ(error->suggestion, "The file is not a matroska file.");
}

}  // namespace
