/*
 * Reads, holds, searches and writes the tree of atoms of an MP4 file. ReadAtom parses a header,
 * creates the object and calls Read, which takes the properties, then the child atoms through
 * ReadAtom again, and ends with Skip, which keeps bytes nobody parsed. Write goes the same way:
 * provisional header, properties, children, kept bytes, then the real size patched in. Path
 * lookups walk this tree one name at a time. Reading and writing are steered by the position of
 * the shared MP4File, so each step must leave it where the next one starts.
 */
#include "impl.h"

#include <atomic>
#include <cinttypes>
#include <string>
#include <vector>

#include "platform/io/File.h"

namespace mp4lib {
namespace impl {

namespace {

// The payload size above which unknown boxes are held by reference.
uint64_t g_rawPayloadMemoryLimit = MP4Atom::kDefaultRawPayloadMemoryLimit;

// A box of 32-bit form can be at most this large, header included.
constexpr uint64_t kMax32BitBoxSize = 0xFFFFFFFFu;

// Payloads held by reference are copied in slices of this size.
constexpr uint32_t kRawCopySlice = 1u << 20;

bool isAllZeroType(const char* type) { return type[0] == 0 && type[1] == 0 && type[2] == 0 && type[3] == 0; }

const char* typeOrRoot(MP4Atom* atom, const char* rootName) {
    return (atom && !atom->IsRootAtom()) ? atom->GetType() : rootName;
}

// Property names may be null (an unnamed descriptor list).
const char* nameOf(MP4Property* property) {
    const char* name = property->GetName();
    return name ? name : "";
}

bool isAsciiAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Serials of atoms: shared by all files and threads, never reused.
uint64_t nextSerial() {
    // The counter is incremented before it is returned, so the first serial is 1 and 0 is not
    // handed out at the start.
    static std::atomic<uint64_t> last{0};
    return ++last;
}

}  // namespace

// ---- Construction ------------------------------------------------------------

MP4Atom::MP4Atom(MP4File& file, const char* type)
    : m_File(file), m_start(0), m_end(0), m_largesizeMode(false), m_size(0), m_unknownType(false),
      m_pParentAtom(nullptr), m_depth(0xFF), m_serial(nextSerial()), m_rawSource(nullptr), m_rawOffset(0), m_rawSize(0),
      m_pUnreadTail(nullptr), m_keepUnreadTail(true) {
    // Both type fields are cleared first; SetType then fills in m_type. The depth of 0xFF set
    // above means "not computed yet" to GetDepth.
    std::memset(m_type, 0, sizeof(m_type));
    std::memset(m_extendedType, 0, sizeof(m_extendedType));
    SetType(type);
}

// The atom owns its properties, child infos, children and unread tail, and the arrays do not
// delete what they point to, so it is done here, recursively for children. The parent is not told:
// take the atom out with DeleteChildAtom first if it is in a parent's list.
MP4Atom::~MP4Atom() {
    for (uint32_t i = 0; i < m_pProperties.Size(); i++) delete m_pProperties[i];
    for (uint32_t i = 0; i < m_pChildAtomInfos.Size(); i++) delete m_pChildAtomInfos[i];
    for (uint32_t i = 0; i < m_pChildAtoms.Size(); i++) delete m_pChildAtoms[i];
    delete m_pUnreadTail;
}

// The caller owns the new atom until it is added to a parent.
MP4Atom* MP4Atom::CreateAtom(MP4File& file, MP4Atom* pParentAtom, const char* type) {
    MP4Atom* atom = factory(file, pParentAtom, type);
    ASSERT(atom);
    return atom;
}

// A non-empty type must have four readable bytes. A null or empty one clears the field, which is
// how a typeless atom such as the root is marked.
void MP4Atom::SetType(const char* type) {
    if (type && *type != '\0') {
        // Four bytes whatever they hold: a type may carry a zero byte after its first.
        std::memcpy(m_type, type, 4);
        m_type[4] = '\0';
    } else {
        std::memset(m_type, 0, sizeof(m_type));
    }
}

void MP4Atom::SetExtendedType(const uint8_t* pExtendedType) {
    std::memcpy(m_extendedType, pExtendedType, sizeof(m_extendedType));
}

uint8_t MP4Atom::GetDepth() {
    // The depth is computed once by walking up the parents and then cached, so the parent must be
    // set before the first call. The root has depth 0. At 255 the assertion fails, which keeps
    // real depths apart from the 0xFF marker.
    if (m_depth < 0xFF) return m_depth;
    m_depth = 0;
    for (MP4Atom* parent = m_pParentAtom; parent; parent = parent->GetParentAtom()) {
        m_depth++;
        ASSERT(m_depth < 255);
    }
    return m_depth;
}

// Accepts three letters or digits followed by a letter, digit or blank: "url " passes, "ur l" does
// not. ReadAtom uses the answer only to choose between an informational message and a warning for
// an unknown type.
bool MP4Atom::IsReasonableType(const char* type) {
    const unsigned char* t = reinterpret_cast<const unsigned char*>(type);
    for (int i = 0; i < 3; i++) {
        if (!isAsciiAlnum(t[i])) return false;
    }
    return isAsciiAlnum(t[3]) || t[3] == ' ';
}

uint64_t MP4Atom::RawPayloadMemoryLimit() { return g_rawPayloadMemoryLimit; }

// The limit is shared by all files and is consulted when bytes are about to be held, so payloads
// taken earlier stay as they are.
void MP4Atom::SetRawPayloadMemoryLimit(uint64_t limit) { g_rawPayloadMemoryLimit = limit; }

// ---- Tree ----------------------------------------------------------------------

void MP4Atom::AddChildAtom(MP4Atom* pChildAtom) { InsertChildAtom(pChildAtom, m_pChildAtoms.Size()); }

void MP4Atom::InsertChildAtom(MP4Atom* pChildAtom, uint32_t index) {
    // The insertion comes first: if the index is past the end it throws, and the child's parent
    // link is left unchanged.
    m_pChildAtoms.Insert(pChildAtom, index);
    pChildAtom->SetParentAtom(this);
}

// Only unlinks the child; the object is not deleted and passes to the caller. An atom that is not
// in the list is ignored.
void MP4Atom::DeleteChildAtom(MP4Atom* pChildAtom) {
    for (uint32_t i = 0; i < m_pChildAtoms.Size(); i++) {
        if (m_pChildAtoms[i] == pChildAtom) {
            m_pChildAtoms.Delete(i);
            return;
        }
    }
}

// ---- Properties ----------------------------------------------------------------

void MP4Atom::AddProperty(MP4Property* pProperty) {
    ASSERT(pProperty);
    m_pProperties.Add(pProperty);
}

// These two must be the first properties added, since GetVersion and GetFlags look for them at
// index 0 and 1.
void MP4Atom::AddVersionAndFlags() {
    AddProperty(new MP4Integer8Property(*this, "version"));
    AddProperty(new MP4Integer24Property(*this, "flags"));
}

void MP4Atom::AddReserved(MP4Atom& parentAtom, const char* name, uint32_t size) {
    MP4BytesProperty* pReserved = new MP4BytesProperty(parentAtom, name, size);
    pReserved->SetReadOnly(true);
    AddProperty(pReserved);
}

void MP4Atom::ReadTextToEnd(MP4StringProperty& text) {
    const uint64_t position = m_File.GetPosition();
    // Takes everything up to the atom's end, so m_end must be set and the file must stand at the
    // start of the text. At or past the end the text is empty.
    const uint64_t size = position < m_end ? m_end - position : 0;
    if (size >= UINT32_MAX)
        THROW_EXCEPTION(std::string("atom '") + m_type + "' SDP text of " + std::to_string(size) +
                        " bytes is too large");
    // The extra zeroed byte terminates the text, which is stored without a terminator. The size
    // check above keeps the length within the 32-bit count of ReadBytes.
    char* bytes = static_cast<char*>(MP4Calloc(size + 1));
    try {
        m_File.ReadBytes(reinterpret_cast<uint8_t*>(bytes), static_cast<uint32_t>(size));
        text.SetValue(bytes);
    } catch (Exception*) {
        MP4Free(bytes);
        throw;
    }
    MP4Free(bytes);
}

void MP4Atom::WriteWithUnterminatedText(MP4StringProperty& text) {
    // Exactly the text's bytes, no terminator; an empty or unset text is
    // written as the single zero byte of a plain string.
    const char* value = text.GetValue();
    // The fixed length is set for this one write: "abc" goes out as 3 bytes. It is put back to 0
    // afterwards, on failure too, so that later uses of the property treat it as a plain string
    // again.
    text.SetFixedLength(value ? static_cast<uint32_t>(std::strlen(value)) : 0);
    try {
        // The qualified call runs the base write itself, so an override of Write that calls this
        // method does not end up calling itself.
        MP4Atom::Write();
    } catch (Exception*) {
        text.SetFixedLength(0);
        throw;
    }
    text.SetFixedLength(0);
}

// Property `index` when it is an integer property of that name, else null.
MP4IntegerProperty* MP4Atom::NamedIntegerProperty(uint32_t index, const char* name) {
    // The array raises an error if the atom has no property at this index. The type test relies on
    // the integer property types being numbered up to Integer64Property, and it is what makes the
    // cast below valid.
    MP4Property* property = m_pProperties[index];
    if (std::strcmp(name, nameOf(property)) != 0 || property->GetType() > Integer64Property) return nullptr;
    return static_cast<MP4IntegerProperty*>(property);
}

// An atom whose first property is not an integer named "version" counts as version 0; SetVersion
// leaves such an atom unchanged. Flags are handled the same way at index 1.
uint8_t MP4Atom::GetVersion() {
    MP4IntegerProperty* version = NamedIntegerProperty(0, "version");
    return version ? static_cast<uint8_t>(version->GetValue(0)) : 0;
}

void MP4Atom::SetVersion(uint8_t version) {
    if (MP4IntegerProperty* property = NamedIntegerProperty(0, "version")) property->SetValue(version, 0);
}

uint32_t MP4Atom::GetFlags() {
    MP4IntegerProperty* flags = NamedIntegerProperty(1, "flags");
    return flags ? static_cast<uint32_t>(flags->GetValue(0)) : 0;
}

void MP4Atom::SetFlags(uint32_t flags) {
    if (MP4IntegerProperty* property = NamedIntegerProperty(1, "flags")) property->SetValue(flags, 0);
}

// ---- Expected children ---------------------------------------------------------

void MP4Atom::ExpectChildAtom(const char* name, bool mandatory, bool onlyOne) {
    m_pChildAtomInfos.Add(new MP4AtomInfo(name, mandatory, onlyOne));
}

// Types are compared as packed 32-bit ids and the first entry wins. Null means that the type was
// not announced with ExpectChildAtom.
MP4AtomInfo* MP4Atom::FindAtomInfo(const char* type) const {
    const uint32_t id = ATOMID(type);
    for (uint32_t i = 0; i < m_pChildAtomInfos.Size(); i++) {
        if (ATOMID(m_pChildAtomInfos[i]->m_name) == id) return m_pChildAtomInfos[i];
    }
    return nullptr;
}

// ---- Generation ----------------------------------------------------------------

void MP4Atom::Generate() {
    for (uint32_t i = 0; i < m_pProperties.Size(); i++) m_pProperties[i]->Generate();

    // Only children that are both mandatory and limited to one are created; for the others the
    // number needed is not known here. Each child is linked to its parent before it generates its
    // own contents, and so the whole required subtree is built.
    for (uint32_t i = 0; i < m_pChildAtomInfos.Size(); i++) {
        MP4AtomInfo* info = m_pChildAtomInfos[i];
        if (info->m_mandatory && info->m_onlyOne) {
            MP4Atom* pChildAtom = CreateAtom(m_File, this, info->m_name);
            AddChildAtom(pChildAtom);
            pChildAtom->Generate();
        }
    }
}

// ---- Paths ---------------------------------------------------------------------

bool MP4Atom::IsMe(const char* name) {
    if (!name) return false;
    // The root has no name of its own in a path, so it accepts any name without consuming a part
    // of it.
    if (IsRootAtom()) return true;
    return MP4NameFirstMatches(m_type, name);
}

// Each typed atom matches and strips the first part of the path and passes on the rest; when
// nothing is left, it is the atom sought. The root passes the path on whole.
MP4Atom* MP4Atom::FindAtom(const char* name) {
    if (!IsMe(name)) return nullptr;
    if (!IsRootAtom()) {
        log.verbose1f("\"%s\": FindAtom: matched %s", m_File.GetFilename(), name);
        name = MP4NameAfterFirst(name);
        if (!name) return this;
    }
    return FindChildAtom(name);
}

MP4Atom* MP4Atom::FindChildAtom(const char* name) {
    uint32_t atomIndex = 0;
    // The index picks among children of the same type. With an index of 1 the first match only
    // lowers it to 0, and the second match is entered. Without an index in the path, the preset 0
    // is meant to take the first match.
    MP4NameFirstIndex(name, &atomIndex);
    for (uint32_t i = 0; i < m_pChildAtoms.Size(); i++) {
        MP4Atom* child = m_pChildAtoms[i];
        // A child without a type (its first byte zero) cannot be named by a path.
        if (child->IsRootAtom() || !MP4NameFirstMatches(child->GetType(), name)) continue;
        // The child gets the path with its own name still in front, because its FindAtom checks
        // and strips that part itself. Its answer is final: later siblings are not tried.
        if (atomIndex == 0) return child->FindAtom(name);
        atomIndex--;
    }
    return nullptr;
}

bool MP4Atom::FindProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex) {
    if (!IsMe(name)) return false;
    if (!IsRootAtom()) {
        log.verbose1f("\"%s\": FindProperty: matched %s", m_File.GetFilename(), name);
        name = MP4NameAfterFirst(name);
        // The path ended at this atom, and an atom is not a property.
        if (!name) return false;
    }
    return FindContainedProperty(name, ppProperty, pIndex);
}

bool MP4Atom::FindContainedProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex) {
    // The atom's own properties are asked before its children, so a property wins over a child
    // atom that would match the same name.
    for (uint32_t i = 0; i < m_pProperties.Size(); i++) {
        if (m_pProperties[i]->FindProperty(name, ppProperty, pIndex)) return true;
    }

    uint32_t atomIndex = 0;
    MP4NameFirstIndex(name, &atomIndex);
    for (uint32_t i = 0; i < m_pChildAtoms.Size(); i++) {
        MP4Atom* child = m_pChildAtoms[i];
        if (child->IsRootAtom() || !MP4NameFirstMatches(child->GetType(), name)) continue;
        if (atomIndex == 0) return child->FindProperty(name, ppProperty, pIndex);
        atomIndex--;
    }

    log.verbose1f("\"%s\": FindProperty: no match for %s", m_File.GetFilename(), name);
    return false;
}

