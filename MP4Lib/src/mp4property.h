// The property family: the typed fields of atoms (boxes) and descriptors.
//
// A property is a named holder of one or more values (value index 0 for a plain
// field; one value per entry for a table column) that reads itself from the
// file, writes itself back, dumps itself through the log and answers a name
// search. An atom is an ordered list of properties plus its children; the list
// order is the byte layout.
//
// Flags: a read-only property refuses SetValue only (reading and the other value
// operations still change it); an implicit property is neither read nor written
// and is dumped only when implicit properties are asked for.
//
// Values owned by properties (texts, byte buffers) are allocated with the
// library allocator and released with MP4Free.
//
// Counts and sizes that come from the file are checked against the bytes left
// in the enclosing box or descriptor (MP4File::GetReadBytesLeft) before they
// size an allocation: a table, a bytes value or a fixed-length string that
// cannot fit raises the overrun failure
//     "atom '<type>' is too small; overrun at property: <name>"
// before anything is allocated.
//
// Atoms and descriptors: this header needs only their forward declarations.
#pragma once

#include <cstdint>
#include <string>

#include "bmff/typebmff.h"
#include "itmf/type.h"
#include "mp4array.h"

namespace mp4lib {
namespace impl {

class MP4Atom;
class MP4Descriptor;
class MP4File;
class MP4Property;

// Property type codes, returned by GetType.
enum MP4PropertyType {
    Integer8Property = 0,
    Integer16Property = 1,
    Integer24Property = 2,
    Integer32Property = 3,
    Integer64Property = 4,  // also the bit field
    Float32Property = 5,
    StringProperty = 6,
    BytesProperty = 7,
    TableProperty = 8,
    DescriptorProperty = 9,
    LanguageCodeProperty = 10,
    BasicTypeProperty = 11,
};

// ---- Base -------------------------------------------------------------------

class MP4Property {
public:
    // The name is not copied: pass a text that outlives the property.
    explicit MP4Property(MP4Atom& parentAtom, const char* name = nullptr);
    virtual ~MP4Property();

    MP4Property(const MP4Property&) = delete;
    MP4Property& operator=(const MP4Property&) = delete;

    // The atom that owns the property; for a descriptor's field, the atom that
    // holds the descriptor.
    MP4Atom& GetParentAtom() { return m_parentAtom; }
    const char* GetName() { return m_name; }

    bool IsReadOnly() { return m_readOnly; }
    void SetReadOnly(bool value = true) { m_readOnly = value; }
    bool IsImplicit() { return m_implicit; }
    void SetImplicit(bool value = true) { m_implicit = value; }

    virtual MP4PropertyType GetType() = 0;
    virtual uint32_t GetCount() = 0;
    virtual void SetCount(uint32_t count) = 0;
    // Default content of a newly created atom; nothing in the base.
    virtual void Generate() {}
    virtual void Read(MP4File& file, uint32_t index = 0) = 0;
    virtual void Write(MP4File& file, uint32_t index = 0) = 0;
    virtual void Dump(uint8_t indent, bool dumpImplicits, uint32_t index = 0) = 0;
    // True when the path names this property (a scalar answers only to its bare
    // name, letter case ignored). *pIndex is left as the caller set it.
    virtual bool FindProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex = nullptr);

    // A lower bound, in bits, of what one value takes in the file when read (0
    // when the property reads nothing). A table multiplies its columns' bounds
    // by its entry count and refuses a count that cannot fit in the bytes left.
    virtual uint64_t GetMinReadBits() = 0;

protected:
    // Raises the overrun failure when numBytes exceed the bytes left to read.
    void CheckReadSize(MP4File& file, uint64_t numBytes);
    [[noreturn]] void ThrowOverrun(MP4File& file, uint64_t needed, uint64_t left);

