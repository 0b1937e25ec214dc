// The box tree of an MP4 file.
//
// Every box (atom) of a file, from the root down to the iTunes metadata items,
// is an MP4Atom or an object of a class derived from it. An atom holds its
// fields as an ordered list of typed properties, its child boxes as an
// ordered list of atoms, and the list of child types it expects
// (MP4AtomInfo). The atom owns all three.
//
// Atoms come into being only through MP4Atom::CreateAtom, which asks the
// factory (atom_factory.cpp) for the class that serves a type in the context
// of the future parent. Reading a box from the file (ReadAtom, Read) and
// writing it back (BeginWrite, Write, FinishWrite, Rewrite) are defined in
// mp4atom.cpp together with the tree operations.
//
// Paths: "moov.trak[1].mdia.mdhd.timeScale" names atoms by their types,
// compared without regard to case over the length of the shorter of the two
// ("*" matches any type, "[n]" picks the n-th match counted from 0); what is
// left when the atoms are used up names a property. The root atom matches
// every path without consuming a component.
//
// Reading is lenient and always moves forward: a box larger than its parent
// is cut back to the parent's end; a box whose header does not fit in its
// parent, or whose stated size is smaller than its own header, is logged and
// the rest of the parent is passed over. Boxes of unknown types keep their
// payload as raw bytes: up to RawPayloadMemoryLimit() bytes in a bytes
// property "data", a larger payload as a reference to its bytes in the file it
// was read from, copied back in slices when the box is written.
//
// Known boxes keep their unread tail the same way: when a box's fields (and
// children) end before its payload does, Skip keeps the bytes left up to the
// box's end (in memory, or by reference above the same limit) and Write puts
// them back after the fields and the children, so rewriting a box never loses
// bytes that its class does not understand. Free-space and media-data boxes
// opt out (SetKeepUnreadTail(false)): their payload is never kept.
#pragma once

#include <cstdint>

#include "mp4array.h"
#include "mp4util.h"

namespace mp4lib {
namespace platform {
namespace io {
class File;
}
}  // namespace platform

namespace impl {

class MP4File;
class MP4Property;
class MP4IntegerProperty;
class MP4BytesProperty;
class MP4StringProperty;

// The 32-bit code of a box type: its first four bytes, the first most
// significant. Types are compared by this code, never as texts.
inline uint32_t ATOMID(const char* type) { return STRTOINT32(type); }

// Writes the four bytes of a code and a terminating zero into s (5 bytes).
inline void IDATOM(uint32_t type, char* s) { INT32TOSTR(type, s); }

// The flags of an expected child (MP4Atom::ExpectChildAtom, and descriptor
// lists) as words, so that a table of expected children reads: M (mandatory)
// or opt, one or many.
namespace expected {
constexpr bool M = true;
constexpr bool opt = false;
constexpr bool one = true;
constexpr bool many = false;
}  // namespace expected

// A child type that an atom expects, declared by the atom's constructor
// (MP4Atom::ExpectChildAtom). The name is not copied: it must be a constant
// text that outlives the atom.
class MP4AtomInfo {
public:
    MP4AtomInfo(const char* name, bool mandatory, bool onlyOne)
        : m_name(name), m_mandatory(mandatory), m_onlyOne(onlyOne), m_count(0) {}

    const char* m_name;
    bool m_mandatory;  // the atom must have a child of this type
    bool m_onlyOne;    // the atom may have at most one child of this type
    uint32_t m_count;  // children of this type met while the atom's children were read
};

class MP4Atom {
public:
    // The deepest nesting the tree holds: a box has at most this many
    // ancestors (the root counts as one).
    static constexpr uint8_t kMaxDepth = 254;

    // Payloads of unknown boxes larger than this are not read into memory (see
    // the header comment). The default is 64 MiB.
    static constexpr uint64_t kDefaultRawPayloadMemoryLimit = uint64_t(64) << 20;

    MP4Atom(MP4File& file, const char* type);
    virtual ~MP4Atom();

    MP4Atom(const MP4Atom&) = delete;
    MP4Atom& operator=(const MP4Atom&) = delete;

    // ---- Creation ------------------------------------------------------------

    // A new atom of the class that serves the type below that parent (the
    // atom is not attached to it). A null type gives the root atom.
    static MP4Atom* CreateAtom(MP4File& file, MP4Atom* pParentAtom, const char* type);

    // Whether the atom or one of its ancestors has the type.
    static bool descendsFrom(MP4Atom* pAtom, const char* type);

    // Reads the box at the current position with its subtree and returns it
    // with its parent set but not yet in the parent's child list; the file is
    // then positioned at the box's end. Returns null, with the position at the
    // parent's end, when the box had to be passed over (its header does not
    // fit in the parent or its size is smaller than its header). Any failure
    // while the box is read deletes it and passes on.
    static MP4Atom* ReadAtom(MP4File& file, MP4Atom* pParentAtom);

