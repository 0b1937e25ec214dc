// MP4Optimize: the movie box comes first, the media stays what it was (ffmpeg's
// stream hashes and ffprobe's packet list), chunks are interleaved by start
// time, a second pass changes nothing, and the source is replaced only by a
// complete copy: failures leave it untouched and remove their temporary file,
// which is never an existing file taken over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "boxwalk.h"
#include "failureOf.h"
#include "fileHandle.h"
#include "logCapture.h"
#include "mp4craft.h"
#include "platform/number/random.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "trackCopy.h"

using namespace kelvane::test;
using kelvane::test::BoxTree;
namespace media = kelvane::test::media;
namespace kt = kelvane::test;
namespace fs = std::filesystem;

namespace {

// A source whose movie box comes first and whose media data is cut short: the
// copy fails on the first chunk past the end, after the output was begun.
std::string truncatedSource(const std::string& dir) {
    const std::string path = dir + "/truncated.mp4";
    auto bytes = kt::readFile(media::h264AacFaststart());
    bytes.erase(bytes.end() - 20000, bytes.end());
    kt::writeFile(path, bytes);
    return path;
}

// ffprobe's packets without their positions in the file, stream by stream:
// the interleaving of the streams is what optimizing may change.
std::string optimizedPackets(const std::string& path) {
    auto r = kt::runReadOnly(
        "ffprobe -v error -show_entries packet=stream_index,pts,dts,duration,size,flags -of csv=p=0 " + kt::quote(path),
        path);
    if (r.status != 0 || !r.err.empty()) return "ffprobe failed: " + r.err;
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.emplace_back(line.substr(0, line.find(',')), line);
    }
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& l : lines) out += l.second + "\n";
    return out;
}

std::vector<std::string> tempFilesIn(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("tmp", 0) == 0) found.push_back(name);
    }
    return found;
}

void expectSameMedia(const std::string& original, const std::string& optimized) {
    EXPECT_EQ(kt::streamHash(original), kt::streamHash(optimized));
    EXPECT_EQ(optimizedPackets(original), optimizedPackets(optimized));
    const std::string p = optimizedPackets(optimized);
    EXPECT_GT(std::count(p.begin(), p.end(), '\n'), 100);
}

void expectMovieFirst(const std::string& path) {
    BoxTree tree = BoxTree::fromFile(path);
    EXPECT_TRUE(tree.sound()) << tree.dump(true);
    EXPECT_EQ(tree.topLevelTypes(), (std::vector<std::string>{"ftyp", "moov", "free", "mdat"})) << tree.dump(true);
}

TEST(FlatOptimize, MovieFirstMediaUnchangedAndStable) {
    LogLines lines;
    const std::string dir = kt::scratchDir();
    const std::string source = dir + "/source.mp4";
    kt::writeFile(source, kt::readFile(media::h264Aac()));
    ASSERT_EQ(BoxTree::fromFile(source).topLevelTypes().back(), "moov");
    const auto sourceBytes = kt::readFile(source);

    const std::string once = dir + "/once.mp4", twice = dir + "/twice.mp4";
    ASSERT_TRUE(MP4Optimize(source.c_str(), once.c_str()));
    EXPECT_EQ(kt::readFile(source), sourceBytes);  // a destination leaves the source alone
    expectMovieFirst(once);
    expectSameMedia(source, once);

    // A second pass over the optimized file comes out the same, but for the
    // modification time.
    ASSERT_TRUE(MP4Optimize(once.c_str(), twice.c_str()));
    expectMovieFirst(twice);
    expectSameMedia(once, twice);
    EXPECT_EQ(kt::fileSize(once), kt::fileSize(twice));
    BoxTree a = BoxTree::fromFile(once), b = BoxTree::fromFile(twice);
    EXPECT_EQ(a.bytes(*a.find("mdat")), b.bytes(*b.find("mdat")));
    EXPECT_TRUE(lines.take().empty());
    EXPECT_TRUE(tempFilesIn(dir).empty());
}

