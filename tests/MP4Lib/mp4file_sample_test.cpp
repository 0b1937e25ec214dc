// The file object's sample, edit and time operations by track id, and the
// two sample copies (plain and through an encryption callback).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "boxwalk.h"
#include "bytes.h"
#include "failureOf.h"
#include "libraryFile.h"
#include "logCapture.h"
#include "roundtrip.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "trackCopy.h"

using namespace kelvane::test;
using namespace mp4lib::impl;
namespace kt = kelvane::test;

namespace {

constexpr const char* kReadMode = "operation not permitted in read mode";

// A new file with one H.264 track (no samples yet) configured like the
// source's first track, which has no B-frames.
struct NewH264 {
    // The order of the members matters, because initialisers run in this order: srcTrack needs
    // src, and track needs dst, src and srcTrack.
    std::string path = scratchPath("new.mp4");
    std::unique_ptr<MP4File> src = openRead(kt::media::h264NoBFrames());
    std::unique_ptr<MP4File> dst = createFile(path);
    uint32_t srcTrack = src->FindTrackId(0);
    // 512 is the duration of a sample in media time: at a time scale of 12800 that is 0.04 s, or
    // 25 frames per second.
    uint32_t track = dst->AddH264VideoTrack(src->GetTrackTimeScale(srcTrack), 512, 320, 240, 66, 0xC0, 13, 3);

    // Gives the new track the source's parameter sets. They are kept in the track's configuration
    // and not in its samples, so a decoder could do nothing with copied samples if this step were
    // left out.
    NewH264() {
        uint8_t** seq = nullptr;
        uint32_t* seqSizes = nullptr;
        uint8_t** pict = nullptr;
        uint32_t* pictSizes = nullptr;
        src->GetTrackH264SeqPictHeaders(srcTrack, &seq, &seqSizes, &pict, &pictSizes);
        // Only the first set of each kind is taken, so the source must have at least one of both.
        dst->AddH264SequenceParameterSet(track, seq[0], uint16_t(seqSizes[0]));
        dst->AddH264PictureParameterSet(track, pict[0], uint16_t(pictSizes[0]));
        // Each list ends with a null pointer, which stops the loop. The entries go first, then the
        // lists and their size arrays, all of them owned by this caller.
        for (uint8_t** p : {seq, pict})
            for (uint32_t i = 0; p[i]; i++) std::free(p[i]);
        std::free(seq);
        std::free(seqSizes);
        std::free(pict);
        std::free(pictSizes);
    }

