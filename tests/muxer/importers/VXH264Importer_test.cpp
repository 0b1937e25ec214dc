// The raw H.264 importer: an x264 stream with B-frames muxed at 24000/1001 and
// decoded frame for frame as ffmpeg decodes the raw stream at that rate; a
// stream without B-frames gets no offsets and no edit; parameter sets, filler
// and the dropped SEI kinds never reach a sample; the reorder model; the
// bounded queue; the factory's extensions.
#include "importers/VXH264Importer.h"

#include "importers/h264Parse.h"
#include "importerMux.h"
#include "VXVideoTrack.h"
#include "testsupport.h"
#include "toolOutput.h"

#include <gtest/gtest.h>

#include <mp4lib/mp4lib.h>

#include <cstdio>
#include <span>
#include <sstream>
#include <utility>

using namespace kelvane::muxer;
using namespace kelvane::test;

namespace {

// Two seconds at 24000/1001 give the 48 frames that several tests below count on, so a change of
// length or rate here changes their numbers too. The options -bf 3 and -g 24 make decoding order
// differ from display order and put a second key frame in the stream.
std::string bframes264() {
    return fixture("bframes.264",
                   "ffmpeg -v error -f lavfi -i testsrc=s=160x120:d=2:r=24000/1001 -pix_fmt yuv420p "
                   "-c:v libx264 -preset veryfast -bf 3 -g 24 -f h264 -y {out}");
}

// The md5 column of ffmpeg's framemd5 of the first video stream, and the pts
// column, one entry per frame.
struct Frames {
    std::vector<std::string> md5;
    std::vector<int64_t> pts;
};
// A framemd5 line holds stream index, dts, pts, duration, size and hash, so field 2 is the pts and
// field 5 the hash. Header lines start with # and are passed over. The cells are padded with
// blanks, which are cut so that hashes from two runs compare equal. Frames come in display order.
Frames framemd5(const std::string& input) {
    const std::string text = tool("ffmpeg -v error " + input + " -map 0:v:0 -f framemd5 -");
    Frames frames;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, ',')) fields.push_back(cell.substr(cell.find_first_not_of(' ')));
        if (fields.size() < 6) continue;
        frames.pts.push_back(std::stoll(fields[2]));
        frames.md5.push_back(fields[5]);
    }
    return frames;
}

// Each unit is copied out of the reader's buffer before the next LoadNal, and keeps its start
// code. The splicing test depends on that: it writes the units back one after another as a valid
// raw stream, and h264_header_offset finds the header byte behind the start code.
std::vector<std::vector<uint8_t>> unitsOf(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    nal_reader_t reader;
    reader.ifile = file;
    std::vector<std::vector<uint8_t>> units;
    while (LoadNal(&reader)) units.emplace_back(reader.buffer, reader.buffer + reader.buffer_on);
    nalReaderFree(&reader);
    if (file) std::fclose(file);
    return units;
}

// The NAL units of a sample (4-byte lengths), without their lengths.
std::vector<std::vector<uint8_t>> unitsOfSample(std::span<const uint8_t> sample) {
    std::vector<std::vector<uint8_t>> units;
    size_t pos = 0;
    // The walk needs four bytes for a length, so one to three stray bytes at the end leave pos
    // short of the size and fail the check below. A length that runs past the sample ends the walk
    // without adding a unit.
    while (pos + 4 <= sample.size()) {
        const size_t len =
            size_t(sample[pos]) << 24 | size_t(sample[pos + 1]) << 16 | size_t(sample[pos + 2]) << 8 | sample[pos + 3];
        pos += 4;
        if (pos + len > sample.size()) break;
        units.emplace_back(sample.begin() + long(pos), sample.begin() + long(pos + len));
        pos += len;
    }
    EXPECT_EQ(pos, sample.size());
    return units;
}

