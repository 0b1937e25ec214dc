// The MP4 importer driven by the muxer into a new file: packets and stream
// hashes equal the source's, codec configurations carried byte for byte, edit
// lists copied; the avcC rebuilt from the parameter sets, the palette
// conversion, refusals, cancel and a truncated source; samples out of file
// order or larger than the read window; a consumer that holds every sample
// it took; samples the library copies from the source, in the kernel or
// through its buffer, and a source cut while its samples are read or copied.
#include "importers/VXMp4Importer.h"

#include "VXMuxer.h"
#include "VXVideoTrack.h"
#include "boxwalk.h"
#include "codecConfig.h"
#include "fileHandle.h"
#include "importers/VXReadWindow.h"
#include "kernelCopyRefused.h"
#include "testsupport.h"
#include "toolOutput.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>

namespace kelvane::muxer {
namespace {

using test::Handle;

std::unique_ptr<VXFileImporter> openMp4(const std::string& path, std::optional<VXError>* error = nullptr) {
    return VXFileImporter::create(path, error);
}

// Muxes every track of `source` into a new file with 64-bit chunk offsets;
// the samples from `inPlaceFrom` bytes on are copied by the library.
std::string muxAll(const std::string& source, uint64_t inPlaceFrom = uint64_t{1} << 20) {
    auto importer = openMp4(source);
    EXPECT_NE(importer, nullptr) << source;
    const std::string out = test::scratchPath("out.mp4");
    if (!importer) return out;
    Handle file(MP4CreateEx(out.c_str(), MP4_CREATE_LARGE_DATA, true, true, "mp42", 0, nullptr, 0));
    MP4SetTimeScale(file.get(), 600);
    VXMuxer muxer;
    muxer.leaveSamplesInPlaceFrom(inPlaceFrom);
    for (const auto& track : importer->tracksArray()) muxer.addTrack(track.get());
    EXPECT_TRUE(muxer.prepareWork(file.get(), nullptr));
    muxer.start(file.get());
    return out;
}

TEST(VXMp4Importer, MuxedTracksEqualTheSourceAndKeepTheirConfigurations) {
    struct Case {
        const char* name;
        std::string source;
        std::vector<std::string> streams;
    };
    const Case cases[] = {
        {"h264 with B-frames and AAC", test::media::h264Aac(), {"v:0", "a:0"}},
        {"AC-3 5.1", test::media::ac3Mp4(), {"v:0", "a:0"}},
        {"ALAC", test::media::alacM4a(), {"a:0"}},
        {"mov_text", test::media::movText(), {"v:0", "a:0", "s:0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = muxAll(c.source);
        for (const std::string& stream : c.streams) {
            EXPECT_EQ(test::packetsWithSizes(out, stream), test::packetsWithSizes(c.source, stream)) << stream;
            // A 3GPP text track gets the muxer's own text box and style, sized
            // to the video; the others keep their decoder configuration (an
            // H.264 one as its parts rebuild it).
            if (stream[0] != 's') {
                EXPECT_EQ(test::probeStreams(out, stream).at(0).extradata,
                          test::keptOfAvcRecord(test::probeStreams(c.source, stream).at(0).extradata))
                    << stream;
            }
        }
        EXPECT_EQ(test::streamHash(out), test::streamHash(c.source));
        EXPECT_EQ(test::decodeErrors(out), "");
        // 64-bit chunk offsets were asked for.
        EXPECT_NE(test::BoxTree::fromFile(out).find("moov.trak.mdia.minf.stbl.co64"), nullptr);
    }
}

TEST(VXMp4Importer, AvcConfigurationIsRebuiltWithoutReservedBits) {
    const std::string source = test::media::h264Aac();
    auto importer = openMp4(source);
    ASSERT_NE(importer, nullptr);
    const auto& video = *importer->tracksArray().at(0);
    ASSERT_TRUE(isPlainVideoTrack(video));
    const auto cookie = importer->magicCookieForTrack(video);
    ASSERT_TRUE(cookie.has_value());
    // ffmpeg's record, with the reserved bits of the length and count bytes.
    const test::BoxTree tree = test::BoxTree::fromFile(source);
    std::vector<uint8_t> stored = tree.payload(*tree.find("moov.trak.mdia.minf.stbl.stsd.avc1.avcC"));
    stored.resize(std::min(stored.size(), cookie->size()));
    ASSERT_GE(stored.size(), 7u);
    stored[4] &= 0x03;
    stored[5] &= 0x1F;
    EXPECT_EQ(test::hex(*cookie), test::hex(stored));
    EXPECT_EQ(importer->timescaleForTrack(video),
              MP4GetTrackTimeScale(test::readHandle(source).get(), video.sourceId()));
    EXPECT_EQ(importer->sizeForTrack(video).width, 320);
}

TEST(VXMp4Importer, AudioConfigurationsAreTheFileBytes) {
    {  // AC-3: the six dac3 values as little-endian 64-bit slots.
        auto importer = openMp4(test::media::ac3Mp4());
        ASSERT_NE(importer, nullptr);
        const auto cookie = importer->magicCookieForTrack(*importer->tracksArray().at(1));
        ASSERT_TRUE(cookie.has_value());
        ASSERT_EQ(cookie->size(), 48u);
        EXPECT_EQ((*cookie)[3 * 8], 7);  // acmod 3/2
        EXPECT_EQ((*cookie)[4 * 8], 1);  // LFE
        for (size_t i = 0; i < 48; ++i)
            if (i % 8) {
                EXPECT_EQ((*cookie)[i], 0) << i;
            }
    }
    {  // AAC: the AudioSpecificConfig.
        auto importer = openMp4(test::media::aacM4a());
        ASSERT_NE(importer, nullptr);
        const auto cookie = importer->magicCookieForTrack(*importer->tracksArray().at(0));
        ASSERT_TRUE(cookie.has_value());
        EXPECT_EQ(test::hex(*cookie).substr(0, 5), "12 10");  // AAC-LC, 44.1 kHz, stereo
    }
}

TEST(VXMp4Importer, PaletteEntriesAreConvertedAndShortPalettesPadded) {
    std::vector<uint8_t> stored = {0x00, 0xEB, 0x80, 0x80, 0x00, 0x10, 0x80, 0x80};  // white, black
    const std::vector<uint8_t> palette = rgbPaletteOfYuv(stored);
    ASSERT_EQ(palette.size(), 64u);
    uint32_t first = 0, last = 1;
    std::memcpy(&first, palette.data(), 4);
    std::memcpy(&last, palette.data() + 60, 4);
    EXPECT_EQ(first, yuv2rgb(0x00EB8080));
    EXPECT_EQ(last, 0u);
    // Through the muxer, the palette comes back as it was stored (give or take rounding).
    const std::vector<uint8_t> config = vobSubConfiguration(palette);
    for (size_t i = 0; i < stored.size(); ++i) EXPECT_NEAR(config[i], stored[i], 1) << i;
}

TEST(VXMp4Importer, RefusesWhatIsNotAnMp4File) {
    const std::string text = test::scratchPath("not.mp4");
    test::writeFile(text, std::string("this is not a movie"));
    const std::string mov = test::scratchCopy(test::media::quickTimeMov(), "movie.m4v");
    for (const std::string& path : {text, mov, test::scratchPath("missing.m4a")}) {
        std::optional<VXError> error;
        EXPECT_EQ(openMp4(path, &error), nullptr) << path;
        ASSERT_TRUE(error.has_value()) << path;
        EXPECT_EQ(error->description, "The movie could not be opened.");
        EXPECT_EQ(error->code, VXError::fileCode);
    }
}

// The active tracks' samples come merged in decoding-time order, compared in
// seconds across the tracks' time scales (on a tie the track set active
// first), each track's own in its order, and progress counts them all.
TEST(VXMp4Importer, ReadsTheTracksMergedInTimeOrderAndEndsOnceWhenCancelled) {
    auto importer = openMp4(test::media::h264Aac());
    ASSERT_NE(importer, nullptr);
    auto& video = *importer->tracksArray().at(0);
    auto& audio = *importer->tracksArray().at(1);
    video.setId(1);
    audio.setId(2);
    // The audio set active first: it goes first on a tie.
    importer->setActiveTrack(audio);
    importer->setActiveTrack(video);
    const double scale[] = {0, double(importer->timescaleForTrack(video)), double(importer->timescaleForTrack(audio))};
    ASSERT_NE(scale[1], scale[2]);
    std::vector<std::pair<double, uint32_t>> order;  // time in seconds, audio (0) before video (1)
    uint64_t next[3] = {0, 0, 0};
    double before = 0;
    while (auto sample = importer->copyNextSample()) {
        const uint32_t id = sample->sampleTrackId;
        ASSERT_TRUE(id == 1 || id == 2);
        EXPECT_EQ(sample->sampleTimestamp, next[id]) << "track " << id;
        next[id] = sample->sampleTimestamp + sample->sampleDuration;
        order.emplace_back(double(sample->sampleTimestamp) / scale[id], id == 1 ? 1 : 0);
        EXPECT_GE(importer->progress(), before);
        before = importer->progress();
    }
    ASSERT_EQ(order.size(), 50u + MP4GetTrackNumberOfSamples(test::readHandle(test::media::h264Aac()).get(), 2));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(order.front(), std::make_pair(0.0, 0u)) << "the tie at 0 goes to the track set active first";
    EXPECT_EQ(importer->progress(), 100.0);
    EXPECT_EQ(importer->copyNextSample(), nullptr);

    // Cancelled after the first sample: the reader ends, the consumer is told so.
    auto again = openMp4(test::media::h264Aac());
    again->setActiveTrack(*again->tracksArray().at(0));
    ASSERT_NE(again->copyNextSample(), nullptr);
    again->cancel();
    size_t rest = 0;
    while (again->copyNextSample()) ++rest;
    EXPECT_LT(rest, 50u);
}

TEST(VXMp4Importer, EditListsAreCopiedRescaledOrMadeFromTheFirstOffset) {
    // Two edits on a copy of the video track, in a movie time scale of 1000.
    const std::string source = test::scratchCopy(test::media::h264NoBFrames(), "edits.mp4");
    {
        Handle file = test::modifyHandle(source);
        const MP4TrackNumber video = test::trackOf(file.get(), "vide");
        MP4SetTimeScale(file.get(), 1000);
        while (MP4HaveTrackAtom(file.get(), video, "edts.elst") && MP4GetTrackNumberOfEdits(file.get(), video))
            MP4DeleteTrackEdit(file.get(), video, 1);
        MP4AddTrackEdit(file.get(), video, 0, 0, 500, false);
        MP4AddTrackEdit(file.get(), video, 0, 12800, 1000, false);
    }
    const std::string out = muxAll(source);
    Handle back = test::readHandle(out);
    const MP4TrackNumber video = test::trackOf(back.get(), "vide");
    ASSERT_EQ(MP4GetTrackNumberOfEdits(back.get(), video), 2u);
    EXPECT_EQ(MP4GetTrackEditDuration(back.get(), video, 1), 300u);  // 500 ms in 600ths
    EXPECT_EQ(MP4GetTrackEditDuration(back.get(), video, 2), 600u);
    EXPECT_EQ(MP4GetTrackEditMediaStart(back.get(), video, 2), 12800u);
    uint64_t duration = 0;
    ASSERT_TRUE(MP4GetTrackIntegerProperty(back.get(), video, "tkhd.duration", &duration));
    EXPECT_EQ(duration, 900u);

    // B-frames without edits in the source: one edit from the first rendering offset.
    const std::string bframes = test::scratchCopy(test::media::h264BFrames(), "bframes.mp4");
    {
        Handle file = test::modifyHandle(bframes);
        const MP4TrackNumber v = test::trackOf(file.get(), "vide");
        while (MP4HaveTrackAtom(file.get(), v, "edts.elst") && MP4GetTrackNumberOfEdits(file.get(), v))
            MP4DeleteTrackEdit(file.get(), v, 1);
    }
    const std::string muxed = muxAll(bframes);
    Handle b = test::readHandle(muxed);
    const MP4TrackNumber v = test::trackOf(b.get(), "vide");
    ASSERT_EQ(MP4GetTrackNumberOfEdits(b.get(), v), 1u);
    EXPECT_EQ(MP4GetTrackEditMediaStart(b.get(), v, 1), MP4GetSampleRenderingOffset(b.get(), v, 1));
    EXPECT_NE(MP4GetTrackEditMediaStart(b.get(), v, 1), 0u);
}

TEST(VXMp4Importer, TruncatedSourceGivesEveryCompleteSampleAndFailsTheMux) {
    const std::string whole = test::media::h264AacFaststart();
    const std::vector<uint8_t> bytes = test::readFile(whole);
    const std::string cut = test::scratchPath("cut.mp4");
    test::writeFile(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * 6 / 10)));
    const std::string out = muxAll(cut);
    // The importer says where the track was cut, so that the mux does not pass for complete.
    const auto importer = openMp4(cut);
    ASSERT_TRUE(importer);
    VXMuxer muxer;
    Handle file(MP4CreateEx(test::scratchPath("again.mp4").c_str(), 0, true, true, "mp42", 0, nullptr, 0));
    for (const auto& track : importer->tracksArray()) muxer.addTrack(track.get());
    ASSERT_TRUE(muxer.prepareWork(file.get(), nullptr));
    muxer.start(file.get());
    ASSERT_TRUE(muxer.failure());
    EXPECT_NE(muxer.failure()->description.find("cannot be read: the file is cut off or damaged."), std::string::npos)
        << muxer.failure()->description;
    // Every packet written is the source's packet of the same place, byte
    // for byte, in a run of the source's (an edit may hide a first audio
    // packet on either side): the sample the cut runs through is not written
    // at all (its buffer is never padded out to its size).
    const auto digests = [](const std::string& path, const char* stream) {
        std::istringstream lines(test::toolOn(
            "ffmpeg -nostdin -v error -i " + test::quote(path) + " -map 0:" + stream + " -c copy -f framemd5 -", path));
        std::vector<std::string> out;
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '#') out.push_back(line.substr(line.rfind(',') + 1));
        return out;
    };
    for (const char* stream : {"v:0", "a:0"}) {
        const std::string got = test::packetsWithSizes(out, stream);
        const std::string want = test::packetsWithSizes(whole, stream);
        EXPECT_FALSE(got.empty()) << stream;
        EXPECT_LT(got.size(), want.size()) << stream;
        const std::vector<std::string> cutDigests = digests(out, stream), wholeDigests = digests(whole, stream);
        ASSERT_LT(cutDigests.size(), wholeDigests.size()) << stream;
        ASSERT_GT(cutDigests.size(), 2u) << stream;
        EXPECT_NE(std::search(wholeDigests.begin(), wholeDigests.end(), cutDigests.begin() + 1, cutDigests.end()),
                  wholeDigests.end())
            << stream;
    }
    EXPECT_EQ(test::decodeErrors(out), "");
}

// The muxer leaves the samples in the source (all of them, here) and the
// library copies them into the output: in the kernel, or through its buffer
// where the kernel refuses; both outputs hold the media data and tables of
// the samples read and written as bytes.
TEST(VXMp4Importer, SamplesCopiedInTheKernelOrThroughTheBufferMakeTheSameFile) {
    const std::string source = test::media::movText();
    const std::string read = test::scratchPath("read.mp4"), inKernel = test::scratchPath("kernel.mp4");
    ASSERT_EQ(std::rename(muxAll(source).c_str(), read.c_str()), 0);
    ASSERT_EQ(std::rename(muxAll(source, 0).c_str(), inKernel.c_str()), 0);
    int attempts = 0;
    std::string buffered;
    {
        test::KernelCopyRefused refused(EXDEV);
        buffered = muxAll(source, 0);
        attempts = refused.attempts();
    }
    EXPECT_EQ(attempts, 1);  // refused once, then the buffer copies everything
    const auto payloads = [](const test::BoxTree& tree, const std::string& path) {
        std::vector<std::vector<uint8_t>> out;
        for (const test::Box* box : tree.findAll(path)) out.push_back(tree.payload(*box));
        return out;
    };
    const test::BoxTree want = test::BoxTree::fromFile(read);
    EXPECT_FALSE(payloads(want, "mdat").empty());
    for (const std::string& path : {inKernel, buffered}) {
        SCOPED_TRACE(path);
        const test::BoxTree got = test::BoxTree::fromFile(path);
        EXPECT_EQ(payloads(got, "mdat"), payloads(want, "mdat"));
        for (const char* table : {"stsz", "stsc", "co64", "stts", "ctts", "stss"})
            EXPECT_EQ(payloads(got, std::string("moov.trak.mdia.minf.stbl.") + table),
                      payloads(want, std::string("moov.trak.mdia.minf.stbl.") + table))
                << table;
    }
    for (const char* stream : {"v:0", "a:0", "s:0"})
        EXPECT_EQ(test::packetsWithSizes(inKernel, stream), test::packetsWithSizes(source, stream)) << stream;
}

// A source cut after the importer read its tables: the samples past the cut
// cannot be read, or copied where the library copies them, and the mux fails
// saying so instead of passing for complete. (A source cut before is the
// importer's to refuse, above.) A Matroska source, whose importer read its
// header, is the same: its frames past the cut cannot be read.
TEST(VXMp4Importer, SourceCutWhileItsSamplesAreReadOrCopiedFailsTheMux) {
    struct Case {
        const char* name;
        std::string original, source;
        uint64_t inPlaceFrom;
        std::vector<std::string> says;
    };
    const std::string source = test::scratchPath("cutLater.mp4"), mkv = test::scratchPath("cutLater.mkv");
    // Noise, so that 4 s fill some MB: the cut lies far past what the
    // importer read when it opened the file.
    const std::string matroska =
        test::fixture("cutLater.mkv",
                      "ffmpeg -nostdin -v error -y -f lavfi -i 'nullsrc=s=320x240:r=25:d=4,geq=random(1)*255:128:128' "
                      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 -c:v libx264 -preset ultrafast "
                      "-b:v 4M -pix_fmt yuv420p -c:a aac -f matroska {out}");
    const Case cases[] = {
        {"read through the window",
         test::media::h264AacFaststart(),
         source,
         uint64_t{1} << 20,
         {"cannot be read: the file is cut off or damaged."}},
        {"copied by the library",
         test::media::h264AacFaststart(),
         source,
         0,
         {"could not be copied from " + source, "cut or changed while it was read"}},
        {"Matroska",
         matroska,
         mkv,
         uint64_t{1} << 20,
         {mkv + ": it cannot be read after ", "bytes it had when it was opened"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = test::readFile(c.original);
        test::writeFile(c.source, bytes);
        const auto importer = openMp4(c.source);
        ASSERT_TRUE(importer);
        ASSERT_EQ(::truncate(c.source.c_str(), static_cast<off_t>(bytes.size() / 2)), 0);
        VXMuxer muxer;
        muxer.leaveSamplesInPlaceFrom(c.inPlaceFrom);
        Handle file(MP4CreateEx(test::scratchPath("cutLater-out.mp4").c_str(), MP4_CREATE_LARGE_DATA, true, true,
                                "mp42", 0, nullptr, 0));
        for (const auto& track : importer->tracksArray()) muxer.addTrack(track.get());
        ASSERT_TRUE(muxer.prepareWork(file.get(), nullptr));
        muxer.start(file.get());
        ASSERT_TRUE(muxer.failure());
        for (const std::string& text : c.says)
            EXPECT_NE(muxer.failure()->description.find(text), std::string::npos) << muxer.failure()->description;
    }
}

// A source whose tracks stand one after the other (the library copied all
// the video, then all the audio) is read in decoding-time order back and
// forth across the file. Through the default window and through one of
// 2 KiB, smaller than the key frames, so that samples cross its edge and
// refill it in both directions, such a source and an interleaved one mux to
// their own packets and media.
TEST(VXMp4Importer, SamplesOutOfFileOrderOrLargerThanTheWindowMuxToTheSources) {
    const std::string interleaved = test::media::h264Aac(), apart = test::scratchPath("apart.mp4");
    {
        Handle in = test::readHandle(interleaved);
        Handle out(MP4CreateEx(apart.c_str(), 0, true, true, "mp42", 0, nullptr, 0));
        for (MP4TrackNumber track : {1u, 2u})
            ASSERT_NE(MP4CopyTrack(in.get(), track, out.get(), false, MP4_NO_TRACK), 0u);
    }
    {
        Handle file = test::readHandle(apart);
        const auto at = [&](MP4TrackNumber track, MP4SampleNumber sample) {
            uint64_t offset = 0;
            uint32_t size = 0;
            EXPECT_TRUE(
                MP4GetSampleFileRange(file.get(), track, sample, &offset, &size, nullptr, nullptr, nullptr, nullptr));
            return offset;
        };
        ASSERT_GT(at(2, 1), at(1, MP4GetTrackNumberOfSamples(file.get(), 1))) << "the tracks stand apart";
        ASSERT_GT(MP4GetTrackMaxSampleSize(file.get(), 1), 2048u);
    }
    struct Restore {
        ~Restore() { VXMp4Importer::readWindowCapacity = VXReadWindow::defaultCapacity; }
    } restore;
    for (const size_t capacity : {VXReadWindow::defaultCapacity, size_t{2048}}) {
        VXMp4Importer::readWindowCapacity = capacity;
        for (const std::string& source : {interleaved, apart}) {
            SCOPED_TRACE(source + " through a window of " + std::to_string(capacity));
            const std::string out = muxAll(source);
            // The sample tables' times: a source without edits gets one in the output.
            for (const char* stream : {"v:0", "a:0"})
                EXPECT_EQ(test::packets(out, stream, true), test::packets(source, stream, true)) << stream;
            EXPECT_EQ(test::streamHash(out), test::streamHash(source));
        }
    }
}

// A consumer that keeps every sample it takes (a muxer that never gets to
// write them): through a window of 2 KiB, the slices pin at most the two
// panes' buffers (video and audio) and two more; every later sample is a
// copy, and each holds the bytes the file holds for it.
TEST(VXMp4Importer, SamplesAConsumerKeepsPinAtMostTwoBuffersBeyondThePanes) {
    struct Restore {
        ~Restore() { VXMp4Importer::readWindowCapacity = VXReadWindow::defaultCapacity; }
    } restore;
    constexpr size_t capacity = 2048;
    VXMp4Importer::readWindowCapacity = capacity;
    const std::string source = test::media::h264Aac();
    Handle file = test::readHandle(source);
    auto importer = openMp4(source);
    ASSERT_NE(importer, nullptr);
    ASSERT_EQ(importer->tracksArray().size(), 2u);
    for (const auto& track : importer->tracksArray()) {
        track->setId(track->sourceId());
        importer->setActiveTrack(*track);
    }
    std::vector<std::unique_ptr<VXSampleBuffer>> kept;
    std::set<const void*> pinned;
    size_t copies = 0;
    uint32_t next[3] = {0, 0, 0};
    while (auto sample = importer->copyNextSample()) {
        const uint32_t id = sample->sampleTrackId;
        ASSERT_TRUE(id == 1 || id == 2);
        uint8_t* bytes = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(MP4ReadSample(file.get(), id, ++next[id], &bytes, &size, nullptr, nullptr, nullptr, nullptr));
        const std::vector<uint8_t> expected(bytes, bytes + size);
        MP4Free(bytes);
        const std::span<const uint8_t> got = sample->bytes();
        ASSERT_EQ(std::vector<uint8_t>(got.begin(), got.end()), expected) << "track " << id << " sample " << next[id];
        if (sample->sampleSliceOwner)
            pinned.insert(sample->sampleSliceOwner.get());
        else if (size <= capacity)
            ++copies;
        kept.push_back(std::move(sample));
    }
    EXPECT_EQ(next[1], MP4GetTrackNumberOfSamples(file.get(), 1));
    EXPECT_EQ(next[2], MP4GetTrackNumberOfSamples(file.get(), 2));
    EXPECT_FALSE(importer->readFailure().has_value());
    EXPECT_LE(pinned.size() * capacity, (2 + 2) * capacity);
    EXPECT_GT(copies, 0u) << "the source spans more buffers than the window takes";
}

}  // namespace
}  // namespace kelvane::muxer