// ---- Dump ----------------------------------------------------------------------

void MP4Atom::Dump(uint8_t indent, bool dumpImplicits) {
    if (!IsRootAtom()) {
        // The dotted list of types from the outermost ancestor down to this atom.
        std::string path;
        for (MP4Atom* atom = this; atom; atom = atom->GetParentAtom()) {
            if (atom->IsRootAtom()) continue;
            // The walk goes upwards, so each type is put in front: from "stbl" through "minf.stbl"
            // to the full path.
            path = path.empty() ? std::string(atom->GetType()) : std::string(atom->GetType()) + "." + path;
        }
        log.dump(indent, MP4_LOG_VERBOSE1, "type %s (%s)", m_type, path.c_str());
    }

    for (uint32_t i = 0; i < m_pProperties.Size(); i++) {
        MP4Property* property = m_pProperties[i];
        // Tables can be very long, so their entries are dumped only above verbose level 1.
        if (property->GetType() == TableProperty && log.verbosity() <= MP4_LOG_VERBOSE1) {
            log.dump(indent + 1, MP4_LOG_VERBOSE1, "<table entries suppressed>");
            continue;
        }
        property->Dump(indent + 1, dumpImplicits, 0);
    }

    for (uint32_t i = 0; i < m_pChildAtoms.Size(); i++) m_pChildAtoms[i]->Dump(indent + 1, dumpImplicits);

    if (HasUnreadTail()) {
        log.dump(indent + 1, MP4_LOG_VERBOSE1, "<%" PRIu64 " unread bytes kept at the end>", GetUnreadTailSize());
    }
}

