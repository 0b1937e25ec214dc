// New files built through the file object's track management, and copies
// into them: bare tracks with a chosen sample entry, an 'avc1' entry, samples
// and edits copied from a track of a real file, and a re-mux of a whole file
// through the file object (the internal counterpart of remuxDriver.h).
// Library failures pass through as its `Exception*`.
#pragma once

#include <cstdint>
#include <string>

#include "bytes.h"
#include "impl.h"
#include "mp4track.h"
#include "testsupport.h"

namespace kelvane::test {

constexpr uint32_t kLargeData = 0x01;   // create flag: 64-bit 'mdat' and 'co64'
constexpr uint32_t kLargeTimes = 0x02;  // create flag: version-1 headers

// A file being created in a fresh scratch folder.
struct NewFile {
    std::string path;
    mp4lib::impl::MP4File file;

    explicit NewFile(uint32_t createFlags = 0, const std::string& name = "out.mp4") : path(scratchPath(name)) {
        file.Create(path.c_str(), createFlags);
    }

    // A bare track of the type and media time scale, with a sample entry of
    // the given type when one is named (reading samples needs one).
    mp4lib::impl::MP4Track& addTrack(const char* type = "vide", uint32_t timeScale = 1000, const char* entry = nullptr);

    uint64_t get(mp4lib::impl::MP4Track& track, const char* path) {
        return file.GetTrackIntegerProperty(track.GetId(), path);
    }
};

// Appends a sample entry of the type to the track's 'stsd'.
mp4lib::impl::MP4Atom* addSampleEntry(mp4lib::impl::MP4File& file, mp4lib::impl::MP4Track& track, const char* type);

// Gives the track an 'avc1' entry like the source track's: its size and a copy
// of its 'avcC'.
void copyAvc1Entry(mp4lib::impl::MP4File& dst, mp4lib::impl::MP4Track& track, mp4lib::impl::MP4File& src,
                   uint32_t srcTrackId);

// Copies every sample of one track to the end of another, with its times,
// rendering offset, sync flag and dependency flags.
void copySamples(mp4lib::impl::MP4Track& src, mp4lib::impl::MP4Track& dst);

// Copies the edit list of one track to another.
void copyEdits(mp4lib::impl::MP4File& srcFile, mp4lib::impl::MP4Track& src, mp4lib::impl::MP4File& dstFile,
               mp4lib::impl::MP4Track& dst);

// A sample of n bytes holding its own number.
inline Bytes numberedSample(uint32_t n, uint32_t id) { return Bytes(n, uint8_t(id)); }

// Re-muxes every track of `in` into a new file `out` through the file object:
// a track of the same kind with the same codec configuration, language and
// edit list, then every sample with CopySample. Returns the library's failure,
// or "" when it succeeded.
std::string remux(const std::string& in, const std::string& out, uint32_t createFlags = 0);

}  // namespace kelvane::test
