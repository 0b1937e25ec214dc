// The descriptor base: header, bounded reading of the payload, writing with a
// patched 4-byte length, dumping and look-up.
#include "impl.h"

#include <cinttypes>

namespace mp4lib {
namespace impl {

namespace {

// A failure of a property read that means "the value needs more bytes than
// there are": the byte layer's short reads and the property family's overrun
// check. Inside a descriptor both mean that the property ran past the payload,
// since the payload itself was checked to fit in what is there.
bool isShortRead(const Exception& x) {
    // The first text must open the message, while the second may stand anywhere in it. Both must
    // match the wording used where the failures are raised; otherwise an overrun passes through as
    // a plain read failure.
    return x.message.rfind("not enough bytes", 0) == 0 ||
           x.message.find("is too small; overrun at property") != std::string::npos;
}

}  // namespace

MP4Descriptor::MP4Descriptor(MP4Atom& parentAtom, uint8_t tag)
    : m_parentAtom(parentAtom), m_tag(tag), m_start(0), m_size(0), m_readMutatePoint(0) {}

MP4Descriptor::~MP4Descriptor() {
    // Deletes what the array holds now; a property swapped out through SetProperty is no longer in
    // it and remains the business of whoever replaced it.
    for (uint32_t i = 0; i < m_pProperties.Size(); i++) delete m_pProperties[i];
}

void MP4Descriptor::AddProperty(MP4Property* pProperty) {
    ASSERT(pProperty);
    m_pProperties.Add(pProperty);
}

uint8_t MP4Descriptor::GetDepth() { return m_parentAtom.GetDepth(); }

void MP4Descriptor::Generate() {
    for (uint32_t i = 0; i < m_pProperties.Size(); i++) m_pProperties[i]->Generate();
}

// Compares by enum order, as the container's integer look-up does. The accessors below assert on
// it because their static_cast checks nothing itself.
bool MP4Descriptor::IsIntegerProperty(uint32_t index) { return m_pProperties[index]->GetType() <= Integer64Property; }

uint64_t MP4Descriptor::GetIntegerValue(uint32_t index) {
    ASSERT(IsIntegerProperty(index));
    return static_cast<MP4IntegerProperty*>(m_pProperties[index])->GetValue(0);
}

void MP4Descriptor::SetIntegerValue(uint32_t index, uint64_t value) {
    ASSERT(IsIntegerProperty(index));
    static_cast<MP4IntegerProperty*>(m_pProperties[index])->SetValue(value, 0);
}

void MP4Descriptor::SetImplicit(uint32_t index, bool implicit) { m_pProperties[index]->SetImplicit(implicit); }

// ---- Reading ------------------------------------------------------------------------

void MP4Descriptor::ReadHeader(MP4File& file) {
    log.verbose1f("\"%s\": ReadDescriptor: pos = 0x%" PRIx64, file.GetFilename(), file.GetPosition());

    // A descriptor without a tag adopts the one read. From then on the tag is fixed, so reading
    // another header into the same object needs the same tag.
    const uint8_t tag = file.ReadUInt8();
    if (m_tag == 0)
        m_tag = tag;
    else
        ASSERT(tag == m_tag);

    m_size = file.ReadMpegLength();
    // Taken after the length, whose width varies from 1 to 4 bytes, so payload offsets count from
    // here and not from the tag.
    m_start = file.GetPosition();
    // Finish fills this only when bytes are left over, so leftovers of an earlier read would
    // otherwise be written back with the new content.
    m_trailing.clear();

    log.verbose1f("\"%s\": ReadDescriptor: tag 0x%02x data size %u (0x%x)", file.GetFilename(), m_tag, m_size, m_size);

    // The payload must lie inside whatever encloses it (the parent
    // descriptor, the box, the file) before anything is sized from it.
    if (m_size > file.GetReadBytesLeft()) ThrowOverrun(file, 0);
}

void MP4Descriptor::ReadProperties(MP4File& file, uint32_t startIndex, uint32_t count) {
    const uint32_t numProperties = m_pProperties.Size();
    // Cutting the count to what is there also keeps startIndex + count from wrapping. With 5
    // properties, a start of 3 and the default count of 0xFFFFFFFF, available is 2 and the loop
    // covers indexes 3 and 4.
    const uint32_t available = startIndex < numProperties ? numProperties - startIndex : 0;
    if (count > available) count = available;

    const uint64_t end = m_start + m_size;
    for (uint32_t i = startIndex; i < startIndex + count; i++) {
        MP4Property* pProperty = m_pProperties[i];
        const uint64_t position = file.GetPosition();
        // Signed, so that a position past the end shows as negative: with the end at 110 and the
        // position at 112 this is -2, where an unsigned difference would look like a huge
        // remainder.
        const int64_t remaining = static_cast<int64_t>(end) - static_cast<int64_t>(position);

        if (pProperty->GetType() == DescriptorProperty) {
            // A list reached with no payload left stays as it is, unread.
            if (remaining > 0) {
                MP4DescriptorProperty* pList = static_cast<MP4DescriptorProperty*>(pProperty);
                // The list has no count of its own here; the bytes left in the payload tell it how
                // far it may read.
                pList->SetSizeLimit(static_cast<uint64_t>(remaining));
                pList->Read(file);
            }
            // Lists skip the overrun check and the logging below; in Read, Finish compares the
            // final position with the payload end.
            continue;
        }

        // Exactly 0 left is allowed, since an implicit property takes no bytes; one that does need
        // bytes fails in its own read.
        if (remaining < 0) ThrowOverrun(file, i);
        try {
            pProperty->Read(file, 0);
        } catch (Exception* x) {
            // Exceptions are thrown as pointers. Other failures go on unchanged with the same
            // object, while a short read is deleted here because ThrowOverrun raises a new one in
            // its place.
            if (!isShortRead(*x)) throw;
            delete x;
            ThrowOverrun(file, i);
        }
        if (file.GetPosition() > end) ThrowOverrun(file, i);

        // Tables can be long, so they are logged only at the higher verbosity.
        const MP4LogLevel thresh = pProperty->GetType() == TableProperty ? MP4_LOG_VERBOSE2 : MP4_LOG_VERBOSE1;
        if (log.verbosity() >= thresh) pProperty->Dump(0, true, 0);
    }
}

void MP4Descriptor::Read(MP4File& file) {
    ReadHeader(file);
    // Must follow ReadHeader, since the limit is computed from the start and size just read. If a
    // step below throws, the destructor removes the limit again.
    PayloadReader payload(*this, file);
    // With the default read-mutate point of 0 this reads nothing, and Mutate runs before the first
    // property.
    ReadProperties(file, 0, m_readMutatePoint);
    Mutate();
    ReadProperties(file, m_readMutatePoint);
    payload.Finish();
}

MP4Descriptor::PayloadReader::PayloadReader(MP4Descriptor& descriptor, MP4File& file)
    : m_descriptor(descriptor), m_file(file), m_open(true) {
    m_file.PushReadLimit(descriptor.m_start + descriptor.m_size);
}

MP4Descriptor::PayloadReader::~PayloadReader() {
    if (m_open) {
        m_file.FlushReadBits();
        m_file.PopReadLimit();
    }
}

void MP4Descriptor::PayloadReader::Finish() {
    // Cleared first, because the overrun and the read below can throw after the limit is popped,
    // and the destructor must not pop a second one that belongs to an enclosing descriptor.
    m_open = false;
    // The descriptor ends on a byte boundary.
    m_file.FlushReadBits();
    m_file.PopReadLimit();

    const uint64_t end = m_descriptor.m_start + m_descriptor.m_size;
    const uint64_t position = m_file.GetPosition();
    // The index passed is the number of properties, one past the last, as no single property can
    // be named here.
    if (position > end) m_descriptor.ThrowOverrun(m_file, m_descriptor.m_pProperties.Size());
    // With a payload of 10 bytes starting at 100 and fields that end at 107, the end is 110 and 3
    // bytes are kept.
    if (position < end) {
        // Within the payload, which was checked against the bytes there are.
        const uint64_t numBytes = end - position;
        log.verbose1f("\"%s\": ReadDescriptor: tag 0x%02x keeps %" PRIu64 " bytes after its fields",
                      m_file.GetFilename(), m_descriptor.m_tag, numBytes);
        m_descriptor.m_trailing.resize(numBytes);
        m_file.ReadBytes(m_descriptor.m_trailing.data(), static_cast<uint32_t>(numBytes));
    }
}

void MP4Descriptor::ThrowOverrun(MP4File& file, uint32_t propIndex) {
    log.errorf("%s: \"%s\": Overran descriptor, tag %u data size %u property %u", "ReadProperties", file.GetFilename(),
               m_tag, m_size, propIndex);
    // The function named is fixed, so overruns found by ReadHeader, Finish or RequirePayload are
    // reported under ReadProperties too.
    throw new Exception("overran descriptor", __FILE__, __LINE__, "ReadProperties");
}

void MP4Descriptor::RequirePayload(MP4File& file, uint64_t numBytes, uint32_t propIndex) {
    if (m_size < numBytes) ThrowOverrun(file, propIndex);
}

// ---- Writing ------------------------------------------------------------------------

void MP4Descriptor::Write(MP4File& file) {
    Mutate();

    const uint32_t numProperties = m_pProperties.Size();
    if (numProperties == 0) {
        WARNING(numProperties == 0);
        return;
    }

    file.WriteUInt8(m_tag);
    const uint64_t lengthPosition = file.GetPosition();
    // A placeholder of the full 4 bytes, so that the real length can be written over it later
    // without moving the payload.
    file.WriteMpegLength(0);
    const uint64_t start = file.GetPosition();

    for (uint32_t i = 0; i < numProperties; i++) m_pProperties[i]->Write(file, 0);
    // Completes a pending bit field to a whole byte before the trailing bytes and before the end
    // position is taken, so the length counts it.
    file.PadWriteBits(0);
    if (!m_trailing.empty()) file.WriteBytes(m_trailing.data(), static_cast<uint32_t>(m_trailing.size()));

    const uint64_t end = file.GetPosition();
    // Kept in 64 bits and clamped when patched: a plain cast would turn 0x100000005 into 5, which
    // would pass the range check as a wrong length.
    const uint64_t length = end - start;
    // Shortening the length field moves the payload, so the end noted above no longer applies and
    // the patching below is skipped.
    if (file.CompactingMpegLengths()) {
        file.CompactMpegLength(lengthPosition);
        return;
    }
    // With the tag at 100, the length sits at 101 and the payload starts at 105. If it ends at
    // 125, 20 is written at 101 and the position returns to 125, where an enclosing descriptor
    // goes on writing.
    file.SetPosition(lengthPosition);
    // A length above 0x0FFFFFFF is refused there ("out of range").
    file.WriteMpegLength(static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX)));
    file.SetPosition(end);
}

