// The property family: base, integers, bit fields, floats, strings, bytes,
// tables, descriptor lists, language codes and basic types.
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <type_traits>

#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {

// Names are constant texts given by the owners; a missing one prints as "".
const char* nameText(const char* name) { return name ? name : ""; }

// Two-byte characters (big-endian) as UTF-8, for dump lines.
std::string utf16beToUtf8(const uint8_t* bytes, uint32_t numBytes) {
    // Works on pairs of bytes and joins surrogate pairs. D8 3D DE 00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = 0x1F600, which comes out as F0 9F 98 80.
    std::string out;
    // Appends one character as one to four bytes, each byte after the first carrying six bits.
    // 0xE9 becomes C3 A9.
    auto put = [&out](uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    // An odd byte at the end does not make a character and is dropped.
    for (uint32_t i = 0; i + 1 < numBytes; i += 2) {
        uint32_t c = (uint32_t(bytes[i]) << 8) | bytes[i + 1];
        // The first half of a pair counts only if two more bytes follow and they are a second
        // half. Otherwise it is treated as a single unit below.
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < numBytes) {
            const uint32_t low = (uint32_t(bytes[i + 2]) << 8) | bytes[i + 3];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                put(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                // Steps over the second half, in addition to the loop's own step.
                i += 2;
                continue;
            }
        }
        // Half of a pair standing alone has no UTF-8 form and becomes the replacement character
        // U+FFFD.
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        put(c);
    }
    return out;
}

}  // namespace

// ---- Base -------------------------------------------------------------------

MP4Property::MP4Property(MP4Atom& parentAtom, const char* name)
    : m_parentAtom(parentAtom), m_name(name), m_readOnly(false), m_implicit(false) {}

MP4Property::~MP4Property() {}

// Compares without regard to case. On failure *ppProperty stays untouched, so callers set it to
// null beforehand. The index parameter is unused because a plain property knows no entries; the
// table that holds it as a column reports the index.
bool MP4Property::FindProperty(const char* name, MP4Property** ppProperty, uint32_t* /*pIndex*/) {
    if (name == nullptr || m_name == nullptr) return false;
    // The whole path must be the name: "[n]" or ".field" behind it fails.
    if (strcasecmp(m_name, name) != 0) return false;
    log.verbose1f("\"%s\": FindProperty: matched %s", m_parentAtom.GetFile().GetFilename(), name);
    *ppProperty = this;
    return true;
}

// Called before a size taken from the file is used to allocate or resize, so a false size fails
// here and not after a huge allocation.
void MP4Property::CheckReadSize(MP4File& file, uint64_t numBytes) {
    const uint64_t left = file.GetReadBytesLeft();
    if (numBytes > left) ThrowOverrun(file, numBytes, left);
}

// The two byte counts go to the verbose log, while the exception names the atom and the property.
// Exceptions are thrown as pointers, so a handler that swallows one must delete it.
void MP4Property::ThrowOverrun(MP4File& file, uint64_t needed, uint64_t left) {
    log.verbose1f("\"%s\": Read: property %s needs %llu bytes, %llu left", file.GetFilename(), nameText(m_name),
                  static_cast<unsigned long long>(needed), static_cast<unsigned long long>(left));
    std::ostringstream msg;
    msg << "atom '" << m_parentAtom.GetType() << "' is too small; overrun at property: " << nameText(m_name);
    throw new Exception(msg.str(), __FILE__, __LINE__, "Read");
}

// ---- Integers -----------------------------------------------------------------

namespace {

// Calls f with the property as its own width's class: the one switch over the
// five widths (a bit field is a 64-bit property).
template <typename F>
decltype(auto) withWidth(MP4IntegerProperty& property, F&& f) {
    // GetType() names the real class, which makes the static casts valid. The base methods below
    // reach the typed versions this way, and a caller holding just an MP4IntegerProperty can work
    // in 64 bits.
    switch (property.GetType()) {
    case Integer8Property: return f(static_cast<MP4Integer8Property&>(property));
    case Integer16Property: return f(static_cast<MP4Integer16Property&>(property));
    case Integer24Property: return f(static_cast<MP4Integer24Property&>(property));
    case Integer32Property: return f(static_cast<MP4Integer32Property&>(property));
    case Integer64Property: return f(static_cast<MP4Integer64Property&>(property));
    default: break;
    }
    // Only the five widths derive from MP4IntegerProperty.
    ASSERT(false);
    return f(static_cast<MP4Integer64Property&>(property));  // not reached
}

// The value cut to the width of the property it is given to.
template <typename Width>
typename Width::Value toWidth(uint64_t value) {
    // The upper bits are dropped without an error: 0x1FF given to an 8-bit property is stored as
    // 0xFF.
    return static_cast<typename Width::Value>(value);
}

}  // namespace

uint64_t MP4IntegerProperty::GetValue(uint32_t index) {
    return withWidth(*this, [&](auto& p) -> uint64_t { return p.GetValue(index); });
}

void MP4IntegerProperty::SetValue(uint64_t value, uint32_t index) {
    // The lambda is compiled once per width. decltype(p) is a reference there, so it has to be
    // stripped before the class can be named.
    withWidth(*this, [&](auto& p) { p.SetValue(toWidth<std::remove_reference_t<decltype(p)>>(value), index); });
}

void MP4IntegerProperty::InsertValue(uint64_t value, uint32_t index) {
    withWidth(*this, [&](auto& p) { p.InsertValue(toWidth<std::remove_reference_t<decltype(p)>>(value), index); });
}

void MP4IntegerProperty::DeleteValue(uint32_t index) {
    withWidth(*this, [&](auto& p) { p.DeleteValue(index); });
}

void MP4IntegerProperty::IncrementValue(int32_t increment, uint32_t index) {
    // The increment is widened with its sign first, so adding -2 to 5 wraps around to 3. It goes
    // through SetValue, so a read-only property refuses it.
    SetValue(GetValue(index) + static_cast<uint64_t>(static_cast<int64_t>(increment)), index);
}

void adjustCount(MP4IntegerProperty& count, int64_t delta) {
    // A table makes its count property read-only, and SetValue would throw. The lift is in force
    // while the count changes here. A delta of -1 works by wrapping, so the caller must know that
    // the count is not 0 already.
    ReadOnlyLift lift(count);
    count.SetValue(count.GetValue() + static_cast<uint64_t>(delta));
}

template <typename V, typename Array, MP4PropertyType Code>
MP4IntegerPropertyT<V, Array, Code>::MP4IntegerPropertyT(MP4Atom& parentAtom, const char* name)
    : MP4IntegerProperty(parentAtom, name) {
    // A property starts with one value, so outside a table it can be read and set at index 0
    // straight away. As a table column it is set back to no values by AddProperty.
    m_values.Add(0);
}

template <typename V, typename Array, MP4PropertyType Code>
void MP4IntegerPropertyT<V, Array, Code>::SetCount(uint32_t count) {
    const uint32_t oldCount = m_values.Size();
    m_values.Resize(count);
    // Entries gained by growing are set to 0 explicitly; those that were there keep their values.
    for (uint32_t i = oldCount; i < count; i++) m_values[i] = 0;
}

template <typename V, typename Array, MP4PropertyType Code>
void MP4IntegerPropertyT<V, Array, Code>::SetValue(V value, uint32_t index) {
    // The flag stops callers, not the parser: Read writes to m_values directly, so a table's
    // read-only count can still be loaded from the file.
    if (m_readOnly) {
        std::ostringstream msg;
        msg << "property is read-only: " << nameText(m_name);
        THROW_PLATFORM_EXCEPTION(msg.str(), EACCES);
    }
    m_values[index] = value;
}

