// The tests' stand-in for the muxer; see importerMux.h.
#include "importerMux.h"

#include "VXAudioTrack.h"
#include "VXSubtitleTrack.h"
#include "VXVideoTrack.h"
#include "codecConfig.h"
#include "trackUtilities.h"

#include <cstring>
#include <typeinfo>

namespace kelvane::test {

using namespace muxer;

namespace {

uint8_t slot(const std::vector<uint8_t>& cookie, int i) {
    uint64_t value = 0;
    std::memcpy(&value, cookie.data() + 8 * i, 8);
    return uint8_t(value);
}

void addParameterSets(MP4FileRef file, MP4TrackNumber id, const std::vector<uint8_t>& avcC) {
    size_t p = 6;
    auto take = [&](bool sps) {
        if (p + 2 > avcC.size()) return false;
        const size_t length = size_t(avcC[p]) << 8 | avcC[p + 1];
        if (p + 2 + length > avcC.size()) return false;
        if (sps)
            MP4AddH264SequenceParameterSet(file, id, avcC.data() + p + 2, uint16_t(length));
        else
            MP4AddH264PictureParameterSet(file, id, avcC.data() + p + 2, uint16_t(length));
        p += 2 + length;
        return true;
    };
    for (int n = avcC[5] & 0x1F; n > 0; --n)
        if (!take(true)) return;
    if (p >= avcC.size()) return;
    int pps = avcC[p++];
    for (; pps > 0; --pps)
        if (!take(false)) return;
}

MP4TrackNumber outputTrack(MP4FileRef file, VXFileImporter& importer, VXTrack& track, std::string& why) {
    const auto cookie = importer.magicCookieForTrack(track);
    const uint32_t ts = uint32_t(importer.timescaleForTrack(track));
    const std::type_info& kind = typeid(track);
    if (kind == typeid(VXVideoTrack) && track.format == "H.264") {
        if (!cookie || cookie->size() < 7) return why = "no AVC configuration", 0;
        const VXSize size = importer.sizeForTrack(track);
        const MP4TrackNumber id = MP4AddH264VideoTrack(file, ts, MP4_NO_DURATION, uint16_t(size.width),
                                                       uint16_t(size.height), (*cookie)[1], (*cookie)[2],
                                                       (*cookie)[3], (*cookie)[4] & 3);
        addParameterSets(file, id, *cookie);
        return id;
    }
    if (kind == typeid(VXAudioTrack) && track.needConversion) return why = "no audio converter yet", 0;
    if (kind == typeid(VXAudioTrack) && track.format == "AAC") {
        const MP4TrackNumber id = MP4AddAudioTrack(file, ts, 1024, 0x40);
        if (cookie && !cookie->empty()) MP4SetTrackESConfiguration(file, id, cookie->data(), uint32_t(cookie->size()));
        return id;
    }
    if (kind == typeid(VXAudioTrack) && track.format == "AC-3") {
        if (!cookie || cookie->size() < 48) return why = "no AC-3 configuration", 0;
        return MP4AddAC3AudioTrack(file, ts, slot(*cookie, 0), slot(*cookie, 1), slot(*cookie, 2), slot(*cookie, 3),
                                   slot(*cookie, 4), slot(*cookie, 5));
    }
    if (kind == typeid(VXSubtitleTrack) && track.format == "VobSub") {
        if (!cookie || cookie->size() < 64) return why = "no palette", 0;
        const MP4TrackNumber id = MP4AddSubpicTrack(file, ts, 640, 480);
        std::vector<uint8_t> palette;
        for (size_t i = 0; i < 16; ++i) {
            uint32_t rgb = 0;
            std::memcpy(&rgb, cookie->data() + 4 * i, 4);
            const uint32_t yuv = rgb2yuv(rgb);
            palette.insert(palette.end(), {0, uint8_t(yuv >> 16), uint8_t(yuv >> 8), uint8_t(yuv)});
        }
        MP4SetTrackESConfiguration(file, id, palette.data(), uint32_t(palette.size()));
        return id;
    }
    if (kind == typeid(VXSubtitleTrack) && track.needConversion) {
        track.format = "3GPP Text";
        return MP4AddSubtitleTrack(file, ts, 640, 72);
    }
    return why = "no output track for format \"" + track.format + "\"", 0;
}

}  // namespace

ImporterMux muxImporter(VXFileImporter& importer, const std::string& out) {
    ImporterMux result;
    MP4FileRef file = MP4Create(out.c_str(), 0);
    if (!file) return result.error = "cannot create " + out, result;
    for (const auto& track : importer.tracksArray()) {
        track->sourceId = track->Id;
        track->Id = 0;
        track->needConversion = trackNeedConversion(track->format);
        std::string why;
        const MP4TrackNumber id = outputTrack(file, importer, *track, why);
        result.trackIds.push_back(id);
        if (!id) {
            result.log.push_back("track " + std::to_string(track->sourceId) + " (" + track->format + "): " + why);
            continue;
        }
        MP4SetTrackDurationPerChunk(file, id, importer.timescaleForTrack(*track) / 8);
        track->Id = id;
        importer.setActiveTrack(*track);
    }
    while (auto sample = importer.copyNextSample()) {
        if (sample->sampleSourceTrack) {
            result.error = "a sample for a converter reached the writer";
            continue;
        }
        if (!MP4WriteSample(file, sample->sampleTrackId, sample->sampleData.data(), uint32_t(sample->sampleSize()),
                            sample->sampleDuration, MP4DurationValue(sample->sampleOffset), sample->sampleIsSync))
            result.error = "sample write failed";
        ++result.samples[sample->sampleTrackId];
    }
    importer.cleanUp(file);
    if (!MP4Close(file, 0) && result.error.empty()) result.error = "close failed";
    return result;
}

}  // namespace kelvane::test
