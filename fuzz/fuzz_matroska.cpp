// Reads arbitrary bytes as a Matroska file: opens it (with and without the
// avoid-seeks flag), walks every record, reads every frame with its bytes (zlib
// inflated, stripped headers put back), then seeks to a few times, with and
// without landing on key frames, and reads on. Any crash, hang, leak or undefined
// behaviour is a finding; a refused file or a frame that cannot be read is the
// expected answer to a bad file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CompressedStream.h"
#include "MatroskaFile.h"

using namespace kelvane::mkv;

namespace {

class BytesStream : public InputStream {
public:
    BytesStream(const uint8_t* d, size_t n) : data_(d), size_(n) {}
    int read(uint64_t pos, void* buffer, int count) override {
        if (!buffer || count <= 0 || pos >= size_) return 0;
        size_t n = std::min<size_t>(size_t(count), size_ - size_t(pos));
        std::memcpy(buffer, data_ + pos, n);
        return int(n);
    }
    int64_t scan(uint64_t start, uint32_t signature) override {
        for (uint64_t p = start; p + 4 <= size_; ++p)
            if ((uint32_t(data_[p]) << 24 | uint32_t(data_[p + 1]) << 16 | uint32_t(data_[p + 2]) << 8 |
                 data_[p + 3]) == signature)
                return int64_t(p);
        return -1;
    }
    uint32_t getcachesize() override { return 65536; }
    std::string geterror() override { return "memory"; }
    int64_t getfilesize() override { return int64_t(size_); }

private:
    const uint8_t* data_;
    size_t size_;
};

size_t walk(const Chapter& c) {
    size_t n = c.Display.size() + c.Tracks.size();
    for (const Chapter& child : c.Children) n += walk(child);
    return n;
}

size_t readFrames(MatroskaFile* mf, size_t limit) {
    uint32_t track, size, flags;
    uint64_t start, end, pos;
    size_t n = 0, bytes = 0;
    std::vector<uint8_t> data;
    std::string err;
    char msg[128];
    CompressedStream* cs = cs_Create(mf, 0, msg, sizeof msg);
    while (n < limit && mkv_ReadFrame(mf, 0, &track, &start, &end, &pos, &size, &flags) == 0) {
        if (mkv_ReadFrameData(mf, track, pos, size, data, err)) bytes += data.size();
        if (cs && track == 0) {  // the same frame streamed in pieces
            cs_NextFrame(cs, pos, size);
            char piece[700];
            for (int got, rounds = 0; rounds < 1000 && (got = cs_ReadData(cs, piece, sizeof piece)) > 0; ++rounds)
                bytes += size_t(got);
        }
        ++n;
    }
    cs_Destroy(cs);
    return n + bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BytesStream stream(data, size);
    volatile size_t sink = 0;
    for (uint32_t flags : {0u, uint32_t(MKVF_AVOID_SEEKS)}) {
        char err[256];
        MatroskaFile* mf = mkv_OpenEx(&stream, 0, flags, err, sizeof err);
        if (!mf) continue;
        for (unsigned i = 0; i < mkv_GetNumTracks(mf); ++i) sink = sink + mkv_GetTrackInfo(mf, i)->CodecPrivate.size();
        for (const Chapter& c : mkv_GetChapters(mf)) sink = sink + walk(c);
        for (const Tag& t : mkv_GetTags(mf)) sink = sink + t.SimpleTags.size();
        sink = sink + mkv_GetAttachments(mf).size();
        sink = sink + readFrames(mf, 100000);
        const uint64_t duration = mkv_GetFileInfo(mf)->Duration;
        for (uint32_t seekFlags : {0u, 1u, 3u}) {
            mkv_Seek(mf, duration / 2 + 1, seekFlags);
            sink = sink + readFrames(mf, 1000);
        }
        mkv_Seek(mf, 0, 0);
        sink = sink + uint64_t(mkv_SkipToKeyframe(mf)) + mkv_GetLowestQTimecode(mf);
        sink = sink + readFrames(mf, 1000);
        mkv_Close(mf);
    }
    return 0;
}
