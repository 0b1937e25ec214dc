// FFmpeg's log dropped while the tool reads through it; see QuietFFmpeg.h.
#include "importers/QuietFFmpeg.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvane::muxer {

namespace {

// The threads that read quietly, once for each QuietFFmpeg of theirs. (Kept
// here, not in thread-local storage: the module that holds this file is
// loaded while the tool runs, and its thread-local storage would be made for
// each thread that touches it then.)
std::mutex quietLock;
std::vector<std::thread::id> quietThreads;

bool quietHere() {
    const std::lock_guard hold(quietLock);
    return std::find(quietThreads.begin(), quietThreads.end(), std::this_thread::get_id()) != quietThreads.end();
}

void dropWhileQuiet(void* context, int level, const char* format, va_list arguments) {
    if (!quietHere()) av_log_default_callback(context, level, format, arguments);
}

}  // namespace

QuietFFmpeg::QuietFFmpeg() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        av_log_set_level(AV_LOG_ERROR);
        av_log_set_callback(dropWhileQuiet);
    });
    const std::lock_guard hold(quietLock);
    quietThreads.push_back(std::this_thread::get_id());
}

QuietFFmpeg::~QuietFFmpeg() {
    const std::lock_guard hold(quietLock);
    quietThreads.erase(std::find(quietThreads.begin(), quietThreads.end(), std::this_thread::get_id()));
}

}  // namespace kelvane::muxer
