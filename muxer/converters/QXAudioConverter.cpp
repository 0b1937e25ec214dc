// The audio converter: FFmpeg decoding on one thread, FFmpeg's AAC encoder on
// another, a byte ring of float PCM between them; see QXAudioConverter.h.
#include "converters/QXAudioConverter.h"

#include "VXFileImporter.h"
#include "converters/downmix.h"
#include "converters/ffmpegPointers.h"
#include "converters/sfifo.h"
#include "trackFormats.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>

namespace kelvane::muxer {

namespace {

constexpr int aacFrame = 1024;

// The hand-offs between the threads go in batches, so that a thread is woken
// once per batch, not once per packet or frame: the decoder takes the muxer's
// packets once 32 of them (or 256 KiB) wait, the encoder takes PCM from the
// ring once 16 AAC frames of it are there, the decoder writes on into a full
// ring once a quarter of it is free, and the muxer gets encoded packets 32 at
// a time. Every batch is bounded, so the memory stays the same for any length.
constexpr size_t inputBatchPackets = 32;
constexpr size_t inputBatchBytes = 256 * 1024;
constexpr uint32_t ringBatchBlocks = 16;
constexpr size_t outputBatchPackets = 32;
// FFmpeg copies at most this much of a sample at once: a larger PCM sample (a
// block of many megabytes) goes to the decoder a slice of whole sample frames
// at a time, so that the decoded frame, its float conversion and its mixdown
// stay this small for any size of block, and a larger compressed sample goes
// as it is, its own bytes the packet's.
constexpr size_t pcmSliceBytes = 64 * 1024;
// While the decoder still holds more than two batches of samples (only a
// sample larger than a batch gets it there) the muxer hands over nothing
// more, and takes the encoded packets meanwhile: the converter holds one such
// sample at most.
constexpr size_t decoderHoldBytes = 2 * inputBatchBytes;
// Nor does the muxer hand over more while this many bytes of encoded packets
// wait for it: what waits stays this small at every hand-over, whatever a
// source's packets decode to.
constexpr size_t outputHoldBytes = 256 * 1024;

struct FormatRow {
    const char* format;
    const char* decoder;
};
// The formats the converter takes, by the importers' names, and FFmpeg's decoder
// for each. "PCM" means little-endian 16-bit unless the track names its decoder.
constexpr FormatRow decoderRows[] = {
    {formats::aac, "aac"},      {"HE-AAC", "aac"},     {formats::alac, "alac"},     {formats::vorbis, "vorbis"},
    {formats::flac, "flac"},    {formats::ac3, "ac3"}, {"E-AC-3", "eac3"},          {formats::dts, "dca"},
    {formats::mp3, "mp3float"}, {"MP3", "mp3float"},   {formats::trueHD, "truehd"}, {formats::pcm, "pcm_s16le"},
};

// The smallest and largest AAC bit rate per channel FFmpeg's encoder is given:
// below the minimum it falls apart, above the maximum a frame cannot hold the
// bits (6,144 bits per channel per 1,024 frames) at 48 kHz.
constexpr int64_t minBitratePerChannel = 16000;
constexpr int64_t maxBitratePerChannel = 320000;

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

VXError converterError(const std::string& description, const std::string& suggestion) {
    return VXError(description, suggestion, VXError::audioConverterCode);
}

// Where a decoded layout's channels sit in the QuickTime order the mixdowns
// read, and that layout's code; none for a layout the mixdowns do not know.
struct QtLayout {
    int code = 0;
    std::vector<int> position;  // FFmpeg channel index -> QuickTime position
};

std::optional<QtLayout> qtLayoutOf(const AVChannelLayout& layout) {
    const int n = layout.nb_channels;
    if (n < 1 || n > 8) return std::nullopt;
    std::vector<AVChannel> ch(n);
    for (int i = 0; i < n; ++i) ch[i] = av_channel_layout_channel_from_index(&layout, unsigned(i));
    auto has = [&](AVChannel c) { return std::find(ch.begin(), ch.end(), c) != ch.end(); };
    const bool lfe = has(AV_CHAN_LOW_FREQUENCY), fc = has(AV_CHAN_FRONT_CENTER);
    const bool front = has(AV_CHAN_FRONT_LEFT) && has(AV_CHAN_FRONT_RIGHT);
    const bool side = has(AV_CHAN_SIDE_LEFT) && has(AV_CHAN_SIDE_RIGHT);
    const bool back = has(AV_CHAN_BACK_LEFT) && has(AV_CHAN_BACK_RIGHT);
    const bool bc = has(AV_CHAN_BACK_CENTER);
    int mode, code;
    if (!front) {
        if (!fc || n != 1 + int(lfe)) return std::nullopt;
        mode = 0, code = HB_INPUT_CH_LAYOUT_MONO;
    } else if (side && back) {
        if (!fc || bc) return std::nullopt;
        mode = 7, code = HB_INPUT_CH_LAYOUT_3F4R;
    } else if (side || back) {
        if (bc) return std::nullopt;
        mode = fc ? 6 : 5, code = fc ? HB_INPUT_CH_LAYOUT_3F2R : HB_INPUT_CH_LAYOUT_2F2R;
    } else if (bc) {
        mode = fc ? 4 : 3, code = fc ? HB_INPUT_CH_LAYOUT_3F1R : HB_INPUT_CH_LAYOUT_2F1R;
    } else {
        mode = fc ? 2 : 1, code = fc ? HB_INPUT_CH_LAYOUT_3F : HB_INPUT_CH_LAYOUT_STEREO;
    }
    if (lfe) code |= HB_INPUT_CH_LAYOUT_HAS_LFE;
    if (hb_mode_channels(mode | (lfe ? HB_MODE_LFE : 0)) != n) return std::nullopt;  // a channel the layout lacks

    QtLayout out;
    out.code = code;
    for (int i = 0; i < n; ++i) {
        int role;
        switch (ch[i]) {
        case AV_CHAN_FRONT_CENTER: role = 0; break;
        case AV_CHAN_FRONT_LEFT: role = 1; break;
        case AV_CHAN_FRONT_RIGHT: role = 2; break;
        case AV_CHAN_LOW_FREQUENCY: role = 7; break;
        case AV_CHAN_BACK_CENTER: role = 3; break;
        case AV_CHAN_SIDE_LEFT: role = 3; break;
        case AV_CHAN_SIDE_RIGHT: role = 4; break;
        case AV_CHAN_BACK_LEFT: role = (side ? 5 : 3); break;
        case AV_CHAN_BACK_RIGHT: role = (side ? 6 : 4); break;
        default: return std::nullopt;
        }
        const int pos = hb_qt_chan_map.position[mode][lfe ? 1 : 0][role];
        if (pos < 0 || pos >= n) return std::nullopt;
        out.position.push_back(pos);
    }
    return out;
}

struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

// The bytes of one sample frame for a decoder of plain interleaved PCM, whose
// packets may be cut between any two frames; 0 for any other decoder (planar
// PCM, PCM with headers, compressed formats).
size_t interleavedPcmFrameBytes(const AVCodecContext& decoder) {
    switch (decoder.codec_id) {
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S8:
    case AV_CODEC_ID_PCM_ALAW:
    case AV_CODEC_ID_PCM_MULAW:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_U16LE:
    case AV_CODEC_ID_PCM_U16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_U24LE:
    case AV_CODEC_ID_PCM_U24BE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_U32LE:
    case AV_CODEC_ID_PCM_U32BE:
    case AV_CODEC_ID_PCM_S64LE:
    case AV_CODEC_ID_PCM_S64BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F64LE:
    case AV_CODEC_ID_PCM_F64BE: break;
    default: return 0;
    }
    const int bits = av_get_exact_bits_per_sample(decoder.codec_id);
    const int channels = decoder.ch_layout.nb_channels;
    if (bits <= 0 || bits % 8 || channels <= 0) return 0;
    return size_t(bits / 8) * size_t(channels);
}

// The free function of a packet buffer that is a sample's own bytes: the
// sample goes when FFmpeg drops the buffer.
void dropSample(void* sample, uint8_t*) { delete static_cast<VXSampleBuffer*>(sample); }

}  // namespace

int QXMixdownCode(const std::string& mixdownType, uint32_t inputChannels) {
    if (mixdownType == QXMonoMixdown) return inputChannels > 1 ? HB_AMIXDOWN_MONO : 0;
    if (inputChannels <= 2) return 0;
    if (mixdownType == QXStereoMixdown) return HB_AMIXDOWN_STEREO;
    if (mixdownType == QXDolbyMixdown) return HB_AMIXDOWN_DOLBY;
    if (mixdownType == QXDolbyPlIIMixdown) return HB_AMIXDOWN_DOLBYPLII;
    return 0;
}

std::string QXDecoderNameForFormat(const std::string& sourceFormat) {
    for (const FormatRow& row : decoderRows)
        if (sourceFormat == row.format) return row.decoder;
    return {};
}

int64_t QXAacBitrate(int64_t kbitPerChannel, uint32_t channels, double sampleRate) {
    const int64_t perChannel = kbitPerChannel > 0 ? kbitPerChannel * 1000 : 80000;
    // A frame holds at most 6,144 bits per channel: the ceiling falls with the rate.
    const int64_t ceiling = std::min<int64_t>(maxBitratePerChannel, int64_t(6144.0 * sampleRate / aacFrame));
    const int64_t clamped = std::clamp(perChannel, minBitratePerChannel, std::max(minBitratePerChannel, ceiling));
    return clamped * std::max<uint32_t>(channels, 1);
}

struct QXAudioConverter::State {
    Source source;
    std::string mixdownType;
    int64_t kbitPerChannel = 0;

