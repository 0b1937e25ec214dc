// The importer of Scenarist closed-caption files (extension "scc"): one CEA-608
// track (time scale 30000) whose samples are 'cdat' boxes of the caption bytes,
// timed at 29.97 frames per second with the drop-frame correction of files
// whose time codes use ';'. A reader thread ("Closed Caption Demuxer") fills a
// queue of at most 200 samples.
//
// The captions are read when the importer is made. Failures: a file that
// cannot be read, lacks the "Scenarist_SCC V1.0" line or holds no caption
// makes `make` fail with "The file could not be opened." (code 100). A word
// that is not four hexadecimal digits gives zero bytes; a caption whose time
// code does not come after the previous one's gets a duration of 0.
#pragma once

#include "VXThreadedImporter.h"
#include "QXTextSample.h"

#include <string_view>

namespace kelvane::muxer {

class VXCCImporter : public VXThreadedImporter {
public:
    static std::unique_ptr<VXFileImporter> make(const std::string& path, std::optional<VXError>* error, void* delegate);
    ~VXCCImporter() override;

    uint64_t timescaleForTrack(const VXTrack& track) override;
    VXSize sizeForTrack(const VXTrack& track) override;
    void setActiveTrack(VXTrack& track) override;
    double progress() const override { return 100; }

protected:
    // Made as a VXReading<VXCCImporter> (see VXThreadedImporter.h).
    VXCCImporter(std::string path, void* delegate);

    void fillMovieSampleBuffer() override;

private:
    std::vector<QXTextSample> captions_;
    bool dropFrame_ = false;
    std::vector<VXTrack*> activeTracks_;
};

// The 'cdat' box of a caption line: two bytes per word of four hex digits.
std::vector<uint8_t> closedCaptionBox(std::string_view caption);

// Reads the two hex digits (either case) into `byte`; false, the byte
// unchanged, when one is not a hex digit.
bool ParseByte(const char* digits, uint8_t* byte);

// The captions of a Scenarist text: timestamps in frames (30 per second of the
// time code) and the caption words; `dropFrame` is set when a time code uses ';'.
// None without the header line.
std::optional<std::vector<QXTextSample>> parseScenarist(std::string_view text, bool* dropFrame);

// The duration in frames of each caption (after an empty lead-in of the first
// timestamp when that is not 0, returned as the first entry) for captions at
// `timestamps`.
std::vector<uint64_t> closedCaptionDurations(const std::vector<uint64_t>& timestamps, bool dropFrame);

}  // namespace kelvane::muxer