    // Sample ids run from 1 to the count inclusive. Each copy is appended, so going upwards keeps
    // the decoding order, and MP4_NO_DURATION keeps the source's durations.
    void copyAll() {
        for (uint32_t s = 1; s <= src->GetTrackNumberOfSamples(srcTrack); s++)
            MP4File::CopySample(src.get(), srcTrack, s, dst.get(), track, MP4_NO_DURATION);
    }
};

// Moves the sample into a container, so that the library's buffer is released here and callers
// have nothing to free.
Bytes sampleOf(MP4File& file, uint32_t track, uint32_t id) {
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    file.ReadSample(track, id, &bytes, &size);
    Bytes out(bytes, bytes + size);
    MP4Free(bytes);
    return out;
}

// ---- Writing and reading ----------------------------------------------------------------

TEST(FileSamples, WriteOperationsRefuseInReadModeBeforeLookingUpTheTrack) {
    // Most calls below name track 99, which the file doesn't have. Getting the read-mode message
    // for them proves that the mode is checked first.
    auto file = openRead(kt::media::h264Aac());
    const uint8_t byte = 0;
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"WriteSample", [&] { file->WriteSample(99, &byte, 1); }},
        {"WriteSampleDependency", [&] { file->WriteSampleDependency(99, &byte, 1, 1, 0, true, 0); }},
        {"SetSampleRenderingOffset", [&] { file->SetSampleRenderingOffset(1, 1, 0); }},
        {"AddTrackEdit", [&] { file->AddTrackEdit(99, 0); }},
        {"DeleteTrackEdit", [&] { file->DeleteTrackEdit(1, 1); }},
        {"SetTrackEditMediaStart", [&] { file->SetTrackEditMediaStart(1, 1, 0); }},
        {"SetTrackEditDuration", [&] { file->SetTrackEditDuration(1, 1, 0); }},
        {"SetTrackEditDwell", [&] { file->SetTrackEditDwell(1, 1, true); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(failureOf(call), kReadMode);
    }
    // The same missing id in a read operation does reach the track look-up, so 99 is really
    // unknown to this file.
    EXPECT_EQ(failureOf([&] { file->GetSampleSize(99, 1); }), "Track id 99 doesn't exist");
}

TEST(FileSamples, ReadOperationsAnswerLikeTheTrack) {
    auto file = openRead(kt::media::h264Aac());
    const uint32_t video = file->FindTrackId(0, "vide");
    MP4Track* track = file->GetTrack(video);
    EXPECT_EQ(file->GetTrackNumberOfSamples(video), 50u);
    EXPECT_EQ(file->GetTrackTimeScale(video), 12800u);
    // 50 samples of 512 ticks make 25600, two seconds at 12800 ticks per second.
    EXPECT_EQ(file->GetTrackDuration(video), 25600u);
    EXPECT_EQ(file->GetTrackMaxSampleSize(video), track->GetMaxSampleSize());
    EXPECT_EQ(file->GetTrackFixedSampleDuration(video), 512u);
    // The first two samples, the key frame at one second (25 * 512 = 12800 ticks come before
    // sample 26) and the last one.
    for (uint32_t id : {1u, 2u, 26u, 50u}) {
        SCOPED_TRACE(id);
        MP4TimeValue start = 0;
        MP4DurationValue duration = 0;
        track->GetSampleTimes(id, &start, &duration);
        EXPECT_EQ(file->GetSampleTime(video, id), start);
        EXPECT_EQ(file->GetSampleDuration(video, id), duration);
        EXPECT_EQ(file->GetSampleSize(video, id), track->GetSampleSize(id));
        EXPECT_EQ(file->GetSampleRenderingOffset(video, id), track->GetSampleRenderingOffset(id));
        EXPECT_EQ(file->GetSampleSync(video, id), track->IsSyncSample(id));
        // The way back: a sample's own start time must give its id, not that of the sample that
        // ends there.
        EXPECT_EQ(file->GetSampleIdFromTime(video, start, false), id);
    }
    // Tick 10240 is where sample 21 starts. When a key frame is wanted the search goes forward to
    // 26 and not back to 1.
    EXPECT_EQ(file->GetSampleIdFromTime(video, 512 * 20, true), 26u);  // the next key frame
}

TEST(FileSamples, WritingStampsTheMovieOnlyWhenItSucceeds) {
    NewH264 f;
    // Zeroed so that any stamp shows. The failing write comes first and must leave the zero in
    // place.
    f.dst->SetIntegerProperty("moov.mvhd.modificationTime", 0);
    EXPECT_EQ(failureOf([&] { f.dst->WriteSample(f.track, nullptr, 4, 512); }), "no sample data");
    EXPECT_EQ(f.dst->GetIntegerProperty("moov.mvhd.modificationTime"), 0u);

    const Bytes sample = sampleOf(*f.src, f.srcTrack, 1);
    f.dst->WriteSample(f.track, sample.data(), uint32_t(sample.size()), 512);
    // Movie times count seconds from 1904. The bound is 3,153,600,000, a hundred years of 365
    // days, which a stamp counted from 1970 would not reach today. It needs unsigned arithmetic,
    // being too large for a signed 32-bit integer.
    EXPECT_GT(f.dst->GetIntegerProperty("moov.mvhd.modificationTime"), 3600u * 24 * 365 * 100);
    // Cleared again, so that the offset call has to set the time itself and can't pass on the
    // stamp of the write.
    f.dst->SetIntegerProperty("moov.mvhd.modificationTime", 0);
    f.dst->SetSampleRenderingOffset(f.track, 1, 0);
    EXPECT_GT(f.dst->GetIntegerProperty("moov.mvhd.modificationTime"), 0u);
}

// ---- Copies ---------------------------------------------------------------------------------

TEST(FileSamples, CopyToTheSameTrackOfTheSameFileAppends) {
    const std::string path = scratchCopy(kt::media::h264BFrames());
    {
        auto file = openModify(path);
        const uint32_t video = file->FindTrackId(0);
        // No destination file and track 0 mean the source's own file and track, so sample 2 is
        // added again at the end.
        MP4File::CopySample(file.get(), video, 2, nullptr, 0, MP4_NO_DURATION);
        file->Close();
    }
    auto file = openRead(path);
    const uint32_t video = file->FindTrackId(0);
    // 50 samples and the copy. Asserted, because the checks below read sample 51.
    ASSERT_EQ(file->GetTrackNumberOfSamples(video), 51u);
    EXPECT_EQ(sampleOf(*file, video, 51), sampleOf(*file, video, 2));
    EXPECT_EQ(file->GetSampleDuration(video, 51), file->GetSampleDuration(video, 2));
    // B-frames make the decoding and display orders differ, so this source needs rendering
    // offsets, and the copy has to carry its own along.
    EXPECT_EQ(file->GetSampleRenderingOffset(video, 51), file->GetSampleRenderingOffset(video, 2));
    EXPECT_EQ(file->GetSampleSync(video, 51), file->GetSampleSync(video, 2));
    EXPECT_EQ(decodeErrors(path), "");
}

TEST(FileSamples, CopyWithAGivenDuration) {
    NewH264 f;
    // A given duration replaces the source's; the next copy passes MP4_NO_DURATION and keeps the
    // 512 ticks.
    MP4File::CopySample(f.src.get(), f.srcTrack, 1, f.dst.get(), f.track, 1001);
    MP4File::CopySample(f.src.get(), f.srcTrack, 2, f.dst.get(), f.track, MP4_NO_DURATION);
    EXPECT_EQ(f.dst->GetSampleDuration(f.track, 1), 1001u);
    EXPECT_EQ(f.dst->GetSampleDuration(f.track, 2), 512u);
    f.dst->Close();
    // Opened again, so that the durations come from the tables on disk and not from the writer's
    // memory.
    auto file = openRead(f.path);
    EXPECT_EQ(file->GetSampleDuration(1, 1), 1001u);
    // 1001 + 512 ticks: the track's duration follows the duration given, not the one in the
    // source.
    EXPECT_EQ(file->GetTrackDuration(1), 1513u);
}

// Prefixes a 4-byte header and inverts every byte; fails for samples whose
// first byte is 0xFF (none of the test's), or always when asked.
struct Encryptor {
    // The callback is a plain function without an object, so its switches are static and outlive a
    // test. A test that sets the failure has to clear it again.
    static inline bool fail = false;
    static inline int calls = 0;