    CodecContextPointer decoder;
    CodecContextPointer encoder;
    std::unique_ptr<SwrContext, SwrFree> toFloat;
    std::unique_ptr<hb_downmix_t> downmix;
    std::optional<QtLayout> qtLayout;
    sfifo_t fifo;

    std::mutex lock;  // guards the queues, the format and the waits
    // Each waiting thread says so (its flag, under the lock); the other side
    // wakes it only then, and only once the batch it waits for is complete,
    // and clears the flag, so that one wait costs at most one wake-up.
    std::condition_variable inputChanged, dataReady, spaceReady, outputChanged;
    bool decoderWaitsForInput = false, decoderWaitsForSpace = false, encoderWaits = false, muxerWaits = false;
    std::deque<std::unique_ptr<VXSampleBuffer>> input, output;
    size_t inputBytes = 0;                                 // of the samples in `input`
    size_t decoderBytes = 0;                               // of the samples the decoder took and still holds
    size_t outputBytes = 0;                                // of the samples in `output`
    size_t pcmFrameBytes = 0;                              // interleavedPcmFrameBytes of the decoder
    std::vector<std::unique_ptr<VXSampleBuffer>> encoded;  // the encoder's batch not yet handed out
    uint32_t ringWanted = 0;                               // bytes the encoder waits for (whole AAC frames)
    uint32_t ringRoom = 0;                                 // free bytes the decoder waits for in a full ring
    HandOffs handOffs;
    Held peak;                                 // its sampleBytes under the lock
    std::atomic<uint64_t> peakBufferBytes{0};  // written by the decoder thread alone
    size_t packetCopyBytes = 0;                // decoder thread: the bytes copied for the decoder at once
    bool fileReaderDone = false;               // no more input will come
    bool cancelled = false;
    bool formatKnown = false;  // the decoder saw its first frame
    std::atomic<bool> readerDone{false}, encoderDone{false};
    std::optional<VXError> failure;
    std::vector<uint8_t> cookie;