template <typename V, typename Array, MP4PropertyType Code>
void MP4IntegerPropertyT<V, Array, Code>::IncrementValue(int32_t increment,
                                                         uint32_t index) requires(Code != Integer24Property) {
    // At 8 bits, 250 + 10 = 260 is stored as 4. The 24-bit property is excluded because it is held
    // in a uint32_t, where the cast would not cut at 24 bits.
    V& value = m_values[index];
    // Unsigned arithmetic wraps; the cast cuts the sum to the width.
    value = static_cast<V>(static_cast<uint64_t>(value) + static_cast<uint64_t>(static_cast<int64_t>(increment)));
}

template <typename V, typename Array, MP4PropertyType Code>
void MP4IntegerPropertyT<V, Array, Code>::Read(MP4File& file, uint32_t index) {
    // An implicit property takes no bytes in the file. Read, Write and GetMinReadBits must agree
    // on this, or the parser would lose its place.
    if (m_implicit) return;
    V& value = m_values[index];  // the index is tested before anything is read
    if constexpr (Code == Integer8Property)
        value = file.ReadUInt8();
    else if constexpr (Code == Integer16Property)
        value = file.ReadUInt16();
    else if constexpr (Code == Integer24Property)
        value = file.ReadUInt24();
    else if constexpr (Code == Integer32Property)
        value = file.ReadUInt32();
    else
        value = file.ReadUInt64();
}

template <typename V, typename Array, MP4PropertyType Code>
void MP4IntegerPropertyT<V, Array, Code>::Write(MP4File& file, uint32_t index) {
    if (m_implicit) return;
    // The value is fetched before the width is chosen, so a bad index fails before a byte is
    // written.
    const V value = m_values[index];
    if constexpr (Code == Integer8Property)
        file.WriteUInt8(value);
    else if constexpr (Code == Integer16Property)
        file.WriteUInt16(value);
    else if constexpr (Code == Integer24Property)
        file.WriteUInt24(value);
    else if constexpr (Code == Integer32Property)
        file.WriteUInt32(value);
    else
        file.WriteUInt64(value);
}

template <typename V, typename Array, MP4PropertyType Code>
void MP4IntegerPropertyT<V, Array, Code>::Dump(uint8_t indent, bool dumpImplicits, uint32_t index) {
    // Implicit values are shown on request only. Index 0 is printed without brackets, because a
    // single value and the first entry of a table look the same from here.
    if (m_implicit && !dumpImplicits) return;
    const char* name = nameText(m_name);
    // The 64-bit case stands apart because its value needs another format type. For the others,
    // just the number of hex digits changes with the width.
    if constexpr (Code == Integer64Property) {
        const unsigned long long value = m_values[index];
        if (index != 0)
            log.dump(indent, MP4_LOG_VERBOSE1, "%s[%u] = %llu (0x%016llx)", name, index, value, value);
        else
            log.dump(indent, MP4_LOG_VERBOSE1, "%s = %llu (0x%016llx)", name, value, value);
    } else {
        const unsigned value = m_values[index];
        if constexpr (Code == Integer8Property) {
            if (index != 0)
                log.dump(indent, MP4_LOG_VERBOSE1, "%s[%u] = %u (0x%02x)", name, index, value, value);
            else
                log.dump(indent, MP4_LOG_VERBOSE1, "%s = %u (0x%02x)", name, value, value);
        } else if constexpr (Code == Integer16Property) {
            if (index != 0)
                log.dump(indent, MP4_LOG_VERBOSE1, "%s[%u] = %u (0x%04x)", name, index, value, value);
            else
                log.dump(indent, MP4_LOG_VERBOSE1, "%s = %u (0x%04x)", name, value, value);
        } else if constexpr (Code == Integer24Property) {
            if (index != 0)
                log.dump(indent, MP4_LOG_VERBOSE1, "%s[%u] = %u (0x%06x)", name, index, value, value);
            else
                log.dump(indent, MP4_LOG_VERBOSE1, "%s = %u (0x%06x)", name, value, value);
        } else {
            if (index != 0)
                log.dump(indent, MP4_LOG_VERBOSE1, "%s[%u] = %u (0x%08x)", name, index, value, value);
            else
                log.dump(indent, MP4_LOG_VERBOSE1, "%s = %u (0x%08x)", name, value, value);
        }
    }
}

template <typename V, typename Array, MP4PropertyType Code>
uint64_t MP4IntegerPropertyT<V, Array, Code>::GetMinReadBits() {
    if (m_implicit) return 0;
    // The 24-bit property is held in four bytes but takes three in the file, so sizeof would give
    // 32. The table compares this figure with the bytes left before it reads.
    return Code == Integer24Property ? 24 : 8 * sizeof(V);
}

// The method bodies are in this file alone, so other files can link to just the widths
// instantiated here. The 24-bit and 32-bit classes share value and array type and differ by their
// code alone.
template class MP4IntegerPropertyT<uint8_t, MP4Integer8Array, Integer8Property>;
template class MP4IntegerPropertyT<uint16_t, MP4Integer16Array, Integer16Property>;
template class MP4IntegerPropertyT<uint32_t, MP4Integer32Array, Integer24Property>;
template class MP4IntegerPropertyT<uint32_t, MP4Integer32Array, Integer32Property>;
template class MP4IntegerPropertyT<uint64_t, MP4Integer64Array, Integer64Property>;

// ---- Bit field ----------------------------------------------------------------

MP4BitfieldProperty::MP4BitfieldProperty(MP4Atom& parentAtom, const char* name, uint8_t numBits)
    : MP4Integer64Property(parentAtom, name), m_numBits(numBits) {
    // A field of no bits could not hold a value, and one above 64 would not fit the 64-bit value
    // behind it.
    ASSERT(numBits != 0);
    ASSERT(numBits <= 64);
}

void MP4BitfieldProperty::Read(MP4File& file, uint32_t index) {
    if (m_implicit) return;
    // Taking the reference first tests the index before bits are consumed. The bits are taken as
    // they come, with no alignment to bytes.
    uint64_t& value = m_values[index];
    value = file.ReadBits(m_numBits);
}

void MP4BitfieldProperty::Write(MP4File& file, uint32_t index) {
    if (m_implicit) return;
    file.WriteBits(m_values[index], m_numBits);
}

void MP4BitfieldProperty::Dump(uint8_t indent, bool dumpImplicits, uint32_t index) {
    if (m_implicit && !dumpImplicits) return;
    const unsigned long long value = m_values[index];
    // Rounds up to whole hex digits: 5 bits need 2, 12 bits need 3. The width is handed to the
    // format through the asterisk.
    const int hexWidth = (m_numBits + 3) / 4;
    if (index != 0)
        log.dump(indent, MP4_LOG_VERBOSE1, "%s[%u] = %llu (0x%0*llx) <%u bits>", nameText(m_name), index, value,
                 hexWidth, value, unsigned(m_numBits));
    else
        log.dump(indent, MP4_LOG_VERBOSE1, "%s = %llu (0x%0*llx) <%u bits>", nameText(m_name), value, hexWidth, value,
                 unsigned(m_numBits));
}

// In bits and not rounded to bytes, so several small fields of one table entry add up exactly.
uint64_t MP4BitfieldProperty::GetMinReadBits() { return m_implicit ? 0 : m_numBits; }

// ---- Float ----------------------------------------------------------------------