    MP4Atom& m_parentAtom;
    const char* m_name;
    bool m_readOnly;
    bool m_implicit;
};

// ---- Integers -----------------------------------------------------------------

// Width-independent access to any integer or bit-field property: values as
// 64-bit numbers, handed to the width's own operation (so SetValue refuses a
// read-only property, and the value is cut to the width).
class MP4IntegerProperty : public MP4Property {
public:
    uint64_t GetValue(uint32_t index = 0);
    void SetValue(uint64_t value, uint32_t index = 0);
    void InsertValue(uint64_t value, uint32_t index = 0);
    void DeleteValue(uint32_t index = 0);
    // SetValue(GetValue + increment): refused on a read-only property, unlike
    // the widths' own IncrementValue.
    void IncrementValue(int32_t increment = 1, uint32_t index = 0);

protected:
    MP4IntegerProperty(MP4Atom& parentAtom, const char* name) : MP4Property(parentAtom, name) {}
};

// The property as an integer property (any width or a bit field), or null when
// it is null or of another kind.
inline MP4IntegerProperty* integerOrNull(MP4Property* property) {
    return property && property->GetType() <= Integer64Property ? static_cast<MP4IntegerProperty*>(property) : nullptr;
}

// Lifts a property's read-only mark for its own lifetime and then restores the
// mark as it was, also when the change in between throws. For code that
// changes a field the outside may not set: a table's count while the table
// itself changes, a reserved field while its box is made.
class ReadOnlyLift {
public:
    explicit ReadOnlyLift(MP4Property& property) : m_property(property), m_readOnly(property.IsReadOnly()) {
        property.SetReadOnly(false);
    }
    ~ReadOnlyLift() { m_property.SetReadOnly(m_readOnly); }
    ReadOnlyLift(const ReadOnlyLift&) = delete;
    ReadOnlyLift& operator=(const ReadOnlyLift&) = delete;

private:
    MP4Property& m_property;
    const bool m_readOnly;
};

// Moves a table's count by delta (wrapping at 64 bits, cut to the width).
// Counts are read-only against outside edits; here the table itself is being
// edited, so the mark is lifted for the change.
void adjustCount(MP4IntegerProperty& count, int64_t delta);

// The common body of the five widths. V is the value type, Code the type code;
// the 24-bit width keeps its values in 32 bits and has no AddValue and no
// IncrementValue of its own.
template <typename V, typename Array, MP4PropertyType Code>
class MP4IntegerPropertyT : public MP4IntegerProperty {
public:
    using Value = V;

    MP4PropertyType GetType() override { return Code; }
    uint32_t GetCount() override { return m_values.Size(); }
    // Values added by growing are 0.
    void SetCount(uint32_t count) override;

    V GetValue(uint32_t index = 0) { return m_values[index]; }
    // Refused on a read-only property: PlatformException EACCES
    // "property is read-only: <name>".
    void SetValue(V value, uint32_t index = 0);
    void AddValue(V value) requires(Code != Integer24Property) { m_values.Add(value); }
    void InsertValue(V value, uint32_t index = 0) { m_values.Insert(value, index); }
    void DeleteValue(uint32_t index = 0) { m_values.Delete(index); }
    // Adds with wrap-around at the width; ignores the read-only flag.
    void IncrementValue(int32_t increment = 1, uint32_t index = 0) requires(Code != Integer24Property);

    void Read(MP4File& file, uint32_t index = 0) override;
    void Write(MP4File& file, uint32_t index = 0) override;
    void Dump(uint8_t indent, bool dumpImplicits, uint32_t index = 0) override;
    uint64_t GetMinReadBits() override;

protected:
    MP4IntegerPropertyT(MP4Atom& parentAtom, const char* name);

    Array m_values;
};

extern template class MP4IntegerPropertyT<uint8_t, MP4Integer8Array, Integer8Property>;
extern template class MP4IntegerPropertyT<uint16_t, MP4Integer16Array, Integer16Property>;
extern template class MP4IntegerPropertyT<uint32_t, MP4Integer32Array, Integer24Property>;
extern template class MP4IntegerPropertyT<uint32_t, MP4Integer32Array, Integer32Property>;
extern template class MP4IntegerPropertyT<uint64_t, MP4Integer64Array, Integer64Property>;

class MP4Integer8Property : public MP4IntegerPropertyT<uint8_t, MP4Integer8Array, Integer8Property> {
public:
    MP4Integer8Property(MP4Atom& parentAtom, const char* name) : MP4IntegerPropertyT(parentAtom, name) {}
};

class MP4Integer16Property : public MP4IntegerPropertyT<uint16_t, MP4Integer16Array, Integer16Property> {
public:
    MP4Integer16Property(MP4Atom& parentAtom, const char* name) : MP4IntegerPropertyT(parentAtom, name) {}
};

// Keeps all 32 bits it is given; reads and writes the low 24.
class MP4Integer24Property : public MP4IntegerPropertyT<uint32_t, MP4Integer32Array, Integer24Property> {
public:
    MP4Integer24Property(MP4Atom& parentAtom, const char* name) : MP4IntegerPropertyT(parentAtom, name) {}
};

class MP4Integer32Property : public MP4IntegerPropertyT<uint32_t, MP4Integer32Array, Integer32Property> {
public:
    MP4Integer32Property(MP4Atom& parentAtom, const char* name) : MP4IntegerPropertyT(parentAtom, name) {}
};

class MP4Integer64Property : public MP4IntegerPropertyT<uint64_t, MP4Integer64Array, Integer64Property> {
public:
    MP4Integer64Property(MP4Atom& parentAtom, const char* name) : MP4IntegerPropertyT(parentAtom, name) {}
};

// A field of numBits (1 to 64) bits, read and written through the bit reader
// and writer, so consecutive bit fields share bytes. Type code 4.
class MP4BitfieldProperty : public MP4Integer64Property {
public:
    // numBits 0: "assert failure: (numBits != 0)"; above 64:
    // "assert failure: (numBits <= 64)".
    MP4BitfieldProperty(MP4Atom& parentAtom, const char* name, uint8_t numBits);

