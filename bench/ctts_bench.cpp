// Rewriting every sample's composition offset of a video track: a get and a set
// per sample, in sample order, on a 'ctts' table with one entry per sample (the
// muxing tool shifts the offsets so after a mux). 10^4 to 10^6 samples.
//
// The pass must grow linearly with the number of samples (BigO "N", not
// "N^2"): a set that moves no entry keeps the look-up cache of the table, so
// the next get starts where the last one ended.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "impl.h"

using namespace mp4lib::impl;
namespace fs = std::filesystem;

namespace {

std::string scratchPath() {
    return (fs::temp_directory_path() / ("kelvane_ctts_bench_" + std::to_string(::getpid()) + ".mp4")).string();
}

void BM_CttsOffsetRewrite(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const std::string path = scratchPath();
    try {
        MP4File file;
        file.Create(path.c_str(), 0);
        const uint32_t track = file.AddTrack("vide", 12800);
        // Offsets that differ from each neighbour: one entry per sample.
        const uint8_t byte = 0;
        for (uint32_t i = 0; i < n; i++) file.WriteSample(track, &byte, 1, 512, (i % 2) ? 1024 : 512, i == 0);
        state.counters["entries"] = double(file.GetTrackIntegerProperty(track, "mdia.minf.stbl.ctts.entryCount"));

        int64_t shift = 512;
        for (auto _ : state) {
            for (uint32_t id = 1; id <= n; id++) {
                const MP4DurationValue offset = file.GetSampleRenderingOffset(track, id);
                file.SetSampleRenderingOffset(track, id, MP4DurationValue(int64_t(offset) + shift));
            }
            shift = -shift;  // back and forth: the table keeps one entry per sample
        }
        file.Close();
    } catch (Exception* x) {
        state.SkipWithError(x->msg().c_str());
        delete x;
    }
    fs::remove(path);
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

}  // namespace

BENCHMARK(BM_CttsOffsetRewrite)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