MP4Float32Property::MP4Float32Property(MP4Atom& parentAtom, const char* name)
    : MP4Property(parentAtom, name), m_useFixed16Format(false), m_useFixed32Format(false) {
    // One value from the start, as with the integers, so index 0 exists outside a table.
    m_values.Add(0.0f);
}

void MP4Float32Property::SetCount(uint32_t count) {
    const uint32_t oldCount = m_values.Size();
    m_values.Resize(count);
    for (uint32_t i = oldCount; i < count; i++) m_values[i] = 0.0f;
}

void MP4Float32Property::SetValue(float value, uint32_t index) {
    // Same rule as for the integers: callers are refused, while Read stores directly.
    if (m_readOnly) {
        std::ostringstream msg;
        msg << "property is read-only: " << nameText(m_name);
        THROW_PLATFORM_EXCEPTION(msg.str(), EACCES);
    }
    m_values[index] = value;
}

void MP4Float32Property::Read(MP4File& file, uint32_t index) {
    if (m_implicit) return;
    float& value = m_values[index];
    // The 16-bit flag is asked first and wins if both are set. Write and GetMinReadBits ask in the
    // same order; changing one without the others would make the sizes disagree.
    if (m_useFixed16Format)
        value = file.ReadFixed16();
    else if (m_useFixed32Format)
        value = file.ReadFixed32();
    else
        value = file.ReadFloat();
}

void MP4Float32Property::Write(MP4File& file, uint32_t index) {
    if (m_implicit) return;
    const float value = m_values[index];
    if (m_useFixed16Format)
        file.WriteFixed16(value);
    else if (m_useFixed32Format)
        file.WriteFixed32(value);
    else
        file.WriteFloat(value);
}

void MP4Float32Property::Dump(uint8_t indent, bool dumpImplicits, uint32_t index) {
    if (m_implicit && !dumpImplicits) return;
    const double value = m_values[index];
    if (index != 0)
        log.dump(indent, MP4_LOG_VERBOSE1, "%s[%u] = %f", nameText(m_name), index, value);
    else
        log.dump(indent, MP4_LOG_VERBOSE1, "%s = %f", nameText(m_name), value);
}

uint64_t MP4Float32Property::GetMinReadBits() {
    if (m_implicit) return 0;
    // The 32-bit fixed format and the plain float both take four bytes.
    return m_useFixed16Format ? 16 : 32;
}

// ---- String ---------------------------------------------------------------------

MP4StringProperty::MP4StringProperty(MP4Atom& parentAtom, const char* name, bool useCountedFormat, bool useUnicode,
                                     bool arrayMode)
    : MP4Property(parentAtom, name), m_arrayMode(arrayMode), m_useCountedFormat(useCountedFormat),
      m_useExpandedCount(false), m_useUnicode(useUnicode), m_fixedLength(0) {
    // Texts and sizes are parallel lists and must keep the same length. A null text goes with size
    // 0; otherwise the size includes the terminating zero byte.
    m_values.Add(nullptr);
    m_valueSizes.Add(0);
}

MP4StringProperty::~MP4StringProperty() {
    // The texts belong to this object, so those still held are freed here.
    for (uint32_t i = 0; i < m_values.Size(); i++) MP4Free(m_values[i]);
}

void MP4StringProperty::SetCount(uint32_t count) {
    const uint32_t oldCount = m_values.Size();
    // The texts beyond the new count are freed before the list shrinks, because their pointers are
    // lost afterwards.
    for (uint32_t i = count; i < oldCount; i++) {
        MP4Free(m_values[i]);
        m_values[i] = nullptr;
    }
    m_values.Resize(count);
    m_valueSizes.Resize(count);
    for (uint32_t i = oldCount; i < count; i++) {
        m_values[i] = nullptr;
        m_valueSizes[i] = 0;
    }
}

// Takes over the buffer, which must be one that MP4Free can release, and frees the text held
// before. So it must not be given the pointer that is already in the slot.
void MP4StringProperty::StoreValue(uint32_t index, char* value, uint32_t size) {
    char*& slot = m_values[index];
    MP4Free(slot);
    slot = value;
    m_valueSizes[index] = value ? size : 0;
}

void MP4StringProperty::SetValue(const char* value, uint32_t index) {
    if (m_readOnly) {
        std::ostringstream msg;
        msg << "property " << nameText(m_name) << "is read-only";
        THROW_PLATFORM_EXCEPTION(msg.str(), EACCES);
    }
    (void)m_values[index];  // the index is tested before anything is allocated

    // A fixed-length text gets a zeroed buffer of that length plus one. With length 4, "ab" is
    // padded with zeros and "abcdef" is cut to "abcd". A null value gives an all-zero buffer here,
    // not a null one.
    if (m_fixedLength > 0) {
        const uint64_t size = uint64_t(m_fixedLength) + 1;
        char* buffer = static_cast<char*>(MP4Calloc(size));
        // strnlen stops at the fixed length, so the source needs no terminator if it fills the
        // field.
        if (value) std::memcpy(buffer, value, strnlen(value, m_fixedLength));
        StoreValue(index, buffer, static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX)));
    } else if (value) {
        const size_t size = std::strlen(value) + 1;
        // The copy is made before StoreValue frees the old text, so the property's own current
        // text may be passed in.
        StoreValue(index, MP4Stralloc(value), static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX)));
    } else {
        StoreValue(index, nullptr, 0);
    }
}

void MP4StringProperty::AddValue(const char* value) {
    const uint32_t count = GetCount();
    // Growing first creates the empty slot at the old count, which is then the index of the new
    // value.
    SetCount(count + 1);
    SetValue(value, count);
}

void MP4StringProperty::Read(MP4File& file, uint32_t index) {
    if (m_implicit) return;
    // In array mode one call reads the whole list and the index is ignored. The count must have
    // been set beforehand, since nothing in the bytes read here tells it.
    if (m_arrayMode) {
        for (uint32_t i = 0; i < GetCount(); i++) ReadEntry(file, i);
    } else {
        ReadEntry(file, index);
    }
}

void MP4StringProperty::ReadEntry(MP4File& file, uint32_t index) {
    // Releasing the old text first also tests the index; a failed read leaves
    // the value unset.
    StoreValue(index, nullptr, 0);

    if (m_useCountedFormat) {
        // The length in bytes comes back separately, because two-byte characters contain zero
        // bytes and strlen would stop too early. The extra one counts the terminator.
        uint32_t byteLength = 0;
        char* value = file.ReadCountedString(m_useUnicode ? 2 : 1, m_useExpandedCount,
                                             static_cast<uint8_t>(m_fixedLength), &byteLength);
        StoreValue(index, value, byteLength + 1);
    } else if (m_fixedLength > 0) {
        CheckReadSize(file, m_fixedLength);
        char* value = static_cast<char*>(MP4Calloc(uint64_t(m_fixedLength) + 1));
        // Until StoreValue takes the buffer over, it belongs to no one, so a failed read has to
        // free it here.
        try {
            file.ReadBytes(reinterpret_cast<uint8_t*>(value), m_fixedLength);
        } catch (...) {
            MP4Free(value);
            throw;
        }
        StoreValue(index, value, static_cast<uint32_t>(std::min<uint64_t>(uint64_t(m_fixedLength) + 1, UINT32_MAX)));
    } else {
        // Without a count or a fixed length, the text runs to its zero byte, so strlen gives the
        // right size.
        char* value = file.ReadString();
        StoreValue(index, value, static_cast<uint32_t>(std::strlen(value) + 1));
    }
}