// Media data of several megabytes: long runs of chunks that lie back to back
// are joined into long copies through the copier's buffer.
TEST(FlatOptimize, LargeMediaDataKeepsEveryByte) {
    // Noise does not compress: about 115 KB a frame.
    const std::string source = kt::fixture(
        "noise_frames.mp4",
        "ffmpeg -v error -y -f lavfi -i 'nullsrc=size=320x240:rate=25:duration=2,geq=random(1)*255:128:128' "
        "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -c:v libx264 -preset ultrafast -qp 0 "
        "-pix_fmt yuv420p -c:a aac -b:a 96k -shortest -f mp4 {out}");
    ASSERT_GT(kt::fileSize(source), int64_t(4) << 20);
    const std::string dir = kt::scratchDir();
    const std::string once = dir + "/once.mp4", twice = dir + "/twice.mp4";
    ASSERT_TRUE(MP4Optimize(source.c_str(), once.c_str()));
    // Already in the new order: the whole media data is one run.
    ASSERT_TRUE(MP4Optimize(once.c_str(), twice.c_str()));
    expectMovieFirst(once);
    expectMovieFirst(twice);
    expectSameMedia(source, once);
    expectSameMedia(source, twice);
    BoxTree a = BoxTree::fromFile(once), b = BoxTree::fromFile(twice);
    EXPECT_EQ(a.bytes(*a.find("mdat")), b.bytes(*b.find("mdat")));
}

// A rewrite told to stop ends at that ask (before the copy, inside it, or
// before the flush) as a failure, without its temporary file and with the
// files as they were, and without a line in the log (a stop is no fault); one
// never told asks every megabyte or so of its copy.
TEST(FlatOptimize, AStopEndsTheRewriteAtItsNextStep) {
    LogLines lines;
    const std::string source = kt::fixture(
        "noise_frames.mp4",
        "ffmpeg -v error -y -f lavfi -i 'nullsrc=size=320x240:rate=25:duration=2,geq=random(1)*255:128:128' "
        "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -c:v libx264 -preset ultrafast -qp 0 "
        "-pix_fmt yuv420p -c:a aac -b:a 96k -shortest -f mp4 {out}");
    const auto before = kt::readFile(source);
    struct Asks {
        int count = 0, stopAt = 0;
    };
    const MP4StopFunction stop = [](void* context) {
        auto* asks = static_cast<Asks*>(context);
        return ++asks->count == asks->stopAt;
    };
    const std::string dir = kt::scratchDir();
    const std::string out = dir + "/out.mp4";
    Asks whole;
    ASSERT_TRUE(MP4OptimizeStoppable(source.c_str(), out.c_str(), stop, &whole));
    EXPECT_GE(whole.count, int(kt::fileSize(source) >> 20));
    expectSameMedia(source, out);
    fs::remove(out);
    lines.take();
    for (const int at : {1, 3, whole.count / 2, whole.count}) {
        SCOPED_TRACE(at);
        Asks asks{0, at};
        EXPECT_FALSE(MP4OptimizeStoppable(source.c_str(), out.c_str(), stop, &asks));
        EXPECT_EQ(asks.count, at);
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(tempFilesIn(dir), std::vector<std::string>{});
        EXPECT_TRUE(kt::readFile(source) == before);
        EXPECT_TRUE(lines.take().empty());
    }
}

TEST(FlatOptimize, ChunksAreInterleavedByStartTime) {
    const std::string out = scratchPath("interleaved.mp4");
    ASSERT_TRUE(MP4Optimize(media::movText().c_str(), out.c_str()));
    BoxTree tree = BoxTree::fromFile(out);
    Handle h = readHandle(out);
    const uint64_t movieTimeScale = MP4GetTimeScale(h.get());
    // (offset, start in the movie time scale, track position) of every chunk.
    std::vector<std::tuple<uint64_t, uint64_t, size_t>> chunks;
    const auto traks = tree.findAll("moov.trak");
    for (size_t t = 0; t < traks.size(); t++) {
        kt::TrackTables tables = kt::readTrackTables(tree, *traks[t]);
        // Start time of each chunk's first sample.
        std::vector<uint64_t> sampleStarts;
        uint64_t time = 0;
        for (auto [count, delta] : tables.stts)
            for (uint32_t i = 0; i < count; i++, time += delta) sampleStarts.push_back(time);
        uint64_t sample = 0;
        for (size_t c = 0; c < tables.chunkOffsets.size(); c++) {
            uint32_t perChunk = 0;
            for (const auto& e : tables.stsc)
                if (e.firstChunk <= c + 1) perChunk = e.samplesPerChunk;
            chunks.emplace_back(tables.chunkOffsets[c], sampleStarts.at(sample) * movieTimeScale / tables.timescale, t);
            sample += perChunk;
        }
    }
    std::sort(chunks.begin(), chunks.end());
    const uint64_t mdatData = tree.find("mdat")->payloadOffset();
    EXPECT_EQ(std::get<0>(chunks.front()), mdatData);
    for (size_t i = 1; i < chunks.size(); i++) {
        const auto& [offset, start, track] = chunks[i];
        const auto& [prevOffset, prevStart, prevTrack] = chunks[i - 1];
        EXPECT_GE(start, prevStart) << "chunk at " << offset;
        if (start == prevStart) {
            EXPECT_LT(prevTrack, track) << "chunk at " << offset;  // ties: earlier track first
        }
    }
    expectSameMedia(media::movText(), out);
}

