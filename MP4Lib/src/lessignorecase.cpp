/*
 * Compares two texts character by character and falls back on length, so "abc" ties with "ABC" and
 * sorts before "ABCD". Folding by hand keeps the order independent of the C locale: only a to z
 * change.
 */
#include "lessignorecase.h"

#include <cctype>
#include <cstdint>

namespace mp4lib {
namespace impl {

namespace {
inline int8_t folded(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - 'a' + 'A');
    return static_cast<int8_t>(u);
}
}  // namespace

bool LessIgnoreCase::operator()(const std::string& x, const std::string& y) const {
    const size_t n = x.size() < y.size() ? x.size() : y.size();
    for (size_t i = 0; i < n; i++) {
        const int8_t a = folded(x[i]);
        const int8_t b = folded(y[i]);
        if (a != b) return a < b;
    }
    return x.size() < y.size();
}

}  // namespace impl
}  // namespace mp4lib
