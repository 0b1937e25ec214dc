// DVD bitmap subtitles to 3GPP text by OCR; see QXVobSubConverter.h.
#include "converters/QXVobSubConverter.h"

#include "VXFileImporter.h"
#include "codecConfig.h"
#include "converters/QXOCRWrapper.h"
#include "subtitles/subtitleSamples.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <pthread.h>

#include <cstdio>
#include <cstring>

namespace kelvane::muxer {

namespace {

// Blank picture around the text: the recognizer reads glyphs that touch the
// border badly.
constexpr int ocrMargin = 10;

// Big-endian read with no bounds check, so the caller must know that `at + 1` lies inside the
// span. Bytes 07 EC give 2028.
uint32_t be16(std::span<const uint8_t> d, std::size_t at) { return uint32_t(d[at]) << 8 | d[at + 1]; }

// One unit's picture as grey for the recognizer: each index's colour composited
// over black (its alpha), the mean of its three components (so a palette with
// red and blue exchanged reads the same), inverted to dark text on white.
std::vector<uint8_t> greyPicture(const AVSubtitleRect& rect, const uint32_t (&palette)[4], int& width, int& height) {
    // The margin is added on both sides, so a 100 x 40 picture becomes 120 x 60. The fill of 255
    // is the same white that a transparent index gets, so the margin blends into the ground.
    width = rect.w + 2 * ocrMargin;
    height = rect.h + 2 * ocrMargin;
    std::vector<uint8_t> grey(std::size_t(width) * std::size_t(height), 255);
    uint8_t shade[4];
    for (int i = 0; i < 4; ++i) {
        const uint32_t c = palette[i];
        const uint32_t mean = ((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) / 3;
        // An opaque white index (mean 255, alpha 255) gives 0, black; alpha 0 gives 255 whatever
        // the colour; white at alpha 136 gives 119.
        shade[i] = static_cast<uint8_t>(255 - mean * (c >> 24) / 255);
    }
    for (int y = 0; y < rect.h; ++y) {
        // Rows are stepped by the decoder's line size, which may be wider than the picture. The
        // mask below keeps every index inside the four shades.
        const uint8_t* row = rect.data[0] + std::ptrdiff_t(y) * rect.linesize[0];
        uint8_t* out = grey.data() + std::size_t(y + ocrMargin) * std::size_t(width) + ocrMargin;
        for (int x = 0; x < rect.w; ++x) out[x] = shade[row[x] & 3];
    }
    return grey;
}

}  // namespace

// Gathers one subtitle unit from MPEG program stream packets, joining the payloads of one
// substream until the size announced in the unit's first two bytes is reached. A negative
// `streamId` takes the first substream met. Malformed or cut-off data ends the walk early: the
// bytes gathered so far stay in `out`, their count is returned, and `used` is left unwritten.
std::size_t ExtractVobSubPacket(std::vector<uint8_t>& out, std::span<const uint8_t> data, std::size_t* used,
                                int streamId) {
    out.clear();
    const std::size_t length = data.size();
    std::size_t pos = 0;
    std::size_t unitSize = 0;
    bool complete = false;
    while (pos < length && !complete) {
        if (length - pos < 6 || data[pos] != 0 || data[pos + 1] != 0 || data[pos + 2] != 1) return out.size();
        const uint8_t id = data[pos + 3];
        if (id == 0xBA) {  // pack header
            if (length - pos < 14) return out.size();
            // The low three bits of the last fixed byte count the stuffing bytes that follow the
            // 14-byte pack header.
            pos += 14 + (data[pos + 13] & 7);
            continue;
        }
        // The length field counts what follows the 6-byte packet start. A field of 2028 after a
        // 14-byte pack header ends the packet at 14 + 6 + 2028 = 2048.
        const std::size_t packetEnd = pos + 6 + be16(data, pos + 4);
        if (id == 0xBE || id == 0xBF) {  // padding, private stream 2
            pos = packetEnd;
            continue;
        }
        if (id != 0xBD || packetEnd > length || packetEnd - pos < 9) return out.size();
        const std::size_t headerLength = data[pos + 8];
        // Nine fixed bytes, the optional header, then one substream byte come before the payload.
        // With a header length of 5 the substream byte is at `pos + 14` and the payload starts at
        // `pos + 15`; the check below also covers the read of that byte.
        const std::size_t payload = pos + 10 + headerLength;
        if (payload > packetEnd) return out.size();
        const int subStream = data[pos + 9 + headerLength] & 0x1F;
        if (streamId < 0) streamId = subStream;
        if (subStream == streamId) {
            out.insert(out.end(), data.begin() + std::ptrdiff_t(payload), data.begin() + std::ptrdiff_t(packetEnd));
            // The size may itself be split between packets, so it is read only once two bytes have
            // been gathered.
            if (unitSize == 0 && out.size() >= 2) unitSize = be16(out, 0);
            complete = unitSize != 0 && out.size() >= unitSize;
        }
        pos = packetEnd;
    }
    // A skipped padding packet may claim to end past the data, hence the limit.
    if (used) *used = std::min(pos, length);
    return out.size();
}

// Reads the forced flag, colours and contrast from the unit's first control sequence only. A unit
// too short, or an offset past its end, gives the defaults.
SpuControl readSpuControl(std::span<const uint8_t> unit, const uint32_t (&palette)[16]) {
    SpuControl control;
    if (unit.size() < 4) return control;
    // Bytes 2 and 3 hold the offset of the control sequence, whose first four bytes (its time and
    // the offset of the next one) are skipped. An offset of 256 puts the first command at 260.
    std::size_t pos = be16(unit, 2) + 4;
    bool walking = true;
    while (walking && pos < unit.size()) {
        const uint8_t command = unit[pos++];
        switch (command) {
        case 0x00: control.forced = true; break;
        case 0x01:
        case 0x02: break;  // start and stop display
        case 0x03:
        case 0x04: {
            if (unit.size() - pos < 2) {
                walking = false;
                break;
            }
            // Operand bytes 32 10 give nibbles 3, 2, 1, 0, which go to colours 3, 2, 1, 0. Colour
            // fills the low 24 bits and contrast the top 8, so the two commands may come in either
            // order. The factor spreads a nibble over the alpha byte: 15 becomes 0xFF, 8 becomes
            // 0x88.
            const uint8_t nibbles[4] = {uint8_t(unit[pos] >> 4), uint8_t(unit[pos] & 15), uint8_t(unit[pos + 1] >> 4),
                                        uint8_t(unit[pos + 1] & 15)};
            // From the high nibble: emphasis 2, emphasis 1, pattern, background.
            for (int i = 0; i < 4; ++i)
                control.colours[3 - i] += command == 0x03 ? (palette[nibbles[i]] & 0xFFFFFF) : nibbles[i] * 0x11000000u;
            (command == 0x03 ? control.hasColour : control.hasContrast) = true;
            pos += 2;
            break;
        }
        // Operands of commands that are not needed must still be stepped over, or they would be
        // read as commands.
        case 0x05: pos += 6; break;
        case 0x06: pos += 4; break;
        case 0xFF: walking = false; break;
        // The operand length of an unknown command is not known, so the walk cannot go on; what
        // was read before it is kept.
        default:
            std::fprintf(stderr, "!! Unknown control sequence 0x%02x  aborting (offset %zx)\n", command, pos - 1);
            walking = false;
        }
    }
    for (uint32_t& colour : control.colours)
        if ((colour >> 24) == 0) colour = 0;
    return control;
}

std::shared_ptr<QXVobSubConverter> QXVobSubConverter::make(VXTrack& track, std::optional<VXError>*) {
    std::optional<std::vector<uint8_t>> cookie;
    if (track.importer()) cookie = track.importer()->magicCookieForTrack(track);
    return make(cookie.value_or(std::vector<uint8_t>{}), track.language());
}

// Null when the decoder is missing or does not open. On success the converter owns the context and
// frees it in its destructor.
std::shared_ptr<QXVobSubConverter> QXVobSubConverter::make(std::vector<uint8_t> paletteCookie, std::string language) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context || avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        std::fprintf(stderr, "Error opening DVD subtitle decoder\n");
        return nullptr;
    }
    return std::shared_ptr<QXVobSubConverter>(
        new QXVobSubConverter(context, std::move(paletteCookie), std::move(language)));
}

