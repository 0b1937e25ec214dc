// See audioConvertDriver.h.
#include "audioConvertDriver.h"

#include "converters/QXAudioConverter.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <memory>

namespace kelvane::test {

using namespace kelvane::muxer;

// Opens the source with FFmpeg, feeds its audio packets to the converter one at a time and writes
// each encoded sample as soon as it is handed out. The early returns set only `error`, so a caller
// must look at it before the counts and the cookie, which are filled in at the very end.
AudioConversion convertAudio(const std::string& source, const std::string& destination, const std::string& format,
                             const std::string& mixdown, int64_t kbitPerChannel, const std::string& decoder,
                             size_t corruptFrom) {
    AudioConversion result;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, source.c_str(), nullptr, nullptr) != 0) {
        result.error = "cannot open " + source;
        return result;
    }
    // Closes the input on every later return, including the two error returns below.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> closer(
        input, [](AVFormatContext* c) { avformat_close_input(&c); });
    avformat_find_stream_info(input, nullptr);
    const int index = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        result.error = "no audio in " + source;
        return result;
    }
    const AVCodecParameters* par = input->streams[index]->codecpar;
    QXAudioConverter::Source src;
    src.format = format;
    src.decoderName = decoder;
    src.timescale = uint64_t(par->sample_rate);
    src.channels = uint32_t(par->ch_layout.nb_channels);
    src.cookie.assign(par->extradata, par->extradata + par->extradata_size);

    std::optional<VXError> error;
    auto converter = QXAudioConverter::create(src, mixdown, kbitPerChannel, &error);
    if (!converter) {
        result.error = error ? error->description : "no converter";
        return result;
    }
    // The file is made only once a converter exists, so a failure before this point creates
    // nothing at the destination.
    MP4FileRef file = MP4Create(destination.c_str(), 0);
    const MP4TrackNumber track = MP4AddAudioTrack(file, uint32_t(src.timescale), 1024, 0x40);
    converter->setOutputTrack(track);
    auto write = [&](std::unique_ptr<VXSampleBuffer> s) {
        MP4WriteSample(file, s->sampleTrackId, s->sampleData.data(), uint32_t(s->sampleData.size()), s->sampleDuration,
                       s->sampleOffset, s->sampleIsSync);
    };
    AVPacket* packet = av_packet_alloc();
    size_t n = 0;
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == index) {
            auto sample = std::make_unique<VXSampleBuffer>();
            sample->sampleData.assign(packet->data, packet->data + packet->size);
            // n counts audio packets alone, so corruptFrom 2 keeps packets 0 and 1 and spoils the
            // rest. The size stays and the bytes follow a fixed pattern (11, 48, 85, ...), which
            // makes a run repeatable.
            if (n++ >= corruptFrom)
                for (size_t i = 0; i < sample->sampleData.size(); ++i) sample->sampleData[i] = uint8_t(i * 37 + 11);
            converter->addSample(std::move(sample));
            // Drains the converter until it wants input again. With no output ready it waits,
            // unless the encoder is already done.
            while (!converter->needMoreSample()) {
                if (auto out = converter->copyEncodedSample())
                    write(std::move(out));
                else if (converter->encoderDone())
                    break;
                else
                    converter->waitForOutput();
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // The end of input is announced before the last drain, whose loop leaves only when
    // encoderDone() is true. One more sweep follows, for samples that arrived between the empty
    // copy and that check.
    converter->setDone(true);
    for (;;) {
        if (auto out = converter->copyEncodedSample())
            write(std::move(out));
        else if (converter->encoderDone())
            break;
        else
            converter->waitForOutput();
    }
    while (auto out = converter->copyEncodedSample()) write(std::move(out));
    // The track is finished while the file is still open, after its last sample.
    converter->finishOutputTrack(file, track);
    MP4Close(file, 0);
    result.bitrate = converter->bitrate();
    result.outputChannels = converter->outputChannelCount();
    result.failure = converter->failure();
    result.refused = converter->takeRefusedSamples().size();
    result.cookie = converter->magicCookie();
    const QXAudioConverter::HandOffs handOffs = converter->handOffs();
    result.packetsIn = handOffs.packetsIn;
    result.packetsOut = handOffs.packetsOut;
    result.wakeUps = handOffs.wakeUps;
    return result;
}

}  // namespace kelvane::test
