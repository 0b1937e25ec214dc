// Modifying a file in place (MP4File::Modify and Close): where the new movie
// header goes, what is cut off the end, and fragmented files, whose movie
// header must stay before their first fragment. Retags go through the public
// interface (MP4Modify, the tag store, MP4Close) as the application's do; the
// media is checked with ffprobe's packets and ffmpeg's stream hashes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "boxwalk.h"
#include "failureOf.h"
#include "fileHandle.h"
#include "libraryFile.h"
#include "logCapture.h"
#include "mp4craft.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "trackCopy.h"
#include "writeFaults.h"

using namespace mp4lib::impl;
using namespace kelvane::test;

namespace {

using Strings = std::vector<std::string>;

void retag(const std::string& path, const std::string& name) { ASSERT_TRUE(storeTitle(path, name.c_str())); }

// Whether the 'moov' comes before all media data and fragments.
bool headerFirst(const std::string& path) {
    const Strings types = topLevel(path);
    const auto moov = std::find(types.begin(), types.end(), "moov");
    const auto media =
        std::find_if(types.begin(), types.end(), [](const std::string& t) { return t == "mdat" || t == "moof"; });
    return moov < media;
}

// A tagged, optimised copy of the moov-last fixture: 'ftyp' 'moov' 'free' 'mdat'.
std::string optimisedTagged() {
    const std::string path = scratchCopy(media::h264Aac(), "optimised.mp4");
    retag(path, "Retag 00");
    EXPECT_TRUE(MP4Optimize(path.c_str(), nullptr));
    EXPECT_EQ(topLevel(path), (Strings{"ftyp", "moov", "free", "mdat"}));
    return path;
}

// The top-level boxes as AtomicParsley's tree shows them.
Strings atomicParsleyTopLevel(const std::string& path) {
    const CommandResult r = runReadOnly("AtomicParsley " + quote(path) + " -T", path);
    Strings types;
    size_t at = 0;
    while (at < r.out.size()) {
        size_t end = r.out.find('\n', at);
        if (end == std::string::npos) end = r.out.size();
        std::string line = r.out.substr(at, end - at);
        at = end + 1;
        if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        if (line.rfind("Atom ", 0) == 0 && line.size() >= 9) types.push_back(line.substr(5, 4));
    }
    return types;
}

// A retag through the public interface: a new title and one cover (replacing any).
// With a stop, the close asks it (MP4SetStop).
bool retagWithCover(const std::string& path, const std::string& title, const Bytes& cover,
                    const MP4FileProvider_s* provider = nullptr, uint32_t flags = 0, MP4StopFunction stop = nullptr,
                    void* context = nullptr) {
    MP4FileRef h = MP4ModifyProvider(path.c_str(), flags, provider);
    if (!h) return false;
    if (stop && !MP4SetStop(h, stop, context)) {
        MP4Close(h, 0);
        return false;
    }
    const MP4Tags* tags = MP4TagsAlloc();
    MP4TagArtwork art{const_cast<uint8_t*>(cover.data()), uint32_t(cover.size()), MP4_ART_JPEG};
    bool stored = MP4TagsFetch(tags, h) && MP4TagsSetName(tags, title.c_str());
    while (stored && tags->artworkCount > 0) stored = MP4TagsRemoveArtwork(tags, 0);
    stored = stored && MP4TagsAddArtwork(tags, &art) && MP4TagsStore(tags, h);
    MP4TagsFree(tags);
    return MP4Close(h, 0) && stored;
}

// A cover of about 200 KB: the JPEG fixture with filler after its end, which
// readers of the image ignore; `variant` changes the filler and the length.
Bytes bigCover(int variant) {
    Bytes cover = kelvane::test::readFile(media::coverJpeg());
    cover.resize(200 * 1024 + size_t(variant % 3) * 700, uint8_t(0x40 + variant));
    return cover;
}

// Whether every 'moof' offset that the 'tfra' boxes list is where a 'moof' is.
bool indexFindsFragments(const std::string& path) {
    BoxTree tree = BoxTree::fromFile(path);
    std::vector<uint64_t> moofs;
    for (const Box& box : tree.boxes()) {
        if (box.type == "moof") moofs.push_back(box.offset);
    }
    size_t listed = 0;
    for (const Box* tfra : tree.findAll("mfra.tfra")) {
        const Bytes p = tree.payload(*tfra);
        auto read = [&](size_t at, size_t width) {
            uint64_t v = 0;
            for (size_t i = 0; i < width; i++) v = v << 8 | p.at(at + i);
            return v;
        };
        const size_t width = p.at(0) == 1 ? 8 : 4;
        const uint64_t lengths = read(8, 4);
        const size_t entry = 2 * width + ((lengths >> 4) & 3) + ((lengths >> 2) & 3) + (lengths & 3) + 3;
        for (uint64_t k = 0; k < read(12, 4); k++, listed++) {
            if (std::find(moofs.begin(), moofs.end(), read(16 + k * entry + width, width)) == moofs.end()) return false;
        }
    }
    return listed > 0;
}

// Modifies through a file provider, changes the movie header (a field of the
// same size) and closes.
void modifyThrough(const std::string& path, const MP4FileProvider_s* provider) {
    MP4File file;
    ASSERT_TRUE(file.Modify(path.c_str(), provider));
    file.SetIntegerProperty("moov.mvhd.modificationTime", file.GetIntegerProperty("moov.mvhd.modificationTime") + 1);
    file.Close();
}

}  // namespace

