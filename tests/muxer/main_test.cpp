// The muxing tool as the application runs it: its exit statuses and output
// lines for every outcome of the command line, and a whole run whose result
// the independent tools compare with its two inputs.
#include "boxwalk.h"
#include "probe.h"
#include "testsupport.h"
#include "toolOutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace kelvane::test {
namespace {

CommandResult muxerTool(const std::string& arguments) { return run(quote(KELVANE_MUXER_TOOL) + " " + arguments); }

const std::string usage =
    "usage:\n\t\t -dest <destination file> \n\t\t -source <source file> \n\t\t -video <video file> \n"
    "\t\t -optimize Optimize \n\n";

// The source video: 8 s of H.264 with B-frames, so that it reports progress
// before the second importer starts.
std::string videoSource() {
    return fixture("muxcli_video.mp4",
                   "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=8 "
                   "-c:v libx264 -preset veryfast -bf 2 -g 25 -pix_fmt yuv420p -f mp4 {out}");
}

// The transcoded file: its own video, AAC in French, an English mov_text
// subtitle, three chapters and tags.
std::string transcoded() {
    return fixture("muxcli_transcoded.m4v",
                   "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=8 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=8 -i " +
                       quote(dataDir() + "/subtitles.srt") + " -i " + quote(dataDir() + "/chapters.ffmeta") +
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
        // A missing input: only the end line.
        {"-dest " + quote(dir + "/a.m4v") + " -source " + quote(source) + " -video " + quote(dir + "/none.mp4"), 0, "",
         "Muxing:Complete\n"},
        // Optimizing a destination that was not written.
        {"-dest " + quote(dir + "/b.m4v") + " -source " + quote(dir + "/none.m4v") + " -video " + quote(video) +
             " -optimize",
         255, "Error:the mp4 file could not be opened.\n\n", ""},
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
        // The library's own log lines may come before the result line.
        const size_t error = r.out.find("Error:");
        const std::string out = error == std::string::npos ? r.out : r.out.substr(error);
        if (c.out == "Error:")
            EXPECT_EQ(out.rfind("Error:", 0), 0u) << r.out;
        else
            EXPECT_EQ(out, c.out);
        if (c.err.rfind("Muxing:Started", 0) == 0)
            EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;  // progress may follow
        else
            EXPECT_EQ(r.err, c.err);
        if (c.status == 255 && c.err == "Muxing:Started\n") EXPECT_EQ(r.err.find("Muxing:Complete"), std::string::npos);
    }
    // Nothing but the destination that could be written was left behind.
    EXPECT_EQ(run("ls -A " + quote(dir)).out, "");
}

TEST(MuxerTool, MuxesTheVideoAndEverythingElseOfTheSourceThenOptimizes) {
    const std::string video = videoSource(), source = transcoded();
    const std::string out = scratchPath("out.m4v");
    writeFile(out, std::string("an older file of the user's, replaced only by the finished one"));
    const CommandResult r =
        muxerTool("-dest " + quote(out) + " -source " + quote(source) + " -video " + quote(video) + " -optimize");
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
    // The values are how much each importer has read (its reader runs ahead
    // of the writer), halved, the second importer's raised by 50.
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
    EXPECT_EQ(ffprobeStreamField(out, "a:0", "extradata"), ffprobeStreamField(source, "a:0", "extradata"));
    EXPECT_EQ(ffprobeStreamField(out, "v:0", "extradata"), ffprobeStreamField(video, "v:0", "extradata"));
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

}  // namespace
}  // namespace kelvane::test
