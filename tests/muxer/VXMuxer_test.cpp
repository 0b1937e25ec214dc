// The muxer over importers and converters of the test's own: progress every 151
// samples, the output tracks and their sample descriptions, bounded reads of
// the codec configurations, gaps in audio sample times, converters fed one
// sample at a time and drained, the samples a converter refuses counted as
// frames the source lost, and cancel.
#include "VXMuxer.h"

#include "VXAudioTrack.h"
#include "VXChapterTrack.h"
#include "VXClosedCaptionTrack.h"
#include "VXFile.h"
#include "VXFileImporter.h"
#include "VXSubtitleTrack.h"
#include "VXVideoTrack.h"
#include "codecConfig.h"
#include "fileHandle.h"
#include "testsupport.h"
#include "toolOutput.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kelvane::muxer {
namespace {

using test::Handle;

// Hands out `count` 4-byte samples per active track, tracks one after the
// other, on the caller's thread; progress is the share handed out.
class ListImporter : public VXFileImporter {
public:
    explicit ListImporter(uint32_t count, std::vector<uint8_t> cookie = {0x12, 0x10},
                          std::string path = "/tmp/list.bin")
        : VXFileImporter(std::move(path), nullptr), count_(count), cookie_(std::move(cookie)) {}
    using VXFileImporter::damageFrames;
    std::shared_ptr<VXTrack> add(std::shared_ptr<VXTrack> track) {
        addTrack(track);
        return track;
    }
    uint64_t timescaleForTrack(const VXTrack&) override { return 48000; }
    VXSize sizeForTrack(const VXTrack&) override { return {320, 240}; }
    std::optional<std::vector<uint8_t>> magicCookieForTrack(const VXTrack&) override { return cookie_; }
    void setActiveTrack(VXTrack& track) override { active_.push_back(&track); }
    std::unique_ptr<VXSampleBuffer> copyNextSample() override {
        if (next_ >= count_ * active_.size()) return nullptr;
        VXTrack* track = active_[next_ / count_];
        auto sample = std::make_unique<VXSampleBuffer>();
        sample->sampleData = {1, 2, 3, static_cast<uint8_t>(next_)};
        sample->sampleDuration = 1024;
        sample->sampleIsSync = true;
        sample->sampleTrackId = track->id();
        sample->sampleSourceTrack = track->needConversion() ? track : nullptr;
        if (shape) shape(next_ % count_, *sample);
        ++next_;
        return sample;
    }
    double progress() const override { return 100.0 * double(next_) / double(count_ * active_.size()); }
    bool cleanUp(MP4FileRef) override {
        ++cleanUps;
        return true;
    }
    void cancel() override {
        VXFileImporter::cancel();
        ++cancels;
    }
    int cleanUps = 0, cancels = 0;
    // Changes each sample before it is handed out (its index in its track).
    std::function<void(uint64_t index, VXSampleBuffer& sample)> shape;

private:
    uint32_t count_;
    std::vector<uint8_t> cookie_;
    std::vector<VXTrack*> active_;
    uint64_t next_ = 0;
};

std::shared_ptr<VXTrack> aacTrack() {
    auto track = std::make_shared<VXAudioTrack>();
    track->setFormat("AAC");
    return track;
}

// A track of `format` marked for conversion.
std::shared_ptr<VXTrack> convertedTrack(const char* format) {
    auto track = aacTrack();
    track->setFormat(format);
    track->setNeedConversion(true);
    return track;
}

struct NewFile {
    std::string path = test::scratchPath("out.mp4");
    Handle file{MP4CreateEx(path.c_str(), MP4_CREATE_LARGE_DATA, true, true, "mp42", 0, nullptr, 0)};
    // Closes the file and opens it for reading.
    Handle reopen() {
        file.reset();
        return test::readHandle(path);
    }
};

TEST(VXMuxer, ReportsProgressEvery151SamplesAcrossImporters) {
    struct Case {
        uint32_t first, second;  // samples of each importer (0: only one importer)
        std::vector<double> reports;
    };
    // 300 samples: once, after the 151st; 302: twice. Two importers are read
    // in turns (their samples last as long): the mean of their progress.
    const Case cases[] = {
        {300, 0, {100.0 * 151 / 300}},
        {302, 0, {100.0 * 151 / 302, 100.0}},
        {200, 200, {100.0 * 151 / 400, 100.0 * 302 / 400}},
    };
    for (const Case& c : cases) {
        NewFile out;
        ListImporter one(c.first), two(c.second);
        auto a = one.add(aacTrack());
        auto b = two.add(aacTrack());
        std::vector<double> reports;
        VXMuxer muxer([&](double value) { reports.push_back(value); });
        muxer.addTrack(a.get());
        if (c.second) muxer.addTrack(b.get());
        ASSERT_TRUE(muxer.prepareWork(out.file.get(), nullptr));
        muxer.start(out.file.get());
        EXPECT_EQ(reports, c.reports) << c.first << "+" << c.second;
        EXPECT_EQ(one.cleanUps, 1);
        Handle back = out.reopen();
        EXPECT_EQ(MP4GetTrackNumberOfSamples(back.get(), a->id()), c.first);
    }
}

TEST(VXMuxer, ProgressIsTheTimeWrittenOverTheLongestTrackAndNeverGoesBack) {
    // 400 and 200 samples of 1024/48000 s, read side by side: the time every
    // importer still read has written, over the longer track (8.533 s). The
    // second is done after 200 of its samples; then the first alone counts.
    {
        NewFile out;
        ListImporter one(400), two(200);
        auto a = one.add(aacTrack());
        auto b = two.add(aacTrack());
        a->setDuration(8533);
        b->setDuration(4267);
        std::vector<double> reports;
        VXMuxer muxer([&](double value) { reports.push_back(value); });
        muxer.addTrack(a.get());
        muxer.addTrack(b.get());
        ASSERT_TRUE(muxer.prepareWork(out.file.get(), nullptr));
        muxer.start(out.file.get());
        // After 151 samples 76 + 75, after 302 151 + 151, after 453 253 + 200.
        const double written[] = {75, 151, 253};
        ASSERT_EQ(reports.size(), std::size(written));
        for (size_t i = 0; i < reports.size(); ++i) EXPECT_NEAR(reports[i], 100.0 * written[i] / 400, 0.05) << i;
    }
    // Without durations, the importers' own progress stands in; a value of
    // theirs that drops is not passed on.
    class Wavering : public ListImporter {
    public:
        using ListImporter::ListImporter;
        double progress() const override { return ++calls_ == 2 ? 5.0 : 10.0 * calls_; }

    private:
        mutable int calls_ = 0;
    };
    NewFile out;
    Wavering one(700);
    auto a = one.add(aacTrack());
    std::vector<double> reports;
    VXMuxer muxer([&](double value) { reports.push_back(value); });
    muxer.addTrack(a.get());
    ASSERT_TRUE(muxer.prepareWork(out.file.get(), nullptr));
    muxer.start(out.file.get());
    EXPECT_EQ(reports, (std::vector<double>{10, 10, 30, 40}));
}

TEST(VXMuxer, MakesOneOutputTrackPerFormatItCarries) {
    NewFile out;
    ListImporter importer(3, std::vector<uint8_t>(48, 0));
    struct Row {
        std::shared_ptr<VXTrack> track;
        const char* mediaName;  // null: no output track
    };
    auto make = [](std::shared_ptr<VXTrack> t, const char* format) {
        t->setFormat(format);
        return t;
    };
    std::vector<Row> rows = {
        {make(std::make_shared<VXVideoTrack>(), "Photo - JPEG"), "jpeg"},
        {make(std::make_shared<VXVideoTrack>(), "MPEG-4 Visual"), "mp4v"},
        {make(std::make_shared<VXAudioTrack>(), "AC-3"), "ac-3"},
        {make(std::make_shared<VXAudioTrack>(), "ALAC"), "alac"},
        {make(std::make_shared<VXAudioTrack>(), "DTS"), "mp4a"},
        {make(std::make_shared<VXAudioTrack>(), "Vorbis"), nullptr},
        {make(std::make_shared<VXSubtitleTrack>(), "VobSub"), "mp4s"},
        {make(std::make_shared<VXClosedCaptionTrack>(), "CEA-608"), "c608"},
        {make(std::make_shared<VXTrack>(), "H.264"), nullptr},  // not a video track's class
    };
    VXMuxer muxer;
    for (auto& row : rows) muxer.addTrack(importer.add(row.track).get());
    ASSERT_TRUE(muxer.prepareWork(out.file.get(), nullptr));
    muxer.start(out.file.get());
    Handle back = out.reopen();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.track->format());
        if (!row.mediaName) {
            EXPECT_EQ(row.track->id(), 0u);
            continue;
        }
        ASSERT_NE(row.track->id(), 0u);
        EXPECT_STREQ(MP4GetTrackMediaDataName(back.get(), row.track->id()), row.mediaName);
        EXPECT_EQ(MP4GetTrackNumberOfSamples(back.get(), row.track->id()), 3u);
    }
}

