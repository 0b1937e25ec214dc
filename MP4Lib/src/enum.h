#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "lessignorecase.h"

namespace mp4lib {
namespace impl {

// Translates between the numbers of a closed code set and their names.
//
// Each instantiation owns one static row table, `data`, ended by a sentinel row that
// carries the undefined value and two empty names. The rows are plain constants
// (constant-initialised, never destroyed), so they exist before any code runs and
// outlive every lookup.
//
// The two indexes over the rows are built once per instantiation, on first use or by
// the start-up code of the file that defines the rows, whichever comes first, and
// only read afterwards. Building them on first use keeps a lookup safe even from
// another file's static initialiser, whatever the order of initialisation. The
// lookup objects themselves carry no state and are constant-initialised.
//
// `T` must be an enumeration whose underlying type is a 32-bit signed integer, so
// that every number a caller parses is a representable value.
template <typename T, T UNDEFINED>
class Enum {
public:
    struct Entry {
        T value;
        const char* compactName;  // short key, lower case
        const char* formalName;   // display name
    };

    using NameIndex = std::map<std::string, const Entry*, LessIgnoreCase>;
    using ValueIndex = std::map<T, const Entry*>;

    static constexpr T undefined = UNDEFINED;

    // The rows, in table order, ended by the sentinel row. Defined once per
    // instantiation next to the code set it belongs to.
    static const Entry data[];

    constexpr Enum() noexcept = default;
    Enum(const Enum&) = delete;
    Enum& operator=(const Enum&) = delete;

    // Writes the formal name (formal set) or the compact name of `value` into
    // `buffer`; a value without a row gives "UNDEFINED(<value>)". Returns `buffer`.
    std::string& toString(T value, std::string& buffer, bool formal = false) const;
    std::string toString(T value, bool formal = false) const;

    // The value that `text` names: the decimal number of a row, else the compact name
    // of a row (letter case ignored), else the only row whose compact name begins
    // with `text` (letter case kept); otherwise the undefined value.
    T toType(const std::string& text) const;

    // Compact name -> row, letter case ignored; value -> row. The sentinel and any row
    // after it are in neither.
    const NameIndex& nameIndex() const;
    const ValueIndex& valueIndex() const;

private:
    struct Index {
        NameIndex byName;
        ValueIndex byValue;
        Index();  // the maps are released in reverse order: values first
    };
    static const Index& index();
};

}  // namespace impl
}  // namespace mp4lib
