// Object and elementary-stream descriptors, the generic base and bytes
// descriptors, and the tag factory of descriptor lists.
#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {

using namespace descriptorfields;
using namespace expected;

}  // namespace

// ---- Base descriptor ----------------------------------------------------------------

MP4BaseDescriptor::MP4BaseDescriptor(MP4Atom& parentAtom, uint8_t tag) : MP4Descriptor(parentAtom, tag) {
    MP4Atom& a = parentAtom;
    // The tag alone settles the layout, so the fields are fixed here for the life of the object.
    // "id" under 0x0E takes 32 bits, while "refIndex" under 0x0F takes 16, so the two ES
    // identifier forms cannot be swapped by changing the tag.
    switch (tag) {
    case 0x08:  // supplementary content identification
        addBytes(*this, a, "languageCode", 3);
        addCounted(*this, a, "title");
        addCounted(*this, a, "value");
        break;
    case 0x09:  // IPI descriptor pointer
        add16(*this, a, "IPIESId");
        break;
    case 0x0A:  // IPMP descriptor pointer
        add8(*this, a, "IPMPDescriptorId");
        break;
    case 0x0E:  // ES identifier inclusion: a track id
        add32(*this, a, "id");
        break;
    case 0x0F:  // ES identifier reference
        add16(*this, a, "refIndex");
        break;
    case 0x13:  // extension profile level
        add8(*this, a, "profileLevelIndicationIndex");
        add8(*this, a, "ODProfileLevelIndication");
        add8(*this, a, "sceneProfileLevelIndication");
        add8(*this, a, "audioProfileLevelIndication");
        add8(*this, a, "visualProfileLevelIndication");
        add8(*this, a, "graphicsProfileLevelIndication");
        add8(*this, a, "MPEGJProfileLevelIndication");
        break;
    default:
        log.errorf("%s: \"%s\": error in base descriptor - tag %u", "MP4BaseDescriptor", a.GetFile().GetFilename(),
                   tag);
        break;
    }
}

// ---- Bytes descriptor ---------------------------------------------------------------

MP4BytesDescriptor::MP4BytesDescriptor(MP4Atom& parentAtom, uint8_t tag)
    : MP4Descriptor(parentAtom, tag), m_size0(0), m_bytes2ReadIndex(0) {
    MP4Atom& a = parentAtom;
    // The range stops at 0xFE, so 0xFF falls through to the error branch and gets no fields. For
    // these tags "data" is the first and only field, and the zero prefix size and zero index from
    // the initialiser list are already right.
    if (tag >= 0x80 && tag <= 0xFE) {
        addBytes(*this, a, "data");
    } else if (tag == 0x0D) {  // registration
        add32(*this, a, "formatIdentifier");
        addBytes(*this, a, "additionalIdentificationInfo");
        // These two numbers restate the fields added just above and must change with them: one
        // 32-bit field makes a 4-byte prefix, and the raw bytes are the field at index 1.
        m_size0 = 4;
        m_bytes2ReadIndex = 1;
    } else if (tag == 0x0B) {  // IPMP descriptor; a URL form is not told apart
        add8(*this, a, "IPMPDescriptorId");
        add16(*this, a, "IPMPSType");
        addBytes(*this, a, "IPMPData");
        // One byte of "IPMPDescriptorId" and two of "IPMPSType" make the prefix of 3, with the raw
        // bytes third in the list, at index 2.
        m_size0 = 3;
        m_bytes2ReadIndex = 2;
    } else if (tag == 0x05) {  // decoder specific information
        addBytes(*this, a, "info");
    } else {
        log.errorf("%s: \"%s\": error in bytes descriptor - tag %u", "MP4BytesDescriptor", a.GetFile().GetFilename(),
                   tag);
    }
}

void MP4BytesDescriptor::Read(MP4File& file) {
    // The header has to come first because the length of the raw bytes is worked out from m_size.
    // A registration descriptor with a payload of 10 bytes, for example, leaves 10 - 4 = 6 bytes
    // for "additionalIdentificationInfo".
    ReadHeader(file);
    // A descriptor built with an unsupported tag has no fields, so 0 < 0 fails and the cast below
    // is not reached.
    if (m_bytes2ReadIndex < m_pProperties.Size()) {
        // The raw bytes are what the payload holds after the prefix; a payload
        // shorter than the prefix has no room for them.
        RequirePayload(file, m_size0, m_bytes2ReadIndex);
        static_cast<MP4BytesProperty*>(m_pProperties[m_bytes2ReadIndex])->SetValueSize(m_size - m_size0);
    }
    PayloadReader payload(*this, file);
    ReadProperties(file);
    payload.Finish();
}