    std::atomic<uint64_t> trackId{0};
    uint32_t inputChannels = 0, outputChannels = 0;
    int sampleRate = 0;
    int64_t bitrate = 0;
    int priming = 0;             // encoder delay, in samples
    int frameSize = aacFrame;    // the encoder's, in samples
    uint64_t decodedFrames = 0;  // PCM frames written into the ring
    // The gaps in the source's times, in output frames: each with the ring
    // position it comes before, until the packet ending there takes it.
    std::deque<std::pair<uint64_t, uint64_t>> gaps;
    uint64_t gapFrames = 0;               // all the gaps found
    int64_t timeOrigin = AV_NOPTS_VALUE;  // decoder thread: the source's time of output frame 0
    uint64_t packetsEmitted = 0;          // encoder thread
    // Decoder thread: the sample it decodes, and whether the decoder refused
    // it (told once); the time of the first sample refused before any frame
    // was decoded (the track's time scale).
    VXRefusedSample decoding;
    bool decodingRefused = false;
    std::optional<uint64_t> refusedFirst;
    std::vector<VXRefusedSample> refused;  // under the lock: not yet taken

    std::thread decoderThread, encoderThread;

    void fail(const std::string& description) {
        std::lock_guard<std::mutex> hold(lock);
        if (!failure)
            failure = converterError("Audio Converter Error: " + description, "The audio track can not be converted");
        readerDone = true;
        wakeAll();
    }
    // Under the lock: every waiting thread, for an end (failure, cancel).
    void wakeAll() {
        for (bool* waits : {&decoderWaitsForInput, &decoderWaitsForSpace, &encoderWaits, &muxerWaits})
            if (*waits) ++handOffs.wakeUps;
        decoderWaitsForInput = decoderWaitsForSpace = encoderWaits = muxerWaits = false;
        inputChanged.notify_all();
        dataReady.notify_all();
        spaceReady.notify_all();
        outputChanged.notify_all();
    }
    // Under the lock: wakes the thread waiting on `changed` when it waits.
    void wake(bool& waits, std::condition_variable& changed) {
        if (!waits) return;
        waits = false;
        ++handOffs.wakeUps;
        changed.notify_one();
    }
    // Under the lock: waits on `changed` until `ready`, saying so in `waits`.
    template <class Ready>
    void waitUntil(std::unique_lock<std::mutex>& hold, bool& waits, std::condition_variable& changed, Ready ready) {
        while (!ready()) {
            waits = true;
            changed.wait(hold);
        }
        waits = false;
    }
    // Under the lock: notes the samples held now.
    void noteSamplesHeld() { peak.sampleBytes = std::max<uint64_t>(peak.sampleBytes, inputBytes + decoderBytes); }
    // Decoder thread: notes the buffers one step of decoding holds.
    void noteBuffersHeld(uint64_t bytes) {
        if (bytes > peakBufferBytes.load(std::memory_order_relaxed))
            peakBufferBytes.store(bytes, std::memory_order_relaxed);
    }
    // Under the lock: the decoder's batch is complete (the muxer waits then).
    bool inputFull() const { return input.size() >= inputBatchPackets || inputBytes >= inputBatchBytes; }
    // Under the lock: the muxer may hand over another sample.
    bool takesInput() const {
        return !inputFull() && decoderBytes <= decoderHoldBytes && outputBytes < outputHoldBytes;
    }
    // The muxer may hand over another sample, or has news waiting.
    bool muxerMayGoOn() const {
        return !output.empty() || encoderDone.load() || failure.has_value() || (!fileReaderDone && takesInput());
    }
    // Decoder thread: it is done with `bytes` of its samples; the muxer, held
    // back while the decoder held more than decoderHoldBytes, may go on.
    void released(size_t bytes) {
        std::lock_guard<std::mutex> hold(lock);
        const bool heldBack = decoderBytes > decoderHoldBytes;
        decoderBytes -= std::min(bytes, decoderBytes);
        if (heldBack && decoderBytes <= decoderHoldBytes) wake(muxerWaits, outputChanged);
    }
    // Hands the encoder's batch to the muxer.
    void publishEncoded() {
        if (encoded.empty()) return;
        std::lock_guard<std::mutex> hold(lock);
        handOffs.packetsOut += encoded.size();
        for (auto& sample : encoded) {
            outputBytes += sample->sampleData.size();
            output.push_back(std::move(sample));
        }
        encoded.clear();
        wake(muxerWaits, outputChanged);
    }
    bool failed() {
        std::lock_guard<std::mutex> hold(lock);
        return failure.has_value() || cancelled;
    }