    // Called once for each sample copied. The buffer comes from malloc because it changes owner:
    // the copy keeps using it after this function returns.
    static uint32_t encrypt(uint32_t param, uint32_t size, uint8_t* bytes, uint32_t* outSize, uint8_t** out) {
        calls++;
        uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size + 4));
        buffer[0] = 'E';
        buffer[1] = 'N';
        buffer[2] = 'C';
        buffer[3] = static_cast<uint8_t>(param);
        // The operator works on int, so ~0x0F is 0xFFFFFFF0; the cast cuts it back to the byte
        // 0xF0.
        for (uint32_t i = 0; i < size; i++) buffer[4 + i] = static_cast<uint8_t>(~bytes[i]);
        *out = buffer;  // handed over even on failure: the copy releases it
        *outSize = size + 4;
        // Zero reports success and anything else a failure, on which the copy must not write the
        // sample.
        return fail ? 7 : 0;
    }
};

TEST(FileSamples, EncryptingCopyWritesTheCallbacksBytes) {
    NewH264 f;
    Encryptor::fail = false;
    MP4File::EncAndCopySample(f.src.get(), f.srcTrack, 3, &Encryptor::encrypt, 0x5A, f.dst.get(), f.track,
                              MP4_NO_DURATION);
    const Bytes clear = sampleOf(*f.src, f.srcTrack, 3);
    // Sample 3 of the source is the first one written here, so it has id 1 in the new track.
    const Bytes written = sampleOf(*f.dst, f.track, 1);
    ASSERT_EQ(written.size(), clear.size() + 4);
    // The last byte of the header is the parameter passed to the copy, which shows that it reaches
    // the callback unchanged.
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), (Bytes{'E', 'N', 'C', 0x5A}));
    // The cast is needed for the comparison: without it the right side would be a negative int and
    // never equal the stored byte.
    EXPECT_EQ(written[4], uint8_t(~clear[0]));
    EXPECT_EQ(f.dst->GetSampleDuration(f.track, 1), 512u);
    EXPECT_EQ(f.dst->GetSampleSync(f.track, 1), f.src->GetSampleSync(f.srcTrack, 3));
}