// ---- Reading -------------------------------------------------------------------

MP4Atom* MP4Atom::ReadAtom(MP4File& file, MP4Atom* pParentAtom) {
    // The file must stand at the first byte of the box. On return it stands at the box's end, or
    // at the parent's end when null is returned. The caller owns the result, which already knows
    // its parent but is not yet in the parent's child list.
    const char* fileName = file.GetFilename();
    const uint64_t pos = file.GetPosition();
    const uint64_t parentEnd = pParentAtom ? pParentAtom->GetEnd() : file.GetSize();
    const char* parentType = pParentAtom ? pParentAtom->GetType() : "";
    // What is left of the parent from the box's first byte on.
    const uint64_t room = pos < parentEnd ? parentEnd - pos : 0;

    log.verbose1f("\"%s\": pos = 0x%" PRIx64, fileName, pos);

    // A header that does not fit in the parent: the rest of the parent is
    // passed over, so the reader never reads the same bytes twice.
    auto passOver = [&](const char* type, const char* what) -> MP4Atom* {
        log.errorf("%s: \"%s\": invalid atom header of \"%s\" at 0x%" PRIx64 ", %s - skipping to end of \"%s\"",
                   "ReadAtom", fileName, type, pos, what, parentType);
        file.SetPosition(parentEnd > pos ? parentEnd : pos);
        return nullptr;
    };

    // Every box has at least 4 bytes of size and 4 of type. This test and the ones for the longer
    // headers also guarantee that room - hdrSize below cannot wrap.
    if (room < 8) return passOver("", "it does not fit in its parent atom");

    uint8_t hdrSize = 8;
    uint64_t dataSize = file.ReadUInt32();
    char type[5];
    file.ReadBytes(reinterpret_cast<uint8_t*>(type), 4);
    type[4] = '\0';

    // A size of 1 says that the real size follows the type as 64 bits. The header thus has 8 or 16
    // bytes, and a uuid type adds 16 more, for 24 or 32.
    const bool largesizeMode = dataSize == 1;
    if (largesizeMode) {
        if (room < 16) return passOver(type, "its 64-bit size does not fit in its parent atom");
        hdrSize += 8;
        dataSize = file.ReadUInt64();
        file.Check64BitStatus(type);
    }

    uint8_t extendedType[16];
    const bool isUuid = ATOMID(type) == ATOMID("uuid");
    if (isUuid) {
        if (room < uint64_t(hdrSize) + 16) return passOver(type, "its extended type does not fit in its parent atom");
        file.ReadBytes(extendedType, sizeof(extendedType));
        hdrSize += 16;
    }

    if (isAllZeroType(type)) {
        // A box without a type holds nothing but its header, whatever its size
        // field says; the header bytes read stay consumed.
        dataSize = hdrSize;
    } else if (dataSize == 0) {
        // Up to the end of the file.
        const uint64_t fileSize = file.GetSize();
        dataSize = fileSize > pos ? fileSize - pos : 0;
    }

    // The size field counts the header too, so a smaller value cannot be right and gives no place
    // to resume; the rest of the parent is given up.
    if (dataSize < hdrSize) {
        log.errorf("%s: \"%s\": invalid atom size %" PRIu64 " of \"%s\" at 0x%" PRIx64
                   ", smaller than its header of %u bytes - skipping to end of \"%s\"",
                   "ReadAtom", fileName, dataSize, type, pos, hdrSize, parentType);
        file.SetPosition(parentEnd);
        return nullptr;
    }
    dataSize -= hdrSize;

    log.verbose1f("\"%s\": type = \"%s\" data-size = %" PRIu64 " (0x%" PRIx64 ") hdr %u", fileName, type, dataSize,
                  dataSize, hdrSize);

    // The box must end within its parent; one that does not is cut back.
    if (dataSize > room - hdrSize) {
        uint64_t sum;
        // The sum serves only the messages; on overflow it shows the largest value.
        if (__builtin_add_overflow(pos + hdrSize, dataSize, &sum)) sum = UINT64_MAX;
        log.errorf(
            "%s: \"%s\": invalid atom size, extends outside parent atom - skipping to end of \"%s\" \"%s\" "
            "%" PRIu64 " vs %" PRIu64,
            "ReadAtom", fileName, parentType, type, sum, parentEnd);
        log.verbose1f("\"%s\": parent %s (%" PRIu64 ") pos %" PRIu64 " hdr %d data %" PRIu64 " sum %" PRIu64, fileName,
                      parentType, parentEnd, pos, hdrSize, dataSize, sum);
        // Example: a box at 100 with an 8-byte header and 292 bytes of data in a parent ending at
        // 200 has room 100, so its data is cut to 92 and it ends at 200.
        dataSize = room - hdrSize;
    }

    MP4Atom* pAtom = CreateAtom(file, pParentAtom, type);
    // A type whose first byte is zero counts as empty, but an unknown box
    // keeps all four of its bytes so that it is written back as it was.
    if (type[0] == '\0' && !isAllZeroType(type) && pAtom->IsUnknownType()) std::memcpy(pAtom->m_type, type, 4);
    try {
        pAtom->SetStart(pos);
        pAtom->SetEnd(pos + hdrSize + dataSize);
        pAtom->SetLargesizeMode(largesizeMode);
        pAtom->SetSize(dataSize);
        if (isUuid) pAtom->SetExtendedType(extendedType);

        // The parent is linked now, before AddChildAtom, because the depth check and the reading
        // of the contents may need the way up to the root.
        pAtom->SetParentAtom(pParentAtom);
        // Bounds the nesting (and with it the recursion of the reader).
        pAtom->GetDepth();

        if (pAtom->IsUnknownType()) {
            if (IsReasonableType(pAtom->GetType()))
                log.verbose1f("\"%s\": Info: atom type %s is unknown", fileName, pAtom->GetType());
            else
                log.warningf("%s: \"%s\": atom type %s is suspect", "ReadAtom", fileName, pAtom->GetType());
            // Must follow SetEnd, as a payload held by reference is located by counting back from
            // the atom's end.
            if (dataSize > 0) pAtom->HoldRawPayload(dataSize);
        }

        // The limit object lives until the end of this block and so covers the whole of Read,
        // nested atoms included.
        MP4File::ReadLimitScope limit(file, pAtom->GetEnd());
        pAtom->Read();
    } catch (Exception*) {
        // The atom is not in any child list yet, so nobody else would delete it.
        delete pAtom;
        throw;
    }
    return pAtom;
}