TEST(FlatOptimize, InPlaceKeepsNameAndPermissions) {
    LogLines lines;
    const std::string dir = kt::scratchDir();
    const std::string file = dir + "/movie.m4v";
    kt::writeFile(file, kt::readFile(media::h264Aac()));
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const std::string reference = dir + "/reference.mp4";
    kt::writeFile(reference, kt::readFile(file));

    ASSERT_TRUE(MP4Optimize(file.c_str(), nullptr));
    expectMovieFirst(file);
    expectSameMedia(reference, file);
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(tempFilesIn(dir).empty());

    // A destination that is the source itself is no reason to destroy it.
    ASSERT_TRUE(MP4Optimize(file.c_str(), file.c_str()));
    expectMovieFirst(file);
    expectSameMedia(reference, file);
    EXPECT_TRUE(tempFilesIn(dir).empty());
    EXPECT_TRUE(lines.take().empty());
}

// Files of other programs (or of earlier runs that were killed) under the names
// that the process-wide random() sequence gives from its start, which every
// process shares: the rewrite neither takes one over nor runs out of names,
// and leaves none of its own behind.
TEST(FlatOptimize, TemporaryFileNeverTakesOverAnExistingFile) {
    const std::string dir = kt::scratchDir();
    const std::string file = dir + "/movie.mp4";
    kt::writeFile(file, kt::readFile(media::h264Aac()));

    constexpr uint32_t kDefaultSeed = 1;
    mp4lib::platform::number::srandom(kDefaultSeed);
    std::vector<std::string> taken;
    for (int i = 0; i < 1000; i++) {
        char digits[16];
        std::snprintf(digits, sizeof(digits), "%08u", unsigned(mp4lib::platform::number::random32()));
        taken.push_back("tmp" + std::string(digits) + ".mp4");
        kt::writeFile(dir + "/" + taken.back(), std::string("somebody else's file"));
    }
    std::sort(taken.begin(), taken.end());

    mp4lib::platform::number::srandom(kDefaultSeed);
    ASSERT_TRUE(MP4Optimize(file.c_str(), nullptr));
    expectMovieFirst(file);
    auto left = tempFilesIn(dir);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, taken);
    for (const std::string& name : taken) {
        const auto still = kt::readFile(dir + "/" + name);
        EXPECT_EQ(std::string(still.begin(), still.end()), "somebody else's file") << name;
    }
}

// Each case: a source the copy must refuse or fails on midway. The source
// stays as it was, the temporary file goes, and one error line says why.
TEST(FlatOptimize, FailuresLeaveTheSourceAndNoTemporaryFile) {
    LogLines lines;
    struct Case {
        const char* name;
        std::string (*make)(const std::string& dir);
        const char* message;
    } cases[] = {
        {"truncated media data", [](const std::string& dir) { return truncatedSource(dir); },
         "chunk lies outside the file"},
        {"media data in another file",
         [](const std::string& dir) {
             const std::string path = dir + "/external.mp4";
             externalData(media::h264Aac(), path);
             return path;
         },
         "keeps its media data in another file"},
        {"fragmented",
         [](const std::string& dir) {
             const std::string path = dir + "/fragmented.mp4";
             kt::writeFile(path, kt::readFile(media::fragmented()));
             return path;
         },
         "fragmented files are not optimized"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = kt::scratchDir();
        const std::string source = c.make(dir);
        const auto before = kt::readFile(source);
        const auto entries = [&] {
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
            std::sort(names.begin(), names.end());
            return names;
        };
        const auto namesBefore = entries();
        lines.take();

        EXPECT_FALSE(MP4Optimize(source.c_str(), nullptr));
        auto got = lines.take();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back().level, MP4_LOG_ERROR);
        EXPECT_NE(got.back().message.find(c.message), std::string::npos) << got.back().message;
        EXPECT_EQ(kt::readFile(source), before);
        EXPECT_EQ(entries(), namesBefore);

        // With a destination: none is left behind.
        const std::string dest = dir + "/dest.mp4";
        EXPECT_FALSE(MP4Optimize(source.c_str(), dest.c_str()));
        EXPECT_EQ(kt::readFile(source), before);
        EXPECT_EQ(entries(), namesBefore);
    }
}