    uint8_t GetNumBits() { return m_numBits; }
    // No check: a descriptor changes a width while it is being read.
    void SetNumBits(uint8_t numBits) { m_numBits = numBits; }

    void Read(MP4File& file, uint32_t index = 0) override;
    void Write(MP4File& file, uint32_t index = 0) override;
    void Dump(uint8_t indent, bool dumpImplicits, uint32_t index = 0) override;
    uint64_t GetMinReadBits() override;

protected:
    uint8_t m_numBits;
};

// ---- Float ----------------------------------------------------------------------

// An IEEE single float, or 8.8 / 16.16 fixed point (8.8 wins when both are set).
class MP4Float32Property : public MP4Property {
public:
    MP4Float32Property(MP4Atom& parentAtom, const char* name);

    MP4PropertyType GetType() override { return Float32Property; }
    uint32_t GetCount() override { return m_values.Size(); }
    void SetCount(uint32_t count) override;  // values added by growing are 0.0

    float GetValue(uint32_t index = 0) { return m_values[index]; }
    void SetValue(float value, uint32_t index = 0);
    void AddValue(float value) { m_values.Add(value); }

    bool IsFixed16Format() { return m_useFixed16Format; }
    void SetFixed16Format(bool useFixed16Format = true) { m_useFixed16Format = useFixed16Format; }
    bool IsFixed32Format() { return m_useFixed32Format; }
    void SetFixed32Format(bool useFixed32Format = true) { m_useFixed32Format = useFixed32Format; }

    void Read(MP4File& file, uint32_t index = 0) override;
    void Write(MP4File& file, uint32_t index = 0) override;
    void Dump(uint8_t indent, bool dumpImplicits, uint32_t index = 0) override;
    uint64_t GetMinReadBits() override;

protected:
    bool m_useFixed16Format;
    bool m_useFixed32Format;
    MP4Float32Array m_values;
};

// ---- String ---------------------------------------------------------------------

// A text per value, in one of three forms: counted (a count byte, optionally
// expanded, then the characters; with a fixed length, a field of exactly that
// many bytes), fixed length (exactly that many bytes, the text ending at its
// first zero byte), or NUL-terminated. In array mode Read and Write handle every
// value in order, whatever the index.
class MP4StringProperty : public MP4Property {
public:
    MP4StringProperty(MP4Atom& parentAtom, const char* name, bool useCountedFormat = false, bool useUnicode = false,
                      bool arrayMode = false);
    ~MP4StringProperty() override;

    MP4PropertyType GetType() override { return StringProperty; }
    uint32_t GetCount() override { return m_values.Size(); }
    // Values added by growing are unset (null); shrinking releases the rest.
    void SetCount(uint32_t count) override;

    // The property's own text, or null when unset.
    const char* GetValue(uint32_t index = 0) { return m_values[index]; }
    // A copy of the text (null unsets). With a fixed length the value is a
    // zero-filled buffer of fixed length + 1 bytes holding the text cut to
    // fixed length characters (null gives an empty text). Refused on a
    // read-only property: PlatformException EACCES "property <name>is read-only".
    void SetValue(const char* value, uint32_t index = 0);
    void AddValue(const char* value);

    bool IsCountedFormat() { return m_useCountedFormat; }
    void SetCountedFormat(bool useCountedFormat) { m_useCountedFormat = useCountedFormat; }
    bool IsExpandedCountedFormat() { return m_useExpandedCount; }
    void SetExpandedCountedFormat(bool useExpandedCount) { m_useExpandedCount = useExpandedCount; }
    bool IsUnicode() { return m_useUnicode; }
    void SetUnicode(bool useUnicode) { m_useUnicode = useUnicode; }
    uint32_t GetFixedLength() { return m_fixedLength; }
    void SetFixedLength(uint32_t fixedLength) { m_fixedLength = fixedLength; }

