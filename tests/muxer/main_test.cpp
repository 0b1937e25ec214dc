// The muxing tool as the application runs it: its exit statuses and output
// lines for every outcome of the command line, and a whole run whose result
// the independent tools compare with its two inputs.
#include "boxwalk.h"
#include "fileReplacement.h"
#include "matroskaLayout.h"
#include "matroskaWriter.h"
#include "quietRegex.h"
#include "rawAudioBytes.h"
#include "sparseBytes.h"
#include "syncMeasure.h"
#include "testsupport.h"
#include "toolOutput.h"

#include <gtest/gtest.h>
#include <mp4lib/mp4lib.h>

#include "converters/dvdSubtitleFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kelvane::test {
namespace {

CommandResult muxerTool(const std::string& arguments) { return run(quote(KELVANE_MUXER_TOOL) + " " + arguments); }

// An optimized mux of `source`'s tracks and `video`'s picture into `out`.
CommandResult muxOptimized(const std::string& source, const std::string& video, const std::string& out) {
    return muxerTool("-dest " + quote(out) + " -source " + quote(source) + " -video " + quote(video) + " -optimize");
}

// An optimized mux of one file named as video and source into `out`.
CommandResult muxWhole(const std::string& film, const std::string& out) { return muxOptimized(film, film, out); }

const std::string usage =
    "usage:\n\t\t -dest <destination file> \n\t\t -source <source file> \n\t\t -video <video file> \n"
    "\t\t -optimize Optimize \n\n";

// The sound of the film: beeps at irregular times, by which the tool finds
// where the film's picture lies in a transcode of it.
const std::string filmSound =
    "-f lavfi -i \"aevalsrc='0.5*(between(t,1,1.1)+between(t,2.7,2.8)+between(t,5.9,6)+between(t,7.3,7.4))"
    "*sin(2*PI*1000*t)':s=48000:d=8\" ";

// The source video: 8 s of H.264 with B-frames, so that it reports progress
// before the second importer starts, and the film's sound.
std::string videoSource() {
    return fixture("muxcli_video.mp4",
                   "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=8 " + filmSound +
                       "-c:v libx264 -preset veryfast -bf 2 -g 25 -pix_fmt yuv420p -c:a aac -b:a 64k -f mp4 {out}");
}

// The transcoded file: its own video, the film's sound as AAC in French, an
// English mov_text subtitle, three chapters and tags.
std::string transcoded() {
    return fixture("muxcli_transcoded.m4v",
                   "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=8 " + filmSound +
                       "-i " + quote(dataDir() + "/subtitles.srt") + " -i " + quote(dataDir() + "/chapters.ffmeta") +
                       " -map 0 -map 1 -map 2 -map_metadata 3 -map_chapters 3 -c:v libx264 -preset veryfast "
                       "-pix_fmt yuv420p -c:a aac -b:a 64k -c:s mov_text -metadata:s:a language=fra "
                       "-metadata:s:s language=eng -metadata artist='The Cast' -f mp4 {out}");
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Start and title of each chapter; the last one ends with the video.
std::string chapterStarts(const std::string& path) {
    std::string out;
    for (const std::string& line : lines(chapters(path))) {
        const size_t first = line.find(','), second = line.find(',', first + 1);
        out += line.substr(0, first) + line.substr(second) + "\n";
    }
    return out;
}

// Temporary files and folders beside `path` (names starting with "." + its name).
std::vector<std::string> temporariesBeside(const std::string& path) {
    std::vector<std::string> found;
    const std::filesystem::path target(path);
    const std::string prefix = "." + target.filename().string() + ".";
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path().filename().string());
    return found;
}

TEST(MuxerTool, AnswersEveryCommandLineAsTheApplicationExpects) {
    const std::string dir = scratchDir();
    const std::string video = videoSource(), source = transcoded();
    struct Case {
        std::string arguments;
        int status;
        std::string out;  // standard output, "Error:" lines only when prefixed so
        std::string err;
    };
    const Case cases[] = {
        {"", 255, usage, ""},
        {"-x", 0, "Invalid input parameter: x\n" + usage, ""},
        {"-source " + quote(source) + " -bogus -dest " + quote(dir + "/never.m4v"), 0,
         "Invalid input parameter: bogus\n" + usage, ""},
        // Not an option: nothing is done.
        {"out.m4v -source " + quote(source), 0, "", "Muxing:Complete\n"},
        // A missing input fails the run before it starts, naming the file.
        {"-dest " + quote(dir + "/a.m4v") + " -source " + quote(source) + " -video " + quote(dir + "/none.mp4"), 255,
         "Error:" + dir + "/none.mp4: the file cannot be opened (No such file or directory).\n", ""},
        {"-dest " + quote(dir + "/b.m4v") + " -source " + quote(dir + "/none.m4v") + " -video " + quote(video) +
             " -optimize",
         255, "Error:" + dir + "/none.m4v: the file cannot be opened (No such file or directory).\n", ""},
        // Optimizing a destination that is not there.
        {"-dest " + quote(dir + "/b.m4v") + " -optimize", 255, "Error:the mp4 file could not be opened.\n\n", ""},
        // Muxing without a destination.
        {"-source " + quote(source) + " -video " + quote(video) + " -optimize", 255, "Error:Invalid path.\n",
         "Muxing:Started\n"},
        // A destination that cannot be written.
        {"-dest " + quote(dir + "/no/such/folder/c.m4v") + " -source " + quote(source) + " -video " + quote(video), 255,
         "Error:", "Muxing:Started\n"},
        // A value option as the last argument counts as not given: no destination.
        {"-source " + quote(source) + " -video " + quote(video) + " -dest", 255, "Error:Invalid path.\n",
         "Muxing:Started\n"},
        // After -srt a path ends the parsing: the destination stays unset.
        {"-source " + quote(source) + " -video " + quote(video) + " -srt s.srt -dest " + quote(dir + "/d.m4v"), 255,
         "Error:Invalid path.\n", "Muxing:Started\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandResult r = muxerTool(c.arguments);
        EXPECT_EQ(r.status, c.status);
        // Standard output holds the result line alone (the library's own log
        // lines go to standard error).
        if (c.out == "Error:") {
            EXPECT_EQ(r.out.rfind("Error:", 0), 0u) << r.out;
            EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
        } else {
            EXPECT_EQ(r.out, c.out);
        }
        if (c.err.rfind("Muxing:Started", 0) == 0)
            EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;  // progress may follow
        else
            EXPECT_EQ(r.err, c.err);
        if (c.status == 255 && c.err == "Muxing:Started\n") {
            EXPECT_EQ(r.err.find("Muxing:Complete"), std::string::npos);
        }
    }
    // Nothing but the destination that could be written was left behind.
    EXPECT_EQ(run("ls -A " + quote(dir)).out, "");
}

TEST(MuxerTool, MuxesTheVideoAndEverythingElseOfTheSourceThenOptimizes) {
    const std::string video = videoSource(), source = transcoded();
    const std::string out = scratchPath("out.m4v");
    writeFile(out, std::string("an older file of the user's, replaced only by the finished one"));
    const CommandResult r = muxOptimized(source, video, out);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // No temporary file is left beside it.
    EXPECT_EQ(run("ls -A " + quote(std::filesystem::path(out).parent_path().string())).out, "out.m4v\n");

    // The line protocol: started, rising muxing lines (50 and up once the
    // source's tracks are copied), optimizing lines, complete last.
    const std::vector<std::string> err = lines(r.err);
    ASSERT_GE(err.size(), 3u) << r.err;
    EXPECT_EQ(err.front(), "Muxing:Started");
    EXPECT_EQ(err.back(), "Muxing:Complete");
    std::vector<int> muxing, optimizing;
    for (size_t i = 1; i + 1 < err.size(); ++i) {
        int value = -1;
        char percent = 0;
        if (std::sscanf(err[i].c_str(), "Muxing:%d%c", &value, &percent) == 2 && percent == '%') {
            EXPECT_TRUE(optimizing.empty()) << "muxing after optimizing: " << r.err;
            muxing.push_back(value);
        } else if (std::sscanf(err[i].c_str(), "Optimizing:%d%c", &value, &percent) == 2 && percent == '%')
            optimizing.push_back(value);
        else
            ADD_FAILURE() << err[i];
    }
    EXPECT_FALSE(optimizing.empty()) << r.err;  // at least one, however fast it went
    for (int value : optimizing) {
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 100);
    }
    // The values are the mean of how much each importer has read (its
    // reader runs ahead of the writer): both are read side by side.
    ASSERT_GE(muxing.size(), 2u) << r.err;
    EXPECT_GT(muxing.back(), 50);
    EXPECT_LE(muxing.back(), 100);
    EXPECT_TRUE(std::is_sorted(muxing.begin(), muxing.end())) << r.err;

    // Video from the video file, everything else from the source, unchanged.
    EXPECT_EQ(packetsWithSizes(out, "v:0"), packetsWithSizes(video, "v:0"));
    EXPECT_EQ(packetsWithSizes(out, "a:0"), packetsWithSizes(source, "a:0"));
    EXPECT_EQ(packetsWithSizes(out, "s:0"), packetsWithSizes(source, "s:0"));
    EXPECT_EQ(streamHash(out, "-map 0:v"), streamHash(video, "-map 0:v:0"));
    EXPECT_EQ(streamHash(out, "-map 0:a -map 0:s"), streamHash(source, "-map 0:a -map 0:s"));
    // The media streams with their languages; the chapter text track is made anew.
    const auto mediaStreams = [](const std::string& path) {
        std::vector<std::string> all = lines(probeWithLanguages(path));
        all.resize(std::min<size_t>(all.size(), 3));
        return all;
    };
    EXPECT_EQ(mediaStreams(out), mediaStreams(source));
    EXPECT_EQ(chapterStarts(out), chapterStarts(source));
    // Every track's language, the chapter track's too, which ffmpeg stores as
    // a QuickTime language code (0, English).
    const std::string languages = "ffprobe -v error -show_entries stream_tags=language -of csv=p=0 ";
    EXPECT_EQ(tool(languages + quote(source)), "und\nfra\neng\neng\n");
    EXPECT_EQ(tool(languages + quote(out)), tool(languages + quote(source)));
    EXPECT_EQ(probeStreams(out, "a:0").at(0).extradata, probeStreams(source, "a:0").at(0).extradata);
    EXPECT_EQ(probeStreams(out, "v:0").at(0).extradata, keptOfAvcRecord(probeStreams(video, "v:0").at(0).extradata));
    EXPECT_EQ(decodeErrors(out), "");
    EXPECT_EQ(mediaInfo(out), mediaInfo(source));

    // Tags of the source, movie header first, 64-bit chunk offsets, brands of ".m4v".
    const std::string tags = "ffprobe -v error -show_entries format_tags=title,artist -of csv=p=0 ";
    EXPECT_EQ(tool(tags + quote(out)), tool(tags + quote(source)));
    const BoxTree tree = BoxTree::fromFile(out);
    const std::vector<std::string> top = tree.topLevelTypes();
    const auto moov = std::find(top.begin(), top.end(), "moov"), mdat = std::find(top.begin(), top.end(), "mdat");
    ASSERT_NE(moov, top.end());
    EXPECT_LT(moov, mdat);
    EXPECT_NE(tree.find("moov.trak.mdia.minf.stbl.co64"), nullptr);
}

// Where each chunk of the track-th track lies and the stretch of its media
// time it holds (seconds), from its tables.
struct Chunk {
    uint64_t offset = 0;
    double start = 0, length = 0;
    std::string handler;
};
std::vector<Chunk> chunksOf(const std::string& path, size_t track) {
    const TrackTables tables = tablesOf(path, track);
    std::vector<uint64_t> durations;
    for (const auto& [count, delta] : tables.stts) durations.insert(durations.end(), count, delta);
    std::vector<Chunk> chunks;
    size_t sample = 0;
    uint64_t time = 0;
    for (size_t chunk = 0; chunk < tables.chunkOffsets.size(); ++chunk) {
        uint32_t perChunk = 0;
        for (const auto& run : tables.stsc)
            if (run.firstChunk <= chunk + 1) perChunk = run.samplesPerChunk;
        uint64_t length = 0;
        for (uint32_t k = 0; k < perChunk && sample < durations.size(); ++k) length += durations[sample++];
        chunks.push_back({tables.chunkOffsets[chunk], double(time) / tables.timescale,
                          double(length) / tables.timescale, tables.handler});
        time += length;
    }
    return chunks;
}

// The mux writes the media of the video file and of the source in time order,
// in chunks of about half a second that alternate between the tracks, so that
// a player reads the file front to back. Optimized, the movie box moves into
// the room kept for it before the media, which stay as the mux wrote them:
// the same packets at the same places after the media data's start.
TEST(MuxerTool, InterleavesTheTracksInHalfSecondChunksAndOptimizesByMovingTheMovieBoxAlone) {
    const std::string video = videoSource(), source = transcoded();
    const std::string plain = scratchPath("plain.m4v"), optimized = scratchPath("optimized.m4v");
    const std::string inputs = " -source " + quote(source) + " -video " + quote(video);
    CommandResult r = muxerTool("-dest " + quote(plain) + inputs);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = muxerTool("-dest " + quote(optimized) + inputs + " -optimize");
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    for (const std::string& path : {plain, optimized}) {
        SCOPED_TRACE(path);
        std::vector<Chunk> chunks = chunksOf(path, 0), audio = chunksOf(path, 1);
        ASSERT_EQ(chunks.front().handler, "vide");
        ASSERT_EQ(audio.front().handler, "soun");
        // Each chunk but a track's last holds half a second, give or take a sample.
        for (const auto* track : {&chunks, &audio})
            for (size_t k = 0; k + 1 < track->size(); ++k)
                EXPECT_TRUE((*track)[k].length >= 0.45 && (*track)[k].length < 0.6)
                    << (*track)[k].handler << " chunk " << k << ": " << (*track)[k].length << " s";
        chunks.insert(chunks.end(), audio.begin(), audio.end());
        std::sort(chunks.begin(), chunks.end(), [](const Chunk& a, const Chunk& b) { return a.offset < b.offset; });
        // In file order the tracks take turns and time never goes back by
        // more than a chunk or so.
        size_t turns = 0;
        double latest = 0;
        for (size_t k = 0; k < chunks.size(); ++k) {
            if (k && chunks[k].handler != chunks[k - 1].handler) ++turns;
            EXPECT_GT(chunks[k].start, latest - 1.0) << "chunk at " << chunks[k].offset;
            latest = std::max(latest, chunks[k].start);
        }
        EXPECT_GE(turns, 20u) << "8 s in half-second chunks of two tracks";
    }

    // Optimized: the movie box first, its padding, then the media data, laid
    // out as in the plain mux.
    const std::vector<std::string> top = topLevel(optimized);
    ASSERT_GE(top.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(top.begin(), top.begin() + 4),
              (std::vector<std::string>{"ftyp", "moov", "free", "mdat"}));
    const BoxTree plainTree = BoxTree::fromFile(plain), optimizedTree = BoxTree::fromFile(optimized);
    const Box* padding = topBox(optimizedTree, "free");
    ASSERT_NE(padding, nullptr);
    EXPECT_LT(padding->size, topBox(optimizedTree, "moov")->size + 128 * 1024) << "the room kept was far too large";
    for (size_t track = 0; track < 2; ++track) {
        std::vector<uint64_t> a = tablesOf(plain, track).chunkOffsets, b = tablesOf(optimized, track).chunkOffsets;
        for (uint64_t& offset : a) offset -= topBox(plainTree, "mdat")->offset;
        for (uint64_t& offset : b) offset -= topBox(optimizedTree, "mdat")->offset;
        EXPECT_EQ(a, b) << "track " << track;
    }
    for (const char* stream : {"v:0", "a:0", "s:0"})
        EXPECT_EQ(packetsWithSizes(optimized, stream), packetsWithSizes(plain, stream)) << stream;
    EXPECT_EQ(decodeErrors(optimized), "");
}

// A plain mux is handed to the disk as it grows (see WriteBehind): one of
// several steps carries the same media as the optimized one and the source.
TEST(MuxerTool, APlainMuxOfSeveralWriteBehindStepsCarriesEveryPacket) {
    const std::string input =
        fixture("muxcli_large.mp4",
                "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=3 "
                "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -vf noise=alls=40:allf=t "
                "-c:v libx264 -preset ultrafast -bf 2 -qp 8 -g 50 -pix_fmt yuv420p -c:a aac -b:a 128k -f mp4 {out}");
    ASSERT_GT(uint64_t(fileSize(input)), 2 * muxer::WriteBehind::step);
    const std::string plain = scratchPath("plain.m4v"), optimized = scratchPath("optimized.m4v");
    const std::string inputs = " -source " + quote(input) + " -video " + quote(input);
    CommandResult r = muxerTool("-dest " + quote(plain) + inputs);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = muxerTool("-dest " + quote(optimized) + inputs + " -optimize");
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    EXPECT_EQ(allPackets(plain), allPackets(optimized));
    EXPECT_EQ(streamHash(plain), streamHash(optimized));
    EXPECT_EQ(streamHash(plain, "-map 0:v -map 0:a"), streamHash(input, "-map 0:v -map 0:a"));
    EXPECT_EQ(decodeErrors(plain), "");
}

// The text subtitles of a Matroska source come out among the video and audio
// of their time, in chunks like theirs, not after all of them at the file's
// end: in file order, time never goes back by more than the line a packet
// waits for (the next line closes it) and a chunk.
TEST(MuxerTool, InterleavesMatroskaTextSubtitlesWithTheOtherTracks) {
    const std::string source = fixture(
        "muxcli_subtitled.mkv",
        "for i in 0 1 2 3 4 5 6 7; do printf '%d\\n00:00:0%d,100 --> 00:00:0%d,700\\nLine %d\\n\\n' $((i + 1)) $i $i $i; "
        "done > {out}.srt && ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=8 "
        "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=8 -i {out}.srt -map 0 -map 1 -map 2 "
        "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 64k -c:s srt -f matroska {out}");
    const std::string out = scratchPath("subtitled.m4v");
    const CommandResult r = muxerTool("-video " + quote(source) + " -source " + quote(source) + " -dest " + quote(out));
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    std::vector<Chunk> chunks;
    size_t subtitleChunks = 0;
    for (size_t track = 0; track < 3; ++track) {
        const std::vector<Chunk> more = chunksOf(out, track);
        ASSERT_FALSE(more.empty()) << "track " << track;
        if (more.front().handler == "sbtl") subtitleChunks = more.size();
        chunks.insert(chunks.end(), more.begin(), more.end());
    }
    EXPECT_GE(subtitleChunks, 8u) << "a line a second over 8 s";
    std::sort(chunks.begin(), chunks.end(), [](const Chunk& a, const Chunk& b) { return a.offset < b.offset; });
    double latest = 0;
    for (const Chunk& chunk : chunks) {
        EXPECT_GT(chunk.start, latest - 1.6) << chunk.handler << " chunk at " << chunk.offset;
        latest = std::max(latest, chunk.start);
    }
    EXPECT_NE(chunks.back().handler, "sbtl");
}

// An MP4 file named as both "-video" and "-source" (as the application calls
// the tool) is read in decoding-time order across its tracks: the plain mux
// interleaves its video, audio and subtitles in file order, carries each
// stream's packets as they were, and its progress follows the samples written
// (the lines come at even steps of samples, so each is at most its share of
// them; 100 only at the end), not the track read first.
TEST(MuxerTool, InterleavesTheTracksOfAnMp4FileNamedAsVideoAndSource) {
    const std::string source = transcoded(), out = scratchPath("interleaved.m4v");
    const CommandResult r = muxerTool("-video " + quote(source) + " -source " + quote(source) + " -dest " + quote(out));
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    std::vector<Chunk> chunks;
    std::set<uint64_t> lastOfTrack;
    for (size_t track = 0; track < 3; ++track) {
        const std::vector<Chunk> more = chunksOf(out, track);
        ASSERT_FALSE(more.empty()) << "track " << track;
        chunks.insert(chunks.end(), more.begin(), more.end());
        lastOfTrack.insert(more.back().offset);
    }
    // In file order no chunk ends a second before one written earlier starts
    // (a subtitle chunk lasts as long as its lines and the gaps between them);
    // a track's last chunk, not full, is written when the mux ends.
    std::sort(chunks.begin(), chunks.end(), [](const Chunk& a, const Chunk& b) { return a.offset < b.offset; });
    double latest = 0;
    for (const Chunk& chunk : chunks) {
        if (!lastOfTrack.count(chunk.offset)) {
            EXPECT_GT(chunk.start + chunk.length, latest - 1.0) << chunk.handler << " chunk at " << chunk.offset;
        }
        latest = std::max(latest, chunk.start);
    }
    for (const char* stream : {"v:0", "a:0", "s:0"})
        EXPECT_EQ(packetsWithSizes(out, stream), packetsWithSizes(source, stream)) << stream;

    std::vector<int> muxing;
    for (const std::string& line : lines(r.err)) {
        int value = -1;
        if (std::sscanf(line.c_str(), "Muxing:%d%%", &value) == 1) muxing.push_back(value);
    }
    ASSERT_GE(muxing.size(), 3u) << r.err;
    EXPECT_TRUE(std::is_sorted(muxing.begin(), muxing.end())) << r.err;
    for (size_t k = 0; k + 1 < muxing.size(); ++k)
        EXPECT_LE(muxing[k], 100.0 * double(k + 1) / double(muxing.size()) + 10) << "line " << k << "\n" << r.err;
}

// Starts the tool with `arguments`, its standard error on `err` and its
// standard output on `out` (-1: /dev/null for either). The caller reaps it.
pid_t startTool(const std::vector<std::string>& arguments, int err = -1, int out = -1) {
    std::vector<char*> argv{const_cast<char*>(KELVANE_MUXER_TOOL)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(out >= 0 ? out : null, 1);
        ::dup2(err >= 0 ? err : null, 2);
        ::execv(KELVANE_MUXER_TOOL, argv.data());
        ::_exit(127);
    }
    return child;
}

// A pipe of four pages, full but for `room` bytes at the end of its last page,
// whose writes then wait: a reader that stopped reading. False when it cannot
// be made.
bool fullPipe(int fds[2], size_t room) {
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0 || ::fcntl(fds[1], F_SETPIPE_SZ, 4 * 4096) != 4 * 4096) return false;
    const std::string page(4096, '.');
    for (int k = 0; k < 3; ++k)
        if (::write(fds[1], page.data(), page.size()) != 4096) return false;
    if (::write(fds[1], page.data(), page.size() - room) != ssize_t(page.size() - room)) return false;
    return ::fcntl(fds[1], F_SETFL, 0) == 0;
}

