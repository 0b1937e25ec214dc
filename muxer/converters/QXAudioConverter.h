// Turns the samples of an audio track an MP4 file cannot carry as they are
// (PCM, Vorbis, FLAC, MP3, TrueHD; also AAC, ALAC, AC-3, DTS) into AAC. A
// decoder thread ("Audio Decoder") decodes with FFmpeg into interleaved float
// PCM, mixes it down to mono or stereo when the track asks for it, and writes
// it into a byte ring; an encoder thread ("AAC Encoder") reads the ring in
// 1,024-frame blocks and encodes with FFmpeg's AAC encoder at the user's bit
// rate ("QXAudioBitrate" kbit/s per output channel, 80 when unset, clamped
// into the encoder's range). A gap in the source's sample times (a stream with
// a dropout) is kept as the muxer keeps it for audio carried as it is: the AAC
// packet that ends where the gap starts lasts over it (at most 2^32 - 1 in the
// track's time scale), the sound after it stays with the picture, and the
// track's edit spans it; differences within VXGapTolerance are no gap. The
// muxer drives it through VXConverter. Packets, PCM and encoded packets go
// from thread to thread in bounded batches, so a thread is woken once per
// batch, not per packet (`handOffs` counts).
//
// What it holds is bounded in bytes whatever the size of a sample (a PCM
// block may be tens of megabytes): a large PCM sample goes to the decoder in
// slices of whole sample frames, so the decoded PCM, its float conversion and
// its mixdown stay small; a large compressed sample goes to FFmpeg as it is
// (moved once, for a moment, when its bytes leave no room after them for
// FFmpeg's 64 bytes of padding); each sample is dropped as soon as its bytes
// are no longer needed, and the muxer hands over nothing more while the
// decoder holds a large one or while many encoded packets wait for it
// (`peakHeld` tells).
//
// Failures: `create` gives none with a VXError (code 130) when FFmpeg has no
// decoder for the format (the text names the decoder) or it cannot be opened.
// A sample the decoder refuses (damaged bytes) is no failure: it is left
// out, the sound after it keeps its place (a gap as above; silence in place
// of refused samples before the first frame decoded), and it is told
// (`takeRefusedSamples`) for the caller to count as lost. An encoding error,
// or a decoder out of memory, stops both threads: `encoderDone` turns true
// and `failure` says what went wrong, so the caller can fail the run instead
// of writing a track with a gap.
#pragma once

#include "VXAudioTrack.h"
#include "VXConverter.h"
#include "VXUserDefaults.h"

#include <mp4lib/mp4lib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::muxer {

inline constexpr const char* QXMonoMixdown = "QXMonoMixdown";
inline constexpr const char* QXStereoMixdown = "QXStereoMixdown";
inline constexpr const char* QXDolbyMixdown = "QXDolbyMixdown";
inline constexpr const char* QXDolbyPlIIMixdown = "QXDolbyPlIIMixdown";

// The mixdown code of a mixdown name for `inputChannels` channels: 0 (keep
// every channel) for an unknown name, for mono from 1 channel and for the
// two-channel mixdowns from 2 channels or fewer.
int QXMixdownCode(const std::string& mixdownType, uint32_t inputChannels);

// The FFmpeg decoder that reads a source format ("Flac" -> "flac"); empty for
// a format with none.
std::string QXDecoderNameForFormat(const std::string& sourceFormat);

// The AAC bit rate in bit/s for `kbitPerChannel` (0: 80) and a channel count,
// clamped into the encoder's range at that sample rate.
int64_t QXAacBitrate(int64_t kbitPerChannel, uint32_t channels, double sampleRate);

class QXAudioConverter : public VXConverter {
public:
    // What the converter needs to know of its source.
    struct Source {
        std::string format;           // the importer's codec name ("Flac", "True HD", ...)
        std::string decoderName;      // an FFmpeg decoder overriding the one of the format
        uint64_t timescale = 0;       // of the source track and of the output track
        uint32_t channels = 0;        // as the source declares them (the decoder's count wins)
        std::vector<uint8_t> cookie;  // the decoder's configuration (Matroska CodecPrivate, ASC, ...)
    };

