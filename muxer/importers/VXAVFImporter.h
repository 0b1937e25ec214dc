// The importer of QuickTime movies (".mov") and MPEG-2 transport streams
// (".m2ts", ".mts"), read through FFmpeg's libavformat, which stays inside this
// importer: it describes the tracks (format names, sizes, channels, languages,
// names, decoder configurations), the chapters (a VXChapterTrack in place of
// the movie's chapter text track) and the movie's metadata, hands
// out the samples of the active tracks from a reader thread (a queue of at most
// 300), and after muxing copies the movie's edit lists into the new file.
//
// A movie's samples come as stored (its edit lists are not applied; `cleanUp`
// copies them, read through the MP4 library); a transport stream's H.264 comes
// with 4-byte NAL lengths in place of start codes and an avcC built from its
// parameter sets, its ADTS AAC as raw frames with their AudioSpecificConfig,
// and each stream's timestamps start at 0 (`cleanUp` then writes edits that put
// each track's first frame where it plays in the source, counted from the start
// of all its pictures and sounds, taken or not: a track whose first frames were
// lost starts late, and so it stays in place beside a picture read from another
// file that starts where the source starts). Sample durations are the distance
// to the stream's next sample, so that a gap keeps its place. Where a
// transport stream's clock jumps (recordings joined, a clock that restarts),
// its streams' times after the jump are moved as one to follow those before
// it, on or back: every frame is kept, in order, picture and sound together,
// and nothing counts as lost (VXTransportTimeline.h, which watches the clock
// of every picture and sound of the stream, taken or not).
//
// Formats are named in the framework's vocabulary; "MP3" is named "Mp3" and
// "HE-AAC" "AAC", so that MP3 goes to the audio converter and HE-AAC is
// carried as AAC. A track of a format that neither the muxer nor a converter
// takes (timecode, MPEG-2 video, ...) is left out with a line on standard
// error, so that it cannot fail the whole write. A track whose format is
// converted is marked needConversion;
// its `converterSource()` then holds its `AVCodecParameters` (a
// VXAVFConverterSource, freed with the track) for the converter, and its samples carry the track as
// `sampleSourceTrack`.
//
// Failures: a file libavformat cannot open gives an importer without tracks
// and with empty metadata (and, when asked for, the error "Failed to open the
// file", code 100, from the factory); a reader that cannot open the file ends
// at once; a packet that cannot be taken (NAL units that do not parse, no
// time, an ADTS header the filter refuses) is left out and counted as lost
// (VXFileImporter.h); a read that fails before the file's end, a movie's
// sample the file holds only part of, and a movie whose sample tables place
// samples past the file's end (a file cut off) end the samples with a read
// failure (code 100). A transport stream's damage goes on: a frame FFmpeg
// marks as damaged (AV_PKT_FLAG_CORRUPT, transport packets of it missing) is
// handed on as it came and counted as damaged (the 188 bytes of the one
// transport packet it lost at least count as lost); frames
// missing altogether, a gap in a stream's decoding times of a frame or more
// (a sound's frame length, a picture's mean frame duration), are counted as
// lost, their bytes reckoned at the stream's mean packet size, and placed by
// the decoding times around them; frames missing before a stream's first
// leave no trace but its late start (VXTransportTimeline.h finds both).
// Both count toward the twentieth, past
// which the samples end with a read failure, and the muxer tells them in one
// line a track, with the source's times from its start. FFmpeg's own notes
// on a damaged file (one a packet) are never shown.
#pragma once

#include "VXThreadedImporter.h"

#include <memory>
#include <string>
#include <vector>

struct AVCodecParameters;

namespace kelvane::muxer {

// The FFmpeg codec parameters of a converted track's stream, kept for its
// converter; `parameters()` is none when FFmpeg could not copy them.
class VXAVFConverterSource : public VXConverterSource {
public:
    explicit VXAVFConverterSource(const AVCodecParameters& parameters);
    ~VXAVFConverterSource() override;
    VXAVFConverterSource(const VXAVFConverterSource&) = delete;
    VXAVFConverterSource& operator=(const VXAVFConverterSource&) = delete;

    const AVCodecParameters* parameters() const { return parameters_; }

private:
    AVCodecParameters* parameters_ = nullptr;
};

class VXAVFImporter : public VXThreadedImporter {
public:
    // The factory's maker: none, with the error "Failed to open the file"
    // (code 100), for a file libavformat cannot open.
    static std::unique_ptr<VXFileImporter> make(const std::string& path, std::optional<VXError>* error, void* delegate);

    ~VXAVFImporter() override;

    // Whether libavformat opened the file.
    bool isOpen() const;

    uint64_t timescaleForTrack(const VXTrack& track) override;
    VXSize sizeForTrack(const VXTrack& track) override;
    std::optional<std::vector<uint8_t>> magicCookieForTrack(const VXTrack& track) override;
    void setActiveTrack(VXTrack& track) override;
    bool cleanUp(MP4FileRef destination) override;

    // The framework's format name of a media subtype (a four-character code
    // such as "avc1", "aach", ".mp3"); "Unknown" for any other, "" for none.
    static std::string formatForSubtype(const std::string& subtype);
    // The 48-byte AC-3 configuration (fscod, bsid, bsmod, acmod, lfeon,
    // bit_rate_code as 64-bit little-endian numbers) of a stream with that
    // sample rate, channel count, channel bitmap (bit 3 the LFE, bit 8 the
    // centre surround) and bit rate (0 when unknown).
    static std::vector<uint8_t> ac3Config(uint32_t sampleRate, uint32_t channels, uint64_t bitmap, int64_t bitRate);
    // The decoder configuration of an "alac" track from what the file holds: a
    // 36-byte 'alac' atom or a longer QuickTime cookie loses its wrapping.
    static std::vector<uint8_t> alacConfig(const std::vector<uint8_t>& stored);
    // An avcC from the Annex B parameter sets in `annexB` (every SPS and PPS,
    // in order); none without both.
    static std::optional<std::vector<uint8_t>> avcCFromAnnexB(const std::vector<uint8_t>& annexB);

protected:
    // Made as a VXReading<VXAVFImporter> (see VXThreadedImporter.h).
    VXAVFImporter(const std::string& path, void* delegate);

    void fillMovieSampleBuffer() override;

private:
    void placeTransportStreamTracks(MP4FileRef destination);

    struct Impl;
    class Reading;
    std::unique_ptr<Impl> impl_;
    std::vector<VXTrack*> activeTracks_;
};

}  // namespace kelvane::muxer
