// Reads arbitrary bytes as an MP4 file into the box tree, looks a few paths up,
// dumps the tree and writes every top-level box but the media data back into
// memory; then opens the same bytes through the file object and reads every
// sample of every track, with its times and flags, a fragment of each, every
// chunk, and every hint of a hint track with its RTP packets. Any crash, hang,
// leak or undefined behaviour is a finding; the library's own exceptions are
// the expected answer to a bad file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "MemoryFile.h"
#include "impl.h"
#include "platform/io/File.h"

using namespace mp4lib::impl;
using mp4lib::platform::io::File;
using mp4lib::platform::io::FileProvider;

namespace {

void exercise(MP4File& file, size_t inputSize) {
    // A read that fails leaves the atoms read before the failure in the tree:
    // that partial tree must be as safe to use as a whole one.
    try {
        file.ReadAtomTree();
    } catch (Exception* x) {
        (void)x->msg();
        delete x;
    }
    MP4RootAtom* root = file.GetRootAtom();
    if (!root) return;

    // Path look-ups over whatever the tree holds.
    static const char* const kPaths[] = {
        "moov.mvhd",
        "moov.trak[1].mdia.minf",
        "moov.*[0]",
        "moov.mvex.trex.trackId",
        "moov.trak.tref.chap.entries[0].trackId",
        "*.*.*.*",
        "moov.udta.meta.ilst",
        "moof[2].traf.tfhd",
        "moov.iods.audioProfileLevelId",
    };
    for (const char* path : kPaths) {
        file.FindAtom(path);
        MP4Property* property = nullptr;
        uint32_t index = 0;
        root->FindProperty(path, &property, &index);
    }

    root->Dump(0, true);

    // Written back into memory (the buffer grows as needed).
    file.EnableMemoryBuffer(nullptr, uint64_t(inputSize) + 4096);
    try {
        for (uint32_t i = 0; i < root->GetNumberOfChildAtoms(); i++) {
            MP4Atom* atom = root->GetChildAtom(i);
            if (ATOMID(atom->GetType()) != ATOMID("mdat")) atom->Write();
        }
    } catch (Exception*) {
        file.DisableMemoryBuffer();
        throw;
    }
    file.DisableMemoryBuffer();
}

// Samples and chunks read per track at most: a table can claim billions of
// empty samples in a few bytes, and each read is cheap but not free.
constexpr uint32_t kMaxReadsPerTrack = 20000;

// Calls f, ending the failure it raises the expected way.
template <typename F>
void tolerate(F&& f) {
    try {
        f();
    } catch (Exception* x) {
        (void)x->msg();
        delete x;
    }
}

void readTrack(MP4Track& track) {
    tolerate([&] { (void)track.GetMaxSampleSize(); });
    tolerate([&] { (void)track.GetTotalOfSampleSizes(); });
    tolerate([&] { (void)track.GetFixedSampleDuration(); });
    tolerate([&] { (void)track.GetNextSyncSample(1); });

    uint32_t samples = 0;
    tolerate([&] { samples = track.GetNumberOfSamples(); });
    if (samples > kMaxReadsPerTrack) samples = kMaxReadsPerTrack;
    for (MP4SampleNumber id = 1; id <= samples; id++) {
        tolerate([&] {
            uint8_t* bytes = nullptr;
            uint32_t size = 0;
            MP4TimeValue start = 0;
            MP4DurationValue duration = 0, rendering = 0;
            bool sync = false, hasFlags = false;
            uint32_t flags = 0;
            track.ReadSample(id, &bytes, &size, &start, &duration, &rendering, &sync, &hasFlags, &flags);
            MP4Free(bytes);
        });
        tolerate([&] {
            uint8_t part[4];
            track.ReadSampleFragment(id, 1, sizeof(part), part);
        });
    }
    // Backwards, so the look-up caches start over.
    for (MP4SampleNumber id = samples; id >= 1; id--) tolerate([&] { (void)track.GetSampleFileOffset(id); });

    uint32_t chunks = 0;
    tolerate([&] { chunks = track.GetNumberOfChunks(); });
    if (chunks > kMaxReadsPerTrack) chunks = kMaxReadsPerTrack;
    for (uint32_t chunkId = 1; chunkId <= chunks; chunkId++) {
        tolerate([&] {
            uint8_t* chunk = nullptr;
            uint32_t size = 0;
            track.ReadChunk(chunkId, &chunk, &size);
            MP4Free(chunk);
        });
        tolerate([&] { (void)track.GetChunkTime(chunkId); });
    }
}

// Hints read per hint track at most, and packets built per hint.
constexpr uint32_t kMaxHintsPerTrack = 2000;
constexpr uint16_t kMaxPacketsPerHint = 64;

// Every hint of a hint track with its packets, built with and without a
// buffer of the caller's (whose capacity the packet must respect).
void readHints(MP4File& file, MP4Track& track) {
    auto* hintTrack = dynamic_cast<MP4RtpHintTrack*>(&track);
    if (!hintTrack) return;
    const uint32_t id = track.GetId();
    tolerate([&] { (void)file.GetHintTrackReferenceTrackId(id); });
    tolerate([&] { (void)file.GetRtpTimestampStart(id); });
    tolerate([&] {
        char* name = nullptr;
        char* params = nullptr;
        uint8_t number = 0;
        uint16_t size = 0;
        file.GetHintTrackRtpPayload(id, &name, &number, &size, &params);
        MP4Free(name);
        MP4Free(params);
    });
    uint32_t hints = 0;
    tolerate([&] { hints = track.GetNumberOfSamples(); });
    if (hints > kMaxHintsPerTrack) hints = kMaxHintsPerTrack;
    for (MP4SampleNumber hint = 1; hint <= hints; hint++) {
        uint16_t packets = 0;
        bool read = false;
        tolerate([&] {
            file.ReadRtpHint(id, hint, &packets);
            read = true;
        });
        if (!read) continue;
        for (uint16_t p = 0; p < packets && p < kMaxPacketsPerHint; p++) {
            tolerate([&] { (void)file.GetRtpPacketBFrame(id, p); });
            tolerate([&] { (void)file.GetRtpPacketTransmitOffset(id, p); });
            tolerate([&] {
                uint8_t* bytes = nullptr;
                uint32_t size = 0;
                file.ReadRtpPacket(id, p, &bytes, &size, 0x12345678, true, true);
                MP4Free(bytes);
            });
            tolerate([&] {
                uint8_t buffer[64];
                uint8_t* bytes = buffer;
                uint32_t size = sizeof buffer;
                file.ReadRtpPacket(id, p, &bytes, &size, 0, false, true);
            });
        }
    }
}

// The whole file through the file object, every track and every sample.
void readThroughFileObject(const std::string& path) {
    MP4File file;
    try {
        file.Read(path.c_str());
    } catch (Exception* x) {
        (void)x->msg();
        delete x;
        return;
    }
    uint32_t tracks = 0;
    tolerate([&] { tracks = file.GetNumberOfTracks(); });
    for (uint32_t i = 0; i < tracks; i++) {
        MP4Track* track = nullptr;
        tolerate([&] { track = file.GetTrack(file.FindTrackId(static_cast<uint16_t>(i))); });
        if (track) {
            readTrack(*track);
            readHints(file, *track);
        }
    }
    tolerate([&] { file.Close(); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Payloads of unknown boxes beyond 64 bytes are held by reference, so the
    // fuzzer reaches both ways of holding them.
    MP4Atom::SetRawPayloadMemoryLimit(64);
    // The dump and the branches taken at verbose levels run; LogMute keeps the
    // lines from being printed.
    log.setVerbosity(MP4_LOG_VERBOSE2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryFile input("fuzz_read_mp4");
    input.store(data, size);

    LogMute mute;
    MP4File file;
    File* platformFile = new File(input.path, FileProvider::MODE_READ);
    if (platformFile->open()) {
        delete platformFile;
        return 0;
    }
    file.AttachFile(platformFile);
    try {
        exercise(file, size);
    } catch (Exception* x) {
        // The expected answer to a bad file: a message naming the failure.
        (void)x->msg();
        delete x;
    }

    readThroughFileObject(input.path);
    return 0;
}