// ---- Initial object descriptor ------------------------------------------------------

MP4IODescriptor::MP4IODescriptor(MP4Atom& parentAtom) : MP4Descriptor(parentAtom, 0x10) {
    MP4Atom& a = parentAtom;
    // The first four fields share 16 bits (10 + 1 + 1 + 4). Generate and Mutate address fields by
    // their position in this list, so inserting or moving one means renumbering both.
    addBits(*this, a, "objectDescriptorId", 10);
    addBits(*this, a, "URLFlag", 1);
    addBits(*this, a, "includeInlineProfileLevelFlag", 1);
    addBits(*this, a, "reserved", 4);
    addCounted(*this, a, "URL");
    add8(*this, a, "ODProfileLevelId");
    add8(*this, a, "sceneProfileLevelId");
    add8(*this, a, "audioProfileLevelId");
    add8(*this, a, "visualProfileLevelId");
    add8(*this, a, "graphicsProfileLevelId");
    addList(*this, a, "esIds", 0x0E, 0, M, many);
    addList(*this, a, "ociDescr", 0x40, 0x5F, opt, many);
    addList(*this, a, "ipmpDescrPtr", 0x0A, 0, opt, many);
    addList(*this, a, "extDescr", 0x80, 0xFE, opt, many);
    // Index 2 is the first field after "URLFlag", which is the only field Mutate consults.
    SetReadMutate(2);
}

void MP4IODescriptor::Generate() {
    SetIntegerValue(0, 1);
    // Index 3 is the four-bit "reserved", which 0xF fills completely; 5 to 9 are the profile
    // levels from "ODProfileLevelId" to "graphicsProfileLevelId". The URL flag at index 1 is not
    // touched here.
    SetIntegerValue(3, 0xF);
    for (uint32_t i = 5; i <= 9; i++) SetIntegerValue(i, 0xFF);
}

void MP4IODescriptor::Mutate() {
    const bool urlFlag = GetIntegerValue(1) != 0;
    // An implicit field is one the descriptor does not carry. "URL" (4) and the block 5 to 12,
    // meaning the profile levels, "esIds", "ociDescr" and "ipmpDescrPtr", exclude each other.
    // "extDescr" at 13 lies outside the loop because it may follow either form.
    SetImplicit(4, !urlFlag);
    for (uint32_t i = 5; i <= 12; i++) SetImplicit(i, urlFlag);
}

// ---- Object descriptor --------------------------------------------------------------

MP4ODescriptor::MP4ODescriptor(MP4Atom& parentAtom) : MP4Descriptor(parentAtom, 0x11) {
    MP4Atom& a = parentAtom;
    addBits(*this, a, "objectDescriptorId", 10);
    addBits(*this, a, "URLFlag", 1);
    addBits(*this, a, "reserved", 5);
    addCounted(*this, a, "URL");
    addList(*this, a, "esIds", 0x0F, 0, M, many);
    addList(*this, a, "ociDescr", 0x40, 0x5F, opt, many);
    addList(*this, a, "ipmpDescrPtr", 0x0A, 0, opt, many);
    addList(*this, a, "extDescr", 0x80, 0xFE, opt, many);
    SetReadMutate(2);
}

// Five reserved bits here against four in the initial object descriptor, since there is no inline
// profile flag to take one of them; hence 0x1F.
void MP4ODescriptor::Generate() { SetIntegerValue(2, 0x1F); }

void MP4ODescriptor::Mutate() {
    const bool urlFlag = GetIntegerValue(1) != 0;
    SetImplicit(3, !urlFlag);
    // Indexes 4 to 6 are "esIds", "ociDescr" and "ipmpDescrPtr", which give way to the URL;
    // "extDescr" at 7 is left as it is.
    for (uint32_t i = 4; i <= 6; i++) SetImplicit(i, urlFlag);
}

// ---- Elementary stream descriptor ---------------------------------------------------