void MP4StringProperty::Write(MP4File& file, uint32_t index) {
    if (m_implicit) return;
    if (m_arrayMode) {
        for (uint32_t i = 0; i < GetCount(); i++) WriteEntry(file, i);
    } else {
        WriteEntry(file, index);
    }
}

// Fills exactly numBytes. If the fixed length was raised to 8 after a value of 5 bytes was stored,
// those 5 are written and 3 zeros follow.
void MP4StringProperty::WriteFixedBytes(MP4File& file, uint32_t index, uint32_t numBytes) {
    const char* value = m_values[index];
    // Never more than the value holds: the rest of the field is zeros.
    const uint32_t held = value ? std::min(m_valueSizes[index], numBytes) : 0;
    file.WriteBytes(reinterpret_cast<const uint8_t*>(value), held);
    static const uint8_t zeros[256] = {};
    // Pads in pieces from a static block, so no buffer of the full length is needed: 600 zeros go
    // out as 256, 256 and 88.
    for (uint32_t done = held; done < numBytes;) {
        const uint32_t chunk = std::min<uint32_t>(numBytes - done, sizeof(zeros));
        file.WriteBytes(zeros, chunk);
        done += chunk;
    }
}

void MP4StringProperty::WriteEntry(MP4File& file, uint32_t index) {
    const char* value = m_values[index];
    if (m_useCountedFormat) {
        if (m_useUnicode) {
            // Two-byte characters hold zero bytes: write what the value holds.
            const uint32_t size = m_valueSizes[index];
            file.WriteCountedBytes(reinterpret_cast<const uint8_t*>(value), size ? size - 1 : 0, 2, m_useExpandedCount,
                                   m_fixedLength);
        } else {
            file.WriteCountedString(value, 1, m_useExpandedCount, m_fixedLength);
        }
    } else if (m_fixedLength > 0) {
        // A fixed-length field has its full size even when the value is null; it then consists of
        // zeros.
        WriteFixedBytes(file, index, m_fixedLength);
    } else {
        file.WriteString(value);
    }
}

void MP4StringProperty::Dump(uint8_t indent, bool dumpImplicits, uint32_t index) {
    if (m_implicit && !dumpImplicits) return;

    // Makes one value printable: a missing one shows as "(null)", and two-byte text is turned into
    // UTF-8 by its stored size, without the terminator.
    auto text = [this](uint32_t i) -> std::string {
        const char* value = m_values[i];
        if (!value) return "(null)";
        if (m_useUnicode) {
            const uint32_t size = m_valueSizes[i];
            return utf16beToUtf8(reinterpret_cast<const uint8_t*>(value), size ? size - 1 : 0);
        }
        return value;
    };

    const char* name = nameText(m_name);
    if (m_arrayMode) {
        // A long list would flood the log, so below the second verbose level a single line stands
        // in for it.
        if (log.verbosity() < MP4_LOG_VERBOSE2) {
            log.dump(indent, MP4_LOG_VERBOSE1, "<table entries suppressed>");
            return;
        }
        const uint32_t count = GetCount();
        log.dump(indent, MP4_LOG_VERBOSE2, "%s (size=%u)", name, count);
        for (uint32_t i = 0; i < count; i++)
            log.dump(indent, MP4_LOG_VERBOSE2, "%s[%u] = %s", name, i, text(i).c_str());
        return;
    }

    // Sixteen characters suffice for the largest index: "[4294967295]" takes twelve and the
    // terminator.
    char suffix[16] = "";
    if (index != 0) std::snprintf(suffix, sizeof(suffix), "[%u]", index);
    log.dump(indent, MP4_LOG_VERBOSE1, "%s%s = %s", name, suffix, text(index).c_str());
}

uint64_t MP4StringProperty::GetMinReadBits() {
    if (m_implicit) return 0;
    // The smallest size a value can have in the file, so that the table's check does not refuse a
    // valid one. A counted text has at least its count byte, a plain one at least its zero byte.
    // The mask matches the cast to uint8_t in ReadEntry: a fixed length of 256 counts as 0 there,
    // and as the minimum of 1 here.
    uint64_t bytes;
    if (m_useCountedFormat)
        bytes = m_fixedLength ? std::max<uint32_t>(m_fixedLength & 0xFF, 1) : 1;
    else if (m_fixedLength > 0)
        bytes = m_fixedLength;
    else
        bytes = 1;
    // In array mode one read takes every value.
    if (m_arrayMode) bytes *= GetCount();
    return bytes * 8;
}

// ---- Strings of 'ohdr' --------------------------------------------------------

void OhdrMP4StringProperty::Read(MP4File& file, uint32_t index) {
    // Reads exactly m_fixedLength bytes, whatever the format flags or the implicit flag say. The
    // length must be set before the read. A length of 0 gives an empty text and not a null one.
    StoreValue(index, nullptr, 0);
    CheckReadSize(file, m_fixedLength);
    char* value = static_cast<char*>(MP4Calloc(uint64_t(m_fixedLength) + 1));
    try {
        file.ReadBytes(reinterpret_cast<uint8_t*>(value), m_fixedLength);
    } catch (...) {
        MP4Free(value);
        throw;
    }
    StoreValue(index, value, static_cast<uint32_t>(std::min<uint64_t>(uint64_t(m_fixedLength) + 1, UINT32_MAX)));
}

void OhdrMP4StringProperty::Write(MP4File& file, uint32_t index) {
    // Differs from the base class for a missing value: nothing at all is written, where the base
    // would write zeros.
    if (m_fixedLength == 0 || m_values[index] == nullptr) return;
    WriteFixedBytes(file, index, m_fixedLength);
}

// Leaves the implicit flag out of account, just like Read above.
uint64_t OhdrMP4StringProperty::GetMinReadBits() { return uint64_t(m_fixedLength) * 8; }

// ---- Bytes ----------------------------------------------------------------------

MP4BytesProperty::MP4BytesProperty(MP4Atom& parentAtom, const char* name, uint32_t valueSize, uint32_t defaultValueSize)
    : MP4Property(parentAtom, name), m_fixedValueSize(0), m_defaultValueSize(defaultValueSize) {
    // The first value gets a zeroed buffer of valueSize. The default size applies to the values
    // that SetCount adds later.
    m_values.Add(nullptr);
    m_valueSizes.Add(0);
    m_values[0] = static_cast<uint8_t*>(MP4Calloc(valueSize));
    m_valueSizes[0] = valueSize;
}

MP4BytesProperty::~MP4BytesProperty() {
    for (uint32_t i = 0; i < m_values.Size(); i++) MP4Free(m_values[i]);
}

void MP4BytesProperty::SetCount(uint32_t count) {
    const uint32_t oldCount = m_values.Size();
    for (uint32_t i = count; i < oldCount; i++) {
        MP4Free(m_values[i]);
        m_values[i] = nullptr;
    }
    m_values.Resize(count);
    m_valueSizes.Resize(count);
    // New entries have a size but no buffer; Read or SetValue allocates it. Until then CopyValue
    // and Write treat the value as zeros of that size, so a table with many entries costs little
    // before it is read.
    for (uint32_t i = oldCount; i < count; i++) {
        m_values[i] = nullptr;
        m_valueSizes[i] = m_defaultValueSize;
    }
}

// The caller receives a copy and has to free it. Both outputs are set at the end, so they stay as
// they were if the index or the allocation fails.
void MP4BytesProperty::GetValue(uint8_t** ppValue, uint32_t* pValueSize, uint32_t index) {
    const uint32_t size = m_valueSizes[index];
    uint8_t* copy = static_cast<uint8_t*>(MP4Malloc(size));
    CopyValue(copy, index);
    *ppValue = copy;
    *pValueSize = size;
}

