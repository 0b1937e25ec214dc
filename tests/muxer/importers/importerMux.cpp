// Test tooling: an importer's samples written into an MP4 file; see importerMux.h.
#include "importerMux.h"

#include "VXFile.h"

#include <mp4lib/mp4lib.h>

#include <cstring>
#include <memory>

namespace kelvane::test {

using namespace kelvane::muxer;

namespace {

uint64_t le64(const std::vector<uint8_t>& b, size_t i) {
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = v << 8 | b[i * 8 + k];
    return v;
}

// A new destination track for `track`, or 0 (with the reason) when it has none.
MP4TrackNumber addTrack(MP4FileRef file, VXFileImporter& importer, VXTrack& track, std::string& why) {
    const auto cookie = importer.magicCookieForTrack(track);
    const uint32_t timescale = static_cast<uint32_t>(importer.timescaleForTrack(track));
    if (track.format == "H.264") {
        const std::vector<uint8_t>& c = cookie.value_or(std::vector<uint8_t>{});
        if (c.size() < 7) return why = "no avcC", 0;
        const VXSize size = importer.sizeForTrack(track);
        const MP4TrackNumber id = MP4AddH264VideoTrack(file, timescale, MP4_NO_DURATION, uint16_t(size.width),
                                                       uint16_t(size.height), c[1], c[2], c[3], 3);
        size_t pos = 5;
        for (int kind = 0; kind < 2 && pos < c.size(); ++kind) {
            const int count = kind == 0 ? (c[pos] & 0x1F) : c[pos];
            ++pos;
            for (int n = 0; n < count && pos + 2 <= c.size(); ++n) {
                const uint16_t len = uint16_t(c[pos] << 8 | c[pos + 1]);
                pos += 2;
                if (pos + len > c.size()) return why = "avcC set past its end", 0;
                if (kind == 0)
                    MP4AddH264SequenceParameterSet(file, id, &c[pos], len);
                else
                    MP4AddH264PictureParameterSet(file, id, &c[pos], len);
                pos += len;
            }
        }
        return id;
    }
    if (track.format == "AAC") {
        if (!cookie) return why = "no AudioSpecificConfig", 0;
        const MP4TrackNumber id = MP4AddAudioTrack(file, timescale, 1024, 0x40);
        MP4SetTrackESConfiguration(file, id, cookie->data(), uint32_t(cookie->size()));
        return id;
    }
    if (track.format == "AC-3") {
        if (!cookie || cookie->size() != 48) return why = "no AC-3 configuration", 0;
        const std::vector<uint8_t>& c = *cookie;
        return MP4AddAC3AudioTrack(file, timescale, uint8_t(le64(c, 0)), uint8_t(le64(c, 1)), uint8_t(le64(c, 2)),
                                   uint8_t(le64(c, 3)), uint8_t(le64(c, 4)), uint8_t(le64(c, 5)));
    }
    return 0;
}

}  // namespace

std::string muxImporter(VXFileImporter& importer, const std::string& out) {
    MP4FileRef file = MP4Create(out.c_str(), 0);
    if (!file) return "MP4Create failed";
    std::string why;
    for (const auto& track : importer.tracksArray()) {
        if (track->needConversion) continue;
        const MP4TrackNumber id = addTrack(file, importer, *track, why);
        if (!why.empty()) break;
        if (!id) continue;
        track->Id = id;
        importer.setActiveTrack(*track);
    }
    if (why.empty()) {
        while (auto sample = importer.copyNextSample()) {
            if (!MP4WriteSample(file, sample->sampleTrackId, sample->sampleData.data(),
                                uint32_t(sample->sampleData.size()), sample->sampleDuration,
                                uint64_t(sample->sampleOffset), sample->sampleIsSync)) {
                why = "MP4WriteSample failed";
                break;
            }
        }
    }
    if (why.empty() && !importer.cleanUp(file)) why = "cleanUp failed";
    MP4Close(file, 0);
    return why;
}

std::string muxThroughFileModel(const std::string& source, const std::string& out) {
    std::optional<VXError> error;
    std::shared_ptr<VXFileImporter> importer = VXFileImporter::create(source, &error);
    if (!importer) return error ? error->description : "no importer";
    VXFile file;
    for (const auto& track : importer->tracksArray()) file.addTrack(track, importer);
    if (const auto tags = importer->metadata()) file.metadata().mergeMetadata(*tags);
    if (!file.writeToUrl(out, {}, &error)) return error ? error->description : "write failed";
    return "";
}

}  // namespace kelvane::test
