// The importer of raw H.264 elementary streams (".264", ".h264"): one video
// track whose decoder configuration comes from the stream's first sequence and
// picture parameter sets; one sample per access unit, NAL units behind 4-byte
// lengths, parameter sets, filler data and the SEI messages of types 3, 10, 11
// and 12 left out. A raw stream has no timestamps: every sample lasts one frame
// of a fixed rate (24000/1001 for the tool), and the composition offsets are
// rebuilt from the picture order counts by a model of the decoder's reorder
// buffer; `cleanUp` writes them and an edit into the destination file.
//
// Failures: a file that cannot be opened, has no sequence parameter set
// followed by a picture parameter set, or whose first sequence parameter set
// does not parse gives no importer and the error "The file could not be
// opened." (code 100). A damaged SEI unit is left out with
// the line "Error decoding sei message" on standard error; a unit whose header
// does not parse joins the access unit being gathered. A read that fails, or a
// unit longer than the reader holds (maxNalUnitSize, 64 MiB), ends the samples
// with a read failure (code 100), the picture gathered last left out. The reader thread holds at most 200 samples in
// the queue.
#pragma once

#include "VXThreadedImporter.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace kelvane::muxer {

// The decoder's reorder buffer, modelled to give each frame its output index.
struct h264_dpb_t {
    struct {
        int32_t size_min = 0;  // largest buffer position a frame was output from
        int32_t next = 0;      // decode index of the next frame added
        int32_t cnt = 0;       // frames held (at most 16)
        int32_t idx[17] = {};  // decode index of each held frame
        int32_t poc[17] = {};  // picture order count of each held frame
    } dpb;
    int32_t cnt = 0;             // frames output so far
    std::vector<int32_t> frame;  // output index of each decode index; -1 until output
};

void DpbInit(h264_dpb_t* p);
void DpbClean(h264_dpb_t* p);
void DpbUpdate(h264_dpb_t* p, bool is_forced);
void DpbFlush(h264_dpb_t* p);
void DpbAdd(h264_dpb_t* p, int32_t poc, bool is_idr);
// The composition offset of a decode index, in frames; never negative.
int32_t DpbFrameOffset(const h264_dpb_t* p, int32_t idx);

// The frame rate for a track's source id: time scale and frame duration.
struct VXFrameRate {
    uint32_t timescale;
    uint32_t frameDuration;
};
VXFrameRate h264FrameRateForSourceId(uint32_t sourceId);

// The decoder configuration built from the first sequence parameter set and
// the first picture parameter set after it, with the picture size, profile and
// level; none when the file lacks either or the sequence set does not parse.
struct VXH264Info {
    std::vector<uint8_t> avcC;
    uint32_t width = 0, height = 0;
    uint8_t profile = 0, level = 0;
};
std::optional<VXH264Info> H264Info(const std::string& path);

class VXH264Importer : public VXThreadedImporter {
public:
    // The factory's maker; never fails.
    static std::unique_ptr<VXFileImporter> make(const std::string& path, std::optional<VXError>* error, void* delegate);

    ~VXH264Importer() override;

    uint64_t timescaleForTrack(const VXTrack& track) override;
    VXSize sizeForTrack(const VXTrack& track) override;
    std::optional<std::vector<uint8_t>> magicCookieForTrack(const VXTrack& track) override;
    void setActiveTrack(VXTrack& track) override;
    bool cleanUp(MP4FileRef destination) override;

    // Samples handed to the queue so far.
    uint32_t samplesWritten() const { return samplesWritten_; }

protected:
    // Made as a VXReading<VXH264Importer> (see VXThreadedImporter.h).
    VXH264Importer(const std::string& path, void* delegate);

    void fillMovieSampleBuffer() override;

private:
    // Appends one NAL unit (start code at `unit`) behind a 4-byte length, or
    // its SEI messages without the dropped kinds.
    void appendUnit(std::vector<uint8_t>& accessUnit, const uint8_t* unit, uint32_t length);
    void appendSei(std::vector<uint8_t>& accessUnit, const uint8_t* unit, uint32_t length);

    std::optional<std::vector<uint8_t>> avcC_;
    uint32_t timescale_ = 0, mp4FrameDuration_ = 0;
    uint32_t samplesWritten_ = 0;
    h264_dpb_t h264_dpb_;
    std::vector<VXTrack*> activeTracks_;
};

}  // namespace kelvane::muxer
