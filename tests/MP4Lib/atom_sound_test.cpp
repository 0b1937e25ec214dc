// The sound sample entries: new entries, the layouts chosen by the sound
// version, child boxes of every sound type kept, the Apple Lossless
// configuration box, and the AC-3 entry with the dump of 'dac3'.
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

// Keeps the order in which the atom holds its properties, so comparing the result with a list
// checks names, count and order at once.
std::vector<std::string> fieldNames(MP4Atom* atom) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < atom->GetNumberOfProperties(); i++) out.push_back(atom->GetProperty(i)->GetName());
    return out;
}

// The 28 bytes of a sound entry's fixed part: version, channels, sample size, rate.
Bytes soundFields(uint16_t version, uint16_t channels, uint16_t sampleSize, uint32_t rate) {
    // The rate is 16.16 fixed point: 44100 (0xAC44) is stored as 0xAC440000. A rate of 65536 or
    // more would lose its upper bits in the shift.
    return cat(
        {fill(6), u16(1), u16(version), fill(6), u16(channels), u16(sampleSize), u16(0), u16(0), u32(rate << 16)});
}

// Placed straight after an entry's fields, this box marks where they must end. A reader that took
// too few or too many field bytes would not find a 'chan' child there.
const Bytes kChan = box("chan", cat({u32(0), u32(0x00640001), u32(0), u32(0)}));

// ---- New entries ------------------------------------------------------------------

TEST(NewSoundEntries, Mp4aHasNineFieldsAndAnEsds) {
    NewBox mp4a("stsd", "mp4a");
    ASSERT_NE(mp4a.as<MP4SoundAtom>(), nullptr);
    EXPECT_EQ(mp4a.atom->GetNumberOfProperties(), 9u);
    EXPECT_EQ(childTypes(mp4a.atom), std::vector<std::string>{"esds"});
    const Bytes written = mp4a.write();
    // The size must be known before the slice below, which would otherwise run past the vector.
    // Bytes 0 to 7 are the box header, 8 to 35 the fixed fields; the 'esds' behind them is not
    // compared.
    ASSERT_GE(written.size(), 36u);
    EXPECT_EQ(hex(Bytes(written.begin() + 8, written.begin() + 36)), hex(soundFields(0, 2, 16, 0)));
}

TEST(NewSoundEntries, OtherTypesHaveNoChildren) {
    for (const char* type : {"alac", "twos", "sowt", "ulaw", "alaw", "ima4"}) {
        SCOPED_TRACE(type);
        NewBox entry("stsd", type);
        ASSERT_NE(entry.as<MP4SoundAtom>(), nullptr);
        // The whole box is compared, so a child added by default would show up as bytes beyond the
        // 36 of header and fields.
        EXPECT_EQ(hex(entry.write()), hex(box(type, soundFields(0, 2, 16, 0))));
    }
}

TEST(NewSoundEntries, AlacConfigurationHas48ByteCookie) {
    NewBox config("alac", "alac");
    ASSERT_NE(config.as<MP4ALACAtom>(), nullptr);
    // 52 bytes are 4 of version and flags plus the 48 of the cookie.
    EXPECT_EQ(hex(config.write()), hex(box("alac", fill(52))));
    // A cookie of any length may be set later.
    const Bytes cookie = ramp(24);
    static_cast<MP4BytesProperty*>(config.property("alac.AppleLosslessMagicCookie"))
        ->SetValue(cookie.data(), static_cast<uint32_t>(cookie.size()));
    // The box shrinks with its cookie, from 60 bytes to 8 + 4 + 24 = 36; the old zeros do not stay
    // behind as padding.
    EXPECT_EQ(hex(config.write()), hex(box("alac", cat({fill(4), cookie}))));
}

TEST(NewSoundEntries, Ac3HasADac3OfZeros) {
    NewBox ac3("stsd", "ac-3");
    ASSERT_NE(ac3.as<MP4Ac3Atom>(), nullptr);
    const Bytes expected =
        box("ac-3", cat({fill(6), u16(1), fill(8), u16(2), u16(16), fill(4), u16(0), fill(2), box("dac3", fill(3))}));
    // The three 'dac3' bytes hold its seven bit fields: 2 + 5 + 3 + 3 + 1 + 5 + 5 = 24 bits.
    EXPECT_EQ(hex(ac3.write()), hex(expected));
}

