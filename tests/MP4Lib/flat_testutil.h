// Helpers of the flat-interface tests: what ffprobe reports of a file's
// streams, a handle that closes itself, and a record of the log lines one
// call writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "logcapture.h"
#include "mp4lib/mp4lib.h"
#include "testsupport.h"

namespace flattest {

using Bytes = std::vector<uint8_t>;

// One stream as `ffprobe -show_streams -show_data` prints it: its key=value
// lines and its extradata bytes.
struct ProbedStream {
    std::map<std::string, std::string> fields;
    Bytes extradata;

    std::string operator[](const std::string& key) const {
        auto it = fields.find(key);
        return it == fields.end() ? std::string() : it->second;
    }
    uint64_t number(const std::string& key) const { return std::stoull((*this)[key], nullptr, 0); }
    // The N of a "1/N" time base or the value of an "a/b" rate.
    uint64_t denominator(const std::string& key) const {
        const std::string v = (*this)[key];
        return std::stoull(v.substr(v.find('/') + 1));
    }
    double ratio(const std::string& key) const {
        const std::string v = (*this)[key];
        const double den = std::stod(v.substr(v.find('/') + 1));
        return den == 0 ? 0 : std::stod(v.substr(0, v.find('/'))) / den;
    }
};

// The streams of a file with edit lists ignored, so that durations are the
// media durations the file states.
inline std::vector<ProbedStream> probeStreams(const std::string& path) {
    auto r = kelvane::test::run("ffprobe -v error -ignore_editlist 1 -show_streams -show_data " +
                                kelvane::test::quote(path));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<ProbedStream> streams;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "[STREAM]") {
            streams.emplace_back();
            continue;
        }
        if (streams.empty() || line.empty() || line[0] == '[')
            continue;
        // Extradata lines: "00000010: fb01 1000 ...  text".
        if (line.size() > 10 && line[8] == ':' && line[9] == ' ' &&
            line.find_first_not_of("0123456789abcdef") == 8) {
            const std::string hex = line.substr(10, 40);
            for (size_t i = 0; i + 1 < hex.size(); i++) {
                if (hex[i] == ' ')
                    continue;
                streams.back().extradata.push_back(
                    static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
                i++;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            streams.back().fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return streams;
}

// A handle closed at the end of the scope.
struct Closer {
    void operator()(MP4FileOpaque_s* h) const { MP4Close(h, 0); }
};
using Handle = std::unique_ptr<MP4FileOpaque_s, Closer>;

inline Handle readHandle(const std::string& path) {
    Handle h(MP4Read(path.c_str()));
    EXPECT_TRUE(h) << path;
    return h;
}

// Records every log line (at any level up to warning) written while it lives.
class LogLines {
public:
    LogLines() : saved_(MP4LogGetLevel()) {
        mp4lib_test::Recorder::take();
        MP4SetLogCallback(mp4lib_test::Recorder::callback);
        MP4LogSetLevel(MP4_LOG_WARNING);
    }
    ~LogLines() {
        MP4SetLogCallback(nullptr);
        MP4LogSetLevel(saved_);
        mp4lib_test::Recorder::take();
    }
    // The lines written since the last take, each at its level.
    std::vector<mp4lib_test::Recorded> take() { return mp4lib_test::Recorder::take(); }

private:
    MP4LogLevel saved_;
};

// Whether one of the lines holds the text.
inline bool logged(const std::vector<mp4lib_test::Recorded>& lines, const std::string& text) {
    for (const auto& line : lines)
        if (line.message.find(text) != std::string::npos)
            return true;
    return false;
}

inline std::string scratchPath(const std::string& name) {
    return kelvane::test::scratchDir() + "/" + name;
}

inline std::string copyToScratch(const std::string& source, const std::string& name) {
    const std::string path = scratchPath(name);
    kelvane::test::writeFile(path, kelvane::test::readFile(source));
    return path;
}

}  // namespace flattest
