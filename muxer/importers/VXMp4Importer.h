// The importer of MP4 files ("mp4", "m4v", "m4a"): describes the tracks of an
// existing MP4 file with the source's tags, hands out each track's time scale,
// picture size and codec configuration (avcC rebuilt from the parameter sets,
// the AudioSpecificConfig, the AC-3 'dac3' values, the ALAC cookie, the DVD
// subtitle palette in RGB), reads the active tracks' samples on a reader
// thread into a bounded queue (the tracks' samples merged in decoding-time
// order, so that a mux interleaves them and the source is read in one pass;
// progress is the share of all samples handed out), and after the mux copies
// the source tracks' edit lists to their output tracks. The samples' bytes are
// read through a window of a few MiB (VXReadWindow) with a pane for each
// track (up to four, for tracks stored one after the other), refilled from
// the lowest place where a track's next sample stands; those of a track no
// converter takes go out as slices of the window (the muxer copies them into
// its chunk from there; however long it keeps them, the window holds at most
// two buffers beyond its panes, and copies once those are pinned), the
// others are copied out of it; a sample whose
// bytes lie in another file is read by the library. Allowed to
// (allowSamplesInPlace), it reads only where the samples of a track no
// converter takes (from the size allowed) stand in the file, not their
// bytes: the library copies them into the output from there.
//
// Failures: a file the library cannot read as MP4, or a QuickTime movie,
// gives no importer and the error "The movie could not be opened." (code 100).
// A fragmented file (its samples in movie fragments, which the importer
// does not read) gives no importer and the error "The movie could not be
// opened." with that reason. A configuration that cannot be read gives none.
// A sample that cannot be read (a truncated file) ends its track: every
// complete sample before it is delivered, and `readFailure` says where it was
// cut. (A file cut later, while the library copies its samples, fails the
// muxer's write.) A sample size larger than the file or than a sample of its kind takes
// (1 MiB for audio and subtitles, 128 MiB for video) is refused the same way,
// before any memory is taken for it. Counts and lengths read from the file
// are bounded by what the file really holds.
#pragma once

#include "VXThreadedImporter.h"

#include <span>
#include <vector>

namespace kelvane::muxer {

class VXMp4Importer : public VXThreadedImporter {
public:
    static std::unique_ptr<VXFileImporter> make(const std::string& path, std::optional<VXError>* error, void* delegate);
    ~VXMp4Importer() override;

    uint64_t timescaleForTrack(const VXTrack& track) override;
    VXSize sizeForTrack(const VXTrack& track) override;
    std::optional<std::vector<uint8_t>> magicCookieForTrack(const VXTrack& track) override;
    void setActiveTrack(VXTrack& track) override;
    bool cleanUp(MP4FileRef destination) override;

    // The size of the window the samples are read through; tests make it
    // small to see it refilled. Process-wide, taken when the reader starts.
    static size_t readWindowCapacity;

protected:
    // Made as a VXReading<VXMp4Importer> (see VXThreadedImporter.h).
    VXMp4Importer(const std::string& path, void* delegate, MP4FileRef file);

private:
    void fillMovieSampleBuffer() override;

    MP4FileRef fileHandle_ = nullptr;
    uint64_t fileSize_ = 0;
    std::vector<VXTrack*> activeTracks_;
};

// The AVC decoder configuration record of an 'avc1' track of an open file,
// built from its profile, level, NAL length size and parameter sets; none
// when one of them cannot be read.
std::optional<std::vector<uint8_t>> avcConfigurationOfTrack(MP4FileRef file, MP4TrackNumber trackId);
// A DVD subtitle palette as stored in a file (big-endian Y Cb Cr entries) as
// 16 host-order RGB entries (64 bytes); entries the bytes do not hold are black.
std::vector<uint8_t> rgbPaletteOfYuv(std::span<const uint8_t> stored);

}  // namespace kelvane::muxer
