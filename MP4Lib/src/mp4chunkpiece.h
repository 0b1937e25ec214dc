// One part of the chunk a track gathers before writing it: bytes of the track's
// chunk buffer, bytes that stand in a source file (copied from there when the
// chunk is written), bytes lent by the caller until the chunk is written, or
// the bytes of a caller's sample written as a chunk of its own before the call
// that gave them returns. A piece owns what it stands for: a lent piece calls
// its release when it goes (once, wherever it is then: in the chunk, or still
// with a caller whose call failed), so that nothing needs to be told whether
// the chunk took it. Move-only; a piece moved from stands for nothing.
//
// Nothing here fails.
#pragma once

#include <cstdint>
#include <utility>

namespace mp4lib {
namespace impl {

class MP4ChunkPiece {
public:
    enum class Kind : uint8_t {
        None,      // moved from
        Buffer,    // `at`: the offset in the track's chunk buffer
        File,      // `at`: the offset in the open file `source`
        Lent,      // the caller's bytes until the chunk is written; released then
        Borrowed,  // the caller's bytes for the length of its call
    };

    MP4ChunkPiece() = default;
    static MP4ChunkPiece buffer(uint64_t at, uint64_t size) { return MP4ChunkPiece(Kind::Buffer, at, size); }
    static MP4ChunkPiece file(int source, uint64_t at, uint64_t size) {
        MP4ChunkPiece piece(Kind::File, at, size);
        piece.source_ = source;
        return piece;
    }
    static MP4ChunkPiece lent(const uint8_t* bytes, uint64_t size, void (*release)(void*), void* releaseParam) {
        MP4ChunkPiece piece(Kind::Lent, 0, size);
        piece.bytes_ = bytes;
        piece.release_ = release;
        piece.releaseParam_ = releaseParam;
        return piece;
    }
    static MP4ChunkPiece borrowed(const uint8_t* bytes, uint64_t size) {
        MP4ChunkPiece piece(Kind::Borrowed, 0, size);
        piece.bytes_ = bytes;
        return piece;
    }

    MP4ChunkPiece(MP4ChunkPiece&& other) noexcept { take(other); }
    MP4ChunkPiece& operator=(MP4ChunkPiece&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    MP4ChunkPiece(const MP4ChunkPiece&) = delete;
    MP4ChunkPiece& operator=(const MP4ChunkPiece&) = delete;
    ~MP4ChunkPiece() { release(); }

    Kind kind() const { return kind_; }
    uint64_t at() const { return at_; }
    uint64_t size() const { return size_; }
    int source() const { return source_; }
    // The bytes of a lent or borrowed piece.
    const uint8_t* bytes() const { return bytes_; }
    // A buffer or file piece that `more` continues (the next bytes of the same place).
    bool continuedBy(const MP4ChunkPiece& more) const {
        return kind_ == more.kind_ && (kind_ == Kind::Buffer || (kind_ == Kind::File && source_ == more.source_)) &&
               at_ + size_ == more.at_;
    }
    void grow(uint64_t by) { size_ += by; }

private:
    MP4ChunkPiece(Kind kind, uint64_t at, uint64_t size) : kind_(kind), at_(at), size_(size) {}
    void take(MP4ChunkPiece& other) noexcept {
        kind_ = std::exchange(other.kind_, Kind::None);
        at_ = other.at_;
        size_ = other.size_;
        source_ = other.source_;
        bytes_ = other.bytes_;
        release_ = std::exchange(other.release_, nullptr);
        releaseParam_ = other.releaseParam_;
    }
    void release() noexcept {
        if (void (*release)(void*) = std::exchange(release_, nullptr)) release(releaseParam_);
        kind_ = Kind::None;
    }

    Kind kind_ = Kind::None;
    uint64_t at_ = 0, size_ = 0;
    int source_ = -1;
    const uint8_t* bytes_ = nullptr;
    void (*release_)(void*) = nullptr;
    void* releaseParam_ = nullptr;
};

}  // namespace impl
}  // namespace mp4lib
