// The base of the MPEG-4 systems descriptors carried by 'esds', 'iods' and the
// object-descriptor stream.
//
// On file a descriptor is an 8-bit tag, an expandable length (1 to 4 bytes
// when read, always 4 when written) and a payload of that many bytes. The
// payload is the descriptor's properties in order, bit fields packed from the
// most significant bit and the whole completed to a byte; an implicit property
// takes no room. Properties may be descriptor lists, so descriptors nest.
//
// Reading is bounded by the payload: the length read must fit in the bytes
// left of whatever encloses the descriptor (MP4File::GetReadBytesLeft), and
// the payload end is pushed as a read limit while the properties are read, so
// no count or size inside it can reach beyond it. A property that would read
// past the payload end is the failure "overran descriptor". Bytes that the
// properties leave unread at the end of the payload (fields of a newer
// revision, descriptors of tags that no list accepts) are kept and written
// back after the properties, so every descriptor read ends exactly at its
// payload's end and comes back unchanged.
//
// Flag-dependent fields: Mutate derives the implicit marks of such fields from
// the current values. Reading calls it once the properties before the
// read-mutate point are read; writing and dumping call it first, so setting a
// flag and writing adds or drops the fields that depend on it.
#pragma once

#include <cstdint>
#include <vector>

#include "mp4array.h"

namespace mp4lib {
namespace impl {

class MP4Atom;
class MP4File;
class MP4Property;

class MP4Descriptor {
public:
    // The descriptor belongs to the tree of parentAtom, which is also the
    // parent of every property it creates; not owned. A tag of 0 takes the tag
    // of the first header read.
    explicit MP4Descriptor(MP4Atom& parentAtom, uint8_t tag = 0);
    // Deletes the properties.
    virtual ~MP4Descriptor();

    MP4Descriptor(const MP4Descriptor&) = delete;
    MP4Descriptor& operator=(const MP4Descriptor&) = delete;

    uint8_t GetTag() const { return m_tag; }
    void SetTag(uint8_t tag) { m_tag = tag; }
    // Index of the first property read only after Mutate (0: Mutate first).
    void SetReadMutate(uint32_t propIndex) { m_readMutatePoint = propIndex; }

    // Appends a property the descriptor then owns; null is
    // "assert failure: (pProperty)".
    void AddProperty(MP4Property* pProperty);
    MP4Property* GetProperty(uint32_t index) { return m_pProperties[index]; }
    // Replaces the pointer at that index (the old property is not deleted).
    void SetProperty(uint32_t index, MP4Property* pProperty) { m_pProperties[index] = pProperty; }
    uint32_t GetNumProperties() const { return m_pProperties.Size(); }

    MP4Atom& GetParentAtom() { return m_parentAtom; }
    // The depth of the parent atom in its tree.
    uint8_t GetDepth();

    // Payload size and start as read by the last header read.
    uint32_t GetPayloadSize() const { return m_size; }
    uint64_t GetPayloadStart() const { return m_start; }
    // Bytes of the payload that followed the properties when read; written
    // back after them.
    const std::vector<uint8_t>& GetTrailingBytes() const { return m_trailing; }

    // Default content: each property generates itself (a mandatory single
    // descriptor list adds and generates its descriptor).
    virtual void Generate();
    // Header, properties up to the read-mutate point, Mutate, the rest; ends
    // at the payload's end.
    virtual void Read(MP4File& file);
    // Mutate, tag, 4-byte length, properties, zero bits to a byte, the kept
    // trailing bytes; then the length is patched. Without properties nothing
    // is written (a warning is logged).
    virtual void Write(MP4File& file);
    // Mutate, then every property at this indent.
    virtual void Dump(uint8_t indent, bool dumpImplicits);
    // Derives the implicit marks from the flags; nothing in the base.
    virtual void Mutate() {}