// Bytes the tool read (read and pread calls, /proc's "rchar") in one run with
// `arguments`, and its exit status. The count is taken from the finished
// process before it is reaped.
struct CountedRun {
    int status = -1;
    uint64_t bytesRead = 0;
};
CountedRun countReads(const std::vector<std::string>& arguments) {
    const pid_t child = startTool(arguments);
    CountedRun result;
    siginfo_t info{};
    if (child < 0 || waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT) != 0) return result;
    const std::vector<uint8_t> text = readFile("/proc/" + std::to_string(child) + "/io");
    std::istringstream io(std::string(text.begin(), text.end()));
    for (std::string key; io >> key;) {
        uint64_t value = 0;
        io >> value;
        if (key == "rchar:") result.bytesRead = value;
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A Matroska file named as both "-video" and "-source" is read once (by one
// importer for both), and the result is the one two importers give.
TEST(MuxerTool, ReadsAFileNamedAsVideoAndSourceOnce) {
    const std::string input =
        fixture("muxcli_once_noisy.mkv",
                "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x360:rate=25:duration=6 "
                "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=6 -vf noise=alls=30:allf=t "
                "-c:v libx264 -preset veryfast "
                "-bf 2 -g 50 -b:v 4M -pix_fmt yuv420p -c:a aac -b:a 128k -f matroska {out}");
    const std::string copy = scratchCopy(input, "copy.mkv");  // another file: two importers
    const uint64_t size = uint64_t(fileSize(input));
    ASSERT_GT(size, 2000000u);
    const std::string once = scratchPath("once.m4v"), twice = scratchPath("twice.m4v");

    // What the tool reads besides its inputs (libraries, and under the
    // sanitizers their look at the process): a run that opens no input.
    const CountedRun idle = countReads({"-optimize", "-dest", scratchPath("none.m4v")});
    ASSERT_EQ(idle.status, 255);
    const CountedRun shared = countReads({"-video", input, "-source", input, "-dest", once});
    ASSERT_EQ(shared.status, 0);
    EXPECT_LE(shared.bytesRead, idle.bytesRead + size + size / 20 + 256 * 1024) << "of " << size;
    const CountedRun separate = countReads({"-video", input, "-source", copy, "-dest", twice});
    ASSERT_EQ(separate.status, 0);
    EXPECT_GE(separate.bytesRead, idle.bytesRead + size + size / 2) << "of " << size;

    EXPECT_EQ(allPackets(once), allPackets(twice));
    EXPECT_EQ(streamHash(once), streamHash(twice));
    EXPECT_EQ(streamHash(once, "-map 0:v -map 0:a"), streamHash(input, "-map 0:v -map 0:a"));

    // The progress lines are the muxer's own: they climb, from 0 to 100 at most.
    const CommandResult r = muxerTool("-dest " + quote(scratchPath("progress.m4v")) + " -source " + quote(input) +
                                      " -video " + quote(input));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<int> muxing;
    for (const std::string& line : lines(r.err)) {
        int value = -1;
        if (std::sscanf(line.c_str(), "Muxing:%d%%", &value) == 1) muxing.push_back(value);
    }
    ASSERT_FALSE(muxing.empty()) << r.err;
    EXPECT_TRUE(std::is_sorted(muxing.begin(), muxing.end())) << r.err;
    EXPECT_GE(muxing.front(), 0) << r.err;
    EXPECT_LE(muxing.back(), 100) << r.err;
}

// Audio languages stored as ISO 639-2/B codes (as ffmpeg writes "fre" when
// given it) keep their language through the tool: it writes the /T code of
// the same language.
TEST(MuxerTool, KeepsAudioLanguagesGivenAsBibliographicCodes) {
    const std::vector<std::pair<std::string, std::string>> codes = {
        {"fre", "fra"}, {"ger", "deu"}, {"chi", "zho"}, {"cze", "ces"}, {"dut", "nld"}};
    std::string inputs, maps, metadata;
    for (size_t i = 0; i < codes.size(); i++) {
        inputs += " -f lavfi -i sine=frequency=" + std::to_string(300 + 100 * i) + ":sample_rate=48000:duration=2";
        maps += " -map " + std::to_string(i + 1);
        metadata += " -metadata:s:a:" + std::to_string(i) + " language=" + codes[i].first;
    }
    const std::string source = fixture(
        "muxcli_b_languages.mp4",
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2" + inputs + " -map 0" + maps +
            " -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 48k" + metadata + " -f mp4 {out}");
    const std::string languages = "ffprobe -v error -select_streams a -show_entries stream_tags=language -of csv=p=0 ";
    std::string given, expected;
    for (const auto& [b, t] : codes) {
        given += b + "\n";
        expected += t + "\n";
    }
    ASSERT_EQ(tool(languages + quote(source)), given);  // ffmpeg kept the B codes

    const std::string out = scratchPath("out.m4v");
    const CommandResult r =
        muxerTool("-dest " + quote(out) + " -source " + quote(source) + " -video " + quote(videoSource()));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(tool(languages + quote(out)), expected);
}

TEST(MuxerTool, CarriesTheSourcesTagsCoverArtAndRating) {
    // AtomicParsley's tags: texts, TV numbers, media kind, the rating item and two covers.
    const std::string source = media::taggedAtomicParsley();
    const std::string out = scratchPath("tagged.m4v");
    const CommandResult r = muxerTool("-dest " + quote(out) + " -source " + quote(source) + " -video " +
                                      quote(videoSource()) + " -optimize");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> got = atomicParsleyTags(out);
    // Every item of the source but the encoding tool (the file's own) and the
    // cover art, of which the tool's tags hold one image.
    for (std::string item : atomicParsleyTags(source)) {
        if (item.find("\xC2\xA9too") != std::string::npos) continue;
        if (item.find("\"covr\"") != std::string::npos) item = "Atom \"covr\" contains: 1 piece of artwork";
        EXPECT_NE(std::find(got.begin(), got.end(), item), got.end()) << item;
    }
}

// The tool with the defaults file in `config` (a folder that need not hold
// one), so that the user's own settings never count.
CommandResult muxerToolWithDefaults(const std::string& config, const std::string& arguments) {
    return run("KELVANE_CONFIG_DIR=" + quote(config) + " " + quote(KELVANE_MUXER_TOOL) + " " + arguments);
}

// Two seconds of a 440 Hz sine through `graph` (its inputs [s48] at 48 kHz and
// [s44] at 44.1 kHz), each labelled output mapped in turn, then `tail` (codecs,
// muxer, {out}).
std::string toneFixture(const std::string& name, const std::string& graph, const std::string& tail) {
    return fixture(name,
                   "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:r=48000:d=2 -f lavfi -i "
                   "sine=f=440:r=44100:d=2 -filter_complex '[0]anull[s48];[1]anull[s44];" +
                       graph + "' " + tail);
}

// Every audio format the MP4 cannot carry, as the tool's sources hold it. FFmpeg's
// TrueHD encoder writes at most 5.1, so seven and eight channels come as FLAC.
std::string unmuxableAudioMkv() {
    return toneFixture(
        "muxcli_unmuxable.mkv",
        "[s48]asplit=4[a][b][c][d];[s44]asplit=2[m][v];"
        "[a]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[flac51];[v]pan=stereo|c0=c0|c1=c0[vorbis];"
        "[b]pan=5.1(side)|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[truehd51];"
        "[c]pan=7.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0|c6=c0|c7=c0[flac71];[d]pan=stereo|c0=c0|c1=c0[pcm]",
        "-map '[flac51]' -map '[vorbis]' -map '[m]' -map '[truehd51]' -map '[flac71]' -map '[pcm]' "
        "-c:a:0 flac -c:a:1 libvorbis -c:a:2 libmp3lame -c:a:3 truehd -c:a:4 flac -c:a:5 pcm_s24le "
        "-strict -2 -f matroska {out}");
}

struct AudioFacts {
    std::string codec;
    int channels = 0, rate = 0;
    double start = 0;               // seconds after the first video stream's start (or 0)
    double duration = 0, kbit = 0;  // kbit/s of the packets' bytes over the duration
};

// What ffprobe reports of each audio stream, in order, edit lists applied.
std::vector<AudioFacts> audioStreams(const std::string& path) {
    const double video = std::atof(streamField(path, "start_time", "v:0").c_str());
    std::vector<AudioFacts> streams;
    std::map<int, double> bytes;  // by stream index
    std::vector<int> indexes;
    // ffprobe prints the fields in its own order: index, codec, rate, channels, start, duration.
    for (const std::string& line :
         lines(tool("ffprobe -v error -select_streams a -show_entries stream=index,codec_name,"
                    "sample_rate,channels,start_time,duration -of csv=p=0 " +
                    quote(path)))) {
        AudioFacts facts;
        char codec[64] = {};
        int index = 0;
        if (std::sscanf(line.c_str(), "%d,%63[^,],%d,%d,%lf,%lf", &index, codec, &facts.rate, &facts.channels,
                        &facts.start, &facts.duration) < 5)
            continue;
        // A transport stream's streams are listed again under its program.
        if (std::find(indexes.begin(), indexes.end(), index) != indexes.end()) continue;
        facts.codec = codec;
        facts.start -= video;
        streams.push_back(facts);
        indexes.push_back(index);
    }
    for (const std::string& line : lines(tool(
             "ffprobe -v error -select_streams a -show_entries packet=stream_index,size -of csv=p=0 " + quote(path)))) {
        int index = 0, size = 0;
        if (std::sscanf(line.c_str(), "%d,%d", &index, &size) == 2) bytes[index] += size;
    }
    for (size_t i = 0; i < streams.size(); ++i)
        if (streams[i].duration > 0) streams[i].kbit = bytes[indexes[i]] * 8 / streams[i].duration / 1000;
    return streams;
}

// Seconds of audio stream `index` as ffmpeg decodes it, edit lists applied.
double decodedSeconds(const std::string& path, int index, int rate) {
    const std::string bytes = tool("ffmpeg -nostdin -v error -i " + quote(path) + " -map 0:a:" + std::to_string(index) +
                                   " -ac 1 -f s16le - | wc -c");
    return std::atof(bytes.c_str()) / 2 / rate;
}

// Seconds of the movie timeline the edits of a track fill, or of its media
// without edits.
double editedSeconds(const std::string& path, MP4TrackNumber track) {
    MP4FileRef file = MP4Read(path.c_str());
    if (!file) return 0;
    const double scale = MP4GetTimeScale(file);
    const MP4DurationValue edited = MP4GetTrackEditTotalDuration(file, track, 0);
    const double seconds = edited != MP4_NO_DURATION
                               ? double(edited) / scale
                               : double(MP4GetTrackDuration(file, track)) / MP4GetTrackTimeScale(file, track);
    MP4Close(file, 0);
    return seconds;
}

TEST(MuxerTool, ConvertsAudioTheMp4CannotCarryToAac) {
    struct Expected {
        int channels, rate;
    };
    struct Case {
        std::string source;
        std::vector<Expected> audio;  // the output's audio streams in order
    };
    const Case cases[] = {
        // FLAC 5.1, Vorbis, MP3 mono, TrueHD 5.1, FLAC 7.1, PCM: mixed down to stereo, mono stays mono.
        {unmuxableAudioMkv(), {{2, 48000}, {2, 44100}, {1, 44100}, {2, 48000}, {2, 48000}, {2, 48000}}},
        // QuickTime PCM of both byte orders and MP3.
        {toneFixture("muxcli_pcm.mov", "[s48]asplit=2[a][b];[a]pan=stereo|c0=c0|c1=c0[le];[b]anull[be];[s44]anull[mp3]",
                     "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -map 2 -map '[le]' -map '[be]' -map '[mp3]' "
                     "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a:0 pcm_s16le -c:a:1 pcm_s24be "
                     "-c:a:2 libmp3lame -f mov {out}"),
         {{2, 48000}, {1, 48000}, {1, 44100}}},
        // Blu-ray PCM in a transport stream.
        {toneFixture("muxcli_pcm.m2ts", "[s48]pan=stereo|c0=c0|c1=c0[pcm];[s44]anullsink",
                     "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -map 2 -map '[pcm]' -c:v libx264 "
                     "-preset veryfast -pix_fmt yuv420p -c:a pcm_bluray -f mpegts -mpegts_m2ts_mode 1 {out}"),
         {{2, 48000}}},
    };
    const std::string config = scratchDir();  // no defaults file: 80 kbit/s per channel
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string out = scratchPath("converted.m4v");
        const CommandResult r = muxerToolWithDefaults(
            config, "-dest " + quote(out) + " -source " + quote(c.source) + " -video " + quote(media::h264BFrames()));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err.find("Skipping"), std::string::npos) << r.err;
        const std::vector<AudioFacts> got = audioStreams(out), source = audioStreams(c.source);
        ASSERT_EQ(got.size(), c.audio.size());
        ASSERT_EQ(source.size(), c.audio.size());
        for (size_t i = 0; i < c.audio.size(); ++i) {
            SCOPED_TRACE(i);
            const AudioFacts& facts = got[i];
            const Expected& expected = c.audio[i];
            // Where the audio starts against the video (or the file), as in the source.
            EXPECT_NEAR(facts.start, source[i].start, 1024.0 / expected.rate);
            EXPECT_EQ(facts.codec, "aac");
            EXPECT_EQ(facts.channels, expected.channels);
            EXPECT_EQ(facts.rate, expected.rate);
            // As long as the source, as ffmpeg decodes it (an MP3 encoder's
            // priming included where no edit hides it): the edit hides the
            // AAC encoder's own.
            const double seconds = decodedSeconds(c.source, int(i), expected.rate);
            EXPECT_NEAR(facts.duration, seconds, 2.0 * 1024 / expected.rate);
            // The edits show each sample once: a source movie's edits are
            // moved past the priming, not joined by an edit of their own.
            EXPECT_NEAR(editedSeconds(out, MP4TrackNumber(i + 2)), seconds, 2.0 * 1024 / expected.rate);
            // A sine takes fewer bits than the encoder may spend.
            EXPECT_GT(facts.kbit, 40.0 * expected.channels);
            EXPECT_LT(facts.kbit, 100.0 * expected.channels);
        }
        EXPECT_EQ(decodeErrors(out), "");
    }
}

