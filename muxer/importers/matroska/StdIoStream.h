// The standard-I/O implementation of the parser's input stream, and the one-call
// opening of a Matroska file by path that the importer uses.
//
// Failures: openMatroskaFile() writes "Can't open '<path>': <reason>" or
// "Can't parse Matroska file: <message>" to standard error and returns nullptr.
#pragma once

#include <cstdio>
#include <string>

#include "InputStream.h"

namespace kelvane::mkv {

struct MatroskaFile;

class StdIoStream : public InputStream {
public:
    StdIoStream() = default;
    explicit StdIoStream(FILE* file) : fp(file) {}
    ~StdIoStream() override;
    StdIoStream(const StdIoStream&) = delete;
    StdIoStream& operator=(const StdIoStream&) = delete;

    int read(uint64_t pos, void* buffer, int count) override;      // StdIoRead
    int64_t scan(uint64_t start, uint32_t signature) override;     // StdIoScan
    uint32_t getcachesize() override { return 65536; }             // StdIoGetCacheSize
    std::string geterror() override;                               // StdIoGetLastError
    int64_t getfilesize() override;

    FILE* fp = nullptr;  // closed by the destructor
    int error = 0;       // errno of the last failure
private:
    int64_t size_ = -2;  // -2: not asked yet
};

// Opens `path` for reading into `stream` (64 KiB buffer) and parses it with
// mkv_OpenEx's `flags`. On success
// the stream keeps the open file; close the MatroskaFile first, then the stream.
MatroskaFile* openMatroskaFile(const std::string& path, StdIoStream& stream, uint32_t flags = 0);

}  // namespace kelvane::mkv
