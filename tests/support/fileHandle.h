// A handle of the flat interface that closes itself at the end of its scope.
// readHandle fails the test (and returns an empty handle) when the file cannot
// be read.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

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

}  // namespace kelvane::test
