/*
 * Describes a media track as RTP packets in a new hint track. For each sample it opens a hint,
 * adds packets that refer to slices of the sample, and writes the hint with the sample's duration
 * and sync flag. The first call that fails ends the work, and a hint track added by then stays in
 * the file.
 */
#include "rtpPacketiser.h"

#include <algorithm>

namespace kelvane::test {

std::string hintMediaTrack(MP4FileRef h, MP4TrackNumber media, RtpPacking packing, MP4TrackNumber& hint,
                           uint8_t& payload) {
    const bool aac = packing == RtpPacking::aac;
    hint = MP4AddHintTrack(h, media);
    if (hint == MP4_NO_TRACK) return "MP4AddHintTrack failed";
    payload = 0xFF;  // the library picks the first dynamic number
    // Indexed by RtpPacking, so the order must follow the enum.
    static constexpr const char* kNames[] = {"mpeg4-generic", "MP4V-ES", "H264"};
    if (!MP4SetHintTrackRtpPayload(h, hint, kNames[int(packing)], &payload, 0, aac ? "2" : nullptr, true,
                                   packing != RtpPacking::h264))
        return "MP4SetHintTrackRtpPayload failed";
    // 1460 - 12 - 4 = 1444 bytes for AAC, 1448 otherwise.
    const uint32_t room = kMaxRtpPacket - kRtpHeader - (aac ? kAuHeaders : 0);
    const MP4SampleNumber samples = MP4GetTrackNumberOfSamples(h, media);
    for (MP4SampleNumber id = 1; id <= samples; id++) {
        const std::string at = " at sample " + std::to_string(id);
        const uint32_t size = MP4GetSampleSize(h, media, id);
        if (!MP4AddRtpHint(h, hint)) return "MP4AddRtpHint failed" + at;
        if (packing == RtpPacking::mpeg4Video && id == 1 && !MP4AddRtpESConfigurationPacket(h, hint))
            return "MP4AddRtpESConfigurationPacket failed";
        // With 1448 bytes of room, 3000 bytes become 1448, 1448 and 104. An empty sample gets a
        // hint without sample packets.
        for (uint32_t offset = 0; offset < size; offset += room) {
            const uint32_t length = std::min(room, size - offset);
            if (!MP4AddRtpPacket(h, hint, offset + length == size, 0)) return "MP4AddRtpPacket failed" + at;
            if (aac) {
                // A frame of 371 bytes gives 0x0B and 0x98: 371 >> 5 is 11, and the low five bits,
                // 19, move up by 3.
                const uint8_t au[kAuHeaders] = {0x00, 0x10, static_cast<uint8_t>(size >> 5),
                                                static_cast<uint8_t>((size & 0x1F) << 3)};
                if (!MP4AddRtpImmediateData(h, hint, au, kAuHeaders)) return "MP4AddRtpImmediateData failed" + at;
            }
            if (!MP4AddRtpSampleData(h, hint, id, offset, length)) return "MP4AddRtpSampleData failed" + at;
        }
        if (!MP4WriteRtpHint(h, hint, MP4GetSampleDuration(h, media, id), MP4GetSampleSync(h, media, id)))
            return "MP4WriteRtpHint failed" + at;
    }
    return "";
}

}  // namespace kelvane::test