// Adds one byte for the terminator, because the stored bytes have none. If they contain a zero
// themselves, the text appears to end there.
char* MP4BytesProperty::GetValueStringAlloc(uint32_t index) {
    const uint32_t size = m_valueSizes[index];
    char* text = static_cast<char*>(MP4Malloc(uint64_t(size) + 1));
    CopyValue(reinterpret_cast<uint8_t*>(text), index);
    text[size] = '\0';
    return text;
}

// The target must have room for the whole size of the value. Size 0 returns before either pointer
// is used.
void MP4BytesProperty::CopyValue(uint8_t* pValue, uint32_t index) {
    const uint32_t size = m_valueSizes[index];
    if (size == 0) return;
    if (m_values[index])
        std::memcpy(pValue, m_values[index], size);
    else
        std::memset(pValue, 0, size);
}

// True means that they differ, in the manner of strcmp. The whole size is compared, so the bytes
// 'a', 'b', 0 are not equal to "ab".
bool MP4BytesProperty::CompareToString(const std::string& s, uint32_t index) {
    const uint32_t size = m_valueSizes[index];
    const uint8_t* value = m_values[index];
    const std::string text = value ? std::string(reinterpret_cast<const char*>(value), size) : std::string(size, '\0');
    return text != s;
}

// Works in two ways. With a fixed size, the new bytes are laid over the start of the value and the
// rest stays: 9 9 over 1 2 3 4 gives 9 9 3 4. Without one, the value is replaced as a whole and
// takes the new size.
void MP4BytesProperty::SetValue(const uint8_t* pValue, uint32_t valueSize, uint32_t index) {
    if (m_readOnly) {
        std::ostringstream msg;
        msg << "property " << nameText(m_name) << "is read-only";
        THROW_PLATFORM_EXCEPTION(msg.str(), EACCES);
    }

    uint8_t*& slot = m_values[index];  // tests the index
    if (m_fixedValueSize) {
        if (valueSize > m_fixedValueSize) {
            std::ostringstream msg;
            msg << m_parentAtom.GetType() << "." << nameText(m_name) << " value size " << valueSize
                << " exceeds fixed value size " << m_fixedValueSize;
            THROW_EXCEPTION(msg.str());
        }
        // Happens for an entry without a buffer or of another size. The old bytes are carried over
        // as far as they fit, and the rest is zero.
        if (!slot || m_valueSizes[index] != m_fixedValueSize) {
            // Every value of a fixed-size property holds exactly that many bytes.
            uint8_t* buffer = static_cast<uint8_t*>(MP4Calloc(m_fixedValueSize));
            if (slot) std::memcpy(buffer, slot, std::min(m_valueSizes[index], m_fixedValueSize));
            MP4Free(slot);
            slot = buffer;
            m_valueSizes[index] = m_fixedValueSize;
        }
        // A null or empty value changes no bytes of a fixed-size property.
        if (pValue && valueSize) std::memcpy(slot, pValue, valueSize);
        return;
    }

    // The copy is made before the old buffer is freed. The source may therefore lie in the old
    // value, and a failed allocation leaves that value in place.
    uint8_t* copy = nullptr;
    if (pValue && valueSize) {
        copy = static_cast<uint8_t*>(MP4Malloc(valueSize));
        std::memcpy(copy, pValue, valueSize);
    }
    MP4Free(slot);
    slot = copy;
    m_valueSizes[index] = pValue ? valueSize : 0;
}

void MP4BytesProperty::AddValue(const uint8_t* pValue, uint32_t valueSize) {
    const uint32_t count = GetCount();
    // The new slot is created first; SetValue then gives it buffer and size, or pads it to the
    // fixed size.
    SetCount(count + 1);
    SetValue(pValue, valueSize, count);
}

void MP4BytesProperty::SetValueSize(uint32_t valueSize, uint32_t index) {
    if (m_fixedValueSize) THROW_EXCEPTION("can't change size of fixed sized property");

    uint8_t*& slot = m_values[index];
    // Without a buffer just the size is noted. SizeTableProperty relies on this: it sets the size
    // and lets Read allocate.
    if (slot) {
        const uint32_t oldSize = m_valueSizes[index];
        uint8_t* resized = static_cast<uint8_t*>(MP4Realloc(slot, valueSize));
        // Bytes added by growing are zero, never leftovers of the heap that a
        // later write would put into the file.
        if (valueSize > oldSize) std::memset(&resized[oldSize], 0, valueSize - oldSize);
        slot = resized;
    }
    m_valueSizes[index] = valueSize;
}

void MP4BytesProperty::SetFixedSize(uint32_t fixedSize) {
    // The fixed size is lifted during the loop, since SetValueSize refuses to work while one is
    // set. Existing values are cut or extended with zeros. A fixedSize of 0 leaves the property
    // with free sizes afterwards.
    m_fixedValueSize = 0;
    for (uint32_t i = 0; i < GetCount(); i++) SetValueSize(fixedSize, i);
    m_fixedValueSize = fixedSize;
}

void MP4BytesProperty::Read(MP4File& file, uint32_t index) {
    if (m_implicit) return;
    uint8_t*& slot = m_values[index];
    const uint32_t size = m_valueSizes[index];
    // The size may come from the file: check it before allocating.
    CheckReadSize(file, size);
    MP4Free(slot);
    // Set to null before the allocation, so that a failure there does not leave a freed pointer
    // for the destructor to free again. The new buffer is in the slot before the bytes are read,
    // so a failed read does not lose it.
    slot = nullptr;
    slot = static_cast<uint8_t*>(MP4Calloc(size));
    file.ReadBytes(slot, size);
}

void MP4BytesProperty::Write(MP4File& file, uint32_t index) {
    if (m_implicit) return;
    const uint32_t size = m_valueSizes[index];
    if (const uint8_t* value = m_values[index]) {
        file.WriteBytes(value, size);
        return;
    }
    // A value that was never read or set is written as zeros of its size.
    static const uint8_t zeros[256] = {};
    // Written in blocks of up to 256, so no buffer of the value's size is needed.
    for (uint32_t done = 0; done < size;) {
        const uint32_t chunk = std::min<uint32_t>(size - done, sizeof(zeros));
        file.WriteBytes(zeros, chunk);
        done += chunk;
    }
}

