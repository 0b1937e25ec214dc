// The value of one tag of a VXMetadata: none, a text (UTF-8), a number or raw
// data (as iTunes items carry it), with accessors that give null for another kind.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kelvane::muxer {

using VXTagValue = std::variant<std::monostate, std::string, int64_t, std::vector<uint8_t>>;

inline const std::string* textOf(const VXTagValue& value) { return std::get_if<std::string>(&value); }
inline const int64_t* numberOf(const VXTagValue& value) { return std::get_if<int64_t>(&value); }
inline const std::vector<uint8_t>* dataOf(const VXTagValue& value) { return std::get_if<std::vector<uint8_t>>(&value); }

}  // namespace kelvane::muxer
