// Helpers for tests of the byte layer and of what is built on it: an MP4File
// over a scratch file (with a stand-in owner atom for properties), and the
// capture of the library's thrown exceptions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "impl.h"
#include "testsupport.h"

namespace mp4lib_test {

using Bytes = std::vector<uint8_t>;

// The exception a call threw (owned), or null when it threw none.
inline std::unique_ptr<mp4lib::impl::Exception> thrownBy(const std::function<void()>& fn) {
    try {
        fn();
    } catch (mp4lib::impl::Exception* x) {
        return std::unique_ptr<mp4lib::impl::Exception>(x);
    }
    return nullptr;
}

// The error number of a PlatformException, -1 for a plain Exception.
inline int errnoOf(const mp4lib::impl::Exception& x) {
    auto p = dynamic_cast<const mp4lib::impl::PlatformException*>(&x);
    return p ? p->errno_ : -1;
}

// An MP4File whose main file is a new scratch file holding `initial`, opened
// in the given mode at position 0, and an atom of type "test" to own
// properties.
class ScratchFile {
public:
    explicit ScratchFile(const Bytes& initial = {}, mp4lib::platform::io::FileProvider::Mode mode =
                                                        mp4lib::platform::io::File::MODE_MODIFY)
        : path(kelvane::test::scratchDir() + "/scratch.bin") {
        kelvane::test::writeFile(path, initial);
        auto* f = new mp4lib::platform::io::File(path, mode);
        EXPECT_FALSE(f->open()) << path;
        file.AttachFile(f);
    }

    // The whole file as the MP4File sees it; the position is kept.
    Bytes contents() {
        const uint64_t pos = file.GetPosition();
        Bytes bytes(file.GetSize());
        file.SetPosition(0);
        file.ReadBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
        file.SetPosition(pos);
        return bytes;
    }

    std::string path;
    mp4lib::impl::MP4File file;
    mp4lib::impl::MP4Atom atom{file, "test"};
};

// Bytes as lowercase hex pairs separated by blanks, for readable failures.
inline std::string hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i++) {
        if (i)
            out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

inline Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace mp4lib_test
