// A timed title: a chapter (timestamp in milliseconds) or a closed-caption line
// (timestamp in frames). Lists of them are kept in ascending timestamp order.
#pragma once

#include <cstdint>
#include <string>

namespace kelvane::muxer {

struct QXTextSample {
    uint64_t timestamp = 0;
    std::string title;

    // Orders by timestamp: -1, 0 or 1.
    int compare(const QXTextSample& other) const {
        return timestamp < other.timestamp ? -1 : (timestamp > other.timestamp ? 1 : 0);
    }
    bool operator<(const QXTextSample& other) const { return timestamp < other.timestamp; }
};

}  // namespace kelvane::muxer
