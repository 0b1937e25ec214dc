// FFmpeg's log dropped while the tool reads through it; see QuietFFmpeg.h.
#include "importers/QuietFFmpeg.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <mutex>

namespace kelvane::muxer {

namespace {

thread_local int quietCalls = 0;

void dropWhileQuiet(void* context, int level, const char* format, va_list arguments) {
    if (quietCalls == 0) av_log_default_callback(context, level, format, arguments);
}

}  // namespace

QuietFFmpeg::QuietFFmpeg() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        av_log_set_level(AV_LOG_ERROR);
        av_log_set_callback(dropWhileQuiet);
    });
    ++quietCalls;
}

QuietFFmpeg::~QuietFFmpeg() { --quietCalls; }

}  // namespace kelvane::muxer