TEST(VXH264Importer, BFramesMuxAt24000Over1001AndDecodeLikeTheRawStream) {
    const std::string source = bframes264();
    std::optional<VXError> error;
    auto importer = VXFileImporter::create(source, &error);
    ASSERT_NE(importer, nullptr);
    ASSERT_EQ(importer->tracksArray().size(), 1u);
    const auto& track = dynamic_cast<const VXVideoTrack&>(*importer->tracksArray()[0]);
    EXPECT_TRUE(isPlainVideoTrack(track));
    EXPECT_EQ(track.format(), "H.264");
    EXPECT_EQ(track.width, 160u);
    EXPECT_EQ(track.height, 120u);
    EXPECT_EQ(track.newProfile, 100);
    EXPECT_EQ(importer->timescaleForTrack(track), 24000u);

    const std::string out = scratchPath("bframes.mp4");
    ASSERT_EQ(muxImporter(*importer, out).error, "");

    // A raw stream carries no container times, so -r has to stand before -i to set the rate at
    // which ffmpeg reads it. Hashes are compared in display order: pictures that decode well but
    // are shown in the wrong order still fail.
    const Frames raw = framemd5("-f h264 -r 24000/1001 -i " + quote(source));
    const Frames muxed = framemd5("-i " + quote(out));
    ASSERT_EQ(raw.md5.size(), 48u);
    EXPECT_EQ(muxed.md5, raw.md5);
    // Display times one frame apart from 0: the offsets and the edit are right.
    ASSERT_EQ(muxed.pts.size(), raw.md5.size());
    for (size_t i = 0; i < muxed.pts.size(); ++i) EXPECT_EQ(muxed.pts[i], int64_t(i)) << i;  // in frames
    EXPECT_EQ(streamField(out, "r_frame_rate"), "24000/1001");
    EXPECT_EQ(streamField(out, "profile"), "High");
    EXPECT_EQ(decodeErrors(out), "");

    MP4FileRef file = MP4Read(out.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(MP4GetTrackNumberOfEdits(file, 1), 1u);
    // With B-frames the display offsets are raised so that none is negative, and the edit skips
    // that lead. Frames last 1001 ticks, so the edit has to start at a whole number of them, for
    // example 1001 for a lead of one frame or 2002 for two.
    EXPECT_GT(MP4GetTrackEditMediaStart(file, 1, 1), 0u);
    EXPECT_EQ(MP4GetTrackEditMediaStart(file, 1, 1) % 1001, 0u);
    MP4Close(file, 0);
}

TEST(VXH264Importer, ThroughTheFileModelAndTheMuxer) {
    const std::string source = bframes264();
    const std::string out = scratchPath("tool.m4v");
    ASSERT_EQ(muxThroughFileModel(source, out), "");
    const Frames raw = framemd5("-f h264 -r 24000/1001 -i " + quote(source));
    const Frames muxed = framemd5("-i " + quote(out));
    EXPECT_EQ(muxed.md5, raw.md5);
    // Unlike the test above, which counts from 0, this compares the display times directly with
    // those ffmpeg gives the raw stream.
    EXPECT_EQ(muxed.pts, raw.pts);
    EXPECT_EQ(streamField(out, "width"), "160");
}

TEST(VXH264Importer, WithoutBFramesNoOffsetsAndNoEdit) {
    const std::string source = fixture("baseline.264",
                                       "ffmpeg -v error -f lavfi -i testsrc=s=160x120:d=1:r=25 -pix_fmt yuv420p "
                                       "-c:v libx264 -profile:v baseline -f h264 -y {out}");
    auto importer = VXFileImporter::create(source, nullptr);
    ASSERT_NE(importer, nullptr);
    const std::string out = scratchPath("baseline.mp4");
    ASSERT_EQ(muxImporter(*importer, out).error, "");
    MP4FileRef file = MP4Read(out.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(MP4GetTrackNumberOfSamples(file, 1), 25u);
    // Baseline profile has no B-frames, so decoding order is display order. Neither an offset
    // table nor an edit may be written, not even one full of zeros.
    EXPECT_FALSE(MP4HaveTrackAtom(file, 1, "edts"));
    EXPECT_FALSE(MP4HaveTrackAtom(file, 1, "mdia.minf.stbl.ctts"));
    MP4Close(file, 0);
    // Only the hashes are compared here, so it does not matter that the stream was encoded at 25
    // frames per second and is read at another rate.
    EXPECT_EQ(framemd5("-i " + quote(out)).md5, framemd5("-f h264 -r 24000/1001 -i " + quote(source)).md5);
}

TEST(VXH264Importer, ParameterSetsFillerAndDroppedSeiNeverReachASample) {
    // The x264 stream with, after its first picture parameter set: a second,
    // different sequence parameter set (ignored for the cookie), an SEI of a
    // user-data message and a filler message, one of filler messages only
    // (escaped bytes in it), one that claims more bytes than it has, filler
    // data and an access-unit delimiter.
    const auto units = unitsOf(bframes264());
    std::vector<uint8_t> otherSps;
    for (const auto& unit : units)
        if (h264_nal_unit_type(unit.data()) == 7 && otherSps.empty()) otherSps = unit;
    ASSERT_GT(otherSps.size(), 8u);
    // The level byte comes three after the NAL header, behind the profile and the constraint
    // flags. Flipping its lowest bit makes the second set differ in a byte that the cookie
    // repeats, so the cookie shows which set was used.
    const uint8_t level = otherSps[h264_header_offset(otherSps.data()) + 3];
    otherSps[h264_header_offset(otherSps.data()) + 3] = level ^ 1;
    // Message type 5 with size 0x12, which is 18: the 16 bytes of the loop and then 0x11, 0x22.
    // After it come a filler message (type 3, size 2, two 0xFF bytes) and the closing 0x80.
    std::vector<uint8_t> userData = {0, 0, 0, 1, 0x06, 0x05, 0x12};
    for (int i = 0; i < 16; ++i) userData.push_back(uint8_t(0xA0 + i));
    userData.insert(userData.end(), {0x11, 0x22, 0x03, 0x02, 0xFF, 0xFF, 0x80});
    // The size is 4, counted without the escape byte: FF 00 00 01, with the 03 between them only
    // there to break up a start code. A parser that counted the 03 would take the 01 for the start
    // of another message.
    const std::vector<uint8_t> fillerOnly = {0, 0, 0, 1, 0x06, 0x03, 0x04, 0xFF, 0x00, 0x00, 0x03, 0x01, 0x80};
    // The size claims 0x40, or 64 bytes, where two are left.
    const std::vector<uint8_t> broken = {0, 0, 0, 1, 0x06, 0x05, 0x40, 0x01, 0x80};
    const std::vector<uint8_t> filler = {0, 0, 0, 1, 0x0C, 0xFF, 0xFF, 0xFF, 0x80};
    const std::vector<uint8_t> aud = {0, 0, 0, 1, 0x09, 0x10};
    std::vector<uint8_t> stream;
    bool inserted = false;
    for (const auto& unit : units) {
        stream.insert(stream.end(), unit.begin(), unit.end());
        // The extra units go in once, behind the first picture parameter set and so ahead of the
        // first picture. That is why the first sample is the one searched for them below.
        if (!inserted && h264_nal_unit_type(unit.data()) == 8) {
            for (const std::vector<uint8_t>* extra : std::initializer_list<const std::vector<uint8_t>*>{
                     &otherSps, &aud, &userData, &fillerOnly, &broken, &filler})
                stream.insert(stream.end(), extra->begin(), extra->end());
            inserted = true;
        }
    }
    const std::string source = scratchPath("spliced.H264");
    writeFile(source, stream);

    auto importer = VXFileImporter::create(source, nullptr);
    ASSERT_NE(importer, nullptr);
    VXTrack& track = *importer->tracksArray()[0];
    EXPECT_EQ(importer->sizeForTrack(track).width, 160);
    const auto cookie = importer->magicCookieForTrack(track);
    ASSERT_TRUE(cookie.has_value());
    EXPECT_EQ((*cookie)[0], 0);
    // Byte 4 is the length size less one, so 3 matches the 4-byte lengths that unitsOfSample
    // reads. Byte 5 counts the sequence parameter sets: one, although the stream has two different
    // ones. Bytes 6 and 7 hold its length, and byte 8 is its NAL header, 0x67.
    EXPECT_EQ((*cookie)[4], 3);
    EXPECT_EQ((*cookie)[5], 1);
    EXPECT_EQ((*cookie)[8], 0x67);
    EXPECT_EQ((*cookie)[3], level);  // the first sequence parameter set, not the other

    // An id unlike the track's place in the file shows that samples carry the id set on the track.
    track.setId(7);
    importer->setActiveTrack(track);
    auto first = importer->copyNextSample();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->sampleIsSync);
    EXPECT_EQ(first->sampleTrackId, 7u);
    EXPECT_EQ(first->sampleDuration, 1001u);
    std::vector<int> types;
    std::vector<std::vector<uint8_t>> seis;
    for (const auto& unit : unitsOfSample(first->sampleData)) {
        types.push_back(unit[0] & 0x1F);
        if ((unit[0] & 0x1F) == 6) seis.push_back(unit);
    }
    for (int type : types) EXPECT_TRUE(type != 7 && type != 8 && type != 12) << type;
    EXPECT_NE(std::find(types.begin(), types.end(), 9), types.end());
    // The expected unit loses its 4-byte start code and its last five bytes, the four of the
    // filler message and the 0x80, which is then put back. The user-data message must survive the
    // removal of its neighbour.
    std::vector<uint8_t> keptUserData(userData.begin() + 4, userData.end() - 5);
    keptUserData.push_back(0x80);
    EXPECT_NE(std::find(seis.begin(), seis.end(), keptUserData), seis.end());
    // An SEI left without messages still goes out, as its header and the closing bits alone.
    EXPECT_NE(std::find(seis.begin(), seis.end(), std::vector<uint8_t>{0x06, 0x80}), seis.end());
    int count = 1;
    while (importer->copyNextSample()) ++count;
    // The spliced units, the access-unit delimiter among them, add no sample and split none.
    EXPECT_EQ(count, 48);
}

TEST(VXH264Importer, ReorderModelGivesOffsetsInFrames) {
    // Decode order I P B B with picture order counts 0, 6, 2, 4.
    h264_dpb_t dpb;
    DpbInit(&dpb);
    DpbAdd(&dpb, 0, true);
    DpbAdd(&dpb, 6, false);
    DpbAdd(&dpb, 2, false);
    DpbAdd(&dpb, 4, false);
    DpbFlush(&dpb);
    EXPECT_EQ(dpb.dpb.size_min, 1);
    // Each offset is display place less decoding place plus the delay size_min, here 1. The
    // display places are 0, 3, 1, 2, so the offsets are 0-0+1=1, 3-1+1=3, 1-2+1=0 and 2-3+1=0.
    const int32_t expected[] = {1, 3, 0, 0};
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(DpbFrameOffset(&dpb, i), expected[i]) << i;

    // An IDR outputs what is held first: no reordering across it; past 16
    // held frames the lowest count leaves.
    DpbInit(&dpb);
    DpbAdd(&dpb, 4, true);
    DpbAdd(&dpb, 2, false);
    DpbAdd(&dpb, 0, true);
    for (int i = 1; i <= 20; ++i) DpbAdd(&dpb, 2 * i, false);
    // Of the 21 frames added since the second IDR, six have gone out and 15 are still held until
    // the flush.
    EXPECT_EQ(dpb.dpb.cnt, 15);
    DpbFlush(&dpb);
    // The first two frames swap places within their own group: 1-0+1=2 and 0-1+1=0. The 21 after
    // the second IDR are shown as decoded and keep only the delay of 1. An index past the last
    // frame, such as 99, gives 0.
    EXPECT_EQ(DpbFrameOffset(&dpb, 0), 2);
    EXPECT_EQ(DpbFrameOffset(&dpb, 1), 0);
    for (int32_t i = 2; i < 23; ++i) EXPECT_EQ(DpbFrameOffset(&dpb, i), 1) << i;
    EXPECT_EQ(DpbFrameOffset(&dpb, 99), 0);
    DpbClean(&dpb);

    EXPECT_EQ(h264FrameRateForSourceId(0).timescale, 24000u);
    EXPECT_EQ(h264FrameRateForSourceId(25).frameDuration, 24u);
    EXPECT_EQ(h264FrameRateForSourceId(5994).timescale, 60000u);
    EXPECT_EQ(h264FrameRateForSourceId(77).frameDuration, 1001u);
}

TEST(VXH264Importer, QueueStaysBoundedAndTheFactoryTakesAnyCase) {
    const std::string source = fixture("long.264",
                                       "ffmpeg -v error -f lavfi -i testsrc=s=32x32:d=12:r=25 -pix_fmt yuv420p "
                                       "-c:v libx264 -preset ultrafast -f h264 -y {out}");
    for (const char* name : {"a.264", "b.H264", "c.h264", "d.h264"}) {
        const std::string path = scratchCopy(source, name);
        auto importer = VXFileImporter::create(path, nullptr);
        ASSERT_NE(dynamic_cast<VXH264Importer*>(importer.get()), nullptr) << name;
        // The first three names only test the choice of importer by extension; the last is also
        // read to its end.
        if (std::string(name) != "d.h264") continue;
        auto* h264 = dynamic_cast<VXH264Importer*>(importer.get());
        importer->setActiveTrack(*importer->tracksArray()[0]);
        ASSERT_NE(importer->copyNextSample(), nullptr);
        size_t count = 1;
        while (importer->copyNextSample()) ++count;
        EXPECT_EQ(count, 300u);
        // The 300 samples are more than the bound of 200, so a reader that queued them all without
        // waiting would fail here.
        EXPECT_LE(h264->queueHighWater(), 200u);
        EXPECT_EQ(h264->samplesWritten(), 300u);
        EXPECT_EQ(importer->progress(), 100);
    }

    // A damaged stream: garbage between units and a cut in the middle of one
    // still gives the pictures around them, each a whole sample.
    std::vector<uint8_t> damaged = readFile(bframes264());
    ASSERT_GT(damaged.size(), 6000u);
    // A run of 0xFF holds no start code, so the garbage cannot pass for a new unit.
    damaged.insert(damaged.begin() + 4000, 700, 0xFF);
    damaged.resize(damaged.size() - 777);
    const std::string damagedPath = scratchPath("damaged.264");
    writeFile(damagedPath, damaged);
    auto hurt = VXFileImporter::create(damagedPath, nullptr);
    ASSERT_NE(hurt, nullptr);
    ASSERT_TRUE(hurt->magicCookieForTrack(*hurt->tracksArray()[0]).has_value());
    hurt->setActiveTrack(*hurt->tracksArray()[0]);
    size_t samples = 0;
    while (auto sample = hurt->copyNextSample()) {
        ++samples;
        // Five bytes are the least a sample can hold: a 4-byte length and a NAL header.
        EXPECT_GE(sample->sampleData.size(), 5u);
    }
    EXPECT_GT(samples, 40u);
    EXPECT_LE(samples, 48u);

    // No file, an empty one, one without parameter sets: refused.
    const std::string empty = scratchPath("empty.264"), noise = scratchPath("noise.264");
    writeFile(empty, std::string());
    // Bytes of 0x01 alone never form a start code, which needs zeros before the 1, so no parameter
    // set can be found.
    writeFile(noise, std::vector<uint8_t>(4000, 0x01));
    for (const std::string& path : {scratchPath("missing.264"), empty, noise}) {
        std::optional<VXError> error;
        EXPECT_EQ(VXFileImporter::create(path, &error), nullptr) << path;
        ASSERT_TRUE(error) << path;
        EXPECT_EQ(error->code, 100);
    }
}

}  // namespace
