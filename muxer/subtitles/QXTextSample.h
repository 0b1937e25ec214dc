// One timed text: a start time in its user's unit (milliseconds for chapters)
// and a title. Chapters, subtitle cues and OCR results travel as these; lists
// of them are ordered by timestamp alone.
#pragma once

#include <cstdint>
#include <string>

namespace kelvane::muxer {

struct QXTextSample {
    uint64_t timestamp = 0;
    std::string title;

    // Ordering compares the timestamps only, so a stable sort keeps the order
    // in which samples of the same time were given.
    friend bool operator<(const QXTextSample& a, const QXTextSample& b) { return a.timestamp < b.timestamp; }
};

}  // namespace kelvane::muxer