void MP4BytesProperty::Dump(uint8_t indent, bool dumpImplicits, uint32_t index) {
    if (m_implicit && !dumpImplicits) return;
    const char* name = nameText(m_name);
    const uint32_t size = m_valueSizes[index];
    const uint8_t* value = m_values[index];

    // An entry that has a size but no buffer is reported with its size alone, because there are no
    // bytes to show.
    if (size == 0 || !value) {
        log.dump(indent, MP4_LOG_VERBOSE1, "%s = <%u bytes>", name, size);
        return;
    }

    // Up to 16 bytes fit on one line, as hex digits followed by text, with a dot for bytes that do
    // not print. The bytes 41 00 are shown as "41 00  |A.|".
    if (size <= 16) {
        static const char digits[] = "0123456789abcdef";
        std::string picture = " ";
        for (uint32_t i = 0; i < size; i++) {
            picture += ' ';
            picture += digits[value[i] >> 4];
            picture += digits[value[i] & 0x0F];
        }
        picture += "  |";
        for (uint32_t i = 0; i < size; i++)
            picture += (value[i] >= 0x20 && value[i] <= 0x7E) ? static_cast<char>(value[i]) : '.';
        picture += '|';
        log.dump(indent, MP4_LOG_VERBOSE1, "%s = <%u bytes>%s", name, size, picture.c_str());
        return;
    }

    // The value of an iTunes metadata item (a 'data' atom under an item of
    // 'ilst', cover art excepted) is always shown whole.
    bool metadata = false;
    if (MP4Atom* parent = m_parentAtom.GetParentAtom()) {
        MP4Atom* grandparent = parent->GetParentAtom();
        metadata = std::strcmp(parent->GetType(), "covr") != 0 && grandparent &&
                   std::strcmp(grandparent->GetType(), "ilst") == 0;
    }
    // Long values are cut to their first 256 bytes at the lower log level. A higher level shows
    // them in full.
    const bool cut = !metadata && size >= 256 && log.verbosity() <= MP4_LOG_VERBOSE1;
    const uint32_t shown = cut ? 256 : size;

    log.dump(indent, MP4_LOG_VERBOSE1, "%s = <%u bytes>", name, size);
    log.hexDump(indent, MP4_LOG_VERBOSE1, value, shown, "%s", name);
    if (cut) log.dump(indent, MP4_LOG_VERBOSE1, "<remaining bytes supressed>");
}

uint64_t MP4BytesProperty::GetMinReadBits() {
    if (m_implicit) return 0;
    // Values that a table adds get the default size before they are read.
    return uint64_t(m_fixedValueSize ? m_fixedValueSize : m_defaultValueSize) * 8;
}

// ---- Table ----------------------------------------------------------------------

MP4TableProperty::MP4TableProperty(MP4Atom& parentAtom, const char* name, MP4IntegerProperty* pCountProperty)
    : MP4Property(parentAtom, name), m_pCountProperty(pCountProperty) {
    // The count stays a property of its own and is merely referred to here. Making it read-only
    // keeps callers from changing it without the columns; adjustCount is the way to change both in
    // step.
    ASSERT(pCountProperty);
    m_pCountProperty->SetReadOnly(true);
}

MP4TableProperty::~MP4TableProperty() {
    // The table owns its columns. The count property is not among them and is not deleted here.
    for (uint32_t i = 0; i < m_pProperties.Size(); i++) delete m_pProperties[i];
}

// Takes over the property as the next column, and the order of the calls is the order within an
// entry in the file. Tables and descriptor lists are refused, because a column must hold one value
// per entry.
void MP4TableProperty::AddProperty(MP4Property* pProperty) {
    ASSERT(pProperty);
    ASSERT(pProperty->GetType() != TableProperty);
    ASSERT(pProperty->GetType() != DescriptorProperty);
    m_pProperties.Add(pProperty);
    // Drops the value that the property's constructor put in, so the column begins with no
    // entries.
    pProperty->SetCount(0);
}

void MP4TableProperty::ReplaceProperty(uint32_t index, MP4Property* pProperty) {
    ASSERT(pProperty);
    MP4Property* old = m_pProperties[index];
    // The replacement must already have as many values as the old column, so that no column falls
    // out of step. The old property is deleted, and pointers to it are invalid afterwards.
    ASSERT(pProperty->GetCount() == old->GetCount());
    m_pProperties[index] = pProperty;
    delete old;
}

// The stored count is what holds, not the length of the columns. While a file is being read the
// two differ until Read has grown the columns.
uint32_t MP4TableProperty::GetCount() { return static_cast<uint32_t>(m_pCountProperty->GetValue(0)); }

void MP4TableProperty::SetCount(uint32_t count) { m_pCountProperty->SetValue(count, 0); }

uint64_t MP4TableProperty::GetMinEntryBits() {
    uint64_t bits = 0;
    for (uint32_t i = 0; i < m_pProperties.Size(); i++) {
        // A sum that overflows is reported as the largest value, which makes the size check in
        // Read fail for a table with entries.
        if (__builtin_add_overflow(bits, m_pProperties[i]->GetMinReadBits(), &bits)) return UINT64_MAX;
    }
    return bits;
}

void MP4TableProperty::Read(MP4File& file, uint32_t index) {
    ASSERT(index == 0);
    if (m_implicit) return;

    const uint32_t numProperties = m_pProperties.Size();
    if (numProperties == 0) {
        WARNING(numProperties == 0);
        return;
    }

    const uint32_t numEntries = GetCount();

    // The count comes from the file: before any column grows, make sure that
    // that many entries can fit in the bytes left (every entry takes at least
    // one bit, so even entries of no fixed size stay bounded by the file).
    const uint64_t entryBits = std::max<uint64_t>(GetMinEntryBits(), 1);
    uint64_t totalBits;
    // Starts at the largest value, so a product that overflows is refused without a case of its
    // own. Otherwise bits are rounded up to bytes: 1000 entries of 64 bits need 8000 bytes, and 3
    // entries of 4 bits need 2.
    uint64_t neededBytes = UINT64_MAX;
    if (!__builtin_mul_overflow(uint64_t(numEntries), entryBits, &totalBits))
        neededBytes = totalBits / 8 + (totalBits % 8 ? 1 : 0);
    const uint64_t left = file.GetReadBytesLeft();
    if (neededBytes > left) ThrowOverrun(file, neededBytes, left);

    // The columns are grown before the first entry is read, because reading an entry stores into
    // each of them at the same index.
    for (uint32_t i = 0; i < numProperties; i++) m_pProperties[i]->SetCount(numEntries);

    for (uint32_t i = 0; i < numEntries; i++) ReadEntry(file, i);
}

void MP4TableProperty::ReadEntry(MP4File& file, uint32_t index) {
    // In the file the columns are interleaved: all fields of entry 0, then all of entry 1. A table
    // whose fields depend on one another brings its own version, such as SizeTableProperty.
    for (uint32_t j = 0; j < m_pProperties.Size(); j++) m_pProperties[j]->Read(file, index);
}

void MP4TableProperty::Write(MP4File& file, uint32_t index) {
    ASSERT(index == 0);
    if (m_implicit) return;

    const uint32_t numProperties = m_pProperties.Size();
    if (numProperties == 0) {
        WARNING(numProperties == 0);
        return;
    }

    const uint32_t numEntries = GetCount();
    // The first column stands for the rest. The log line gives both numbers before the assertion
    // ends the write, so no entry of a table in this state is written.
    if (m_pProperties[0]->GetCount() != numEntries) {
        log.errorf("%s: \"%s\": %s %s \"%s\"table entries %u doesn't match count %u", __FUNCTION__, file.GetFilename(),
                   m_parentAtom.GetType(), nameText(m_name), nameText(m_pProperties[0]->GetName()),
                   m_pProperties[0]->GetCount(), numEntries);
        ASSERT(m_pProperties[0]->GetCount() == numEntries);
    }

    for (uint32_t i = 0; i < numEntries; i++) WriteEntry(file, i);
}

void MP4TableProperty::WriteEntry(MP4File& file, uint32_t index) {
    // Must keep the column order of ReadEntry, or the file could not be read back.
    for (uint32_t j = 0; j < m_pProperties.Size(); j++) m_pProperties[j]->Write(file, index);
}

