// Streaming inflation of zlib-compressed frames, over the parser's one inflater.
#include "CompressedStream.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>

#include "FrameInflater.h"
#include "MatroskaFileImpl.h"

namespace kelvane::mkv {

// Hands out the inflated bytes of one frame after another to callers that pull them in small
// pieces. cs_Create checks that the track is zlib-compressed and ties the stream to its file,
// cs_NextFrame aims the inflater at a stored frame, and cs_ReadData then draws from it until it
// gives 0. A failed read copies the inflater's reason into errmsg, which stays readable until the
// next cs_NextFrame clears it.
struct CompressedStream {
    MatroskaFile* mf = nullptr;
    FrameInflater inflater;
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
    return cs;
}

void cs_Destroy(CompressedStream* cs) { delete cs; }

void cs_NextFrame(CompressedStream* cs, uint64_t pos, uint32_t size) {
    cs->inflater.start(cs->mf, pos, size);
    cs->errmsg[0] = 0;
}

int cs_ReadData(CompressedStream* cs, char* buffer, unsigned bufsize) {
    // Capped at INT_MAX because the count goes back to the caller as an int.
    const int64_t got =
        cs->inflater.read(reinterpret_cast<uint8_t*>(buffer), std::min<unsigned>(bufsize, unsigned(INT_MAX)));
    if (got < 0) {
        std::snprintf(cs->errmsg, sizeof cs->errmsg, "%s", cs->inflater.error().c_str());
        return -1;
    }
    return int(got);
}

const char* cs_GetLastError(CompressedStream* cs) { return cs->errmsg[0] ? cs->errmsg : nullptr; }

}  // namespace kelvane::mkv
