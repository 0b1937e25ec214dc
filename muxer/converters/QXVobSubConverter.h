// Turns a DVD bitmap subtitle track ("VobSub") into 3GPP text by optical
// character recognition. Each input sample, one sub-picture unit (bare, zlib-
// compressed, or wrapped in MPEG program-stream packets), is decoded by
// libavcodec's DVD subtitle decoder, coloured from the track's 16-entry
// palette (the importer's cookie: 16 native 32-bit RGB entries) and the unit's
// colour and contrast commands, read by QXOCRWrapper, and becomes one text
// sample of the same duration, with a 'frcd' box when the unit is forced.
// Decoding and recognition run on the thread "VobSub Decoder".
//
// Failures: `make` gives none when the decoder cannot be opened. Every input
// sample gives exactly one output sample, so the text keeps the source's
// timing: an empty one when the sample is too short, cannot be unwrapped
// (lengths and offsets are checked against the bytes) or decoded, or shows
// no picture.
#pragma once

#include "VXConverter.h"
#include "VXTrack.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <span>
#include <thread>

struct AVCodecContext;

namespace kelvane::muxer {

class QXOCRWrapper;

class QXVobSubConverter : public VXConverter {
public:
    // The converter of `track`, with the palette its importer gives.
    static std::shared_ptr<QXVobSubConverter> make(VXTrack& track, std::optional<VXError>* error);
    // The same from a palette cookie and the track's English language name.
    static std::shared_ptr<QXVobSubConverter> make(std::vector<uint8_t> paletteCookie, std::string language);
    ~QXVobSubConverter() override;

    void setOutputTrack(uint64_t trackId) override;
    void addSample(std::unique_ptr<VXSampleBuffer> sample) override;
    bool needMoreSample() override;
    std::unique_ptr<VXSampleBuffer> copyEncodedSample() override;
    void setDone(bool done) override;
    bool encoderDone() override;
    void waitForOutput() override;

private:
    QXVobSubConverter(AVCodecContext* context, std::vector<uint8_t> paletteCookie, std::string language);
    void decoderThreadMainRoutine();
    std::unique_ptr<VXSampleBuffer> convert(const VXSampleBuffer& sample);

    AVCodecContext* avContext_;
    std::vector<uint8_t> srcMagicCookie_;
    std::unique_ptr<QXOCRWrapper> ocr_;
    std::vector<uint8_t> codecData_;  // the working buffer: one unit and the decoder's padding

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<VXSampleBuffer>> inputSamplesBuffer_;
    std::deque<std::unique_ptr<VXSampleBuffer>> outputSamplesBuffer_;
    bool fileReaderDone_ = false;
    bool encoderDone_ = false;
    uint64_t trackId_ = 0;
    std::thread decoderThread_;
};

// Collects the sub-picture unit of sub-stream `streamId` (-1: the first met)
// from MPEG program-stream packets into `out`; returns the bytes collected.
// `used` gets the bytes walked when the walk ended at the data's end or a
// complete unit. Packet lengths that run past the data end the walk.
std::size_t ExtractVobSubPacket(std::vector<uint8_t>& out, std::span<const uint8_t> data, std::size_t* used,
                                int streamId);

// What the first control sequence of a unit says: forced display, and the four
// colours (background, pattern, emphasis 1, emphasis 2) as alpha-red-green-
// blue values from the palette and the contrast, when both commands appear.
struct SpuControl {
    bool forced = false;
    bool hasColour = false;
    bool hasContrast = false;
    uint32_t colours[4] = {0, 0, 0, 0};
};
// Walks the first control sequence of `unit` with `palette`; offsets past the
// unit end the walk.
SpuControl readSpuControl(std::span<const uint8_t> unit, const uint32_t (&palette)[16]);

}  // namespace kelvane::muxer