TEST(FlatOptimize, MissingSourceOrFolder) {
    LogLines lines;
    const std::string dir = kt::scratchDir();
    EXPECT_FALSE(MP4Optimize((dir + "/none.mp4").c_str(), nullptr));
    auto got = lines.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].message.find("open(" + dir + "/none.mp4) failed"), std::string::npos) << got[0].message;

    EXPECT_FALSE(MP4Optimize(media::h264Aac().c_str(), (dir + "/no/folder/out.mp4").c_str()));
    got = lines.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(tempFilesIn(dir).empty());
}

}  // namespace

// ---- A named destination ------------------------------------------------------------
// The copy is made in a temporary file in the destination's folder and takes the
// destination's name only when complete. A failed copy leaves a file already
// there byte for byte and no temporary file; a successful one replaces it with
// ffprobe's same packets.
namespace {

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OptimizeToDestination, FailureLeavesAnExistingDestinationAndNoTemporaryFile) {
    LogLines lines;
    const std::string dir = kt::scratchDir();
    const std::string source = truncatedSource(dir);
    const std::string dest = dir + "/dest.mp4";
    kt::writeFile(dest, kt::readFile(media::h264Aac()));
    const auto destBefore = kt::readFile(dest);
    const auto sourceBefore = kt::readFile(source);
    const auto names = namesIn(dir);

    EXPECT_FALSE(MP4Optimize(source.c_str(), dest.c_str()));
    auto got = lines.take();
    ASSERT_FALSE(got.empty());
    EXPECT_NE(got.back().message.find("chunk lies outside the file"), std::string::npos) << got.back().message;
    EXPECT_EQ(kt::readFile(dest), destBefore);
    EXPECT_EQ(kt::readFile(source), sourceBefore);
    EXPECT_EQ(namesIn(dir), names);

    // Without a file there, none is left behind.
    fs::remove(dest);
    EXPECT_FALSE(MP4Optimize(source.c_str(), dest.c_str()));
    lines.take();
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_EQ(namesIn(dir).size(), names.size() - 1);
}

TEST(OptimizeToDestination, SuccessReplacesTheDestinationWithTheSameMedia) {
    LogLines lines;
    const std::string dir = kt::scratchDir();
    const std::string source = media::h264Aac();
    const std::string dest = dir + "/dest.mp4";
    kt::writeFile(dest, std::string("an older file of that name"));
    ASSERT_EQ(::chmod(dest.c_str(), 0640), 0);

    ASSERT_TRUE(MP4Optimize(source.c_str(), dest.c_str()));
    EXPECT_EQ(kt::BoxTree::fromFile(dest).topLevelTypes(), (std::vector<std::string>{"ftyp", "moov", "free", "mdat"}));
    EXPECT_EQ(allPackets(dest), allPackets(source));
    EXPECT_EQ(kt::streamHash(dest), kt::streamHash(source));
    struct stat st;
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // the replaced file's permissions
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"dest.mp4"});

    // A new destination gets what creating it plainly gives.
    const std::string fresh = dir + "/fresh.mp4";
    const mode_t old = ::umask(022);
    const bool made = MP4Optimize(source.c_str(), fresh.c_str());
    ::umask(old);
    ASSERT_TRUE(made);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(allPackets(fresh), allPackets(source));
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"dest.mp4", "fresh.mp4"}));
    EXPECT_TRUE(lines.take().empty());
}

// ---- Padding, and room reserved for the movie box ----------------------------------------------

// The padding after the 'moov': a few KiB and a sixteenth of the box.
TEST(FlatOptimize, PaddingFollowsTheMovieBox) {
    const std::string out = kt::scratchPath("padded.mp4");
    ASSERT_TRUE(MP4Optimize(media::h264Aac().c_str(), out.c_str()));
    BoxTree tree = BoxTree::fromFile(out);
    const std::vector<kt::Box>& boxes = tree.boxes();
    const auto moov = std::find_if(boxes.begin(), boxes.end(), [](const kt::Box& b) { return b.type == "moov"; });
    ASSERT_NE(moov, boxes.end());
    const auto free =
        std::find_if(boxes.begin(), boxes.end(), [&](const kt::Box& b) { return b.offset == moov->end(); });
    ASSERT_NE(free, boxes.end());
    EXPECT_EQ(free->type, "free");
    EXPECT_EQ(free->size, 4096 + moov->size / 16);
}