    void decoderMain();
    void encoderMain();
    bool openEncoder(const AVFrame& first);
    bool process(const AVFrame& frame, std::vector<float>& pcm, std::vector<float>& mixed);
    uint64_t noteGap(const AVFrame& frame);
    bool refuse(int code);
    bool writeRing(const uint8_t* bytes, size_t count);
    bool writeSilence(uint64_t frames);
    bool decode(std::unique_ptr<VXSampleBuffer> sample, AVPacket* packet, AVFrame* frame, std::vector<float>& pcm,
                std::vector<float>& mixed);
    bool send(AVPacket* packet, AVFrame* frame, std::vector<float>& pcm, std::vector<float>& mixed);
    bool receiveFrames(AVFrame* frame, std::vector<float>& pcm, std::vector<float>& mixed);
    void emit(const AVPacket& packet);
};

namespace {

QXAudioConverter::Source sourceOf(VXAudioTrack& track) {
    QXAudioConverter::Source source;
    source.format = track.sourceFormat().empty() ? track.format() : track.sourceFormat();
    source.decoderName = track.sourceDecoder;
    source.channels = track.channels;
    if (VXFileImporter* importer = track.importer()) {
        source.timescale = importer->timescaleForTrack(track);
        if (auto cookie = importer->magicCookieForTrack(track)) source.cookie = std::move(*cookie);
    }
    if (!source.timescale) source.timescale = track.timescale();
    return source;
}

// FFmpeg's decoder for the source, opened with its configuration; none, with
// `why` said, when FFmpeg lacks it or refuses the configuration.
CodecContextPointer openDecoder(const QXAudioConverter::Source& source, std::string& why) {
    // FFmpeg's own chatter (the encoder's statistics) would mix with the
    // tool's progress lines; its errors still show.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    const std::string name = source.decoderName.empty() ? QXDecoderNameForFormat(source.format) : source.decoderName;
    if (name.empty()) return why = "Audio Converter Error: no FFmpeg decoder reads \"" + source.format + "\".", nullptr;
    const AVCodec* codec = avcodec_find_decoder_by_name(name.c_str());
    if (!codec) return why = "Audio Converter Error: the FFmpeg decoder \"" + name + "\" is missing.", nullptr;
    if (!avcodec_find_encoder_by_name("aac"))
        return why = "Audio Converter Error: the FFmpeg encoder \"aac\" is missing.", nullptr;

    CodecContextPointer decoder(avcodec_alloc_context3(codec));
    if (!decoder) return why = "Audio Converter Error.", nullptr;
    AVCodecContext* dec = decoder.get();
    if (source.timescale > 0 && source.timescale <= uint64_t(INT32_MAX)) dec->sample_rate = int(source.timescale);
    if (source.channels > 0 && source.channels <= 64) av_channel_layout_default(&dec->ch_layout, int(source.channels));
    if (!source.cookie.empty()) {
        if (source.cookie.size() > (1u << 24))
            return why = "Audio Converter Error: the decoder configuration is too large.", nullptr;
        dec->extradata = static_cast<uint8_t*>(av_mallocz(source.cookie.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!dec->extradata) return why = "Audio Converter Error.", nullptr;
        std::memcpy(dec->extradata, source.cookie.data(), source.cookie.size());
        dec->extradata_size = int(source.cookie.size());
    }
    if (const int rc = avcodec_open2(dec, codec, nullptr); rc < 0)
        return why =
                   "Audio Converter Error: the FFmpeg decoder \"" + name + "\" cannot be opened (" + avError(rc) + ").",
               nullptr;
    // What it says of each sample it refuses is not shown: the refusals are
    // told in the track's one line (VXFileImporter.h).
    dec->log_level_offset = AV_LOG_DEBUG - AV_LOG_ERROR;
    return decoder;
}

void refuse(std::optional<VXError>* error, const std::string& text) {
    if (error) *error = converterError(text, "The Audio Converter can not be initialized");
}

}  // namespace

bool QXAudioConverter::canConvert(VXAudioTrack& track, std::optional<VXError>* error) {
    std::string why;
    if (openDecoder(sourceOf(track), why)) return true;
    refuse(error, why);
    return false;
}

std::unique_ptr<QXAudioConverter> QXAudioConverter::create(VXAudioTrack& track, const std::string& mixdownType,
                                                           std::optional<VXError>* error) {
    return create(sourceOf(track), mixdownType, VXUserDefaults().audioBitrate(), error);
}

std::unique_ptr<QXAudioConverter> QXAudioConverter::create(const Source& source, const std::string& mixdownType,
                                                           int64_t kbitPerChannel, std::optional<VXError>* error) {
    std::string why;
    CodecContextPointer decoder = openDecoder(source, why);
    if (!decoder) {
        refuse(error, why);
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->source = source;
    state->mixdownType = mixdownType;
    state->kbitPerChannel = kbitPerChannel;
    state->pcmFrameBytes = interleavedPcmFrameBytes(*decoder);
    state->decoder = std::move(decoder);

    // Half a second of up to 23 channels, as the ring always had.
    const double rate = source.timescale ? double(source.timescale) : 48000.0;
    if (sfifo_init(&state->fifo, uint32_t(std::min(rate, 768000.0) * 0.5 * 4 * 23)) != 0) {
        refuse(error, "Audio Converter Error: out of memory.");
        return nullptr;
    }

    std::unique_ptr<QXAudioConverter> converter(new QXAudioConverter(std::move(state)));
    State* s = converter->state_.get();
    s->decoderThread = std::thread([s] {
        pthread_setname_np(pthread_self(), "Audio Decoder");
        s->decoderMain();
    });
    return converter;
}

QXAudioConverter::QXAudioConverter(std::unique_ptr<State> state) : state_(std::move(state)) {}

QXAudioConverter::~QXAudioConverter() {
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->cancelled = true;
        state_->wakeAll();
    }
    if (state_->decoderThread.joinable()) state_->decoderThread.join();
    if (state_->encoderThread.joinable()) state_->encoderThread.join();
}

void QXAudioConverter::setOutputTrack(uint64_t trackId) { state_->trackId = trackId; }

void QXAudioConverter::addSample(std::unique_ptr<VXSampleBuffer> sample) {
    std::lock_guard<std::mutex> hold(state_->lock);
    ++state_->handOffs.packetsIn;
    state_->inputBytes += sample ? sample->sampleData.size() : 0;
    state_->input.push_back(std::move(sample));
    state_->noteSamplesHeld();
    if (state_->inputFull()) state_->wake(state_->decoderWaitsForInput, state_->inputChanged);
}

bool QXAudioConverter::needMoreSample() {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->takesInput() || state_->failure.has_value();
}

std::unique_ptr<VXSampleBuffer> QXAudioConverter::copyEncodedSample() {
    std::lock_guard<std::mutex> hold(state_->lock);
    if (state_->output.empty()) return nullptr;
    auto sample = std::move(state_->output.front());
    state_->output.pop_front();
    state_->outputBytes -= sample->sampleData.size();
    return sample;
}

void QXAudioConverter::setDone(bool done) {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->fileReaderDone = done;
    if (done) state_->wake(state_->decoderWaitsForInput, state_->inputChanged);
}

bool QXAudioConverter::encoderDone() { return state_->encoderDone.load(std::memory_order_acquire); }

void QXAudioConverter::waitForOutput() {
    std::unique_lock<std::mutex> hold(state_->lock);
    // While feeding, room for input is news; while draining, only output is.
    state_->waitUntil(hold, state_->muxerWaits, state_->outputChanged, [this] { return state_->muxerMayGoOn(); });
}

QXAudioConverter::HandOffs QXAudioConverter::handOffs() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->handOffs;
}

QXAudioConverter::Held QXAudioConverter::peakHeld() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    Held held = state_->peak;
    held.bufferBytes = state_->peakBufferBytes.load(std::memory_order_relaxed);
    return held;
}