MP4ESDescriptor::MP4ESDescriptor(MP4Atom& parentAtom) : MP4Descriptor(parentAtom, 0x03) {
    MP4Atom& a = parentAtom;
    add16(*this, a, "ESID");
    // The three flags and the five-bit priority fill one byte. The order of the flags matters
    // beyond the file layout: Mutate pairs them by position with "dependsOnESID", "URL" and
    // "OCRESID".
    addBits(*this, a, "streamDependenceFlag", 1);
    addBits(*this, a, "URLFlag", 1);
    addBits(*this, a, "OCRstreamFlag", 1);
    addBits(*this, a, "streamPriority", 5);
    add16(*this, a, "dependsOnESID");
    addCounted(*this, a, "URL");
    add16(*this, a, "OCRESID");
    addList(*this, a, "decConfigDescr", 0x04, 0, M, one);
    addList(*this, a, "slConfigDescr", 0x06, 0, M, one);
    addList(*this, a, "ipiPtr", 0x09, 0, opt, one);
    // This list accepts two tags that the factory maps to different classes: 0x07 gives a content
    // identification, 0x08 a supplementary one. Code walking the list cannot assume that its
    // entries share one set of fields.
    addList(*this, a, "ipIds", 0x07, 0x08, opt, many);
    addList(*this, a, "ipmpDescrPtr", 0x0A, 0, opt, many);
    addList(*this, a, "langDescr", 0x43, 0, opt, many);
    addList(*this, a, "qosDescr", 0x0C, 0, opt, one);
    addList(*this, a, "regDescr", 0x0D, 0, opt, one);
    addList(*this, a, "extDescr", 0x80, 0xFE, opt, many);
    SetReadMutate(5);
}

void MP4ESDescriptor::Mutate() {
    // "dependsOnESID", "URL" and "OCRESID" follow their flags.
    for (uint32_t k = 0; k < 3; k++) SetImplicit(5 + k, GetIntegerValue(1 + k) == 0);
}

// ---- Decoder configuration ----------------------------------------------------------

MP4DecConfigDescriptor::MP4DecConfigDescriptor(MP4Atom& parentAtom) : MP4Descriptor(parentAtom, 0x04) {
    MP4Atom& a = parentAtom;
    add8(*this, a, "objectTypeId");
    // The six, one and one bits complete a byte, so the 24-bit "bufferSizeDB" starts on a byte
    // boundary.
    addBits(*this, a, "streamType", 6);
    addBits(*this, a, "upStream", 1);
    addBits(*this, a, "reserved", 1);
    addBits(*this, a, "bufferSizeDB", 24);
    add32(*this, a, "maxBitrate");
    add32(*this, a, "avgBitrate");
    addList(*this, a, "decSpecificInfo", 0x05, 0, opt, one);
    addList(*this, a, "profileLevelIndicationIndexDescr", 0x13, 0, opt, many);
}

void MP4DecConfigDescriptor::Generate() { SetIntegerValue(3, 1); }

// ---- Sync-layer configuration -------------------------------------------------------

namespace {

// Indexes of the sync-layer configuration's fields.
struct SLField {
    // The values are positions in the constructor's field list, with the unused ones left out. A
    // field added or moved there shifts every later number here.
    enum : uint32_t {
        kPredefined = 0,
        kUseTimeStampsFlag = 6,
        kDurationFlag = 8,
        kTimeStampResolution = 9,
        kTimeStampLength = 11,
        kReserved = 18,
        kTimeScale = 19,
        kStartDecodingTimeStamp = 22,
        kStartCompositionTimeStamp = 23,
    };
};

}  // namespace

MP4SLConfigDescriptor::MP4SLConfigDescriptor(MP4Atom& parentAtom) : MP4Descriptor(parentAtom, 0x06) {
    MP4Atom& a = parentAtom;
    add8(*this, a, "predefined");
    addBits(*this, a, "useAccessUnitStartFlag", 1);
    addBits(*this, a, "useAccessUnitEndFlag", 1);
    addBits(*this, a, "useRandomAccessPointFlag", 1);
    addBits(*this, a, "hasRandomAccessUnitsOnlyFlag", 1);
    addBits(*this, a, "usePaddingFlag", 1);
    addBits(*this, a, "useTimeStampsFlag", 1);
    addBits(*this, a, "useIdleFlag", 1);
    addBits(*this, a, "durationFlag", 1);
    add32(*this, a, "timeStampResolution");
    add32(*this, a, "OCRResolution");
    add8(*this, a, "timeStampLength");
    add8(*this, a, "OCRLength");
    add8(*this, a, "AULength");
    add8(*this, a, "instantBitrateLength");
    // These four fields pack into 16 bits (4 + 5 + 5 + 2), which brings "timeScale" back to a byte
    // boundary.
    addBits(*this, a, "degradationPriortyLength", 4);
    addBits(*this, a, "AUSeqNumLength", 5);
    addBits(*this, a, "packetSeqNumLength", 5);
    addBits(*this, a, "reserved", 2);
    add32(*this, a, "timeScale");
    add16(*this, a, "accessUnitDuration");
    add16(*this, a, "compositionUnitDuration");
    // Their width is the time stamp length, set by Mutate.
    addBits(*this, a, "startDecodingTimeStamp", 64);
    addBits(*this, a, "startCompositionTimeStamp", 64);
}

