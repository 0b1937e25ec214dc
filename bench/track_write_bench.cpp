// Track writing at scale: 10^4 to 10^6 samples written over two tracks (video at 25
// frames a second with varying sizes, audio of 1024-tick frames at 48 kHz with
// one size), interleaved by time, and the close of a track whose every sample
// is a decoding-time run of its own (variable frame rate).
//
// Writing and closing must grow linearly with the number of samples (the BigO
// line of each family: "N", not "N^2"). The file sees one write per chunk
// ("writesPerChunk" near 1), and the heap the writing file holds ("heapBytes")
// stays near its sample tables ("tableBytes", the size of 'moov' once written)
// plus one chunk per track ("chunkBytes").
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "impl.h"
#include "writeFaults.h"

using namespace mp4lib::impl;
namespace fs = std::filesystem;

namespace {

// File callbacks straight onto a descriptor that count the writes (the
// tests' write-fault provider, never armed).
using CountingProvider = kelvane::test::WriteFaults;

std::string scratchPath(const char* what) {
    return (fs::temp_directory_path() /
            ("kelvane_track_write_bench_" + std::to_string(::getpid()) + "_" + what + ".mp4"))
        .string();
}

// Heap in use, including blocks the allocator maps of their own.
size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// An empty movie to append the tracks to (appending takes a file provider,
// through which the writes are counted).
void makeEmptyMovie(const std::string& path) {
    MP4File file;
    file.Create(path.c_str(), 0);
    file.Close();
}

bool failed(benchmark::State& state, Exception* x) {
    state.SkipWithError(x->msg().c_str());
    delete x;
    return false;
}

void BM_TrackWriteTwoTracks(benchmark::State& state) {
    const uint64_t n = uint64_t(state.range(0));
    const std::string path = scratchPath("two");
    std::vector<uint8_t> bytes(64, 0x5A);
    double writesPerChunk = 0, heapBytes = 0, tableBytes = 0, chunkBytes = 0;

    for (auto _ : state) {
        try {
            state.PauseTiming();
            makeEmptyMovie(path);
            const size_t heapBefore = heapInUse();
            state.ResumeTiming();

            MP4File file;
            {
                LogMute quiet;  // the empty movie has no track, which is worth a warning
                file.Modify(path.c_str(), CountingProvider::provider());
            }
            MP4Track& video = *file.GetTrack(file.AddTrack("vide", 90000));
            MP4Track& audio = *file.GetTrack(file.AddTrack("soun", 48000));
            CountingProvider::writes = 0;

            // Interleaved by time: each step writes the track that is behind.
            uint64_t videoTime = 0, audioTime = 0;
            for (uint64_t i = 0; i < n; i++) {
                if (videoTime * 48000 <= audioTime * 90000) {
                    const uint32_t size = 20 + uint32_t(i % 37);
                    video.WriteSample(bytes.data(), size, 3600, (i % 3) * 3600, i % 25 == 0);
                    videoTime += 3600;
                } else {
                    audio.WriteSample(bytes.data(), 8, 1024);
                    audioTime += 1024;
                }
            }

            state.PauseTiming();
            const int64_t sampleWrites = CountingProvider::writes;
            const uint32_t chunks = video.GetNumberOfChunks() + audio.GetNumberOfChunks();
            writesPerChunk = chunks ? double(sampleWrites) / chunks : 0;
            heapBytes = double(heapInUse() - heapBefore);
            // One second of each track.
            chunkBytes = 25.0 * (20 + 18) + 48000.0 / 1024 * 8;
            // The close is measured on its own (BM_TrackCloseManyRuns): the
            // counting callbacks do not buffer the many small writes of 'moov'.
            file.Close();
            tableBytes = double(file.FindAtom("moov")->GetSize());
            state.ResumeTiming();
        } catch (Exception* x) {
            failed(state, x);
            return;
        }
    }
    std::error_code ignored;
    fs::remove(path, ignored);
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["writesPerChunk"] = writesPerChunk;
    state.counters["heapBytes"] = heapBytes;
    state.counters["tableBytes"] = tableBytes;
    state.counters["chunkBytes"] = chunkBytes;
}

// The close of a track whose every sample starts a new decoding-time run;
// bit rates are computed (the sample entry has a decoder configuration).
void BM_TrackCloseManyRuns(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    const std::string path = scratchPath("runs");
    std::vector<uint8_t> bytes(64, 0x33);
    for (auto _ : state) {
        try {
            state.PauseTiming();
            MP4File file;
            file.Create(path.c_str(), 0);
            MP4Track& track = *file.GetTrack(file.AddTrack("soun", 90000));
            MP4Atom* stsd = track.GetTrakAtom().FindAtom("trak.mdia.minf.stbl.stsd");
            file.AddChildAtom(stsd, "mp4a");
            MP4Property* count = nullptr;
            stsd->FindProperty("stsd.entryCount", &count);
            count->SetReadOnly(false);
            static_cast<MP4IntegerProperty*>(count)->SetValue(1);
            for (uint32_t i = 0; i < n; i++) track.WriteSample(bytes.data(), 10 + i % 50, 3000 + i % 2);
            state.ResumeTiming();

            file.Close();
        } catch (Exception* x) {
            failed(state, x);
            return;
        }
    }
    std::error_code ignored;
    fs::remove(path, ignored);
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_TrackWriteTwoTracks)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_TrackCloseManyRuns)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