TEST(MuxerTool, TakesTheAudioBitRateFromTheDefaultsWithinTheEncodersRange) {
    // Noise, which takes every bit the encoder is given (up to about 120 kbit/s
    // per channel, where FFmpeg's encoder stops on its own: the ceiling of the
    // rate table is shown by the converter's tests).
    const std::string source = fixture("muxcli_noise.mkv",
                                       "ffmpeg -nostdin -v error -y -f lavfi -i "
                                       "'anoisesrc=r=48000:d=2:seed=7,pan=stereo|c0=c0|c1=c0' "
                                       "-c:a flac -f matroska {out}");
    struct Case {
        std::string setting;  // the value in the defaults file, "" for none
        double kbit;          // per channel
    };
    const Case cases[] = {{"", 80},
                          {"<integer>48</integer>", 48},
                          {"<integer>2</integer>", 16},
                          // Past what the setting takes: as if unset.
                          {"<integer>500</integer>", 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const std::string config = scratchDir();
        if (!c.setting.empty())
            writeFile(config + "/defaults.plist",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                      "<key>QXAudioBitrate</key>" +
                          c.setting + "</dict></plist>\n");
        const std::string out = scratchPath("rate.m4v");
        const CommandResult r = muxerToolWithDefaults(
            config, "-dest " + quote(out) + " -source " + quote(source) + " -video " + quote(media::h264BFrames()));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::vector<AudioFacts> streams = audioStreams(out);
        ASSERT_EQ(streams.size(), 1u);
        const AudioFacts& facts = streams[0];
        EXPECT_EQ(facts.channels, 2);
        EXPECT_NEAR(facts.kbit, 2 * c.kbit, 0.15 * 2 * c.kbit);
    }
}

// A copy of `source` in which every `find` from `from` on becomes `replacement`.
std::string damagedCopy(const std::string& source, const std::string& name, const Bytes& find, const Bytes& replacement,
                        size_t from) {
    Bytes bytes = readFile(source);
    for (size_t at = from; at + find.size() <= bytes.size(); ++at)
        if (std::equal(find.begin(), find.end(), bytes.begin() + at))
            std::copy(replacement.begin(), replacement.end(), bytes.begin() + at);
    const std::string path = scratchPath(name);
    writeFile(path, bytes);
    return path;
}

TEST(MuxerTool, SkipsAudioWithoutADecoderAndFailsOnADecoderError) {
    const std::string video = media::h264BFrames(), config = scratchDir();
    // A Vorbis track whose identification header no decoder takes: only that
    // track is left out, the source's AAC track is muxed.
    const std::string vorbis = toneFixture("muxcli_vorbis_aac.mkv", "[s44]pan=stereo|c0=c0|c1=c0[v];[s48]anull[a]",
                                           "-map '[v]' -map '[a]' -c:a:0 libvorbis -c:a:1 aac -f matroska {out}");
    const std::string badHeader =
        damagedCopy(vorbis, "badheader.mkv", {0x01, 'v', 'o', 'r', 'b', 'i', 's'}, {0x01, 'x'}, 0);
    std::string out = scratchPath("skipped.m4v");
    CommandResult r = muxerToolWithDefaults(
        config, "-dest " + quote(out) + " -source " + quote(badHeader) + " -video " + quote(video));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("Skipping track 1 (Vorbis) of " + badHeader +
                         ": Audio Converter Error: the FFmpeg decoder \"vorbis\" cannot be opened"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(lines(probe(out)).front(), lines(probe(video)).front());
    EXPECT_EQ(streamField(out, "codec_name", "a:0"), "aac");
    EXPECT_EQ(streamField(out, "codec_name", "a:1"), "");

    // FLAC whose frame headers are broken in its second half: the run stops
    // with an error, leaving no destination, instead of a gap in the audio.
    const std::string flac = toneFixture("muxcli_flac.mkv", "[s48]pan=stereo|c0=c0|c1=c0[f];[s44]anullsink",
                                         "-map '[f]' -c:a flac -f matroska {out}");
    const std::string broken =
        damagedCopy(flac, "broken.mkv", {0xFF, 0xF8}, {0xFF, 0xF8, 0xFF, 0xFF}, size_t(fileSize(flac) / 2));
    out = scratchPath("failed.m4v");
    r = muxerToolWithDefaults(config, "-dest " + quote(out) + " -source " + quote(broken) + " -video " + quote(video));
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    EXPECT_NE(r.out.find("Error:"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("Muxing:Complete"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(out));
}

TEST(MuxerTool, LoadsFFmpegOnlyForASourceThatNeedsItAndFailsWithoutItsMediaModule) {
    const std::string video = media::h264BFrames(), config = scratchDir();
    const std::string flac = toneFixture("muxcli_flac.mkv", "[s48]pan=stereo|c0=c0|c1=c0[f];[s44]anullsink",
                                         "-map '[f]' -c:a flac -f matroska {out}");
    const std::string mov =
        toneFixture("muxcli_aac.mov", "[s48]anull[a];[s44]anullsink", "-map '[a]' -c:a aac -f mov {out}");
    // The libraries the loader maps, as it tells them.
    const auto runLogged = [&](const std::string& tool, const std::string& source, const std::string& out) {
        return run("LD_DEBUG=files KELVANE_CONFIG_DIR=" + quote(config) + " " + quote(tool) + " -dest " + quote(out) +
                   " -source " + quote(source) + " -video " + quote(video));
    };
    struct Case {
        std::string source;
        bool needsFFmpeg;
    };
    // A transcode's picture beside the film's: FFmpeg compares their content
    // to find where the film's picture goes. A sound of another file needs
    // nothing of it.
    for (const Case& c : {Case{media::aacM4a(), false}, Case{transcoded(), true}, Case{flac, true}, Case{mov, true}}) {
        SCOPED_TRACE(c.source);
        const CommandResult r = runLogged(KELVANE_MUXER_TOOL, c.source, scratchPath("loaded.m4v"));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err.find("Kelvane_Zorv_Media.so") != std::string::npos, c.needsFFmpeg);
        EXPECT_EQ(r.err.find("libavcodec") != std::string::npos, c.needsFFmpeg);
        EXPECT_EQ(r.err.find("libtesseract") != std::string::npos, c.needsFFmpeg);
    }

    // A tool without its module still muxes what needs no FFmpeg (a
    // transcode's picture keeps the place its times give it, and a line says
    // why), and fails a source that needs it with the loader's reason,
    // writing nothing.
    const std::string alone = scratchDir() + "/Kelvane_Zorv_Muxer";
    std::filesystem::copy_file(KELVANE_MUXER_TOOL, alone);
    const std::string plain = scratchPath("alone.m4v");
    CommandResult r = runLogged(alone, transcoded(), plain);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(streamField(plain, "codec_name", "a:0"), "aac");
    EXPECT_NE(r.err.find("Warning: " + video + ": where its picture lies against " + transcoded() +
                         " could not be found from their content (The tool's media module cannot be loaded: "),
              std::string::npos)
        << r.err;
    for (const std::string& source : {flac, mov}) {
        SCOPED_TRACE(source);
        const std::string out = scratchPath("alone-failed.m4v");
        r = runLogged(alone, source, out);
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.out.find("Error:"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("The tool's media module cannot be loaded: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Kelvane_Zorv_Media.so"), std::string::npos) << r.out;
        EXPECT_FALSE(fileExists(out));
    }
}

// The names in a folder, sorted, one a line.
std::string folderListing(const std::string& dir) { return run("ls -A " + quote(dir)).out; }

// Text of `bytes` bytes for a tag: words, so that it reads as one.
std::string longText(size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += "word" + std::to_string(text.size() % 97) + " ";
    text.resize(bytes);
    return text;
}

// The lengths of the Name, Long Description and Comments of an MP4 file.
std::vector<size_t> longTagLengths(const std::string& path) {
    std::vector<size_t> lengths;
    MP4FileRef file = MP4Read(path.c_str());
    if (!file) return lengths;
    MP4Tags* tags = MP4TagsAlloc();
    if (tags && MP4TagsFetch(tags, file))
        for (const char* text : {tags->name, tags->longDescription, tags->comments})
            lengths.push_back(text ? std::strlen(text) : 0);
    MP4TagsFree(tags);
    MP4Close(file, 0);
    return lengths;
}

// Hostile inputs, each named as the source or the video file of an optimized
// mux. One that gives nothing is refused with an "Error:" line naming it, and
// the user's destination stays as it was; one that lies in a part the tool
// can leave out or shorten is muxed with a warning on standard error, into a
// file of a sane size. Standard output holds nothing but the protocol: the
// one "Error:" line of a refusal, nothing after a mux (the library's own log
// lines go to standard error).
TEST(MuxerTool, RefusesAnInputThatGivesNothingAndMuxesOneThatLiesInPartWithAWarning) {
    const std::string video = videoSource(), source = transcoded();
    const std::string dir = scratchDir();
    const auto write = [&dir](const std::string& name, const std::string& bytes) {
        writeFile(dir + "/" + name, bytes);
        return dir + "/" + name;
    };
    const std::string empty = write("empty.mp4", ""), emptyMkv = write("empty.mkv", "");
    std::string noise(4096, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
    const std::string randomMkv = write("random.mkv", noise), randomMp4 = write("random.mp4", noise),
                      randomMov = write("random.mov", noise), unknownKind = write("random.xyz", noise);
    // 50 KB of random bytes as raw AAC: chance syncwords, no stream of frames.
    std::string random(50000, '\0');
    uint32_t state = 1;
    for (char& byte : random) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 23);
    }
    const std::string randomAac = write("random.aac", random);
    std::filesystem::create_directory(dir + "/folder.mp4");
    // FIFOs that nobody writes: opening one to read would wait for ever.
    const std::string fifoMkv = dir + "/fifo.mkv", fifoMp4 = dir + "/fifo.mp4";
    ASSERT_EQ(::mkfifo(fifoMkv.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(fifoMp4.c_str(), 0600), 0);
    // A Matroska file cut after 30 % of its bytes, inside a cluster.
    const Bytes fullMkv =
        readFile(fixture("muxcli_tocut.mkv",
                         "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=10 "
                         "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 -c:v libx264 "
                         "-preset veryfast -pix_fmt yuv420p -c:a aac -f matroska {out}"));
    const std::string cutMkv =
        write("cut.mkv", std::string(fullMkv.begin(), fullMkv.begin() + long(fullMkv.size() * 3 / 10)));
    // An MP4 with its index at the end, cut before it.
    const Bytes whole = readFile(media::h264Aac());
    const std::string cut = dir + "/cut.mp4";
    writeFile(cut, Bytes(whole.begin(), whole.begin() + long(whole.size() * 6 / 10)));
    // An MP4 whose movie box (the last box) claims 5000 bytes more than the file has.
    const std::string longMoov = scratchCopy(source, "longmoov.m4v");
    const BoxTree longMoovTree = BoxTree::fromFile(longMoov);
    const Box* moov = topBox(longMoovTree, "moov");
    ASSERT_NE(moov, nullptr);
    ASSERT_EQ(moov->offset + moov->size, uint64_t(fileSize(longMoov)));
    patch32(longMoov, moov->offset, uint32_t(moov->size + 5000));
    const std::string hevc = fixture("muxcli_hevc.mp4",
                                     "ffmpeg -nostdin -v error -y -f lavfi -i "
                                     "testsrc=size=160x120:rate=25:duration=1 -c:v libx265 "
                                     "-x265-params log-level=error -tag:v hvc1 -f mp4 {out}");
    const std::string prores = fixture("muxcli_prores.mov",
                                       "ffmpeg -nostdin -v error -y -f lavfi -i "
                                       "testsrc=size=160x120:rate=25:duration=1 -c:v prores_ks "
                                       "-profile:v 0 -f mov {out}");
    // A source of which no track can be muxed: Vorbis whose header no decoder takes.
    const std::string vorbis =
        damagedCopy(toneFixture("muxcli_vorbis.mkv", "[s44]pan=stereo|c0=c0|c1=c0[v];[s48]anullsink",
                                "-map '[v]' -c:a libvorbis -f matroska {out}"),
                    "badheader.mkv", {0x01, 'v', 'o', 'r', 'b', 'i', 's'}, {0x01, 'x'}, 0);
    // Subtitle times past the 32-bit milliseconds of a subtitle track: 2^32 ms
    // (which would wrap to 0) and a number of hours past 2^32 (to 852 h).
    const std::string farCues = write("far.srt",
                                      "1\n00:00:01,000 --> 00:00:02,000\nIn time\n\n"
                                      "2\n1193:02:47,296 --> 1193:02:48,000\nWraps to 0\n\n"
                                      "3\n99999999999:00:00,000 --> 99999999999:00:01,000\nWraps to 852 h\n\n");
    // One cue 1,000 hours in, beside 10 s of video: as an SRT file, and as a
    // Matroska file whose segment (so every track) lasts until that cue.
    const std::string lateCue = write("late.srt", "1\n1000:00:00,000 --> 1000:00:02,000\nLate\n\n");
    const std::string lateMkv = fixture(
        "muxcli_late_cue.mkv",
        "printf '1\\n1000:00:00,000 --> 1000:00:02,000\\nLate\\n\\n' > {out}.srt && ffmpeg -nostdin -v error -y "
        "-f lavfi -i testsrc=size=160x120:rate=25:duration=10 -i {out}.srt -map 0 -map 1 -c:v libx264 "
        "-preset veryfast -pix_fmt yuv420p -c:s srt -f matroska {out}");
    // Tag texts of 1 MB, which the library stores whole.
    const std::string longTags = scratchCopy(source, "longtags.m4v");
    {
        MP4FileRef file = MP4Modify(longTags.c_str(), 0);
        ASSERT_NE(file, nullptr);
        MP4Tags* tags = MP4TagsAlloc();
        ASSERT_TRUE(MP4TagsFetch(tags, file));
        const std::string text = longText(1 << 20);
        MP4TagsSetName(tags, text.c_str());
        MP4TagsSetLongDescription(tags, text.c_str());
        MP4TagsSetComments(tags, text.c_str());
        ASSERT_TRUE(MP4TagsStore(tags, file));
        MP4TagsFree(tags);
        ASSERT_TRUE(MP4Close(file, 0));
    }
    ASSERT_EQ(longTagLengths(longTags), (std::vector<size_t>{1 << 20, 1 << 20, 1 << 20}));

    struct Case {
        std::string video, source;
        std::string refused;  // the input the error line names; empty when the mux goes through
        // Parts of the error line, or of the warnings on standard error.
        std::vector<std::string> reasons;
        std::function<void(const std::string& out)> check = {};  // of the finished file
    };
    const Case cases[] = {
        {randomMkv, empty, randomMkv, {"not a matroska file"}},  // neither input readable
        {video, empty, empty, {"could not be opened"}},
        {emptyMkv, source, emptyMkv, {"could not be opened"}},
        {video, randomMp4, randomMp4, {"could not be opened"}},
        {randomMov, source, randomMov, {"Failed to open the file"}},
        {video, unknownKind, unknownKind, {"no files of this kind"}},
        {video, randomAac, randomAac, {"no valid frame"}},
        {video, dir + "/missing.m4v", dir + "/missing.m4v", {"No such file or directory"}},
        {dir + "/folder.mp4", source, dir + "/folder.mp4", {"folder"}},
        {video, fifoMkv, fifoMkv, {"FIFO"}},
        {fifoMp4, source, fifoMp4, {"FIFO"}},
        {video, cut, cut, {"could not be opened"}},
        {cutMkv, source, cutMkv, {"ends inside a cluster or a frame"}},
        {video, media::fragmented(), media::fragmented(), {"movie fragments"}},
        {media::fragmented(), source, media::fragmented(), {"movie fragments"}},
        {hevc, source, hevc, {"cannot be muxed"}},
        {prores, source, prores, {"no video track that the tool can mux"}},
        {video, vorbis, vorbis, {"none of its tracks can be muxed"}},
        // Muxed, the library's warning on standard error.
        {video, longMoov, "", {"invalid atom size"}},
        // The cues past the clock are dropped, each named; the one in time stays.
        {video,
         farCues,
         "",
         {"cue 2 (\"1193:02:47,296 --> 1193:02:48,000\") is dropped",
          "cue 3 (\"99999999999:00:00,000 --> 99999999999:00:01,000\") is dropped"},
         [](const std::string& out) {
             EXPECT_EQ(tool("ffprobe -v error -select_streams s -show_entries packet=pts_time,size -of csv=p=0 " +
                            quote(out)),
                       "0.000000,2\n1.000000,9\n");
         }},
        // However late its last cue, a subtitle track leaves room for a few samples.
        {lateMkv, lateCue, "", {}},
        {lateMkv, lateMkv, "", {}},
        // Tag texts are kept up to 256 KiB, each shortening said.
        {video,
         longTags,
         "",
         {"Shortened tag \"Name\" of " + longTags + ": 1048576 bytes, of which the first 262144 are kept.",
          "Shortened tag \"Long Description\"", "Shortened tag \"Comments\""},
         [](const std::string& out) {
             EXPECT_EQ(longTagLengths(out), (std::vector<size_t>{256 * 1024, 256 * 1024, 256 * 1024}));
         }},
    };
    const std::string out = scratchPath("film.m4v");
    const std::string users = "the user's film, which no failed run may touch";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.video + " + " + c.source);
        writeFile(out, users);
        const CommandResult r = muxerTool("-dest " + quote(out) + " -source " + quote(c.source) + " -video " +
                                          quote(c.video) + " -optimize");
        EXPECT_EQ(folderListing(std::filesystem::path(out).parent_path().string()), "film.m4v\n");
        if (c.refused.empty()) {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.substr(r.err.rfind("Muxing:")), "Muxing:Complete\n");
            for (const std::string& reason : c.reasons) EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
            EXPECT_LT(fileSize(out), 10 << 20);
            EXPECT_EQ(decodeErrors(out), "");
            if (c.check) c.check(out);
            continue;
        }
        EXPECT_EQ(r.status, 255) << r.out << r.err;
        const size_t error = r.out.find("Error:");
        ASSERT_NE(error, std::string::npos) << r.out;
        const std::string line = r.out.substr(error, r.out.find('\n', error) - error);
        EXPECT_EQ(r.out, line + "\n");
        EXPECT_EQ(line.rfind("Error:" + c.refused + ": ", 0), 0u) << line;
        for (const std::string& reason : c.reasons) EXPECT_NE(line.find(reason), std::string::npos) << line;
        EXPECT_EQ(r.err.find("Muxing:Complete"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(out), Bytes(users.begin(), users.end()));
    }

    // A mux needs both inputs; a command line without inputs only optimizes,
    // and only a regular file.
    CommandResult r = muxerTool("-dest " + quote(out) + " -source " + quote(source));
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("Error:no -video file was given"), std::string::npos) << r.out;
    r = muxerTool("-dest " + quote(fifoMp4) + " -optimize");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Error:the mp4 file could not be opened.\n\n");
    const std::string film = scratchCopy(media::h264Aac(), "film.m4v");
    r = muxerTool("-dest " + quote(film) + " -optimize");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.substr(r.err.rfind("Muxing:")), "Muxing:Complete\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(streamHash(film), streamHash(media::h264Aac()));
}

// A silent film, as the application muxes it: the transcode holds its video
// alone. Nothing of it is lost: the result is the video file's video with the
// transcode's tags.
TEST(MuxerTool, MuxesASilentFilm) {
    const std::string video = videoSource();
    const std::string silent =
        fixture("muxcli_silent.m4v",
                "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=8 "
                "-c:v libx264 -preset veryfast -pix_fmt yuv420p -metadata title='Silent' "
                "-f mp4 {out}");
    const std::string out = scratchPath("silent.m4v");
    const CommandResult r =
        muxerTool("-dest " + quote(out) + " -source " + quote(silent) + " -video " + quote(video) + " -optimize");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.substr(r.err.rfind("Muxing:")), "Muxing:Complete\n");
    EXPECT_EQ(tool("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " + quote(out)), "video\n");
    EXPECT_EQ(streamHash(out), streamHash(video, "-map 0:v:0"));
    EXPECT_EQ(ffprobeTags(out)["title"], "Silent");
}

// Every kind of file the tool reads, empty or one byte long (a NUL; for text,
// also the DOS end-of-file mark a stray editor leaves), named as the source, as the
// video file and as both: each run fails naming that file, and the user's
// destination stays as it was. (A suite of its own: its hundred runs of the
// tool are a CTest entry beside the other tool tests.)
TEST(MuxerToolEmptyInputs, RefusesEmptyAndOneByteInputsOfEveryKind) {
    const std::string video = videoSource(), source = transcoded();
    const std::string dir = scratchDir(), outDir = scratchDir();
    const std::string out = outDir + "/film.m4v";
    const std::string users = "the user's film, which no failed run may touch";
    const char* const extensions[] = {"mkv", "mka", "mks", "mp4", "m4v",  "m4a", "srt",  "smi",
                                      "scc", "ac3", "aac", "264", "h264", "mov", "m2ts", "mts"};
    const std::pair<const char*, std::string> contents[] = {
        {"empty", ""}, {"nul", std::string(1, '\0')}, {"eof", "\x1a"}};
    for (const char* extension : extensions)
        for (const auto& [name, bytes] : contents) {
            // The end-of-file mark only where it is text's.
            if (bytes == "\x1a" && std::string_view("srt smi scc").find(extension) == std::string_view::npos) continue;
            const std::string input = dir + "/" + name + "." + extension;
            writeFile(input, bytes);
            const std::pair<std::string, std::string> roles[] = {{video, input}, {input, source}, {input, input}};
            for (const auto& [videoFile, sourceFile] : roles) {
                SCOPED_TRACE("-video " + videoFile + " -source " + sourceFile);
                writeFile(out, users);
                const CommandResult r = muxerTool("-dest " + quote(out) + " -source " + quote(sourceFile) + " -video " +
                                                  quote(videoFile) + " -optimize");
                EXPECT_EQ(r.status, 255) << r.out << r.err;
                const size_t error = r.out.find("Error:");
                ASSERT_NE(error, std::string::npos) << r.out << r.err;
                EXPECT_EQ(r.out.compare(error, 7 + input.size(), "Error:" + input + ":"), 0) << r.out;
                EXPECT_EQ(r.err.find("Muxing:Complete"), std::string::npos) << r.err;
                EXPECT_EQ(readFile(out), Bytes(users.begin(), users.end()));
                EXPECT_EQ(folderListing(outDir), "film.m4v\n");
            }
        }
}

// A destination that is no regular file is refused before anything is
// muxed, naming the cause, and it and everything beside it stay as they were:
// a folder (or a link to one, or a name that ends in a slash), a FIFO (or a
// link to one) and a device node (a copy of the null device, where the system
// lets the tests make one). Before, a folder's whole film was muxed and the
// rename failed at the end, and a FIFO or a device node was replaced by a file
// holding the film (run as root, "-dest /dev/null" replaced the null device).
TEST(MuxerTool, ADestinationThatIsNoRegularFileIsRefusedAtOnce) {
    const std::string dir = scratchDir();
    const std::string folder = dir + "/Films";
    std::filesystem::create_directory(folder);
    writeFile(folder + "/kept.m4v", std::string("the user's film"));
    std::filesystem::create_directory_symlink(folder, dir + "/link");
    ASSERT_EQ(::mkfifo((dir + "/fifo.m4v").c_str(), 0644), 0);
    std::filesystem::create_symlink(dir + "/fifo.m4v", dir + "/fifolink.m4v");
    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    const bool node = ::mknod((dir + "/null.m4v").c_str(), S_IFCHR | 0666, null.st_rdev) == 0;
    // What stands in a folder: each entry's name, kind and inode, so that one
    // replaced by another of its kind shows.
    const auto standing = [](const std::string& where) {
        std::string entries;
        for (const std::string& name : lines(folderListing(where))) {
            struct stat info {};
            ::lstat((where + "/" + name).c_str(), &info);
            entries += name + " " + std::to_string(info.st_mode & S_IFMT) + " " + std::to_string(info.st_ino) + " " +
                       std::to_string(info.st_rdev) + "\n";
        }
        return entries;
    };
    const std::string before = standing(dir), inside = standing(folder);
    const std::string mux = " -source " + quote(transcoded()) + " -video " + quote(videoSource());
    const std::string isFolder = "Is a directory", isFifo = "it is a FIFO (named pipe), not a regular file";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {folder, isFolder},
        {folder + "/", isFolder},
        {dir + "/link", isFolder},
        {dir + "/new.m4v/", isFolder},
        {dir + "/fifo.m4v", isFifo},
        {dir + "/fifolink.m4v", isFifo},
        {dir + "/null.m4v", "it is a device, not a regular file"},
    };
    for (const auto& [dest, cause] : cases) {
        if (!node && dest == dir + "/null.m4v") continue;
        for (const char* optimize : {"", " -optimize"}) {
            SCOPED_TRACE(dest + optimize);
            const CommandResult r = muxerTool("-dest " + quote(dest) + mux + optimize);
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.out, "Error:cannot write " + dest + ": " + cause + "\n");
            EXPECT_EQ(r.err, "Muxing:Started\n");  // nothing was muxed
            EXPECT_EQ(standing(dir), before);
            EXPECT_EQ(standing(folder), inside);
        }
    }
    if (!node) GTEST_SKIP() << "the system refused to make a device node: that case was not run";
}

// The permission bits, owner and group of a file.
struct Ownership {
    unsigned mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    bool operator==(const Ownership&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Ownership& o) {
    return out << std::oct << o.mode << std::dec << " " << o.owner << ":" << o.group;
}
Ownership ownershipOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {unsigned(info.st_mode & 07777), info.st_uid, info.st_gid};
}

// A destination the tool replaces keeps its permissions and, where the user
// may change them, its owner and group; one the user may not write is
// refused and left as it was. The tests run as root, whom the system lets
// write anything: for a file the user owns, the tool takes the owner write
// bit at its word, so a read-only file of one's own is refused by root too.
TEST(MuxerTool, AReplacedDestinationKeepsItsPermissionsAndAReadOnlyOneIsRefused) {
    const std::string video = videoSource(), source = transcoded();
    const std::string dir = scratchDir();
    const std::string out = dir + "/private.m4v";
    const std::string mux = "-dest " + quote(out) + " -source " + quote(source) + " -video " + quote(video);
    const bool root = ::geteuid() == 0;
    // The user's film: an MP4 file, so that it can be optimized too.
    const auto userFile = [&out, &source](unsigned mode, bool otherOwner) {
        std::filesystem::remove(out);
        std::filesystem::copy_file(source, out);
        // Root may give the file to someone else, and the new file follows.
        if (otherOwner) {
            EXPECT_EQ(::chown(out.c_str(), 4321, 4322), 0);
        }
        ::chmod(out.c_str(), mode);
        return ownershipOf(out);
    };
    for (const std::string& arguments : {mux, mux + " -optimize"})
        for (const unsigned mode : {0600u, 0640u}) {
            SCOPED_TRACE(arguments + " " + std::to_string(mode));
            const Ownership before = userFile(mode, root);
            const CommandResult r = muxerTool(arguments);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(ownershipOf(out), before);
            EXPECT_NE(BoxTree::fromFile(out).find("moov"), nullptr);
            EXPECT_EQ(folderListing(dir), "private.m4v\n");
        }
    // Optimizing a destination in place keeps them too.
    const Ownership before = userFile(0600, root);
    CommandResult r = muxerTool("-dest " + quote(out) + " -optimize");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ownershipOf(out), before);

    for (const std::string& arguments : {mux, mux + " -optimize", "-dest " + quote(out) + " -optimize"}) {
        SCOPED_TRACE(arguments);
        const Ownership readOnly = userFile(0444, false);
        const Bytes users = readFile(out);
        r = muxerTool(arguments);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out.rfind("Error:cannot write " + out + ": Permission denied", 0), 0u) << r.out;
        EXPECT_EQ(r.err.find("Muxing:Complete"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(out), users);
        EXPECT_EQ(ownershipOf(out), readOnly);
        EXPECT_EQ(folderListing(dir), "private.m4v\n");
    }
}

