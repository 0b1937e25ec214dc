// Buffers of one size that come back for reuse: a reader hands its bytes out
// in the buffer it read them into (the MP4 read window's slices, the Matroska
// stream's views), so a buffer is free again only once the last holder, on
// whatever thread, drops it. It then goes to the spares, not to the heap, so
// each buffer is allocated once. The holders may outlive the reader: the
// spares are shared with them.
//
// Nothing fails but allocation (std::bad_alloc); `take` gives null when the
// most buffers it may make are out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kelvane::mkv {

class RecycledBuffers {
public:
    explicit RecycledBuffers(size_t bufferSize) : bufferSize_(bufferSize) {}

    // A spare, or a new buffer while fewer than `most` were made; null when
    // none is free. Its bytes are whatever they were.
    std::shared_ptr<uint8_t> take(size_t most = std::numeric_limits<size_t>::max()) {
        std::unique_ptr<uint8_t[]> buffer;
        {
            std::lock_guard<std::mutex> guard(spares_->lock);
            if (!spares_->free.empty()) {
                buffer = std::move(spares_->free.back());
                spares_->free.pop_back();
            } else if (spares_->made < most) {
                ++spares_->made;
            } else {
                return nullptr;
            }
        }
        if (!buffer) buffer = std::make_unique_for_overwrite<uint8_t[]>(bufferSize_);
        return std::shared_ptr<uint8_t>(buffer.release(), [spares = spares_](uint8_t* bytes) {
            std::unique_ptr<uint8_t[]> back(bytes);
            std::lock_guard<std::mutex> guard(spares->lock);
            spares->free.push_back(std::move(back));
        });
    }

    // How many buffers were made.
    size_t made() const {
        std::lock_guard<std::mutex> guard(spares_->lock);
        return spares_->made;
    }
    // How many are held (not among the spares).
    size_t out() const {
        std::lock_guard<std::mutex> guard(spares_->lock);
        return spares_->made - spares_->free.size();
    }
    size_t bufferSize() const { return bufferSize_; }

private:
    struct Spares {
        std::mutex lock;
        std::vector<std::unique_ptr<uint8_t[]>> free;
        size_t made = 0;
    };
    size_t bufferSize_;
    std::shared_ptr<Spares> spares_ = std::make_shared<Spares>();
};

}  // namespace kelvane::mkv
