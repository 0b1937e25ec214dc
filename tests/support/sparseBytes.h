// Bytes of a large crafted file, gathered as pieces: bytes as they are, and
// holes (zeros the file gets by leaving them unwritten), so that a film of
// hundreds of megabytes costs the test little disk and time. The size is
// known as the pieces are gathered, so that a container's size field can be
// written before its body (ebml::head, the box sizes of bytes.h).
//
// Failures: `writeTo` gives false with errno set when the file cannot be
// created or written.
#pragma once

#include "bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::test {

class SparseBytes {
public:
    SparseBytes() = default;
    SparseBytes(Bytes bytes) { add(std::move(bytes)); }  // NOLINT: bytes stand for themselves

    SparseBytes& add(Bytes bytes) {
        size_ += bytes.size();
        pieces_.push_back({std::move(bytes), 0});
        return *this;
    }
    SparseBytes& add(const SparseBytes& more) {
        size_ += more.size_;
        pieces_.insert(pieces_.end(), more.pieces_.begin(), more.pieces_.end());
        return *this;
    }
    SparseBytes& hole(uint64_t zeros) {
        size_ += zeros;
        pieces_.push_back({{}, zeros});
        return *this;
    }
    uint64_t size() const { return size_; }

    bool writeTo(const std::string& path) const {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        uint64_t at = 0;
        bool ok = true;
        for (const Piece& piece : pieces_) {
            for (size_t done = 0; ok && done < piece.bytes.size();) {
                const ssize_t n = ::pwrite(fd, piece.bytes.data() + done, piece.bytes.size() - done, off_t(at + done));
                ok = n > 0;
                if (ok) done += size_t(n);
            }
            at += piece.bytes.size() + piece.hole;
        }
        ok = ok && ::ftruncate(fd, off_t(at)) == 0;
        return ::close(fd) == 0 && ok;
    }

private:
    struct Piece {
        Bytes bytes;
        uint64_t hole;
    };
    std::vector<Piece> pieces_;
    uint64_t size_ = 0;
};

}  // namespace kelvane::test
