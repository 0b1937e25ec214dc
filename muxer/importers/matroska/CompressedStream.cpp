// Streaming inflation of zlib-compressed frames.
#include "CompressedStream.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "MatroskaFileImpl.h"

namespace kelvane::mkv {

struct CompressedStream {
    MatroskaFile* mf = nullptr;
    z_stream zs{};
    uint64_t frame_pos = 0;
    uint32_t frame_size = 0;
    uint8_t inbuf[2048] = {};
    uint8_t outbuf[2048] = {};
    uint32_t decoded_ptr = 0, decoded_size = 0;
    char errmsg[128] = {};
};

CompressedStream* cs_Create(MatroskaFile* mf, unsigned tracknum, char* errormsg, unsigned msgsize) {
    auto fail = [&](const char* why) -> CompressedStream* {
        if (errormsg && msgsize) std::snprintf(errormsg, msgsize, "%s", why);
        return nullptr;
    };
    const TrackInfo* ti = mkv_GetTrackInfo(mf, tracknum);
    if (!ti) return fail("No such track.");
    if (!ti->CompressionEnabled) return fail("Track is not compressed.");
    if (ti->CompressionAlgorithm != 0) return fail("Unsupported compression method.");
    auto* cs = new (std::nothrow) CompressedStream;
    if (!cs) return fail("Ouf of memory.");
    cs->mf = mf;
    if (inflateInit(&cs->zs) != Z_OK) {
        delete cs;
        return fail("ZLib error.");
    }
    return cs;
}

void cs_Destroy(CompressedStream* cs) {
    if (!cs) return;
    inflateEnd(&cs->zs);
    delete cs;
}

void cs_NextFrame(CompressedStream* cs, uint64_t pos, uint32_t size) {
    inflateReset(&cs->zs);
    cs->zs.avail_in = 0;
    cs->zs.next_in = cs->inbuf;
    cs->decoded_ptr = cs->decoded_size = 0;
    cs->frame_pos = pos;
    cs->frame_size = size;
}

int cs_ReadData(CompressedStream* cs, char* buffer, unsigned bufsize) {
    unsigned done = 0;
    while (done < bufsize) {
        if (cs->decoded_ptr < cs->decoded_size) {
            unsigned n = std::min(bufsize - done, cs->decoded_size - cs->decoded_ptr);
            std::memcpy(buffer + done, cs->outbuf + cs->decoded_ptr, n);
            cs->decoded_ptr += n;
            done += n;
            continue;
        }
        if (cs->zs.avail_in == 0 && cs->frame_size > 0) {
            int want = int(std::min<uint32_t>(cs->frame_size, sizeof cs->inbuf));
            if (cs->mf->cache->read(cs->frame_pos, cs->inbuf, want) != want) {
                std::snprintf(cs->errmsg, sizeof cs->errmsg, "%s", "File read failed");
                return -1;
            }
            cs->zs.next_in = cs->inbuf;
            cs->zs.avail_in = uInt(want);
            cs->frame_pos += uint64_t(want);
            cs->frame_size -= uint32_t(want);
        }
        cs->zs.next_out = cs->outbuf;
        cs->zs.avail_out = sizeof cs->outbuf;
        int rc = inflate(&cs->zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            std::snprintf(cs->errmsg, sizeof cs->errmsg, "%s", "ZLib error.");
            return -1;
        }
        cs->decoded_ptr = 0;
        cs->decoded_size = uint32_t(sizeof cs->outbuf - cs->zs.avail_out);
        if (cs->decoded_size == 0) break;
    }
    return int(done);
}

const char* cs_GetLastError(CompressedStream* cs) { return cs->errmsg[0] ? cs->errmsg : nullptr; }

}  // namespace kelvane::mkv