// ---- Retags that do not grow the file ------------------------------------------------------------

// An optimised file stays one: each retag (a new title, another cover of about
// 200 KB) leaves its 'moov' first. The first outgrows the padding and copies
// the file once, with new padding; the later ones write in place, at one size.
TEST(MP4FileModify, TenRetagsWithCoversKeepTheMovieBoxFirst) {
    const std::string path = optimisedTagged();
    const std::string folder = std::filesystem::path(path).parent_path();
    // The cover shows as a stream of its own: the media are the first two.
    const std::string media = "-map 0:0 -map 0:1";
    const std::string hashes = streamHash(path, media);
    const std::vector<Bytes> samples = sampleBytes(path);
    uint64_t settled = 0;
    ino_t inode = inodeOf(path);
    const uint64_t mediaAt = topBox(BoxTree::fromFile(path), "mdat")->offset;

    for (int i = 1; i <= 10; i++) {
        SCOPED_TRACE("retag " + std::to_string(i));
        const std::string name = "Retag " + std::string(i % 2 ? "odd " : "") + std::to_string(i);
        const Bytes cover = bigCover(i);
        ASSERT_TRUE(retagWithCover(path, name, cover));
        const uint64_t size = uint64_t(kelvane::test::fileSize(path));
        EXPECT_EQ(topLevel(path), (Strings{"ftyp", "moov", "free", "mdat"})) << BoxTree::fromFile(path).dump(false);
        EXPECT_EQ(atomicParsleyTopLevel(path), (Strings{"ftyp", "moov", "free", "mdat"}));
        if (i == 1) {
            // Copied: a new file under the name, no temporary file beside it;
            // the media data moved by whole pages of 4 KiB.
            EXPECT_NE(inodeOf(path), inode);
            EXPECT_EQ((topBox(BoxTree::fromFile(path), "mdat")->offset - mediaAt) % 4096, 0u);
            settled = size;
            inode = inodeOf(path);
        } else {
            EXPECT_EQ(size, settled);
            EXPECT_EQ(inodeOf(path), inode);
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
        EXPECT_EQ(ffprobeTags(path)["title"], name);
        EXPECT_EQ(extractedArtwork(path), std::vector<Bytes>{cover});
        EXPECT_EQ(sampleBytes(path), samples);
        BoxTree tree = BoxTree::fromFile(path);
        EXPECT_TRUE(tree.sound()) << tree.dump(true);
    }
    EXPECT_EQ(streamHash(path, media), hashes);
    EXPECT_EQ(decodeErrors(path), "");
}

// The copy of the whole file that a retag makes when the new 'moov' outgrows
// its room asks the stop it was given before each step: told to stop at any
// of them (before the copy, inside it, before the flush) the close fails
// without a line in the log, the copy is gone and the file is as it was. Never
// told, it asks at every step of the kernel's copy (8 MiB) besides.
TEST(MP4FileModify, AStopEndsTheCopyOfAnOutgrownMovieBoxAtItsNextStep) {
    LogLines lines;
    // Over 16 MB: the media data takes a few steps of the copy.
    const std::string source = fixture("optimize_big.mp4",
                                       "ffmpeg -nostdin -v error -y -f lavfi -i "
                                       "testsrc2=size=1280x720:rate=25:duration=12 -c:v mjpeg -q:v 1 -f mp4 {out}");
    const std::string folder = scratchDir();
    const std::string path = folder + "/noise.mp4";
    ASSERT_TRUE(MP4Optimize(source.c_str(), path.c_str()));
    ASSERT_TRUE(headerFirst(path));
    const Bytes before = kelvane::test::readFile(path);
    const Bytes cover = bigCover(0);
    struct Asks {
        int count = 0, stopAt = 0;
    };
    const MP4StopFunction stop = [](void* context) {
        auto* asks = static_cast<Asks*>(context);
        return ++asks->count == asks->stopAt;
    };
    const std::string whole = scratchDir() + "/whole.mp4";
    kelvane::test::writeFile(whole, before);
    Asks unstopped;
    ASSERT_TRUE(retagWithCover(whole, "Whole", cover, nullptr, 0, stop, &unstopped));
    ASSERT_GT(before.size(), size_t{16} << 20);
    EXPECT_GE(unstopped.count, 2 + int(before.size() >> 23));
    EXPECT_TRUE(headerFirst(whole));
    EXPECT_EQ(extractedArtwork(whole), std::vector<Bytes>{cover});
    EXPECT_EQ(sampleBytes(whole), sampleBytes(path));
    lines.take();
    for (const int at : {1, 2, unstopped.count - 1, unstopped.count}) {
        SCOPED_TRACE(at);
        Asks asks{0, at};
        EXPECT_FALSE(retagWithCover(path, "Stopped", cover, nullptr, 0, stop, &asks));
        EXPECT_EQ(asks.count, at);
        EXPECT_TRUE(kelvane::test::readFile(path) == before);
        Strings names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
        EXPECT_EQ(names, (Strings{"noise.mp4"}));
        EXPECT_TRUE(lines.take().empty());
    }
}

// A file with its 'moov' after the media data keeps it there: retags
// alternate between two places and never grow it by more than one 'moov'.
TEST(MP4FileModify, TenRetagsOfAMoovLastFileAlternateAndNeverGrow) {
    const std::string path = scratchCopy(media::h264Aac(), "plain.mp4");
    retag(path, "Retag 00");
    const uint64_t original = uint64_t(kelvane::test::fileSize(path));
    const uint64_t moov = topBox(BoxTree::fromFile(path), "moov")->size;
    const std::string hashes = streamHash(path);
    uint64_t largest = 0;
    for (int i = 1; i <= 10; i++) {
        SCOPED_TRACE("retag " + std::to_string(i));
        const std::string name = "Retag " + std::string(i < 10 ? "0" : "") + std::to_string(i);
        retag(path, name);
        const uint64_t size = uint64_t(kelvane::test::fileSize(path));
        EXPECT_FALSE(headerFirst(path));
        EXPECT_LE(size, original + moov);
        largest = std::max(largest, size);
        EXPECT_EQ(ffprobeTags(path)["title"], name);
    }
    EXPECT_GT(largest, original);
    EXPECT_EQ(streamHash(path), hashes);
}

// Through a file provider the file cannot be copied: a 'moov' that outgrows
// its place and padding goes after the media data; one that fits stays first.
// Unless the provider says it serves the named file.
TEST(MP4FileModify, ThroughAProviderAnOutgrownMoovGoesAfterTheMedia) {
    const std::string path = optimisedTagged();
    const std::string hashes = streamHash(path, "-map 0:0 -map 0:1");
    ASSERT_TRUE(retagWithCover(path, "Small", kelvane::test::readFile(media::coverJpeg()), WriteFaults::provider()));
    EXPECT_EQ(topLevel(path), (Strings{"ftyp", "moov", "free", "mdat"}));
    ASSERT_TRUE(retagWithCover(path, "Large", bigCover(0), WriteFaults::provider()));
    EXPECT_FALSE(headerFirst(path));
    EXPECT_EQ(ffprobeTags(path)["title"], "Large");
    EXPECT_EQ(streamHash(path, "-map 0:0 -map 0:1"), hashes);

    // Callbacks that serve the named file: the file is copied beside with the 'moov'
    // first, as without callbacks, and only read through them.
    const std::string named = optimisedTagged();
    WriteFaults::arm(0);
    ASSERT_TRUE(retagWithCover(named, "Large", bigCover(0), WriteFaults::provider(), MP4_MODIFY_NAMED_FILE));
    EXPECT_EQ(WriteFaults::writes, 0);
    EXPECT_TRUE(headerFirst(named));
    EXPECT_EQ(ffprobeTags(named)["title"], "Large");
    EXPECT_EQ(streamHash(named, "-map 0:0 -map 0:1"), hashes);
}

// A retag in place whose writes stop at any point (a crash, a full disk;
// half of the failing write done or none) leaves the file readable with the
// old tags or the new ones, its media untouched.
TEST(MP4FileModify, RetagInPlaceStoppedAtAnyWriteLeavesAReadableFile) {
    const std::string original = optimisedTagged();
    const Bytes bytes = kelvane::test::readFile(original);
    const std::vector<Bytes> samples = sampleBytes(original);
    const std::string path = kelvane::test::scratchDir() + "/stopped.mp4";
    const Bytes cover = kelvane::test::readFile(media::coverPng());
    auto retagStoppingAt = [&](int64_t n, bool torn) {
        kelvane::test::writeFile(path, bytes);
        WriteFaults::arm(n, torn);
        const bool closed = retagWithCover(path, "New Title", cover, WriteFaults::provider());
        const int64_t writes = WriteFaults::writes;
        WriteFaults::arm(0);
        return std::make_pair(closed, writes);
    };
    const auto [closed, total] = retagStoppingAt(0, false);
    ASSERT_TRUE(closed);
    ASSERT_TRUE(headerFirst(path));
    ASSERT_GT(total, 5);

    LogCapture quiet;
    bool sawOld = false, sawNew = false;
    for (int64_t n = 1; n <= total; n++) {
        for (const bool torn : {false, true}) {
            SCOPED_TRACE("write " + std::to_string(n) + (torn ? " torn" : ""));
            EXPECT_FALSE(retagStoppingAt(n, torn).first);
            BoxTree tree = BoxTree::fromFile(path);
            ASSERT_TRUE(tree.sound()) << tree.dump(false);
            const std::string title = ffprobeTags(path)["title"];
            ASSERT_TRUE(title == "Retag 00" || title == "New Title") << title;
            sawOld = sawOld || title == "Retag 00";
            sawNew = sawNew || title == "New Title";
            EXPECT_EQ(sampleBytes(path), samples);
        }
    }
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
}

TEST(MP4FileModify, WithoutTruncateTheTailStaysFreeAndIsReusedNextTime) {
    const std::string path = optimisedTagged();
    const uint64_t original = uint64_t(kelvane::test::fileSize(path));
    const std::vector<Bytes> samples = sampleBytes(path);

    // The file can only grow: by the movie header put after the end, at
    // most, since what holds nothing at the end is reused next time.
    modifyThrough(path, WriteFaults::providerWithoutTruncate());
    const uint64_t afterFirst = uint64_t(kelvane::test::fileSize(path));
    EXPECT_GT(afterFirst, original);
    for (int i = 0; i < 3; i++) {
        modifyThrough(path, WriteFaults::providerWithoutTruncate());
        EXPECT_LE(uint64_t(kelvane::test::fileSize(path)), afterFirst);
    }
    // Header first, in its place; the rest holds nothing.
    EXPECT_TRUE(headerFirst(path)) << BoxTree::fromFile(path).dump(false);
    const Strings types = topLevel(path);
    ASSERT_GE(types.size(), 4u);
    EXPECT_EQ(Strings(types.begin(), types.begin() + 4), (Strings{"ftyp", "moov", "free", "mdat"}));
    for (size_t i = 4; i < types.size(); i++) EXPECT_TRUE(types[i] == "free" || types[i] == "mdat") << types[i];
    EXPECT_EQ(sampleBytes(path), samples);
    EXPECT_EQ(allPackets(path), allPackets(media::h264Aac()));
}

// ---- Modifications that leave the file as it was ---------------------------------------------------

// A modify-and-close that changes nothing, and a modification that ends
// without its close (a failure on the way, even after media data was
// written), leave the file byte for byte as it was: no empty 'mdat' header,
// no new modification time.
TEST(MP4FileModify, NothingChangedOrNeverClosedLeavesTheFileByteIdentical) {
    for (const std::string& source :
         {media::h264Aac(), media::h264AacFaststart(), media::taggedAtomicParsley(), media::fragmented()}) {
        SCOPED_TRACE(source);
        const std::string path = scratchCopy(source);
        const Bytes before = readFile(path);
        {
            MP4File file;
            ASSERT_TRUE(file.Modify(path.c_str()));
            file.Close();
        }
        EXPECT_EQ(readFile(path), before) << "file object";
        {
            MP4FileRef h = MP4Modify(path.c_str(), 0);
            ASSERT_TRUE(h);
            EXPECT_TRUE(MP4Close(h, 0));
        }
        EXPECT_EQ(readFile(path), before) << "flat interface";
        if (source != media::fragmented()) {
            // Two seconds of video, so that a chunk reaches the file.
            MP4File file;
            ASSERT_TRUE(file.Modify(path.c_str()));
            const uint32_t video = file.FindTrackId(0, "vide");
            const uint64_t second = file.GetTrackTimeScale(video);
            const Bytes sample(1000, 0x5A);
            file.WriteSample(video, sample.data(), uint32_t(sample.size()), 2 * second, 0, true);
            file.WriteSample(video, sample.data(), uint32_t(sample.size()), 2 * second, 0, true);
            EXPECT_GT(file.GetSize(), before.size());  // written, perhaps not yet flushed
        }                                              // destroyed without Close
        EXPECT_EQ(readFile(path), before) << "never closed";
    }
}

// ---- Which free space takes the new 'moov' --------------------------------------------------------

TEST(MP4FileModify, FreeSpaceThatCanTakeTheNewMoov) {
    // The moov-last fixture with free boxes put in front of its 'mdat'. The new
    // 'moov' (as large as the old one) goes into the first run that it fills
    // exactly or leaves at least a box header of; the rest stays 'free'.
    const uint64_t moov = topBox(BoxTree::fromFile(media::h264Aac()), "moov")->size;
    struct Case {
        const char* name;
        std::vector<uint64_t> frees;  // sizes of the free boxes in front of 'mdat'
        bool largeHeader;             // the first of them with a 64-bit size
        bool taken;
        uint64_t rest;  // size of the 'free' left after the new 'moov'
    } cases[] = {
        {"exact", {moov}, false, true, 0},
        {"larger", {moov + 100}, false, true, 100},
        {"eight more", {moov + 8}, false, true, 8},
        {"one to seven more", {moov + 7}, false, false, 0},
        {"too small", {moov - 1}, false, false, 0},
        {"run of three", {40, moov - 50, 18}, false, true, 8},
        {"64-bit header", {moov + 16}, true, true, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileEditor editor(media::h264Aac());
        auto& boxes = editor.boxes();
        boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [](auto& b) { return b.type == "free"; }), boxes.end());
        const auto mdat = std::find_if(boxes.begin(), boxes.end(), [](auto& b) { return b.type == "mdat"; });
        std::vector<EditBox> frees;
        for (uint64_t size : c.frees) frees.push_back(leaf("free", Bytes(size - 8, 0xEE)));
        if (c.largeHeader) {
            frees.front().largeSize = true;
            frees.front().head.resize(frees.front().head.size() - 8);
        }
        boxes.insert(mdat, frees.begin(), frees.end());
        const std::string path = kelvane::test::scratchDir() + "/frees.mp4";
        editor.save(path);
        BoxTree before = BoxTree::fromFile(path);
        ASSERT_TRUE(before.sound()) << before.dump(false);
        const uint64_t firstFree = topBox(before, "free")->offset;
        const uint64_t size = uint64_t(kelvane::test::fileSize(path));

        modifyThrough(path, nullptr);

        BoxTree after = BoxTree::fromFile(path);
        ASSERT_TRUE(after.sound()) << after.dump(false);
        const Box* newMoov = topBox(after, "moov");
        if (c.taken) {
            EXPECT_EQ(newMoov->offset, firstFree);
            EXPECT_EQ(newMoov->size, moov);
            const Box* next = &after.boxes()[std::find_if(after.boxes().begin(), after.boxes().end(),
                                                          [&](const Box& b) { return b.offset == newMoov->end(); }) -
                                             after.boxes().begin()];
            if (c.rest > 0) {
                EXPECT_EQ(next->type, "free");
                EXPECT_EQ(next->size, c.rest);
            } else {
                EXPECT_EQ(next->type, "mdat");
            }
            // The old 'moov' ended the file: cut off with the empty 'mdat'.
            EXPECT_EQ(uint64_t(kelvane::test::fileSize(path)), size - moov);
        } else {
            EXPECT_GT(newMoov->offset, size - moov);
        }
        EXPECT_EQ(sampleBytes(path), sampleBytes(media::h264Aac()));
        EXPECT_EQ(allPackets(path), allPackets(media::h264Aac()));
    }
}