    // A converter for `track` of its importer, running; none with the error set.
    static std::unique_ptr<QXAudioConverter> create(VXAudioTrack& track, const std::string& mixdownType,
                                                    std::optional<VXError>* error);
    static std::unique_ptr<QXAudioConverter> create(const Source& source, const std::string& mixdownType,
                                                    int64_t kbitPerChannel, std::optional<VXError>* error);
    // Whether `track` can be converted (FFmpeg has its decoder and takes its
    // configuration), without starting anything; false with the error set.
    static bool canConvert(VXAudioTrack& track, std::optional<VXError>* error);
    ~QXAudioConverter() override;

    void setOutputTrack(uint64_t trackId) override;
    void addSample(std::unique_ptr<VXSampleBuffer> sample) override;
    bool needMoreSample() override;
    std::unique_ptr<VXSampleBuffer> copyEncodedSample() override;
    void setDone(bool done) override;
    bool encoderDone() override;
    void waitForOutput() override;
    std::vector<uint8_t> magicCookie() override;
    std::optional<VXError> failure() override;
    std::vector<VXRefusedSample> takeRefusedSamples() override;
    // Stores the AudioSpecificConfig and an edit that hides the encoder's
    // priming samples and its padding at the end; edits the importer already
    // placed are moved past the priming instead.
    void finishOutputTrack(MP4FileRef file, uint32_t trackId) override;

    // How the threads handed over: the packets given to the converter, the
    // packets it handed out, and how often a waiting thread (the muxer's
    // included) was woken. Samples go over in batches, so there are far
    // fewer wake-ups than packets.
    struct HandOffs {
        uint64_t packetsIn = 0, packetsOut = 0, wakeUps = 0;
    };
    HandOffs handOffs() const;

    // The most bytes the converter held at once: of the samples given to it
    // and not yet dropped (waiting, or with the decoder), and of its buffers
    // for one step of decoding (the bytes copied for the decoder, the decoded
    // frame, its float conversion and its mixdown). The ring (a fixed size)
    // is apart.
    struct Held {
        uint64_t sampleBytes = 0, bufferBytes = 0;
    };
    Held peakHeld() const;

    // The output's channel count, once known (after the first decoded frame).
    uint32_t outputChannelCount() const;
    int64_t bitrate() const;

    // ---- Component look-up ----
    // Where the platform's decoder components would be installed, over two
    // base folders: "/" for the system and the home folder for the user
    // (tests set others). Kept to explain a missing decoder on systems that
    // have such components; no macOS component exists here, so `create`
    // names the missing FFmpeg decoder instead.
    enum ComponentType { QuickTimeComponent = 0, CoreAudioComponent = 1, FrameworkComponent = 2 };
    enum InstallStatus { NotInstalled = 1, InstalledOlder = 3, InstalledCurrent = 5 };
    // Sets the system and user base folders; an empty text restores the default.
    static void setInstallationBasePaths(std::string system, std::string user);
    static std::string installationBasePath(bool user);
    static std::string quickTimeComponentDir(bool user);  // base + "Library/QuickTime"
    static std::string coreAudioComponentDir(bool user);  // base + "Library/Audio/Plug-Ins/Components"
    static std::string frameworkComponentDir(bool user);  // base + "Library/Frameworks"
    // The folder of a type (ComponentType); none for another type.
    static std::optional<std::string> basePathForType(int type, bool user);
    // NotInstalled, InstalledOlder or InstalledCurrent, from "CFBundleVersion"
    // of the bundle's "Contents/Info.plist", in the user folder and then the
    // system folder (whose answer wins when both hold the bundle).
    static int installStatusForComponent(const std::string& component, int type, const std::string& version);
    // True when `format`'s decoder would come from a component that is not
    // installed ("Perian is not installed.", "XiphQT is not installed." for
    // "Flac"; code 130), with `error` set.
    static bool errorMessageForFormat(const std::string& format, std::optional<VXError>* error);

    struct State;

private:
    explicit QXAudioConverter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace kelvane::muxer