bool MP4Atom::HoldsRawInMemory(uint64_t size) const {
    // A box read from the memory buffer is in memory already: it is kept there.
    const bool inMemory = size <= g_rawPayloadMemoryLimit || m_File.IsMemoryBufferEnabled();
    // A bytes property has a 32-bit size, so anything larger is held by reference whatever the
    // limit says.
    return inMemory && size <= UINT32_MAX;
}

// Remembers where the bytes are in the main file instead of copying them. The file is borrowed: it
// has to stay usable until the atom has been written, since the bytes are fetched only then. The
// assertion is there because an offset in a memory buffer means nothing in the file.
void MP4Atom::ReferenceRawBytes(uint64_t offset, uint64_t size) {
    ASSERT(!m_File.IsMemoryBufferEnabled());
    m_rawSource = m_File.GetMainFile();
    ASSERT(m_rawSource);
    m_rawOffset = offset;
    m_rawSize = size;
}

void MP4Atom::HoldRawPayload(uint64_t payloadSize) {
    if (HoldsRawInMemory(payloadSize)) {
        // Read with the other properties; the size is settled before the bytes
        // are, so the buffer is taken once.
        MP4BytesProperty* data = new MP4BytesProperty(*this, "data", 0);
        AddProperty(data);
        data->SetValueSize(static_cast<uint32_t>(payloadSize), 0);
        return;
    }
    // Nothing is read here. The file stays at the start of the payload, and Skip later moves it to
    // the atom's end without taking the bytes a second time.
    ReferenceRawBytes(m_end - payloadSize, payloadSize);
}