QXVobSubConverter::QXVobSubConverter(AVCodecContext* context, std::vector<uint8_t> paletteCookie, std::string language)
    : avContext_(context), srcMagicCookie_(std::move(paletteCookie)),
      ocr_(std::make_unique<QXOCRWrapper>(std::move(language))) {
    // Started in the constructor's body, once the context, the palette and the recognizer that the
    // thread uses are in place.
    decoderThread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "VobSub Decoder");
        decoderThreadMainRoutine();
    });
}

// The thread works through the samples still queued before it ends, so this can block for their
// recognition. The context is freed only after the join because `convert` uses it.
QXVobSubConverter::~QXVobSubConverter() {
    setDone(true);
    if (decoderThread_.joinable()) decoderThread_.join();
    avcodec_free_context(&avContext_);
}

void QXVobSubConverter::setOutputTrack(uint64_t trackId) {
    std::lock_guard<std::mutex> hold(lock_);
    trackId_ = trackId;
}

void QXVobSubConverter::addSample(std::unique_ptr<VXSampleBuffer> sample) {
    std::lock_guard<std::mutex> hold(lock_);
    inputSamplesBuffer_.push_back(std::move(sample));
    changed_.notify_all();
}

// A sample stays queued while it is being converted, so this turns true only when the decoder
// thread has finished with all it was given.
bool QXVobSubConverter::needMoreSample() {
    std::lock_guard<std::mutex> hold(lock_);
    return inputSamplesBuffer_.empty();
}

