#pragma once

#include <string>

namespace mp4lib {
namespace impl {

// Orders two texts without regard to letter case. Each character is upper-cased
// and then compared as a signed 8-bit value, so bytes from 0x80 up sort before
// plain ASCII on every platform, whatever the signedness of char.
struct LessIgnoreCase {
    bool operator()(const std::string& x, const std::string& y) const;
};

}  // namespace impl
}  // namespace mp4lib