// In place, free space before the media data that can take the movie box
// (and a 'free' header after it) gets it: the media data does not move, the
// file is not copied, and the old movie box is cut off the end. Without such
// room the file is copied as before.
TEST(FlatOptimize, InPlaceWithRoomMovesOnlyTheMovieBox) {
    const uint64_t moov = kt::topBox(BoxTree::fromFile(media::h264Aac()), "moov")->size;
    for (const bool roomy : {true, false}) {
        SCOPED_TRACE(roomy ? "room" : "no room");
        kt::FileEditor editor(media::h264Aac());
        auto& boxes = editor.boxes();
        const auto mdat = std::find_if(boxes.begin(), boxes.end(), [](auto& b) { return b.type == "mdat"; });
        // (The fixture has an 8-byte 'free' box of its own before the 'mdat'.)
        boxes.insert(mdat, kt::leaf("free", kt::Bytes((roomy ? moov + 3000 : moov - 16) - 8, 0)));
        const std::string path = kt::scratchDir() + "/room.mp4";
        editor.save(path);
        ASSERT_EQ(BoxTree::fromFile(path).topLevelTypes().back(), "moov");
        const ino_t inode = inodeOf(path);
        const int64_t size = kt::fileSize(path);

        LogLines lines;
        ASSERT_TRUE(MP4Optimize(path.c_str(), nullptr));
        expectSameMedia(media::h264Aac(), path);
        const std::vector<std::string> types = BoxTree::fromFile(path).topLevelTypes();
        ASSERT_GE(types.size(), 3u);
        EXPECT_EQ(types[1], "moov");
        if (roomy) {
            EXPECT_EQ(inodeOf(path), inode);
            EXPECT_EQ(kt::fileSize(path), size - int64_t(moov));
            EXPECT_EQ(types, (std::vector<std::string>{"ftyp", "moov", "free", "mdat"}));
        } else {
            EXPECT_NE(inodeOf(path), inode);
            expectMovieFirst(path);
        }
        EXPECT_TRUE(lines.take().empty());
        EXPECT_TRUE(tempFilesIn(kt::scratchDir()).empty());
    }
}

// Room reserved while the file is created: only before the first media data;
// the finished file then optimises in place without a copy.
TEST(FlatOptimize, RoomReservedAtCreationTakesTheMovieBox) {
    const std::string path = kt::scratchPath("reserved.mp4");
    {
        mp4lib::impl::MP4File file;
        file.Create(path.c_str(), 0);
        file.ReserveMovieBoxRoom(20000);
        file.ReserveMovieBoxRoom(100);  // smaller: no change
        const uint32_t track = file.AddTrack("vide");
        const kt::Bytes sample(5000, 0x5A);
        for (int i = 0; i < 20; i++) file.WriteSample(track, sample.data(), uint32_t(sample.size()), 1000, 0, true);
        EXPECT_EQ(kt::failureOf([&] { file.ReserveMovieBoxRoom(30000); }),
                  "room for the 'moov' is reserved only before the first media data");
        file.Close();
    }
    BoxTree before = BoxTree::fromFile(path);
    // (A created file ends with a copy of the reserved box, which the optimisation cuts off.)
    ASSERT_EQ(before.topLevelTypes(), (std::vector<std::string>{"ftyp", "free", "mdat", "moov", "free"}));
    EXPECT_EQ(kt::topBox(before, "free")->size, 20000u);
    const std::vector<kt::Bytes> samples = kt::sampleBytes(path);
    const ino_t inode = inodeOf(path);

    ASSERT_TRUE(MP4Optimize(path.c_str(), nullptr));
    EXPECT_EQ(inodeOf(path), inode);
    BoxTree after = BoxTree::fromFile(path);
    EXPECT_TRUE(after.sound()) << after.dump(false);
    EXPECT_EQ(after.topLevelTypes(), (std::vector<std::string>{"ftyp", "moov", "free", "mdat"}));
    EXPECT_EQ(kt::sampleBytes(path), samples);

    // Through the flat interface: a handle opened for modification has no room to reserve.
    MP4FileRef h = MP4Modify(path.c_str(), 0);
    ASSERT_TRUE(h);
    LogLines lines;
    EXPECT_FALSE(MP4ReserveMovieBoxRoom(h, 50000));
    EXPECT_EQ(lines.take().size(), 1u);
    MP4Close(h, 0);
}

}  // namespace