    // True when the first three bytes are ASCII letters or digits and the
    // fourth an ASCII letter, digit or space.
    static bool IsReasonableType(const char* type);

    // The payload size above which unknown boxes are held by reference
    // instead of in memory. Process-wide; meant for tests.
    static uint64_t RawPayloadMemoryLimit();
    static void SetRawPayloadMemoryLimit(uint64_t limit);

    // ---- Identity and placement ----------------------------------------------

    MP4File& GetFile() { return m_File; }

    uint64_t GetStart() const { return m_start; }
    void SetStart(uint64_t pos) { m_start = pos; }
    uint64_t GetEnd() const { return m_end; }
    void SetEnd(uint64_t pos) { m_end = pos; }
    // Payload size: the box size less its header.
    uint64_t GetSize() const { return m_size; }
    void SetSize(uint64_t size) { m_size = size; }
    bool GetLargesizeMode() const { return m_largesizeMode; }
    void SetLargesizeMode(bool mode) { m_largesizeMode = mode; }

    // The type as a zero-terminated text of four characters ("" for the root).
    const char* GetType() const { return m_type; }
    // A null or empty type clears all five bytes; otherwise the first four
    // bytes are copied (whatever they hold) and the fifth is zero.
    void SetType(const char* type);
    bool IsRootAtom() const { return m_type[0] == '\0'; }

    // The extended type of a 'uuid' box (16 bytes).
    void SetExtendedType(const uint8_t* pExtendedType);
    const uint8_t* GetExtendedType() const { return m_extendedType; }

    bool IsUnknownType() const { return m_unknownType; }
    void SetUnknownType(bool unknownType = true) { m_unknownType = unknownType; }

    // A number no other atom of the process has had or will have (1 and up),
    // unlike its address, which the allocator hands to the next atom once it
    // is deleted: records kept by callers name an atom by it.
    uint64_t GetSerial() const { return m_serial; }

    MP4Atom* GetParentAtom() { return m_pParentAtom; }
    void SetParentAtom(MP4Atom* pParentAtom) { m_pParentAtom = pParentAtom; }

    // The number of ancestors, computed on first use and kept. A chain of 255
    // or more raises "assert failure: (m_depth < 255)".
    uint8_t GetDepth();

    // ---- Children ------------------------------------------------------------

    void AddChildAtom(MP4Atom* pChildAtom);
    void InsertChildAtom(MP4Atom* pChildAtom, uint32_t index);
    // Removes the first entry equal to the pointer; the caller then owns the
    // child. A pointer that is not a child is ignored.
    void DeleteChildAtom(MP4Atom* pChildAtom);
    uint32_t GetNumberOfChildAtoms() const { return m_pChildAtoms.Size(); }
    MP4Atom* GetChildAtom(uint32_t index) { return m_pChildAtoms[index]; }

    // ---- Properties ----------------------------------------------------------

    // Appends a property the atom then owns; null raises "assert failure: (pProperty)".
    void AddProperty(MP4Property* pProperty);
    MP4Property* GetProperty(uint32_t index) { return m_pProperties[index]; }
    uint32_t GetNumberOfProperties() const { return m_pProperties.Size(); }

    // Version (property 0, when it is named "version") and flags (property 1,
    // when it is named "flags") of a full box; 0 and no change otherwise.
    uint8_t GetVersion();
    void SetVersion(uint8_t version);
    uint32_t GetFlags();
    void SetFlags(uint32_t flags);

    // ---- Expected children ---------------------------------------------------

    // The first record of that type, or null.
    MP4AtomInfo* FindAtomInfo(const char* type) const;
    uint32_t GetNumberOfAtomInfos() const { return m_pChildAtomInfos.Size(); }
    MP4AtomInfo* GetAtomInfo(uint32_t index) { return m_pChildAtomInfos[index]; }

    // ---- Paths ---------------------------------------------------------------

    MP4Atom* FindAtom(const char* name);
    MP4Atom* FindChildAtom(const char* name);
    bool FindProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex = nullptr);
    bool IsMe(const char* name);

    // ---- Raw payload of unknown boxes ----------------------------------------

    // True when the payload (of an unknown box) or the unread tail (of a known
    // box) is held by reference to the file it was read from.
    bool HasRawPayloadReference() const { return m_rawSource != nullptr; }
    uint64_t GetRawPayloadSize() const { return m_rawSize; }
    // Copies the first `size` bytes of an unknown box's payload, wherever it is
    // held; false (nothing copied) for a known box or a shorter payload. A
    // payload held by reference that cannot be read back raises the same
    // failure as writing it.
    bool CopyRawPayloadHead(uint8_t* buffer, uint32_t size);

    // ---- Unread tail of known boxes --------------------------------------------