std::vector<uint8_t> QXAudioConverter::magicCookie() {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->cookie;
}

std::optional<VXError> QXAudioConverter::failure() {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->failure;
}

std::vector<VXRefusedSample> QXAudioConverter::takeRefusedSamples() {
    std::lock_guard<std::mutex> hold(state_->lock);
    return std::exchange(state_->refused, {});
}

uint32_t QXAudioConverter::outputChannelCount() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->outputChannels;
}

int64_t QXAudioConverter::bitrate() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->bitrate;
}

void QXAudioConverter::finishOutputTrack(MP4FileRef file, uint32_t trackId) {
    std::vector<uint8_t> cookie;
    uint64_t frames, priming;
    int rate;
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        cookie = state_->cookie;
        frames = state_->decodedFrames + state_->gapFrames;
        priming = uint64_t(state_->priming);
        rate = state_->sampleRate;
    }
    if (!cookie.empty()) MP4SetTrackESConfiguration(file, trackId, cookie.data(), uint32_t(cookie.size()));
    if (!frames || !rate) return;
    // The samples' durations are in the track's time scale: so are the edit's
    // media start and, through the movie's time scale, its duration.
    const uint32_t trackScale = MP4GetTrackTimeScale(file, trackId);
    const uint32_t movieScale = MP4GetTimeScale(file);
    if (!trackScale || !movieScale) return;
    const uint64_t start = priming * trackScale / uint64_t(rate);
    // Edits the importer placed (the source movie's own, or where a transport
    // stream's track starts) are in the source's media time, which the
    // priming delays: each moves by as much. An edit of our own beside them
    // would play the track again.
    const MP4EditNumber placed =
        MP4HaveTrackAtom(file, trackId, "edts.elst") ? MP4GetTrackNumberOfEdits(file, trackId) : 0;
    for (MP4EditNumber e = 1; e <= placed; ++e) {
        const MP4TimeValue media = MP4GetTrackEditMediaStart(file, trackId, e);
        if (media != MP4_NO_DURATION && media != 0xFFFFFFFFu)
            MP4SetTrackEditMediaStart(file, trackId, e, media + start);
    }
    if (placed) return;
    const auto length =
        uint64_t(std::min<unsigned __int128>((unsigned __int128)frames * movieScale / unsigned(rate), UINT64_MAX));
    if (start && length) MP4AddTrackEdit(file, trackId, 0, MP4TimeValue(start), length, false);
}

// ---- The decoder thread -------------------------------------------------------------

void QXAudioConverter::State::decoderMain() {
    PacketPointer packet(av_packet_alloc());
    FramePointer frame(av_frame_alloc());
    std::vector<float> pcm, mixed;
    if (!packet || !frame) fail("out of memory.");
    std::deque<std::unique_ptr<VXSampleBuffer>> batch;
    bool last = false;
    while (packet && frame && !last && !failed()) {
        {
            std::unique_lock<std::mutex> hold(lock);
            waitUntil(hold, decoderWaitsForInput, inputChanged,
                      [this] { return inputFull() || fileReaderDone || cancelled; });
            if (cancelled) break;
            batch.swap(input);
            decoderBytes += inputBytes;
            inputBytes = 0;
            last = fileReaderDone;
            if (decoderBytes <= decoderHoldBytes)
                wake(muxerWaits, outputChanged);  // the muxer may give the next samples
        }
        bool ok = true;
        for (; ok && !batch.empty(); batch.pop_front())
            ok = decode(std::move(batch.front()), packet.get(), frame.get(), pcm, mixed);
        batch.clear();
        if (!ok) break;
        if (last) {  // the end: drain the decoder
            avcodec_send_packet(decoder.get(), nullptr);
            receiveFrames(frame.get(), pcm, mixed);
        }
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        readerDone = true;
        wake(encoderWaits, dataReady);
    }
    if (encoderThread.joinable()) return;
    // No frame was ever decoded, so the encoder never started: nothing to emit.
    encoderDone = true;
    std::lock_guard<std::mutex> hold(lock);
    wake(muxerWaits, outputChanged);
}