TEST(VXMuxer, RefusesConfigurationsTooShortForTheirFormat) {
    struct Case {
        const char* format;
        std::shared_ptr<VXTrack> track;
        std::vector<uint8_t> cookie;
        bool made;
    };
    const Case cases[] = {
        {"H.264", std::make_shared<VXVideoTrack>(), {1, 100, 0}, false},
        {"H.264", std::make_shared<VXVideoTrack>(), {1, 100, 0, 30}, true},  // no length byte: 4-byte lengths
        {"AC-3", std::make_shared<VXAudioTrack>(), {}, false},
        {"AC-3", std::make_shared<VXAudioTrack>(), std::vector<uint8_t>(47, 0), false},
        {"VobSub", std::make_shared<VXSubtitleTrack>(), {}, false},
        {"VobSub", std::make_shared<VXSubtitleTrack>(), {0xFF, 0xFF}, true},  // padded to 16 entries
    };
    for (const Case& c : cases) {
        NewFile out;
        ListImporter importer(1, c.cookie);
        c.track->setFormat(c.format);
        importer.add(c.track);
        // The tool asks the same question before it adds a track.
        EXPECT_EQ(!whyMuxerCannotCarry(*c.track, c.cookie, {}), c.made) << c.format << " " << c.cookie.size();
        VXMuxer muxer;
        muxer.addTrack(c.track.get());
        EXPECT_TRUE(muxer.prepareWork(out.file.get(), nullptr));
        muxer.start(out.file.get());
        EXPECT_EQ(c.track->id() != 0, c.made) << c.format << " " << c.cookie.size();
    }
}

