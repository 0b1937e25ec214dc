// The parser's only window on its input: a reader interface the caller implements
// over a file (or memory). The parser never opens files itself and holds no frame
// data; it asks the stream for bytes at absolute positions.
//
// Failures: read() returns -1 and geterror() says why; the parser turns that into
// its "I/O Error: ..." message. A short read is not a failure: 0 means end of file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvane::mkv {

class InputStream {
public:
    virtual ~InputStream() = default;

    // Reads up to `count` bytes at absolute position `pos`; returns the number read,
    // 0 at end of file, -1 on failure. A call with no buffer and a count of 0 is a
    // read-ahead hint only.
    virtual int read(uint64_t pos, void* buffer, int count) = 0;

    // The `count` bytes at `pos` where they stand in memory the stream keeps
    // for as long as `owner` is held (reading them in first if it must):
    // true with `owner` and `bytes` set, or false when the stream gives no
    // view of them, and read() is then what takes them (and tells a failure).
    virtual bool view(uint64_t /*pos*/, uint32_t /*count*/, std::shared_ptr<const void>& /*owner*/,
                      const uint8_t*& /*bytes*/) {
        return false;
    }

    // Position of the first occurrence, at or after `start`, of the four bytes of
    // `signature` in big-endian order, or -1.
    virtual int64_t scan(uint64_t start, uint32_t signature) = 0;

    // The caller's preferred read-ahead in bytes.
    virtual uint32_t getcachesize() = 0;

    // Text of the last failure.
    virtual std::string geterror() = 0;

    // Progress of long scans; returning 0 asks the scan to stop.
    virtual int progress(uint64_t /*current*/, uint64_t /*maximum*/) { return 1; }

    // The input's size in bytes, or -1 when unknown.
    virtual int64_t getfilesize() { return -1; }
};

}  // namespace kelvane::mkv
