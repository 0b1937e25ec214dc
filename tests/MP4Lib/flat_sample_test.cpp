// Samples and time conversion through the flat interface: the buffer rules
// of the readers, empty samples, what failures leave in the outputs, sample
// facts, copies, and the rounding of time conversion.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boxwalk.h"
#include "fileHandle.h"
#include "kernelCopyRefused.h"
#include "logCapture.h"
#include "mp4lib/mp4lib.h"
#include "platform/io/FileCopy.h"
#include "remuxDriver.h"
#include "roundtrip.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "writeFaults.h"

using namespace kelvane::test;
namespace kt = kelvane::test;

namespace {

// A new file with one H.264 track (time scale 1000) holding samples of the
// given sizes, 40 ticks each, sync at every fourth, bytes counting up; the
// handle stays open for writing.
Handle fileWithSamples(const std::string& path, const std::vector<uint32_t>& sizes) {
    Handle h(MP4Create(path.c_str(), 0));
    EXPECT_TRUE(h);
    const MP4TrackNumber track = MP4AddH264VideoTrack(h.get(), 1000, 40, 64, 48, 66, 0xC0, 30, 3);
    EXPECT_EQ(track, 1u);
    uint8_t next = 0;
    for (size_t i = 0; i < sizes.size(); i++) {
        std::vector<uint8_t> bytes(sizes[i]);
        for (uint8_t& b : bytes) b = next++;
        EXPECT_TRUE(MP4WriteSample(h.get(), track, sizes[i] ? bytes.data() : nullptr, sizes[i], 40, 0, i % 4 == 0));
    }
    return h;
}

TEST(FlatSampleRead, BufferRulesAndFailureOutputs) {
    LogLines log;
    const std::string path = scratchPath("samples.mp4");
    {
        Handle h = fileWithSamples(path, {10, 0, 7});
        // Still in the chunk buffer: the read writes the chunk out first.
        uint8_t* bytes = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(MP4ReadSample(h.get(), 1, 3, &bytes, &size, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(size, 7u);
        EXPECT_EQ(bytes[0], 10);
        MP4Free(bytes);
    }
    Handle h = readHandle(path);
    ASSERT_TRUE(h);

    // A buffer of exactly the sample's size from the library, with every fact.
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    MP4TimeValue start = 99;
    MP4DurationValue duration = 99, offset = 99;
    bool sync = false;
    ASSERT_TRUE(MP4ReadSample(h.get(), 1, 1, &bytes, &size, &start, &duration, &offset, &sync));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(duration, 40u);
    EXPECT_EQ(offset, 0u);
    EXPECT_TRUE(sync);
    MP4Free(bytes);

    // An empty sample: success, no buffer, a count of 0.
    bytes = nullptr;
    size = 123;
    EXPECT_TRUE(MP4ReadSample(h.get(), 1, 2, &bytes, &size, &start, nullptr, nullptr, &sync));
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(start, 40u);
    EXPECT_FALSE(sync);
    EXPECT_TRUE(log.take().empty());

    // The caller's buffer: the count is its capacity.
    uint8_t mine[10];
    std::memset(mine, 0xEE, sizeof mine);
    bytes = mine;
    size = 10;
    ASSERT_TRUE(MP4ReadSample(h.get(), 1, 1, &bytes, &size, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(bytes, mine);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(mine[9], 9);

    // Failures: the count becomes 0, the caller's pointer and bytes stay, the
    // facts are not reset.
    struct Case {
        const char* name;
        MP4FileRef handle;
        MP4TrackNumber track;
        MP4SampleNumber sample;
        uint32_t capacity;
        const char* line;  // null: nothing logged
    } cases[] = {
        {"buffer one byte short", h.get(), 1, 3, 6, "sample buffer is too small"},
        {"sample id 0", h.get(), 1, 0, 10, "sample id can't be zero"},
        {"unknown track", h.get(), 9, 1, 10, "Track id 9 doesn't exist"},
        {"null handle", nullptr, 1, 1, 10, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(mine, 0xEE, sizeof mine);
        bytes = mine;
        size = c.capacity;
        duration = 77;
        EXPECT_FALSE(MP4ReadSample(c.handle, c.track, c.sample, &bytes, &size, nullptr, &duration, nullptr, nullptr));
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(bytes, mine);
        EXPECT_EQ(mine[0], 0xEE);
        EXPECT_EQ(duration, 77u);
        const auto lines = log.take();
        if (c.line) {
            EXPECT_EQ(lines.size(), 1u);
            EXPECT_TRUE(logged(lines, c.line));
        } else {
            EXPECT_TRUE(lines.empty());
        }
        // With the library's buffer the pointer stays null.
        bytes = nullptr;
        size = 0;
        EXPECT_FALSE(MP4ReadSample(c.handle, c.track, c.sample == 3 ? 0 : c.sample, &bytes, &size, nullptr, nullptr,
                                   nullptr, nullptr));
        EXPECT_EQ(bytes, nullptr);
        EXPECT_EQ(size, 0u);
        log.take();
    }
    // Null buffer pointers are refused without a crash.
    size = 5;
    EXPECT_FALSE(MP4ReadSample(h.get(), 1, 1, nullptr, &size, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(MP4ReadSample(h.get(), 1, 1, &bytes, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(FlatSampleWrite, EmptySamplesMissingDataAndReadOnlyFiles) {
    LogLines log;
    const std::string path = scratchPath("write.mp4");
    {
        Handle h(MP4Create(path.c_str(), 0));
        const MP4TrackNumber track = MP4AddH264VideoTrack(h.get(), 1000, 40, 64, 48, 66, 0xC0, 30, 3);
        EXPECT_TRUE(MP4WriteSample(h.get(), track, nullptr, 0, MP4_NO_DURATION, 0, true));
        EXPECT_FALSE(MP4WriteSample(h.get(), track, nullptr, 4, 40, 0, true));
        EXPECT_TRUE(logged(log.take(), "no sample data"));
        EXPECT_EQ(MP4GetTrackNumberOfSamples(h.get(), track), 1u);
        // MP4_NO_DURATION took the fixed sample duration.
        EXPECT_EQ(MP4GetSampleDuration(h.get(), track, 1), 40u);
        EXPECT_FALSE(MP4WriteSample(h.get(), 7, nullptr, 0, 40, 0, true));
        EXPECT_TRUE(logged(log.take(), "Track id 7 doesn't exist"));
        EXPECT_FALSE(MP4WriteSample(nullptr, track, nullptr, 0, 40, 0, true));
        EXPECT_TRUE(log.take().empty());
    }
    Handle h = readHandle(path);
    const uint8_t byte = 1;
    EXPECT_FALSE(MP4WriteSample(h.get(), 1, &byte, 1, 40, 0, true));
    EXPECT_FALSE(MP4SetSampleRenderingOffset(h.get(), 1, 1, 80));
    const auto lines = log.take();
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_TRUE(logged(lines, "operation not permitted in read mode"));
    // The handle still reads.
    EXPECT_EQ(MP4GetSampleSize(h.get(), 1, 1), 0u);
    EXPECT_EQ(MP4GetTrackNumberOfSamples(h.get(), 1), 1u);
}

// Samples whose bytes stand in another file make the file that writing their
// bytes makes: in chunks of three samples, runs that follow each other in the
// source (joined), then bytes, then the source again, empty samples, a chunk
// of bytes alone; copied in the kernel, and through the buffer where the
// kernel refuses or stops short. Each output's media data and sample tables
// equal those of the file written from the bytes.
TEST(FlatSampleWrite, SamplesFromAFileMakeTheFileTheirBytesMake) {
    using mp4lib::platform::io::FileCopy;
    LogLines log;  // the look-up past the last sample is refused on purpose
    const std::string source = scratchPath("source.bin");
    std::vector<uint8_t> sourceBytes(3 * 1024 * 1024 + 11);
    for (size_t i = 0; i < sourceBytes.size(); i++) sourceBytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    writeFile(source, sourceBytes);
    struct Sample {
        bool fromFile;
        uint64_t at;  // in the source, or a seed for own bytes
        uint32_t size;
    };
    const std::vector<Sample> samples = {
        {true, 100, 5000},    {true, 5100, 70000}, {false, 1, 300},     // a run of the source, then bytes
        {false, 2, 17},       {true, 400000, 0},   {true, 9, 2500000},  // bytes first, an empty sample
        {true, 3000000, 40},  {true, 20, 20},      {true, 40, 1},       // runs backwards and forwards
        {false, 3, 1000},     {false, 4, 1},       {false, 5, 90000},   // bytes alone
        {true, 3145000, 739},                                           // the last chunk, up to the source's end
    };
    const auto bytesOf = [&](const Sample& sample) {
        if (sample.fromFile)
            return std::vector<uint8_t>(sourceBytes.begin() + static_cast<long>(sample.at),
                                        sourceBytes.begin() + static_cast<long>(sample.at + sample.size));
        return std::vector<uint8_t>(sample.size, static_cast<uint8_t>(sample.at));
    };
    const auto write = [&](const std::string& path, bool fromFile) {
        Handle h(MP4CreateEx(path.c_str(), MP4_CREATE_LARGE_DATA, 1, 1, "mp42", 0, nullptr, 0));
        const MP4TrackNumber track = MP4AddH264VideoTrack(h.get(), 1000, 40, 64, 48, 66, 0xC0, 30, 3);
        EXPECT_TRUE(MP4SetTrackDurationPerChunk(h.get(), track, 120));
        for (size_t i = 0; i < samples.size(); i++) {
            const Sample& sample = samples[i];
            const std::vector<uint8_t> bytes = bytesOf(sample);
            EXPECT_TRUE(fromFile && sample.fromFile
                            ? MP4WriteSampleFromFile(h.get(), track, source.c_str(), sample.at, sample.size, 40, i % 3,
                                                     i % 2 == 0)
                            : MP4WriteSample(h.get(), track, bytes.data(), sample.size, 40, i % 3, i % 2 == 0))
                << i;
        }
        return MP4Close(h.release(), 0);
    };
    const std::string fromBytes = scratchPath("bytes.mp4");
    ASSERT_TRUE(write(fromBytes, false));
    const kt::BoxTree want = kt::BoxTree::fromFile(fromBytes);
    const auto payloadOf = [](const kt::BoxTree& tree, const std::string& path) {
        const kt::Box* box = tree.find(path);
        return box ? tree.payload(*box) : std::vector<uint8_t>{};
    };
    ASSERT_EQ(payloadOf(want, "moov.trak.mdia.minf.stbl.stsc").size(), 8u + 2 * 12);  // chunks of 3, the last of 1

    // The kernel's copy as it is (counted), refusing in each way, and stopping
    // short. Five runs of the source to copy: the two that follow each other
    // in the first chunk and the last two of the third are one each.
    using kt::kernelCopy::calls;
    const FileCopy::Kernel stopsShort = [](int in, off_t* inPos, int out, off_t* outPos, size_t size) -> ssize_t {
        // Half of the first run, then nothing: each run asks once more.
        return calls++ == 0 ? ::copy_file_range(in, inPos, out, outPos, size / 2, 0) : 0;
    };
    struct Kernel {
        const char* name;
        FileCopy::Kernel copy;
        int refusal;
        int calls;  // 0: at least one per run
    };
    std::vector<Kernel> kernels = {{"copies", kt::kernelCopy::copies, 0, 0}, {"stops short", stopsShort, 0, 6}};
    for (const int refusal : kt::kernelCopy::refusals)
        kernels.push_back({"refuses", kt::kernelCopy::refuses, refusal, 1});
    for (const Kernel& kernel : kernels) {
        SCOPED_TRACE(std::string("the kernel ") + kernel.name + " " + std::to_string(kernel.refusal));
        const std::string path = scratchPath("fromFile.mp4");
        bool closed = false;
        {
            const kt::KernelCopyReplaced replaced(kernel.copy, kernel.refusal);
            closed = write(path, true);
        }
        ASSERT_TRUE(closed);
        if (kernel.calls)
            EXPECT_EQ(calls, kernel.calls);
        else
            EXPECT_GE(calls, 5);
        const kt::BoxTree got = kt::BoxTree::fromFile(path);
        EXPECT_EQ(payloadOf(got, "mdat"), payloadOf(want, "mdat"));
        for (const char* table : {"stsz", "stsc", "co64", "stts", "ctts", "stss"})
            EXPECT_EQ(payloadOf(got, std::string("moov.trak.mdia.minf.stbl.") + table),
                      payloadOf(want, std::string("moov.trak.mdia.minf.stbl.") + table))
                << table;
        // Where each sample stands, as the file's tables say, holds its bytes.
        Handle h = readHandle(path);
        const std::vector<uint8_t> file = readFile(path);
        for (MP4SampleNumber id = 1; id <= samples.size(); id++) {
            uint64_t at = 0;
            uint32_t size = 0;
            ASSERT_TRUE(MP4GetSampleFileRange(h.get(), 1, id, &at, &size, nullptr, nullptr, nullptr, nullptr));
            ASSERT_EQ(size, samples[id - 1].size);
            ASSERT_LE(at + size, file.size());
            EXPECT_TRUE(std::equal(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + size),
                                   bytesOf(samples[id - 1]).begin()))
                << id;
        }
        uint64_t at = 0;
        uint32_t size = 1;
        EXPECT_FALSE(MP4GetSampleFileRange(h.get(), 1, 99, &at, &size, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(size, 0u);
    }
}

// Samples lent to the library (MP4WriteSampleLent) beside copied ones and
// ones left in a source file, in chunks that cross the 1 MiB blocks of the
// direct writes (the standard provider) and through a provider of the
// caller's, which writes the parts one by one: each file holds the bytes the
// copies alone make, each lent buffer is released exactly once, once its
// chunk is written (the release spoils it, so an early one shows in the
// file), and a call that fails or an empty sample releases at once.
TEST(FlatSampleWrite, LentSamplesAreWrittenFromWhereTheyStandAndReleasedOnce) {
    LogLines log;  // the failing calls below are logged
    const std::string source = scratchPath("lentSource.bin");
    std::vector<uint8_t> sourceBytes(600000);
    for (size_t i = 0; i < sourceBytes.size(); i++) sourceBytes[i] = static_cast<uint8_t>(i * 13 + i / 253);
    writeFile(source, sourceBytes);
    enum Kind { copied, lent, fromFile };
    struct Sample {
        Kind kind;
        uint32_t size;
    };
    // Chunks of three: lent alone, then mixed every way, an empty lent sample,
    // a chunk past 1 MiB with pieces across the blocks' edges, and a last one
    // the close writes.
    const std::vector<Sample> samples = {
        {lent, 70000},    {lent, 5},       {lent, 300000},    {copied, 17},  {lent, 900001},
        {fromFile, 4000}, {lent, 0},       {copied, 1048576}, {lent, 4095},  {lent, 1},
        {fromFile, 70},   {lent, 1048577}, {copied, 300},     {lent, 65536},
    };
    const auto bytesOf = [&](size_t i) {
        if (samples[i].kind == fromFile)
            return std::vector<uint8_t>(sourceBytes.begin() + static_cast<long>(i * 1000),
                                        sourceBytes.begin() + static_cast<long>(i * 1000 + samples[i].size));
        std::vector<uint8_t> bytes(samples[i].size);
        for (size_t k = 0; k < bytes.size(); k++) bytes[k] = static_cast<uint8_t>(i * 31 + k + k / 4093);
        return bytes;
    };
    struct Loan {
        std::vector<uint8_t> bytes;
        int released = 0;
    };
    const MP4ReleaseFunc release = [](void* param) {
        Loan& loan = *static_cast<Loan*>(param);
        ++loan.released;
        std::fill(loan.bytes.begin(), loan.bytes.end(), uint8_t(0xEE));
    };
    const auto write = [&](const std::string& path, bool lend, const MP4FileProvider* provider) {
        std::vector<std::unique_ptr<Loan>> loans;
        bool closed = false;
        {
            Handle h(provider ? MP4CreateProvider(path.c_str(), MP4_CREATE_LARGE_DATA, provider)
                              : MP4Create(path.c_str(), MP4_CREATE_LARGE_DATA));
            const MP4TrackNumber track = MP4AddH264VideoTrack(h.get(), 1000, 40, 64, 48, 66, 0xC0, 30, 3);
            EXPECT_TRUE(MP4SetTrackDurationPerChunk(h.get(), track, 120));
            for (size_t i = 0; i < samples.size(); i++) {
                std::vector<uint8_t> bytes = bytesOf(i);
                if (lend && samples[i].kind == lent) {
                    loans.push_back(std::make_unique<Loan>(Loan{std::move(bytes)}));
                    Loan& loan = *loans.back();
                    EXPECT_TRUE(MP4WriteSampleLent(h.get(), track, loan.bytes.data(), samples[i].size, 40, i % 3,
                                                   i % 2 == 0, release, &loan))
                        << i;
                    // An empty sample needs no bytes: released at once.
                    if (samples[i].size == 0) {
                        EXPECT_EQ(loan.released, 1);
                    }
                } else if (lend && samples[i].kind == fromFile) {
                    EXPECT_TRUE(MP4WriteSampleFromFile(h.get(), track, source.c_str(), i * 1000, samples[i].size, 40,
                                                       i % 3, i % 2 == 0));
                } else {
                    EXPECT_TRUE(MP4WriteSample(h.get(), track, bytes.data(), samples[i].size, 40, i % 3, i % 2 == 0));
                }
            }
            if (lend) {
                // The first chunk (three lent samples) was written with the third.
                for (size_t k = 0; k < 3; k++) EXPECT_EQ(loans[k]->released, 1) << k;
                // The last chunk's lent sample waits for the close.
                EXPECT_EQ(loans.back()->released, 0);
            }
            closed = MP4Close(h.release(), 0);
        }
        for (size_t k = 0; k < loans.size(); k++) EXPECT_EQ(loans[k]->released, 1) << k;
        return closed;
    };
    const std::string copies = scratchPath("copies.mp4");
    ASSERT_TRUE(write(copies, false, nullptr));
    const kt::BoxTree want = kt::BoxTree::fromFile(copies);
    const auto payloadOf = [](const kt::BoxTree& tree, const std::string& path) {
        const kt::Box* box = tree.find(path);
        return box ? tree.payload(*box) : std::vector<uint8_t>{};
    };
    ASSERT_EQ(payloadOf(want, "moov.trak.mdia.minf.stbl.stsc").size(), 8u + 2 * 12);  // chunks of 3, the last of 2
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own ? "the caller's provider" : "the standard provider");
        const std::string path = scratchPath("lent.mp4");
        ASSERT_TRUE(write(path, true, own ? WriteFaults::provider() : nullptr));
        const kt::BoxTree got = kt::BoxTree::fromFile(path);
        EXPECT_TRUE(payloadOf(got, "mdat") == payloadOf(want, "mdat"));
        for (const char* table : {"stsz", "stsc", "co64", "ctts", "stss"})
            EXPECT_EQ(payloadOf(got, std::string("moov.trak.mdia.minf.stbl.") + table),
                      payloadOf(want, std::string("moov.trak.mdia.minf.stbl.") + table))
                << table;
    }

    // Refused calls release at once; the close releases what its last chunk
    // held.
    Loan loan{std::vector<uint8_t>(10, 1)};
    EXPECT_FALSE(MP4WriteSampleLent(nullptr, 1, loan.bytes.data(), 10, 40, 0, true, release, &loan));
    EXPECT_EQ(loan.released, 1);
    {
        Handle h(MP4Create(scratchPath("refused.mp4").c_str(), 0));
        const MP4TrackNumber track = MP4AddH264VideoTrack(h.get(), 1000, 40, 64, 48, 66, 0xC0, 30, 3);
        loan = Loan{std::vector<uint8_t>(10, 1)};
        EXPECT_FALSE(MP4WriteSampleLent(h.get(), track + 5, loan.bytes.data(), 10, 40, 0, true, release, &loan));
        EXPECT_EQ(loan.released, 1);
        loan = Loan{std::vector<uint8_t>(10, 1)};
        EXPECT_FALSE(
            MP4WriteSampleLent(h.get(), track, loan.bytes.data(), 10, uint64_t(1) << 33, 0, true, release, &loan));
        EXPECT_EQ(loan.released, 1);
        loan = Loan{std::vector<uint8_t>(10, 1)};
        EXPECT_TRUE(MP4WriteSampleLent(h.get(), track, loan.bytes.data(), 10, 40, 0, true, release, &loan));
        EXPECT_EQ(loan.released, 0);
        MP4FileRef file = h.release();
        ASSERT_TRUE(MP4Close(file, 0));
        EXPECT_EQ(loan.released, 1);
    }
}

// A source that cannot be opened fails the write at once; one cut before the
// chunk of its bytes is written fails that write and names the reason.
TEST(FlatSampleWrite, ASourceCutOrMissingFailsTheWriteOfItsSample) {
    LogLines log;
    const std::string source = scratchPath("cut.bin");
    writeFile(source, std::vector<uint8_t>(10000, 5));
    Handle h(MP4Create(scratchPath("cut.mp4").c_str(), 0));
    const MP4TrackNumber track = MP4AddH264VideoTrack(h.get(), 1000, 40, 64, 48, 66, 0xC0, 30, 3);
    EXPECT_FALSE(MP4WriteSampleFromFile(h.get(), track, scratchPath("missing.bin").c_str(), 0, 10, 40, 0, true));
    EXPECT_TRUE(logged(log.take(), "cannot open the sample source"));
    EXPECT_EQ(MP4GetTrackNumberOfSamples(h.get(), track), 0u);
    ASSERT_TRUE(MP4WriteSampleFromFile(h.get(), track, source.c_str(), 4000, 6000, 40, 0, true));
    ASSERT_EQ(::truncate(source.c_str(), 7000), 0);
    EXPECT_FALSE(MP4Close(h.release(), 0));
    EXPECT_TRUE(logged(log.take(), "the source file ends before the sample's bytes"));
}

// The low 8 bits of each sample's dependency flags land in 'sdtp', and a copy
// of such a sample takes its byte along.
TEST(FlatSampleWrite, DependencyFlagsReachSdtp) {
    const std::string path = scratchPath("sdtp.mp4");
    {
        Handle h(MP4Create(path.c_str(), 0));
        MP4FileRef f = h.get();
        const MP4TrackNumber track = MP4AddH264VideoTrack(f, 1000, 40, 64, 48, 66, 0xC0, 30, 3);
        const uint8_t bytes[] = {1, 2, 3};
        EXPECT_TRUE(MP4WriteSampleDependency(f, track, bytes, 3, 40, 0, true, 0x120));
        EXPECT_TRUE(MP4WriteSampleDependency(f, track, bytes, 2, 40, 0, false, 0x0C));
        EXPECT_TRUE(MP4CopySample(f, track, 1, nullptr, 0, MP4_NO_DURATION));
        EXPECT_FALSE(MP4WriteSampleDependency(nullptr, track, bytes, 3, 40, 0, true, 1));
    }
    const kt::BoxTree tree = kt::BoxTree::fromFile(path);
    const kt::Box* sdtp = tree.find("moov.trak.mdia.minf.stbl.sdtp");
    ASSERT_NE(sdtp, nullptr);
    EXPECT_EQ(tree.payload(*sdtp), (std::vector<uint8_t>{0, 0, 0, 0, 0x20, 0x0C, 0x20}));
}

TEST(FlatSampleFacts, TablesAnswerPerSample) {
    LogLines log;
    // Samples 1..8, sync at 1 and 5; time 0, 40, ... 280.
    Handle h = fileWithSamples(scratchPath("facts.mp4"), {3, 9, 2, 5, 4, 6, 1, 8});
    MP4FileRef f = h.get();
    EXPECT_EQ(MP4GetTrackMaxSampleSize(f, 1), 9u);
    EXPECT_EQ(MP4GetSampleSize(f, 1, 2), 9u);
    EXPECT_EQ(MP4GetSampleTime(f, 1, 6), 200u);
    EXPECT_EQ(MP4GetSampleSync(f, 1, 5), 1);
    EXPECT_EQ(MP4GetSampleSync(f, 1, 6), 0);
    EXPECT_EQ(MP4GetSampleRenderingOffset(f, 1, 3), 0u);

    EXPECT_EQ(MP4GetSampleIdFromTime(f, 1, 170, false), 5u);
    EXPECT_EQ(MP4GetSampleIdFromTime(f, 1, 210, false), 6u);
    EXPECT_EQ(MP4GetSampleIdFromTime(f, 1, 90, true), 5u);
    EXPECT_TRUE(log.take().empty());
    // No sync sample from sample 6 on: 0, silently.
    EXPECT_EQ(MP4GetSampleIdFromTime(f, 1, 210, true), 0u);
    EXPECT_TRUE(log.take().empty());
    EXPECT_EQ(MP4GetSampleIdFromTime(f, 1, 321, false), 0u);
    EXPECT_TRUE(logged(log.take(), "time out of range"));

    // Sample 6 by time, though it is no sync sample.
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    MP4TimeValue start = 0;
    ASSERT_TRUE(MP4ReadSampleFromTime(f, 1, 215, &bytes, &size, &start, nullptr, nullptr, nullptr));
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(start, 200u);
    MP4Free(bytes);
    bytes = nullptr;
    size = 1;
    EXPECT_FALSE(MP4ReadSampleFromTime(f, 1, 999, &bytes, &size, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(log.take().size(), 1u);

    // Rendering offsets: set one, the others stay 0.
    EXPECT_TRUE(MP4SetSampleRenderingOffset(f, 1, 3, 80));
    EXPECT_EQ(MP4GetSampleRenderingOffset(f, 1, 3), 80u);
    EXPECT_EQ(MP4GetSampleRenderingOffset(f, 1, 4), 0u);

    // Failure values, each logged once; a null handle logs nothing.
    EXPECT_EQ(MP4GetSampleTime(f, 1, 9), MP4_NO_DURATION);
    EXPECT_EQ(MP4GetSampleDuration(f, 2, 1), MP4_NO_DURATION);
    EXPECT_EQ(MP4GetSampleRenderingOffset(f, 2, 1), MP4_NO_DURATION);
    EXPECT_EQ(MP4GetSampleSync(f, 2, 1), -1);
    EXPECT_EQ(MP4GetSampleSize(f, 2, 1), 0u);
    EXPECT_EQ(log.take().size(), 5u);
    EXPECT_EQ(MP4GetSampleSync(nullptr, 1, 1), -1);
    EXPECT_EQ(MP4GetSampleTime(nullptr, 1, 1), MP4_NO_DURATION);
    EXPECT_TRUE(log.take().empty());

    // An edit timeline look-up that fails makes the read fail too: two lines.
    bytes = nullptr;
    size = 3;
    EXPECT_FALSE(MP4ReadSampleFromEditTime(f, 9, 0, &bytes, &size, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(log.take().size(), 2u);
}

TEST(FlatSampleCopy, CopiesKeepFactsAndEncryptionFailuresWriteNothing) {
    LogLines log;
    Handle h = fileWithSamples(scratchPath("copy.mp4"), {3, 4});
    MP4FileRef f = h.get();
    // Into the same track: a null destination and track 0.
    EXPECT_TRUE(MP4CopySample(f, 1, 2, nullptr, 0, MP4_NO_DURATION));
    EXPECT_TRUE(MP4CopySample(f, 1, 1, nullptr, 0, 100));
    EXPECT_EQ(MP4GetTrackNumberOfSamples(f, 1), 4u);
    EXPECT_EQ(MP4GetSampleDuration(f, 1, 3), 40u);
    EXPECT_EQ(MP4GetSampleSize(f, 1, 3), 4u);
    EXPECT_EQ(MP4GetSampleSync(f, 1, 3), 0);
    EXPECT_EQ(MP4GetSampleDuration(f, 1, 4), 100u);
    EXPECT_EQ(MP4GetSampleSync(f, 1, 4), 1);

    // Another file, through an encrypting callback that adds a byte.
    Handle dst(MP4Create(scratchPath("copy2.mp4").c_str(), 0));
    const MP4TrackNumber track = MP4AddH264VideoTrack(dst.get(), 1000, 40, 64, 48, 66, 0xC0, 30, 3);
    auto grow = [](uint32_t param, uint32_t size, uint8_t* in, uint32_t* outSize, uint8_t** out) -> uint32_t {
        *out = static_cast<uint8_t*>(std::malloc(size + 1));
        std::memcpy(*out, in, size);
        (*out)[size] = uint8_t(param);
        *outSize = size + 1;
        return 0;
    };
    EXPECT_TRUE(MP4EncAndCopySample(f, 1, 2, grow, 0x5A, dst.get(), track, MP4_NO_DURATION));
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(MP4ReadSample(dst.get(), track, 1, &bytes, &size, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), (std::vector<uint8_t>{3, 4, 5, 6, 0x5A}));
    MP4Free(bytes);

    // A callback that fails: nothing reaches the destination, the copy fails.
    auto refuse = [](uint32_t, uint32_t, uint8_t*, uint32_t*, uint8_t**) -> uint32_t { return 1; };
    EXPECT_FALSE(MP4EncAndCopySample(f, 1, 1, refuse, 0, dst.get(), track, MP4_NO_DURATION));
    EXPECT_TRUE(logged(log.take(), "Can't encrypt the sample and add its header 1"));
    EXPECT_EQ(MP4GetTrackNumberOfSamples(dst.get(), track), 1u);
    EXPECT_FALSE(MP4CopySample(nullptr, 1, 1, dst.get(), track, MP4_NO_DURATION));
    EXPECT_TRUE(log.take().empty());
}

TEST(FlatTimeConversion, TruncatesRoundsAndRefusesScaleZero) {
    LogLines log;
    Handle h(MP4Create(scratchPath("times.mp4").c_str(), 0));
    MP4FileRef f = h.get();
    const MP4TrackNumber t90k = MP4AddH264VideoTrack(f, 90000, 3003, 64, 48, 66, 0xC0, 30, 3);
    const MP4TrackNumber t1000 = MP4AddAudioTrack(f, 1000, 1024, 0x40);
    const uint64_t two33 = uint64_t(1) << 33, two31 = uint64_t(1) << 31;

    struct Case {
        const char* name;
        uint64_t got;
        uint64_t want;
    } cases[] = {
        {"90 kHz to ms truncates", MP4ConvertFromTrackDuration(f, t90k, 3003, 1000), 33},
        {"timestamp form alike", MP4ConvertFromTrackTimestamp(f, t90k, 3003, 1000), 33},
        {"ms to 90 kHz", MP4ConvertToTrackDuration(f, t90k, 1000, 1000), 90000},
        {"equal scales unchanged", MP4ConvertToTrackTimestamp(f, t90k, 12345, 90000), 12345},
        {"target scale 0", MP4ConvertFromTrackDuration(f, t90k, 3003, 0), 0},
        {"movie scale (1000) to 90 kHz", MP4ConvertFromMovieDuration(f, 2, 90000), 180},
        // 2^33 x 2^31 is 2^64: still the integer path, and exact, not wrapped
        // to 0.
        {"product of 2^64", MP4ConvertFromTrackDuration(f, t1000, two33, uint32_t(two31)),
         uint64_t((static_cast<unsigned __int128>(two33) * two31) / 1000)},
        // One more tick: the rounding path, to the nearest integer.
        {"past 2^64 rounds", MP4ConvertFromTrackDuration(f, t1000, two33 + 1, uint32_t(two31)),
         uint64_t((static_cast<unsigned __int128>(two33 + 1) * two31 * 2 + 1000) / 2000)},
        {"too large for 64 bits", MP4ConvertFromTrackDuration(f, t1000, ~uint64_t(0) / 2, 4000000000u),
         MP4_NO_DURATION},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
    EXPECT_TRUE(log.take().empty());

    EXPECT_EQ(MP4ConvertToTrackDuration(f, t90k, 3003, 0), MP4_NO_DURATION);
    EXPECT_EQ(MP4ConvertToTrackTimestamp(f, t90k, 3003, 0), MP4_NO_DURATION);
    auto lines = log.take();
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_TRUE(logged(lines, "division by zero"));
    EXPECT_EQ(MP4ConvertFromTrackDuration(f, 9, 1, 1000), MP4_NO_DURATION);
    EXPECT_TRUE(logged(log.take(), "Track id 9 doesn't exist"));
    EXPECT_EQ(MP4ConvertFromMovieDuration(nullptr, 1, 1000), MP4_NO_DURATION);
    EXPECT_TRUE(log.take().empty());
}

}  // namespace

// Files made by ffmpeg re-muxed through the public interface alone (the
// driver in tests/support/remuxDriver.cpp): the tools must decode the result without a
// word and see the same packet data, timestamps, durations and key flags.
namespace {

// What mediainfo says of the tracks (format, language, frames, rate, size),
// durations left out: ffmpeg rounds a track header's duration in
// milliseconds up where the library cuts it to its edits' sum, a millisecond
// that the packet comparison above shows to be no difference of content.
std::string mediainfoWithoutDurations(const std::string& path) {
    std::string facts = kt::mediainfoFacts(path);
    for (size_t at; (at = facts.find(" duration=")) != std::string::npos;)
        facts.erase(at, facts.find_first_of(" \n", at + 1) - at);
    return facts;
}

struct FlatSampleSource {
    const char* name;
    std::string (*make)();
};

class FlatRemux : public testing::TestWithParam<FlatSampleSource> {};

TEST_P(FlatRemux, ToolsSeeTheSamePacketsAndDecodeCleanly) {
    const std::string in = GetParam().make();
    const std::string out = kt::scratchDir() + "/remux.mp4";
    ASSERT_EQ(remuxFile(in, out), "");

    EXPECT_EQ(kt::decodeErrors(out), "");
    // ffmpeg's files carry edit lists (B-frame delay, audio priming, the end
    // of the last subtitle); without them the tools show other packets.
    EXPECT_EQ(kt::streamHash(out), kt::streamHash(in));
    EXPECT_EQ(kt::allPackets(out, true), kt::allPackets(in, true));
    EXPECT_EQ(mediainfoWithoutDurations(out), mediainfoWithoutDurations(in));
}

INSTANTIATE_TEST_SUITE_P(Files, FlatRemux,
                         testing::Values(FlatSampleSource{"H264AacBFrames", kt::media::h264Aac},
                                         FlatSampleSource{"H264Baseline", kt::media::h264NoBFrames},
                                         FlatSampleSource{"H264Vfr", kt::media::h264Vfr},
                                         FlatSampleSource{"Ac3", kt::media::ac3Mp4},
                                         FlatSampleSource{"Alac", kt::media::alacM4a},
                                         FlatSampleSource{"MovText", kt::media::movText},
                                         FlatSampleSource{"Mpeg4Part2", kt::media::mpeg4Part2},
                                         FlatSampleSource{"MotionJpeg", kt::media::mjpegMov}),
                         [](const testing::TestParamInfo<FlatSampleSource>& info) { return info.param.name; });

// With both create flags: version-1 movie, track and media headers, 64-bit
// chunk offsets and a 64-bit media data size, and the file reads the same.
TEST(FlatRemuxLarge, VersionOneHeadersAndCo64StillRead) {
    const std::string in = kt::media::h264Aac();
    const std::string out = kt::scratchDir() + "/remux64.mp4";
    ASSERT_EQ(remuxFile(in, out, MP4_CREATE_LARGE_DATA | MP4_CREATE_LARGE_TIMES), "");

    const kt::BoxTree tree = kt::BoxTree::fromFile(out);
    ASSERT_TRUE(tree.problems().empty()) << tree.problems()[0];
    for (const char* path : {"moov.mvhd", "moov.trak.tkhd", "moov.trak.mdia.mdhd"}) {
        const auto boxes = tree.findAll(path);
        ASSERT_FALSE(boxes.empty()) << path;
        for (const kt::Box* box : boxes) EXPECT_EQ(tree.payload(*box).at(0), 1) << path;
    }
    EXPECT_EQ(tree.findAll("moov.trak.mdia.minf.stbl.co64").size(), 2u);
    EXPECT_TRUE(tree.findAll("moov.trak.mdia.minf.stbl.stco").empty());
    const kt::Box* mdat = tree.find("mdat");
    ASSERT_NE(mdat, nullptr);
    EXPECT_TRUE(mdat->largeSize);

    EXPECT_EQ(kt::decodeErrors(out), "");
    EXPECT_EQ(kt::streamHash(out), kt::streamHash(in));
    EXPECT_EQ(kt::allPackets(out, false), kt::allPackets(in, false));
}

}  // namespace