// Hands a sample to the decoder and takes the frames it gives; false when the
// converter failed. The sample goes as soon as its bytes are no longer needed.
bool QXAudioConverter::State::decode(std::unique_ptr<VXSampleBuffer> sample, AVPacket* packet, AVFrame* frame,
                                     std::vector<float>& pcm, std::vector<float>& mixed) {
    const size_t size = sample ? sample->sampleData.size() : 0;
    if (!size) return true;
    decoding = VXRefusedSample{sample->sampleTimestamp, size, sample->sampleIsDamaged, {}};
    decodingRefused = false;
    // The sample's time goes with its frames (frame->pts), to find gaps.
    const int64_t pts =
        sample->sampleTimestamp <= uint64_t(INT64_MAX) ? int64_t(sample->sampleTimestamp) : AV_NOPTS_VALUE;
    if (size > pcmSliceBytes && !pcmFrameBytes) {
        // A large compressed sample: the packet's buffer is the sample's own
        // bytes, with FFmpeg's zeroed padding after them, and FFmpeg drops
        // the sample once it has decoded it. Bytes sized without room for
        // the padding move once into bytes that have it.
        VXSampleBytes& bytes = sample->sampleData;
        static_assert(VXDecoderPadding >= AV_INPUT_BUFFER_PADDING_SIZE);
        if (bytes.capacity() < size + AV_INPUT_BUFFER_PADDING_SIZE) {
            VXSampleBytes padded;
            padded.reserve(size + AV_INPUT_BUFFER_PADDING_SIZE);
            padded.resize(size);
            std::memcpy(padded.data(), bytes.data(), size);
            bytes.swap(padded);
        }
        bytes.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
        std::memset(bytes.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        packet->buf = av_buffer_create(bytes.data(), bytes.size(), dropSample, sample.get(), 0);
        if (!packet->buf) {
            fail("out of memory.");
            return false;
        }
        sample.release();
        packet->data = packet->buf->data;
        packet->size = int(std::min<size_t>(size, INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE));
        packet->pts = pts;
        packetCopyBytes = 0;
        const bool ok = send(packet, frame, pcm, mixed) && receiveFrames(frame, pcm, mixed);
        released(size);
        return ok;
    }
    // The whole sample, or a large PCM sample in slices of whole frames (the
    // last one with whatever is left), each at its own time. The packet does
    // not own its bytes: FFmpeg copies them as it takes it.
    const bool sliced = size > pcmSliceBytes;
    const size_t step = sliced ? pcmSliceBytes / pcmFrameBytes * pcmFrameBytes : size;
    const size_t whole = sliced ? size / pcmFrameBytes * pcmFrameBytes : size;
    for (size_t at = 0; at < size;) {
        const size_t end = whole - at > step ? at + step : size;
        packet->data = sample->sampleData.data() + at;
        packet->size = int(end - at);
        packet->pts = pts;
        if (at && pts != AV_NOPTS_VALUE && decoder->sample_rate > 0)
            packet->pts += av_rescale(int64_t(at / pcmFrameBytes), int64_t(source.timescale), decoder->sample_rate);
        packetCopyBytes = end - at;
        at = end;
        if (!send(packet, frame, pcm, mixed)) return false;
        if (at == size) {
            sample.reset();
            released(size);
        }
        if (!receiveFrames(frame, pcm, mixed)) return false;
    }
    return true;
}

// Sends a packet, taking the frames that wait first when the decoder asks;
// the packet is empty after. False when the converter failed.
bool QXAudioConverter::State::send(AVPacket* packet, AVFrame* frame, std::vector<float>& pcm,
                                   std::vector<float>& mixed) {
    int rc = avcodec_send_packet(decoder.get(), packet);
    bool ok = true;
    while (rc == AVERROR(EAGAIN) && (ok = receiveFrames(frame, pcm, mixed)))
        rc = avcodec_send_packet(decoder.get(), packet);
    av_packet_unref(packet);
    if (ok && rc < 0) ok = refuse(rc);
    return ok;
}

// The sample the decoder refused is told and left out: the sound after it
// keeps its place (noteGap). False, with the failure set, for an error that
// refuses nothing (out of memory).
bool QXAudioConverter::State::refuse(int code) {
    if (code == AVERROR(ENOMEM)) {
        fail("decoding failed (" + avError(code) + ").");
        return false;
    }
    if (std::exchange(decodingRefused, true)) return true;
    if (!formatKnown && !refusedFirst) refusedFirst = decoding.timestamp;
    VXRefusedSample told = decoding;
    told.why = avError(code);
    std::lock_guard<std::mutex> hold(lock);
    refused.push_back(std::move(told));
    return true;
}

// Takes every frame the decoder has ready; false when the converter failed.
bool QXAudioConverter::State::receiveFrames(AVFrame* frame, std::vector<float>& pcm, std::vector<float>& mixed) {
    for (int refusals = 0;;) {
        const int rc = avcodec_receive_frame(decoder.get(), frame);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            // The decoder may have more frames after one it refused; a few
            // refusals in a row, and the next sample goes to it.
            if (!refuse(rc)) return false;
            if (++refusals == 8) return true;
            continue;
        }
        const bool ok = process(*frame, pcm, mixed);
        av_frame_unref(frame);
        if (!ok) return false;
    }
}

bool QXAudioConverter::State::process(const AVFrame& frame, std::vector<float>& pcm, std::vector<float>& mixed) {
    if (frame.nb_samples <= 0) return true;
    const int channels = frame.ch_layout.nb_channels;
    if (!formatKnown) {
        if (channels < 1 || channels > 64 || frame.sample_rate <= 0) {
            fail("the decoded audio has no usable format.");
            return false;
        }
        if (!openEncoder(frame)) return false;
    } else if (channels != int(inputChannels) || frame.sample_rate != sampleRate) {
        fail("the source changes its channel count or sample rate mid-stream.");
        return false;
    }
    if (const uint64_t silence = noteGap(frame); silence && !writeSilence(silence)) return false;
    // Interleaved float at the source's rate and layout: a format change only.
    pcm.resize(size_t(frame.nb_samples) * inputChannels);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pcm.data())};
    const int got = swr_convert(toFloat.get(), out, frame.nb_samples, const_cast<const uint8_t**>(frame.extended_data),
                                frame.nb_samples);
    if (got < 0) {
        fail("sample conversion failed (" + avError(got) + ").");
        return false;
    }
    const size_t frames = size_t(got);
    // What this step holds: the bytes copied for the decoder, the decoded
    // frame, its float conversion and its mixdown.
    const uint64_t held =
        packetCopyBytes +
        uint64_t(std::max(
            av_samples_get_buffer_size(nullptr, channels, frame.nb_samples, AVSampleFormat(frame.format), 1), 0)) +
        (pcm.capacity() + mixed.capacity()) * sizeof(float);
    if (!downmix) {
        noteBuffersHeld(held);
        return writeRing(reinterpret_cast<const uint8_t*>(pcm.data()), frames * inputChannels * 4);
    }

    // The mixdowns read the QuickTime order; FFmpeg hands out its own.
    const size_t mixedBefore = mixed.capacity();
    mixed.resize(frames * outputChannels);
    noteBuffersHeld(held + (mixed.capacity() - mixedBefore) * sizeof(float));
    std::vector<float> ordered(inputChannels);
    float* p = pcm.data();
    for (size_t f = 0; f < frames; ++f, p += inputChannels) {
        for (uint32_t c = 0; c < inputChannels; ++c) ordered[size_t(qtLayout->position[c])] = p[c];
        std::copy(ordered.begin(), ordered.end(), p);
    }
    hb_downmix(downmix.get(), mixed.data(), pcm.data(), int(frames));
    return writeRing(reinterpret_cast<const uint8_t*>(mixed.data()), frames * outputChannels * 4);
}