void MP4Descriptor::WriteToMemory(MP4File& file, uint8_t** ppBytes, uint64_t* pNumBytes, bool compactLengths) {
    // Both scopes undo their mode when they are left, also when Write throws. The buffer is taken
    // while they are still in force.
    MP4File::MemoryBufferScope buffer(file, nullptr, 4096);
    MP4File::CompactMpegLengthsScope compact(file, compactLengths);
    Write(file);
    buffer.Take(ppBytes, pNumBytes);
}

// ---- Dump and look-up ---------------------------------------------------------------

void MP4Descriptor::Dump(uint8_t indent, bool dumpImplicits) {
    // Brings the implicit marks up to date, so the dump shows the fields that Write would write.
    Mutate();

    const uint32_t numProperties = m_pProperties.Size();
    if (numProperties == 0) {
        WARNING(numProperties == 0);
        return;
    }
    for (uint32_t i = 0; i < numProperties; i++) m_pProperties[i]->Dump(indent, dumpImplicits, 0);
    if (!m_trailing.empty()) {
        log.dump(indent, MP4_LOG_VERBOSE1, "<%zu bytes after the fields>", m_trailing.size());
        // The hex dump is capped: of 1000 trailing bytes the line above states the count and 256
        // are shown.
        log.hexDump(indent, MP4_LOG_VERBOSE2, m_trailing.data(),
                    static_cast<uint32_t>(std::min<size_t>(m_trailing.size(), 256)), "trailing");
    }
}