void MP4Atom::HoldUnreadTail(uint64_t position) {
    const uint64_t size = m_end - position;
    // Bytes that are not there (a box cut short by the end of the medium) are
    // passed over as before: there is nothing to keep.
    if (size <= m_File.GetReadBytesLeft()) {
        if (HoldsRawInMemory(size)) {
            // Read right away, as ReadProperties is already done. The tail is kept out of
            // m_pProperties, so path lookups do not find it and WriteRawTail can put it after the
            // children.
            MP4BytesProperty* tail = new MP4BytesProperty(*this, "unreadTail", 0);
            try {
                tail->SetValueSize(static_cast<uint32_t>(size), 0);
                tail->Read(m_File, 0);
            } catch (Exception*) {
                delete tail;
                throw;
            }
            // Attached only after a successful read; from here on the destructor owns it.
            m_pUnreadTail = tail;
        } else {
            ReferenceRawBytes(position, size);
        }
    }
    m_File.SetPosition(m_end);
}

// m_rawSource has two roles: for an unknown type it is the whole payload, for a known type it is
// the tail. Only the second counts as unread.
bool MP4Atom::HasUnreadTail() const { return m_pUnreadTail != nullptr || (m_rawSource != nullptr && !m_unknownType); }

uint64_t MP4Atom::GetUnreadTailSize() const {
    if (m_pUnreadTail) return m_pUnreadTail->GetValueSize(0);
    return (m_rawSource && !m_unknownType) ? m_rawSize : 0;
}