TEST(FileSamples, EncryptingCopyWritesNothingWhenTheCallbackFails) {
    NewH264 f;
    Encryptor::fail = true;
    // The counter goes on through all tests of the process, so it starts afresh here.
    Encryptor::calls = 0;
    const std::string failure = failureOf([&] {
        MP4File::EncAndCopySample(f.src.get(), f.srcTrack, 1, &Encryptor::encrypt, 0, f.dst.get(), f.track,
                                  MP4_NO_DURATION);
    });
    // Cleared before the checks, so the callback works again for later tests whatever the outcome
    // here.
    Encryptor::fail = false;
    // Exactly one call: a failed sample is not tried again.
    EXPECT_EQ(Encryptor::calls, 1);
    EXPECT_NE(failure.find("Can't encrypt the sample and add its header 1"), std::string::npos) << failure;
    // The callback did hand over a buffer, yet none of it may have become a sample.
    EXPECT_EQ(f.dst->GetTrackNumberOfSamples(f.track), 0u);

    EXPECT_EQ(
        failureOf([&] { MP4File::EncAndCopySample(nullptr, 1, 1, &Encryptor::encrypt, 0, f.dst.get(), f.track, 1); }),
        "assert failure: (srcFile)");
}

TEST(FileSamples, BothCopiesCarryTheDependencyFlags) {
    // A source whose samples carry dependency flags ('sdtp').
    NewH264 f;
    // Three different values, so that flags lost, repeated or attached to the wrong sample change
    // the expected bytes.
    const uint32_t flags[] = {0x20, 0x10, 0x18};
    for (uint32_t s = 1; s <= 3; s++) {
        const Bytes sample = sampleOf(*f.src, f.srcTrack, s);
        // Only the first sample is marked as a sync sample, and the rendering offset is 0, as the
        // source has no B-frames.
        f.dst->WriteSampleDependency(f.track, sample.data(), uint32_t(sample.size()), 512, 0, s == 1, flags[s - 1]);
    }
    f.dst->Close();

    // The file just written now serves as the source, so the flags have to survive the disk before
    // they are copied.
    auto src = openRead(f.path);
    const std::string outPath = scratchPath("copies.mp4");
    auto out = createFile(outPath);
    const uint32_t plain = out->AddH264VideoTrack(12800, 512, 320, 240, 66, 0xC0, 13, 3);
    const uint32_t encrypted = out->AddH264VideoTrack(12800, 512, 320, 240, 66, 0xC0, 13, 3);
    // Each sample goes to both tracks in turn. The second track holds inverted bytes that no
    // decoder could use, so only its tables are examined.
    for (uint32_t s = 1; s <= 3; s++) {
        MP4File::CopySample(src.get(), 1, s, out.get(), plain, MP4_NO_DURATION);
        MP4File::EncAndCopySample(src.get(), 1, s, &Encryptor::encrypt, 0, out.get(), encrypted, MP4_NO_DURATION);
    }
    out->Close();

    const BoxTree tree = BoxTree::fromFile(outPath);
    const std::vector<const Box*> sdtps = tree.findAll("moov.trak.mdia.minf.stbl.sdtp");
    ASSERT_EQ(sdtps.size(), 2u);
    // The payload is four bytes of version and flags, then one byte per sample in order. Both
    // tracks must hold the same: changing the data must not touch the dependencies.
    for (const Box* sdtp : sdtps) EXPECT_EQ(tree.payload(*sdtp), (Bytes{0, 0, 0, 0, 0x20, 0x10, 0x18}));
}

// ---- Edits ----------------------------------------------------------------------------------------