// Kinds and conversions: a format is carried by the kind of track that has an
// output track for it; a track to convert by the converter's own answer.
TEST(VXMuxer, CarriesByKindFormatAndConverter) {
    VXConverterMakers converts, refuses;
    converts.canConvertAudio = [](VXAudioTrack&, std::optional<VXError>*) { return true; };
    refuses.canConvertAudio = [](VXAudioTrack&, std::optional<VXError>* error) {
        *error = VXError("no decoder", std::nullopt, VXError::trackCode);
        return false;
    };
    struct Case {
        std::shared_ptr<VXTrack> track;
        const char* format;
        const VXConverterMakers* makers;
        const char* why;  // null: carried
    };
    const Case cases[] = {
        {std::make_shared<VXVideoTrack>(), "Photo - JPEG", &refuses, nullptr},
        {std::make_shared<VXSubtitleTrack>(), "H.264", &converts, "the format cannot be muxed."},
        {std::make_shared<VXAudioTrack>(), "3GPP Text", &converts, "the format cannot be muxed."},
        {std::make_shared<VXTrack>(), "AAC", &converts, "the format cannot be muxed."},
        {std::make_shared<VXAudioTrack>(), "Vorbis", &converts, nullptr},
        {std::make_shared<VXAudioTrack>(), "Vorbis", &refuses, "no decoder"},
        {std::make_shared<VXSubtitleTrack>(), "ASS", &refuses, nullptr},
        {std::make_shared<VXClosedCaptionTrack>(), "CEA-608", &refuses, nullptr},
        {std::make_shared<VXChapterTrack>(), "Text", &refuses, nullptr},
    };
    for (const Case& c : cases) {
        c.track->setFormat(c.format);
        const auto why = whyMuxerCannotCarry(*c.track, std::nullopt, *c.makers);
        EXPECT_EQ(why.value_or("carried"), c.why ? c.why : "carried") << c.format;
    }
}

TEST(VXMuxer, ParameterSetWalkStaysInsideTheRecord) {
    // A record of more than 255 bytes: a 300-byte sequence set and two picture sets.
    std::vector<uint8_t> record = {1, 100, 0, 30, 0xFF, 0xE1, 0x01, 0x2C};
    for (int i = 0; i < 300; ++i) record.push_back(static_cast<uint8_t>(i));
    record.insert(record.end(), {2, 0, 2, 0xAA, 0xBB, 0, 1, 0xCC});
    AvcParameterSets sets = avcParameterSets(record);
    ASSERT_EQ(sets.sequence.size(), 1u);
    EXPECT_EQ(sets.sequence[0].size(), 300u);
    ASSERT_EQ(sets.picture.size(), 2u);
    EXPECT_EQ(sets.picture[1][0], 0xCC);

    // Claims past the end: whatever fits is taken, nothing is read beyond.
    for (size_t cut = 0; cut < record.size(); ++cut) {
        std::vector<uint8_t> shorter(record.begin(), record.begin() + static_cast<long>(cut));
        sets = avcParameterSets(shorter);
        for (auto set : sets.sequence) EXPECT_LE(set.data() + set.size(), shorter.data() + shorter.size());
        for (auto set : sets.picture) EXPECT_LE(set.data() + set.size(), shorter.data() + shorter.size());
        EXPECT_EQ(sets.picture.size(), cut >= record.size() ? 2u : (cut >= record.size() - 3 ? 1u : 0u)) << cut;
    }
    // 31 claimed sequence sets in a 6-byte record: none.
    EXPECT_TRUE(avcParameterSets(std::vector<uint8_t>{1, 100, 0, 30, 0xFF, 0xFF}).sequence.empty());
}