void MP4Atom::DiscardUnreadTail() {
    delete m_pUnreadTail;
    m_pUnreadTail = nullptr;
    // An unknown box keeps its reference, which is its entire content and not a leftover.
    if (!m_unknownType) {
        m_rawSource = nullptr;
        m_rawOffset = 0;
        m_rawSize = 0;
    }
}

void MP4Atom::Read() {
    // A large size is only logged; reading goes on.
    if (!isAllZeroType(m_type) && m_size > 10000000) {
        log.verbose1f("%s: \"%s\": %s atom size %" PRIu64 " is suspect", "Read", m_File.GetFilename(), m_type, m_size);
    }

    ReadProperties();

    // Children are looked for only if some were announced with ExpectChildAtom. In other atoms the
    // bytes after the properties go to Skip as an unread tail.
    if (m_pChildAtomInfos.Size() > 0) ReadChildAtoms();

    Skip();
}

void MP4Atom::Skip() {
    const uint64_t position = m_File.GetPosition();
    if (position == m_end) return;  // the usual case: everything was read
    log.verbose1f("\"%s\": Skip: %" PRIu64 " bytes", m_File.GetFilename(), m_end - position);
    // Held once: a payload held by reference (an unknown box) or a tail kept
    // already is not taken again.
    if (position < m_end && m_keepUnreadTail && !m_pUnreadTail && !m_rawSource) {
        HoldUnreadTail(position);
        return;
    }
    m_File.SetPosition(m_end);
}

void MP4Atom::ReadProperties(uint32_t startIndex, uint32_t count) {
    // The count is cut to what exists, so a large value means "all the rest": with 5 properties,
    // start 2 and count 10, properties 2 to 4 are read. The cut also keeps startIndex + count from
    // overflowing.
    const uint32_t numProperties = startIndex < m_pProperties.Size() ? m_pProperties.Size() - startIndex : 0;
    if (count > numProperties) count = numProperties;

    for (uint32_t i = startIndex; i < startIndex + count; i++) {
        MP4Property* property = m_pProperties[i];
        property->Read(m_File, 0);

        // Checked after each property, because how much a property takes may depend on its
        // contents. Going past the end means that the atom's declared size cannot hold it.
        const uint64_t position = m_File.GetPosition();
        if (position > m_end) {
            log.verbose1f("ReadProperties: insufficient data for property: %s pos 0x%" PRIx64 " atom end 0x%" PRIx64,
                          nameOf(property), position, m_end);
            THROW_EXCEPTION(std::string("atom '") + m_type +
                            "' is too small; overrun at property: " + nameOf(property));
        }

        const MP4LogLevel thresh = property->GetType() == TableProperty ? MP4_LOG_VERBOSE2 : MP4_LOG_VERBOSE1;
        if (log.verbosity() >= thresh) property->Dump(0, true, 0);
    }
}