// Null means that nothing is waiting now, not that the end is reached; `encoderDone` tells that,
// and it can be true while finished samples still wait here.
std::unique_ptr<VXSampleBuffer> QXVobSubConverter::copyEncodedSample() {
    std::lock_guard<std::mutex> hold(lock_);
    if (outputSamplesBuffer_.empty()) return nullptr;
    auto sample = std::move(outputSamplesBuffer_.front());
    outputSamplesBuffer_.pop_front();
    return sample;
}

// Any call ends the input, whatever the argument; samples already queued are still converted.
void QXVobSubConverter::setDone(bool) {
    std::lock_guard<std::mutex> hold(lock_);
    fileReaderDone_ = true;
    changed_.notify_all();
}

bool QXVobSubConverter::encoderDone() {
    std::lock_guard<std::mutex> hold(lock_);
    return encoderDone_;
}

// Returns as soon as the caller can act: a sample to fetch, an empty input queue to fill, or the
// end.
void QXVobSubConverter::waitForOutput() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold,
                  [this] { return !outputSamplesBuffer_.empty() || inputSamplesBuffer_.empty() || encoderDone_; });
}

void QXVobSubConverter::decoderThreadMainRoutine() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return !inputSamplesBuffer_.empty() || fileReaderDone_; });
        // Empty after the wait means that the reader is done, so the loop ends only once the input
        // is used up.
        if (inputSamplesBuffer_.empty()) break;
        // Only this thread removes input, so the oldest stays while it is read.
        const VXSampleBuffer* sample = inputSamplesBuffer_.front().get();
        // Recognition is slow and must not block the caller, and `convert` takes this same lock
        // itself, so holding it here would deadlock.
        hold.unlock();
        std::unique_ptr<VXSampleBuffer> text = convert(*sample);
        hold.lock();
        outputSamplesBuffer_.push_back(std::move(text));
        inputSamplesBuffer_.pop_front();
        changed_.notify_all();
    }
    // Set after the last result is queued, so a caller that sees it knows nothing more will be
    // added.
    encoderDone_ = true;
    changed_.notify_all();
}

