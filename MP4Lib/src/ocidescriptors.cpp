// Object content information descriptors and their factory.
#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {

using namespace descriptorfields;

// The 8-bit count at the end of the properties and the table it counts.
MP4TableProperty* addCountedTable(MP4Descriptor& d, MP4Atom& a, const char* countName, const char* tableName) {
    // The table keeps a pointer to its count, so the count is created first. It is also added
    // first: properties are read in the order they were added, and the table's length must be
    // known before its rows. Both go to the descriptor, and the table is returned so that the
    // caller can add its columns.
    MP4Integer8Property* pCount = new MP4Integer8Property(a, countName);
    d.AddProperty(pCount);
    MP4TableProperty* pTable = new MP4TableProperty(a, tableName, pCount);
    d.AddProperty(pTable);
    return pTable;
}

// The language code, the text encoding flag and its reserved bits that open
// the keyword and text descriptors.
void addLanguageAndEncoding(MP4Descriptor& d, MP4Atom& a) {
    // These take property indexes 0, 1 and 2, so whatever a caller adds next starts at index 3;
    // the Mutate methods count on that. The flag and the reserved bits together fill one byte (1 +
    // 7 bits).
    addBytes(d, a, "languageCode", 3);
    addBits(d, a, "isUTF8String", 1);
    addBits(d, a, "reserved", 7);
}

// Fetches a table column as a string property. An index past the last column becomes null and
// fails the first assertion, and the type is checked before the cast, so a change in a table's
// layout raises here instead of casting the wrong property.
MP4StringProperty* stringColumn(MP4TableProperty* pTable, uint32_t column) {
    MP4Property* pProperty = column < pTable->GetNumProperties() ? pTable->GetProperty(column) : nullptr;
    ASSERT(pProperty);
    ASSERT(pProperty->GetType() == StringProperty);
    return static_cast<MP4StringProperty*>(pProperty);
}

// Property indexes shared by the keyword and text descriptors.
constexpr uint32_t kIsUTF8String = 1;

}  // namespace

// ---- Factory ------------------------------------------------------------------------

MP4Descriptor* CreateOCIDescriptor(MP4Atom& parentAtom, uint8_t tag) {
    // Gives a new descriptor that the caller takes over. Tags 0x46 to 0x49 return directly because
    // their constructors take the tag; the others leave the switch to have it set below.
    MP4Descriptor* pDescriptor = nullptr;
    switch (tag) {
    case 0x40: pDescriptor = new MP4ContentClassDescriptor(parentAtom); break;
    case 0x41: pDescriptor = new MP4KeywordDescriptor(parentAtom); break;
    case 0x42: pDescriptor = new MP4RatingDescriptor(parentAtom); break;
    case 0x43: pDescriptor = new MP4LanguageDescriptor(parentAtom); break;
    case 0x44: pDescriptor = new MP4ShortTextDescriptor(parentAtom); break;
    case 0x45: pDescriptor = new MP4ExpandedTextDescriptor(parentAtom); break;
    case 0x46:
    case 0x48: return new MP4CreatorDescriptor(parentAtom, tag);
    case 0x47:
    case 0x49: return new MP4CreationDescriptor(parentAtom, tag);
    case 0x4A: pDescriptor = new MP4SmpteCameraDescriptor(parentAtom); break;
    default:
        // Reached by 0x4B to 0x5F and by everything outside the range. For example, 0x50 gives an
        // unknown descriptor carrying tag 0x50, while 0x60 gives null.
        if (tag < 0x40 || tag > 0x5F) return nullptr;
        pDescriptor = new MP4UnknownOCIDescriptor(parentAtom);
        break;
    }
    // The classes are built without a tag; a descriptor made to be added and
    // written (not read) must still carry the tag it was made for.
    pDescriptor->SetTag(tag);
    return pDescriptor;
}

// ---- Content classification and rating ----------------------------------------------

MP4ContentClassDescriptor::MP4ContentClassDescriptor(MP4Atom& parentAtom) : MP4Descriptor(parentAtom) {
    add32(*this, parentAtom, "classificationEntity");
    add16(*this, parentAtom, "classificationTable");
    addBytes(*this, parentAtom, "contentClassificationData");
}

void MP4ContentClassDescriptor::Read(MP4File& file) {
    ReadHeader(file);
    // The entity and table fields take 4 + 2 = 6 bytes, and the subtraction below relies on the
    // payload having at least those.
    RequirePayload(file, 6, 2);
    // The raw data has no length of its own in the file, so it gets what the fixed fields leave: a
    // payload of 20 bytes gives 14. The size must be set after the header has supplied m_size and
    // before the properties are read.
    static_cast<MP4BytesProperty*>(m_pProperties[2])->SetValueSize(m_size - 6);
    PayloadReader payload(*this, file);
    ReadProperties(file);
    payload.Finish();
}

