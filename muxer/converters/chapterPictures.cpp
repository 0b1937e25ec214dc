// Chapter pictures over FFmpeg; see chapterPictures.h.
#include "converters/chapterPictures.h"

#include "converters/ffmpegPointers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <memory>
#include <mutex>

namespace kelvane::muxer {

namespace {

// Grabs one still for each requested time by seeking a movie's video stream, decoding forward and
// compressing the picture found. grabChapterPictures opens the demuxer and the decoder once and
// shares them between the times, so each turn has to flush, seek and decode in that order.
// decodeUntil continues from wherever the seek left the read position. encodeJpeg builds its own
// scaler and encoder for each picture. The first usable picture fixes the output size for the
// rest, and a time that fails leaves its entry empty.
constexpr uint32_t maxPreviewWidth = 640;
// Limits the decoded sides and also the width after the pixel aspect ratio is applied.
constexpr int maxSide = 16384;

// avformat_close_input wants the address of the pointer and nulls it; here that clears only the
// parameter, which is enough because unique_ptr drops its own copy.
struct FormatClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct ScaleFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using Format = std::unique_ptr<AVFormatContext, FormatClose>;

// Decodes from the current read position until a picture at or after
// `target` (stream time base) comes, or the stream ends: the last picture
// decoded is in `picture`. False when nothing decoded.
bool decodeUntil(AVFormatContext* format, int stream, AVCodecContext* decoder, int64_t target, AVFrame* picture) {
    PacketPointer packet(av_packet_alloc());
    FramePointer frame(av_frame_alloc());
    if (!packet || !frame) return false;
    // Tells whether this call filled `picture`, which may still hold the result of an earlier
    // time.
    bool got = false;
    bool draining = false;
    // A bound on the packets read for one picture, so that a stream that
    // never reaches the target cannot keep the caller forever.
    for (int packets = 0; packets < 1 << 16;) {
        // Pictures are taken out before another packet goes in, so the decoder has room for the
        // packet when it is sent below.
        int rc = avcodec_receive_frame(decoder, frame.get());
        if (rc == 0) {
            // av_frame_move_ref overwrites its destination without releasing it, so the previous
            // picture's buffers must go first.
            av_frame_unref(picture);
            av_frame_move_ref(picture, frame.get());
            got = true;
            const int64_t pts = picture->best_effort_timestamp;
            // A picture without a timestamp cannot match the target; it only stays as the
            // fallback. With target 1000 and pictures at 960 and 1000, the second one is returned.
            if (pts != AV_NOPTS_VALUE && pts >= target) return true;
            continue;
        }
        if (rc == AVERROR_EOF) return got;
        if (rc != AVERROR(EAGAIN)) return got;
        if (draining) return got;
        rc = av_read_frame(format, packet.get());
        // A read error is treated like the end of the file. The null packet makes the decoder hand
        // out the pictures it still holds back for reordering.
        if (rc < 0) {
            draining = true;
            avcodec_send_packet(decoder, nullptr);
            continue;
        }
        if (packet->stream_index == stream) {
            // Only packets of the chosen stream count towards the limit of 65536.
            ++packets;
            avcodec_send_packet(decoder, packet.get());  // a damaged packet is passed over
        }
        av_packet_unref(packet.get());
    }
    // Reached when the packet limit runs out; the last picture decoded, if there is one, then
    // serves.
    return got;
}

// Gives an empty vector when a step before the packets fails. The encoder is used for one picture
// only, since the null frame that drains it also ends its input.
std::vector<uint8_t> encodeJpeg(const AVFrame* picture, uint32_t width, uint32_t height) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) return {};
    CodecContextPointer encoder(avcodec_alloc_context3(codec));
    FramePointer scaled(av_frame_alloc());
    PacketPointer packet(av_packet_alloc());
    if (!encoder || !scaled || !packet) return {};
    encoder->width = int(width);
    encoder->height = int(height);
    // Full-range 4:2:0, as JPEG keeps it.
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->color_range = AVCOL_RANGE_JPEG;
    encoder->time_base = AVRational{1, 25};
    // The flag asks for a constant quantiser instead of a bit rate; global_quality carries it in
    // lambda units, hence the factor FF_QP2LAMBDA.
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    encoder->global_quality = FF_QP2LAMBDA * 3;
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0) return {};

    scaled->format = AV_PIX_FMT_YUV420P;
    scaled->color_range = AVCOL_RANGE_JPEG;
    scaled->width = int(width);
    scaled->height = int(height);
    // Format and size must be set before this call, which derives the plane sizes from them.
    if (av_frame_get_buffer(scaled.get(), 0) < 0) return {};
    std::unique_ptr<SwsContext, ScaleFree> scaler(
        sws_getContext(picture->width, picture->height, AVPixelFormat(picture->format), int(width), int(height),
                       AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler) return {};
    int* inverse = nullptr;
    int* table = nullptr;
    int sourceFull = 0, destinationFull = 0, brightness = 0, contrast = 0, saturation = 0;
    // Keeps the scaler's own colour tables and changes only the ranges: the source's as the
    // picture states it, the destination's full. Otherwise video levels of 16 to 235 would not be
    // stretched to 0 to 255 and the JPEG would look flat.
    if (sws_getColorspaceDetails(scaler.get(), &inverse, &sourceFull, &table, &destinationFull, &brightness, &contrast,
                                 &saturation) >= 0)
        sws_setColorspaceDetails(scaler.get(), inverse, picture->color_range == AVCOL_RANGE_JPEG, table, 1, brightness,
                                 contrast, saturation);
    sws_scale(scaler.get(), picture->data, picture->linesize, 0, picture->height, scaled->data, scaled->linesize);
    scaled->pts = 0;
    if (avcodec_send_frame(encoder.get(), scaled.get()) < 0 || avcodec_send_frame(encoder.get(), nullptr) < 0)
        return {};
    std::vector<uint8_t> jpeg;
    while (avcodec_receive_packet(encoder.get(), packet.get()) == 0) {
        jpeg.insert(jpeg.end(), packet->data, packet->data + packet->size);
        av_packet_unref(packet.get());
    }
    return jpeg;
}

}  // namespace

