// The importer of text subtitle files: SRT (extension "srt") and SAMI ("smi",
// its first class of paragraphs) become one 3GPP text track (time scale 1000,
// alternate group 2, the language the file name gives). The whole file is
// parsed when the importer is made; samples are cut from the parsed lines on
// demand, without overlaps, gaps becoming empty samples. An SRT cue with a
// time the track's 32-bit millisecond clock cannot hold (past 1193:02:47,295)
// is dropped with a line on standard error naming it.
//
// Failures: a file that cannot be read, one without any cue (an empty one, a
// stray byte), or another extension makes `make` fail with "The file could not
// be opened." (code 100).
#pragma once

#include "VXFileImporter.h"
#include "subtitles/QXSubSerializer.h"

namespace kelvane::muxer {

class VXSrtImporter : public VXFileImporter {
public:
    static std::unique_ptr<VXFileImporter> make(const std::string& path, std::optional<VXError>* error, void* delegate);

    uint64_t timescaleForTrack(const VXTrack& track) override;
    VXSize sizeForTrack(const VXTrack& track) override;
    void setActiveTrack(VXTrack& track) override;
    std::unique_ptr<VXSampleBuffer> copyNextSample() override;
    double progress() const override { return 100; }

private:
    VXSrtImporter(std::string path, void* delegate);

    QXSubSerializer ss_;
    bool sami_ = false;  // lines carry SSA markup to turn into tags
    std::vector<VXTrack*> activeTracks_;
};

}  // namespace kelvane::muxer