MP4RatingDescriptor::MP4RatingDescriptor(MP4Atom& parentAtom) : MP4Descriptor(parentAtom) {
    add32(*this, parentAtom, "ratingEntity");
    add16(*this, parentAtom, "ratingCriteria");
    addBytes(*this, parentAtom, "ratingInfo");
}

void MP4RatingDescriptor::Read(MP4File& file) {
    ReadHeader(file);
    RequirePayload(file, 6, 2);
    // Property 2 is "ratingInfo"; it takes the payload behind the 4-byte entity and the 2-byte
    // criteria, so a payload of 6 leaves it empty.
    static_cast<MP4BytesProperty*>(m_pProperties[2])->SetValueSize(m_size - 6);
    PayloadReader payload(*this, file);
    ReadProperties(file);
    payload.Finish();
}

// ---- Keywords, language and texts ---------------------------------------------------

MP4KeywordDescriptor::MP4KeywordDescriptor(MP4Atom& parentAtom) : MP4Descriptor(parentAtom) {
    addLanguageAndEncoding(*this, parentAtom);
    MP4TableProperty* pTable = addCountedTable(*this, parentAtom, "keywordCount", "keywords");
    pTable->AddProperty(new MP4StringProperty(parentAtom, "string", true));
    // The encoding flag is the second property, so two properties must be in before Mutate can
    // choose how the keywords are read.
    SetReadMutate(2);
}

// Passes the flag on to the keyword column. Index 4 is the table: three leading fields, then the
// count at 3. One setting serves all keywords, since the flag belongs to the descriptor and not to
// a row.
void MP4KeywordDescriptor::Mutate() {
    const bool utf8 = GetIntegerValue(kIsUTF8String) != 0;
    stringColumn(static_cast<MP4TableProperty*>(m_pProperties[4]), 0)->SetUnicode(!utf8);
}

MP4LanguageDescriptor::MP4LanguageDescriptor(MP4Atom& parentAtom) : MP4Descriptor(parentAtom) {
    addBytes(*this, parentAtom, "languageCode", 3);
}

MP4ShortTextDescriptor::MP4ShortTextDescriptor(MP4Atom& parentAtom) : MP4Descriptor(parentAtom) {
    addLanguageAndEncoding(*this, parentAtom);
    AddProperty(new MP4StringProperty(parentAtom, "eventName", true));
    AddProperty(new MP4StringProperty(parentAtom, "eventText", true));
    SetReadMutate(2);
}

// Sets both texts from the one flag: 0 selects two-byte characters, any other value 8-bit text.
// Indexes 3 and 4 are the name and the text, right behind the three leading fields.
void MP4ShortTextDescriptor::Mutate() {
    const bool utf8 = GetIntegerValue(kIsUTF8String) != 0;
    static_cast<MP4StringProperty*>(m_pProperties[3])->SetUnicode(!utf8);
    static_cast<MP4StringProperty*>(m_pProperties[4])->SetUnicode(!utf8);
}

MP4ExpandedTextDescriptor::MP4ExpandedTextDescriptor(MP4Atom& parentAtom) : MP4Descriptor(parentAtom) {
    addLanguageAndEncoding(*this, parentAtom);
    MP4TableProperty* pTable = addCountedTable(*this, parentAtom, "itemCount", "items");
    pTable->AddProperty(new MP4StringProperty(parentAtom, "itemDescription", true));
    pTable->AddProperty(new MP4StringProperty(parentAtom, "itemText", true));
    MP4StringProperty* pNonItemText = new MP4StringProperty(parentAtom, "nonItemText", true);
    // Only this text uses the expanded count, which lets it be longer than a single count byte can
    // state; the item columns keep the plain counted form.
    pNonItemText->SetExpandedCountedFormat(true);
    AddProperty(pNonItemText);
    SetReadMutate(2);
}

// The flag governs three strings: both columns of the table at index 4 and the closing text at
// index 5. Adding a property ahead of them in the constructor means changing these indexes too.
void MP4ExpandedTextDescriptor::Mutate() {
    const bool utf8 = GetIntegerValue(kIsUTF8String) != 0;
    MP4TableProperty* pTable = static_cast<MP4TableProperty*>(m_pProperties[4]);
    stringColumn(pTable, 0)->SetUnicode(!utf8);
    stringColumn(pTable, 1)->SetUnicode(!utf8);
    static_cast<MP4StringProperty*>(m_pProperties[5])->SetUnicode(!utf8);
}

// ---- Creators, creation dates, camera parameters ------------------------------------