TEST(VXMuxer, H264TrackCarriesEveryParameterSet) {
    std::vector<uint8_t> record = {1, 100, 0, 30, 0xFF, 0xE1, 0x01, 0x2C};
    for (int i = 0; i < 300; ++i) record.push_back(static_cast<uint8_t>(i ? i : 0x67));
    record.insert(record.end(), {2, 0, 2, 0x68, 0xBB, 0, 3, 0x68, 0xCC, 0xDD});
    NewFile out;
    ListImporter importer(2, record);
    auto video = std::make_shared<VXVideoTrack>();
    video->setFormat("H.264");
    importer.add(video);
    VXMuxer muxer;
    muxer.addTrack(video.get());
    ASSERT_TRUE(muxer.prepareWork(out.file.get(), nullptr));
    muxer.start(out.file.get());
    Handle back = out.reopen();
    uint8_t **seq = nullptr, **pict = nullptr;
    uint32_t *seqSizes = nullptr, *pictSizes = nullptr;
    ASSERT_TRUE(MP4GetTrackH264SeqPictHeaders(back.get(), video->id(), &seq, &seqSizes, &pict, &pictSizes));
    EXPECT_EQ(seqSizes[0], 300u);
    EXPECT_EQ(seqSizes[1], 0u);
    EXPECT_EQ(pictSizes[0], 2u);
    EXPECT_EQ(pictSizes[1], 3u);
    EXPECT_EQ(pict[1][2], 0xDD);
    MP4FreeH264Headers(seq, seqSizes, pict, pictSizes);
    EXPECT_EQ(MP4GetTrackVideoWidth(back.get(), video->id()), 320);
}

TEST(VXMuxer, DvdPaletteBecomesYCrCbWithAZeroByte) {
    std::vector<uint8_t> palette(64, 0);
    const uint32_t white = 0xFFFFFF;
    std::memcpy(palette.data(), &white, 4);
    std::vector<uint8_t> config = vobSubConfiguration(palette);
    ASSERT_EQ(config.size(), 64u);
    EXPECT_EQ(std::vector<uint8_t>(config.begin(), config.begin() + 4), (std::vector<uint8_t>{0, 235, 128, 128}));
    // Black entries, given or missing, are 16, 128, 128.
    EXPECT_EQ(std::vector<uint8_t>(config.begin() + 4, config.begin() + 8), (std::vector<uint8_t>{0, 16, 128, 128}));
    EXPECT_EQ(vobSubConfiguration(std::vector<uint8_t>(palette.begin(), palette.begin() + 6)), config);
}

struct TextBox {
    uint64_t right = 0, bottom = 0, fontSize = 0, flags = 0;
    uint32_t translationY = 0;
};

TextBox textBoxOf(MP4FileRef file, MP4TrackNumber id) {
    TextBox box;
    MP4GetTrackIntegerProperty(file, id, "mdia.minf.stbl.stsd.tx3g.defTextBoxRight", &box.right);
    MP4GetTrackIntegerProperty(file, id, "mdia.minf.stbl.stsd.tx3g.defTextBoxBottom", &box.bottom);
    MP4GetTrackIntegerProperty(file, id, "mdia.minf.stbl.stsd.tx3g.fontSize", &box.fontSize);
    MP4GetTrackIntegerProperty(file, id, "mdia.minf.stbl.stsd.tx3g.displayFlags", &box.flags);
    uint8_t* matrix = nullptr;
    uint32_t size = 0;
    if (MP4GetTrackBytesProperty(file, id, "tkhd.matrix", &matrix, &size) && size >= 32)
        box.translationY =
            (uint32_t{matrix[28]} << 24) | (uint32_t{matrix[29]} << 16) | (uint32_t{matrix[30]} << 8) | matrix[31];
    MP4Free(matrix);
    return box;
}