void MP4SLConfigDescriptor::Generate() {
    SetIntegerValue(SLField::kPredefined, 2);
    SetIntegerValue(SLField::kUseTimeStampsFlag, 1);
    SetIntegerValue(SLField::kReserved, 3);
}

void MP4SLConfigDescriptor::Read(MP4File& file) {
    ReadHeader(file);
    PayloadReader payload(*this, file);
    ReadProperties(file, SLField::kPredefined, 1);
    // The second argument is a start index and the third a count. Starting at 1, a count of 18
    // ends exactly at "reserved", index 18. A preset stores none of these fields, so they are read
    // only when "predefined" is 0.
    if (GetIntegerValue(SLField::kPredefined) == 0) ReadProperties(file, 1, SLField::kReserved);
    // This has to run between the two reads: it decides from the values read so far, or from the
    // preset, which of the remaining fields are present and how many bits the start time stamps
    // take.
    Mutate();
    ReadProperties(file, SLField::kTimeScale);
    payload.Finish();
}

void MP4SLConfigDescriptor::Mutate() {
    const uint32_t numProperties = m_pProperties.Size();
    const uint64_t predefined = GetIntegerValue(SLField::kPredefined);

    if (predefined != 0) {
        // Everything after "predefined" is hidden first; the code further down then decides again
        // for indexes 19 to 23. The values set for presets 1 and 2 are not stored in the file but
        // are still needed in memory, because the flag and the length steer the start time stamps
        // below.
        for (uint32_t i = 1; i < numProperties; i++) SetImplicit(i, true);
        if (predefined == 1) {
            SetIntegerValue(SLField::kUseTimeStampsFlag, 0);
            SetIntegerValue(SLField::kTimeStampResolution, 1000);
            SetIntegerValue(SLField::kTimeStampLength, 32);
        } else if (predefined == 2) {
            SetIntegerValue(SLField::kUseTimeStampsFlag, 1);
        }
    } else {
        for (uint32_t i = 1; i <= SLField::kReserved; i++) SetImplicit(i, false);
        // This overwrites whatever the file held in the two reserved bits.
        SetIntegerValue(SLField::kReserved, 3);
    }

    const bool durationFlag = GetIntegerValue(SLField::kDurationFlag) != 0;
    // The three fields from index 19 are "timeScale", "accessUnitDuration" and
    // "compositionUnitDuration"; they come and go together.
    for (uint32_t i = SLField::kTimeScale; i < SLField::kTimeScale + 3; i++) SetImplicit(i, !durationFlag);

    const bool useTimeStamps = GetIntegerValue(SLField::kUseTimeStampsFlag) != 0;
    // The length is an 8-bit field and can say up to 255, while the stamps are created 64 bits
    // wide, so larger values are cut to 64.
    const uint8_t width = static_cast<uint8_t>(std::min<uint64_t>(GetIntegerValue(SLField::kTimeStampLength), 64));
    for (uint32_t i : {SLField::kStartDecodingTimeStamp, SLField::kStartCompositionTimeStamp}) {
        MP4BitfieldProperty* pStamp = static_cast<MP4BitfieldProperty*>(m_pProperties[i]);
        // The sense is the reverse of the duration fields: the start stamps are present when the
        // time stamps flag is clear. Preset 1 clears it and sets the length to 32, giving two
        // 32-bit stamps; preset 2 sets it, so neither is present.
        pStamp->SetImplicit(useTimeStamps);
        pStamp->SetNumBits(width);
        // A stamp of zero bits has nothing to store, so it is dropped even when the flag asks for
        // it.
        if (width == 0) pStamp->SetImplicit(true);
    }
}

// ---- Content identification ---------------------------------------------------------

namespace {

// Indexes of the content identification's fields.
struct ContentIdField {
    enum : uint32_t {
        kCompatibility = 0,
        kContentTypeFlag = 1,
        kContentIdFlag = 2,
        kContentType = 5,
        kContentIdType = 6,
        kContentId = 7,
    };
};

}  // namespace