TEST(MuxerTool, ANormalRunPrintsNoWarnings) {
    const std::string out = scratchPath("quiet.m4v");
    const CommandResult r = muxerTool("-dest " + quote(out) + " -source " + quote(transcoded()) + " -video " +
                                      quote(videoSource()) + " -optimize");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    for (const std::string& line : lines(r.err))
        EXPECT_TRUE(line.rfind("Muxing:", 0) == 0 || line.rfind("Optimizing:", 0) == 0) << line;
}

TEST(MuxerTool, ASampleLargerThanItsFileFailsTheRunAtOnce) {
    // One sample size of the audio made far larger than the file.
    const std::string source = scratchCopy(media::aacM4a(), "oversized.m4a");
    const BoxTree tree = BoxTree::fromFile(source);
    const Box* stsz = tree.find("moov.trak.mdia.minf.stbl.stsz");
    ASSERT_NE(stsz, nullptr);
    patch32(source, stsz->payloadOffset() + 12 + 4 * 20, 0x7FFFFF00);
    const std::string out = scratchPath("oversized.m4v");
    const CommandResult r =
        muxerTool("-dest " + quote(out) + " -source " + quote(source) + " -video " + quote(videoSource()));
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    EXPECT_NE(
        r.out.find("Error:Sample 21 of track 1 of " + source + " claims 2147483392 bytes, more than the file holds"),
        std::string::npos)
        << r.out;
    EXPECT_FALSE(fileExists(out));
    EXPECT_EQ(folderListing(std::filesystem::path(out).parent_path().string()), "");
}