// Muxes `text` (after `video`, when given) and reads its text box back.
TextBox muxTextTrack(std::shared_ptr<VXVideoTrack> video, std::shared_ptr<VXSubtitleTrack> text) {
    NewFile out;
    ListImporter importer(1);
    importer.add(text);
    VXMuxer muxer;
    if (video) muxer.addTrack(video.get());  // no importer: only its size counts
    muxer.addTrack(text.get());
    EXPECT_TRUE(muxer.prepareWork(out.file.get(), nullptr));
    muxer.start(out.file.get());
    Handle back = out.reopen();
    return textBoxOf(back.get(), text->id());
}

TEST(VXMuxer, PlacesTheTextBoxAfterTheVideo) {
    {  // Beside a 1280 x 720 video track, without vertical placement.
        auto video = std::make_shared<VXVideoTrack>();
        video->trackWidth = 1280;
        video->trackHeight = 720;
        const TextBox box = muxTextTrack(video, std::make_shared<VXSubtitleTrack>());
        EXPECT_EQ(box.right, 1280u);
        EXPECT_EQ(box.bottom, 108u);
        EXPECT_EQ(box.fontSize, 36u);
        EXPECT_EQ(box.translationY, 612u * 65536u);
        EXPECT_EQ(box.flags, 0u);
    }
    {  // Vertical placement, some samples forced, no video anywhere.
        auto text = std::make_shared<VXSubtitleTrack>();
        text->verticalPlacement = true;
        text->someSamplesAreForced = true;
        const TextBox box = muxTextTrack(nullptr, text);
        EXPECT_EQ(box.right, 640u);
        EXPECT_EQ(box.bottom, 480u);
        EXPECT_EQ(box.translationY, 0u);
        EXPECT_EQ(box.flags, 0x60000000u);
    }
}

// Turns every sample into two on a thread of its own, with a configuration of
// its own; blocks the muxer only through waitForOutput.
class DoublingConverter : public VXConverter {
public:
    DoublingConverter() : worker_([this] { run(); }) {}
    ~DoublingConverter() override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
    void setOutputTrack(uint64_t id) override { trackId_ = static_cast<uint32_t>(id); }
    void addSample(std::unique_ptr<VXSampleBuffer> sample) override {
        std::lock_guard<std::mutex> hold(lock_);
        in_.push_back(std::move(sample));
        changed_.notify_all();
    }
    bool needMoreSample() override {
        std::lock_guard<std::mutex> hold(lock_);
        return in_.empty();
    }
    std::unique_ptr<VXSampleBuffer> copyEncodedSample() override {
        std::lock_guard<std::mutex> hold(lock_);
        if (out_.empty()) return nullptr;
        auto sample = std::move(out_.front());
        out_.pop_front();
        return sample;
    }
    void setDone(bool done) override {
        std::lock_guard<std::mutex> hold(lock_);
        done_ = done;
        changed_.notify_all();
    }
    bool encoderDone() override {
        std::lock_guard<std::mutex> hold(lock_);
        return done_ && in_.empty() && finished_;
    }
    void waitForOutput() override {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this] { return !out_.empty() || in_.empty() || (done_ && finished_); });
    }
    std::vector<uint8_t> magicCookie() override { return {0x11, 0x90}; }

private:
    void run() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            changed_.wait(hold, [this] { return stop_ || !in_.empty() || done_; });
            if (stop_) return;
            if (in_.empty()) {  // done and nothing left
                finished_ = true;
                changed_.notify_all();
                changed_.wait(hold, [this] { return stop_; });
                return;
            }
            auto sample = std::move(in_.front());
            for (int k = 0; k < 2; ++k) {
                auto copy = std::make_unique<VXSampleBuffer>(*sample);
                copy->sampleTrackId = trackId_;
                copy->sampleSourceTrack = nullptr;
                out_.push_back(std::move(copy));
            }
            in_.pop_front();
            changed_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<VXSampleBuffer>> in_, out_;
    uint32_t trackId_ = 0;
    bool done_ = false, finished_ = false, stop_ = false;
    std::thread worker_;
};