// Compares the frame's time (in the source's time scale) with where the PCM
// written so far and the gaps before reach, both from the first frame's time
// (or that of the first sample, when the decoder refused it: the silence in
// its place, in output frames, is what it gives, to be written before the
// frame).
uint64_t QXAudioConverter::State::noteGap(const AVFrame& frame) {
    const uint64_t scale = source.timescale;
    if (frame.pts == AV_NOPTS_VALUE || frame.pts < 0 || scale == 0 || scale > uint64_t(INT32_MAX)) return 0;
    const int64_t at = av_rescale(frame.pts, sampleRate, int64_t(scale));
    if (at < 0) return 0;  // beyond 64 bits
    uint64_t reached;
    {
        std::lock_guard<std::mutex> hold(lock);
        reached = decodedFrames + gapFrames;
    }
    if (timeOrigin == AV_NOPTS_VALUE) {
        timeOrigin = at - int64_t(reached);
        if (!refusedFirst || *refusedFirst > uint64_t(INT64_MAX)) return 0;
        const int64_t from = av_rescale(int64_t(*refusedFirst), sampleRate, int64_t(scale));
        if (from < 0 || from >= at || uint64_t(at - from) <= VXGapTolerance(uint64_t(sampleRate))) return 0;
        timeOrigin = from;
        return std::min<uint64_t>(uint64_t(at - from), UINT32_MAX);
    }
    const __int128 gap = __int128(at) - timeOrigin - reached;
    if (gap <= __int128(VXGapTolerance(uint64_t(sampleRate)))) return 0;
    const uint64_t frames = uint64_t(std::min<__int128>(gap, UINT32_MAX));
    std::lock_guard<std::mutex> hold(lock);
    gaps.emplace_back(decodedFrames, frames);
    gapFrames = std::min<uint64_t>(gapFrames + frames, uint64_t{1} << 48);  // no sum wraps
    return 0;
}

// Silence into the ring, a few thousand frames at a time.
bool QXAudioConverter::State::writeSilence(uint64_t frames) {
    const std::vector<uint8_t> zeros(size_t(4096) * outputChannels * 4, 0);
    for (uint64_t left = frames; left;) {
        const uint64_t now = std::min<uint64_t>(left, 4096);
        if (!writeRing(zeros.data(), size_t(now) * outputChannels * 4)) return false;
        left -= now;
    }
    return true;
}

bool QXAudioConverter::State::writeRing(const uint8_t* bytes, size_t count) {
    // Whole frames only, so the encoder never sees half of one.
    const uint32_t frameBytes = outputChannels * 4;
    std::unique_lock<std::mutex> hold(lock);
    while (count) {
        if (cancelled || failure) return false;
        const uint32_t room = sfifo_space(&fifo) / frameBytes * frameBytes;
        if (!room) {
            // The ring is full: go on once a quarter of it is free again.
            waitUntil(hold, decoderWaitsForSpace, spaceReady,
                      [&] { return sfifo_space(&fifo) >= ringRoom || cancelled || failure; });
            continue;
        }
        const int wrote = sfifo_write(&fifo, bytes, uint32_t(std::min<size_t>(count, room)));
        if (wrote <= 0) return false;
        decodedFrames += uint64_t(wrote) / frameBytes;
        bytes += wrote;
        count -= size_t(wrote);
        if (sfifo_used(&fifo) >= ringWanted) wake(encoderWaits, dataReady);
    }
    return true;
}

