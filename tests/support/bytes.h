// Byte builders for crafted boxes and payloads: big-endian fields, whole boxes
// (32-bit, 64-bit and 'uuid' size forms, or a size field of the test's
// choosing), and hex text for readable failures. Nothing here fails.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kelvane::test {

using Bytes = std::vector<uint8_t>;

inline void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

inline void put64(Bytes& b, uint64_t v) {
    for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

inline void putType(Bytes& b, const std::string& type) {
    for (int i = 0; i < 4; i++) b.push_back(i < int(type.size()) ? static_cast<uint8_t>(type[i]) : 0);
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A box with a 32-bit size; `size` overrides the size field when given.
inline Bytes box(const std::string& type, const Bytes& payload, int64_t size = -1) {
    Bytes b;
    put32(b, size >= 0 ? static_cast<uint32_t>(size) : static_cast<uint32_t>(8 + payload.size()));
    putType(b, type);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// A box with the 64-bit size form (size field 1).
inline Bytes box64(const std::string& type, const Bytes& payload, int64_t size = -1) {
    Bytes b;
    put32(b, 1);
    putType(b, type);
    put64(b, size >= 0 ? static_cast<uint64_t>(size) : 16 + payload.size());
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

inline Bytes uuidBox(const Bytes& extendedType, const Bytes& payload) {
    Bytes b;
    put32(b, static_cast<uint32_t>(24 + payload.size()));
    putType(b, "uuid");
    b.insert(b.end(), extendedType.begin(), extendedType.end());
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

inline Bytes u8s(std::initializer_list<unsigned> values) {
    Bytes b;
    for (unsigned v : values) b.push_back(static_cast<uint8_t>(v));
    return b;
}

inline Bytes u16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

inline Bytes u16s(std::initializer_list<unsigned> values) {
    Bytes b;
    for (unsigned v : values) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    }
    return b;
}

inline Bytes u32s(std::initializer_list<uint32_t> values) {
    Bytes b;
    for (uint32_t v : values) put32(b, v);
    return b;
}

inline Bytes u32(uint32_t v) { return u32s({v}); }

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes fill(size_t n, uint8_t value = 0) { return Bytes(n, value); }

// A sequence of n bytes counting up from `first`.
inline Bytes ramp(size_t n, uint8_t first = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(first + i);
    return b;
}

// Bytes as lowercase hex pairs, separated by `gap`, for readable failures.
inline std::string hex(const Bytes& bytes, const std::string& gap = " ") {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i++) {
        if (i) out += gap;
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

}  // namespace kelvane::test