TEST(VXMuxer, ConvertedTrackGetsEveryOutputSampleAndItsConfigurationAfterTheDrain) {
    NewFile out;
    ListImporter importer(400, {});
    auto audio = importer.add(convertedTrack("Flac"));
    auto plain = importer.add(aacTrack());
    VXConverterMakers makers;
    makers.audio = [](VXAudioTrack&, std::optional<VXError>*) { return std::make_shared<DoublingConverter>(); };
    VXMuxer muxer({}, makers);
    muxer.addTrack(audio.get());
    muxer.addTrack(plain.get());
    ASSERT_TRUE(muxer.prepareWork(out.file.get(), nullptr));
    EXPECT_EQ(audio->format(), "AAC");
    muxer.start(out.file.get());
    Handle back = out.reopen();
    EXPECT_EQ(MP4GetTrackNumberOfSamples(back.get(), audio->id()), 800u);
    EXPECT_EQ(MP4GetTrackNumberOfSamples(back.get(), plain->id()), 400u);
    uint8_t* config = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(MP4GetTrackESConfiguration(back.get(), audio->id(), &config, &size));
    EXPECT_EQ(size, 2u);
    MP4Free(config);
}

// A DoublingConverter whose decoder refuses the samples given, told at once.
class RefusingConverter : public DoublingConverter {
public:
    explicit RefusingConverter(std::vector<VXRefusedSample> refused) : refused_(std::move(refused)) {}
    std::vector<VXRefusedSample> takeRefusedSamples() override { return std::exchange(refused_, {}); }

private:
    std::vector<VXRefusedSample> refused_;
};

// The samples a converter's decoder refuses are frames the source lost: the
// muxer counts them into their importer's record, where they could not be
// read (at their time in the source: one counted as damaged is lost
// instead), with the decoder's words when they are the first; past a
// twentieth of the source's bytes the run fails with the importer's error,
// which names the source.
TEST(VXMuxer, SamplesAConverterRefusesAreFramesTheSourceLost) {
    const std::string source = test::scratchPath("source.bin");
    test::writeFile(source, std::vector<uint8_t>(1000, 0));
    const std::string why = "Invalid data found when processing input";
    struct Case {
        const char* name;
        std::vector<VXRefusedSample> refused;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"one marked as damaged and one not", {{48000, 20, true, why}, {96000, 20, false, why}}, false},
        {"more than a twentieth", {{48000, 20, true, why}, {96000, 40, false, why}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewFile out;
        ListImporter importer(10, {}, source);
        auto audio = importer.add(convertedTrack("Flac"));
        audio->setSourceId(2);
        audio->setSourceFormat("Flac");
        audio->setSourceURL(source);
        ASSERT_TRUE(importer.damageFrames(*audio, 1, 1.0, 1.0, 1, "transport packets are missing"));
        VXConverterMakers makers;
        makers.audio = [&c](VXAudioTrack&, std::optional<VXError>*) {
            return std::make_shared<RefusingConverter>(c.refused);
        };
        VXMuxer muxer({}, makers);
        muxer.addTrack(audio.get());
        ASSERT_TRUE(muxer.prepareWork(out.file.get(), nullptr));
        muxer.start(out.file.get());
        const VXLostFrames lost = importer.lostFramesOf(*audio);
        EXPECT_EQ(lost.frames, 2u);
        EXPECT_EQ(lost.damaged, 0u);
        EXPECT_EQ(lost.stretch(), "from 1.000 s to 2.000 s");
        EXPECT_EQ(lost.reason, "transport packets are missing");
        if (!c.fails) {
            EXPECT_FALSE(muxer.failure().has_value());
            continue;
        }
        ASSERT_TRUE(muxer.failure().has_value());
        EXPECT_EQ(muxer.failure()->description,
                  source +
                      ": damaged data cost 61 of its 1000 bytes, more than a twentieth (track 2 (Flac) lost 2 "
                      "frames that could not be read: transport packets are missing): the film would be muxed "
                      "with parts of it missing.");
    }
    // Refused first, the decoder's words are the reason.
    NewFile out;
    ListImporter importer(10, {}, source);
    auto audio = importer.add(convertedTrack("Flac"));
    audio->setSourceURL(source);
    VXConverterMakers makers;
    makers.audio = [&](VXAudioTrack&, std::optional<VXError>*) {
        return std::make_shared<RefusingConverter>(std::vector<VXRefusedSample>{{24000, 20, false, why}});
    };
    VXMuxer muxer({}, makers);
    muxer.addTrack(audio.get());
    ASSERT_TRUE(muxer.prepareWork(out.file.get(), nullptr));
    muxer.start(out.file.get());
    EXPECT_EQ(importer.lostFramesOf(*audio).reason, "its decoder refuses it: " + why);
    EXPECT_EQ(importer.lostFramesOf(*audio).stretch(), "at 0.500 s");
}

TEST(VXMuxer, ConverterThatCannotBeMadeFailsThePreparationButNotTheOtherTracks) {
    NewFile out;
    ListImporter importer(5);
    auto audio = importer.add(convertedTrack("Vorbis"));
    auto plain = importer.add(aacTrack());
    VXConverterMakers makers;
    makers.audio = [](VXAudioTrack&, std::optional<VXError>* error) -> std::shared_ptr<VXConverter> {
        *error = VXError("The Audio Converter can not be initialized", std::nullopt, VXError::audioConverterCode);
        return nullptr;
    };
    VXMuxer muxer({}, makers);
    muxer.addTrack(audio.get());
    muxer.addTrack(plain.get());
    std::optional<VXError> error;
    EXPECT_FALSE(muxer.prepareWork(out.file.get(), &error));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, VXError::audioConverterCode);
    EXPECT_NE(plain->id(), 0u);
    // Run anyway: the samples bound for the missing converter are dropped, not waited on.
    muxer.start(out.file.get());
    Handle back = out.reopen();
    EXPECT_EQ(MP4GetTrackNumberOfSamples(back.get(), plain->id()), 5u);
    EXPECT_EQ(MP4GetTrackNumberOfSamples(back.get(), audio->id()), 0u);
}