// Settles the output format from the first decoded frame and starts the encoder.
bool QXAudioConverter::State::openEncoder(const AVFrame& first) {
    AVChannelLayout layout{};
    if (first.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&first.ch_layout) == 0)
        av_channel_layout_default(&layout, first.ch_layout.nb_channels);
    else
        av_channel_layout_copy(&layout, &first.ch_layout);
    inputChannels = uint32_t(layout.nb_channels);
    sampleRate = first.sample_rate;

    const int code = QXMixdownCode(mixdownType, inputChannels);
    outputChannels = inputChannels;
    if (code) {
        qtLayout = qtLayoutOf(layout);
        if (!qtLayout) {
            av_channel_layout_uninit(&layout);
            fail("the channel layout of the source cannot be mixed down.");
            return false;
        }
        downmix = hb_downmix_init(qtLayout->code, code);
        if (!downmix) {
            av_channel_layout_uninit(&layout);
            fail("the mixdown cannot be set up.");
            return false;
        }
        outputChannels = uint32_t(downmix->nchans_out);
    }

    SwrContext* swr = nullptr;
    int rc = swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLT, sampleRate, &layout, AVSampleFormat(first.format),
                                 sampleRate, 0, nullptr);
    toFloat.reset(swr);
    // Only the sample format changes: no rematrixing of the decoder's channels.
    if (rc >= 0) rc = swr_init(swr);
    av_channel_layout_uninit(&layout);
    if (rc < 0) {
        fail("the sample format cannot be converted (" + avError(rc) + ").");
        return false;
    }

    const AVCodec* aac = avcodec_find_encoder_by_name("aac");
    encoder.reset(avcodec_alloc_context3(aac));
    if (!encoder) {
        fail("out of memory.");
        return false;
    }
    AVCodecContext* enc = encoder.get();
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->sample_rate = sampleRate;
    av_channel_layout_default(&enc->ch_layout, int(outputChannels));
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // the extradata is the AudioSpecificConfig
    enc->bit_rate = QXAacBitrate(kbitPerChannel, outputChannels, sampleRate);
    enc->time_base = AVRational{1, sampleRate};
    if ((rc = avcodec_open2(enc, aac, nullptr)) < 0) {
        fail("the AAC encoder cannot be opened (" + avError(rc) + ").");
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        bitrate = enc->bit_rate;
        priming = enc->initial_padding;
        if (enc->frame_size > 0) frameSize = enc->frame_size;
        if (enc->extradata && enc->extradata_size > 0)
            cookie.assign(enc->extradata, enc->extradata + enc->extradata_size);
        // The batches through the ring, in whole frames: the encoder's at most
        // a quarter of the ring, so that a decoder waiting for room (a ring
        // three quarters full) never waits on an encoder waiting for PCM.
        const uint32_t frameBytes = outputChannels * 4;
        const uint32_t blockBytes = uint32_t(enc->frame_size > 0 ? enc->frame_size : aacFrame) * frameBytes;
        const uint32_t quarter = fifo.size / 4 / frameBytes * frameBytes;
        ringWanted = std::max(blockBytes, std::min(ringBatchBlocks * blockBytes, quarter / blockBytes * blockBytes));
        ringRoom = std::max(frameBytes, quarter);
        formatKnown = true;
    }
    encoderThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "AAC Encoder");
        encoderMain();
    });
    return true;
}

// ---- The encoder thread -------------------------------------------------------------

void QXAudioConverter::State::emit(const AVPacket& packet) {
    auto sample = std::make_unique<VXSampleBuffer>();
    sample->setData({packet.data, size_t(packet.size)});
    // Durations are in the track's time scale, which is the source's rate.
    const uint64_t scale = source.timescale ? source.timescale : uint64_t(sampleRate);
    uint64_t duration = packet.duration > 0 ? uint64_t(packet.duration) : aacFrame;
    {
        // The packet's PCM ends here in the ring (the priming delays it); it
        // lasts over the gaps that start by then.
        const int64_t end = int64_t(++packetsEmitted) * frameSize - priming;
        std::lock_guard<std::mutex> hold(lock);
        for (; !gaps.empty() && int64_t(gaps.front().first) <= end; gaps.pop_front()) duration += gaps.front().second;
    }
    sample->sampleDuration =
        uint64_t(std::min<unsigned __int128>((unsigned __int128)duration * scale / unsigned(sampleRate), UINT32_MAX));
    sample->sampleTimestamp = packet.pts > 0 ? uint64_t(packet.pts) * scale / uint64_t(sampleRate) : 0;
    sample->sampleIsSync = true;
    sample->sampleTrackId = uint32_t(trackId.load());
    encoded.push_back(std::move(sample));
    if (encoded.size() >= outputBatchPackets) publishEncoded();
}

void QXAudioConverter::State::encoderMain() {
    AVCodecContext* enc = encoder.get();
    FramePointer frame(av_frame_alloc());
    PacketPointer packet(av_packet_alloc());
    const uint32_t frameBytes = outputChannels * 4;
    const uint32_t block = uint32_t(enc->frame_size > 0 ? enc->frame_size : aacFrame);
    std::vector<float> interleaved(size_t(block) * outputChannels);
    int64_t pts = 0;
    bool ok = frame && packet;

    auto drainPackets = [&]() {
        for (;;) {
            const int rc = avcodec_receive_packet(enc, packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) {
                fail("encoding failed (" + avError(rc) + ").");
                return false;
            }
            emit(*packet);
            av_packet_unref(packet.get());
        }
    };

    while (ok) {
        uint32_t got;
        {
            std::unique_lock<std::mutex> hold(lock);
            // A whole block goes on at once; otherwise wait for a batch of them.
            if (sfifo_used(&fifo) < block * frameBytes)
                waitUntil(hold, encoderWaits, dataReady,
                          [&] { return sfifo_used(&fifo) >= ringWanted || readerDone || cancelled || failure; });
            if (cancelled || failure) break;
            got = uint32_t(sfifo_read(&fifo, interleaved.data(), std::min(sfifo_used(&fifo), block * frameBytes)));
            if (sfifo_space(&fifo) >= ringRoom) wake(decoderWaitsForSpace, spaceReady);
        }
        const uint32_t frames = got / frameBytes;
        if (frames == 0) break;  // the reader is done and the ring is empty
        frame->nb_samples = int(frames);
        frame->format = enc->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
        frame->sample_rate = sampleRate;
        if (av_frame_get_buffer(frame.get(), 0) < 0) {
            fail("out of memory.");
            ok = false;
            break;
        }
        for (uint32_t c = 0; c < outputChannels; ++c) {
            float* plane = reinterpret_cast<float*>(frame->extended_data[c]);
            for (uint32_t f = 0; f < frames; ++f) plane[f] = interleaved[size_t(f) * outputChannels + c];
        }
        frame->pts = pts;
        pts += frames;
        const int rc = avcodec_send_frame(enc, frame.get());
        av_frame_unref(frame.get());
        if (rc < 0) {
            fail("encoding failed (" + avError(rc) + ").");
            ok = false;
            break;
        }
        ok = drainPackets();
    }
    if (ok && !failed()) {
        avcodec_send_frame(enc, nullptr);
        drainPackets();
    }
    publishEncoded();
    encoderDone = true;
    std::lock_guard<std::mutex> hold(lock);
    wake(muxerWaits, outputChanged);
}

}  // namespace kelvane::muxer