void MP4TableProperty::Dump(uint8_t indent, bool dumpImplicits, uint32_t index) {
    ASSERT(index == 0);
    // An implicit table prints nothing, even when implicit properties are asked for.
    if (m_implicit) return;

    const uint32_t numProperties = m_pProperties.Size();
    if (numProperties == 0) {
        WARNING(numProperties == 0);
        return;
    }

    const uint32_t numEntries = GetCount();
    // Shown entry by entry, as in the file, with the entry's number passed on as the index.
    for (uint32_t i = 0; i < numEntries; i++) {
        for (uint32_t j = 0; j < numProperties; j++)
            m_pProperties[j]->Dump(static_cast<uint8_t>(indent + 1), dumpImplicits, i);
    }
}

// Resolves names such as "entries[2].trackId": the first part must be this table, 2 must be below
// the count and is stored in *pIndex, and "trackId" is sought among the columns. Without an index
// the column itself is found and *pIndex stays as it was. The bare name gives the table.
bool MP4TableProperty::FindProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex) {
    ASSERT(m_name);
    if (!name) return false;

    if (!MP4NameFirstMatches(m_name, name)) return false;

    uint32_t entryIndex = 0;
    const bool haveEntryIndex = MP4NameFirstIndex(name, &entryIndex);
    if (haveEntryIndex) {
        // An index beyond the count counts as not found. It is tested before *pIndex is written.
        if (entryIndex >= GetCount()) return false;
        if (pIndex) *pIndex = entryIndex;
    }

    log.verbose1f("FindProperty: matched %s", name);

    const char* rest = MP4NameAfterFirst(name);
    if (rest) return FindContainedProperty(rest, ppProperty, pIndex);
    // An entry alone is no property.
    if (haveEntryIndex) return false;
    *ppProperty = this;
    return true;
}

bool MP4TableProperty::FindContainedProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex) {
    // The columns are asked in their order, and the first that accepts the name wins.
    for (uint32_t i = 0; i < m_pProperties.Size(); i++) {
        if (m_pProperties[i]->FindProperty(name, ppProperty, pIndex)) return true;
    }
    return false;
}

void SizeTableProperty::ReadEntry(MP4File& file, uint32_t index) {
    // Depends on the order in which the columns were added: the length first, then the bytes it
    // describes.
    MP4Property* pLength = m_pProperties[0];
    MP4Property* pBytes = m_pProperties[1];
    // The integer types come first in the type list, so one comparison covers them all.
    ASSERT(pLength->GetType() <= Integer64Property);
    ASSERT(pBytes->GetType() == BytesProperty);

    pLength->Read(file, index);
    const uint64_t numBytes = static_cast<MP4IntegerProperty*>(pLength)->GetValue(index);
    // The length comes from the file: check it before it resizes anything.
    CheckReadSize(file, numBytes);
    // The value must have its size before it is read, because Read takes just as many bytes as the
    // size says. With a length of 5, the entry gets size 5 and the next five bytes.
    static_cast<MP4BytesProperty*>(pBytes)->SetValueSize(static_cast<uint32_t>(numBytes), index);
    pBytes->Read(file, index);
}

// The stored number counts halves of an entry and is rounded up: 5 gives 3 entries, 4 gives 2.
uint32_t MP4HalfSizeTableProperty::GetCount() { return static_cast<uint32_t>((m_pCountProperty->GetValue(0) + 1) / 2); }

// Stores an even number, so an odd one does not come back: 5 is read as 3 entries, and setting 3
// stores 6. Doubling in 64 bits keeps a large count from overflowing before it is stored.
void MP4HalfSizeTableProperty::SetCount(uint32_t count) { m_pCountProperty->SetValue(uint64_t(count) * 2, 0); }

// ---- Descriptor list --------------------------------------------------------

MP4DescriptorProperty::MP4DescriptorProperty(MP4Atom& parentAtom, const char* name, uint8_t tagsStart, uint8_t tagsEnd,
                                             bool mandatory, bool onlyOne)
    : MP4Property(parentAtom, name), m_tagsStart(0), m_tagsEnd(0), m_sizeLimit(0), m_mandatory(mandatory),
      m_onlyOne(onlyOne) {
    SetTags(tagsStart, tagsEnd);
}

MP4DescriptorProperty::~MP4DescriptorProperty() {
    for (uint32_t i = 0; i < m_pDescriptors.Size(); i++) delete m_pDescriptors[i];
}

void MP4DescriptorProperty::SetTags(uint8_t tagsStart, uint8_t tagsEnd) {
    m_tagsStart = tagsStart;
    // An end of 0 stands for a single tag, so the range is then just tagsStart.
    m_tagsEnd = tagsEnd ? tagsEnd : tagsStart;
}

void MP4DescriptorProperty::SetCount(uint32_t count) {
    const uint32_t oldCount = m_pDescriptors.Size();
    m_pDescriptors.Resize(count);
    // Slots gained by growing are null until they are filled. Write, Dump and the look-ups skip
    // them.
    for (uint32_t i = oldCount; i < count; i++) m_pDescriptors[i] = nullptr;
}

MP4Descriptor* MP4DescriptorProperty::AddDescriptor(uint8_t tag) {
    // A tag outside the range would write a list that Read breaks off at, because Read takes a
    // foreign tag for the end of the list.
    ASSERT(tag >= m_tagsStart && tag <= m_tagsEnd);
    MP4Descriptor* pDescriptor = CreateDescriptor(m_parentAtom, tag);
    ASSERT(pDescriptor);
    // The list owns the descriptor, and the pointer returned is good until it is deleted from the
    // list.
    m_pDescriptors.Add(pDescriptor);
    return pDescriptor;
}

// The later descriptors move down by one, so indexes held from before are no longer right.
void MP4DescriptorProperty::DeleteDescriptor(uint32_t index) {
    delete m_pDescriptors[index];
    m_pDescriptors.Delete(index);
}

void MP4DescriptorProperty::Generate() {
    // A default descriptor is made just where exactly one is required. Optional lists and lists
    // that may hold several stay empty. The call adds without looking, so a second one would add a
    // second descriptor.
    if (m_mandatory && m_onlyOne) {
        MP4Descriptor* pDescriptor = AddDescriptor(m_tagsStart);
        pDescriptor->Generate();
    }
}

// Reads descriptors until one of four ends: the size limit, the end of the enclosing box, the end
// of the file, or a tag outside the range.
void MP4DescriptorProperty::Read(MP4File& file, uint32_t index) {
    ASSERT(index == 0);
    if (m_implicit) return;

    const uint64_t start = file.GetPosition();
    for (;;) {
        // A limit of 0 means none. It is tested between descriptors, so one that starts before the
        // limit is still read to its own end.
        if (m_sizeLimit && file.GetPosition() >= start + m_sizeLimit) break;
        // The enclosing box or descriptor ends here: what follows belongs to
        // someone else.
        if (file.HasReadLimit() && file.GetReadBytesLeft() == 0) break;

        uint8_t tag;
        try {
            // The tag is looked at but not consumed. If it belongs to this list, the descriptor
            // reads it again itself; if not, it is left for whatever comes next.
            file.PeekBytes(&tag, 1);
        } catch (Exception* x) {
            // Failing to peek at the end of the file is the normal end of a list. The exception is
            // a heap object, so it has to be deleted when it goes no further. Elsewhere in the
            // file it is a real error and is passed on.
            if (file.GetPosition() >= file.GetSize()) {
                delete x;
                break;
            }
            throw;
        }

        if (tag < m_tagsStart || tag > m_tagsEnd) break;

        // The descriptor is in the list before it is read, so one that fails halfway is still
        // released with the list.
        MP4Descriptor* pDescriptor = AddDescriptor(tag);
        pDescriptor->Read(file);
    }

    // A missing or surplus descriptor is merely reported, so a file with such a flaw can still be
    // opened.
    if (m_mandatory && m_pDescriptors.Size() == 0)
        log.warningf("%s: \"%s\": Mandatory descriptor 0x%02x missing", __FUNCTION__, file.GetFilename(),
                     unsigned(m_tagsStart));
    if (m_onlyOne && m_pDescriptors.Size() > 1)
        log.warningf("%s: \"%s\": Descriptor 0x%02x has more than one instance", __FUNCTION__, file.GetFilename(),
                     unsigned(m_tagsStart));
}

