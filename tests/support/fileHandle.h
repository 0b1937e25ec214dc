// A handle of the flat interface that closes itself at the end of its scope.
// readHandle fails the test (and returns an empty handle) when the file cannot
// be read, modifyHandle when it cannot be modified. storeTitle retags a file
// as a user's tagger does; readSample reads one sample's bytes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bytes.h"
#include "mp4lib/mp4lib.h"

namespace kelvane::test {

// A handle closed at the end of the scope.
struct Closer {
    void operator()(MP4FileOpaque_s* h) const { MP4Close(h, 0); }
};
using Handle = std::unique_ptr<MP4FileOpaque_s, Closer>;

inline Handle readHandle(const std::string& path) {
    Handle h(MP4Read(path.c_str()));
    EXPECT_TRUE(h) << path;
    return h;
}

// A handle that may change the file; fails the test when it cannot be opened.
inline Handle modifyHandle(const std::string& path) {
    Handle h(MP4Modify(path.c_str(), 0));
    EXPECT_TRUE(h) << path;
    return h;
}

// The first track of a handler type ("vide", "soun", ...), MP4_NO_TRACK without one.
inline MP4TrackNumber trackOf(MP4FileRef file, const char* type) { return MP4FindTrackId(file, 0, type, 0); }

// One sample's bytes, read through the flat interface (a failed read fails the
// test and gives no bytes).
inline Bytes readSample(MP4FileRef h, MP4TrackNumber track, MP4SampleNumber id) {
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    EXPECT_TRUE(MP4ReadSample(h, track, id, &bytes, &size, nullptr, nullptr, nullptr, nullptr));
    Bytes out(bytes, bytes + size);
    MP4Free(bytes);
    return out;
}

// Tags a file in place the way a user's tagger does: MP4Modify, the tags
// fetched, the title set and stored, MP4Close. True when every step succeeded.
inline bool storeTitle(const std::string& path, const char* title) {
    MP4FileRef h = MP4Modify(path.c_str(), 0);
    if (!h) return false;
    const MP4Tags* tags = MP4TagsAlloc();
    const bool stored = MP4TagsFetch(tags, h) && MP4TagsSetName(tags, title) && MP4TagsStore(tags, h);
    MP4TagsFree(tags);
    return MP4Close(h, 0) && stored;
}

}  // namespace kelvane::test