// Turns one stored sample into one text sample of the same duration. Input that cannot be read or
// decoded gives an empty subtitle instead of being dropped, so the track's timing holds. Runs on
// the decoder thread with the lock released.
std::unique_ptr<VXSampleBuffer> QXVobSubConverter::convert(const VXSampleBuffer& sample) {
    uint32_t trackId;
    {
        std::lock_guard<std::mutex> hold(lock_);
        trackId = static_cast<uint32_t>(trackId_);
    }
    const auto empty = [&] { return copyEmptySubtitleSample(trackId, sample.sampleDuration); };
    const std::span<const uint8_t> bytes = sample.sampleData;
    if (bytes.size() <= 3) return empty();

    // The bare unit.
    std::vector<uint8_t> unit;
    if (sample.sampleIsCompressed) {
        std::size_t size = 0;
        if (!DecompressZlib(unit, size, bytes)) return empty();
        unit.resize(size);
        // A unit starts with its own size, written here from the decompressed length: 2748 bytes
        // give 0A BC.
        unit[0] = uint8_t(size >> 8);
        unit[1] = uint8_t(size);
    } else if (bytes[0] != 0 || bytes[1] != 0) {
        // Program stream data starts with 00 00 01, while a bare unit starts with its non-zero
        // size, so the first two bytes tell them apart.
        unit.assign(bytes.begin(), bytes.end());
    } else if (ExtractVobSubPacket(unit, bytes, nullptr, -1) == 0) {
        return empty();
    }
    if (unit.size() < 4) return empty();

    // The decoder reads up to its padding past the unit.
    codecData_.assign(unit.begin(), unit.end());
    codecData_.resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    AVPacket* packet = av_packet_alloc();
    if (!packet) return empty();
    // The packet only borrows these bytes; freeing it leaves `codecData_` alone.
    packet->data = codecData_.data();
    packet->size = static_cast<int>(std::min<std::size_t>(unit.size(), INT32_MAX));
    AVSubtitle subtitle{};
    int gotSubtitle = 0;
    const int result = avcodec_decode_subtitle2(avContext_, &subtitle, &gotSubtitle, packet);
    av_packet_free(&packet);
    if (result < 0 || !gotSubtitle) {
        std::fprintf(stderr, "Error decoding DVD subtitle %d / %ld\n", result, static_cast<long>(unit.size()));
        // A unit the decoder keeps as the start of a longer one would spoil the next.
        avcodec_flush_buffers(avContext_);
        if (gotSubtitle) avsubtitle_free(&subtitle);
        return empty();
    }

    uint32_t palette[16] = {};
    // A short cookie leaves the remaining entries zero: 20 bytes fill five of the sixteen.
    std::memcpy(palette, srcMagicCookie_.data(), std::min(srcMagicCookie_.size(), sizeof palette));
    const SpuControl control = readSpuControl(unit, palette);

    // Every picture of the unit, read in turn.
    std::string text;
    // Separates a unit without a usable bitmap, which gives an empty subtitle, from one whose
    // picture yielded no text, which still goes through `copySubtitleSample` with its forced flag.
    bool pictured = false;
    for (unsigned i = 0; i < subtitle.num_rects; ++i) {
        const AVSubtitleRect* rect = subtitle.rects[i];
        if (!rect || rect->type != SUBTITLE_BITMAP || !rect->data[0] || rect->w <= 0 || rect->h <= 0) continue;
        pictured = true;
        uint32_t colours[4] = {};
        // The unit's own colours serve only when both colour and contrast were given, as either
        // alone is half a colour. Otherwise the decoder's palette is used, at most four entries of
        // it.
        if (control.hasColour && control.hasContrast)
            std::copy(std::begin(control.colours), std::end(control.colours), colours);
        else if (rect->data[1])
            std::memcpy(colours, rect->data[1], sizeof(uint32_t) * std::min(4, std::max(rect->nb_colors, 0)));
        int width = 0, height = 0;
        const std::vector<uint8_t> grey = greyPicture(*rect, colours, width, height);
        const std::optional<std::string> read = ocr_->performOCR(grey.data(), width, height, width);
        if (read && !read->empty()) text += (text.empty() ? "" : "\n") + *read;
    }
    avsubtitle_free(&subtitle);
    if (!pictured) return empty();
    return copySubtitleSample(trackId, text, sample.sampleDuration, control.forced);
}

}  // namespace kelvane::muxer