ChapterPictures grabChapterPictures(const std::string& path, const std::vector<uint64_t>& times, std::string* why) {
    // FFmpeg's own chatter would mix with the tool's progress lines; its errors still show.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    ChapterPictures result;
    const auto fail = [&](const std::string& text) {
        if (why) *why = text;
        return ChapterPictures{};
    };
    AVFormatContext* opened = nullptr;
    // On failure the library has already freed the context, so ownership passes to `format` only
    // after success.
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return fail("FFmpeg cannot open " + path);
    Format format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return fail("FFmpeg cannot read " + path);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) return fail(path + " has no video FFmpeg decodes");
    // Only the video stream is read.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;
    AVStream* video = format->streams[stream];
    CodecContextPointer decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), video->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return fail("the FFmpeg decoder of " + path + " cannot be opened");

    FramePointer picture(av_frame_alloc());
    if (!picture) return fail("out of memory");
    // Sized up front so that entry k belongs to times[k] even when a turn is skipped.
    result.jpegs.resize(times.size());
    for (std::size_t k = 0; k < times.size(); ++k) {
        // Keeps the cast to a signed value from turning a huge time negative.
        const uint64_t ms = std::min<uint64_t>(times[k], uint64_t(INT64_MAX) / 1000);
        // Stream timestamps need not begin at zero. With a time base of 1/90000 and a start time
        // of 9000, 2500 ms becomes 225000 + 9000 = 234000.
        const int64_t target = av_rescale_q(int64_t(ms), AVRational{1, 1000}, video->time_base) +
                               (video->start_time != AV_NOPTS_VALUE ? video->start_time : 0);
        // Drops pictures left from the previous position and ends the drained state, in which the
        // decoder would accept no more packets.
        avcodec_flush_buffers(decoder.get());
        // Seeking backward lands on a key frame at or before the target, from which decoding can
        // start. If that fails, decoding walks forward from the stream's beginning.
        if (av_seek_frame(format.get(), stream, target, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(format.get(), stream, video->start_time != AV_NOPTS_VALUE ? video->start_time : 0,
                          AVSEEK_FLAG_BACKWARD);
        if (!decodeUntil(format.get(), stream, decoder.get(), target, picture.get())) continue;
        // Tested for each picture, because the size can change within a stream.
        if (picture->width <= 0 || picture->height <= 0 || picture->width > maxSide || picture->height > maxSide)
            continue;
        if (result.width == 0) {
            // The size shown: the pixel aspect ratio applied to the width.
            double shown = picture->width;
            const AVRational sar = picture->sample_aspect_ratio.num > 0 ? picture->sample_aspect_ratio
                                                                        : video->codecpar->sample_aspect_ratio;
            // For 720x576 with aspect 64:45 the shown width is 1024; limiting it to 640 makes the
            // height 576 * 640 / 1024 = 360.
            if (sar.num > 0 && sar.den > 0) shown = std::clamp(shown * sar.num / sar.den, 1.0, double(maxSide));
            double w = shown, h = picture->height;
            if (w > maxPreviewWidth) {
                h = h * maxPreviewWidth / w;
                w = maxPreviewWidth;
            }
            // JPEG's 4:2:0 wants even sides.
            result.width = std::max<uint32_t>(2, uint32_t(w) & ~1u);
            result.height = std::max<uint32_t>(2, uint32_t(h + 0.5) & ~1u);
        }
        result.jpegs[k] = encodeJpeg(picture.get(), result.width, result.height);
    }
    if (result.grabbed() == 0 && why) *why = "no picture could be grabbed from " + path;
    return result;
}

}  // namespace kelvane::muxer