MP4CreatorDescriptor::MP4CreatorDescriptor(MP4Atom& parentAtom, uint8_t tag) : MP4Descriptor(parentAtom, tag) {
    MP4Integer8Property* pCount = new MP4Integer8Property(parentAtom, "creatorCount");
    AddProperty(pCount);
    // The special table class is needed because each creator carries its own encoding flag. A
    // Mutate for the whole descriptor, as the keyword and text classes have, could hold only one
    // encoding for all names.
    MP4TableProperty* pTable = new MP4CreatorTableProperty(parentAtom, "creators", pCount);
    AddProperty(pTable);
    // The order of these four columns is fixed: the table class reads the flag from column 1 and
    // sets the encoding on column 3.
    pTable->AddProperty(new MP4BytesProperty(parentAtom, "languageCode", 3, 3));
    pTable->AddProperty(new MP4BitfieldProperty(parentAtom, "isUTF8String", 1));
    pTable->AddProperty(new MP4BitfieldProperty(parentAtom, "reserved", 7));
    pTable->AddProperty(new MP4StringProperty(parentAtom, "name", true));
}

MP4CreationDescriptor::MP4CreationDescriptor(MP4Atom& parentAtom, uint8_t tag) : MP4Descriptor(parentAtom, tag) {
    // 40 bits are 5 bytes, held as one integer value.
    addBits(*this, parentAtom, "contentCreationDate", 40);
}

MP4SmpteCameraDescriptor::MP4SmpteCameraDescriptor(MP4Atom& parentAtom) : MP4Descriptor(parentAtom) {
    MP4TableProperty* pTable = addCountedTable(*this, parentAtom, "parameterCount", "parameters");
    // Each row takes 1 + 4 = 5 bytes, and the 8-bit count allows up to 255 rows.
    pTable->AddProperty(new MP4Integer8Property(parentAtom, "id"));
    pTable->AddProperty(new MP4Integer32Property(parentAtom, "value"));
}

MP4UnknownOCIDescriptor::MP4UnknownOCIDescriptor(MP4Atom& parentAtom) : MP4Descriptor(parentAtom) {
    addBytes(*this, parentAtom, "data");
}

void MP4UnknownOCIDescriptor::Read(MP4File& file) {
    ReadHeader(file);
    // With no fields known for the tag, the single property covers the full m_size, which is set
    // only once ReadHeader has run.
    static_cast<MP4BytesProperty*>(m_pProperties[0])->SetValueSize(m_size);
    PayloadReader payload(*this, file);
    ReadProperties(file);
    payload.Finish();
}

// ---- Creator table ------------------------------------------------------------------

MP4CreatorTableProperty::MP4CreatorTableProperty(MP4Atom& parentAtom, const char* name,
                                                 MP4IntegerProperty* pCountProperty)
    : MP4TableProperty(parentAtom, name, pCountProperty) {}

namespace {

// The creator table's columns: language code, encoding flag, reserved bits, name.
void setNameEncoding(MP4TableProperty& table, uint32_t index) {
    // The name column has a single encoding setting shared by all rows. It therefore holds only
    // for the row last passed in here, and must be set again before another row's name is read,
    // written or dumped.
    ASSERT(table.GetNumProperties() == 4);
    MP4Property* pFlag = table.GetProperty(1);
    // The integer types come first in the property type order, up to Integer64Property, so this
    // one comparison guards the cast below.
    ASSERT(pFlag->GetType() <= Integer64Property);
    const bool utf8 = static_cast<MP4IntegerProperty*>(pFlag)->GetValue(index) != 0;
    stringColumn(&table, 3)->SetUnicode(!utf8);
}

}  // namespace

void MP4CreatorTableProperty::ReadEntry(MP4File& file, uint32_t index) {
    ASSERT(m_pProperties.Size() == 4);
    // The columns are read one by one, not through the base class, because the encoding must be
    // set between the flag and the name. Set any earlier, it would come from a flag not yet read
    // for this row.
    m_pProperties[0]->Read(file, index);
    m_pProperties[1]->Read(file, index);
    setNameEncoding(*this, index);
    m_pProperties[2]->Read(file, index);
    m_pProperties[3]->Read(file, index);
}

void MP4CreatorTableProperty::WriteEntry(MP4File& file, uint32_t index) {
    // When writing, the flag's value is already in memory, so the encoding can be set up front and
    // the base class can write the whole row.
    setNameEncoding(*this, index);
    MP4TableProperty::WriteEntry(file, index);
}

void MP4CreatorTableProperty::Dump(uint8_t indent, bool dumpImplicits, uint32_t index) {
    ASSERT(index == 0);
    // An implicit table, or one without the four expected columns, goes to the base class, since
    // setNameEncoding would raise on another column count.
    if (m_implicit || m_pProperties.Size() != 4) return MP4TableProperty::Dump(indent, dumpImplicits, index);
    // The count property and the stored rows can differ, for instance when the count was changed
    // by itself; the smaller of the two keeps the loop within the rows that exist.
    const uint32_t numEntries = std::min(GetCount(), m_pProperties[0]->GetCount());
    for (uint32_t i = 0; i < numEntries; i++) {
        setNameEncoding(*this, i);
        for (uint32_t j = 0; j < m_pProperties.Size(); j++)
            m_pProperties[j]->Dump(static_cast<uint8_t>(indent + 1), dumpImplicits, i);
    }
}

}  // namespace impl
}  // namespace mp4lib