// ---- Fragmented files ---------------------------------------------------------------------------

TEST(MP4FileModify, FragmentedFileKeepsItsMoovBeforeTheFragments) {
    const std::string path = scratchCopy(media::fragmented(), "fragmented.mp4");
    const std::string packets = allPackets(path);
    const std::string hashes = streamHash(path);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const ino_t inode = st.st_ino;
    const uint64_t fragmentsAt = topBox(BoxTree::fromFile(path), "moof")->offset;

    // The first retag grows the 'moov': the file is copied with the fragments
    // moved by whole pages, and room left after the new 'moov'.
    retag(path, "Fragment One");
    EXPECT_EQ((topBox(BoxTree::fromFile(path), "moof")->offset - fragmentsAt) % 4096, 0u);
    Strings types = topLevel(path);
    ASSERT_GE(types.size(), 4u);
    EXPECT_EQ(Strings(types.begin(), types.begin() + 4), (Strings{"ftyp", "moov", "free", "moof"}));
    EXPECT_EQ(types.back(), "mfra");
    EXPECT_TRUE(indexFindsFragments(path));
    EXPECT_EQ(allPackets(path), packets);
    EXPECT_EQ(streamHash(path), hashes);
    EXPECT_EQ(ffprobeTags(path)["title"], "Fragment One");
    EXPECT_EQ(decodeErrors(path), "");
    // A new file took the name; no temporary file is left beside it.
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_NE(st.st_ino, inode);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()),
                            std::filesystem::directory_iterator()),
              1);
    const uint64_t size = uint64_t(kelvane::test::fileSize(path));

    // Later retags go into that room, in place, and alternate like a plain file's.
    for (const char* name : {"Fragment Two", "Fragment Three"}) {
        SCOPED_TRACE(name);
        const ino_t copied = st.st_ino;
        retag(path, name);
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, copied);
        EXPECT_TRUE(headerFirst(path)) << BoxTree::fromFile(path).dump(false);
        EXPECT_EQ(uint64_t(kelvane::test::fileSize(path)), size);
        EXPECT_EQ(allPackets(path), packets);
        EXPECT_EQ(ffprobeTags(path)["title"], name);
        EXPECT_TRUE(indexFindsFragments(path));
    }
    EXPECT_EQ(streamHash(path), hashes);
    EXPECT_EQ(decodeErrors(path), "");
}