    void Read(MP4File& file, uint32_t index = 0) override;
    void Write(MP4File& file, uint32_t index = 0) override;
    void Dump(uint8_t indent, bool dumpImplicits, uint32_t index = 0) override;
    uint64_t GetMinReadBits() override;

protected:
    void ReadEntry(MP4File& file, uint32_t index);
    void WriteEntry(MP4File& file, uint32_t index);
    // Replaces value index (releasing the old one) with a buffer of `size`
    // bytes (including its closing zero), which the property takes over.
    void StoreValue(uint32_t index, char* value, uint32_t size);
    // Writes exactly numBytes of value index, zero-filled behind what it holds.
    void WriteFixedBytes(MP4File& file, uint32_t index, uint32_t numBytes);

    bool m_arrayMode;
    bool m_useCountedFormat;
    bool m_useExpandedCount;
    bool m_useUnicode;
    uint32_t m_fixedLength;
    MP4StringArray m_values;
    // Bytes held by each value, its closing zero included (0 when unset), so
    // that writing and dumping never read beyond a value.
    MP4Integer32Array m_valueSizes;
};

// ---- Bytes ----------------------------------------------------------------------

// A byte buffer per value, read and written as exactly its size with no length
// in front: the owner settles the size before reading (a fixed size,
// SetValueSize, or the default size that SetCount gives new values).
class MP4BytesProperty : public MP4Property {
public:
    // One value of valueSize zero bytes.
    MP4BytesProperty(MP4Atom& parentAtom, const char* name, uint32_t valueSize = 0, uint32_t defaultValueSize = 0);
    ~MP4BytesProperty() override;

    MP4PropertyType GetType() override { return BytesProperty; }
    uint32_t GetCount() override { return m_values.Size(); }
    // Values added by growing hold no buffer and have the default size;
    // shrinking releases the rest.
    void SetCount(uint32_t count) override;

    uint32_t GetValueSize(uint32_t index = 0) { return m_valueSizes[index]; }
    // A new copy (MP4Free; null for size 0) and its size.
    void GetValue(uint8_t** ppValue, uint32_t* pValueSize, uint32_t index = 0);
    // A new copy followed by a zero byte (MP4Free).
    char* GetValueStringAlloc(uint32_t index = 0);
    // Copies the value's size bytes into pValue (zeros for a value without a
    // buffer).
    void CopyValue(uint8_t* pValue, uint32_t index = 0);
    // True when the value, taken as a text of exactly its size, differs from s.
    bool CompareToString(const std::string& s, uint32_t index = 0);

    // Not fixed size: a copy of valueSize bytes (null empties the value).
    // Fixed size F: a longer value is refused; otherwise the first valueSize
    // bytes of the (zero-filled when new) F-byte buffer are overwritten.
    // Refused on a read-only property.
    void SetValue(const uint8_t* pValue, uint32_t valueSize, uint32_t index = 0);
    void AddValue(const uint8_t* pValue, uint32_t valueSize);
    // Sets the size of the next read and resizes an existing buffer; bytes
    // added by growing are zero. Refused on a fixed-size property.
    void SetValueSize(uint32_t valueSize, uint32_t index = 0);
    uint32_t GetFixedSize() { return m_fixedValueSize; }
    // Resizes every value to fixedSize and makes the property fixed-size.
    void SetFixedSize(uint32_t fixedSize);

    void Read(MP4File& file, uint32_t index = 0) override;
    void Write(MP4File& file, uint32_t index = 0) override;
    void Dump(uint8_t indent, bool dumpImplicits, uint32_t index = 0) override;
    uint64_t GetMinReadBits() override;

protected:
    uint32_t m_fixedValueSize;
    uint32_t m_defaultValueSize;
    MP4Integer32Array m_valueSizes;
    MP4BytesArray m_values;
};

// ---- Table ----------------------------------------------------------------------

// Entries whose columns are scalar properties; the entry count is value 0 of a
// separate integer property of the same atom (made read-only here). In the file
// the entries follow one another, each its columns' fields in column order.
class MP4TableProperty : public MP4Property {
public:
    MP4TableProperty(MP4Atom& parentAtom, const char* name, MP4IntegerProperty* pCountProperty);
    // Deletes the columns (not the count property, which the atom owns).
    ~MP4TableProperty() override;