void MP4Atom::ReadChildAtoms() {
    const char* fileName = m_File.GetFilename();
    const bool this_is_udta = ATOMID(m_type) == ATOMID("udta");
    const char* myType = m_type;

    log.verbose1f("\"%s\": of %s", fileName, typeOrRoot(this, "root"));

    // The position is taken afresh from the file on each pass: a child leaves it at its own end,
    // so the next header follows directly.
    for (uint64_t position = m_File.GetPosition(); position < m_end; position = m_File.GetPosition()) {
        const uint64_t remaining = m_end - position;
        // Fewer than 8 bytes cannot hold a header.
        if (remaining > 7) {
            MP4Atom* pChildAtom = ReadAtom(m_File, this);
            if (!pChildAtom) continue;  // passed over; the position is at this atom's end
            AddChildAtom(pChildAtom);

            MP4AtomInfo* pChildAtomInfo = FindAtomInfo(pChildAtom->GetType());
            if (pChildAtomInfo) {
                // The count serves the checks only. A duplicate of a single child gives a warning
                // but stays in the tree, so it is written back.
                pChildAtomInfo->m_count++;
                if (pChildAtomInfo->m_onlyOne && pChildAtomInfo->m_count > 1) {
                    log.warningf("%s: \"%s\": In atom %s multiple child atoms %s", "ReadChildAtoms", fileName, myType,
                                 pChildAtom->GetType());
                }
            } else if (!pChildAtom->IsUnknownType()) {
                log.verbose1f("%s: \"%s\": In atom %s unexpected child atom %s", "ReadChildAtoms", fileName, myType,
                              pChildAtom->GetType());
            }
        } else {
            // The last bytes are left where they are: Skip keeps them as the
            // unread tail, so they are written back after the children (the
            // 'udta' terminator included).
            if (this_is_udta && remaining == 4) {
                const uint32_t mbz = m_File.ReadUInt32();
                m_File.SetPosition(position);
                if (mbz != 0) {
                    log.warningf("%s: \"%s\": In udta atom, end value is not zero %x", "ReadChildAtoms", fileName, mbz);
                }
            } else {
                log.warningf("%s: \"%s\": In %s atom, extra %" PRId64 " bytes at end of atom", "ReadChildAtoms",
                             fileName, myType, static_cast<int64_t>(remaining));
            }
            break;
        }
    }

    // Runs after all children are in, since they may come in any order. A missing one is logged
    // and does not stop the reading.
    for (uint32_t i = 0; i < m_pChildAtomInfos.Size(); i++) {
        MP4AtomInfo* info = m_pChildAtomInfos[i];
        if (info->m_mandatory && info->m_count == 0) {
            log.warningf("%s: \"%s\": In atom %s missing child atom %s", "ReadChildAtoms", fileName, myType,
                         info->m_name);
        }
    }

    log.verbose1f("\"%s\": finished %s", fileName, m_type);
}

// ---- Writing -------------------------------------------------------------------

void MP4Atom::BeginWrite(bool use64) {
    // Writes the header with a provisional size and remembers where it starts, so that FinishWrite
    // can fill in the real one. Both must be called with the same use64, because it fixes the
    // header length: the value 1 announces the 64-bit field reserved after the type.
    m_start = m_File.GetPosition();
    m_File.WriteUInt32(use64 ? 1 : 0);
    m_File.WriteBytes(reinterpret_cast<const uint8_t*>(m_type), 4);
    if (use64) m_File.WriteUInt64(0);
    if (ATOMID(m_type) == ATOMID("uuid")) m_File.WriteBytes(m_extendedType, sizeof(m_extendedType));
}

void MP4Atom::Write() {
    if (m_rawSource) {
        // Checked before anything is written: a payload this large can never
        // be held in the 32-bit form.
        const uint64_t hdrSize = ATOMID(m_type) == ATOMID("uuid") ? 24 : 8;
        // For an ordinary type the largest payload is 0xFFFFFFF7 bytes, which with its 8-byte
        // header gives exactly 0xFFFFFFFF. For uuid the header takes 24.
        if (m_rawSize > kMax32BitBoxSize - hdrSize) {
            THROW_EXCEPTION(std::string("atom '") + m_type + "' of " + std::to_string(m_rawSize + hdrSize) +
                            " bytes is too large for a 32-bit atom size");
        }
    }

    // The order matters: the children must follow the properties and the kept tail must come last,
    // as they did when read. FinishWrite measures the atom from the position reached, so it has to
    // come after everything else.
    BeginWrite();
    WriteProperties();
    WriteChildAtoms();
    WriteRawTail();
    FinishWrite();
}

// A tail in memory and a reference are alternatives. The reference may also be the payload of an
// unknown box, which has no "data" property then and is written here instead.
void MP4Atom::WriteRawTail() {
    if (m_pUnreadTail)
        m_pUnreadTail->Write(m_File, 0);
    else if (m_rawSource)
        WriteRawPayload();
}

// The offset counts from the start of the held bytes, not of the file.
void MP4Atom::ReadRawSlice(uint64_t offset, uint8_t* buffer, uint32_t n) {
    platform::io::File& source = *m_rawSource;
    // The source may be the very file being written: its position is put back
    // before anything else is done with it.
    const platform::io::File::Size saved = source.position;
    platform::io::File::Size nin = 0;
    // seek and read return true on failure, and a short read counts as one as well.
    const bool failed = source.seek(static_cast<platform::io::File::Size>(m_rawOffset + offset)) ||
                        source.read(buffer, n, nin) || nin != static_cast<platform::io::File::Size>(n);
    // The seek back stands first in the condition so that it is carried out even when the read has
    // failed.
    if (source.seek(saved) || failed) {
        THROW_EXCEPTION(std::string("atom '") + m_type + "': cannot read its payload back from \"" + source.name +
                        "\"");
    }
}