// Damage inside a Matroska source costs no more than the damaged part, and
// never without a word: a block whose lace count (256, in each kind of
// lacing) runs past its sizes is dropped alone, its cluster's other blocks
// and every other track kept, and a cluster whose size byte was broken is
// skipped up to the next cluster; each is told on standard error with its
// track and time, the run succeeds, and standard output stays empty. Damage
// that skips more than a twentieth of the file fails the run, the user's
// file as it was: what is left is not the film.
TEST(MuxerTool, DamagedMatroskaBlocksAndClustersCostOnlyThemselvesAndAreTold) {
    // 60 s of 24 fps video in clusters of 2 s; mkvmerge laces the AAC (Xiph).
    const std::string made = fixture("muxcli_tolace60.mp4",
                                     "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=24:duration=60 "
                                     "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 -c:v libx264 "
                                     "-preset veryfast -g 48 -pix_fmt yuv420p -c:a aac -b:a 64k -f mp4 {out}");
    const std::string laced = fixture("muxcli_laced60.mkv", "mkvmerge -q -o {out} " + quote(made));
    const Bytes original = readFile(laced);
    const std::vector<MatroskaCluster> clusters = matroskaClusters(original);
    ASSERT_GE(clusters.size(), 3u);
    const int videoPackets = packetCount(laced, "v:0"), audioPackets = packetCount(laced, "a:0");
    // The third audio block of the second cluster, laced, of a size no 256 frames divide.
    std::vector<MatroskaBlock> audio;
    for (const MatroskaBlock& block : clusters[1].blocks)
        if (block.track == 2) audio.push_back(block);
    ASSERT_GE(audio.size(), 3u);
    const MatroskaBlock block = audio[2];
    ASSERT_EQ(original[block.flags] & 0x06, 0x02) << "Xiph lacing";
    const int laceFrames = original[block.flags + 1] + 1;
    int clusterVideo = 0;
    for (const MatroskaBlock& b : clusters[1].blocks) clusterVideo += b.track == 1;
    char time[32];
    std::snprintf(time, sizeof time, "%.3f s", double(block.timeMs) / 1000);

    struct Case {
        const char* name;
        size_t at;
        uint8_t byte;    // written there
        uint8_t lacing;  // and the block's lacing bits, when not 0
        int videoLost, audioLost;
        std::string says;
    };
    const std::string dropped =
        std::string("the block of track 2 (AAC) at ") + time + " is dropped: its lace sizes do not fit it";
    const Case cases[] = {
        {"Xiph lace of 256", block.flags + 1, 0xFF, 0x02, 0, laceFrames, dropped},
        {"fixed lace of 256", block.flags + 1, 0xFF, 0x04, 0, laceFrames, dropped},
        {"EBML lace of 256", block.flags + 1, 0xFF, 0x06, 0, laceFrames, dropped},
        // A size field one byte shorter: the cluster ends long before its blocks.
        {"cluster size", clusters[1].sizeField, uint8_t(0x80 >> (clusters[1].sizeLength - 2)), 0, clusterVideo, -1,
         " is skipped up to the cluster at byte " + std::to_string(clusters[2].at) +
             ": the frames of every track from "},
    };
    ASSERT_GE(clusters[1].sizeLength, 2u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = original;
        bytes[c.at] = c.byte;
        if (c.lacing) bytes[block.flags] = uint8_t((bytes[block.flags] & ~0x06) | c.lacing);
        const std::string source = scratchPath("damaged.mkv"), out = scratchPath("damaged.m4v");
        writeFile(source, bytes);
        const CommandResult r = muxWhole(source, out);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        const size_t warning = r.err.find("Warning: " + source + ": ");
        ASSERT_NE(warning, std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says, warning), std::string::npos) << r.err;
        EXPECT_EQ(packetCount(out, "v:0"), videoPackets - c.videoLost);
        if (c.audioLost >= 0) {
            EXPECT_EQ(packetCount(out, "a:0"), audioPackets - c.audioLost);
        } else {  // what the skipped cluster held
            EXPECT_LT(packetCount(out, "a:0"), audioPackets);
        }
        EXPECT_EQ(decodeErrors(out), "");
    }

    // The size fields of four clusters broken: four clusters skipped.
    ASSERT_GE(clusters.size(), 9u);
    Bytes bytes = original;
    for (const size_t k : {1, 3, 5, 7}) {
        ASSERT_GE(clusters[k].sizeLength, 2u);
        bytes[clusters[k].sizeField] = uint8_t(0x80 >> (clusters[k].sizeLength - 2));
    }
    const std::string source = scratchPath("damaged.mkv"), out = scratchPath("damaged.m4v");
    writeFile(source, bytes);
    const std::string users = "the user's film";
    writeFile(out, users);
    const CommandResult r = muxWhole(source, out);
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_EQ(r.out.rfind("Error:" + source + ": damaged data cost ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" bytes, more than a twentieth: the film would be muxed with parts of it missing.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(readFile(out), Bytes(users.begin(), users.end()));
}

// Lossless noise in 1080p (3 frames of about 5 MB each, more than the 4 MiB
// other cluster elements may have) beside AAC, as Matroska: an intra-only
// master's frames are muxed whole, without a warning. A source whose video
// track gives no frame at all fails the run with a line naming it, instead
// of a film without a picture passing for whole; the user's file stays.
TEST(MuxerTool, MatroskaFramesOver4MiBAreMuxedWholeAndATrackWithoutFramesFailsTheRun) {
    const std::string large =
        fixture("muxcli_largeframes.mkv",
                "ffmpeg -nostdin -v error -y -f lavfi -i \"nullsrc=s=1920x1080:r=25:d=0.12,geq=lum='random(1)*255':"
                "cb='random(2)*255':cr='random(3)*255'\" -f lavfi -i sine=f=440:r=48000:d=0.12 -c:v libx264 "
                "-preset ultrafast -qp 0 -pix_fmt yuv420p -c:a aac -f matroska {out}");
    const std::string out = scratchPath("large.m4v");
    const CommandResult r = muxWhole(large, out);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
    ASSERT_EQ(packetCount(large, "v:0"), 3);
    EXPECT_EQ(packetCount(out, "v:0"), 3);
    EXPECT_EQ(packetCount(out, "a:0"), packetCount(large, "a:0"));
    EXPECT_EQ(streamHash(out, "-map 0:v"), streamHash(large, "-map 0:v"));

    // The same track header with every frame dropped.
    const std::string pictureless =
        fixture("muxcli_noframes.mkv", "ffmpeg -nostdin -v error -y -i " + quote(transcoded()) +
                                           " -map 0:v -map 0:a -c copy -bsf:v noise=drop=1 "
                                           "-f matroska {out}");
    const std::string users = "the user's film";
    writeFile(out, users);
    const CommandResult none = muxWhole(pictureless, out);
    EXPECT_EQ(none.status, 255) << none.err;
    EXPECT_EQ(none.out, "Error:" + pictureless +
                            ": its video track 1 (H.264) gave no frame: the file is damaged, or holds none of it, and "
                            "the film would pass for whole without it.\n");
    EXPECT_EQ(none.err.find("Muxing:Complete"), std::string::npos) << none.err;
    EXPECT_EQ(readFile(out), Bytes(users.begin(), users.end()));
    EXPECT_EQ(temporariesBeside(out), std::vector<std::string>{});
}

// ---- Films of many hours ----

constexpr uint64_t hourMs = 3600 * 1000;

// A Matroska film of real tiny H.264 pictures (64x64, each a key frame, from
// a short encode) shown at the times given (ms), the last one for
// `lastMs`: a film of many hours in a few kilobytes.
std::string picturesAt(const std::string& name, const std::vector<uint64_t>& timesMs, uint64_t lastMs) {
    using namespace ebml;
    const std::string encoded =
        fixture("muxcli_pictures64.mkv",
                "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x64:rate=1:duration=4 -c:v libx264 "
                "-preset ultrafast -g 1 -bf 0 -pix_fmt yuv420p -f matroska {out}");
    const Bytes bytes = readFile(encoded);
    std::vector<Bytes> frames;
    for (const MatroskaCluster& cluster : matroskaClusters(bytes))
        for (const MatroskaBlock& block : cluster.blocks)
            frames.emplace_back(bytes.begin() + std::ptrdiff_t(block.flags + 1),
                                bytes.begin() + std::ptrdiff_t(block.end));
    EXPECT_GE(frames.size(), timesMs.size());
    Bytes clusters;
    for (size_t i = 0; i < timesMs.size() && i < frames.size(); ++i) {
        const Bytes& frame = frames[i];
        clusters =
            cat({clusters, i + 1 < timesMs.size()
                               ? cluster(timesMs[i], {simpleBlock(1, 0, 0x80, frame)})
                               : cluster(timesMs[i], {el(0xA0, cat({block(1, 0, 0, frame), u(0x9B, lastMs)}))})});
    }
    const Bytes video = el(0xE0, cat({u(0xB0, 64), u(0xBA, 64)}));
    const std::string path = scratchPath(name);
    writeFile(path,
              file({info(1000000, double(timesMs.back() + lastMs)),
                    tracks({track(1, 1, "V_MPEG4/ISO/AVC", cat({el(0x63A2, matroskaCodecPrivate(encoded)), video}))}),
                    clusters}));
    return path;
}

// The version of the first box at that path of an MP4 file.
int boxVersion(const std::string& path, const std::string& box) {
    const BoxTree tree = BoxTree::fromFile(path);
    const Box* found = tree.find(box);
    return found ? tree.payload(*found).at(0) : -1;
}

// A film of 12.5 hours (its video at the time scale of 100000 that the tool
// gives Matroska video: more than the 32 bits of a version-0 media header
// count) is muxed whole: every frame at its time, the whole duration, the
// media header alone in version 1; and the run says nothing but its progress.
// A short film keeps version 0 everywhere.
TEST(MuxerTool, MuxesAFilmOfTwelveAndAHalfHoursWhole) {
    const std::string film = picturesAt("longfilm.mkv", {0, 4 * hourMs, 8 * hourMs, 12 * hourMs + 1799000}, 1000);
    const std::string out = scratchPath("longfilm.m4v");
    const CommandResult r = muxWhole(film, out);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    for (const std::string& line : lines(r.err))
        EXPECT_TRUE(line.rfind("Muxing:", 0) == 0 || line.rfind("Optimizing:", 0) == 0) << line;
    EXPECT_EQ(packets(out),
              "0,0,1440000000,K_\n"
              "1440000000,1440000000,1440000000,K_\n"
              "2880000000,2880000000,1619900000,K_\n"
              "4499900000,4499900000,100000,K_\n");
    EXPECT_EQ(streamField(out, "duration"), "45000.000000");
    EXPECT_EQ(tool("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quote(out)), "45000.000000\n");
    EXPECT_EQ(boxVersion(out, "moov.trak.mdia.mdhd"), 1);
    EXPECT_EQ(boxVersion(out, "moov.trak.tkhd"), 0);
    EXPECT_EQ(boxVersion(out, "moov.mvhd"), 0);

    const std::string shortFilm = picturesAt("shortfilm.mkv", {0, 1000, 2000, 3000}, 1000);
    const std::string shortOut = scratchPath("shortfilm.m4v");
    ASSERT_EQ(muxWhole(shortFilm, shortOut).status, 0);
    EXPECT_EQ(packetCount(shortOut, "v:0"), 4);
    for (const char* box : {"moov.mvhd", "moov.trak.tkhd", "moov.trak.mdia.mdhd"})
        EXPECT_EQ(boxVersion(shortOut, box), 0) << box;
}

// A frame shown longer than an MP4 sample can last (12.5 hours, where 32 bits
// of 1/100000 s count 11:55:49.673) ends the run with an error line that
// names the frame and why, not the text of whatever errno an earlier call
// left; the destination stays as it was.
TEST(MuxerTool, AFrameLongerThanASampleCanLastEndsTheRunNamingIt) {
    const std::string film = picturesAt("longframe.mkv", {0, 12 * hourMs + 1800000}, 1000);
    const std::string out = scratchPath("longframe.m4v");
    const std::string users = "the user's film";
    writeFile(out, users);
    const CommandResult r = muxWhole(film, out);
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_EQ(r.out, "Error:The frame of track 1 (H.264) of " + film +
                         " at 0:00:00.000 could not be written: it lasts 12:30:00.000, and a frame of an MP4 track "
                         "lasts at most 4294967295 units of its time scale (11:55:49.673 at 100000 a second).\n");
    EXPECT_EQ(r.err.find("Muxing:Complete"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(out), Bytes(users.begin(), users.end()));
    EXPECT_EQ(temporariesBeside(out), std::vector<std::string>{});
}

// Per track of an MP4 file: its handler, whether it is enabled and its alternate group.
std::vector<std::string> trackFlags(const std::string& path) {
    std::vector<std::string> tracks;
    MP4FileRef file = MP4Read(path.c_str());
    if (!file) return {"unreadable"};
    for (uint32_t i = 0; i < MP4GetNumberOfTracks(file, nullptr, 0); ++i) {
        const MP4TrackNumber id = MP4FindTrackId(file, uint16_t(i), nullptr, 0);
        uint64_t flags = 0, group = 0;
        MP4GetTrackIntegerProperty(file, id, "tkhd.flags", &flags);
        MP4GetTrackIntegerProperty(file, id, "tkhd.alternate_group", &group);
        tracks.push_back(std::string(MP4GetTrackType(file, id)) + (flags & 1 ? " on" : " off") + " group " +
                         std::to_string(group));
    }
    MP4Close(file, 0);
    return tracks;
}

void setTrackFlags(const std::string& path, MP4TrackNumber id, bool enabled, uint64_t group) {
    MP4FileRef file = MP4Modify(path.c_str(), 0);
    ASSERT_NE(file, nullptr);
    MP4SetTrackIntegerProperty(file, id, "tkhd.flags", enabled ? 3 : 2);
    MP4SetTrackIntegerProperty(file, id, "tkhd.alternate_group", int64_t(group));
    ASSERT_TRUE(MP4Close(file, 0));
}

TEST(MuxerTool, SubtitlesOfAnMp4SourceKeepTheirEnabledStateAndGroup) {
    // Text subtitles, then DVD subtitles, as HandBrakeCLI writes both.
    const std::string dvd = scratchPath("dvd.mkv");
    std::string why;
    ASSERT_TRUE(writeDvdSubtitleMkv(dvd, {{"Hello", 200, 1200}, {"Again", 1400, 1900}}, &why)) << why;
    const std::string source = scratchPath("subtitles.m4v");
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -i " + quote(media::movText()) + " -i " + quote(dvd) +
                  " -map 0 -map 1 -c copy -f mp4 " + quote(source))
                  .status,
              0);
    setTrackFlags(source, 3, true, 2);
    setTrackFlags(source, 4, false, 3);
    ASSERT_EQ(trackFlags(source),
              (std::vector<std::string>{"vide on group 0", "soun on group 1", "sbtl on group 2", "subp off group 3"}));

    const std::string out = scratchPath("subtitles-out.m4v");
    CommandResult r =
        muxerTool("-dest " + quote(out) + " -source " + quote(source) + " -video " + quote(videoSource()));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(trackFlags(out),
              (std::vector<std::string>{"vide on group 0", "soun on group 1", "sbtl on group 2", "subp off group 3"}));

    // The other way round: the DVD subtitles on, the text off, in other groups.
    setTrackFlags(source, 3, false, 4);
    setTrackFlags(source, 4, true, 5);
    r = muxerTool("-dest " + quote(out + ".m4v") + " -source " + quote(source) + " -video " + quote(videoSource()));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(trackFlags(out + ".m4v"),
              (std::vector<std::string>{"vide on group 0", "soun on group 1", "sbtl off group 4", "subp on group 5"}));
}

// ---- Crafted Matroska films ----

// A crafted film's tracks: H.264 video (number 1; the tool does not decode
// it), AAC (2) and a track of a kind the tool takes nothing of (3, buttons):
// its blocks are skipped unread, so they may stand for the many megabytes of
// a long film at the cost of a hole in a sparse file.
SparseBytes sparseElement(uint32_t id, const SparseBytes& body) {
    return SparseBytes(ebml::head(id, body.size())).add(body);
}
// A key frame of `track` of `size` zero bytes, left unwritten.
SparseBytes sparseBlock(uint64_t track, uint64_t size, uint8_t flags = 0x80) {
    return sparseElement(0xA3, SparseBytes(ebml::cat({ebml::vint(track), Bytes{0, 0, flags}})).hole(size));
}
SparseBytes sparseCluster(uint64_t ms, std::initializer_list<SparseBytes> blocks) {
    SparseBytes body(ebml::u(0xE7, ms));
    for (const SparseBytes& block : blocks) body.add(block);
    return sparseElement(0x1F43B675, body);
}
// A small frame of the video (1) or the audio (2).
SparseBytes smallFrame(uint64_t track) {
    return SparseBytes(ebml::simpleBlock(track, 0, 0x80, Bytes(track == 1 ? 400 : 40, 1)));
}
SparseBytes craftedFilm(const SparseBytes& clusters, uint64_t ms, const Bytes& videoExtra = {},
                        const Bytes& audioExtra = {}) {
    using namespace ebml;
    const Bytes avcC = {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 4, 0x67, 0x64, 0, 0x1F, 1, 0, 4, 0x68, 0xEE, 0x3C, 0x80};
    const Bytes head =
        cat({info(1000000, double(ms)),
             tracks({track(1, 1, "V_MPEG4/ISO/AVC",
                           cat({el(0x63A2, avcC), el(0xE0, cat({u(0xB0, 160), u(0xBA, 120)})), videoExtra})),
                     track(2, 2, "A_AAC/MPEG4/LC", cat({el(0xE1, cat({f8(0xB5, 48000), u(0x9F, 2)})), audioExtra})),
                     track(3, 18, "B_VOBBTN")})});
    return SparseBytes(header()).add(sparseElement(0x18538067, SparseBytes(head).add(clusters)));
}

// A track whose frames bear an encoding the tool cannot undo (two layers of
// content encoding, encryption) is named with that reason: the film's only
// video track fails the run, a source's track is skipped; before, the track
// was left out unseen and the run said the film held no video track.
TEST(MuxerTool, ATrackWhoseEncodingTheToolCannotUndoSaysSo) {
    using namespace ebml;
    const auto encoding = [](uint64_t type) {
        return el(0x6240, cat({u(0x5031, 0), u(0x5032, 1), u(0x5033, type), el(0x5034, u(0x4254, 0))}));
    };
    const Bytes twoLayers = el(0x6D80, cat({encoding(0), encoding(0)})), encrypted = el(0x6D80, encoding(1));
    const SparseBytes clusters = sparseCluster(0, {smallFrame(1), smallFrame(2)});
    const std::string out = scratchPath("encoded.m4v");
    struct Case {
        std::string name;
        Bytes video, audio;
        std::string error, skipped;  // the Error line's end; why the source's track is skipped
    };
    const Case cases[] = {
        {"the video in two layers",
         twoLayers,
         {},
         ": its video track (H.264) cannot be muxed: its content encoding is not supported (2 layers of content "
         "encoding).",
         ""},
        {"the sound encrypted",
         {},
         encrypted,
         ": none of its tracks can be muxed.",
         "its content encoding is not supported (encryption)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = scratchPath("encoded.mkv");
        ASSERT_TRUE(craftedFilm(clusters, 40, c.video, c.audio).writeTo(source));
        const CommandResult r = muxWhole(source, out);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "Error:" + source + c.error + "\n");
        const std::string said = "Skipping track 2 (AAC) of " + source + ": " + c.skipped + "\n";
        EXPECT_EQ(r.err.find("Skipping"), c.skipped.empty() ? std::string::npos : r.err.find(said)) << r.err;
        EXPECT_FALSE(fileExists(out));
    }
}

// A frame larger than the tool carries (32 MiB and 64 bytes, inside a
// cluster whose size holds it) ends the run with an error naming its size and
// the bound, in a short film and in one where it is less than a twentieth of
// the file (where it once passed for damage, skipped with its cluster, and
// the run succeeded): the file is not damaged, the tool cannot carry it. The
// user's file stays.
TEST(MuxerTool, AFrameLargerThanTheToolCarriesEndsTheRunWithItsSize) {
    constexpr uint64_t MiB = uint64_t{1} << 20;
    for (const unsigned padding : {0u, 24u}) {
        SCOPED_TRACE(std::to_string(padding) + " clusters of 30 MiB before it");
        uint64_t ms = 0;
        SparseBytes clusters = sparseCluster(ms, {smallFrame(1), smallFrame(2)});
        for (unsigned k = 0; k < padding; ++k) clusters.add(sparseCluster(ms += 40, {sparseBlock(3, 30 * MiB)}));
        const uint64_t at = ms += 40;
        clusters.add(sparseCluster(at, {sparseBlock(1, 32 * MiB + 64), smallFrame(2)}));
        clusters.add(sparseCluster(ms += 40, {smallFrame(1), smallFrame(2)}));
        const std::string source = scratchPath("largeframe.mkv"), out = scratchPath("largeframe.m4v");
        ASSERT_TRUE(craftedFilm(clusters, ms + 40).writeTo(source));
        const std::string users = "the user's film";
        writeFile(out, users);
        const CommandResult r = muxWhole(source, out);
        EXPECT_EQ(r.status, 255) << r.err;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f s", double(at) / 1000);
        EXPECT_EQ(r.out, "Error:" + source + ": the frame of track 1 (H.264) at " + seconds +
                             " holds 33554496 bytes, more than the 33554432 bytes (32 MiB) the tool carries in one "
                             "frame of a Matroska file.\n");
        EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(out), Bytes(users.begin(), users.end()));
    }
}

// Damage at more places than are told one by one (140 clusters, each cut
// short by a byte no element starts with, 60 KiB up to the next: 6 % of the
// file) counts whole: the run fails as for damage at one place, where the
// places past the 64 told once went uncounted and the film passed.
TEST(MuxerTool, DamageAtManyPlacesCountsEveryByteSkipped) {
    constexpr uint64_t KiB = 1024;
    uint64_t ms = 0;
    SparseBytes clusters = sparseCluster(ms, {smallFrame(1), smallFrame(2)});
    for (unsigned k = 0; k < 140; ++k)
        clusters.add(sparseCluster(ms += 40, {sparseBlock(3, 900 * KiB), SparseBytes(Bytes{0}).hole(60 * KiB - 1)}));
    clusters.add(sparseCluster(ms += 40, {smallFrame(1), smallFrame(2)}));
    const std::string source = scratchPath("damaged.mkv"), out = scratchPath("damaged.m4v");
    ASSERT_TRUE(craftedFilm(clusters, ms + 40).writeTo(source));
    const CommandResult r = muxWhole(source, out);
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_EQ(r.out.rfind("Error:" + source + ": damaged data cost ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" bytes, more than a twentieth"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("76 further damaged places were stepped over."), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(out));
}

// A source track that holds no frame (the French commentary of a part split
// from a longer film, which starts later) adds nothing, with a line naming
// it, and every frame of the others is muxed; the group it leaves keeps a
// track that plays, also where the empty one was the default. The same for
// an MP4 source. A track whose only block was dropped as damage gave no frame
// because it lost them: that fails the run, the film being not whole.
TEST(MuxerTool, ATrackThatHoldsNoFrameAddsNothingButOneThatLostThemFailsTheRun) {
    const std::string film = transcoded();
    const auto emptyFrench = [&film](const std::string& name, const std::string& dispositions) {
        return fixture(name, "ffmpeg -nostdin -v error -y -i " + quote(film) +
                                 " -map 0:v -map 0:a -map 0:a -c copy -bsf:a:1 noise=drop=1 -metadata:s:a:0 "
                                 "language=eng -metadata:s:a:1 language=fre " +
                                 dispositions + " -f matroska {out}");
    };
    // The transcoded file with an AAC track of no sample added.
    const std::string mp4 = scratchCopy(film, "emptytrack.m4v");
    MP4FileRef file = MP4Modify(mp4.c_str(), 0);
    ASSERT_NE(file, nullptr);
    const MP4TrackNumber empty = MP4AddAudioTrack(file, 48000, 1024, 0x40);  // MPEG-4 audio
    const uint8_t config[] = {0x11, 0x90};
    ASSERT_TRUE(MP4SetTrackESConfiguration(file, empty, config, sizeof config));
    ASSERT_TRUE(MP4Close(file, 0));
    // Video frames, and an audio track whose one block's lace (256 frames in 10 bytes) is damaged.
    const std::string lost = scratchPath("lostaudio.mkv");
    SparseBytes clusters =
        sparseCluster(0, {smallFrame(1), SparseBytes(ebml::simpleBlock(2, 0, 0x82, Bytes(11, 0xFF)))});
    for (uint64_t ms = 40; ms < 400; ms += 40) clusters.add(sparseCluster(ms, {smallFrame(1)}));
    ASSERT_TRUE(craftedFilm(clusters, 400).writeTo(lost));

    struct Case {
        std::string name, source, skipped;  // the track said to hold no frame
        std::vector<std::string> tracks;    // of the output, by trackFlags
    };
    const Case cases[] = {
        {"the French track empty",
         emptyFrench("muxcli_emptyfrench.mkv", ""),
         "3",
         {"vide on group 0", "soun on group 1", "text off group 0"}},
        {"the empty one the default",
         emptyFrench("muxcli_emptydefault.mkv", "-disposition:a:0 0 -disposition:a:1 default"),
         "3",
         {"vide on group 0", "soun on group 1", "text off group 0"}},
        {"MP4",
         mp4,
         std::to_string(empty),
         {"vide on group 0", "soun on group 1", "sbtl on group 3", "text off group 0"}},
        {"its only block dropped", lost, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = scratchPath("emptytrack-out.m4v");
        std::filesystem::remove(out);
        const CommandResult r = muxWhole(c.source, out);
        if (c.skipped.empty()) {
            EXPECT_EQ(r.status, 255) << r.err;
            EXPECT_EQ(r.out, "Error:" + c.source +
                                 ": its audio track 2 (AAC) gave no frame: damaged data was skipped that may have held "
                                 "its frames, and the film would pass for whole without it.\n");
            EXPECT_FALSE(fileExists(out));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        // Nothing else is said: a line, the skipped track's, besides the progress.
        std::vector<std::string> said;
        for (const std::string& line : lines(r.err))
            if (line.rfind("Muxing:", 0) != 0 && line.rfind("Optimizing:", 0) != 0) said.push_back(line);
        EXPECT_EQ(said, std::vector<std::string>{"Skipping track " + c.skipped + " (AAC) of " + c.source +
                                                 ": it holds no frame."});
        EXPECT_EQ(trackFlags(out), c.tracks);
        EXPECT_EQ(packetCount(out, "v:0"), packetCount(c.source, "v:0"));
        EXPECT_EQ(packetCount(out, "a:0"), packetCount(c.source, "a:0"));
        EXPECT_EQ(streamHash(out, "-map 0:a"), streamHash(c.source, "-map 0:a:0"));
    }
}

// What mediainfo says of every track of a kind ("Audio", "Text"), one field.
std::string mediainfoField(const std::string& path, const std::string& kind, const std::string& field) {
    return tool("mediainfo --Inform=" + quote(kind + ";%" + field + "%,") + " " + quote(path));
}

// One disposition flag ("default", "forced") of a stream as ffprobe reads it.
std::string disposition(const std::string& path, const std::string& stream, const std::string& flag) {
    return tool("ffprobe -v error -select_streams " + stream + " -show_entries stream_disposition=" + flag +
                " -of default=nw=1:nk=1 " + quote(path));
}

// The display flags of each 3GPP text track ('tx3g'), in hex.
std::vector<std::string> displayFlags(const std::string& path) {
    std::vector<std::string> flags;
    MP4FileRef file = MP4Read(path.c_str());
    if (!file) return {"unreadable"};
    for (uint32_t i = 0; i < MP4GetNumberOfTracks(file, nullptr, 0); ++i) {
        const MP4TrackNumber id = MP4FindTrackId(file, uint16_t(i), nullptr, 0);
        uint64_t value = 0;
        if (!MP4HaveTrackAtom(file, id, "mdia.minf.stbl.stsd.tx3g") ||
            !MP4GetTrackIntegerProperty(file, id, "mdia.minf.stbl.stsd.tx3g.displayFlags", &value))
            continue;
        std::ostringstream text;
        text << std::hex << value;
        flags.push_back(text.str());
    }
    MP4Close(file, 0);
    return flags;
}

// The presentation times of a stream's packets, in order of decoding (one a
// line: packets with side data, as a transport stream's are, add none).
std::vector<std::string> packetTimes(const std::string& path, const std::string& stream) {
    return lines(tool("ffprobe -v error -select_streams " + stream +
                      " -show_entries packet=pts_time -of default=nw=1:nk=1 " + quote(path)));
}

// Frames an importer cannot read are lost, never absent: a Matroska film whose
// tracks are stored zlib-compressed, with the compressed bytes of some frames
// broken, and a raw AC-3 file cut inside its one frame. A track that lost
// every frame fails the run, naming the track and why, where before it passed
// as holding none; one that lost some is muxed with the rest, and one line
// (kept by the application, unlike the line of each frame as it is dropped)
// says how many of which track and when; a video track's frames after one
// lost are shown when the source shows them.
TEST(MuxerTool, FramesItCannotReadAreLostNeverAbsent) {
    const std::string made =
        fixture("muxcli_lossbase.mkv",
                "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=2 "
                "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -c:v libx264 "
                "-preset ultrafast -qp 10 -bf 0 -pix_fmt yuv420p -c:a aac -b:a 64k -f matroska {out}");
    const std::string zlib =
        fixture("muxcli_zlib.mkv", "mkvmerge -q -o {out} --disable-lacing --compression 0:zlib --compression 1:zlib " +
                                       quote(made) + " --compression 0:zlib " + quote(dataDir() + "/subtitles.srt"));
    const Bytes original = readFile(zlib);
    std::map<uint64_t, std::vector<MatroskaBlock>> blocks;  // by track number
    for (const MatroskaCluster& cluster : matroskaClusters(original))
        for (const MatroskaBlock& block : cluster.blocks) blocks[block.track].push_back(block);
    ASSERT_EQ(blocks[3].size(), 3u);
    const size_t audioFrames = blocks[2].size();
    ASSERT_GT(audioFrames, 80u);
    const auto seconds = [](const MatroskaBlock& block) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f s", double(block.timeMs) / 1000);
        return std::string(text);
    };
    // Blocks broken: their zlib header made no zlib header.
    const auto breaking = [&](const std::vector<MatroskaBlock>& which) {
        Bytes bytes = original;
        for (const MatroskaBlock& block : which) {
            EXPECT_EQ(bytes[block.flags + 1], 0x78) << "a zlib stream, unlaced";
            bytes[block.flags + 1] = 0x12;
        }
        const std::string path = scratchPath("broken.mkv");
        writeFile(path, bytes);
        return path;
    };
    std::vector<MatroskaBlock> everyOther;
    for (size_t k = 1; k < audioFrames; k += 2) everyOther.push_back(blocks[2][k]);
    const std::vector<MatroskaBlock> twoPictures = {blocks[1][10], blocks[1][11]};
    const std::string cutAc3 = scratchPath("cut.ac3");
    {
        const std::string whole = fixture("muxcli_whole.ac3",
                                          "ffmpeg -nostdin -v error -y -f lavfi -i "
                                          "sine=frequency=440:sample_rate=48000:duration=1 "
                                          "-c:a ac3 -b:a 192k -f ac3 {out}");
        Bytes bytes = readFile(whole);
        bytes.resize(500);
        writeFile(cutAc3, bytes);
    }

    struct Case {
        std::string name, source, video;
        bool fails;
        std::string said;  // the Error line (without its end), or the one warning
        int videoLost = 0, audioLost = 0;
    };
    const std::vector<Case> cases = {
        {"every audio frame", "", "", true,
         ": its audio track 2 (AAC) gave no frame: its " + std::to_string(audioFrames) + " frames from " +
             seconds(blocks[2].front()) + " to " + seconds(blocks[2].back()) +
             " could not be read (ZLib error.), and the film would pass for whole without it."},
        {"every other audio frame", "", "", false,
         ": " + std::to_string(everyOther.size()) + " frames of track 2 (AAC) from " + seconds(everyOther.front()) +
             " to " + seconds(everyOther.back()) + " could not be read and are left out (ZLib error.).",
         0, int(everyOther.size())},
        {"every cue", "", "", true,
         ": its subtitle track 3 (Plain Text) gave no frame: its 3 frames from " + seconds(blocks[3].front()) + " to " +
             seconds(blocks[3].back()) +
             " could not be read (ZLib error.), and the film would pass for whole without it."},
        {"two pictures", "", "", false,
         ": 2 frames of track 1 (H.264) from " + seconds(twoPictures[0]) + " to " + seconds(twoPictures[1]) +
             " could not be read and are left out (ZLib error.).",
         2, 0},
        {"a raw AC-3 file cut inside its frame", cutAc3, made, true,
         ": damaged data cost 500 of its 500 bytes, more than a twentieth (track 1 (AC-3) lost 1 frame that could "
         "not be read: the file ends inside it): the film would be muxed with parts of it missing."},
    };
    const std::vector<std::vector<MatroskaBlock>> breaks = {blocks[2], everyOther, blocks[3], twoPictures, {}};
    // The film muxed whole, for the times of its pictures.
    const std::string whole = scratchPath("whole.m4v");
    ASSERT_EQ(muxWhole(zlib, whole).status, 0);
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        const std::string source = c.source.empty() ? breaking(breaks[k]) : c.source;
        const std::string video = c.video.empty() ? source : c.video;
        const std::string out = scratchPath("lost.m4v");
        const std::string users = "the user's film";
        writeFile(out, users);
        const CommandResult r = muxOptimized(source, video, out);
        // Besides the progress, a line per frame dropped as it is met, and the one line that counts them.
        std::vector<std::string> said;
        size_t frameLines = 0;
        for (const std::string& line : lines(r.err))
            if (line == "Error reading frame: ZLib error.")
                ++frameLines;
            else if (line.rfind("Muxing:", 0) != 0 && line.rfind("Optimizing:", 0) != 0)
                said.push_back(line);
        EXPECT_EQ(frameLines, c.source.empty() ? breaks[k].size() : 0u);
        if (c.fails) {
            EXPECT_EQ(r.status, 255) << r.err;
            EXPECT_EQ(r.out, "Error:" + source + c.said + "\n");
            EXPECT_EQ(said, std::vector<std::string>{});
            EXPECT_EQ(readFile(out), Bytes(users.begin(), users.end()));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(said, std::vector<std::string>{"Warning: " + source + c.said});
        EXPECT_EQ(packetCount(out, "v:0"), packetCount(zlib, "v:0") - c.videoLost);
        EXPECT_EQ(packetCount(out, "a:0"), packetCount(zlib, "a:0") - c.audioLost);
        if (c.videoLost) {
            // Every picture kept is shown when the source shows it.
            std::vector<std::string> kept = packetTimes(whole, "v:0");
            kept.erase(kept.begin() + 10, kept.begin() + 12);
            EXPECT_EQ(packetTimes(out, "v:0"), kept);
        }
    }
}

// The times of a stream's packets in seconds, in order of decoding.
std::vector<double> packetSeconds(const std::string& path, const std::string& stream) {
    std::vector<double> seconds;
    for (const std::string& time : packetTimes(path, stream)) seconds.push_back(std::atof(time.c_str()));
    return seconds;
}

// Whether two lists of times agree, each within `tolerance` seconds; else
// where they first part.
testing::AssertionResult sameTimes(const std::vector<double>& got, const std::vector<double>& expected,
                                   double tolerance) {
    for (size_t k = 0; k < std::min(got.size(), expected.size()); ++k)
        if (std::fabs(got[k] - expected[k]) > tolerance)
            return testing::AssertionFailure()
                   << "frame " << k << " at " << got[k] << " s, the source has it at " << expected[k] << " s";
    if (got.size() != expected.size())
        return testing::AssertionFailure() << got.size() << " frames, the source keeps " << expected.size();
    return testing::AssertionSuccess();
}

// A time as the tool's lines give it: "1.234 s".
std::string toldSeconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", value);
    return text;
}

// The times of a source's frames from the `first` on, but those in [from, to).
std::vector<double> keptTimes(std::vector<double> times, size_t first, size_t from = 0, size_t to = 0) {
    times.erase(times.begin() + std::ptrdiff_t(from), times.begin() + std::ptrdiff_t(to));
    return std::vector<double>(times.begin() + std::ptrdiff_t(first), times.end());
}

// Three seconds of raw AC-3 at 48 kHz: 94 frames of 768 bytes.
std::string placeAc3() {
    return fixture("muxcli_place.ac3",
                   "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 "
                   "-c:a ac3 -b:a 192k -f ac3 {out}");
}

// Where each frame of a raw audio stream starts in its file, as ffprobe reads
// the stream, and, last, where the last one ends.
std::vector<size_t> frameBounds(const std::string& path) {
    std::vector<size_t> bounds;
    size_t end = 0;
    for (const std::string& line : lines(tool("ffprobe -v error -select_streams a:0 -show_entries packet=size,pos "
                                              "-of csv=p=0 " +
                                              quote(path)))) {
        size_t size = 0, pos = 0;
        if (std::sscanf(line.c_str(), "%zu,%zu", &size, &pos) != 2) {
            ADD_FAILURE() << path << ": " << line;
            return {};
        }
        bounds.push_back(pos);
        end = pos + size;
    }
    bounds.push_back(end);
    return bounds;
}

// ffprobe's time base, rate, channels, start and duration of a file's first
// sound (edit lists applied), by name.
std::map<std::string, std::string> audioFacts(const std::string& path) {
    std::map<std::string, std::string> facts = {
        {"time_base", ""}, {"sample_rate", ""}, {"channels", ""}, {"start_time", ""}, {"duration", ""}};
    for (const std::string& line : lines(tool("ffprobe -v error -select_streams a:0 -show_entries "
                                              "stream=time_base,sample_rate,channels,start_time,duration "
                                              "-of default=nw=1 " +
                                              quote(path))))
        if (const size_t is = line.find('='); is != std::string::npos && facts.count(line.substr(0, is)))
            facts[line.substr(0, is)] = line.substr(is + 1);
    return facts;
}

// Ten seconds of raw AAC (ADTS) at 48 kHz, whose frames' lengths vary.
std::string placeAac() {
    return fixture("muxcli_place.aac",
                   "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 "
                   "-c:a aac -b:a 128k -f adts {out}");
}

// What follows a loss keeps its place in time, and every loss is told: the
// sound of a Matroska film whose first frames do not inflate (carried as it
// is, and converted) starts where the source has its first kept frame,
// instead of at the film's start ahead of the picture; damage at the very
// start of a film of short clusters, in its first block or in the first
// cluster's id, is told as the stretch it cost, and the frames after it stay
// where they were (a first cluster whose id was gone refused the whole film:
// its video gave no frame); the first frame after frames lost in the middle
// of a Matroska audio track plays at its own time, not where the loss starts
// (64 ms early after 3 frames, 1.07 s after 50); the frames of raw AC-3 and AAC
// streams after frames whose headers are gone come when the source plays
// them, and the loss is told (counted for frames of one length, reckoned for
// AAC's); tags around a raw stream are no loss. Every kept frame's time is
// checked against the source's (the movie's time scale, 600, and
// Matroska's milliseconds leave 2 ms).
TEST(MuxerTool, WhatFollowsALossKeepsItsPlace) {
    const auto film = [](const std::string& name, const std::string& audio) {
        return fixture(name,
                       "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=10 "
                       "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 -c:v libx264 "
                       "-preset ultrafast -bf 0 -pix_fmt yuv420p " +
                           audio + " -f matroska {out}");
    };
    const std::string aacFilm = film("muxcli_placeaac.mkv", "-c:a aac -b:a 64k");
    const std::string flacFilm = film("muxcli_placeflac.mkv", "-c:a flac -frame_size 4608");
    const auto zlib = [](const std::string& name, const std::string& made) {
        return fixture(name, "mkvmerge -q -o {out} --disable-lacing --compression 1:zlib " + quote(made));
    };
    const std::string aacZlib = zlib("muxcli_placeaac_zlib.mkv", aacFilm);
    const std::string flacZlib = zlib("muxcli_placeflac_zlib.mkv", flacFilm);
    const std::string shortClusters =
        fixture("muxcli_place200.mkv", "mkvmerge -q -o {out} --cluster-length 200ms " + quote(aacFilm));
    const std::string ac3 = placeAc3();
    const std::string aac = placeAac();
    const std::string carrier = videoSource();

    // `count` audio frames of a zlib film broken from its `first` on (a zlib header made none).
    const auto breakAudio = [](const std::string& film, size_t first, size_t count, const std::string& name) {
        Bytes bytes = readFile(film);
        size_t frame = 0;
        for (const MatroskaCluster& cluster : matroskaClusters(readFile(film)))
            for (const MatroskaBlock& block : cluster.blocks) {
                if (block.track != 2) continue;
                if (const size_t k = frame++; k >= first && k < first + count) {
                    EXPECT_EQ(bytes[block.flags + 1], 0x78) << "a zlib stream, unlaced";
                    bytes[block.flags + 1] = 0x12;
                }
            }
        const std::string path = scratchPath(name);
        writeFile(path, bytes);
        return path;
    };

    // Damage at the very start: the first block of the first cluster no element.
    const Bytes clustered = readFile(shortClusters);
    const std::vector<MatroskaCluster> clusters = matroskaClusters(clustered);
    ASSERT_GT(clusters.size(), 10u);
    const double resumed = double(clusters[1].timeMs) / 1000;
    std::string startDamaged = scratchPath("startdamaged.mkv");
    {
        // The block's element starts with its id (0xA3), then its size, whose
        // length its first byte tells, ends where its track number starts.
        Bytes bytes = clustered;
        const size_t track = clusters[0].blocks.at(0).flags - 3;
        size_t block = 0;
        for (size_t p = track - 9; p + 1 < track && !block; ++p)
            if (bytes[p] == 0xA3 && bytes[p + 1] != 0 &&
                p + 2 + size_t(std::countl_zero(uint8_t(bytes[p + 1]))) == track)
                block = p;
        ASSERT_NE(block, 0u);
        std::fill(bytes.begin() + std::ptrdiff_t(block), bytes.begin() + std::ptrdiff_t(block + 3), 0x55);
        writeFile(startDamaged, bytes);
    }
    // The id of the first cluster gone (zeros, as a sector lost).
    const std::string firstClusterGone = scratchPath("firstclustergone.mkv");
    {
        Bytes bytes = clustered;
        std::fill_n(bytes.begin() + std::ptrdiff_t(clusters[0].at), 4, 0);
        writeFile(firstClusterGone, bytes);
    }
    const auto from = [](const std::vector<double>& times, double start) {
        std::vector<double> after;
        for (double time : times)
            if (time >= start) after.push_back(time);
        return after;
    };

    // Raw streams: frames whose headers are gone, and tags around the frames.
    const auto framesAt = [](size_t count, double frameSeconds) {
        std::vector<double> times;
        for (size_t k = 0; k < count; ++k) times.push_back(double(k) * frameSeconds);
        return times;
    };
    const Bytes ac3Bytes = readFile(ac3);
    ASSERT_EQ(ac3Bytes.size() % 768, 0u) << "frames of 768 bytes";
    const size_t ac3Frames = ac3Bytes.size() / 768;
    const std::string ac3Gap = scratchPath("gap.ac3");
    {
        Bytes bytes = ac3Bytes;
        for (size_t k : {40, 41}) bytes[k * 768] = bytes[k * 768 + 1] = 0;
        writeFile(ac3Gap, bytes);
    }
    const Bytes aacBytes = readFile(aac);
    std::vector<size_t> adtsFrames;  // where each frame starts
    for (size_t at = 0; at + 7 <= aacBytes.size();) {
        adtsFrames.push_back(at);
        at += size_t((aacBytes[at + 3] & 3) << 11 | aacBytes[at + 4] << 3 | aacBytes[at + 5] >> 5);
    }
    const std::string aacGap = scratchPath("gap.aac");
    {
        Bytes bytes = aacBytes;
        for (size_t k = 100; k < 110; ++k) bytes[adtsFrames[k]] = 0;
        writeFile(aacGap, bytes);
    }
    const std::string ac3Tagged = scratchPath("tagged.ac3");
    {
        // ID3v2 whose body holds a syncframe header (of another stream), APEv2, ID3v1.
        Bytes id3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 40};
        const Bytes fake = {0x0B, 0x77, 0, 0, 0x40 | 10, 0x40, 0xE0};
        id3.insert(id3.end(), fake.begin(), fake.end());
        id3.resize(50, 0);
        Bytes ape(64, 0);
        const auto apeMark = [&ape](size_t at, uint32_t flags) {
            std::memcpy(&ape[at], "APETAGEX", 8);
            ape[at + 8] = 0xD0, ape[at + 9] = 0x07;  // version 2000
            ape[at + 12] = 32;                       // items and footer
            ape[at + 23] = uint8_t(flags >> 24);
        };
        apeMark(0, 0xA0000000);   // the header
        apeMark(32, 0x80000000);  // the footer
        Bytes v1(128, 0);
        std::memcpy(v1.data(), "TAG", 3);
        Bytes bytes = id3;
        bytes.insert(bytes.end(), ac3Bytes.begin(), ac3Bytes.end());
        bytes.insert(bytes.end(), ape.begin(), ape.end());
        bytes.insert(bytes.end(), v1.begin(), v1.end());
        writeFile(ac3Tagged, bytes);
    }

    const std::vector<double> aacTimes = packetSeconds(aacZlib, "a:0"), flacTimes = packetSeconds(flacZlib, "a:0");
    const double ac3Frame = 1536.0 / 48000, aacFrame = 1024.0 / 48000;
    struct Case {
        std::string name, source, video;
        std::vector<std::string> said;  // after "Warning: SOURCE: "; a line of the film's damage
        std::vector<double> audio;      // the kept frames' times in the source; one, of a converted track: its start
        double tolerance = 0.002;
        std::vector<double> pictures = {};  // when checked
    };
    const std::string zlibError = " could not be read and are left out (ZLib error.).";
    const std::vector<Case> cases = {
        {"AAC whose first 50 frames do not inflate",
         breakAudio(aacZlib, 0, 50, "aaclost.mkv"),
         "",
         {"50 frames of track 2 (AAC) from " + toldSeconds(aacTimes[0]) + " to " + toldSeconds(aacTimes[49]) +
          zlibError},
         keptTimes(aacTimes, 50)},
        {"FLAC, converted, whose first 10 frames do not inflate",
         breakAudio(flacZlib, 0, 10, "flaclost.mkv"),
         "",
         {"10 frames of track 2 (Flac) from " + toldSeconds(flacTimes[0]) + " to " + toldSeconds(flacTimes[9]) +
          zlibError},
         {flacTimes[10]}},
        {"a film of short clusters damaged at its start",
         startDamaged,
         "",
         {"damaged data at byte " + std::to_string(clusters[0].at) + " is skipped up to the cluster at byte " +
          std::to_string(clusters[1].at) + ": the frames of every track from 0.000 s to " + toldSeconds(resumed) +
          " are lost"},
         from(packetSeconds(shortClusters, "a:0"), resumed),
         0.002,
         from(packetSeconds(shortClusters, "v:0"), resumed)},
        {"a film of short clusters whose first cluster's id is gone",
         firstClusterGone,
         "",
         {"damaged data at byte " + std::to_string(clusters[0].at) + " is skipped up to the cluster at byte " +
          std::to_string(clusters[1].at) + ": the frames of every track from 0.000 s to " + toldSeconds(resumed) +
          " are lost"},
         from(packetSeconds(shortClusters, "a:0"), resumed),
         0.002,
         from(packetSeconds(shortClusters, "v:0"), resumed)},
        {"AAC that lost 3 frames in its middle",
         breakAudio(aacZlib, 200, 3, "aacgap3.mkv"),
         "",
         {"3 frames of track 2 (AAC) from " + toldSeconds(aacTimes[200]) + " to " + toldSeconds(aacTimes[202]) +
          zlibError},
         keptTimes(aacTimes, 0, 200, 203),
         0.002,
         packetSeconds(aacZlib, "v:0")},
        {"AAC that lost 50 frames in its middle",
         breakAudio(aacZlib, 200, 50, "aacgap50.mkv"),
         "",
         {"50 frames of track 2 (AAC) from " + toldSeconds(aacTimes[200]) + " to " + toldSeconds(aacTimes[249]) +
          zlibError},
         keptTimes(aacTimes, 0, 200, 250)},
        {"raw AC-3 with two frames' headers gone",
         ac3Gap,
         carrier,
         {"2 frames of track 1 (AC-3) from " + toldSeconds(40 * ac3Frame) + " to " + toldSeconds(41 * ac3Frame) +
          " could not be read and are left out (no valid frame header was found in their bytes)."},
         keptTimes(framesAt(ac3Frames, ac3Frame), 0, 40, 42),
         0.0005},
        {"raw AAC with ten frames' headers gone",
         aacGap,
         carrier,
         {"about 10 frames of track 1 (AAC) from " + toldSeconds(100 * aacFrame) + " to " +
          toldSeconds(109 * aacFrame) +
          " could not be read and are left out (no valid frame header was found in their bytes); the sound after "
          "them may be early or late by a frame or so."},
         keptTimes(framesAt(adtsFrames.size(), aacFrame), 0, 100, 110),
         2 * aacFrame},
        {"raw AC-3 between tags", ac3Tagged, carrier, {}, framesAt(ac3Frames, ac3Frame), 0.0005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = scratchPath("placed.m4v");
        std::filesystem::remove(out);
        const std::string video = c.video.empty() ? c.source : c.video;
        const CommandResult r = muxOptimized(c.source, video, out);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::vector<std::string> said;
        for (const std::string& line : lines(r.err))
            if (line.rfind("Warning: ", 0) == 0) said.push_back(line.substr(line.find(": ", 9) + 2));
        ASSERT_EQ(said.size(), c.said.size()) << r.err;
        for (size_t k = 0; k < said.size(); ++k) EXPECT_EQ(said[k].substr(0, c.said[k].size()), c.said[k]);
        if (c.audio.size() == 1)
            EXPECT_NEAR(std::atof(streamField(out, "start_time", "a:0").c_str()), c.audio[0], c.tolerance);
        else
            EXPECT_TRUE(sameTimes(packetSeconds(out, "a:0"), c.audio, c.tolerance));
        if (!c.pictures.empty()) {
            EXPECT_TRUE(sameTimes(packetSeconds(out, "v:0"), c.pictures, c.tolerance));
        }
    }
}

// A raw AAC or AC-3 stream is framed on evidence, and every loss in it is
// told and keeps its place: frames damaged at its start are lost frames, and
// the first kept plays when the source plays it; frames damaged at its end
// (zeros too) and a frame whose header is gone are lost frames ("the sound
// after it" for one reckoned), and fewer bytes than a frame after the last
// are padding; a tag whose size reaches into the frames (an ID3v2 header at
// the start, an APEv2 footer at the end) takes none of them; a false header in
// junk before the stream (another rate and channels) neither describes the track nor
// becomes its first frame, and the junk, shorter than a frame, is no loss; true
// tags (an ID3v2 tag of 100 KB holding the stream's own frames, APEv2 without
// a header, ID3v1) are no loss, nor is a true tag before damage. Each case runs
// on raw AAC (frames whose lengths vary: their number reckoned), the same with
// a CRC in every frame, and AC-3 at 48 and 44.1 kHz (frames of one length:
// counted). Every kept frame's time is checked against ffprobe's of the
// source, and the track's time scale, channels and end. Past a twentieth (14
// of 94 AC-3 frames at the end), the run fails, naming them.
TEST(MuxerTool, RawStreamsTellEveryLossAndKeepTheirPlace) {
    const auto ac3 = [](const std::string& name, int rate) {
        return fixture(name, "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=" +
                                 std::to_string(rate) + ":duration=10 -ac 2 -c:a ac3 -b:a 192k -f ac3 {out}");
    };
    const std::string crcs = scratchPath("crcs.aac");
    {
        const Bytes bytes = readFile(placeAac());
        const std::vector<size_t> bounds = frameBounds(placeAac());
        Bytes stream;
        for (size_t k = 0; k + 1 < bounds.size(); ++k) {
            const Bytes frame = withAdtsCrc(
                Bytes(bytes.begin() + std::ptrdiff_t(bounds[k]), bytes.begin() + std::ptrdiff_t(bounds[k + 1])));
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        writeFile(crcs, stream);
    }
    struct Stream {
        std::string name, path, format;
        Bytes falseHeader;  // of 32 kHz and the other channels
    };
    const std::vector<Stream> streams = {
        {"AAC", placeAac(), "AAC", {0xFF, 0xF1, 0x54, 0x80, 0x0C, 0x9F, 0xFC}},  // mono; stereo
        {"AAC with CRCs", crcs, "AAC", {0xFF, 0xF1, 0x54, 0x80, 0x0C, 0x9F, 0xFC}},
        {"AC-3 at 48 kHz",
         ac3("muxcli_place48.ac3", 48000),
         "AC-3",
         {0x0B, 0x77, 0, 0, 0x80 | 10, 0x40, 0x20}},  // stereo; mono
        {"AC-3 at 44.1 kHz", ac3("muxcli_place44.ac3", 44100), "AC-3", {0x0B, 0x77, 0, 0, 0x80 | 10, 0x40, 0x20}},
    };
    const std::string carrier = videoSource();
    // 300 bytes of junk (from a fixed seed), for a false header to start.
    Bytes junk(300);
    uint32_t state = 12345;
    for (uint8_t& byte : junk) {
        state = state * 1103515245u + 12345u;
        byte = uint8_t(state >> 23);
    }
    const Bytes item = apeItem("Title", "A song");
    const Bytes apeTag = cat({item, apeMark(uint32_t(item.size() + 32), 1, false, false)});
    const Bytes lyingApe = cat({item, apeMark(100000, 1, false, false)});
    const Bytes textTag = cat({id3v2Mark("ID3", 3, 0, 200), Bytes(200, 0)});

    for (const Stream& s : streams) {
        SCOPED_TRACE(s.name);
        const Bytes bytes = readFile(s.path);
        const std::vector<size_t> bounds = frameBounds(s.path);
        const std::map<std::string, std::string> facts = audioFacts(s.path);
        const std::string rate = facts.at("sample_rate"), channels = facts.at("channels");
        // Each frame's time is its place: ffprobe's times of a raw stream are
        // those rounded to 1/90000 s, a sum of frames that drifts at 44.1 kHz.
        const double frame = (s.format == "AAC" ? 1024 : 1536) / std::atof(rate.c_str());
        const size_t n = bounds.size() - 1;
        ASSERT_GT(n, 250u);
        std::vector<double> times;
        for (size_t k = 0; k < n; ++k) times.push_back(double(k) * frame);
        EXPECT_TRUE(sameTimes(packetSeconds(s.path, "a:0"), times, 0.003)) << "ffprobe's times";
        // The line of the frames [from, to) lost: counted where they have one length, else reckoned.
        const bool counted = s.format == "AC-3";
        const auto lost = [&](size_t from, size_t to) {
            const bool one = to - from == 1;
            return std::string(counted ? "" : "about ") + std::to_string(to - from) + (one ? " frame" : " frames") +
                   " of track 1 (" + s.format + ") " +
                   (one ? "at " + toldSeconds(times[from])
                        : "from " + toldSeconds(times[from]) + " to " + toldSeconds(times[to - 1])) +
                   " could not be read and " + (one ? "is" : "are") +
                   " left out (no valid frame header was found in their bytes)" +
                   (counted ? "."
                            : std::string("; the sound after ") + (one ? "it" : "them") +
                                  " may be early or late by a frame or so.");
        };
        // The stream with the bytes of frames [from, to) overwritten with
        // `with`, or the first two bytes of each, `headers`.
        const auto damaged = [&](size_t from, size_t to, uint8_t with, bool headers = false) {
            Bytes b = bytes;
            for (size_t k = from; k < to; ++k)
                std::fill(b.begin() + std::ptrdiff_t(bounds[k]),
                          b.begin() + std::ptrdiff_t(headers ? bounds[k] + 2 : bounds[k + 1]), with);
            return b;
        };
        Bytes falseStart = junk;
        std::copy(s.falseHeader.begin(), s.falseHeader.end(), falseStart.begin());
        // An ID3v2 tag of 50 bytes whose size ends 50 bytes into the stream's twentieth frame.
        const Bytes lyingId3 = cat({id3v2Mark("ID3", 3, 0, uint32_t(40 + bounds[20] + 50)), Bytes(40, 0)});
        const Bytes bigTag = cat({id3v2Mark("ID3", 3, 0, 100000), Bytes(bytes.begin(), bytes.begin() + 100000)});
        struct Case {
            std::string name;
            Bytes file;
            std::vector<std::string> said;  // after "Warning: SOURCE: "
            std::vector<double> kept;       // the kept frames' times in the source
        };
        const std::vector<Case> cases = {
            {"its first 10 frames damaged", damaged(0, 10, 0x55), {lost(0, 10)}, keptTimes(times, 10)},
            // Zeros a frame long are no padding: an unfinished copy ends so.
            {"its last 10 frames zeros", damaged(n - 10, n, 0), {lost(n - 10, n)}, keptTimes(times, 0, n - 10, n)},
            {"one frame's header gone", damaged(200, 201, 0x55, true), {lost(200, 201)}, keptTimes(times, 0, 200, 201)},
            {"bytes shorter than a frame after it", cat({bytes, Bytes(200, 0x55)}), {}, times},
            {"an ID3v2 size that reaches into the frames", cat({lyingId3, bytes}), {}, times},
            {"an APEv2 size of 100,000 bytes", cat({bytes, lyingApe}), {}, times},
            {"junk holding a false header before it", cat({falseStart, bytes}), {}, times},
            {"between true tags", cat({bigTag, bytes, apeTag, id3v1()}), {}, times},
            {"a true tag, then its first 10 frames damaged",
             cat({textTag, damaged(0, 10, 0x55)}),
             {lost(0, 10)},
             keptTimes(times, 10)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string source = scratchPath(s.format == "AAC" ? "raw.aac" : "raw.ac3");
            writeFile(source, c.file);
            const std::string out = scratchPath("raw.m4v");
            std::filesystem::remove(out);
            const CommandResult r = muxOptimized(source, carrier, out);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            std::vector<std::string> said;
            for (const std::string& line : lines(r.err))
                if (line.rfind("Warning: " + source + ": ", 0) == 0)
                    said.push_back(line.substr(source.size() + 11));
                else
                    EXPECT_TRUE(line.rfind("Muxing:", 0) == 0 || line.rfind("Optimizing:", 0) == 0) << line;
            EXPECT_EQ(said, c.said);
            EXPECT_TRUE(sameTimes(packetSeconds(out, "a:0"), c.kept, 0.002));
            const std::map<std::string, std::string> made = audioFacts(out);
            EXPECT_EQ(made.at("time_base"), "1/" + rate);
            EXPECT_EQ(made.at("channels"), channels);
            const double end = std::atof(made.at("start_time").c_str()) + std::atof(made.at("duration").c_str());
            EXPECT_NEAR(end, c.kept.back() + frame, 0.002);
        }
    }

    // Past a twentieth of the file, the run fails, naming what was lost.
    const std::string source = scratchPath("tail.ac3");
    Bytes bytes = readFile(placeAc3());
    ASSERT_EQ(bytes.size(), 94u * 768);
    std::fill(bytes.end() - 14 * 768, bytes.end(), 0x55);
    writeFile(source, bytes);
    const std::string out = scratchPath("tail.m4v");
    std::filesystem::remove(out);
    const CommandResult r = muxOptimized(source, carrier, out);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Error:" + source +
                         ": damaged data cost 10752 of its 72192 bytes, more than a twentieth (track 1 "
                         "(AC-3) lost 14 frames that could not be read: no valid frame header was found "
                         "in their bytes): the film would be muxed with parts of it missing.\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A transport stream as a recorder that missed some of it leaves it: the
// stream's 188-byte packets without those `dropped` names, by their number in
// the stream and their PID.
std::string withoutTransportPackets(const std::string& stream, const std::string& name,
                                    const std::function<bool(size_t number, unsigned pid)>& dropped) {
    const Bytes bytes = readFile(stream);
    Bytes kept;
    for (size_t at = 0, number = 0; at + 188 <= bytes.size(); at += 188, ++number) {
        const unsigned pid = unsigned(bytes[at + 1] & 0x1F) << 8 | bytes[at + 2];
        if (!dropped(number, pid)) kept.insert(kept.end(), bytes.begin() + long(at), bytes.begin() + long(at + 188));
    }
    const std::string path = scratchPath(name);
    writeFile(path, kept);
    return path;
}

// The presentation times (seconds) of the frames FFmpeg marks as damaged
// (AV_PKT_FLAG_CORRUPT) as it reads a file, by stream index: ffprobe of this
// FFmpeg does not show the mark. FFmpeg's notes on the damage are not shown.
std::map<int, std::vector<double>> framesMarkedDamaged(const std::string& path) {
    std::map<int, std::vector<double>> marked;
    const int level = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) >= 0) {
        if (avformat_find_stream_info(ctx, nullptr) >= 0) {
            AVPacket* packet = av_packet_alloc();
            while (packet && av_read_frame(ctx, packet) >= 0) {
                if (packet->flags & AV_PKT_FLAG_CORRUPT)
                    marked[packet->stream_index].push_back(double(packet->pts) *
                                                           av_q2d(ctx->streams[packet->stream_index]->time_base));
                av_packet_unref(packet);
            }
            av_packet_free(&packet);
        }
        avformat_close_input(&ctx);
    } else {
        ADD_FAILURE() << "FFmpeg cannot open " << path;
    }
    av_log_set_level(level);
    return marked;
}

// The times of a Warning line's stretch ("from A s to B s", "at A s"), and the
// line without them; none when the line has no stretch.
struct Stretch {
    std::string line;
    double from = 0, to = 0;
};
std::optional<Stretch> stretchOf(const std::string& line) {
    Stretch found;
    for (const char* form : {" from %lf s to %lf s%n", " at %lf s%n"}) {
        const size_t at = line.find(form[1] == 'f' ? " from " : " at ");
        int length = 0;
        if (at == std::string::npos) continue;
        const int read = form[1] == 'f' ? std::sscanf(line.c_str() + at, form, &found.from, &found.to, &length)
                                        : std::sscanf(line.c_str() + at, form, &found.from, &length);
        if (read != (form[1] == 'f' ? 2 : 1) || length == 0) continue;
        if (form[1] == 'a') found.to = found.from;
        found.line = line.substr(0, at) + line.substr(at + size_t(length));
        return found;
    }
    return std::nullopt;
}

// A transport stream with some of its packets missing is muxed with what it
// holds, and says so: one line a track counts the frames missing altogether
// (a gap in the stream's decoding times, B-frames or not) and those FFmpeg
// marks as damaged, which are kept as they came, and when; nothing is said
// per packet. Every frame kept plays at its time in the source (from the
// source's start), the first too: audio whose first packets are missing
// starts late, whether the picture comes from the stream or from another
// file (ffmpeg's copy of it, which starts where the stream starts). Damage
// past a twentieth of the file fails the run.
// A picture kept in place of a transcode's (the application's pass-through:
// HandBrakeCLI makes the small transcode with its own words, --align-av
// among them, and the tool muxes it with the film's picture): every kept
// frame shows when the transcode shows it, whatever times the two files
// count from and however the transcoder started them. Films that flash and
// beep together, the sound leading as in a broadcast recording: beep minus
// flash in the output as in the transcode, within a frame. A recording cut
// inside a group of pictures starts with its first key frame, the frames
// before it (no decoder shows them) left out. Where the content gives no
// clear answer (beeps that come every two seconds), the picture keeps the
// place its times give it, and a line says so.
TEST(MuxerTool, AKeptPictureShowsWhereTheTranscodeShowsTheSameFrame) {
    if (!haveTool("HandBrakeCLI")) GTEST_SKIP() << "HandBrakeCLI is not installed";
    const auto film = [](const std::string& codecs, const std::string& format, double lead = 0.52) {
        SyncFilm f;
        f.codecs = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 50 " + codecs;
        f.format = format;
        f.soundLead = lead;
        return f;
    };
    const std::string aac = "-c:a aac -b:a 128k", ac3 = "-c:a ac3 -b:a 192k";
    SyncFilm repeating = film(aac, "-f mpegts");
    repeating.events = {1, 3, 5, 7, 9, 11};
    struct Case {
        std::string name, file;
        SyncFilm film;
        bool cut;     // the recording starts at 7 % of its packets
        bool placed;  // the content tells the picture's place
    };
    const std::vector<Case> cases = {
        {"Matroska", "mkv", film(aac, "-f matroska"), false, true},
        {"MP4", "mp4", film(aac, "-f mp4"), false, true},
        {"QuickTime", "mov", film(aac, "-f mov"), false, true},
        {"transport stream, the picture leading", "mts", film(aac, "-f mpegts", -0.3), false, true},
        {"192-byte packets, times from 11.4 s, AAC", "m2ts", SyncFilm{}, false, true},
        {"188-byte packets, AC-3", "mts", film(ac3, "-f mpegts -output_ts_offset 3"), false, true},
        {"188-byte packets, times from 0, AAC", "mts", film(aac, "-f mpegts -output_ts_offset 0"), false, true},
        {"the same cut inside a group of pictures", "mts", film(aac, "-f mpegts -output_ts_offset 0"), true, true},
        {"beeps every two seconds", "mts", repeating, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name;
        for (char ch : c.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        std::string source = fixture("sync_" + name + "." + c.file, syncFilmRecipe(c.film));
        if (c.cut)
            source = fixture("sync_" + name + "_cut." + c.file, "n=$(( $(stat -c %s " + quote(source) +
                                                                    ") * 7 / 100 / 188 * 188 )); tail -c +$((n + 1)) " +
                                                                    quote(source) + " > {out}");
        const std::string proxy = fixture("sync_" + name + "_proxy.m4v", proxyRecipe(source));
        const std::string out = scratchPath("kept.m4v");
        const CommandResult r = muxOptimized(proxy, source, out);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string unplaced = "Warning: " + source + ": where its picture lies against " + proxy;
        EXPECT_EQ(r.err.find(unplaced) != std::string::npos, !c.placed) << r.err;
        // The picture starts with a key frame: the source's frames from its
        // first one on. (FFmpeg's decoder complains of the frames before it.)
        const auto flags = [](const std::string& path) {
            std::vector<std::string> packets;
            for (const std::string& line :
                 lines(tool("ffprobe -v quiet -ignore_editlist 1 -select_streams v:0 -show_entries packet=flags "
                            "-of csv=p=0 " +
                            quote(path))))
                if (line.size() >= 2 && (line[0] == 'K' || line[0] == '_')) packets.push_back(line);  // not side data
            return packets;
        };
        const std::vector<std::string> held = flags(source), shown = flags(out);
        const auto key =
            std::find_if(held.begin(), held.end(), [](const std::string& packet) { return packet.rfind('K', 0) == 0; });
        ASSERT_NE(key, held.end());
        EXPECT_EQ(shown.size(), size_t(held.end() - key));
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front().rfind('K', 0), 0u) << shown.front();
        if (!c.cut) {
            EXPECT_EQ(key, held.begin());
        }
        if (!c.placed) continue;
        const std::optional<SyncOffset> transcoded = beepMinusFlash(syncMarks(proxy));
        const std::optional<SyncOffset> kept = beepMinusFlash(syncMarks(out));
        ASSERT_TRUE(transcoded && kept);
        EXPECT_GE(kept->matched, c.cut ? 3 : int(c.film.events.size()));
        EXPECT_NEAR(kept->beepMinusFlash, transcoded->beepMinusFlash, 1.0 / c.film.rate)
            << "beep minus flash: " << transcoded->beepMinusFlash << " s in the transcode, " << kept->beepMinusFlash
            << " s in the output";
    }
}

TEST(MuxerTool, ATransportStreamWithPacketsMissingSaysWhatItLostAndKeepsTheRestInPlace) {
    const std::string whole =
        fixture("muxcli_holes.mts",
                "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=10 -f lavfi -i "
                "sine=frequency=440:duration=10 -c:v libx264 -preset veryfast -bf 2 -g 50 -pix_fmt yuv420p -c:a aac "
                "-b:a 64k -streamid 0:256 -streamid 1:257 -f mpegts {out}");
    const auto every = [](size_t first, size_t step, size_t count) {
        return [=](size_t number, unsigned) {
            return number >= first && (number - first) % step == 0 && number < first + count * step;
        };
    };
    const auto firstAudio = [](size_t count) {
        return [count, seen = size_t(0)](size_t, unsigned pid) mutable { return pid == 257 && seen++ < count; };
    };
    struct Case {
        std::string name;
        std::function<bool(size_t number, unsigned pid)> dropped;
        bool pictureApart;  // the picture from ffmpeg's copy of it, the rest from the stream
        bool fails;
    };
    const std::vector<Case> cases = {
        {"none missing", every(0, 1, 0), false, false},
        {"ten here and there", every(40, 211, 10), false, false},
        // FFmpeg's decoder stumbles over them as it probes the stream: it says nothing.
        {"six in the first pictures", every(20, 17, 6), false, false},
        {"the first audio packets", firstAudio(40), false, false},
        {"the first audio packets, the picture apart", firstAudio(40), true, false},
        {"forty, more than a twentieth", every(30, 60, 40), false, true},
    };
    struct Stream {
        const char* select;
        int index;
        std::string track;
    };
    const Stream streams[] = {{"v:0", 0, "track 256 (H.264)"}, {"a:0", 1, "track 257 (AAC)"}};
    const std::string why = " (transport packets of the stream are missing or damaged).";
    std::map<std::string, std::vector<std::string>> wholeTimes;
    for (const Stream& s : streams) wholeTimes[s.select] = packetTimes(whole, s.select);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = withoutTransportPackets(whole, "holes.mts", c.dropped);
        std::string video = source;
        if (c.pictureApart) {
            video = scratchPath("picture.mp4");
            ASSERT_EQ(
                run("ffmpeg -nostdin -v error -y -i " + quote(source) + " -map 0:v -c copy " + quote(video)).status, 0);
        }
        const std::string out = scratchPath("holes.m4v");
        const std::string users = "the user's film";
        writeFile(out, users);
        const CommandResult r = muxOptimized(source, video, out);
        // Besides the progress, only the lines that count what was lost (and,
        // for ffmpeg's copy of the picture, which has no sound and whose key
        // frames show one pattern, that the content does not tell its place:
        // it keeps the place the times give it).
        std::vector<std::string> said;
        const std::string unplaced = "Warning: " + video + ": where its picture lies against " + source;
        for (const std::string& line : lines(r.err))
            if (line.rfind("Muxing:", 0) != 0 && line.rfind("Optimizing:", 0) != 0 &&
                !(c.pictureApart && line.rfind(unplaced, 0) == 0))
                said.push_back(line);
        if (c.pictureApart) {
            EXPECT_NE(r.err.find(unplaced), std::string::npos) << r.err;
        }
        if (c.fails) {
            EXPECT_EQ(r.status, 255) << r.err;
            const uint64_t size = std::filesystem::file_size(source);
            const std::string head = "Error:" + source + ": damaged data cost ";
            const std::string tail = ": the film would be muxed with parts of it missing.\n";
            ASSERT_EQ(r.out.rfind(head, 0), 0u) << r.out;
            ASSERT_GT(r.out.size(), tail.size());
            EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
            const uint64_t cost = std::stoull(r.out.substr(head.size()));
            EXPECT_GT(cost, size / 20);
            EXPECT_NE(r.out.find(" of its " + std::to_string(size) + " bytes, more than a twentieth (track 25"),
                      std::string::npos)
                << r.out;
            EXPECT_EQ(said, std::vector<std::string>{});
            EXPECT_EQ(readFile(out), Bytes(users.begin(), users.end()));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        // The source's times count from its start, as a player shows them.
        const double start =
            std::stod(tool("ffprobe -v error -show_entries format=start_time -of csv=p=0 " + quote(source)));
        const std::map<int, std::vector<double>> marked = framesMarkedDamaged(source);
        std::vector<Stretch> expectedStretches;
        for (const Stream& s : streams) {
            SCOPED_TRACE(s.track);
            // The frames the stream holds, kept, each when the source shows it; the
            // output's edits are in 1/600 s.
            const std::vector<double> held = packetSeconds(source, s.select);
            const std::vector<double> kept = packetSeconds(out, s.select);
            ASSERT_EQ(kept.size(), held.size());
            for (size_t k = 0; k < held.size(); ++k) ASSERT_NEAR(kept[k], held[k] - start, 1.0 / 1200 + 1e-6) << k;
            if (c.pictureApart && s.index == 0) continue;  // not the stream's
            // What the stream lost: the source's frames it no longer holds, and
            // those FFmpeg marks. Nothing shows the frames missing before its
            // first: it starts late.
            std::multiset<std::string> gone;
            const double first = held.empty() ? INFINITY : *std::min_element(held.begin(), held.end());
            for (const std::string& time : wholeTimes.at(s.select))
                if (std::stod(time) > first) gone.insert(time);
            for (const std::string& time : packetTimes(source, s.select))
                if (const auto found = gone.find(time); found != gone.end()) gone.erase(found);
            const std::vector<double> damaged = marked.count(s.index) ? marked.at(s.index) : std::vector<double>{};
            if (gone.empty() && damaged.empty()) continue;
            Stretch stretch{"", INFINITY, -INFINITY};
            for (const std::string& time : gone) {
                stretch.from = std::min(stretch.from, std::stod(time) - start);
                stretch.to = std::max(stretch.to, std::stod(time) - start);
            }
            for (const double time : damaged) {
                stretch.from = std::min(stretch.from, time - start);
                stretch.to = std::max(stretch.to, time - start);
            }
            const auto frames = [](size_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); };
            if (!gone.empty())
                stretch.line =
                    "Warning: " + source + ": " + frames(gone.size()) + " of " + s.track +
                    (gone.size() == 1 ? " could not be read and is left out" : " could not be read and are left out") +
                    (damaged.empty() ? ""
                                     : ", and " + std::to_string(damaged.size()) +
                                           (damaged.size() == 1 ? " more is damaged and kept as it came"
                                                                : " more are damaged and kept as they came")) +
                    why;
            else
                stretch.line = "Warning: " + source + ": " + frames(damaged.size()) + " of " + s.track +
                               (damaged.size() == 1 ? " is damaged and is kept as it came"
                                                    : " are damaged and are kept as they came") +
                               why;
            expectedStretches.push_back(stretch);
        }
        // One line a track that lost frames; the frames missing altogether are
        // placed by the decoding times around them (theirs are gone): within
        // the stream's reordering, three frames.
        ASSERT_EQ(said.size(), expectedStretches.size()) << r.err;
        for (size_t k = 0; k < said.size(); ++k) {
            const std::optional<Stretch> told = stretchOf(said[k]);
            ASSERT_TRUE(told) << said[k];
            EXPECT_EQ(told->line, expectedStretches[k].line);
            EXPECT_NEAR(told->from, expectedStretches[k].from, 0.125) << said[k];
            EXPECT_NEAR(told->to, expectedStretches[k].to, 0.125) << said[k];
        }
    }
}

// The times (seconds from the start) at which the first audio stream of
// `path`, decoded, rises out of silence, edit lists applied.
std::vector<double> soundOnsets(const std::string& path) {
    const CommandResult r = run("ffmpeg -nostdin -v info -i " + quote(path) +
                                " -map 0:a:0 -af silencedetect=n=-30dB:d=0.05 -f null - 2>&1");
    std::vector<double> onsets;
    for (size_t at = r.out.find("silence_end: "); at != std::string::npos; at = r.out.find("silence_end: ", at + 1))
        onsets.push_back(std::atof(r.out.c_str() + at + 13));
    return onsets;
}

// Sound the tool must convert (MP2 in a transport stream, a beep every half
// second) with one of its transport packets missing: the frames the decoder
// refuses could not be read, and the track's one line tells them with those
// FFmpeg marks as damaged, where before the run failed with the decoder's
// error; the rest is converted, and every beep starts where the source's
// starts (the sound after a refused frame keeps its place). With a packet in
// seven missing the damage passes a twentieth, and the Error line names the
// source.
TEST(MuxerTool, ConvertedSoundWithATransportPacketMissingSaysWhatItLostAndKeepsTheRestInPlace) {
    const std::string whole =
        fixture("muxcli_mp2beeps.mts",
                "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=10 -f lavfi -i "
                "'aevalsrc=sin(2*PI*1000*t)*lt(mod(t\\,0.5)\\,0.1):s=48000:d=10' -c:v libx264 -preset veryfast "
                "-g 50 -pix_fmt yuv420p -c:a mp2 -b:a 192k -streamid 0:256 -streamid 1:257 -f mpegts {out}");
    const std::vector<double> beeps = soundOnsets(whole);
    ASSERT_EQ(beeps.size(), 20u);
    const auto audioPackets = [](std::function<bool(size_t)> dropped) {
        return [dropped, seen = size_t(0)](size_t, unsigned pid) mutable { return pid == 257 && dropped(seen++); };
    };
    const std::string out = scratchPath("mp2.m4v");

    const std::string holed =
        withoutTransportPackets(whole, "mp2hole.mts", audioPackets([](size_t n) { return n == 300; }));
    CommandResult r = muxWhole(holed, out);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> said;
    for (const std::string& line : lines(r.err))
        if (line.rfind("Muxing:", 0) != 0 && line.rfind("Optimizing:", 0) != 0) said.push_back(line);
    ASSERT_EQ(said.size(), 1u) << r.err;
    const std::optional<Stretch> told = stretchOf(said[0]);
    ASSERT_TRUE(told) << said[0];
    const std::string head = "Warning: " + holed + ": ";
    EXPECT_EQ(told->line.rfind(head, 0), 0u) << said[0];
    // Counted, not reckoned: the frames missing and those the decoder refused
    // could not be read, the others FFmpeg marks are kept (one it marks and
    // the decoder refuses counts once, as one that could not be read).
    const std::regex counts(
        R"((\d+) frames? of track 257 \(Mp3\) could not be read and (is|are) left out, and (\d+) more (is|are) )"
        R"(damaged and kept as (it|they) came \(transport packets of the stream are missing or damaged\)\.)");
    std::smatch count;
    const std::string counted = told->line.substr(std::min(head.size(), told->line.size()));
    ASSERT_TRUE(std::regex_match(counted, count, counts)) << said[0];
    std::multiset<std::string> gone;
    for (const std::string& time : packetTimes(whole, "a:0")) gone.insert(time);
    for (const std::string& time : packetTimes(holed, "a:0")) gone.erase(gone.find(time));
    const size_t marked = framesMarkedDamaged(holed)[1].size();
    EXPECT_GE(marked, 1u);
    EXPECT_GT(std::stoul(count[1]), gone.size()) << said[0];
    EXPECT_LE(std::stoul(count[3]), marked) << said[0];
    EXPECT_GE(std::stoul(count[1]) + std::stoul(count[3]), gone.size() + marked) << said[0];
    EXPECT_GT(told->from, 1.0);
    EXPECT_LT(told->to, 4.0);
    const std::vector<double> kept = soundOnsets(out);
    ASSERT_EQ(kept.size(), beeps.size());
    for (size_t k = 0; k < beeps.size(); ++k) EXPECT_NEAR(kept[k], beeps[k], 0.005) << k;

    const std::string ragged =
        withoutTransportPackets(whole, "mp2holes.mts", audioPackets([](size_t n) { return n >= 100 && n % 7 == 0; }));
    std::filesystem::remove(out);
    r = muxWhole(ragged, out);
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_EQ(r.out.rfind("Error:" + ragged + ": damaged data cost ", 0), 0u) << r.out;
    EXPECT_FALSE(fileExists(out));
}

// Two recordings joined as `cat` joins them, the second's clock on from
// where the first's ends or back, are muxed whole: every frame of the picture
// and the sound is kept, in the source's order, the second's following the
// first's (the jump closed, as the transcoder closes it), picture and sound
// together after the jump as they are in the source; nothing is lost (the
// frames about the join that FFmpeg marks as damaged, for the transport
// packets' counts break there, are whole), and nothing is said. Each packet
// is the source's, as in ffmpeg's own copy.
TEST(MuxerTool, RecordingsJoinedWithTheirClocksApartAreMuxedWholeInOrder) {
    const auto recording = [](int seconds, int clockAt) {
        return fixture("muxcli_join" + std::to_string(seconds) + "at" + std::to_string(clockAt) + ".ts",
                       "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=" +
                           std::to_string(seconds) +
                           " -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
                           " -c:v libx264 -preset veryfast -bf 2 -g 50 -pix_fmt yuv420p -c:a aac -b:a 64k "
                           "-output_ts_offset " +
                           std::to_string(clockAt) + " -f mpegts {out}");
    };
    struct Case {
        std::string name;
        int seconds;            // of each recording
        int firstAt, secondAt;  // where their clocks start (ffmpeg adds 1.4 s)
    };
    const std::vector<Case> cases = {
        {"the second's clock 10 s on", 20, 0, 30},
        {"the second's clock 30 s back", 20, 40, 30},
        {"10 s and 10 s, the second's clock 10 s on", 10, 0, 20},
    };
    struct Stream {
        const char* select;
        double frame;
    };
    const Stream streams[] = {{"v:0", 0.04}, {"a:0", 1024.0 / 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first = recording(c.seconds, c.firstAt), second = recording(c.seconds, c.secondAt);
        Bytes bytes = readFile(first);
        const Bytes more = readFile(second);
        bytes.insert(bytes.end(), more.begin(), more.end());
        const std::string source = scratchPath("joined.m2ts"), out = scratchPath("joined.m4v");
        writeFile(source, bytes);
        const CommandResult r = muxWhole(source, out);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        for (const std::string& line : lines(r.err))
            EXPECT_TRUE(line.rfind("Muxing:", 0) == 0 || line.rfind("Optimizing:", 0) == 0) << line;
        // Each frame where the source shows it, moved: those of the first
        // recording by one amount, those of the second by another, the same
        // for picture and sound (the output's edits are in 1/600 s).
        std::vector<double> moves[2];
        for (const Stream& s : streams) {
            SCOPED_TRACE(s.select);
            const std::vector<double> held = packetSeconds(source, s.select), kept = packetSeconds(out, s.select);
            const size_t firstFrames = size_t(packetCount(first, s.select));
            ASSERT_EQ(kept.size(), held.size());
            ASSERT_GT(firstFrames, 0u);
            ASSERT_LT(firstFrames, held.size());
            const double moved[2] = {kept[0] - held[0], kept[firstFrames] - held[firstFrames]};
            for (size_t k = 0; k < held.size(); ++k)
                ASSERT_NEAR(kept[k] - held[k], moved[k >= firstFrames], 1.0 / 1200 + 1e-6) << k;
            // The second's frames follow the first's, within a frame or two.
            const double firstEnds = *std::max_element(kept.begin(), kept.begin() + long(firstFrames));
            const double secondStarts = *std::min_element(kept.begin() + long(firstFrames), kept.end());
            EXPECT_GT(secondStarts, firstEnds);
            EXPECT_LT(secondStarts, firstEnds + 3 * s.frame);
            moves[0].push_back(moved[0]);
            moves[1].push_back(moved[1]);
        }
        for (const std::vector<double>& moved : moves) EXPECT_NEAR(moved[0], moved[1], 1.0 / 600 + 1e-6);
        const std::string reference = scratchPath("joined-copy.mp4");
        ASSERT_EQ(run("ffmpeg -nostdin -v error -y -i " + quote(source) + " -map 0 -c copy " + quote(reference)).status,
                  0);
        EXPECT_EQ(streamHash(out, "-map 0:v -map 0:a"), streamHash(reference, "-map 0:v -map 0:a"));
    }
}

TEST(MuxerTool, CarriesMatroskaDefaultAndForcedFlags) {
    const std::string srt = dataDir() + "/subtitles.srt";
    const std::string source = fixture(
        "muxcli_flags.mkv",
        "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:r=48000:d=2 -f lavfi -i sine=f=660:r=48000:d=2 -i " +
            quote(srt) + " -i " + quote(srt) +
            " -map 0 -map 1 -map 2 -map 3 -c:a aac -b:a 64k -c:s srt -disposition:a:0 0 -disposition:a:1 "
            "default -disposition:s:0 0 -disposition:s:1 default+forced -f matroska {out}");
    ASSERT_EQ(disposition(source, "s:1", "forced"), "1\n");
    const std::string out = scratchPath("flags.m4v");
    const CommandResult r =
        muxerTool("-dest " + quote(out) + " -source " + quote(source) + " -video " + quote(videoSource()));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(trackFlags(out), (std::vector<std::string>{"vide on group 0", "soun off group 1", "soun on group 1",
                                                         "sbtl off group 2", "sbtl on group 2"}));
    // As the independent tools see it: the default track of each kind, the forced subtitles.
    EXPECT_EQ(disposition(out, "a:0", "default"), "0\n");
    EXPECT_EQ(disposition(out, "a:1", "default"), "1\n");
    EXPECT_EQ(disposition(out, "s:0", "default"), "0\n");
    EXPECT_EQ(disposition(out, "s:1", "default"), "1\n");
    EXPECT_EQ(mediainfoField(out, "Text", "Forced"), "No,Yes,\n");
    // Every cue of the forced track says so; the other's do not.
    MP4FileRef file = MP4Read(out.c_str());
    ASSERT_NE(file, nullptr);
    for (const MP4TrackNumber id : {4u, 5u}) {
        size_t cues = 0, forced = 0;
        for (MP4SampleNumber n = 1; n <= MP4GetTrackNumberOfSamples(file, id); ++n) {
            uint8_t* bytes = nullptr;
            uint32_t size = 0;
            ASSERT_TRUE(MP4ReadSample(file, id, n, &bytes, &size, nullptr, nullptr, nullptr, nullptr));
            const std::string sample(reinterpret_cast<char*>(bytes), size);
            MP4Free(bytes);
            if (size <= 2) continue;  // the gaps between cues
            ++cues;
            if (sample.find("frcd") != std::string::npos) ++forced;
        }
        EXPECT_EQ(cues, 3u) << id;
        EXPECT_EQ(forced, id == 5 ? cues : 0u) << id;
    }
    MP4Close(file, 0);
    EXPECT_EQ(displayFlags(out), (std::vector<std::string>{"0", "c0000000"}));

    // A second pass over the tool's own output keeps the states and the
    // forced track's display flags as they are.
    const std::string again = scratchPath("flags-again.m4v");
    const CommandResult second =
        muxerTool("-dest " + quote(again) + " -source " + quote(out) + " -video " + quote(videoSource()));
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(trackFlags(again), trackFlags(out));
    EXPECT_EQ(displayFlags(again), displayFlags(out));
    EXPECT_EQ(mediainfoField(again, "Text", "Forced"), "No,Yes,\n");
}

// The tool started with its standard error and its standard output on pipes.
class RunningTool {
public:
    explicit RunningTool(const std::vector<std::string>& arguments) {
        int err[2], out[2];
        if (::pipe2(err, O_CLOEXEC) != 0) return;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(err[0]);
            ::close(err[1]);
            return;
        }
        pid_ = startTool(arguments, err[1], out[1]);
        ::close(err[1]);
        ::close(out[1]);
        err_ = err[0];
        out_ = out[0];
    }
    ~RunningTool() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (err_ >= 0) ::close(err_);
        if (out_ >= 0) ::close(out_);
    }
    pid_t pid() const { return pid_; }
    // Reads standard error until a line starts with `prefix` and holds `also`; false at its end.
    bool waitForLine(const std::string& prefix, const std::string& also) {
        for (;;) {
            for (size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
                const std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (line.rfind(prefix, 0) == 0 && line.find(also) != std::string::npos) return true;
            }
            char chunk[512];
            const ssize_t n = ::read(err_, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer_.append(chunk, size_t(n));
        }
    }
    // Whether the tool still runs (not yet ended).
    bool running() {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            status_ = status;
        }
        return done == 0;
    }
    // Reads standard error and output to their ends, then waits for the tool;
    // its wait status.
    int finish() {
        char chunk[512];
        for (ssize_t n; (n = ::read(err_, chunk, sizeof chunk)) > 0;) buffer_.append(chunk, size_t(n));
        for (ssize_t n; (n = ::read(out_, chunk, sizeof chunk)) > 0;) output_.append(chunk, size_t(n));
        if (!reaped_) {
            ::waitpid(pid_, &status_, 0);
            reaped_ = true;
        }
        return status_;
    }

    // After finish: standard error after the last line waitForLine took, and
    // standard output.
    const std::string& restOfErrors() const { return buffer_; }
    const std::string& output() const { return output_; }

private:
    pid_t pid_ = -1;
    int err_ = -1;
    int out_ = -1;
    int status_ = 0;
    bool reaped_ = false;
    std::string buffer_, output_;
};

TEST(MuxerTool, StopSignalsLeaveNothingBehindAndStaleTemporariesAreRemoved) {
    // Ten minutes of FLAC: converting it keeps the tool busy long after its first progress line.
    const std::string longAudio = fixture("muxcli_long.mkv",
                                          "ffmpeg -nostdin -v error -y -f lavfi -i "
                                          "sine=f=440:r=48000:d=600 -c:a flac -f matroska {out}");
    const std::string video = videoSource();
    const std::string out = scratchPath("stopped.m4v");
    const std::string users = "the user's film";
    const std::vector<std::string> arguments = {"-dest", out, "-source", longAudio, "-video", video, "-optimize"};
    // Stopped while it writes the source's samples (its progress is past 50).
    const auto startAndPause = [&](RunningTool& tool) {
        if (!tool.waitForLine("Muxing:5", "%")) return false;
        ::kill(tool.pid(), SIGSTOP);
        return tool.running();
    };
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        writeFile(out, users);
        RunningTool tool(arguments);
        ASSERT_TRUE(startAndPause(tool)) << "the tool ended before it could be stopped";
        EXPECT_EQ(temporariesBeside(out).size(), 1u);
        ::kill(tool.pid(), signal);
        ::kill(tool.pid(), SIGCONT);
        const int status = tool.finish();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(temporariesBeside(out), std::vector<std::string>{});
        EXPECT_EQ(readFile(out), Bytes(users.begin(), users.end()));
    }

    // A tool that is killed outright leaves its temporary file; the next run
    // for the same destination removes it, and only it.
    RunningTool killed(arguments);
    ASSERT_TRUE(startAndPause(killed)) << "the tool ended before it could be stopped";
    ::kill(killed.pid(), SIGKILL);
    killed.finish();
    const std::vector<std::string> left = temporariesBeside(out);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].find("." + std::to_string(killed.pid()) + "-"), std::string::npos) << left[0];
    const std::string dir = std::filesystem::path(out).parent_path().string();
    // Ours, of a process that runs (this test).
    const std::string running = ".stopped.m4v." + std::to_string(::getpid()) + "-0123456789ab.tmp";
    writeFile(dir + "/" + running, users);
    const CommandResult r =
        muxerTool("-dest " + quote(out) + " -source " + quote(transcoded()) + " -video " + quote(video));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(temporariesBeside(out), std::vector<std::string>{running});
    EXPECT_EQ(probe(out).empty(), false);
}