bool MP4Descriptor::FindProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex) {
    // Mutate is not called here, so the look-up sees the implicit marks as the last read, write or
    // dump left them.
    for (uint32_t i = 0; i < m_pProperties.Size(); i++) {
        if (m_pProperties[i]->FindProperty(name, ppProperty, pIndex)) return true;
    }
    return false;
}

// ---- Field adders -----------------------------------------------------------------

namespace descriptorfields {

// These append to the end, so the order of calls in a constructor sets both the byte order and the
// indexes that GetIntegerValue and SetImplicit use.
void add8(MP4Descriptor& d, MP4Atom& a, const char* name) { d.AddProperty(new MP4Integer8Property(a, name)); }
void add16(MP4Descriptor& d, MP4Atom& a, const char* name) { d.AddProperty(new MP4Integer16Property(a, name)); }
void add32(MP4Descriptor& d, MP4Atom& a, const char* name) { d.AddProperty(new MP4Integer32Property(a, name)); }
// Neighbouring bit fields share bytes, so changing one width shifts the fields that follow it:
// widths of 2, 1 and 5 fill one byte exactly.
void addBits(MP4Descriptor& d, MP4Atom& a, const char* name, uint8_t numBits) {
    d.AddProperty(new MP4BitfieldProperty(a, name, numBits));
}
void addCounted(MP4Descriptor& d, MP4Atom& a, const char* name) { d.AddProperty(new MP4StringProperty(a, name, true)); }
void addBytes(MP4Descriptor& d, MP4Atom& a, const char* name, uint32_t size) {
    d.AddProperty(new MP4BytesProperty(a, name, size));
}
void addList(MP4Descriptor& d, MP4Atom& a, const char* name, uint8_t tagsStart, uint8_t tagsEnd, bool mandatory,
             bool onlyOne) {
    d.AddProperty(new MP4DescriptorProperty(a, name, tagsStart, tagsEnd, mandatory, onlyOne));
}

}  // namespace descriptorfields

}  // namespace impl
}  // namespace mp4lib