    MP4PropertyType GetType() override { return TableProperty; }

    // Appends a column and empties it. Null, table and descriptor-list columns
    // are refused.
    void AddProperty(MP4Property* pProperty);
    MP4Property* GetProperty(uint32_t index) { return m_pProperties[index]; }
    uint32_t GetNumProperties() { return m_pProperties.Size(); }
    MP4IntegerProperty* GetCountProperty() { return m_pCountProperty; }
    // Puts a column, holding the same rows, in the place of column `index`
    // and deletes the old one.
    void ReplaceProperty(uint32_t index, MP4Property* pProperty);

    // Value 0 of the count property.
    uint32_t GetCount() override;
    // Sets the count property, so it is refused while that is read-only.
    void SetCount(uint32_t count) override;

    // Index 0 only. Reading checks the entry count against the bytes left
    // before any column grows.
    void Read(MP4File& file, uint32_t index = 0) override;
    void Write(MP4File& file, uint32_t index = 0) override;
    void Dump(uint8_t indent, bool dumpImplicits, uint32_t index = 0) override;
    // "name", "name.column", "name[n].column" (n becomes the value index).
    bool FindProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex = nullptr) override;
    // A table is never a column.
    uint64_t GetMinReadBits() override { return 0; }

protected:
    virtual void ReadEntry(MP4File& file, uint32_t index);
    virtual void WriteEntry(MP4File& file, uint32_t index);
    bool FindContainedProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex);
    // Bits that one entry takes at least, summed over the columns.
    uint64_t GetMinEntryBits();

    MP4IntegerProperty* m_pCountProperty;
    MP4PropertyArray m_pProperties;
};

// A table of (length, bytes) entries: the length column, read first, sizes
// the bytes column of its entry. Used for the parameter sets of 'avcC'.
class SizeTableProperty : public MP4TableProperty {
public:
    SizeTableProperty(MP4Atom& parentAtom, const char* name, MP4IntegerProperty* pCountProperty)
        : MP4TableProperty(parentAtom, name, pCountProperty) {}

protected:
    void ReadEntry(MP4File& file, uint32_t index) override;
};

// A table whose count property counts items of which every entry holds two
// (the 4-bit sample sizes of 'stz2'): (count + 1) / 2 entries.
class MP4HalfSizeTableProperty : public MP4TableProperty {
public:
    MP4HalfSizeTableProperty(MP4Atom& parentAtom, const char* name, MP4IntegerProperty* pCountProperty)
        : MP4TableProperty(parentAtom, name, pCountProperty) {}

    uint32_t GetCount() override;
    // Sets the count property to 2 × count.
    void SetCount(uint32_t count) override;
};

// ---- Descriptor list --------------------------------------------------------

// MPEG-4 descriptors with tags in [tagsStart, tagsEnd], in file order; owned.
class MP4DescriptorProperty : public MP4Property {
public:
    MP4DescriptorProperty(MP4Atom& parentAtom, const char* name = nullptr, uint8_t tagsStart = 0, uint8_t tagsEnd = 0,
                          bool mandatory = false, bool onlyOne = false);
    ~MP4DescriptorProperty() override;

    MP4PropertyType GetType() override { return DescriptorProperty; }

    // tagsEnd 0 means tagsStart alone.
    void SetTags(uint8_t tagsStart, uint8_t tagsEnd = 0);
    // The bytes the list may take when read; 0 = no limit of its own.
    void SetSizeLimit(uint64_t sizeLimit) { m_sizeLimit = sizeLimit; }

    uint32_t GetCount() override { return m_pDescriptors.Size(); }
    // Resizes the slot array without creating or deleting descriptors; slots
    // added by growing are empty (null) and skipped by every operation.
    void SetCount(uint32_t count) override;

    MP4Descriptor* GetDescriptor(uint32_t index) { return m_pDescriptors[index]; }
    // Creates (CreateDescriptor) and appends a descriptor of the tag.
    MP4Descriptor* AddDescriptor(uint8_t tag);
    // Appends a descriptor made elsewhere; the list owns it from then on.
    void AppendDescriptor(MP4Descriptor* pDescriptor) { m_pDescriptors.Add(pDescriptor); }
    void DeleteDescriptor(uint32_t index);