MP4ContentIdDescriptor::MP4ContentIdDescriptor(MP4Atom& parentAtom) : MP4Descriptor(parentAtom, 0x07) {
    MP4Atom& a = parentAtom;
    // The first five fields fill exactly one byte (2 + 1 + 1 + 1 + 3). Read counts on this when it
    // works out where the id begins.
    addBits(*this, a, "compatibility", 2);
    addBits(*this, a, "contentTypeFlag", 1);
    addBits(*this, a, "contentIdFlag", 1);
    addBits(*this, a, "protectedContent", 1);
    addBits(*this, a, "reserved", 3);
    add8(*this, a, "contentType");
    add8(*this, a, "contentIdType");
    addBytes(*this, a, "contentId");
}

void MP4ContentIdDescriptor::Read(MP4File& file) {
    ReadHeader(file);
    PayloadReader payload(*this, file);

    ReadProperties(file, ContentIdField::kCompatibility, 1);
    if (GetIntegerValue(ContentIdField::kCompatibility) != 0) {
        // Not understood: the rest of the payload is kept unread.
        log.verbose1f("incompatible content id descriptor");
        payload.Finish();
        return;
    }

    // Four fields from index 1 finish the flags byte. Mutate needs both flags, and must run before
    // the later fields are read because it settles which of them are present.
    ReadProperties(file, 1, 4);
    Mutate();

    if (GetIntegerValue(ContentIdField::kContentIdFlag)) {
        // The flags byte, the content type when flagged and the id type come
        // first; the id takes the rest.
        const uint32_t prefix = 2 + (GetIntegerValue(ContentIdField::kContentTypeFlag) ? 1 : 0);
        // With a payload of 10 bytes and both flags set, the prefix is 3 and the id takes 7 bytes;
        // without the content type the prefix is 2 and the id takes 8. The check comes before the
        // subtraction, which would otherwise wrap around on a payload shorter than the prefix.
        RequirePayload(file, prefix, ContentIdField::kContentId);
        static_cast<MP4BytesProperty*>(m_pProperties[ContentIdField::kContentId])->SetValueSize(m_size - prefix);
    }

    ReadProperties(file, ContentIdField::kContentType);
    payload.Finish();
}

void MP4ContentIdDescriptor::Mutate() {
    SetImplicit(ContentIdField::kContentType, GetIntegerValue(ContentIdField::kContentTypeFlag) == 0);
    const bool idFlag = GetIntegerValue(ContentIdField::kContentIdFlag) != 0;
    // One flag governs both the id type and the id, so neither appears without the other.
    SetImplicit(ContentIdField::kContentIdType, !idFlag);
    SetImplicit(ContentIdField::kContentId, !idFlag);
}

// ---- Factory ------------------------------------------------------------------------

MP4Descriptor* MP4DescriptorProperty::CreateDescriptor(MP4Atom& parentAtom, uint8_t tag) {
    MP4Descriptor* pDescriptor = nullptr;
    switch (tag) {
    case 0x01:
    case 0x11:
        pDescriptor = new MP4ODescriptor(parentAtom);
        // The constructor always starts with 0x11, so without this call a descriptor requested as
        // 0x01 would carry the wrong tag. The initial object descriptor below needs the same step
        // for 0x02.
        pDescriptor->SetTag(tag);
        break;
    case 0x02:
    case 0x10:
        pDescriptor = new MP4IODescriptor(parentAtom);
        pDescriptor->SetTag(tag);
        break;
    case 0x03: pDescriptor = new MP4ESDescriptor(parentAtom); break;
    case 0x04: pDescriptor = new MP4DecConfigDescriptor(parentAtom); break;
    case 0x05:
    case 0x0B:
    case 0x0D: pDescriptor = new MP4BytesDescriptor(parentAtom, tag); break;
    case 0x06: pDescriptor = new MP4SLConfigDescriptor(parentAtom); break;
    case 0x07: pDescriptor = new MP4ContentIdDescriptor(parentAtom); break;
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0E:
    case 0x0F:
    case 0x13: pDescriptor = new MP4BaseDescriptor(parentAtom, tag); break;
    case 0x0C: pDescriptor = new MP4QosDescriptorBase(parentAtom, 0x0C); break;
    default: break;
    }

    // Only tags without a case of their own get here, so the ranges cannot override a specific
    // class. A tag outside both, such as 0x12 or 0x60, leaves the pointer null, and callers have
    // to be ready for that result.
    if (!pDescriptor) {
        if (tag >= 0x40 && tag <= 0x5F)
            pDescriptor = CreateOCIDescriptor(parentAtom, tag);
        else if (tag >= 0x80 && tag <= 0xFE)
            pDescriptor = new MP4BytesDescriptor(parentAtom, tag);
    }
    return pDescriptor;
}

}  // namespace impl
}  // namespace mp4lib