// Audio of the fixed duration (1024 at 48 kHz) whose importer knows when the
// track's next sample starts: a gap in the source's times lengthens the sample
// before it, an overlap shortens it (to one tick at least, the ones after it
// too when it overlaps by more than a sample); times rounded to the
// millisecond (48 ticks), and smaller gaps or overlaps until they add up past
// 4 ms (192), keep the fixed duration; the samples after a lengthened or
// shortened one keep it too.
TEST(VXMuxer, AudioSpansTheGapsInItsSourceTimes) {
    struct Case {
        const char* name;
        std::vector<int64_t> shift;  // of each sample's time against 1024 each
        std::vector<uint64_t> durations;
    };
    const Case cases[] = {
        {"rounded", {0, 21, -21, 43, 0, -43, 21, 0}, {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024}},
        {"11 ms", {0, 0, 0, 528, 528, 528, 528, 528}, {1024, 1024, 1552, 1024, 1024, 1024, 1024, 1024}},
        {"3 ms twice", {0, 0, 144, 144, 144, 288, 288, 288}, {1024, 1024, 1024, 1024, 1312, 1024, 1024, 1024}},
        {"overlap", {0, 0, 0, -300, -300, -300, -300, -300}, {1024, 1024, 724, 1024, 1024, 1024, 1024, 1024}},
        {"3 ms overlap twice",
         {0, 0, -144, -144, -144, -288, -288, -288},
         {1024, 1024, 1024, 1024, 736, 1024, 1024, 1024}},
        {"overlap past a sample",
         {0, 0, -1500, -1500, -1500, -1500, -1500, -1500},
         {1024, 1, 547, 1024, 1024, 1024, 1024, 1024}},
        {"late start",
         {4800, 4800, 4800, 4800, 5328, 5328, 5328, 5328},
         {1024, 1024, 1024, 1552, 1024, 1024, 1024, 1024}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewFile out;
        ListImporter importer(8);
        auto audio = importer.add(aacTrack());
        const auto time = [&c](uint64_t i) { return uint64_t(int64_t(i) * 1024 + c.shift[i] + 100000); };
        importer.shape = [&](uint64_t i, VXSampleBuffer& sample) {
            sample.sampleDuration = VXNoSampleDuration;
            sample.sampleTimestamp = time(i);
            if (i + 1 < c.shift.size()) sample.sampleNextTimestamp = time(i + 1);
        };
        VXMuxer muxer;
        muxer.addTrack(audio.get());
        ASSERT_TRUE(muxer.prepareWork(out.file.get(), nullptr));
        muxer.start(out.file.get());
        Handle back = out.reopen();
        std::vector<uint64_t> durations;
        for (MP4SampleNumber id = 1; id <= MP4GetTrackNumberOfSamples(back.get(), audio->id()); ++id)
            durations.push_back(MP4GetSampleDuration(back.get(), audio->id(), id));
        EXPECT_EQ(durations, c.durations);
    }

    // A duration given, no next time, or no time of the first sample: nothing
    // to span. A jump past 32 bits: the longest duration a sample holds.
    VXSampleBuffer sample;
    sample.sampleDuration = VXNoSampleDuration;
    sample.sampleNextTimestamp = 48000;
    EXPECT_EQ(spannedDuration(sample, 1024, 48000, 0, 0), 48000u);
    EXPECT_EQ(spannedDuration(sample, 1024, 48000, VXNoTimestamp, 0), VXNoSampleDuration);
    sample.sampleNextTimestamp = uint64_t{1} << 40;
    EXPECT_EQ(spannedDuration(sample, 1024, 48000, 0, 0), UINT32_MAX);
    // A next sample before the first one: one tick.
    sample.sampleNextTimestamp = 10;
    EXPECT_EQ(spannedDuration(sample, 1024, 48000, 100, 0), 1u);
    sample.sampleDuration = 1024;
    EXPECT_EQ(spannedDuration(sample, 1024, 48000, 0, 0), VXNoSampleDuration);
    sample.sampleDuration = VXNoSampleDuration;
    sample.sampleNextTimestamp = VXNoTimestamp;
    EXPECT_EQ(spannedDuration(sample, 1024, 48000, 0, 0), VXNoSampleDuration);
}

TEST(VXMuxer, CancelStopsAtTheNextSampleAndCancelsTheImporters) {
    NewFile out;
    ListImporter first(50), second(50);
    auto a = first.add(aacTrack());
    auto b = second.add(aacTrack());
    std::atomic<bool> modelCancelled{false};
    VXMuxer muxer([&](double) {});
    muxer.setCancelFlag(&modelCancelled);
    muxer.addTrack(a.get());
    muxer.addTrack(b.get());
    ASSERT_TRUE(muxer.prepareWork(out.file.get(), nullptr));
    modelCancelled = true;
    muxer.start(out.file.get());
    EXPECT_EQ(first.cancels, 1);
    EXPECT_EQ(second.cancels, 1);
    EXPECT_EQ(first.cleanUps + second.cleanUps, 0);
    Handle back = out.reopen();
    EXPECT_EQ(MP4GetTrackNumberOfSamples(back.get(), a->id()), 0u);
}

// A frame the library refuses for a reason of its own ends the run with a
// failure that names the frame (its track, source and time) and, where the
// muxer knows it, why; never the text of an errno an earlier call left, nor
// one the library's log line set on its way.
TEST(VXMuxer, RefusedFrameIsNamedByItsTrackAndTimeNotByAStaleErrno) {
    struct Case {
        const char* name;
        uint64_t duration;
        int64_t offset;
        std::string why;
    };
    const Case cases[] = {
        {"longer than a sample's 32 bits", (uint64_t{1} << 32) + 48000, 0,
         "it lasts 24:51:19.485, and a frame of an MP4 track lasts at most 4294967295 units of its time scale "
         "(24:51:18.485 at 48000 a second)."},
        {"a composition offset past 32 bits", 1024, int64_t{1} << 33,
         "the MP4 library refused it (its reason is on standard error)."},
    };
    static int logLines;
    logLines = 0;
    MP4SetLogCallback([](MP4LogLevel, const char*, va_list) {
        ++logLines;
        errno = ENOTTY;  // as a first write to a stream may leave it
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewFile out;
        ListImporter one(4);
        auto a = one.add(aacTrack());
        one.shape = [&](uint64_t index, VXSampleBuffer& sample) {
            if (index != 2) return;
            sample.sampleDuration = c.duration;
            sample.sampleOffset = c.offset;
        };
        VXMuxer muxer;
        muxer.addTrack(a.get());
        ASSERT_TRUE(muxer.prepareWork(out.file.get(), nullptr));
        errno = ENOENT;
        muxer.start(out.file.get());
        ASSERT_TRUE(muxer.failure());
        EXPECT_EQ(muxer.failure()->description,
                  "The frame of track 1 (AAC) at 0:00:00.043 could not be written: " + c.why);
        Handle back = out.reopen();
        EXPECT_EQ(MP4GetTrackNumberOfSamples(back.get(), a->id()), 2u);
    }
    MP4SetLogCallback(nullptr);
    EXPECT_EQ(logLines, 2);
}

TEST(VXMuxer, FileModelMuxesATrackOfAnotherFileThroughAnImporterOpenedForIt) {
    const std::string source = test::media::h264Aac();
    Handle handle = test::readHandle(source);
    VXFile model;
    model.addTrack(trackOfFile(source, test::trackOf(handle.get(), "soun"), handle.get()));
    const std::string out = test::scratchPath("sound.m4a");
    std::optional<VXError> error;
    ASSERT_TRUE(model.writeToUrl(out, {}, &error)) << error->description;
    EXPECT_EQ(test::streamHash(out), test::streamHash(source, "-map 0:a"));
    // The importer lived for the mux only.
    EXPECT_EQ(model.trackAtIndex(0)->importer(), nullptr);
}

}  // namespace
}  // namespace kelvane::muxer
