// 'avcC', the H.264 decoder configuration record: MP4AvcCAtom, declared in atoms_codecs.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {

// Property indexes of the record.
enum {
    // The numbers are the order of the AddProperty calls in the constructor, with each table
    // counted as one property. A property added there needs its number here too, or the casts
    // below land on the wrong object.
    kConfigurationVersion = 0,
    kProfile = 1,
    kCompatibility = 2,
    kLevel = 3,
    kReserved = 4,
    kLengthSizeMinusOne = 5,
    kReserved1 = 6,
    kNumSequenceSets = 7,
    kSequenceEntries = 8,
    kNumPictureSets = 9,
    kPictureEntries = 10,
};

// The cast is unchecked: the index must be that of a count, byte or bit field, never of the two
// tables, kSequenceEntries and kPictureEntries.
MP4IntegerProperty* integerAt(MP4Atom& atom, uint32_t index) {
    return static_cast<MP4IntegerProperty*>(atom.GetProperty(index));
}

// Sets a field that the box keeps to itself: read-only from then on.
void setReadOnlyValue(MP4IntegerProperty* property, uint64_t value) {
    {
        // The inner block ends the lift before SetReadOnly(true), so what the lift does on leaving
        // cannot undo the final state. The lift also lets the function run again on a field it has
        // already locked.
        ReadOnlyLift lift(*property);
        property->SetValue(value);
    }
    property->SetReadOnly(true);
}

// A parameter-set table: a 16-bit length and that many bytes per row.
SizeTableProperty* addParameterSets(MP4Atom& atom, const char* name, MP4IntegerProperty* count, const char* lengthName,
                                    const char* unitName) {
    // Lengths are column 0 and bytes column 1; tableProblem and copyParameterSets fetch them by
    // these positions.
    SizeTableProperty* table = new SizeTableProperty(atom, name, count);
    atom.AddProperty(table);
    table->AddProperty(new MP4Integer16Property(atom, lengthName));
    table->AddProperty(new MP4BytesProperty(atom, unitName, 0));
    return table;
}

// The problem of one parameter-set table, or "" when it can be written.
std::string tableProblem(MP4TableProperty* table, MP4IntegerProperty* count, uint64_t maxRows, const char* what) {
    MP4IntegerProperty* lengths = static_cast<MP4IntegerProperty*>(table->GetProperty(0));
    MP4BytesProperty* units = static_cast<MP4BytesProperty*>(table->GetProperty(1));
    const uint64_t rows = lengths->GetCount();
    const uint64_t counted = count->GetValue();

    // The limit comes first and looks at both numbers, naming the larger: with a limit of 31, 40
    // rows and a count of 8 report 40.
    if (rows > maxRows || counted > maxRows) {
        return std::to_string(std::max(rows, counted)) + " " + what + " parameter sets, more than the " +
               std::to_string(maxRows) + " its count field can hold";
    }
    if (rows != counted || units->GetCount() != rows) {
        return std::string(what) + " parameter set count " + std::to_string(counted) + " does not match its " +
               std::to_string(rows) + " rows";
    }
    // A reader finds the next row by the length alone. A row of length 10 holding 12 bytes would
    // have its last 2 bytes read as the next length, and the rest would shift.
    for (uint32_t i = 0; i < rows; i++) {
        if (lengths->GetValue(i) != units->GetValueSize(i)) {
            return std::string(what) + " parameter set " + std::to_string(i) + " has length " +
                   std::to_string(lengths->GetValue(i)) + " but " + std::to_string(units->GetValueSize(i)) + " bytes";
        }
    }
    return "";
}

// Copies every row of one parameter-set table into another (emptied first)
// and sets the destination's count to the rows copied.
void copyParameterSets(MP4TableProperty* from, MP4TableProperty* to, MP4IntegerProperty* toCount) {
    MP4BytesProperty* fromUnits = static_cast<MP4BytesProperty*>(from->GetProperty(1));
    MP4IntegerProperty* toLengths = static_cast<MP4IntegerProperty*>(to->GetProperty(0));
    MP4BytesProperty* toUnits = static_cast<MP4BytesProperty*>(to->GetProperty(1));

    // The number of rows comes from the byte column, not from the source's count field, so a wrong
    // count there is not carried over.
    const uint32_t rows = fromUnits->GetCount();
    toLengths->SetCount(0);
    toUnits->SetCount(0);
    for (uint32_t i = 0; i < rows; i++) {
        // GetValue hands over a buffer that is released here on both paths; exceptions travel as
        // pointers, hence the catch by Exception* and the bare throw.
        uint8_t* unit = nullptr;
        uint32_t size = 0;
        fromUnits->GetValue(&unit, &size, i);
        try {
            // The length is the size of the bytes copied, whatever the source's
            // length column says.
            toLengths->InsertValue(size, i);
            toUnits->AddValue(unit, size);
        } catch (Exception*) {
            MP4Free(unit);
            throw;
        }
        MP4Free(unit);
    }
    setReadOnlyValue(toCount, rows);
}

}  // namespace

