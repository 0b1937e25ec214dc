// Helpers for tests that look at what the library logs: standard output
// capture, a recording log callback, and a fixture that restores the
// process-wide log state.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "mp4lib/mp4lib.h"

namespace mp4lib_test {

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

}  // namespace mp4lib_test