// ---- Reading -----------------------------------------------------------------------

TEST(SoundEntry, VersionSelectsTheFields) {
    const std::vector<std::string> v0 = {"reserved1",  "dataReferenceIndex", "soundVersion", "reserved2", "channels",
                                         "sampleSize", "compressionId",      "packetSize",   "timeScale"};
    std::vector<std::string> v1 = v0;
    for (const char* f : {"samplesPerPacket", "bytesPerPacket", "bytesPerFrame", "bytesPerSample"}) v1.push_back(f);
    std::vector<std::string> v2 = v1;
    // Version 2 has 36 bytes after the fixed part: the 16 of the four version 1 fields and 20
    // more, held as one block.
    v2.push_back("reserved4");

    struct Case {
        uint16_t version;
        size_t extra;  // bytes of fields after the fixed 28
        // A reference to one of the lists above, which therefore have to outlive the cases.
        const std::vector<std::string>& fields;
    };
    // Version 3 is read with the version 1 fields. 0x0101 is read like 1 and 0x0100 like 0, so in
    // these cases the low byte of the version picks the layout.
    const Case cases[] = {{0, 0, v0}, {1, 16, v1}, {2, 36, v2}, {3, 16, v1}, {0x0101, 16, v1}, {0x0100, 0, v0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Bytes fields = soundFields(c.version, 2, 16, 44100);
        fields[8] = static_cast<uint8_t>(c.version >> 8);
        fields[9] = static_cast<uint8_t>(c.version);
        const Bytes source = box("twos", cat({fields, ramp(c.extra, 1), kChan}));
        BoxUnder b("stsd", source);
        ASSERT_EQ(b.failure, "");
        EXPECT_EQ(fieldNames(b.atom), c.fields);
        // The property holds the raw fixed-point value, not the rate in Hz. The literal is
        // unsigned because 44100 << 16 is 2890137600, too large for a signed 32-bit int.
        EXPECT_EQ(b.integer("twos.timeScale"), 44100u << 16);
        EXPECT_EQ(childTypes(b.atom), std::vector<std::string>{"chan"});
        EXPECT_EQ(hex(b.write()), hex(source));
    }
}

TEST(SoundEntry, VersionOneWithoutItsFieldsIsRefused) {
    // Version 1 needs 16 bytes here and gets 6. They fill samplesPerPacket (4 bytes) and half of
    // bytesPerPacket, which is the field the failure names.
    BoxUnder b("stsd", box("mp4a", cat({soundFields(1, 2, 16, 48000), fill(6)})));
    EXPECT_EQ(b.failure, "atom 'mp4a' is too small; overrun at property: bytesPerPacket");
}

TEST(SoundEntry, EveryTypeKeepsItsChildren) {
    // The 'wave' ends with a box without a type, as QuickTime writers make it.
    const Bytes wave = box("wave", cat({box("frma", text("twos")), box("enda", u16(1)), u32(8), fill(4)}));
    for (const char* type : {"mp4a", "alac", "twos", "sowt", "ulaw", "alaw", "ima4"}) {
        SCOPED_TRACE(type);
        // With version 1 the 16 bytes of ramp are taken as fields, so the children start right
        // behind them for every type.
        const Bytes source = box(type, cat({soundFields(1, 1, 16, 44100), ramp(16), wave, kChan}));
        BoxUnder b("stsd", source);
        ASSERT_EQ(b.failure, "");
        // Only direct children are listed. That the boxes inside 'wave', its typeless end
        // included, survive is shown by the byte comparison that follows.
        EXPECT_EQ(childTypes(b.atom), (std::vector<std::string>{"wave", "chan"}));
        EXPECT_EQ(hex(b.write()), hex(source));
    }
}

TEST(SoundEntry, EntryInsideWaveHasNoFields) {
    // What QuickTime writers put in 'wave': an 'mp4a' of 4 zero bytes.
    const Bytes small = box("mp4a", fill(4));
    // The parent decides how 'mp4a' is read. Under 'stsd' 4 bytes would be too few for the 28 of
    // fixed fields; under 'wave' no fields are expected, and the payload is only kept for writing.
    BoxUnder b("wave", small);
    ASSERT_EQ(b.failure, "");
    EXPECT_EQ(b.atom->GetNumberOfProperties(), 0u);
    EXPECT_EQ(hex(b.write()), hex(small));

    // One that holds boxes has them read.
    const Bytes withEsds = box("mp4a", box("esds", cat({fill(4), u8s({0x03, 0x80, 0x80, 0x80, 0x03, 0, 1, 0})})));
    // The descriptor in this 'esds' gives its length in four bytes, 80 80 80 03, where the high
    // bit means that another byte follows: the length is 3. Writing has to keep that long form to
    // match the source.
    BoxUnder c("wave", withEsds);
    ASSERT_EQ(c.failure, "");
    EXPECT_EQ(childTypes(c.atom), std::vector<std::string>{"esds"});
    EXPECT_EQ(hex(c.write()), hex(withEsds));
}

// ---- Apple Lossless -------------------------------------------------------------

TEST(AlacConfiguration, CookieIsTheRestOfTheBox) {
    // The cookie is 24 bytes long, and no field stores that length: it follows from the payload,
    // 28 bytes less the 4 of flags.
    const Bytes cookie = cat({u32(4096), u8s({0, 16, 40, 10, 14, 1}), u16(255), u32(0), u32(0), u32(44100)});
    const Bytes config = box("alac", cat({u32(0), cookie}));
    // In the entry (MP4) and in the entry's 'wave' (QuickTime).
    for (const char* parent : {"alac", "wave"}) {
        SCOPED_TRACE(parent);
        BoxUnder b(parent, config);
        ASSERT_EQ(b.failure, "");
        // Entry and configuration box share the type 'alac', so the parent tells them apart:
        // inside 'alac' or 'wave' it is the configuration, under 'stsd' the sample entry.
        ASSERT_NE(b.as<MP4ALACAtom>(), nullptr);
        MP4Property* p = b.property("alac.AppleLosslessMagicCookie");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(static_cast<MP4BytesProperty*>(p)->GetValueSize(), cookie.size());
        EXPECT_EQ(hex(b.write()), hex(config));
    }

    // The sample entry itself, with the configuration box inside.
    const Bytes entry = box("alac", cat({soundFields(0, 1, 16, 44100), config}));
    BoxUnder e("stsd", entry);
    ASSERT_EQ(e.failure, "");
    ASSERT_NE(e.as<MP4SoundAtom>(), nullptr);
    ASSERT_EQ(e.atom->GetNumberOfChildAtoms(), 1u);
    EXPECT_NE(dynamic_cast<MP4ALACAtom*>(e.atom->GetChildAtom(0)), nullptr);
    EXPECT_EQ(hex(e.write()), hex(entry));
}

TEST(AlacConfiguration, PayloadShorterThanItsFlagsIsRefused) {
    BoxUnder b("alac", box("alac", fill(2)));
    EXPECT_EQ(b.failure, "atom 'alac' is too small; overrun at property: VersionFlags");
    // Exactly four bytes are enough. The cookie is then empty and is written as empty, not filled
    // up to the 48 bytes of a new box.
    BoxUnder flagsOnly("alac", box("alac", fill(4)));
    EXPECT_EQ(flagsOnly.failure, "");
    EXPECT_EQ(hex(flagsOnly.write()), hex(box("alac", fill(4))));
}

// ---- AC-3 ----------------------------------------------------------------------------

std::vector<std::string> dumpLines(MP4Atom* atom) {
    // Has to exist before Dump runs, as the text is taken from the log and not from a return
    // value. The level lets the detailed lines through.
    LogCapture logs(MP4_LOG_VERBOSE2);
    atom->Dump(1, false);
    std::vector<std::string> out;
    for (const auto& l : logs.lines()) out.push_back(l.text);
    return out;
}

TEST(Dac3, DumpNamesTheValues) {
    NewBox fresh("ac-3", "dac3");
    // Each field line gives the decimal value, the hex value with as many digits as the width
    // needs (5 bits take two), the width, and a name in brackets where the field has one.
    EXPECT_EQ(dumpLines(fresh.atom), (std::vector<std::string>{
                                         " type = dac3",
                                         "  fscod = 0 (0x0) <2 bits> [48 kHz]",
                                         "  bsid = 0 (0x00) <5 bits>",
                                         "  bsmod = 0 (0x0) <3 bits> [Main audio service: complete main (CM)]",
                                         "  acmod = 0 (0x0) <3 bits> [1 + 1 (Ch1, Ch2)]",
                                         "  lfeon = 0 (0x0) <1 bits> [DISABLED]",
                                         "  bit_rate_code = 0 (0x00) <5 bits> [32 kbit/s]",
                                         "  reserved = 0 (0x00) <5 bits>",
                                     }));

    // What ffmpeg writes for 48 kHz 5.1 at 384 kbit/s: 10 3d c0.
    const Bytes source = box("dac3", u8s({0x10, 0x3D, 0xC0}));
    // In bits 10 3d c0 is 00 01000 000 111 1 01110 00000, which gives fscod 0, bsid 8, bsmod 0,
    // acmod 7, lfeon 1, bit_rate_code 14 and reserved 0.
    BoxUnder b("ac-3", source);
    ASSERT_EQ(b.failure, "");
    EXPECT_EQ(dumpLines(b.atom), (std::vector<std::string>{
                                     " type = dac3",
                                     "  fscod = 0 (0x0) <2 bits> [48 kHz]",
                                     "  bsid = 8 (0x08) <5 bits>",
                                     "  bsmod = 0 (0x0) <3 bits> [Main audio service: complete main (CM)]",
                                     "  acmod = 7 (0x7) <3 bits> [3/2 (L, C, R, SL, SR)]",
                                     "  lfeon = 1 (0x1) <1 bits> [ENABLED]",
                                     "  bit_rate_code = 14 (0x0e) <5 bits> [384 kbit/s]",
                                     "  reserved = 0 (0x00) <5 bits>",
                                 }));
    EXPECT_EQ(hex(b.write()), hex(source));

    // Values beyond the name tables (set through the properties).
    struct Case {
        const char* field;
        uint64_t value;
        const char* line;
    };
    // Some values do not fit their field, such as 9 in 2 bits or 12 in 3. The property keeps them
    // whole and the dump shows them, so the fallback texts can be reached; these boxes are not
    // written.
    const Case cases[] = {
        {"fscod", 1, "  fscod = 1 (0x1) <2 bits> [44.1 kHz]"},
        {"fscod", 3, "  fscod = 3 (0x3) <2 bits> [Reserved kHz]"},
        {"fscod", 9, "  fscod = 9 (0x9) <2 bits> [Invalid value kHz]"},
        {"bsmod", 1, "  bsmod = 1 (0x1) <3 bits> [Main audio srrvice: music and effects (ME)]"},
        {"acmod", 12, "  acmod = 12 (0xc) <3 bits> [Invalid value]"},
        {"bit_rate_code", 18, "  bit_rate_code = 18 (0x12) <5 bits> [640 kbit/s]"},
        {"bit_rate_code", 19, "  bit_rate_code = 19 (0x13) <5 bits> [0 kbit/s]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new box for each case, so that a value set by an earlier one cannot show in the dump.
        NewBox d("ac-3", "dac3");
        static_cast<MP4IntegerProperty*>(d.property(std::string("dac3.") + c.field))->SetValue(c.value);
        const std::vector<std::string> lines = dumpLines(d.atom);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end());
    }
}

TEST(Ac3Entry, ReadsItsFieldsAndWritesBack) {
    const Bytes source =
        box("ac-3", cat({fill(6), u16(1), fill(8), u16(2), u16(16), fill(4), u16(48000), fill(2),
                         box("dac3", u8s({0x10, 0x3D, 0xC0})), box("btrt", u32s({0, 384000, 384000}))}));
    BoxUnder b("stsd", source);
    ASSERT_EQ(b.failure, "");
    // Here the rate is a plain 16-bit integer, unlike the fixed-point timeScale of the other sound
    // entries, so 48000 is compared without a shift.
    EXPECT_EQ(b.integer("ac-3.samplingRate"), 48000u);
    EXPECT_EQ(b.integer("ac-3.channelCount"), 2u);
    EXPECT_EQ(b.integer("ac-3.dac3.acmod"), 7u);
    EXPECT_EQ(hex(b.write()), hex(source));
}

}  // namespace