// Gives the first bytes of an unknown box, wherever they are held. It returns false and leaves the
// buffer alone for a known type or when fewer than size bytes are there.
bool MP4Atom::CopyRawPayloadHead(uint8_t* buffer, uint32_t size) {
    if (!m_unknownType) return false;
    if (m_rawSource) {
        if (m_rawSize < size) return false;
        ReadRawSlice(0, buffer, size);
        return true;
    }
    // Held in memory: the "data" property HoldRawPayload gave the box (none
    // for an empty payload).
    MP4Property* data = m_pProperties.Size() > 0 ? m_pProperties[0] : nullptr;
    if (!data || data->GetType() != BytesProperty) return false;
    MP4BytesProperty& bytes = *static_cast<MP4BytesProperty*>(data);
    const uint32_t held = bytes.GetValueSize(0);
    if (held < size) return false;
    // CopyValue delivers the whole value, which may be longer than the caller's buffer, so it goes
    // through a temporary of full size.
    std::vector<uint8_t> payload(held);
    bytes.CopyValue(payload.data(), 0);
    std::memcpy(buffer, payload.data(), size);
    return true;
}

void MP4Atom::WriteRawPayload() {
    // Copying in slices keeps memory use bounded however large the payload is: 2.5 MiB go out as
    // 1, 1 and 0.5 MiB, and a smaller payload takes a buffer of just its own size.
    const uint32_t sliceSize = static_cast<uint32_t>(std::min<uint64_t>(kRawCopySlice, m_rawSize));
    uint8_t* slice = static_cast<uint8_t*>(MP4Malloc(sliceSize));
    try {
        for (uint64_t done = 0; done < m_rawSize;) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(sliceSize, m_rawSize - done));
            // Each slice goes through ReadRawSlice, which restores the source's position, so
            // reading and writing can alternate on the same file.
            ReadRawSlice(done, slice, n);
            m_File.WriteBytes(slice, n);
            done += n;
        }
    } catch (Exception*) {
        MP4Free(slice);
        throw;
    }
    MP4Free(slice);
}

void MP4Atom::Rewrite() {
    if (!m_end) return;  // never read or written
    const uint64_t position = m_File.GetPosition();
    // Writes over the atom's old place. Nothing behind it is moved, so the atom must take as many
    // bytes as before, or it would run into what follows or leave a gap.
    m_File.SetPosition(m_start);
    Write();
    // Puts the file back so that the caller can go on where it was.
    m_File.SetPosition(position);
}

void MP4Atom::FinishWrite(bool use64) {
    m_end = m_File.GetPosition();
    m_size = m_end - m_start;

    log.verbose1f("end: type %s %" PRIu64 " %" PRIu64 " size %" PRIu64, m_type, m_start, m_end, m_size);

    if (use64) {
        // In the 64-bit form the real size lies behind the 4-byte marker and the 4-byte type; in
        // the 32-bit form it is the first field.
        m_File.SetPosition(m_start + 8);
        m_File.WriteUInt64(m_size);
    } else {
        if (m_size > kMax32BitBoxSize) THROW_EXCEPTION("32bit data chunk overflow  - " + std::to_string(int(use64)));
        m_File.SetPosition(m_start);
        m_File.WriteUInt32(static_cast<uint32_t>(m_size));
    }
    // Back to the end after patching the header, so that the next atom follows this one.
    m_File.SetPosition(m_end);

    // The field in the file includes the header, but m_size holds the payload only, as after
    // reading. An atom from 100 to 150 stores 50 in the file and keeps 42, or 26 for uuid.
    m_size -= use64 ? 16 : 8;
    if (ATOMID(m_type) == ATOMID("uuid")) m_size -= 16;
}

// The range is limited as in ReadProperties, so an atom can write its properties in parts and do
// something else in between.
void MP4Atom::WriteProperties(uint32_t startIndex, uint32_t count) {
    const uint32_t numProperties = startIndex < m_pProperties.Size() ? m_pProperties.Size() - startIndex : 0;
    if (count > numProperties) count = numProperties;

    log.verbose1f("Write: \"%s\": type %s", m_File.GetFilename(), m_type);

    for (uint32_t i = startIndex; i < startIndex + count; i++) {
        MP4Property* property = m_pProperties[i];
        property->Write(m_File, 0);

        const MP4LogLevel thresh = property->GetType() == TableProperty ? MP4_LOG_VERBOSE2 : MP4_LOG_VERBOSE1;
        if (log.verbosity() >= thresh) {
            log.printf(thresh, "Write: ");
            property->Dump(0, false, 0);
        }
    }
}

void MP4Atom::WriteChildAtoms() {
    // Children write themselves in list order, each patching its own header, so the position is at
    // the last child's end when this atom's size is measured.
    for (uint32_t i = 0; i < m_pChildAtoms.Size(); i++) m_pChildAtoms[i]->Write();

    log.verbose1f("Write: \"%s\": finished %s", m_File.GetFilename(), m_type);
}

// Null covers both a null atom and a path that finds nothing. Unless the atom is the root, the
// path must begin with the atom's own type, since FindProperty strips that part first.
MP4IntegerProperty* integerPropertyAt(MP4Atom* atom, const char* path) {
    MP4Property* property = nullptr;
    if (!atom || !atom->FindProperty(path, &property)) return nullptr;
    return integerOrNull(property);
}

}  // namespace impl
}  // namespace mp4lib