TEST(FileEdits, DwellAndFieldsByEditId) {
    NewH264 f;
    // A new track has no edit list, and asking for the count fails instead of answering 0. The
    // first AddTrackEdit creates the boxes.
    EXPECT_EQ(failureOf([&] { f.dst->GetTrackNumberOfEdits(f.track); }),
              "no such property - moov.trak[0].edts.elst.entryCount");
    // Edit ids count from 1, the entries in the paths from 0: edit 1 is entries[0].
    EXPECT_EQ(f.dst->AddTrackEdit(f.track), 1u);
    EXPECT_EQ(f.dst->AddTrackEdit(f.track), 2u);
    EXPECT_EQ(f.dst->GetTrackNumberOfEdits(f.track), 2u);

    // A dwell is stored as a media rate of 0, and taking it back restores 1, so the flag needs no
    // field of its own.
    f.dst->SetTrackEditDwell(f.track, 1, true);
    EXPECT_TRUE(f.dst->GetTrackEditDwell(f.track, 1));
    EXPECT_EQ(f.dst->GetIntegerProperty("moov.trak[0].edts.elst.entries[0].mediaRate"), 0u);
    f.dst->SetTrackEditDwell(f.track, 1, false);
    EXPECT_FALSE(f.dst->GetTrackEditDwell(f.track, 1));
    EXPECT_EQ(f.dst->GetIntegerProperty("moov.trak[0].edts.elst.entries[0].mediaRate"), 1u);

    f.dst->SetTrackEditDuration(f.track, 1, 1000);
    f.dst->SetTrackEditDuration(f.track, 2, 2500);
    f.dst->SetTrackEditMediaStart(f.track, 2, 12800);
    EXPECT_EQ(f.dst->GetTrackEditDuration(f.track, 2), 2500u);
    EXPECT_EQ(f.dst->GetTrackEditMediaStart(f.track, 2), 12800u);
    // An edit starts where those before it end, here after the 1000 of edit 1.
    EXPECT_EQ(f.dst->GetTrackEditStart(f.track, 2), 1000u);
    // Edit id 0 asks for the whole list: 1000 + 2500 = 3500.
    EXPECT_EQ(f.dst->GetTrackEditTotalDuration(f.track, 0), 3500u);
    EXPECT_EQ(failureOf([&] { f.dst->GetTrackEditDuration(f.track, 3); }),
              "no such property - moov.trak[0].edts.elst.entries[2].segmentDuration");

    // Ids are positions. With the first edit gone the second one moves up and answers as edit 1,
    // with its 2500.
    f.dst->DeleteTrackEdit(f.track, 1);
    EXPECT_EQ(f.dst->GetTrackNumberOfEdits(f.track), 1u);
    EXPECT_EQ(f.dst->GetTrackEditDuration(f.track, 1), 2500u);
}

TEST(FileEdits, AnEmptyEditDelaysTheTrackInFfprobe) {
    NewH264 f;
    f.copyAll();
    // Half a second of nothing, then the whole media from its start.
    f.dst->AddTrackEdit(f.track);
    // All bits set is -1 in the signed media time, the format's mark for an empty edit that shows
    // nothing.
    f.dst->SetTrackEditMediaStart(f.track, 1, ~uint64_t(0));
    // Edit durations count in the movie's time scale, 1000 to the second, so 500 is the half
    // second ffprobe reports below.
    f.dst->SetTrackEditDuration(f.track, 1, 500);
    f.dst->AddTrackEdit(f.track);
    f.dst->SetTrackEditMediaStart(f.track, 2, 0);
    f.dst->SetTrackEditDuration(f.track, 2, 2000);
    // The edit-time look-up lands on the first sample right after the gap.
    uint64_t start = 0, duration = 0;
    // Time 500 belongs to the second edit and not to the end of the gap, and that edit begins at
    // media time 0, hence sample 1.
    EXPECT_EQ(f.dst->GetSampleIdFromEditTime(f.track, 500, &start, &duration), 1u);
    f.dst->Close();

    EXPECT_EQ(decodeErrors(f.path), "");
    EXPECT_EQ(
        tool("ffprobe -v error -select_streams v -show_entries stream=start_time -of csv=p=0 " + kt::quote(f.path)),
        "0.500000\n");
    const std::string pts =
        tool("ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 " + kt::quote(f.path));
    // Only the first line is taken: the first packet has to carry the delay too, not just the
    // stream's start time.
    EXPECT_EQ(pts.substr(0, pts.find('\n')), "0.500000");
}