    // Mandatory and only-one: adds and generates the one descriptor.
    void Generate() override;
    // Index 0 only. Reads descriptors while bytes remain (within the size
    // limit, the enclosing read limit and the file) and the next tag is in
    // range.
    void Read(MP4File& file, uint32_t index = 0) override;
    void Write(MP4File& file, uint32_t index = 0) override;
    void Dump(uint8_t indent, bool dumpImplicits, uint32_t index = 0) override;
    // A list without a name is transparent; a named one takes "name",
    // "name.field" and "name[n].field".
    bool FindProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex = nullptr) override;
    uint64_t GetMinReadBits() override { return 0; }

    // A new descriptor of the class that serves the tag, with the given atom
    // as its parent, or null when no class serves it.
    virtual MP4Descriptor* CreateDescriptor(MP4Atom& parentAtom, uint8_t tag);

protected:
    bool FindContainedProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex);

    uint8_t m_tagsStart;
    uint8_t m_tagsEnd;
    uint64_t m_sizeLimit;
    bool m_mandatory;
    bool m_onlyOne;
    MP4DescriptorArray m_pDescriptors;
};

// ---- Language code and basic type ---------------------------------------------

// The packed ISO 639-2 language of a media header: a zero pad bit, then three
// 5-bit letters (each minus 0x60). Always read and written (16 bits), whatever
// the implicit flag and the index. A value below 0x400 is a QuickTime
// (Macintosh) language code instead (0 English): it reads as its language and
// is written back as it was unless a new value is set.
class MP4LanguageCodeProperty : public MP4Property {
public:
    MP4LanguageCodeProperty(MP4Atom& parentAtom, const char* name, bmff::LanguageCode value);
    // The value that bmff::enumLanguageCode.toType gives for the text.
    MP4LanguageCodeProperty(MP4Atom& parentAtom, const char* name, const std::string& code);

    MP4PropertyType GetType() override { return LanguageCodeProperty; }
    uint32_t GetCount() override { return 1; }
    void SetCount(uint32_t) override {}

    bmff::LanguageCode GetValue() { return m_value; }
    // Ignores the read-only flag.
    void SetValue(bmff::LanguageCode value) {
        m_value = value;
        m_macintoshCode = -1;
    }

    void Read(MP4File& file, uint32_t index = 0) override;
    void Write(MP4File& file, uint32_t index = 0) override;
    void Dump(uint8_t indent, bool dumpImplicits, uint32_t index = 0) override;
    uint64_t GetMinReadBits() override { return 16; }

    // The 16-bit packed form of a language (0 when it has no three-letter name).
    static uint16_t Pack(bmff::LanguageCode value);

protected:
    bmff::LanguageCode m_value;
    // The QuickTime (Macintosh) language code that was read, written back as
    // it was until a new value is set; -1 for a packed ISO code.
    int32_t m_macintoshCode = -1;
};

// The 8-bit type code of an iTunes metadata 'data' atom. Always read and
// written, whatever the implicit flag and the index; any 8-bit value is kept.
class MP4BasicTypeProperty : public MP4Property {
public:
    MP4BasicTypeProperty(MP4Atom& parentAtom, const char* name, itmf::BasicType type);

    MP4PropertyType GetType() override { return BasicTypeProperty; }
    uint32_t GetCount() override { return 1; }
    void SetCount(uint32_t) override {}

    itmf::BasicType GetValue() { return m_value; }
    // Ignores the read-only flag.
    void SetValue(itmf::BasicType value) { m_value = value; }

    void Read(MP4File& file, uint32_t index = 0) override;
    void Write(MP4File& file, uint32_t index = 0) override;
    void Dump(uint8_t indent, bool dumpImplicits, uint32_t index = 0) override;
    uint64_t GetMinReadBits() override { return 8; }

protected:
    itmf::BasicType m_value;
};

// ---- Strings of 'ohdr' --------------------------------------------------------

// A string of exactly its fixed length in the file, no terminator and no count;
// a fixed length of 0 means no bytes at all. Read and Write ignore the implicit
// flag and the counted form.
class OhdrMP4StringProperty : public MP4StringProperty {
public:
    OhdrMP4StringProperty(MP4Atom& parentAtom, const char* name, bool useCountedFormat = false, bool useUnicode = false)
        : MP4StringProperty(parentAtom, name, useCountedFormat, useUnicode, false) {}

    void Read(MP4File& file, uint32_t index = 0) override;
    void Write(MP4File& file, uint32_t index = 0) override;
    uint64_t GetMinReadBits() override;
};

}  // namespace impl
}  // namespace mp4lib