MP4AvcCAtom::MP4AvcCAtom(MP4File& file) : MP4Atom(file, "avcC") {
    AddProperty(new MP4Integer8Property(*this, "configurationVersion"));
    AddProperty(new MP4Integer8Property(*this, "AVCProfileIndication"));
    AddProperty(new MP4Integer8Property(*this, "profile_compatibility"));
    AddProperty(new MP4Integer8Property(*this, "AVCLevelIndication"));
    // The bit fields fill whole bytes in pairs, 6 + 2 and 3 + 5 bits; changing one width alone
    // misaligns what follows.
    AddProperty(new MP4BitfieldProperty(*this, "reserved", 6));
    AddProperty(new MP4BitfieldProperty(*this, "lengthSizeMinusOne", 2));
    AddProperty(new MP4BitfieldProperty(*this, "reserved1", 3));

    MP4BitfieldProperty* numSequenceSets = new MP4BitfieldProperty(*this, "numOfSequenceParameterSets", 5);
    AddProperty(numSequenceSets);
    addParameterSets(*this, "sequenceEntries", numSequenceSets, "sequenceParameterSetLength",
                     "sequenceParameterSetNALUnit");

    MP4Integer8Property* numPictureSets = new MP4Integer8Property(*this, "numOfPictureParameterSets");
    AddProperty(numPictureSets);
    addParameterSets(*this, "pictureEntries", numPictureSets, "pictureParameterSetLength",
                     "pictureParameterSetNALUnit");
}

MP4AvcCAtom::~MP4AvcCAtom() {}

void MP4AvcCAtom::Generate() {
    MP4Atom::Generate();

    integerAt(*this, kConfigurationVersion)->SetValue(1);
    // All bits set: with a lengthSizeMinusOne of 3 the byte is 0xFF, and with one sequence set the
    // next is 0xE1.
    setReadOnlyValue(integerAt(*this, kReserved), 0x3F);
    setReadOnlyValue(integerAt(*this, kReserved1), 0x7);
}

// Looks at the picture table only when the sequence table passes, so the exception names the first
// problem.
void MP4AvcCAtom::CheckParameterSets() {
    std::string problem = tableProblem(static_cast<MP4TableProperty*>(m_pProperties[kSequenceEntries]),
                                       integerAt(*this, kNumSequenceSets), kMaxSequenceParameterSets, "sequence");
    if (problem.empty()) {
        problem = tableProblem(static_cast<MP4TableProperty*>(m_pProperties[kPictureEntries]),
                               integerAt(*this, kNumPictureSets), kMaxPictureParameterSets, "picture");
    }
    if (!problem.empty()) THROW_EXCEPTION(std::string("atom 'avcC': ") + problem);
}

void MP4AvcCAtom::Write() {
    // Runs before the base writes the box, so a bad table does not leave it half written.
    CheckParameterSets();
    MP4Atom::Write();
}

void MP4AvcCAtom::Clone(MP4AvcCAtom* pClone) {
    ASSERT(pClone);
    MP4AvcCAtom& clone = *pClone;
    // Generate comes first: it gives the clone its version 1 and reserved bits, which are
    // therefore not in the list below. The counts are not there either, as copyParameterSets
    // derives them.
    clone.Generate();

    for (uint32_t index : {kProfile, kCompatibility, kLevel, kLengthSizeMinusOne})
        integerAt(clone, index)->SetValue(integerAt(*this, index)->GetValue());

    copyParameterSets(static_cast<MP4TableProperty*>(m_pProperties[kSequenceEntries]),
                      static_cast<MP4TableProperty*>(clone.m_pProperties[kSequenceEntries]),
                      integerAt(clone, kNumSequenceSets));
    copyParameterSets(static_cast<MP4TableProperty*>(m_pProperties[kPictureEntries]),
                      static_cast<MP4TableProperty*>(clone.m_pProperties[kPictureEntries]),
                      integerAt(clone, kNumPictureSets));
}

}  // namespace impl
}  // namespace mp4lib