    // Serialises the whole descriptor into a new buffer (release it with
    // MP4Free) through the file's memory-buffer mode, which must be off. With
    // compactLengths every length takes the fewest bytes that hold it (for
    // descriptors carried where room is short, such as an 8-bit counted URL).
    void WriteToMemory(MP4File& file, uint8_t** ppBytes, uint64_t* pNumBytes, bool compactLengths = false);

    // Resolves a dotted path inside the descriptor: the first property that
    // answers it.
    bool FindProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex = nullptr);
    bool FindContainedProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex = nullptr) {
        return FindProperty(name, ppProperty, pIndex);
    }

    // The steps of Read, for subclasses that read in an order of their own.
    // ReadHeader reads the tag (it must equal a tag already set: "assert
    // failure: (tag == m_tag)") and the length, and refuses a payload larger
    // than the bytes left ("overran descriptor").
    void ReadHeader(MP4File& file);
    // Reads `count` properties from `startIndex` (cut to those present),
    // each within the payload.
    void ReadProperties(MP4File& file, uint32_t startIndex = 0, uint32_t count = 0xFFFFFFFF);

protected:
    // The payload of a descriptor whose header was just read: while it lives
    // the payload end is the innermost read limit. Finish ends the read on a
    // byte boundary at the payload's end: a read past it is the overrun
    // failure, bytes left unread are kept as the trailing bytes. Left without
    // Finish (a failure), it only drops pending bits and the limit.
    class PayloadReader {
    public:
        PayloadReader(MP4Descriptor& descriptor, MP4File& file);
        ~PayloadReader();
        PayloadReader(const PayloadReader&) = delete;
        PayloadReader& operator=(const PayloadReader&) = delete;
        void Finish();

    private:
        MP4Descriptor& m_descriptor;
        MP4File& m_file;
        bool m_open;
    };

    // Value 0 of the integer or bit-field property at that index; a property
    // of another kind is "assert failure: (IsIntegerProperty(index))".
    uint64_t GetIntegerValue(uint32_t index);
    void SetIntegerValue(uint32_t index, uint64_t value);
    bool IsIntegerProperty(uint32_t index);
    void SetImplicit(uint32_t index, bool implicit = true);

    // Logs the overrun and raises "overran descriptor".
    [[noreturn]] void ThrowOverrun(MP4File& file, uint32_t propIndex);
    // Raises the overrun failure unless the payload holds at least numBytes
    // (a fixed prefix in front of raw bytes), so that no size computed from
    // the payload size wraps around.
    void RequirePayload(MP4File& file, uint64_t numBytes, uint32_t propIndex);

    MP4Atom& m_parentAtom;
    uint8_t m_tag;
    uint64_t m_start;
    uint32_t m_size;
    MP4PropertyArray m_pProperties;
    uint32_t m_readMutatePoint;

private:
    std::vector<uint8_t> m_trailing;
};

// The field adders of the descriptor classes' constructors: each appends one
// property of the descriptor d, owned by the tree of atom a.
namespace descriptorfields {
void add8(MP4Descriptor& d, MP4Atom& a, const char* name);
void add16(MP4Descriptor& d, MP4Atom& a, const char* name);
void add32(MP4Descriptor& d, MP4Atom& a, const char* name);
void addBits(MP4Descriptor& d, MP4Atom& a, const char* name, uint8_t numBits);
// A string preceded by its 8-bit length.
void addCounted(MP4Descriptor& d, MP4Atom& a, const char* name);
// Bytes of a fixed size; 0: as many as the payload holds.
void addBytes(MP4Descriptor& d, MP4Atom& a, const char* name, uint32_t size = 0);
// A list of descriptors with tags in [tagsStart, tagsEnd].
void addList(MP4Descriptor& d, MP4Atom& a, const char* name, uint8_t tagsStart, uint8_t tagsEnd, bool mandatory,
             bool onlyOne);
}  // namespace descriptorfields

}  // namespace impl
}  // namespace mp4lib