TEST(FileEdits, AnEditIntoTheMediaSkipsItsStart) {
    NewH264 f;
    f.copyAll();
    // From the key frame at one second on: the track starts there.
    f.dst->AddTrackEdit(f.track);
    // The media start counts in the track's time scale and the duration in the movie's. 12800
    // ticks are one second, or 25 samples of 512, so the edit begins at sample 26.
    f.dst->SetTrackEditMediaStart(f.track, 1, 12800);
    f.dst->SetTrackEditDuration(f.track, 1, 1000);
    f.dst->Close();

    EXPECT_EQ(decodeErrors(f.path), "");
    const std::string frames = tool(
        "ffprobe -v error -select_streams v -count_frames -show_entries "
        "stream=nb_read_frames,start_time -of csv=p=0 " +
        kt::quote(f.path));
    // ffprobe prints fields in its own order, start time before frame count, whatever order was
    // asked for. One second at 25 frames per second leaves 25, and the skipped start doesn't delay
    // the track.
    EXPECT_EQ(frames, "0.000000,25\n");
}

// ---- Times ----------------------------------------------------------------------------------------

TEST(FileTimes, ConversionsToAndFromTheMediaTimeScale) {
    // No samples are needed, since the conversions depend only on the two time scales.
    auto file = createFile(scratchPath("times.mp4"));
    const uint32_t audio = file->AddAudioTrack(48000, 1024, 0x40);
    EXPECT_EQ(file->ConvertToTrackDuration(audio, 1000, 1000), 48000u);
    EXPECT_EQ(file->ConvertToTrackTimestamp(audio, 1000, 1000), 48000u);
    EXPECT_EQ(file->ConvertFromTrackDuration(audio, 48000, 1000), 1000u);
    // 24000 of 48000 ticks are half a second, 500 in a scale of 1000.
    EXPECT_EQ(file->ConvertFromTrackTimestamp(audio, 24000, 1000), 500u);
    EXPECT_EQ(failureOf([&] { file->ConvertToTrackDuration(audio, 1000, 0); }), "division by zero");

    EXPECT_EQ(file->GetTrackFixedSampleDuration(audio), 1024u);
    // A tenth of a second at 48000 ticks; the getter must return the value just set.
    file->SetTrackDurationPerChunk(audio, 4800);
    EXPECT_EQ(file->GetTrackDurationPerChunk(audio), 4800u);
}

}  // namespace