void MP4DescriptorProperty::Write(MP4File& file, uint32_t index) {
    ASSERT(index == 0);
    if (m_implicit) return;
    for (uint32_t i = 0; i < m_pDescriptors.Size(); i++) {
        if (MP4Descriptor* pDescriptor = m_pDescriptors[i]) pDescriptor->Write(file);
    }
}

void MP4DescriptorProperty::Dump(uint8_t indent, bool dumpImplicits, uint32_t index) {
    ASSERT(index == 0);
    if (m_implicit && !dumpImplicits) return;
    // A list with a name prints it and moves its members in by one level. A nameless one prints
    // them on its own level.
    if (m_name) {
        log.dump(indent, MP4_LOG_VERBOSE1, "%s", m_name);
        indent++;
    }
    for (uint32_t i = 0; i < m_pDescriptors.Size(); i++) {
        if (MP4Descriptor* pDescriptor = m_pDescriptors[i]) pDescriptor->Dump(indent, dumpImplicits);
    }
}

bool MP4DescriptorProperty::FindProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex) {
    if (!name) return false;
    // A list without a name is transparent.
    if (!m_name || !m_name[0]) return FindContainedProperty(name, ppProperty, pIndex);

    // With an index, as in "esIds[1].id", just that descriptor is asked for the rest of the name.
    // Without one, the first descriptor that knows the rest answers. Unlike a table, the list does
    // not store its index in *pIndex, so that remains the index within the property found.
    if (!MP4NameFirstMatches(m_name, name)) return false;

    uint32_t descrIndex = 0;
    const bool haveDescrIndex = MP4NameFirstIndex(name, &descrIndex);
    if (haveDescrIndex && descrIndex >= GetCount()) return false;

    log.verbose1f("\"%s\": matched %s", m_parentAtom.GetFile().GetFilename(), name);

    const char* rest = MP4NameAfterFirst(name);
    if (rest) {
        if (haveDescrIndex) {
            MP4Descriptor* pDescriptor = m_pDescriptors[descrIndex];
            return pDescriptor && pDescriptor->FindProperty(rest, ppProperty, pIndex);
        }
        return FindContainedProperty(rest, ppProperty, pIndex);
    }
    // A single descriptor is not a property, so "esIds[1]" alone finds nothing, while "esIds"
    // gives the list.
    if (haveDescrIndex) return false;
    *ppProperty = this;
    return true;
}

bool MP4DescriptorProperty::FindContainedProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex) {
    for (uint32_t i = 0; i < m_pDescriptors.Size(); i++) {
        MP4Descriptor* pDescriptor = m_pDescriptors[i];
        // Null slots are passed over, since SetCount may have made room that is not yet filled.
        if (pDescriptor && pDescriptor->FindProperty(name, ppProperty, pIndex)) return true;
    }
    return false;
}

// ---- Language code ------------------------------------------------------------

MP4LanguageCodeProperty::MP4LanguageCodeProperty(MP4Atom& parentAtom, const char* name, bmff::LanguageCode value)
    : MP4Property(parentAtom, name), m_value(value) {}

MP4LanguageCodeProperty::MP4LanguageCodeProperty(MP4Atom& parentAtom, const char* name, const std::string& code)
    : MP4Property(parentAtom, name), m_value(bmff::languageFromCode(code)) {}

// Puts three letters into 15 bits, five for each, counted from 0x60. For "eng" these are 5, 14 and
// 7, and 5 << 10 | 14 << 5 | 7 is 0x15C7. A language whose code does not have three letters gives
// 0.
uint16_t MP4LanguageCodeProperty::Pack(bmff::LanguageCode value) {
    const std::string code = bmff::enumLanguageCode.toString(value, false);
    if (code.size() != 3) return 0;
    return static_cast<uint16_t>((((code[0] - 0x60) & 0x1F) << 10) | (((code[1] - 0x60) & 0x1F) << 5) |
                                 ((code[2] - 0x60) & 0x1F));
}

void MP4LanguageCodeProperty::Read(MP4File& file, uint32_t /*index*/) {
    const uint64_t data = file.ReadBits(16);
    // Values below 0x400 are QuickTime (Macintosh) language codes, which no
    // packed ISO code can be (its letters start at 0x61).
    if (data < 0x400) {
        m_value = bmff::languageFromMacintoshCode(static_cast<uint16_t>(data));
        // The raw code is kept so that Write puts the same number back, even where the language it
        // maps to would be packed differently.
        m_macintoshCode = static_cast<int32_t>(data);
        return;
    }
    // Clears a code left from an earlier read, which Write would otherwise prefer to the new
    // language.
    m_macintoshCode = -1;
    // The top bit is padding.
    const char code[4] = {
        static_cast<char>(((data >> 10) & 0x1F) + 0x60),
        static_cast<char>(((data >> 5) & 0x1F) + 0x60),
        static_cast<char>((data & 0x1F) + 0x60),
        '\0',
    };
    m_value = bmff::languageFromCode(code);
}

void MP4LanguageCodeProperty::Write(MP4File& file, uint32_t /*index*/) {
    // A Macintosh code that was read goes back unchanged; -1 marks that there is none, and the
    // language is packed instead.
    file.WriteBits(m_macintoshCode >= 0 ? static_cast<uint64_t>(m_macintoshCode) : Pack(m_value), 16);
}

void MP4LanguageCodeProperty::Dump(uint8_t indent, bool /*dumpImplicits*/, uint32_t /*index*/) {
    const std::string formal = bmff::enumLanguageCode.toString(m_value, true);
    // The hex number is the packed form of the language, also when a Macintosh code was read, so
    // it may differ from the bytes in the file.
    log.dump(indent, MP4_LOG_VERBOSE2, "%s = %s (0x%04x)", nameText(m_name), formal.c_str(), unsigned(Pack(m_value)));
}

// ---- Basic type -----------------------------------------------------------------

MP4BasicTypeProperty::MP4BasicTypeProperty(MP4Atom& parentAtom, const char* name, itmf::BasicType type)
    : MP4Property(parentAtom, name), m_value(type) {}

void MP4BasicTypeProperty::Read(MP4File& file, uint32_t /*index*/) {
    // The byte is taken without a check against the known types, so an unfamiliar one does not
    // stop the read.
    m_value = static_cast<itmf::BasicType>(file.ReadBits(8));
}

void MP4BasicTypeProperty::Write(MP4File& file, uint32_t /*index*/) {
    file.WriteBits(static_cast<uint8_t>(m_value), 8);
}

void MP4BasicTypeProperty::Dump(uint8_t indent, bool /*dumpImplicits*/, uint32_t /*index*/) {
    const std::string formal = itmf::enumBasicType.toString(m_value, true);
    // The mask keeps the hex form to two digits, even if the value would widen to a negative
    // number.
    log.dump(indent, MP4_LOG_VERBOSE1, "%s = %s (0x%02x)", nameText(m_name), formal.c_str(), unsigned(m_value) & 0xFF);
}

}  // namespace impl
}  // namespace mp4lib
