// The inflater of zlib-compressed frames; see FrameInflater.h.
#include "FrameInflater.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "MatroskaFileImpl.h"

namespace kelvane::mkv {

namespace {
// Turns the stored bytes of one frame at a time into inflated bytes, with one zlib state reused
// from frame to frame. start() resets that state and notes where the frame lies; read() then
// alternates between refilling in_ from the file and inflating into the caller's room. ended_ and
// failed_ hold until the next start(), so a read after the end gives 0 and one after a failure
// gives -1.
constexpr uint32_t piece = 64u << 10;  // stored bytes read at a time
}  // namespace

FrameInflater::FrameInflater() { ready_ = inflateInit(&z_) == Z_OK; }

FrameInflater::~FrameInflater() {
    if (ready_) inflateEnd(&z_);
}

void FrameInflater::start(MatroskaFile* mf, uint64_t pos, uint32_t size) {
    if (ready_) inflateReset(&z_);
    z_.next_in = nullptr;
    z_.avail_in = 0;
    mf_ = mf;
    pos_ = pos;
    left_ = size;
    ended_ = false;
    failed_ = !ready_;
    error_ = ready_ ? std::string() : "ZLib error.";
}

int64_t FrameInflater::fail(std::string why) {
    failed_ = true;
    error_ = std::move(why);
    return -1;
}

int64_t FrameInflater::read(uint8_t* out, size_t n) {
    if (failed_) return -1;
    size_t got = 0;
    while (got < n && !ended_) {
        if (z_.avail_in == 0 && left_ > 0) {
            // A frame of 150000 stored bytes is read as 65536, 65536 and 18928.
            const uint32_t k = std::min(left_, piece);
            if (in_.size() < k) in_.resize(k);
            std::string why;
            if (!mf_->readStored(pos_, k, in_.data(), why)) return fail(why);
            pos_ += k;
            left_ -= k;
            z_.next_in = in_.data();
            z_.avail_in = k;
        }
        const size_t room = std::min<size_t>(n - got, UINT_MAX);
        z_.next_out = out + got;
        z_.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&z_, Z_NO_FLUSH);
        // Counted before rc is looked at: the call that reports Z_STREAM_END may also have
        // delivered bytes.
        got += room - z_.avail_out;
        if (rc == Z_STREAM_END) {
            ended_ = true;
        } else if (rc == Z_BUF_ERROR) {
            // No progress without more input, and none is left: the stream
            // ends before its end.
            if (z_.avail_in == 0 && left_ == 0) return fail("ZLib error.");
        } else if (rc != Z_OK) {
            return fail("ZLib error.");
        }
    }
    return static_cast<int64_t>(got);
}

}  // namespace kelvane::mkv
