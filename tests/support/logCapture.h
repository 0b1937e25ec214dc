// Capture of what the library logs and prints: a scoped capture of its log
// lines (LogCapture), a thread-safe recording callback with the format and
// the expanded text (Recorder, LogLines while a scope lives), a fixture that
// restores the process-wide log state after each test, and standard output
// capture. A line longer than the capture buffer is cut, never overrun.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "impl.h"
#include "mp4lib/mp4lib.h"

namespace kelvane::test {

// Records every line the library logs (level and formatted text) while it lives.
class LogCapture {
public:
    struct Line {
        MP4LogLevel level;
        std::string text;
    };

    explicit LogCapture(MP4LogLevel level = MP4_LOG_WARNING) {
        s_current = this;
        m_oldLevel = mp4lib::impl::log.verbosity();
        mp4lib::impl::log.setVerbosity(level);
        MP4SetLogCallback(&LogCapture::callback);
    }
    ~LogCapture() {
        MP4SetLogCallback(nullptr);
        mp4lib::impl::log.setVerbosity(m_oldLevel);
        s_current = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<Line>& lines() const { return m_lines; }
    void clear() { m_lines.clear(); }

    // Lines at that level or more important.
    std::vector<std::string> atMost(MP4LogLevel level) const {
        std::vector<std::string> out;
        for (const Line& l : m_lines)
            if (l.level <= level) out.push_back(l.text);
        return out;
    }
    std::vector<std::string> errors() const { return atMost(MP4_LOG_ERROR); }
    // Lines of exactly that level that contain the text.
    size_t count(MP4LogLevel level, const std::string& text) const {
        size_t n = 0;
        for (const Line& l : m_lines)
            if (l.level == level && l.text.find(text) != std::string::npos) n++;
        return n;
    }
    std::string all() const {
        std::string out;
        for (const Line& l : m_lines) out += std::to_string(int(l.level)) + ": " + l.text + "\n";
        return out;
    }

private:
    static void callback(MP4LogLevel level, const char* fmt, va_list ap) {
        char buf[4096];
        vsnprintf(buf, sizeof(buf), fmt, ap);
        if (s_current) s_current->m_lines.push_back({level, buf});
    }

    static inline LogCapture* s_current = nullptr;
    MP4LogLevel m_oldLevel;
    std::vector<Line> m_lines;
};

// Runs fn with the process's standard output redirected into a temporary file
// and returns what was written.
inline std::string captureStdout(const std::function<void()>& fn) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    try {
        fn();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

// One message handed to the log callback.
struct Recorded {
    MP4LogLevel level;
    std::string format;   // the format as handed over
    std::string message;  // the format expanded with the arguments
};

// A log callback that records every message; safe to call from many threads.
class Recorder {
public:
    static void callback(MP4LogLevel level, const char* fmt, va_list ap) {
        char buffer[8192];
        std::vsnprintf(buffer, sizeof(buffer), fmt, ap);
        std::lock_guard<std::mutex> lock(mutex());
        records().push_back({level, fmt, buffer});
    }
    static std::vector<Recorded> take() {
        std::lock_guard<std::mutex> lock(mutex());
        std::vector<Recorded> out;
        out.swap(records());
        return out;
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<Recorded>& records() {
        static std::vector<Recorded> r;
        return r;
    }
};

// Restores the log level and removes any callback after each test.
class LogStateTest : public testing::Test {
protected:
    void SetUp() override {
        savedLevel_ = MP4LogGetLevel();
        Recorder::take();
    }
    void TearDown() override {
        MP4SetLogCallback(nullptr);
        MP4LogSetLevel(savedLevel_);
        Recorder::take();
    }

private:
    MP4LogLevel savedLevel_ = MP4_LOG_WARNING;
};

// Records every log line (at any level up to warning) written while it lives.
class LogLines {
public:
    LogLines() : saved_(MP4LogGetLevel()) {
        Recorder::take();
        MP4SetLogCallback(Recorder::callback);
        MP4LogSetLevel(MP4_LOG_WARNING);
    }
    ~LogLines() {
        MP4SetLogCallback(nullptr);
        MP4LogSetLevel(saved_);
        Recorder::take();
    }
    // The lines written since the last take, each at its level.
    std::vector<Recorded> take() { return Recorder::take(); }

private:
    MP4LogLevel saved_;
};

// Whether one of the lines holds the text.
inline bool logged(const std::vector<Recorded>& lines, const std::string& text) {
    for (const auto& line : lines)
        if (line.message.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace kelvane::test
