// Track reading at scale: a synthetic file with 10^4, 10^5 and 10^6 samples in
// one video track whose tables are as fragmented as real files make them (one
// sample-to-chunk entry per chunk, one composition-offset entry per sample,
// decoding-time runs of three samples, a sync sample every 25).
//
// Open time and the per-sample look-ups must grow linearly with the number of
// samples (the BigO line of each family says so: "N" and not "N^2"), and the
// heap the open file holds ("heapBytes") stays within a small multiple of the
// table bytes in the file ("tableBytes").
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "impl.h"
#include "platform/io/File.h"

using namespace mp4lib::impl;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low 16 bits, high byte first as MP4 stores its integers: 320 (0x0140) becomes 01 40.
// Higher bits are dropped silently.
void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void putText(Bytes& b, const char* t, size_t n) {
    for (size_t i = 0; i < n; i++) b.push_back(uint8_t(t[i]));
}
void zeros(Bytes& b, size_t n) { b.insert(b.end(), n, 0); }

// Puts the header in front of a finished payload. The size field counts its own 8 header bytes, so
// an empty payload gives 8, and it is 32 bits wide, so a payload must stay below 4 GiB. `type`
// needs at least four characters.
Bytes box(const char* type, const Bytes& payload) {
    Bytes b;
    put32(b, uint32_t(8 + payload.size()));
    putText(b, type, 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
// Joins the children in the order given and wraps them as one payload, so nested calls build the
// tree from the inside out.
Bytes box(const char* type, std::initializer_list<Bytes> children) {
    Bytes p;
    for (const Bytes& c : children) p.insert(p.end(), c.begin(), c.end());
    return box(type, p);
}
// The version sits in the top byte of `versionFlags` and the flags in the lower 24 bits: 3 means
// version 0 with flags 3.
Bytes fullBox(const char* type, uint32_t versionFlags, const Bytes& payload) {
    Bytes p;
    put32(p, versionFlags);
    p.insert(p.end(), payload.begin(), payload.end());
    return box(type, p);
}

// Cycles through 1 to 13 bytes, 91 bytes per 13 samples. The size table, the chunk offsets and the
// media data all call this, so they agree whatever the formula; a result above 64 would no longer
// fit the buffer in BM_TrackSequentialReads.
uint32_t sampleSize(uint32_t i) { return 1 + i % 13; }

struct Synthetic {
    std::string path;
    // Size of the whole 'stbl' box, headers and sample description included.
    uint64_t tableBytes = 0;
};

// The files made, removed when the program ends.
struct SyntheticFiles {
    // Keyed by sample count. A map keeps its elements in place as others are added, so references
    // handed out earlier stay valid.
    std::map<uint32_t, Synthetic> files;
    ~SyntheticFiles() {
        for (auto& [n, s] : files) {
            // The overload taking an error code does not throw on a failed removal, which matters
            // inside a destructor.
            std::error_code ignored;
            fs::remove(s.path, ignored);
        }
    }
};

// Writes (once per process) the file with n samples.
const Synthetic& syntheticFile(uint32_t n) {
    static SyntheticFiles made;
    auto it = made.files.find(n);
    if (it != made.files.end()) return it->second;

    // Chunks alternate between 10 and 11 samples.
    std::vector<uint32_t> chunkSamples;
    // The last chunk is cut to what remains. For n = 10000, 476 pairs of 10 and 11 cover 9996
    // samples and a chunk of 4 ends the list: 953 chunks.
    for (uint32_t done = 0; done < n;) {
        uint32_t c = (chunkSamples.size() % 2) ? 11 : 10;
        if (c > n - done) c = n - done;
        chunkSamples.push_back(c);
        done += c;
    }

    Bytes stts, ctts, stss, stsc, stsz, stco;
    uint32_t runs = 0;
    // The durations alternate so that neighbouring runs differ and cannot be one entry. For n =
    // 10000 there are 3334 runs, the last holding a single sample.
    for (uint32_t i = 0; i < n; i += 3, runs++) {
        put32(stts, n - i < 3 ? n - i : 3);
        put32(stts, runs % 2 ? 1001 : 1000);
    }
    for (uint32_t i = 0; i < n; i++) {
        put32(ctts, 1);
        put32(ctts, (i % 3) * 1000);
    }
    uint32_t syncCount = 0;
    // Sample numbers start at 1, so the entries are 1, 26, 51 and so on: 400 of them for n =
    // 10000.
    for (uint32_t i = 1; i <= n; i += 25, syncCount++) put32(stss, i);
    // Each entry holds the first chunk (counted from 1), its samples per chunk and the sample
    // description index. As chunk lengths alternate, nearly every entry is a real change from the
    // one before.
    for (uint32_t c = 0; c < chunkSamples.size(); c++) {
        put32(stsc, c + 1);
        put32(stsc, chunkSamples[c]);
        put32(stsc, 1);
    }
    uint64_t mdatSize = 0;
    for (uint32_t i = 0; i < n; i++) {
        put32(stsz, sampleSize(i));
        mdatSize += sampleSize(i);
    }

    // Puts the entry count before the entries. The caller passes the count because entries are 4,
    // 8 or 12 bytes wide depending on the table.
    auto counted = [](uint32_t count, const Bytes& entries) {
        Bytes p(4 + entries.size());
        p[0] = uint8_t(count >> 24), p[1] = uint8_t(count >> 16), p[2] = uint8_t(count >> 8), p[3] = uint8_t(count);
        std::copy(entries.begin(), entries.end(), p.begin() + 4);
        return p;
    };
    Bytes stszPayload;
    // A uniform size of zero says that a table of individual sizes follows. This field precedes
    // the count, so `counted` does not fit here.
    put32(stszPayload, 0);
    put32(stszPayload, n);
    stszPayload.insert(stszPayload.end(), stsz.begin(), stsz.end());

    Bytes entryFields;  // visual sample entry fields
    // The fixed fields must come to exactly 78 bytes, because the reader looks for child boxes
    // such as 'avcC' right behind them.
    zeros(entryFields, 6);
    put16(entryFields, 1);
    zeros(entryFields, 16);
    put16(entryFields, 320);
    put16(entryFields, 240);
    put32(entryFields, 0x00480000);
    put32(entryFields, 0x00480000);
    put32(entryFields, 0);
    put16(entryFields, 1);
    zeros(entryFields, 32);
    put16(entryFields, 24);
    put16(entryFields, 0xFFFF);
    Bytes stsd;
    put32(stsd, 1);
    // An H.264 entry with a configuration of no parameter sets.
    Bytes avcC = {1, 0x64, 0, 0x1F, 0xFF, 0xE0, 0};
    avcC = box("avcC", avcC);
    entryFields.insert(entryFields.end(), avcC.begin(), avcC.end());
    Bytes entry = box("avc1", entryFields);
    stsd.insert(stsd.end(), entry.begin(), entry.end());

    Bytes mvhd;
    put32(mvhd, 0), put32(mvhd, 0), put32(mvhd, 1000), put32(mvhd, n);
    put32(mvhd, 0x00010000), put16(mvhd, 0x0100), zeros(mvhd, 10);
    // The identity matrix: 0x00010000 is 1.0 in 16.16 fixed point, and 0x40000000 is 1.0 in the
    // 2.30 format of the last column.
    for (uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) put32(mvhd, v);
    zeros(mvhd, 24), put32(mvhd, 2);
    Bytes tkhd;
    put32(tkhd, 0), put32(tkhd, 0), put32(tkhd, 1), put32(tkhd, 0), put32(tkhd, n);
    zeros(tkhd, 8), put16(tkhd, 0), put16(tkhd, 0), put16(tkhd, 0), put16(tkhd, 0);
    for (uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) put32(tkhd, v);
    put32(tkhd, 320u << 16), put32(tkhd, 240u << 16);
    Bytes mdhd;
    // The duration is a 32-bit field; n * 1000 reaches 10^9 for a million samples and would wrap
    // above about 4.29 million.
    put32(mdhd, 0), put32(mdhd, 0), put32(mdhd, 25000), put32(mdhd, n * 1000), put16(mdhd, 0x55C4), put16(mdhd, 0);
    Bytes hdlr;
    // Six bytes of "Video" include the terminating zero that ends the handler name.
    put32(hdlr, 0), putText(hdlr, "vide", 4), zeros(hdlr, 12), putText(hdlr, "Video", 6);
    Bytes vmhd;
    zeros(vmhd, 8);
    Bytes dref;
    put32(dref, 1);
    // Flag 1 says the media data is in this same file, so the box carries no location.
    Bytes url = fullBox("url ", 1, {});
    dref.insert(dref.end(), url.begin(), url.end());

    const uint32_t chunkCount = uint32_t(chunkSamples.size());
    // Only the chunk offsets vary between the two calls; everything else is captured and comes out
    // the same.
    auto buildMoov = [&](const Bytes& stcoEntries) {
        Bytes stbl = box("stbl", {fullBox("stsd", 0, stsd), fullBox("stts", 0, counted(runs, stts)),
                                  fullBox("ctts", 0, counted(n, ctts)), fullBox("stss", 0, counted(syncCount, stss)),
                                  fullBox("stsc", 0, counted(chunkCount, stsc)), fullBox("stsz", 0, stszPayload),
                                  fullBox("stco", 0, counted(chunkCount, stcoEntries))});
        Bytes moov =
            box("moov", {fullBox("mvhd", 0, mvhd),
                         box("trak", {fullBox("tkhd", 3, tkhd),
                                      box("mdia", {fullBox("mdhd", 0, mdhd), fullBox("hdlr", 0, hdlr),
                                                   box("minf", {fullBox("vmhd", 1, vmhd),
                                                                box("dinf", {fullBox("dref", 0, dref)}), stbl})})})});
        return std::make_pair(moov, stbl.size());
    };

    Bytes ftyp;
    putText(ftyp, "isom", 4), put32(ftyp, 512), putText(ftyp, "isommp42", 8);
    ftyp = box("ftyp", ftyp);

    // Chunk offsets need the size of moov, which does not depend on their values.
    Bytes placeholder(size_t(chunkCount) * 4, 0);
    const size_t moovSize = buildMoov(placeholder).first.size();
    // The first sample lies behind 'ftyp', 'moov' and the 8-byte 'mdat' header, so the write order
    // below must stay the same.
    uint64_t pos = ftyp.size() + moovSize + 8;
    uint32_t sample = 0;
    for (uint32_t c = 0; c < chunkCount; c++) {
        put32(stco, uint32_t(pos));
        // `sample` runs on across chunks. The first chunk holds sizes 1 to 10, so the second
        // starts 55 bytes after it.
        for (uint32_t s = 0; s < chunkSamples[c]; s++) pos += sampleSize(sample++);
    }
    auto [moov, stblSize] = buildMoov(stco);

    Synthetic out;
    // The process id keeps runs going on at the same time from overwriting each other's files.
    out.path = (fs::temp_directory_path() /
                ("kelvane_track_bench_" + std::to_string(::getpid()) + "_" + std::to_string(n) + ".mp4"))
                   .string();
    out.tableBytes = stblSize;
    std::ofstream f(out.path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(ftyp.data()), std::streamsize(ftyp.size()));
    f.write(reinterpret_cast<const char*>(moov.data()), std::streamsize(moov.size()));
    Bytes mdatHeader;
    put32(mdatHeader, uint32_t(8 + mdatSize));
    putText(mdatHeader, "mdat", 4);
    f.write(reinterpret_cast<const char*>(mdatHeader.data()), 8);
    Bytes data;
    for (uint32_t i = 0; i < n; i++) data.insert(data.end(), sampleSize(i), uint8_t(i));
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    // The stream is closed as the function returns, so the file is complete before a caller opens
    // it.
    return made.files.emplace(n, out).first->second;
}

// The file opened through the file object, with its one track.
struct Opened {
    MP4File file;
    MP4Track* track = nullptr;

    explicit Opened(const std::string& path) {
        // An exception from here leaves the constructor, and openOrSkip turns it into a skipped
        // benchmark.
        file.Read(path.c_str());
        track = file.GetTrack(file.FindTrackId(0));
    }
};

// On failure `out` stays as it was, the error is recorded in `state`, and the caller must return
// at once. The library throws exceptions by pointer, so the handler deletes them after taking the
// message.
bool openOrSkip(benchmark::State& state, std::unique_ptr<Opened>& out, const std::string& path) {
    try {
        out = std::make_unique<Opened>(path);
    } catch (Exception* x) {
        state.SkipWithError(x->msg().c_str());
        delete x;
        return false;
    } catch (std::exception& x) {
        state.SkipWithError(x.what());
        return false;
    }
    return true;
}

void BM_TrackOpen(benchmark::State& state) {
    // Made before the loop, so that writing the file is not timed.
    const Synthetic& syn = syntheticFile(uint32_t(state.range(0)));
    size_t heap = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        // Declared inside the loop, so each iteration opens afresh and the time includes closing
        // and freeing the file.
        std::unique_ptr<Opened> opened;
        if (!openOrSkip(state, opened, syn.path)) return;
        // Taken while the file is still open; the value of the last iteration is the one reported.
        heap = mallinfo2().uordblks - before;
        benchmark::DoNotOptimize(opened->track->GetNumberOfSamples());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["tableBytes"] = double(syn.tableBytes);
    state.counters["heapBytes"] = double(heap);
}

// Every sample's offset, decoding time, composition offset and sync flag, in
// order.
void BM_TrackSequentialLookups(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    std::unique_ptr<Opened> opened;
    // Opened once outside the loop, which leaves only the look-ups in the timing.
    if (!openOrSkip(state, opened, syntheticFile(n).path)) return;
    MP4Track& track = *opened->track;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (MP4SampleNumber id = 1; id <= n; id++) {
            MP4TimeValue start = 0;
            MP4DurationValue duration = 0;
            track.GetSampleTimes(id, &start, &duration);
            // Adding up every result keeps the compiler from dropping any of the calls; the sum
            // itself means nothing.
            sum += track.GetSampleFileOffset(id) + start + duration + track.GetSampleRenderingOffset(id) +
                   track.IsSyncSample(id);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Every sample read into one buffer, in order.
void BM_TrackSequentialReads(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    std::unique_ptr<Opened> opened;
    if (!openOrSkip(state, opened, syntheticFile(n).path)) return;
    MP4Track& track = *opened->track;
    uint8_t buffer[64];
    for (auto _ : state) {
        try {
            for (MP4SampleNumber id = 1; id <= n; id++) {
                // Both are passed by address and may be changed by the call, so the buffer and its
                // capacity are set again for every sample.
                uint8_t* p = buffer;
                uint32_t size = sizeof(buffer);
                track.ReadSample(id, &p, &size);
            }
        } catch (Exception* x) {
            state.SkipWithError(x->msg().c_str());
            delete x;
            return;
        }
        // Makes the compiler treat the bytes in `buffer` as used.
        benchmark::ClobberMemory();
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// Runs with 10^4, 10^5 and 10^6 samples. Complexity() without an argument picks the best-fitting
// growth curve from the N that each run sets.
BENCHMARK(BM_TrackOpen)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_TrackSequentialLookups)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_TrackSequentialReads)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
