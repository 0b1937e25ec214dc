// Owning pointers to FFmpeg's codec contexts, frames and packets for the
// converters: the deleters free each object the FFmpeg way (the free calls take
// the pointer's address). Nothing here fails; a null pointer is never freed.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <memory>

namespace kelvane::muxer {

struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

using CodecContextPointer = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePointer = std::unique_ptr<AVFrame, FrameFree>;
using PacketPointer = std::unique_ptr<AVPacket, PacketFree>;

}  // namespace kelvane::muxer