// A stop that comes once the new file's rename is decided (here raised by the
// rename itself, through a stand-in for it preloaded into the tool) stops
// nothing: the film is in place, so the tool says "Muxing:Complete" and ends
// with 0, instead of ending by the signal as if the user's file were still
// there; for a mux and for a plain optimization, with no temporary file left.
TEST(MuxerTool, AStopOnceTheRenameIsDecidedLetsTheRunComplete) {
    const std::string out = scratchPath("renamed.m4v");
    const std::string stoppedAfterRename =
        "LD_PRELOAD=" + quote(KELVANE_STOP_AFTER_RENAME) +
        " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" KELVANE_STOP_AFTER_RENAME_TO=" +
        quote(out) + " " + quote(KELVANE_MUXER_TOOL) + " -dest " + quote(out);
    writeFile(out, std::string("the user's film"));
    for (const std::string& inputs :
         {" -source " + quote(transcoded()) + " -video " + quote(videoSource()) + " -optimize",
          std::string(" -optimize")}) {
        SCOPED_TRACE(inputs);
        const CommandResult r = run(stoppedAfterRename + inputs);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        ASSERT_FALSE(lines(r.err).empty());
        EXPECT_EQ(lines(r.err).back(), "Muxing:Complete") << r.err;
        EXPECT_EQ(packetCount(out, "v:0"), packetCount(videoSource(), "v:0"));
        EXPECT_EQ(temporariesBeside(out), std::vector<std::string>{});
    }
}

