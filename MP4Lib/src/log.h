// The library's process-wide logger.
//
// One instance, `log`, serves the whole process. Each message carries a level
// from 1 (error) to 7 (verbose 4); it is dropped when its level is above the
// current level, otherwise handed to the installed callback (format and
// arguments unchanged, no newline added) or printed on standard output with a
// newline.
//
// Threads: the level and the callback are atomic, and a message printed on
// standard output is formatted first and written with one call together with
// its newline, so messages of different threads never interleave.
//
// Muting one thread: code that must keep quiet for a while (a probe that is
// expected to fail) puts a LogMute on its stack instead of changing the
// process-wide level; other threads keep logging as before.
//
// The non-fatal check:
//   WARNING(condition)
//       When the condition holds, logs "Warning (<condition text>) in <file> at
//       line <line>" at error level, and processing goes on.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "exception.h"
#include "mp4lib/general.h"

#if defined(__GNUC__)
#define MP4LIB_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define MP4LIB_PRINTF_FORMAT(fmt, args)
#endif

namespace mp4lib {
namespace impl {

class Exception;

class Log {
public:
    constexpr explicit Log(MP4LogLevel verbosity_ = MP4_LOG_WARNING) noexcept : _verbosity(verbosity_) {}
    virtual ~Log();

    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Class-wide: null removes the callback.
    static void setLogCallback(MP4LogCallback cb_func);
    static MP4LogCallback logCallback();

    // The process-wide level; any value is accepted.
    void setVerbosity(MP4LogLevel verbosity_);
    MP4LogLevel verbosity() const;

    // Whether a message of this level would be emitted by the calling thread
    // (not above the current level, and the thread is not muted). Use it to
    // skip costly dump preparation.
    bool enabled(MP4LogLevel level) const;

    // Per-thread mute: true while a LogMute lives on the calling thread.
    static bool threadMuted();

    void errorf(const char* format, ...) MP4LIB_PRINTF_FORMAT(2, 3);
    void warningf(const char* format, ...) MP4LIB_PRINTF_FORMAT(2, 3);
    void infof(const char* format, ...) MP4LIB_PRINTF_FORMAT(2, 3);
    void verbose1f(const char* format, ...) MP4LIB_PRINTF_FORMAT(2, 3);
    void verbose2f(const char* format, ...) MP4LIB_PRINTF_FORMAT(2, 3);
    void verbose3f(const char* format, ...) MP4LIB_PRINTF_FORMAT(2, 3);
    void verbose4f(const char* format, ...) MP4LIB_PRINTF_FORMAT(2, 3);

    // Logs x.msg() at error level.
    void errorf(const Exception& x);

    // A level of MP4_LOG_NONE raises "assert failure: (verbosity_ != MP4_LOG_NONE)",
    // a null format "assert failure: (format)".
    void printf(MP4LogLevel verbosity_, const char* format, ...) MP4LIB_PRINTF_FORMAT(3, 4);
    void vprintf(MP4LogLevel verbosity_, const char* format, va_list ap);

    // One line indented by `indent` blanks. An empty format raises
    // "assert failure: (format[0] != '\0')".
    void dump(uint8_t indent, MP4LogLevel verbosity_, const char* format, ...) MP4LIB_PRINTF_FORMAT(4, 5);
    void vdump(uint8_t indent, MP4LogLevel verbosity_, const char* format, va_list ap);

    // Sixteen bytes per line: "<description>:<8 hex offset>: <hex bytes> <characters>".
    // The description is `indent` blanks and the expanded format (at most 254
    // characters); it is empty for indent 0 and an empty format.
    void hexDump(uint8_t indent, MP4LogLevel verbosity_, const uint8_t* pBytes, uint32_t numBytes, const char* format,
                 ...);

private:
    std::atomic<int32_t> _verbosity;
    static std::atomic<MP4LogCallback> _cb_func;
};

// The one logger of the process: level MP4_LOG_WARNING and no callback at start.
// Inside namespace mp4lib::impl plain `log` finds it; elsewhere write
// mp4lib::impl::log, since ::log of <cmath> is visible too.
extern Log log;

// While an object of this class lives, the calling thread logs nothing at all
// (neither standard output nor the callback). Nestable. The process-wide level
// and other threads are unaffected, and MP4LogGetLevel still reports the
// process-wide level.
class LogMute {
public:
    LogMute() noexcept;
    ~LogMute();
    LogMute(const LogMute&) = delete;
    LogMute& operator=(const LogMute&) = delete;
};

}  // namespace impl
}  // namespace mp4lib

#define WARNING(expr)                                                                                     \
    do {                                                                                                  \
        if (expr)                                                                                         \
            ::mp4lib::impl::log.errorf("Warning (%s) in %s at line %u", MP4LIB_STRINGIFY(expr), __FILE__, \
                                       static_cast<unsigned>(__LINE__));                                  \
    } while (0)
