// The H.264 sample entry and the boxes inside it: new boxes byte for byte,
// crafted records read and written back (high-profile extension included),
// the parameter-set limits of 'avcC', Clone, and the layouts of 'colr'.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boxUnderParent.h"
#include "bytes.h"
#include "failureOf.h"
#include "libraryFile.h"
#include "logCapture.h"

using namespace kelvane::test;
using namespace mp4lib::impl;

namespace {

// ---- New boxes -----------------------------------------------------------------

TEST(NewH264Boxes, AreWrittenAsTheTemplates) {
    {
        // Fifteen bytes: the 8-byte header, version 1, three zero bytes for profile, compatibility
        // and level, then 0xFC (six reserved ones over a zero length size), 0xE0 (three reserved
        // ones over a zero count) and a zero picture-set count.
        NewBox avcC("avc1", "avcC");
        EXPECT_EQ(hex(avcC.write(), ""),
                  "0000000f61766343010000"
                  "00fce000");
        // Byte 12 is the fifth content byte after the 8-byte header. The new value fills its low
        // two bits under the six reserved ones: 0xFC | 3 = 0xFF.
        static_cast<MP4IntegerProperty*>(avcC.property("avcC.lengthSizeMinusOne"))->SetValue(3);
        EXPECT_EQ(avcC.write()[12], 0xFF);
        // The reserved bits of a new record are read-only.
        EXPECT_NE(failureOf([&] { static_cast<MP4IntegerProperty*>(avcC.property("avcC.reserved"))->SetValue(0); }),
                  "");
    }
    {
        // The size 101 is 8 for the header, 78 for the fixed fields and 15 for the empty avcC that
        // a new entry brings along. The compressor name takes 32 of the 78: a length byte of 5,
        // five characters and 26 bytes of padding.
        NewBox avc1("stsd", "avc1");
        const Bytes written = avc1.write();
        const Bytes expected =
            cat({u32(101), text("avc1"), fill(6), u16(1), fill(16), u16(0), u16(0),
                 u8s({0x00, 0x48, 0x00, 0x00, 0x00, 0x48, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}), u8s({5}),
                 text("H.264"), fill(26), u8s({0x00, 0x18, 0xFF, 0xFF}), u8s({0x00, 0x00, 0x00, 0x0F}), text("avcC"),
                 u8s({1, 0, 0, 0, 0xFC, 0xE0, 0})});
        EXPECT_EQ(hex(written), hex(expected));
        EXPECT_EQ(childTypes(avc1.atom), std::vector<std::string>{"avcC"});
    }
    {
        NewBox colr("avc1", "colr");
        EXPECT_EQ(hex(colr.write()), hex(cat({u32(18), text("colr"), text("nclc"), u16(1), u16(1), u16(1)})));
        NewBox pasp("avc1", "pasp");
        EXPECT_EQ(hex(pasp.write()), hex(cat({u32(16), text("pasp"), u32(1), u32(1)})));
    }
}

// The field is a fixed 32 bytes, one for the length and 31 for text. A name of 40 characters
// written whole would push the depth and the child boxes out of place.
TEST(NewH264Boxes, CompressorNameIsCutTo31Characters) {
    NewBox avc1("stsd", "avc1");
    static_cast<MP4StringProperty*>(avc1.property("avc1.compressorName"))
        ->SetValue("0123456789012345678901234567890123456789");
    const Bytes written = avc1.write();
    // The field starts after the header (8) and 42 bytes of fields.
    const Bytes field(written.begin() + 50, written.begin() + 82);
    EXPECT_EQ(hex(field), hex(cat({u8s({31}), text("0123456789012345678901234567890")})));
    EXPECT_EQ(written[82], 0x00);  // depth 24 follows at once
    EXPECT_EQ(written[83], 0x18);
}

// The size is 8 for the header, 16 for the identifier and 4 for the value. Two boxes go into one
// entry to show that the second is written exactly like the first.
TEST(NewH264Boxes, IpodUuidBoxIs28Bytes) {
    auto tf = TreeFile::create();
    MP4Atom entry(tf->file, "avc1");
    for (int i = 0; i < 2; i++) entry.AddChildAtom(new IPodUUIDAtom(tf->file));
    const Bytes expected =
        cat({u32(28), text("uuid"),
             u8s({0x6B, 0x68, 0x40, 0xF2, 0x5F, 0x24, 0x4F, 0xC5, 0xBA, 0x39, 0xA5, 0x1B, 0xCF, 0x03, 0x23, 0xF3}),
             u32(1)});
    for (int i = 0; i < 2; i++) EXPECT_EQ(hex(writeToMemory(tf->file, entry.GetChildAtom(i))), hex(expected));
}

// ---- avcC read from files ------------------------------------------------------------

// An avcC record: header fields, the parameter sets, then `tail`.
Bytes avcCBox(uint8_t profile, const std::vector<Bytes>& sps, const std::vector<Bytes>& pps, const Bytes& tail = {}) {
    // Level 0x1F is 31, and 0xFF is six reserved ones over length size 3. The sequence-set count
    // shares its byte with three reserved ones: two sets give 0xE2, while 32 would vanish into the
    // reserved bits and read as 0.
    Bytes payload = {1, profile, 0x00, 0x1F, 0xFF, static_cast<uint8_t>(0xE0 | sps.size())};
    for (const Bytes& s : sps) payload = cat({payload, u16(static_cast<uint16_t>(s.size())), s});
    payload.push_back(static_cast<uint8_t>(pps.size()));
    for (const Bytes& p : pps) payload = cat({payload, u16(static_cast<uint16_t>(p.size())), p});
    return box("avcC", cat({payload, tail}));
}

TEST(AvcC, ReadsItsParameterSetsAndWritesThemBack) {
    const Bytes source = avcCBox(77, {ramp(25, 0x67), ramp(30, 0x27)}, {ramp(4, 0x68)});
    BoxUnder b("avc1", source);
    ASSERT_EQ(b.failure, "");
    ASSERT_NE(b.as<MP4AvcCAtom>(), nullptr);
    EXPECT_EQ(b.integer("avcC.AVCProfileIndication"), 77u);
    EXPECT_EQ(b.integer("avcC.AVCLevelIndication"), 31u);
    EXPECT_EQ(b.integer("avcC.lengthSizeMinusOne"), 3u);
    EXPECT_EQ(b.integer("avcC.numOfSequenceParameterSets"), 2u);
    EXPECT_EQ(b.integer("avcC.sequenceEntries.sequenceParameterSetLength", 0), 25u);
    EXPECT_EQ(b.integer("avcC.sequenceEntries.sequenceParameterSetLength", 1), 30u);
    EXPECT_EQ(b.integer("avcC.numOfPictureParameterSets"), 1u);
    EXPECT_EQ(b.integer("avcC.pictureEntries.pictureParameterSetLength", 0), 4u);
    EXPECT_EQ(hex(b.write()), hex(source));
}

TEST(AvcC, KeepsTheHighProfileExtension) {
    // chroma_format 1, bit depths 8 and 10, one SPS extension of 5 bytes.
    const Bytes extension = cat({u8s({0xFD, 0xF8, 0xFA, 0x01}), u16(5), ramp(5, 0x6D)});
    // The extension is 11 bytes (four fields, a 16-bit length and five bytes) behind the picture
    // sets. No property is looked up, so the comparison of the rewritten bytes is what shows that
    // it was kept.
    const Bytes source = avcCBox(100, {ramp(25, 0x67)}, {ramp(4, 0x68)}, extension);
    BoxUnder b("avc1", source);
    ASSERT_EQ(b.failure, "");
    EXPECT_EQ(hex(b.write()), hex(source));
}

TEST(AvcC, RecordShorterThanItsTablesIsRefused) {
    Bytes source = avcCBox(100, {ramp(25, 0x67)}, {ramp(4, 0x68)});
    // The last picture set still claims 4 bytes but has 2 left. The box size goes from 48 to 46 to
    // match, so that the record itself is short rather than the file. Patching byte 3 alone works
    // as long as the box stays under 256 bytes.
    source.erase(source.end() - 2, source.end());
    source[3] = static_cast<uint8_t>(source.size());
    BoxUnder b("avc1", source);
    EXPECT_EQ(b.failure, "atom 'avcC' is too small; overrun at property: pictureEntries");
}

// ---- Parameter-set limits -------------------------------------------------------------

// Appends a parameter set the way the track code does: length, bytes, count + 1.
void appendParameterSet(MP4Atom* avcC, const std::string& table, const std::string& count, const Bytes& unit) {
    MP4Property* lengths = nullptr;
    MP4Property* units = nullptr;
    MP4Property* counter = nullptr;
    const std::string prefix = std::string("avcC.") + table + ".";
    const char* lengthName = table == "sequenceEntries" ? "sequenceParameterSetLength" : "pictureParameterSetLength";
    const char* unitName = table == "sequenceEntries" ? "sequenceParameterSetNALUnit" : "pictureParameterSetNALUnit";
    ASSERT_TRUE(avcC->FindProperty((prefix + lengthName).c_str(), &lengths));
    ASSERT_TRUE(avcC->FindProperty((prefix + unitName).c_str(), &units));
    ASSERT_TRUE(avcC->FindProperty(("avcC." + count).c_str(), &counter));
    // The three steps belong together: a length row without its bytes, or a count left behind,
    // would make the tables disagree with the fields around them.
    static_cast<MP4Integer16Property*>(lengths)->AddValue(static_cast<uint16_t>(unit.size()));
    static_cast<MP4BytesProperty*>(units)->AddValue(unit.data(), static_cast<uint32_t>(unit.size()));
    // A count held as a plain 8-bit integer and one that goes through the 64-bit class need
    // different casts. The type is tested first because static_cast checks nothing.
    if (counter->GetType() == Integer8Property)
        static_cast<MP4Integer8Property*>(counter)->IncrementValue();
    else
        static_cast<MP4Integer64Property*>(counter)->IncrementValue();
}

TEST(AvcC, CountFieldsNeverWrapWhenWritten) {
    struct Case {
        const char* table;
        const char* count;
        int fits;  // rows the field can hold
        const char* message;
    };
    // The limits follow from the field widths: five bits hold up to 31, eight bits up to 255.
    const Case cases[] = {
        {"sequenceEntries", "numOfSequenceParameterSets", 31,
         "atom 'avcC': 32 sequence parameter sets, more than the 31 its count field can hold"},
        {"pictureEntries", "numOfPictureParameterSets", 255,
         "atom 'avcC': 256 picture parameter sets, more than the 255 its count field can hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        NewBox avcC("avc1", "avcC");
        for (int i = 0; i < c.fits; i++) appendParameterSet(avcC.atom, c.table, c.count, ramp(4, uint8_t(i)));
        const Bytes full = avcC.write();
        // Each row takes 6 bytes, a 16-bit length and 4 bytes of data, so 31 rows are 186 bytes
        // and 255 are 1530. The header and fixed fields come on top.
        EXPECT_GT(full.size(), size_t(c.fits) * 6);

        // One row past the limit can be added in memory; the write is what refuses it. A count cut
        // to its field would come out as 0 and hide the rows: 32 in five bits, or 256 in eight.
        appendParameterSet(avcC.atom, c.table, c.count, ramp(4, 0xEE));
        EXPECT_EQ(failureOf([&] { avcC.write(); }), c.message);
    }
}

TEST(AvcC, RowWhoseLengthDisagreesWithItsBytesIsRefused) {
    NewBox avcC("avc1", "avcC");
    appendParameterSet(avcC.atom, "sequenceEntries", "numOfSequenceParameterSets", ramp(10));
    MP4Property* units = avcC.property("avcC.sequenceEntries.sequenceParameterSetNALUnit");
    const Bytes longer = ramp(70000);
    // SetValue replaces the bytes of row 0 and leaves its length row at 10. The new size does not
    // fit a 16-bit length either: 70000 would be cut to 4464.
    static_cast<MP4BytesProperty*>(units)->SetValue(longer.data(), static_cast<uint32_t>(longer.size()), 0);
    EXPECT_EQ(failureOf([&] { avcC.write(); }), "atom 'avcC': sequence parameter set 0 has length 10 but 70000 bytes");
}

// ---- Clone ---------------------------------------------------------------------------------

TEST(AvcC, CloneCopiesEveryParameterSet) {
    // Configuration version 3 and reserved bits zero in the source: the clone
    // has version 1 and all ones whatever the source had.
    Bytes source = avcCBox(100, {ramp(25, 0x67), ramp(7, 0x47)}, {ramp(4, 0x68), ramp(5, 0x48), ramp(3, 0x28)},
                           u8s({0xFD, 0xF8, 0xF8, 0x00}));
    // Offsets count from the start of the box, so 8 is the version, 12 the length-size byte and 13
    // the sequence-count byte. 0x03 and 0x02 keep the size and the count of two but clear the
    // reserved bits above them.
    source[8] = 3;
    source[12] = 0x03;
    source[13] = 0x02;
    BoxUnder b("avc1", source);
    ASSERT_EQ(b.failure, "");

    NewBox dest("encv", "avcC");
    b.as<MP4AvcCAtom>()->Clone(dest.as<MP4AvcCAtom>());

    // The bytes after the tables (the high-profile extension) are the
    // source's own: the clone holds the fields and the parameter sets.
    Bytes expected(source.begin(), source.end() - 4);
    // Without the 4 extension bytes the box shrinks from 73 to 69, so the size byte has to be set
    // again.
    expected[3] = static_cast<uint8_t>(expected.size());
    expected[8] = 1;
    expected[12] = 0xFF;
    expected[13] = 0xE2;
    EXPECT_EQ(hex(dest.write()), hex(expected));

    MP4Property* count = dest.property("avcC.numOfPictureParameterSets");
    EXPECT_EQ(static_cast<MP4IntegerProperty*>(count)->GetValue(), 3u);
    EXPECT_TRUE(count->IsReadOnly());
}

TEST(AvcC, CloneOfARecordWithoutParameterSets) {
    NewBox source("avc1", "avcC");
    // The profile is set to 66, which a new record does not have, so that equal bytes show a copy
    // and not merely two new records that look alike.
    static_cast<MP4IntegerProperty*>(source.property("avcC.AVCProfileIndication"))->SetValue(66);
    NewBox dest("encv", "avcC");
    source.as<MP4AvcCAtom>()->Clone(dest.as<MP4AvcCAtom>());
    EXPECT_EQ(hex(dest.write()), hex(source.write()));
}

// ---- colr -----------------------------------------------------------------------------------

TEST(Colr, LayoutFollowsTheColourKind) {
    const Bytes icc = cat({u32(48), text("lcms"), ramp(40)});
    struct Case {
        const char* name;
        Bytes payload;
        std::vector<std::string> fields;
    };
    // The order matters: rows 1 and 3 are picked by position after the loop.
    const std::vector<Case> cases = {
        {"nclc",
         cat({text("nclc"), u16(1), u16(1), u16(6)}),
         {"colorParameterType", "primariesIndex", "transferFunctionIndex", "matrixIndex"}},
        {"nclx full range",
         cat({text("nclx"), u16(9), u16(16), u16(9), u8s({0x80})}),
         {"colorParameterType", "primariesIndex", "transferFunctionIndex", "matrixIndex", "fullRangeFlag", "reserved"}},
        {"nclx limited range",
         cat({text("nclx"), u16(1), u16(1), u16(1), u8s({0x00})}),
         {"colorParameterType", "primariesIndex", "transferFunctionIndex", "matrixIndex", "fullRangeFlag", "reserved"}},
        {"prof", cat({text("prof"), icc}), {"colorParameterType", "ICCProfile"}},
        {"rICC", cat({text("rICC"), icc}), {"colorParameterType", "ICCProfile"}},
        {"unknown kind", cat({text("abcd"), ramp(7)}), {"colorParameterType"}},
        {"nclc with trailing bytes",
         cat({text("nclc"), u16(1), u16(1), u16(1), u8s({0, 0})}),
         {"colorParameterType", "primariesIndex", "transferFunctionIndex", "matrixIndex"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes source = box("colr", c.payload);
        BoxUnder b("avc1", source);
        ASSERT_EQ(b.failure, "");
        std::vector<std::string> fields;
        for (uint32_t i = 0; i < b.atom->GetNumberOfProperties(); i++)
            fields.push_back(b.atom->GetProperty(i)->GetName());
        EXPECT_EQ(fields, c.fields);
        // The 7 bytes of the unknown kind and the 2 trailing bytes of the long nclc have no
        // property, yet they must be written back.
        EXPECT_EQ(hex(b.write()), hex(source));
    }

    BoxUnder nclx("avc1", box("colr", cases[1].payload));
    EXPECT_EQ(nclx.integer("colr.primariesIndex"), 9u);
    EXPECT_EQ(nclx.integer("colr.transferFunctionIndex"), 16u);
    // The flag is the top bit of its byte, with seven reserved bits below, so 0x80 reads as 1.
    EXPECT_EQ(nclx.integer("colr.fullRangeFlag"), 1u);
    BoxUnder prof("avc1", box("colr", cases[3].payload));
    MP4Property* profile = prof.property("colr.ICCProfile");
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(static_cast<MP4BytesProperty*>(profile)->GetValueSize(), icc.size());
}

TEST(Colr, TooShortForItsFieldsIsRefused) {
    BoxUnder kindOnly("avc1", box("colr", text("ncl")));
    EXPECT_EQ(kindOnly.failure, "atom 'colr' is too small; overrun at property: colorParameterType");
    // The same three indices would complete an nclc box; the nclx kind needs one byte more for the
    // range flag.
    BoxUnder noRange("avc1", box("colr", cat({text("nclx"), u16(1), u16(1), u16(1)})));
    EXPECT_EQ(noRange.failure, "atom 'colr' is too small; overrun at property: fullRangeFlag");
}

}  // namespace