// The regular files inside the temporary folders beside `path`, with their sizes.
std::vector<std::pair<std::string, uint64_t>> filesInTemporaryFolders(const std::string& path) {
    std::vector<std::pair<std::string, uint64_t>> found;
    const std::filesystem::path target(path);
    std::error_code ignored;
    for (const std::string& name : temporariesBeside(path))
        for (const auto& entry : std::filesystem::directory_iterator(target.parent_path() / name, ignored))
            if (entry.is_regular_file(ignored)) found.emplace_back(entry.path().string(), entry.file_size(ignored));
    return found;
}

// A stop during the optimizing copy ends it there, not once the whole file
// is copied: the copy, paused part way and held open by the test, has grown
// by no more than the copy's next steps when the tool is gone by the signal,
// with its temporary files and the user's file as it was. A stop is no
// failure: the tool says the optimization was stopped, as it says a mux was,
// and the library logs nothing.
TEST(MuxerTool, AStopEndsTheOptimizingCopyWhereItIs) {
    const std::string source = fixture("muxcli_optimize_big.mp4",
                                       "ffmpeg -nostdin -v error -y -f lavfi -i "
                                       "testsrc2=size=1280x720:rate=25:duration=12 -c:v mjpeg -q:v 1 -f mp4 {out}");
    const Bytes users = readFile(source);
    const uint64_t total = users.size();
    ASSERT_GT(total, uint64_t{16} << 20);
    const std::string out = scratchPath("optimized.mp4");
    // The copy is caught part way by pausing the tool as soon as it shows;
    // a machine quick enough to copy it all first tries again.
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 20) << "the copy never stood still part way";
        writeFile(out, users);
        RunningTool tool({"-dest", out, "-optimize"});
        int held = -1;
        uint64_t atPause = 0;
        while (held < 0 && tool.running()) {
            const auto files = filesInTemporaryFolders(out);
            if (files.empty() || files[0].second == 0) continue;
            ::kill(tool.pid(), SIGSTOP);
            const auto paused = filesInTemporaryFolders(out);
            if (paused.empty()) break;
            held = ::open(paused[0].first.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat info {};
            if (held >= 0 && ::fstat(held, &info) == 0) atPause = uint64_t(info.st_size);
        }
        if (held < 0 || atPause + (uint64_t{4} << 20) >= total) {
            if (held >= 0) ::close(held);
            ::kill(tool.pid(), SIGCONT);
            tool.finish();
            continue;
        }
        ::kill(tool.pid(), SIGTERM);
        ::kill(tool.pid(), SIGCONT);
        const int status = tool.finish();
        struct stat info {};
        ASSERT_EQ(::fstat(held, &info), 0);
        ::close(held);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        // At most the step under way and the buffer behind it (1 MiB each).
        EXPECT_LE(uint64_t(info.st_size), atPause + (uint64_t{2} << 20)) << "of " << total;
        EXPECT_EQ(info.st_nlink, 0u);
        EXPECT_EQ(tool.output(), "Error:The optimization was stopped.\n");
        std::istringstream errors(tool.restOfErrors());
        for (std::string line; std::getline(errors, line);) EXPECT_EQ(line.rfind("Optimizing:", 0), 0u) << line;
        EXPECT_EQ(temporariesBeside(out), std::vector<std::string>{});
        EXPECT_TRUE(readFile(out) == users);
        break;
    }
}