// Files made by ffmpeg re-muxed sample by sample through the file object: new
// tracks of each kind with the source's codec configuration, edit list and
// language, every sample copied. The tools must see the same streams, the
// same packets (timestamps, durations, key flags) and the same packet data,
// and decode the result without a word.
namespace {

// The codec parameters of every stream, as ffprobe reports them (key=value
// lines in stream order). Fields a muxer fills in on its own (bit rates from
// the tables, the handler name, creation time) are left out, and so is the
// size of the codec configuration of video and subtitle streams: ffmpeg adds
// the optional High-profile extension to 'avcC' and a 'btrt' box to 'tx3g',
// neither of which a new track of the file object has (the parameter sets,
// profile, level, and the timed-text style are compared).
std::string codecParameters(const std::string& path) {
    const kt::CommandResult probed = kt::runReadOnly(
        "ffprobe -v error -show_entries "
        "stream=index,codec_name,codec_type,codec_tag_string,profile,width,height,coded_width,coded_height,"
        "has_b_frames,sample_aspect_ratio,pix_fmt,level,color_range,color_space,chroma_location,refs,"
        "is_avc,nal_length_size,sample_fmt,sample_rate,channels,channel_layout,bits_per_sample,"
        "bits_per_raw_sample,r_frame_rate,avg_frame_rate,time_base,start_pts,start_time,duration_ts,"
        "duration,nb_frames,extradata_size:stream_tags=language "
        "-of default=nw=1 " +
            kt::quote(path),
        path);
    // A probe that fails puts its status and error text in place of the fields, so the comparison
    // in the test shows the reason.
    std::istringstream lines(probed.status == 0 ? probed.out
                                                : "failed (" + std::to_string(probed.status) + "): " + probed.err);
    std::string out, line, type;
    while (std::getline(lines, line)) {
        // A search that may match only at position 0 is a test for a prefix; 11 is the length of
        // "codec_type=". The type is remembered because the output has no marks between streams,
        // and it holds until the next stream names its own.
        if (line.rfind("codec_type=", 0) == 0) type = line.substr(11);
        if (line.rfind("extradata_size=", 0) == 0 && type != "audio") continue;
        out += line + "\n";
    }
    return out;
}

// The fixture is given as a function, so it is made when its test runs and not when the tests are
// registered. The name becomes the end of the test's name, so it must be unique and of letters and
// digits.
struct SampleSource {
    const char* name;
    std::string (*make)();
};

class Remux : public testing::TestWithParam<SampleSource> {};

TEST_P(Remux, ToolsSeeTheSameStreamsPacketsAndData) {
    const std::string in = GetParam().make();
    const std::string out = scratchPath("remux.mp4");
    // The helper returns the text of a failure and "" for success. Without a finished file the
    // comparisons below would mean nothing, so the test ends here.
    ASSERT_EQ(remux(in, out), "");

    EXPECT_EQ(codecParameters(out), codecParameters(in));
    EXPECT_EQ(decodeErrors(out), "");
    EXPECT_EQ(allPackets(out), allPackets(in));
    EXPECT_EQ(streamHash(out), streamHash(in));
    EXPECT_EQ(kt::mediainfoFacts(out), kt::mediainfoFacts(in));

    // The walker agrees with the tools: one chunk holds about a second.
    const BoxTree tree = BoxTree::fromFile(out);
    // The message after the assertion is evaluated only when it fails, when there is a first
    // problem to print.
    ASSERT_TRUE(tree.sound()) << tree.problems()[0];
    for (const Box* trak : BoxTree::findAll(*tree.find("moov"), "trak")) {
        const kt::TrackTables t = kt::readTrackTables(tree, *trak);
        SCOPED_TRACE(t.handler);
        uint64_t duration = 0;
        // Each entry is a run of samples of equal duration: 50 samples of 512 add 25600. Widening
        // before the multiplication keeps a long run from overflowing 32 bits.
        for (const auto& [count, delta] : t.stts) duration += uint64_t(count) * delta;
        const double seconds = double(duration) / t.timescale;
        // The seconds are cut to a whole number, so a track of 2.5 s may have 2 to 4 chunks. The
        // margin leaves room for a last chunk that isn't full.
        EXPECT_LE(t.chunkOffsets.size(), size_t(seconds) + 2);
        EXPECT_GE(t.chunkOffsets.size(), size_t(seconds));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Remux,
                         testing::Values(SampleSource{"H264AacBFrames", kt::media::h264Aac},
                                         SampleSource{"Ac3", kt::media::ac3Mp4},
                                         SampleSource{"Alac", kt::media::alacM4a},
                                         SampleSource{"MovText", kt::media::movText}),
                         [](const testing::TestParamInfo<SampleSource>& info) { return info.param.name; });

}  // namespace

namespace {

TEST(RemuxLargeData, ChunkOffsetsIn64BitsAndALargeMdatHeader) {
    const std::string in = kt::media::h264Aac();
    const std::string out = scratchPath("remux64.mp4");
    // The file is small and would fit 32-bit offsets, so the flag alone has to bring about the
    // wide layout.
    ASSERT_EQ(remux(in, out, 0x01 /* MP4_CREATE_LARGE_DATA */), "");

    const BoxTree tree = BoxTree::fromFile(out);
    ASSERT_TRUE(tree.sound()) << tree.problems()[0];
    // Points into the tree's own list of boxes, so it is valid only as long as the tree.
    const Box* mdat = nullptr;
    for (const Box& box : tree.boxes())
        if (box.type == "mdat") mdat = &box;
    ASSERT_NE(mdat, nullptr);
    EXPECT_TRUE(mdat->largeSize);
    // Four bytes of size, four of type and eight of 64-bit size.
    EXPECT_EQ(mdat->headerSize, 16u);
    // One for each of the two tracks, and no 32-bit table may stay beside them.
    EXPECT_EQ(tree.findAll("moov.trak.mdia.minf.stbl.co64").size(), 2u);
    EXPECT_EQ(tree.findAll("moov.trak.mdia.minf.stbl.stco").size(), 0u);

    // The wider offsets must lead to the same samples: packets and data equal the source's.
    EXPECT_EQ(decodeErrors(out), "");
    EXPECT_EQ(allPackets(out), allPackets(in));
    EXPECT_EQ(streamHash(out), streamHash(in));
}

}  // namespace