    // The bytes between the end of what the box's class read and the box's
    // end, kept by Skip and written back after the fields and children.
    bool HasUnreadTail() const;
    uint64_t GetUnreadTailSize() const;
    // Drops a kept tail, for a class that changes its layout so that the old
    // bytes no longer belong after its fields.
    void DiscardUnreadTail();

    // ---- Virtual operations --------------------------------------------------

    // Default content for a new atom: the properties' defaults, then one
    // generated child for every expected type that is mandatory and single.
    virtual void Generate();
    // Reads the payload: properties, then (when children are expected) the
    // child boxes, then a skip to the end.
    virtual void Read();
    // Writes the header with a size to be patched by FinishWrite.
    virtual void BeginWrite(bool use64 = false);
    // Header, properties, children and the size, always in the 32-bit form.
    virtual void Write();
    // Writes an atom written or read before again at its old place.
    virtual void Rewrite();
    // Patches the size into the header, sets end and payload size, and leaves
    // the position at the end.
    virtual void FinishWrite(bool use64 = false);
    // Writes the atom, its properties and its subtree to the log.
    virtual void Dump(uint8_t indent, bool dumpImplicits);

    // ---- Pieces for derived classes ------------------------------------------

    // Reads properties from `startIndex` on, at most `count` of them.
    void ReadProperties(uint32_t startIndex = 0, uint32_t count = 0xFFFFFFFF);
    // Reads child boxes up to the atom's end.
    void ReadChildAtoms();
    // Moves the position to the atom's end. Bytes passed over from a position
    // before the end are kept as the unread tail (unless the class opted out).
    void Skip();
    void WriteProperties(uint32_t startIndex = 0, uint32_t count = 0xFFFFFFFF);
    void WriteChildAtoms();

    void AddVersionAndFlags();
    // A read-only bytes property of `size` bytes for a reserved field.
    void AddReserved(MP4Atom& parentAtom, const char* name, uint32_t size);
    // Text that runs to the end of the box without a terminator (SDP text):
    // read into the property, ending at its first zero byte; written as
    // exactly its bytes, together with the rest of the box.
    void ReadTextToEnd(MP4StringProperty& text);
    void WriteWithUnterminatedText(MP4StringProperty& text);
    void ExpectChildAtom(const char* name, bool mandatory, bool onlyOne = true);

protected:
    // Whether Skip keeps the unread tail (the default) or passes over it.
    void SetKeepUnreadTail(bool keep) { m_keepUnreadTail = keep; }

    bool FindContainedProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex);
    MP4IntegerProperty* NamedIntegerProperty(uint32_t index, const char* name);

    MP4File& m_File;
    uint64_t m_start;
    uint64_t m_end;
    bool m_largesizeMode;
    uint64_t m_size;
    char m_type[5];
    bool m_unknownType;
    uint8_t m_extendedType[16];

    MP4Atom* m_pParentAtom;
    uint8_t m_depth;
    const uint64_t m_serial;

    MP4PropertyArray m_pProperties;
    MP4AtomInfoArray m_pChildAtomInfos;
    MP4AtomArray m_pChildAtoms;

private:
    // The class that serves a type in its parent's context (atom_factory.cpp).
    static MP4Atom* factory(MP4File& file, MP4Atom* pParentAtom, const char* type);

    // Holds the payload of an unknown box: in a "data" property, or by
    // reference when it is larger than the memory limit.
    void HoldRawPayload(uint64_t payloadSize);
    // Whether raw bytes of that size are held in memory rather than by reference.
    bool HoldsRawInMemory(uint64_t size) const;
    // Holds bytes of the main file by reference (offset and size there).
    void ReferenceRawBytes(uint64_t offset, uint64_t size);
    // Keeps the bytes from the position to the atom's end as the unread tail;
    // leaves the position at the end.
    void HoldUnreadTail(uint64_t position);
    // Writes what is held after the children: the unread tail in memory, or
    // the bytes held by reference, copied from their source file.
    void WriteRawTail();
    void WriteRawPayload();
    // Reads n bytes held by reference, from `offset` within them, leaving the
    // source's position as it was.
    void ReadRawSlice(uint64_t offset, uint8_t* buffer, uint32_t n);

    // Where a payload held by reference lies: the file it was read from (not
    // owned; it must stay open and unchanged over that range until the atom is
    // written), its offset there, and its size.
    platform::io::File* m_rawSource;
    uint64_t m_rawOffset;
    uint64_t m_rawSize;

    // The unread tail of a known box when held in memory (owned; not in the
    // property list, since it is written after the children); null otherwise.
    MP4BytesProperty* m_pUnreadTail;
    bool m_keepUnreadTail;
};

// The integer property (any width or a bit field) at the path below the atom,
// as MP4Atom::FindProperty takes the path; null when the atom is null, the
// path names nothing, or it names a property of another kind.
MP4IntegerProperty* integerPropertyAt(MP4Atom* atom, const char* path);

}  // namespace impl
}  // namespace mp4lib