TEST(MP4FileModify, FragmentedFileWithoutRoomIsRefusedThroughAProvider) {
    // A provided file cannot be renamed over: its Close fails and the file is
    // as it was, byte for byte (the provider cuts off what Modify appended).
    const std::string path = scratchCopy(media::fragmented(), "fragmented.mp4");
    const Bytes before = kelvane::test::readFile(path);
    MP4File file;
    ASSERT_TRUE(file.Modify(path.c_str(), WriteFaults::provider()));
    file.SetIntegerProperty("moov.mvhd.nextTrackId", 77);
    file.AddDescendantAtoms("moov", "udta.name");
    EXPECT_EQ(failureOf([&] { file.Close(); }),
              "the new 'moov' of a fragmented file must come before its first 'moof' and has no room there; such "
              "a file is copied anew, which can't be done through a file provider");
    EXPECT_TRUE(kelvane::test::readFile(path) == before);
}

TEST(MP4FileModify, FragmentedRewriteThatFailsLeavesTheFileAndNoCopy) {
    // An index whose count promises more entries than it holds: refused while
    // the copy is made; the copy goes, the file is as it was.
    FileEditor editor(media::fragmented());
    EditBox* tfra = editor.find("mfra.tfra");
    ASSERT_NE(tfra, nullptr);
    Bytes& payload = tfra->head;
    ASSERT_GE(payload.size(), 16u);
    payload[12] = payload[13] = 0x7F;
    const std::string folder = kelvane::test::scratchDir();
    const std::string path = folder + "/fragmented.mp4";
    editor.save(path, false);
    const Bytes before = kelvane::test::readFile(path);

    EXPECT_FALSE(storeTitle(path, "Never Stored"));
    EXPECT_TRUE(kelvane::test::readFile(path) == before);
    Strings names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    EXPECT_EQ(names, (Strings{"fragmented.mp4"}));
}
