// The chapter preview track: a write asked for it adds a Motion JPEG track
// with one picture per chapter, at the chapter times, at most 640 wide, that
// ffmpeg decodes, and makes the video refer to the chapters and to it; a file
// that has one only gets its references again; a model without chapters or
// with High 10 video gets none.
#include "VXChapterTrack.h"
#include "VXFile.h"
#include "VXVideoTrack.h"
#include "converters/chapterPictures.h"
#include "fileHandle.h"
#include "testsupport.h"
#include "toolOutput.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

using namespace kelvane::muxer;
using namespace kelvane::test;

namespace {

// Three chapters over 3 s of 800x450 video (MPEG-4 Part 2, quick to make).
std::string wideChaptered() {
    return fixture("preview_wide.mp4",
                   "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=800x450:rate=10:duration=3 "
                   "-i " +
                       quote(dataDir() + "/chapters.ffmeta") +
                       " -map 0 -map_chapters 1 -c:v mpeg4 -q:v 5 -f mp4 {out}");
}

std::string probeCsv(const std::string& path, const std::string& entries) {
    return tool("ffprobe -v error -select_streams v:1 -show_entries " + entries + " -of csv=p=0 " + quote(path));
}

// The 'tref.chap' entries of the first video track.
std::vector<uint32_t> chapterReferences(const std::string& path) {
    Handle h = readHandle(path);
    std::vector<uint32_t> out;
    const MP4TrackNumber video = MP4FindTrackId(h.get(), 0, "vide", 0);
    uint64_t count = 0;
    if (!MP4GetTrackIntegerProperty(h.get(), video, "tref.chap.entryCount", &count)) return out;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t id = 0;
        MP4GetTrackIntegerProperty(h.get(), video, ("tref.chap.entries[" + std::to_string(i) + "].trackId").c_str(),
                                   &id);
        out.push_back(uint32_t(id));
    }
    return out;
}

uint32_t jpegTrack(const std::string& path) {
    Handle h = readHandle(path);
    for (uint32_t i = 0; i < MP4GetNumberOfTracks(h.get(), nullptr, 0); ++i) {
        const MP4TrackNumber id = MP4FindTrackId(h.get(), uint16_t(i), nullptr, 0);
        if (MP4HaveTrackAtom(h.get(), id, "mdia.minf.stbl.stsd.jpeg")) return id;
    }
    return 0;
}

TEST(ChapterPreview, OnePictureAtEachChapterThatFfmpegDecodes) {
    auto model = VXFile::openExistingFile(wideChaptered());
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->chapters());
    const std::string out = scratchPath("preview.m4v");
    std::optional<VXError> error;
    ASSERT_TRUE(model->writeToUrl(out, {{VXCreateChaptersPreviewTrack, true}}, &error)) << error->description;

    EXPECT_EQ(probeCsv(out, "stream=codec_name,width,height,nb_frames"), "mjpeg,640,360,3\n");
    // ffmpeg takes the track for chapter thumbnails: it hands the first
    // picture out once more, first, as the stream's attached picture.
    const std::string pictureTimes = "0.000000\n0.000000\n1.000000\n2.000000\n";
    EXPECT_EQ(probeCsv(out, "stream_disposition=timed_thumbnails"), "1\n");
    EXPECT_EQ(probeCsv(out, "packet=pts_time"), pictureTimes);
    // Every picture decodes, without a word from the decoder.
    const CommandResult decoded = run("ffmpeg -nostdin -v error -i " + quote(out) + " -map 0:v:1 -f framecrc -");
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.err, "");
    std::size_t frames = 0;
    for (std::size_t at = 0; (at = decoded.out.find("\n0,", at)) != std::string::npos; ++at) ++frames;
    EXPECT_EQ(frames, 4u) << decoded.out;
    // Each chapter has a picture of its own (the test pattern moves).
    std::set<std::string> hashes;
    std::istringstream lines(decoded.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("0,", 0) == 0) hashes.insert(line.substr(line.rfind(',') + 1));
    EXPECT_EQ(hashes.size(), 3u) << decoded.out;

    const uint32_t jpeg = jpegTrack(out);
    ASSERT_NE(jpeg, 0u);
    Handle h = readHandle(out);
    uint64_t flags = 0, layer = 0;
    MP4GetTrackIntegerProperty(h.get(), jpeg, "tkhd.flags", &flags);
    MP4GetTrackIntegerProperty(h.get(), jpeg, "tkhd.layer", &layer);
    EXPECT_EQ(flags, 2u);  // disabled
    EXPECT_EQ(layer, 1u);
    const MP4TrackNumber chapterTrack = MP4FindTrackId(h.get(), 0, "text", 0);
    EXPECT_EQ(MP4GetTrackTimeScale(h.get(), jpeg), MP4GetTrackTimeScale(h.get(), chapterTrack));
    h.reset();
    EXPECT_EQ(chapterReferences(out), (std::vector<uint32_t>{chapterTrack, jpeg}));

    // Asked again, a file with pictures only gets its references made again.
    auto again = VXFile::openExistingFile(out);
    ASSERT_TRUE(again);
    {
        Handle m = modifyHandle(out);
        MP4RemoveAllTrackReferences(m.get(), "tref.chap", MP4FindTrackId(m.get(), 0, "vide", 0));
    }
    EXPECT_FALSE(again->createChaptersPreview());
    EXPECT_EQ(jpegTrack(out), jpeg);
    EXPECT_EQ(chapterReferences(out), (std::vector<uint32_t>{chapterTrack, jpeg}));
    EXPECT_EQ(probeCsv(out, "packet=pts_time"), pictureTimes);
}

TEST(ChapterPreview, NoPicturesWithoutChaptersOrForHigh10) {
    // Without a chapter track.
    const std::string plain = scratchCopy(media::h264Aac(), "plain.mp4");
    auto model = VXFile::openExistingFile(plain);
    ASSERT_TRUE(model);
    const auto before = readFile(plain);
    EXPECT_FALSE(model->createChaptersPreview());
    EXPECT_EQ(readFile(plain), before);

    // High 10 video, which the platform's grabber could not read.
    const std::string chaptered = scratchCopy(media::chapters(), "high10.mp4");
    model = VXFile::openExistingFile(chaptered);
    ASSERT_TRUE(model);
    for (const auto& track : model->tracks())
        if (auto* video = dynamic_cast<VXVideoTrack*>(track.get())) video->origProfile = 110;
    EXPECT_FALSE(model->createChaptersPreview());
    EXPECT_EQ(jpegTrack(chaptered), 0u);

    // A file FFmpeg cannot read gives no pictures and says why.
    std::string why;
    const std::string junk = scratchPath("junk.mp4");
    writeFile(junk, std::string("no movie"));
    const ChapterPictures pictures = grabChapterPictures(junk, {0, 1000}, &why);
    EXPECT_EQ(pictures.grabbed(), 0u);
    EXPECT_NE(why, "");
}

}  // namespace
