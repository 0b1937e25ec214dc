// The standard-I/O input stream and openMatroskaFile().
#include "StdIoStream.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "MatroskaFile.h"

namespace kelvane::mkv {

StdIoStream::~StdIoStream() {
    if (fp) std::fclose(fp);
}

int StdIoStream::read(uint64_t pos, void* buffer, int count) {
    if (!buffer || count <= 0) return 0;  // a read-ahead hint, or nothing asked
    if (pos > uint64_t(INT64_MAX) || fseeko(fp, off_t(pos), SEEK_SET) != 0) {
        error = errno ? errno : EINVAL;
        return -1;
    }
    size_t n = std::fread(buffer, 1, size_t(count), fp);
    if (n == 0 && !std::feof(fp)) {
        error = errno ? errno : EIO;
        return -1;
    }
    return int(n);
}

int64_t StdIoStream::scan(uint64_t start, uint32_t signature) {
    if (start > uint64_t(INT64_MAX) || fseeko(fp, off_t(start), SEEK_SET) != 0) {
        error = errno;
        return -1;
    }
    uint8_t buf[65536];
    uint32_t window = 0;
    uint64_t pos = start;  // file position of the next byte
    int have = 0;          // bytes in the window so far
    for (;;) {
        size_t n = std::fread(buf, 1, sizeof buf, fp);
        if (n == 0) return -1;
        for (size_t i = 0; i < n; ++i) {
            window = (window << 8) | buf[i];
            ++pos;
            if (have < 4) ++have;
            if (have == 4 && window == signature) return int64_t(pos - 4);
        }
    }
}

std::string StdIoStream::geterror() { return std::strerror(error); }

int64_t StdIoStream::getfilesize() {
    if (size_ == -2) {
        struct stat st;
        size_ = fp && fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
    }
    return size_;
}

MatroskaFile* openMatroskaFile(const std::string& path, StdIoStream& stream, uint32_t flags) {
    FILE* fp = std::fopen(path.c_str(), "r");
    if (!fp) {
        std::fprintf(stderr, "Can't open '%s': %s\n", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    std::setvbuf(fp, nullptr, _IOFBF, 65536);
    if (stream.fp) std::fclose(stream.fp);
    stream.fp = fp;
    char err[256];
    MatroskaFile* mf = mkv_OpenEx(&stream, 0, flags, err, sizeof err);
    if (!mf) {
        std::fclose(fp);
        stream.fp = nullptr;
        std::fprintf(stderr, "Can't parse Matroska file: %s\n", err);
    }
    return mf;
}

}  // namespace kelvane::mkv
