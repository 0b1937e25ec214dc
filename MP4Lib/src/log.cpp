/*
 * Filters messages by level and by a per-thread mute, then hands them to the installed callback or
 * prints them. The level functions, printf and hexDump end in vprintf, and dump ends in vdump;
 * these two check the arguments, ask enabled and choose the destination. The level and the
 * callback are atomics shared by the process, while the mute depth belongs to one thread.
 */
#include "impl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace mp4lib {
namespace impl {

namespace {

// Depth of the LogMute objects alive on this thread.
thread_local unsigned t_muteDepth = 0;

// Writes `indent` blanks, the formatted message and a newline to standard output
// with a single stdio call, so that lines from concurrent threads stay whole.
void writeLine(unsigned indent, const char* format, va_list ap) {
    char small[1024];
    va_list again;
    // The first vsnprintf uses up ap, so the second pass for a long message needs its own copy,
    // taken beforehand.
    va_copy(again, ap);
    std::memset(small, ' ', indent);
    const size_t room = sizeof(small) - indent;
    const int n = std::vsnprintf(small + indent, room, format, ap);
    if (n >= 0) {
        const size_t total = indent + static_cast<size_t>(n) + 1;
        // The newline takes the place of the terminating zero. With indent 2, room is 1022: a
        // message of 1021 characters gives a total of 1024 and still fits, one of 1022 goes to the
        // heap buffer.
        if (static_cast<size_t>(n) < room) {
            small[total - 1] = '\n';
            std::fwrite(small, 1, total, stdout);
        } else {
            std::vector<char> big(total + 1);
            std::memset(big.data(), ' ', indent);
            std::vsnprintf(big.data() + indent, static_cast<size_t>(n) + 1, format, again);
            big[total - 1] = '\n';
            std::fwrite(big.data(), 1, total, stdout);
        }
    }
    va_end(again);
}

struct FreeDeleter {
    void operator()(void* p) const { MP4Free(p); }
};

}  // namespace

constinit std::atomic<MP4LogCallback> Log::_cb_func{nullptr};

// Constant initialization makes the logger usable from constructors of static objects in other
// source files, whatever order these run in.
constinit Log log{MP4_LOG_WARNING};

Log::~Log() = default;

// The release store pairs with the acquire load in logCallback: a thread that sees the new pointer
// also sees what the installing thread wrote before it.
void Log::setLogCallback(MP4LogCallback cb_func) { _cb_func.store(cb_func, std::memory_order_release); }

MP4LogCallback Log::logCallback() { return _cb_func.load(std::memory_order_acquire); }

void Log::setVerbosity(MP4LogLevel verbosity_) {
    _verbosity.store(static_cast<int32_t>(verbosity_), std::memory_order_relaxed);
}

MP4LogLevel Log::verbosity() const { return static_cast<MP4LogLevel>(_verbosity.load(std::memory_order_relaxed)); }

bool Log::enabled(MP4LogLevel level) const { return t_muteDepth == 0 && level <= verbosity(); }

bool Log::threadMuted() { return t_muteDepth != 0; }

// vprintf can throw, from its assertions or from the callback, so va_end is run on both ways out.
#define MP4LIB_LOG_LEVEL_FUNCTION(name, level) \
    void Log::name(const char* format, ...) {  \
        va_list ap;                            \
        va_start(ap, format);                  \
        try {                                  \
            vprintf(level, format, ap);        \
        } catch (...) {                        \
            va_end(ap);                        \
            throw;                             \
        }                                      \
        va_end(ap);                            \
    }

MP4LIB_LOG_LEVEL_FUNCTION(errorf, MP4_LOG_ERROR)
MP4LIB_LOG_LEVEL_FUNCTION(warningf, MP4_LOG_WARNING)
MP4LIB_LOG_LEVEL_FUNCTION(infof, MP4_LOG_INFO)
MP4LIB_LOG_LEVEL_FUNCTION(verbose1f, MP4_LOG_VERBOSE1)
MP4LIB_LOG_LEVEL_FUNCTION(verbose2f, MP4_LOG_VERBOSE2)
MP4LIB_LOG_LEVEL_FUNCTION(verbose3f, MP4_LOG_VERBOSE3)
MP4LIB_LOG_LEVEL_FUNCTION(verbose4f, MP4_LOG_VERBOSE4)

#undef MP4LIB_LOG_LEVEL_FUNCTION

void Log::errorf(const Exception& x) { printf(MP4_LOG_ERROR, "%s", x.msg().c_str()); }

void Log::printf(MP4LogLevel verbosity_, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    try {
        vprintf(verbosity_, format, ap);
    } catch (...) {
        va_end(ap);
        throw;
    }
    va_end(ap);
}

void Log::vprintf(MP4LogLevel verbosity_, const char* format, va_list ap) {
    // The assertions come before the level check, so misuse is reported even when the message
    // would be dropped.
    ASSERT(verbosity_ != MP4_LOG_NONE);
    ASSERT(format);
    if (!enabled(verbosity_)) return;
    // The pointer is loaded once, so the test and the call use the same callback even if another
    // thread replaces it in between.
    if (MP4LogCallback cb = logCallback()) {
        cb(verbosity_, format, ap);
        return;
    }
    writeLine(0, format, ap);
}

void Log::dump(uint8_t indent, MP4LogLevel verbosity_, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    try {
        vdump(indent, verbosity_, format, ap);
    } catch (...) {
        va_end(ap);
        throw;
    }
    va_end(ap);
}

void Log::vdump(uint8_t indent, MP4LogLevel verbosity_, const char* format, va_list ap) {
    ASSERT(verbosity_ != MP4_LOG_NONE);
    ASSERT(format);
    ASSERT(format[0] != '\0');
    if (!enabled(verbosity_)) return;
    if (MP4LogCallback cb = logCallback()) {
        if (indent == 0) {
            cb(verbosity_, format, ap);
        } else {
            // The blanks go into the format because the callback does the expanding; they add no
            // conversions, so ap still matches.
            const std::string indented = std::string(indent, ' ') + format;
            cb(verbosity_, indented.c_str(), ap);
        }
        return;
    }
    writeLine(indent, format, ap);
}

void Log::hexDump(uint8_t indent, MP4LogLevel verbosity_, const uint8_t* pBytes, uint32_t numBytes, const char* format,
                  ...) {
    ASSERT(pBytes || (numBytes == 0));
    ASSERT(format);
    if (numBytes == 0) return;
    // Nothing would be emitted: spare the formatting (a level of NONE still
    // goes on, so that printf reports the misuse).
    if (verbosity_ != MP4_LOG_NONE && !enabled(verbosity_)) return;

    std::string description;
    if (indent > 0 || format[0] != '\0') {
        std::unique_ptr<char, FreeDeleter> buffer(static_cast<char*>(MP4Calloc(indent + 256u)));
        std::memset(buffer.get(), ' ', indent);
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(buffer.get() + indent, 255, format, ap);
        va_end(ap);
        description = buffer.get();
    }

    static const char digits[] = "0123456789abcdef";
    std::string line;
    // The 64-bit counter lets the loop end for lengths near the 32-bit maximum, where adding 16
    // would wrap a 32-bit one.
    for (uint64_t i = 0; i < numBytes; i += 16) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(16, numBytes - i));
        char offset[16];
        std::snprintf(offset, sizeof(offset), ":%08x: ", static_cast<unsigned>(i));
        line = description;
        line += offset;
        for (uint32_t j = 0; j < n; j++) {
            const uint8_t b = pBytes[i + j];
            line += digits[b >> 4];
            line += digits[b & 0x0F];
            line += ' ';
        }
        // Each missing byte is worth three columns: a last line of 5 bytes gets 33 blanks, which
        // keeps the character column aligned.
        line.append(3 * (16 - n), ' ');
        for (uint32_t j = 0; j < n; j++) {
            const uint8_t b = pBytes[i + j];
            line += (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
        }
        // The line is passed as an argument, since a dumped percent sign would otherwise be taken
        // as a conversion.
        printf(verbosity_, "%s", line.c_str());
    }
}

// A depth rather than a flag lets mutes nest. The object must be destroyed on the thread that
// created it, as the counter is thread-local.
LogMute::LogMute() noexcept { ++t_muteDepth; }

LogMute::~LogMute() { --t_muteDepth; }

}  // namespace impl
}  // namespace mp4lib

using mp4lib::impl::Log;

void MP4SetLogCallback(MP4LogCallback cb_func) { Log::setLogCallback(cb_func); }

MP4LogLevel MP4LogGetLevel(void) { return mp4lib::impl::log.verbosity(); }

void MP4LogSetLevel(MP4LogLevel verbosity) { mp4lib::impl::log.setVerbosity(verbosity); }