// The kernel function the main thread of a child process waits in
// ("pipe_write", "anon_pipe_write", ...), or "" once it has ended (it is not
// reaped).
std::string waitingIn(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid) return "";
    const Bytes text = readFile("/proc/" + std::to_string(pid) + "/wchan");
    return std::string(text.begin(), text.end());
}

// A stop ends the tool wherever it waits, also in a write to a reader who
// stopped reading: its standard error is a full pipe. Blocked before the
// destination's temporary file exists (on "Muxing:Started"), the tool ends at
// once; blocked while it writes (on its first progress line), it removes the
// temporary file and ends. Either way by the signal, the user's file as it was.
// A destination that takes no more bytes (a file size the system refuses,
// as a full disk refuses one) ends the run at the first write that fails,
// with the system's reason, instead of a failed write for every sample that
// follows; nothing of the run is left and the user's file stays. The
// signal a write past the limit raises (SIGXFSZ) does not end the tool at
// its default disposition either (a shell's `ulimit -f`): the write fails as
// under an ignored one.
TEST(MuxerTool, AWriteTheDestinationRefusesEndsTheRunWithItsReason) {
    const std::string out = scratchPath("refused.m4v");
    const std::string users = "the user's film";
    struct Case {
        bool optimize;
        void (*disposition)(int);
        const char* name;
    };
    for (const Case& c :
         {Case{false, SIG_IGN, "plain, SIGXFSZ ignored"}, Case{true, SIG_IGN, "optimized, ignored"},
          Case{false, SIG_DFL, "plain, SIGXFSZ at its default"}, Case{true, SIG_DFL, "optimized, default"}}) {
        SCOPED_TRACE(c.name);
        const bool optimize = c.optimize;
        writeFile(out, users);
        std::vector<std::string> arguments = {"-dest", out, "-source", transcoded(), "-video", videoSource()};
        if (optimize) arguments.push_back("-optimize");
        const std::string outText = scratchPath("refused.out"), errText = scratchPath("refused.err");
        const int outFd = ::open(outText.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int errFd = ::open(errText.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(outFd, 0);
        ASSERT_GE(errFd, 0);
        // The limit and the signal's disposition (ignored or default) pass
        // to the tool through exec; the test itself keeps its own.
        struct rlimit before {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        struct rlimit limited = before;
        limited.rlim_cur = 24 * 1024;
        const auto oldHandler = std::signal(SIGXFSZ, c.disposition);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const pid_t child = startTool(arguments, errFd, outFd);
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        ::close(outFd);
        ::close(errFd);
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
        const std::vector<uint8_t> said = readFile(outText), told = readFile(errText);
        EXPECT_EQ(std::string(said.begin(), said.end()), "Error:The output could not be written: File too large.\n");
        size_t failures = 0;
        for (const std::string& line : lines(std::string(told.begin(), told.end())))
            if (line.rfind("Muxing:", 0) != 0 && line.rfind("Optimizing:", 0) != 0) ++failures;
        EXPECT_LE(failures, 3u) << std::string(told.begin(), told.end());
        EXPECT_EQ(temporariesBeside(out), std::vector<std::string>{});
        EXPECT_EQ(readFile(out), Bytes(users.begin(), users.end()));
    }
}

// The tool run with the size of the files it writes limited to `limit` bytes
// (the limit set in the child alone): its exit status, standard output and
// standard error.
CommandResult runWithFileSizeLimit(const std::vector<std::string>& arguments, uint64_t limit) {
    const std::string outText = scratchPath("limited.out"), errText = scratchPath("limited.err");
    std::vector<char*> argv{const_cast<char*>(KELVANE_MUXER_TOOL)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(::open(outText.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        ::dup2(::open(errText.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        struct rlimit limited {};
        ::getrlimit(RLIMIT_FSIZE, &limited);
        limited.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &limited);
        ::execv(KELVANE_MUXER_TOOL, argv.data());
        ::_exit(127);
    }
    CommandResult r;
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const Bytes out = readFile(outText), err = readFile(errText);
    r.out.assign(out.begin(), out.end());
    r.err.assign(err.begin(), err.end());
    return r;
}

// A movie box the disk refuses when the finished file is closed (its media
// all written: the size limit lies between the end of the media and the end
// of the movie box) ends the run with the system's reason, plain or
// optimized, where the line once named none.
TEST(MuxerTool, AMovieBoxTheDiskRefusesAtTheCloseEndsTheRunWithItsReason) {
    for (const bool optimize : {false, true}) {
        SCOPED_TRACE(optimize ? "optimized" : "plain");
        const std::string out = scratchPath("closed.m4v");
        std::vector<std::string> arguments = {"-dest", out, "-source", transcoded(), "-video", videoSource()};
        if (optimize) arguments.push_back("-optimize");
        ASSERT_EQ(runWithFileSizeLimit(arguments, RLIM_INFINITY).status, 0);
        // Without the optimization the movie box follows the media; an
        // optimized file has it first, where the mux kept room for it, and
        // the mux wrote it after its media all the same.
        const BoxTree tree = BoxTree::fromFile(out);
        const Box* mdat = tree.find("mdat");
        ASSERT_NE(mdat, nullptr);
        const uint64_t mediaEnd = mdat->end();
        const std::string users = "the user's film";
        writeFile(out, users);
        const CommandResult r = runWithFileSizeLimit(arguments, mediaEnd + 64);
        EXPECT_EQ(r.status, 255) << r.err;
        EXPECT_EQ(r.out, "Error:Unable to write the file: File too large\n") << r.err;
        EXPECT_EQ(readFile(out), Bytes(users.begin(), users.end()));
        EXPECT_EQ(temporariesBeside(out), std::vector<std::string>{});
    }
}

TEST(MuxerTool, StopSignalsEndTheToolWhileItWaitsOnAFullPipe) {
    const std::string out = scratchPath("stopped.m4v");
    const std::string users = "the user's film";
    const std::vector<std::string> arguments = {"-dest", out, "-source", transcoded(), "-video", videoSource()};
    const size_t started = std::string("Muxing:Started\n").size();
    for (const int signal : {SIGTERM, SIGINT})
        for (const size_t room : {size_t{0}, started}) {
            SCOPED_TRACE(std::to_string(signal) + ", room for " + std::to_string(room) + " bytes");
            writeFile(out, users);
            int fds[2];
            ASSERT_TRUE(fullPipe(fds, room));
            const pid_t child = startTool(arguments, fds[1]);
            ASSERT_GT(child, 0);
            ::close(fds[1]);
            // Until the tool waits in the write (inside the mux when there was room for the first line).
            for (;;) {
                const std::string in = waitingIn(child);
                if (in.empty() ||
                    (in.find("pipe_write") != std::string::npos && temporariesBeside(out).size() == (room ? 1u : 0u)))
                    break;
                ::usleep(2000);
            }
            ::kill(child, signal);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ::close(fds[0]);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
            EXPECT_EQ(temporariesBeside(out), std::vector<std::string>{});
            EXPECT_EQ(readFile(out), Bytes(users.begin(), users.end()));
        }
}

// The destination's folder moved away while the tool writes (blocked on its
// first progress line, its temporary file or folder made): the run fails with
// a line that says so, and the temporary files go with the failure from the
// folder where they now are.
TEST(MuxerTool, ADestinationFolderMovedAwayMidWayIsToldAndKeepsNoTemporaries) {
    const std::string started = "Muxing:Started\n";
    for (const bool optimize : {false, true}) {
        SCOPED_TRACE(optimize ? "optimized" : "plain");
        const std::string folder = scratchPath("films");
        const std::string moved = scratchPath("films moved");
        std::filesystem::create_directories(folder);
        const std::string out = folder + "/film.m4v";
        const std::string output = scratchPath("stdout.txt");
        std::vector<std::string> arguments = {"-dest", out, "-source", transcoded(), "-video", videoSource()};
        if (optimize) arguments.push_back("-optimize");
        // Standard error: a pipe full but for the first line, so that the
        // tool waits in its first progress line.
        int fds[2];
        ASSERT_TRUE(fullPipe(fds, started.size()));
        const int file = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        const pid_t child = startTool(arguments, fds[1], file);
        ::close(file);
        ASSERT_GT(child, 0);
        ::close(fds[1]);
        for (;;) {
            const std::string in = waitingIn(child);
            ASSERT_FALSE(in.empty()) << "the tool ended before it wrote";
            if (in.find("pipe_write") != std::string::npos && temporariesBeside(out).size() == 1u) break;
            ::usleep(2000);
        }
        std::filesystem::rename(folder, moved);
        ASSERT_EQ(::fcntl(fds[0], F_SETFL, 0), 0);  // read to the end
        char chunk[4096];
        while (::read(fds[0], chunk, sizeof chunk) > 0) {
        }
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
        const Bytes said = readFile(output);
        EXPECT_EQ(std::string(said.begin(), said.end()),
                  "Error:The destination's folder " + folder + " is gone or was moved while the file was written.\n");
        EXPECT_FALSE(std::filesystem::exists(folder));
        EXPECT_TRUE(std::filesystem::is_empty(moved));
    }
}

}  // namespace
}  // namespace kelvane::test
