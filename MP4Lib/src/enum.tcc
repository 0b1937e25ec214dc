#pragma once

// Member definitions of Enum. Included only by the files that define a code set's rows
// and instantiate the template for it; everyone else sees the declarations in enum.h
// and an `extern template` for the instantiation.

#include "enum.h"

#include <cstring>
#include <limits>

namespace mp4lib {
namespace impl {

namespace enum_detail {

// Reads `text` as one signed decimal integer the way a formatted stream extraction
// does: leading white space is skipped, then an optional sign and at least one digit;
// the digits must end the text and the number must fit in 32 signed bits.
inline bool parseWholeInt32(const std::string& text, int32_t& out) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) i++;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        i++;
    }
    if (i == n) return false;
    // Limit is one past INT32_MAX so that INT32_MIN can be read.
    const int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    for (; i < n; i++) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) return false;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int32_t>::max()) return false;
    out = static_cast<int32_t>(value);
    return true;
}

}  // namespace enum_detail

template <typename T, T UNDEFINED>
Enum<T, UNDEFINED>::Index::Index() {
    // The table ends at the first row that carries the undefined value. An insert
    // whose key is already present changes nothing, so the earlier of two rows that
    // share a name or a value answers every lookup by that key.
    for (const Entry* row = data; row->value != UNDEFINED; row++) {
        byName.emplace(row->compactName, row);
        byValue.emplace(row->value, row);
    }
}

template <typename T, T UNDEFINED>
const typename Enum<T, UNDEFINED>::Index& Enum<T, UNDEFINED>::index() {
    static const Index instance;
    return instance;
}

template <typename T, T UNDEFINED>
const typename Enum<T, UNDEFINED>::NameIndex& Enum<T, UNDEFINED>::nameIndex() const {
    return index().byName;
}

template <typename T, T UNDEFINED>
const typename Enum<T, UNDEFINED>::ValueIndex& Enum<T, UNDEFINED>::valueIndex() const {
    return index().byValue;
}

template <typename T, T UNDEFINED>
std::string& Enum<T, UNDEFINED>::toString(T value, std::string& buffer, bool formal) const {
    const ValueIndex& byValue = index().byValue;
    const auto found = byValue.find(value);
    if (found == byValue.end()) {
        buffer = "UNDEFINED(" + std::to_string(static_cast<int32_t>(value)) + ")";
        return buffer;
    }
    buffer = formal ? found->second->formalName : found->second->compactName;
    return buffer;
}

template <typename T, T UNDEFINED>
std::string Enum<T, UNDEFINED>::toString(T value, bool formal) const {
    std::string buffer;
    return toString(value, buffer, formal);
}

template <typename T, T UNDEFINED>
T Enum<T, UNDEFINED>::toType(const std::string& text) const {
    const Index& idx = index();

    // A number that has a row wins; a number without one may still be a name prefix.
    int32_t number = 0;
    if (enum_detail::parseWholeInt32(text, number)) {
        const auto found = idx.byValue.find(static_cast<T>(number));
        if (found != idx.byValue.end()) return found->first;
    }

    const auto exact = idx.byName.find(text);
    if (exact != idx.byName.end()) return exact->second->value;

    // Unique prefix, letter case kept.
    const Entry* match = nullptr;
    for (const auto& [name, row] : idx.byName) {
        if (name.compare(0, text.size(), text) != 0) continue;
        if (match != nullptr) return UNDEFINED;
        match = row;
    }
    return match != nullptr ? match->value : UNDEFINED;
}

}  // namespace impl
}  // namespace mp4lib
