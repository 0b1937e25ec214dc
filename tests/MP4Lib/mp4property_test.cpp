// The property family: golden bytes of every kind, look-up by name and path,
// read-only and implicit flags, dump lines, and the checks that keep counts and
// sizes read from a file from sizing allocations beyond the bytes left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "bytes.h"
#include "failureOf.h"
#include "libraryFile.h"
#include "librarySource.h"
#include "logCapture.h"

using namespace kelvane::test;
using namespace mp4lib::impl;
using mp4lib::platform::io::File;

namespace {

using Props = std::vector<std::unique_ptr<MP4Property>>;

// The cast is unchecked, so T must be the kind that the case's make function put at position i.
template <typename T>
T& as(Props& props, size_t i) {
    return static_cast<T&>(*props[i]);
}

// A descriptor with one 8-bit field "value".
class TestDescriptor : public MP4Descriptor {
public:
    // One byte of content is enough to tell descriptors apart, and it makes the encoded length 1
    // wherever these descriptors appear in the expected bytes below.
    TestDescriptor(MP4Atom& atom, uint8_t tag) : MP4Descriptor(atom, tag) {
        AddProperty(new MP4Integer8Property(atom, "value"));
    }
};

// A descriptor list that makes TestDescriptors for every tag.
class TestDescriptorList : public MP4DescriptorProperty {
public:
    using MP4DescriptorProperty::MP4DescriptorProperty;
    // The list calls this both when it reads a tag and when a descriptor is added. No tag is
    // refused here, so the range checks seen in the tests come from the list itself.
    MP4Descriptor* CreateDescriptor(MP4Atom& atom, uint8_t tag) override { return new TestDescriptor(atom, tag); }
};

// Looks up a path and hands back the integer property behind it. The type test relies on the
// integer kinds having the enum values up to Integer64Property. Callers who care about the value
// index pass pIndex, and the others get a local one that is thrown away.
MP4IntegerProperty& integerPropertyAt(MP4Property& root, const char* path, uint32_t* pIndex = nullptr) {
    MP4Property* p = nullptr;
    uint32_t index = 0;
    EXPECT_TRUE(root.FindProperty(path, &p, pIndex ? pIndex : &index)) << path;
    EXPECT_TRUE(p && p->GetType() <= Integer64Property) << path;
    return *static_cast<MP4IntegerProperty*>(p);
}

// Bit fields may end in the middle of a byte. The padding call completes that byte with zero bits;
// without it the last bits would not have reached the output when the bytes are collected.
void writeAll(Props& props, MP4File& file) {
    for (auto& p : props) p->Write(file);
    file.PadWriteBits(0);
}

// The counterpart of the padding in writeAll: bits left over in the last byte are dropped, so the
// next read starts on a byte boundary and nothing carries over.
void readAll(Props& props, MP4File& file) {
    for (auto& p : props) p->Read(file);
    file.FlushReadBits();
}

// Writes with no file behind the MP4File. DisableMemoryBuffer hands the buffer and its length to
// the caller, so the bytes are copied out and the buffer is released with MP4Free.
Bytes toMemory(Props& props) {
    MP4File file;
    file.EnableMemoryBuffer();
    writeAll(props, file);
    uint8_t* buffer = nullptr;
    uint64_t count = 0;
    file.DisableMemoryBuffer(&buffer, &count);
    Bytes bytes(buffer, buffer + count);
    MP4Free(buffer);
    return bytes;
}

// Writing starts at offset 1, behind a marker byte, so that a property which ignored the current
// position would give different bytes. The marker is cut off before the result is returned.
Bytes toFile(Props& props) {
    ScratchFile f({0xEE});
    f.file.SetPosition(1);
    writeAll(props, f.file);
    Bytes all = f.contents();
    return Bytes(all.begin() + 1, all.end());
}

// One property kind with its encoding. make is called again for each pass, so a pass never sees
// values left by an earlier one. Properties that need a length or a count before they can be read
// get it in make and not in set.
struct GoldenCase {
    const char* name;
    std::function<Props(MP4Atom&)> make;  // fresh properties, shaped for reading
    std::function<void(Props&)> set;      // values to write; null: checked by reading and rewriting only
    Bytes bytes;
    std::function<void(Props&)> check;  // values after reading
};

// Builds a list with a single property. Props holds unique_ptr and therefore cannot be filled from
// an initializer list, which would have to copy.
template <typename T, typename... Args>
Props one(Args&&... args) {
    Props props;
    props.emplace_back(new T(std::forward<Args>(args)...));
    return props;
}

// The long string is captured by value in the lambdas that use it, because they run after this
// function has returned.
std::vector<GoldenCase> goldenCases() {
    const std::string s300(300, 'x');
    return {
        {"8-bit",
         [](MP4Atom& a) { return one<MP4Integer8Property>(a, "v"); },
         [](Props& p) { as<MP4Integer8Property>(p, 0).SetValue(0xAB); },
         {0xAB},
         [](Props& p) { EXPECT_EQ(as<MP4Integer8Property>(p, 0).GetValue(), 0xAB); }},
        {"16-bit",
         [](MP4Atom& a) { return one<MP4Integer16Property>(a, "v"); },
         [](Props& p) { as<MP4Integer16Property>(p, 0).SetValue(0x1234); },
         {0x12, 0x34},
         [](Props& p) { EXPECT_EQ(as<MP4Integer16Property>(p, 0).GetValue(), 0x1234); }},
        {"24-bit",
         [](MP4Atom& a) { return one<MP4Integer24Property>(a, "v"); },
         [](Props& p) { as<MP4Integer24Property>(p, 0).SetValue(0x123456); },
         {0x12, 0x34, 0x56},
         [](Props& p) { EXPECT_EQ(as<MP4Integer24Property>(p, 0).GetValue(), 0x123456u); }},
        {"32-bit",
         [](MP4Atom& a) { return one<MP4Integer32Property>(a, "v"); },
         [](Props& p) { as<MP4Integer32Property>(p, 0).SetValue(0xDEADBEEF); },
         {0xDE, 0xAD, 0xBE, 0xEF},
         [](Props& p) { EXPECT_EQ(as<MP4Integer32Property>(p, 0).GetValue(), 0xDEADBEEFu); }},
        {"64-bit",
         [](MP4Atom& a) { return one<MP4Integer64Property>(a, "v"); },
         [](Props& p) { as<MP4Integer64Property>(p, 0).SetValue(0x0102030405060708ull); },
         {1, 2, 3, 4, 5, 6, 7, 8},
         [](Props& p) { EXPECT_EQ(as<MP4Integer64Property>(p, 0).GetValue(), 0x0102030405060708ull); }},
        {"bit fields share bytes",
         [](MP4Atom& a) {
             // The fields are packed from the high bit down: 5 is 101, 1 in two bits is 01, and
             // eleven one bits follow. Together that is 10101111 11111111, or AF FF, with no
             // padding between the fields.
             Props p;
             p.emplace_back(new MP4BitfieldProperty(a, "a", 3));
             p.emplace_back(new MP4BitfieldProperty(a, "b", 2));
             p.emplace_back(new MP4BitfieldProperty(a, "c", 11));
             return p;
         },
         [](Props& p) {
             as<MP4BitfieldProperty>(p, 0).SetValue(5);
             as<MP4BitfieldProperty>(p, 1).SetValue(1);
             as<MP4BitfieldProperty>(p, 2).SetValue(0xFFFF);  // only the low 11 bits are written
         },
         {0xAF, 0xFF},
         [](Props& p) {
             EXPECT_EQ(as<MP4BitfieldProperty>(p, 0).GetValue(), 5u);
             EXPECT_EQ(as<MP4BitfieldProperty>(p, 1).GetValue(), 1u);
             EXPECT_EQ(as<MP4BitfieldProperty>(p, 2).GetValue(), 0x7FFu);
         }},
        {"bit field padded to the byte",
         [](MP4Atom& a) { return one<MP4BitfieldProperty>(a, "a", 3); },
         [](Props& p) { as<MP4BitfieldProperty>(p, 0).SetValue(5); },
         {0xA0},
         [](Props& p) { EXPECT_EQ(as<MP4BitfieldProperty>(p, 0).GetValue(), 5u); }},
        {"float",
         [](MP4Atom& a) { return one<MP4Float32Property>(a, "f"); },
         [](Props& p) { as<MP4Float32Property>(p, 0).SetValue(1.0f); },
         {0x3F, 0x80, 0x00, 0x00},
         [](Props& p) { EXPECT_EQ(as<MP4Float32Property>(p, 0).GetValue(), 1.0f); }},
        {"float as 8.8",
         [](MP4Atom& a) {
             // The format is part of make because reading needs it too: the field then takes two
             // bytes and not four. 1.5 times 256 is 384, which is 01 80.
             Props p = one<MP4Float32Property>(a, "volume");
             as<MP4Float32Property>(p, 0).SetFixed16Format();
             return p;
         },
         [](Props& p) { as<MP4Float32Property>(p, 0).SetValue(1.5f); },
         {0x01, 0x80},
         [](Props& p) { EXPECT_EQ(as<MP4Float32Property>(p, 0).GetValue(), 1.5f); }},
        {"float as 16.16",
         [](MP4Atom& a) {
             // Here the field keeps four bytes but holds value times 65536. 1920 is 0x0780, so the
             // upper half is 07 80 and the fraction is zero.
             Props p = one<MP4Float32Property>(a, "width");
             as<MP4Float32Property>(p, 0).SetFixed32Format();
             return p;
         },
         [](Props& p) { as<MP4Float32Property>(p, 0).SetValue(1920.0f); },
         {0x07, 0x80, 0x00, 0x00},
         [](Props& p) { EXPECT_EQ(as<MP4Float32Property>(p, 0).GetValue(), 1920.0f); }},
        {"float with both fixed forms takes 8.8",
         [](MP4Atom& a) {
             // The order of the two calls does not favour the later one: the 16-bit form wins
             // although the 32-bit form is set after it.
             Props p = one<MP4Float32Property>(a, "f");
             as<MP4Float32Property>(p, 0).SetFixed16Format();
             as<MP4Float32Property>(p, 0).SetFixed32Format();
             return p;
         },
         [](Props& p) { as<MP4Float32Property>(p, 0).SetValue(1.5f); },
         {0x01, 0x80},
         [](Props& p) { EXPECT_EQ(as<MP4Float32Property>(p, 0).GetValue(), 1.5f); }},
        {"NUL-terminated string",
         [](MP4Atom& a) { return one<MP4StringProperty>(a, "s"); },
         [](Props& p) { as<MP4StringProperty>(p, 0).SetValue("abc"); },
         {'a', 'b', 'c', 0},
         [](Props& p) { EXPECT_STREQ(as<MP4StringProperty>(p, 0).GetValue(), "abc"); }},
        {"unset string is one zero byte",
         [](MP4Atom& a) { return one<MP4StringProperty>(a, "s"); },
         [](Props&) {},
         {0},
         [](Props& p) { EXPECT_STREQ(as<MP4StringProperty>(p, 0).GetValue(), ""); }},
        {"counted string",
         [](MP4Atom& a) { return one<MP4StringProperty>(a, "title", true); },
         [](Props& p) { as<MP4StringProperty>(p, 0).SetValue("hello"); },
         {5, 'h', 'e', 'l', 'l', 'o'},
         [](Props& p) { EXPECT_STREQ(as<MP4StringProperty>(p, 0).GetValue(), "hello"); }},
        {"counted string with expanded count",
         [](MP4Atom& a) {
             // A count above 254 does not fit one byte here. It is written as a run of FF bytes
             // and a remainder that are added up: 300 is 255 + 45, hence FF 2D in front of the
             // characters.
             Props p = one<MP4StringProperty>(a, "s", true);
             as<MP4StringProperty>(p, 0).SetExpandedCountedFormat(true);
             return p;
         },
         [s300](Props& p) { as<MP4StringProperty>(p, 0).SetValue(s300.c_str()); },
         concat({0xFF, 0x2D}, Bytes(300, 'x')),
         [s300](Props& p) { EXPECT_EQ(std::string(as<MP4StringProperty>(p, 0).GetValue()), s300); }},
        {"counted string in a fixed field",
         [](MP4Atom& a) {
             // The fixed length covers the whole field with its count byte: 1 for the count, 5
             // characters and 26 zeros make 32. A reader therefore has to skip the rest of the
             // field, which the position check in the test confirms.
             Props p = one<MP4StringProperty>(a, "compressorName", true);
             as<MP4StringProperty>(p, 0).SetFixedLength(32);
             return p;
         },
         [](Props& p) { as<MP4StringProperty>(p, 0).SetValue("H.264"); },
         concat({5, 'H', '.', '2', '6', '4'}, Bytes(26, 0)),
         [](Props& p) { EXPECT_STREQ(as<MP4StringProperty>(p, 0).GetValue(), "H.264"); }},
        {"fixed-length string",
         [](MP4Atom& a) {
             // Six characters are given to a field of four. The surplus is dropped and no
             // terminator is written, yet the value read back is a proper C string.
             Props p = one<MP4StringProperty>(a, "majorBrand");
             as<MP4StringProperty>(p, 0).SetFixedLength(4);
             return p;
         },
         [](Props& p) { as<MP4StringProperty>(p, 0).SetValue("abcdef"); },
         {'a', 'b', 'c', 'd'},
         [](Props& p) { EXPECT_STREQ(as<MP4StringProperty>(p, 0).GetValue(), "abcd"); }},
        {"strings in array mode",
         [](MP4Atom& a) {
             // The strings have no terminator and no stored count in the box. The length of 4 and
             // the count of 2 must both be set before reading, since nothing in the bytes tells
             // where one string ends or how many there are.
             Props p = one<MP4StringProperty>(a, "compatibleBrands", false, false, true);
             as<MP4StringProperty>(p, 0).SetFixedLength(4);
             as<MP4StringProperty>(p, 0).SetCount(2);
             return p;
         },
         [](Props& p) {
             as<MP4StringProperty>(p, 0).SetValue("mp42", 0);
             as<MP4StringProperty>(p, 0).SetValue("isom", 1);
         },
         {'m', 'p', '4', '2', 'i', 's', 'o', 'm'},
         [](Props& p) {
             EXPECT_STREQ(as<MP4StringProperty>(p, 0).GetValue(0), "mp42");
             EXPECT_STREQ(as<MP4StringProperty>(p, 0).GetValue(1), "isom");
         }},
        {"two-byte characters with zero bytes survive a rewrite",
         [](MP4Atom& a) { return one<MP4StringProperty>(a, "keyword", true, true); },
         nullptr,
         {2, 0x00, 'A', 0x00, 'B'},
         [](Props& p) {
             // The count of 2 is in characters, so four bytes follow it. Since the value itself
             // contains zero bytes, it is compared over a known length of 5, the terminator
             // included, and not as a C string. For the same reason the case has no set function.
             const char* v = as<MP4StringProperty>(p, 0).GetValue();
             EXPECT_EQ(Bytes(v, v + 5), (Bytes{0, 'A', 0, 'B', 0}));
         }},
        {"'ohdr' string",
         [](MP4Atom& a) {
             // This kind writes its characters without a terminator, so the length has to be known
             // beforehand.
             Props p = one<OhdrMP4StringProperty>(a, "ContentID");
             as<OhdrMP4StringProperty>(p, 0).SetFixedLength(3);
             return p;
         },
         [](Props& p) { as<OhdrMP4StringProperty>(p, 0).SetValue("xyz"); },
         {'x', 'y', 'z'},
         [](Props& p) { EXPECT_STREQ(as<OhdrMP4StringProperty>(p, 0).GetValue(), "xyz"); }},
        {"bytes",
         [](MP4Atom& a) { return one<MP4BytesProperty>(a, "data", 3); },
         [](Props& p) {
             const uint8_t v[] = {0x41, 0x00, 0x7F};
             as<MP4BytesProperty>(p, 0).SetValue(v, 3);
         },
         {0x41, 0x00, 0x7F},
         [](Props& p) {
             EXPECT_EQ(as<MP4BytesProperty>(p, 0).GetValueSize(), 3u);
             // The comparison treats the stored bytes as text that ends at the first zero. The
             // value counts as "A" and differs from the three-character string, although the bytes
             // are the same.
             EXPECT_FALSE(as<MP4BytesProperty>(p, 0).CompareToString(std::string("A\0\x7f", 3)));
         }},
        {"language code",
         [](MP4Atom& a) { return one<MP4LanguageCodeProperty>(a, "language", bmff::ILC_UND); },
         [](Props& p) { as<MP4LanguageCodeProperty>(p, 0).SetValue(bmff::ILC_ENG); },
         {0x15, 0xC7},
         [](Props& p) { EXPECT_EQ(as<MP4LanguageCodeProperty>(p, 0).GetValue(), bmff::ILC_ENG); }},
        {"basic type",
         [](MP4Atom& a) { return one<MP4BasicTypeProperty>(a, "typeCode", itmf::BT_IMPLICIT); },
         [](Props& p) { as<MP4BasicTypeProperty>(p, 0).SetValue(itmf::BT_INTEGER); },
         {0x15},
         [](Props& p) { EXPECT_EQ(as<MP4BasicTypeProperty>(p, 0).GetValue(), itmf::BT_INTEGER); }},
        {"implicit property takes no bytes",
         [](MP4Atom& a) {
             // The first property is marked before any reading or writing. On output its value 7
             // leaves no trace, and on input it keeps its initial 0 while the next property takes
             // the very first byte.
             Props p;
             p.emplace_back(new MP4Integer16Property(a, "skipped"));
             p.emplace_back(new MP4Integer8Property(a, "v"));
             p[0]->SetImplicit();
             return p;
         },
         [](Props& p) {
             as<MP4Integer16Property>(p, 0).SetValue(7);
             as<MP4Integer8Property>(p, 1).SetValue(9);
         },
         {0x09},
         [](Props& p) {
             EXPECT_EQ(as<MP4Integer16Property>(p, 0).GetValue(), 0);
             EXPECT_EQ(as<MP4Integer8Property>(p, 1).GetValue(), 9);
         }},
        {"table",
         [](MP4Atom& a) {
             Props p;
             // The table keeps a pointer to the count, so the count is made first, and it is
             // placed ahead of the table because its value must have been read before the table
             // knows how many rows follow.
             auto* count = new MP4Integer32Property(a, "entryCount");
             auto* table = new MP4TableProperty(a, "entries", count);
             table->AddProperty(new MP4Integer16Property(a, "id"));
             table->AddProperty(new MP4StringProperty(a, "name", true));
             p.emplace_back(count);
             p.emplace_back(table);
             return p;
         },
         [](Props& p) {
             auto& table = as<MP4TableProperty>(p, 1);
             // Values are added column by column, but the bytes come out row by row: id 1 with
             // "a", then id 2 with "bc", each name behind its own count byte.
             static_cast<MP4Integer16Property*>(table.GetProperty(0))->AddValue(1);
             static_cast<MP4Integer16Property*>(table.GetProperty(0))->AddValue(2);
             static_cast<MP4StringProperty*>(table.GetProperty(1))->AddValue("a");
             static_cast<MP4StringProperty*>(table.GetProperty(1))->AddValue("bc");
             // Attaching the table has made the count read-only, so SetValue would throw. The
             // typed increment is not subject to that mark. It must agree with the number of
             // values in the first column, or Write fails.
             as<MP4Integer32Property>(p, 0).IncrementValue(2);
         },
         {0, 0, 0, 2, 0, 1, 1, 'a', 0, 2, 2, 'b', 'c'},
         [](Props& p) {
             auto& table = as<MP4TableProperty>(p, 1);
             EXPECT_EQ(table.GetCount(), 2u);
             auto* ids = static_cast<MP4Integer16Property*>(table.GetProperty(0));
             auto* names = static_cast<MP4StringProperty*>(table.GetProperty(1));
             ASSERT_EQ(ids->GetCount(), 2u);
             ASSERT_EQ(names->GetCount(), 2u);
             EXPECT_EQ(ids->GetValue(1), 2);
             EXPECT_STREQ(names->GetValue(1), "bc");
         }},
        {"size table",
         [](MP4Atom& a) {
             Props p;
             // The first column holds the size of the value in the second. On reading, each length
             // is taken first and the unit is sized by it: 00 02 leads to AB CD, and 00 01 to EF.
             auto* count = new MP4Integer8Property(a, "numOfPictureParameterSets");
             auto* table = new SizeTableProperty(a, "pictureEntries", count);
             table->AddProperty(new MP4Integer16Property(a, "pictureParameterSetLength"));
             table->AddProperty(new MP4BytesProperty(a, "pictureParameterSetNALUnit"));
             p.emplace_back(count);
             p.emplace_back(table);
             return p;
         },
         [](Props& p) {
             auto& table = as<SizeTableProperty>(p, 1);
             const uint8_t first[] = {0xAB, 0xCD}, second[] = {0xEF};
             static_cast<MP4Integer16Property*>(table.GetProperty(0))->AddValue(2);
             static_cast<MP4BytesProperty*>(table.GetProperty(1))->AddValue(first, 2);
             static_cast<MP4Integer16Property*>(table.GetProperty(0))->AddValue(1);
             static_cast<MP4BytesProperty*>(table.GetProperty(1))->AddValue(second, 1);
             as<MP4Integer8Property>(p, 0).IncrementValue(2);
         },
         {2, 0, 2, 0xAB, 0xCD, 0, 1, 0xEF},
         [](Props& p) {
             auto* units = static_cast<MP4BytesProperty*>(as<SizeTableProperty>(p, 1).GetProperty(1));
             ASSERT_EQ(units->GetCount(), 2u);
             EXPECT_EQ(units->GetValueSize(0), 2u);
             EXPECT_EQ(units->GetValueSize(1), 1u);
         }},
        {"half-size table",
         [](MP4Atom& a) {
             Props p;
             // The count is in samples, while each byte of the table serves two of them. Three
             // samples need (3 + 1) / 2 = 2 bytes, which is why GetCount of the table gives 2 and
             // not 3.
             auto* count = new MP4Integer32Property(a, "sampleCount");
             auto* table = new MP4HalfSizeTableProperty(a, "entries", count);
             table->AddProperty(new MP4Integer8Property(a, "entrySize"));
             p.emplace_back(count);
             p.emplace_back(table);
             return p;
         },
         [](Props& p) {
             auto& table = as<MP4HalfSizeTableProperty>(p, 1);
             static_cast<MP4Integer8Property*>(table.GetProperty(0))->AddValue(0x12);
             static_cast<MP4Integer8Property*>(table.GetProperty(0))->AddValue(0x30);
             as<MP4Integer32Property>(p, 0).IncrementValue(3);  // three samples in two entries
         },
         {0, 0, 0, 3, 0x12, 0x30},
         [](Props& p) {
             EXPECT_EQ(as<MP4HalfSizeTableProperty>(p, 1).GetCount(), 2u);
             EXPECT_EQ(as<MP4HalfSizeTableProperty>(p, 1).GetProperty(0)->GetCount(), 2u);
         }},
        {"descriptor list",
         [](MP4Atom& a) { return one<TestDescriptorList>(a, "esIds", 3, 3, false, false); },
         [](Props& p) {
             // Each descriptor is written as its tag, a length spread over four bytes as 80 80 80
             // 01, and one value byte. The descriptors must be added before their fields can be
             // reached through esIds[0] and esIds[1].
             auto& list = as<TestDescriptorList>(p, 0);
             list.AddDescriptor(3);
             list.AddDescriptor(3);
             integerPropertyAt(list, "esIds[0].value").SetValue(0x2A);
             integerPropertyAt(list, "esIds[1].value").SetValue(0x07);
         },
         {0x03, 0x80, 0x80, 0x80, 0x01, 0x2A, 0x03, 0x80, 0x80, 0x80, 0x01, 0x07},
         [](Props& p) {
             auto& list = as<TestDescriptorList>(p, 0);
             ASSERT_EQ(list.GetCount(), 2u);
             EXPECT_EQ(integerPropertyAt(list, "esIds[0].value").GetValue(), 0x2Au);
             EXPECT_EQ(integerPropertyAt(list, "esIds[1].value").GetValue(), 0x07u);
         }},
    };
}

}  // namespace

// Every property kind writes exactly its golden bytes and reads them back, at
// a file position and in memory-buffer mode; what was read writes back the
// same bytes.
TEST(Property, KindsWriteAndReadGoldenBytes) {
    ScratchFile home;
    // One more byte after the golden ones lets the position checks tell a reader that goes too far
    // from one that stops at the end of the input.
    const Bytes trailer = {0x00};
    for (const GoldenCase& c : goldenCases()) {
        SCOPED_TRACE(c.name);
        // Cases without a set function skip the writing pass. Their output is covered by writing
        // back what the two reading passes took in.
        if (c.set) {
            Props props = c.make(home.atom);
            c.set(props);
            EXPECT_EQ(hex(toFile(props)), hex(c.bytes));
            EXPECT_EQ(hex(toMemory(props)), hex(c.bytes));
        }
        {
            // The input starts behind the marker byte at offset 1, so the end position must be 1
            // plus the length of the golden bytes. The file is opened for reading, so the
            // properties are rewritten into memory.
            ScratchFile f(concat(concat({0xEE}, c.bytes), trailer), File::MODE_READ);
            f.file.SetPosition(1);
            Props props = c.make(home.atom);
            readAll(props, f.file);
            EXPECT_EQ(f.file.GetPosition(), 1 + c.bytes.size());
            c.check(props);
            EXPECT_EQ(hex(toMemory(props)), hex(c.bytes));
        }
        {
            // The same input without a file: positions now count from 0, and the values read from
            // memory are written to a real file, which crosses the two modes the other way round
            // from the pass above.
            Bytes input = concat(c.bytes, trailer);
            MP4File file;
            file.EnableMemoryBuffer(input.data(), input.size());
            Props props = c.make(home.atom);
            readAll(props, file);
            EXPECT_EQ(file.GetPosition(), c.bytes.size());
            file.DisableMemoryBuffer();
            c.check(props);
            EXPECT_EQ(hex(toFile(props)), hex(c.bytes));
        }
    }
}

// ---- Look-up ----------------------------------------------------------------------

class PropertyLog : public LogStateTest {
protected:
    // The messages logged by fn at the given level (callback installed).
    std::vector<std::string> logged(MP4LogLevel level, const std::function<void()>& fn) {
        // Taking the records once before the call empties the recorder, so messages from building
        // the fixtures, or from an earlier call, do not end up in the result.
        MP4LogSetLevel(level);
        MP4SetLogCallback(Recorder::callback);
        Recorder::take();
        fn();
        std::vector<std::string> lines;
        for (auto& r : Recorder::take()) lines.push_back(r.message);
        return lines;
    }
};

// Names match without regard to case, as "TimeScale" finds timeScale. A scalar takes no index and
// has no members, so a bracket, a further path part, a shorter name and a null name all miss, and
// a miss leaves the result pointer untouched.
TEST_F(PropertyLog, ScalarAnswersToItsBareName) {
    ScratchFile f;
    MP4Integer32Property timeScale(f.atom, "timeScale");
    MP4Property* found = nullptr;
    // 77 is a marker that no look-up here would produce. If it is still there afterwards, the
    // look-up did not write the index.
    uint32_t index = 77;
    auto lines = logged(MP4_LOG_VERBOSE1, [&] { EXPECT_TRUE(timeScale.FindProperty("TimeScale", &found, &index)); });
    EXPECT_EQ(found, &timeScale);
    EXPECT_EQ(index, 77u);  // left as the caller set it
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "\"" + f.path + "\": FindProperty: matched TimeScale");

    found = nullptr;
    EXPECT_FALSE(timeScale.FindProperty("timeScale[0]", &found, &index));
    EXPECT_FALSE(timeScale.FindProperty("timeScale.x", &found, &index));
    EXPECT_FALSE(timeScale.FindProperty("time", &found, &index));
    EXPECT_FALSE(timeScale.FindProperty(nullptr, &found, &index));
    EXPECT_EQ(found, nullptr);
}

TEST(Property, TablePaths) {
    ScratchFile f;
    MP4Integer32Property count(f.atom, "entryCount");
    MP4TableProperty table(f.atom, "entries", &count);
    auto* trackId = new MP4Integer32Property(f.atom, "trackId");
    // Adding the column empties it, so the two values added next are rows 0 and 1. The count is
    // then raised by hand to 2, and it is this count that bounds the index in a path.
    table.AddProperty(trackId);
    trackId->AddValue(5);
    trackId->AddValue(6);
    count.IncrementValue(2);

    MP4Property* found = nullptr;
    uint32_t index = 77;
    EXPECT_TRUE(table.FindProperty("entries[1].trackId", &found, &index));
    EXPECT_EQ(found, trackId);
    EXPECT_EQ(index, 1u);

    index = 77;
    // Without brackets the column itself is found and the index keeps the caller's value. A caller
    // who wants row 0 has to set the index before the look-up.
    EXPECT_TRUE(table.FindProperty("entries.trackId", &found, &index));
    EXPECT_EQ(found, trackId);
    EXPECT_EQ(index, 77u);

    EXPECT_TRUE(table.FindProperty("entries", &found, &index));
    EXPECT_EQ(found, &table);

    found = nullptr;
    EXPECT_FALSE(table.FindProperty("entries[2].trackId", &found, &index));  // equal to the count
    EXPECT_FALSE(table.FindProperty("entries[0]", &found, &index));          // an entry is no property
    EXPECT_FALSE(table.FindProperty("entries[0].other", &found, &index));
    EXPECT_FALSE(table.FindProperty("other.trackId", &found, &index));
    EXPECT_EQ(found, nullptr);
}

TEST(Property, DescriptorListPaths) {
    ScratchFile f;
    TestDescriptorList named(f.atom, "esIds", 0x0E, 0x0E, false, false);
    named.AddDescriptor(0x0E);
    named.AddDescriptor(0x0E);
    // Only the second descriptor gets a value. The first keeps 0, so the value found tells which
    // of the two the path led to.
    integerPropertyAt(named, "esIds[1].value").SetValue(9);

    MP4Property* found = nullptr;
    uint32_t index = 77;
    EXPECT_TRUE(named.FindProperty("esIds.value", &found, &index));  // the first descriptor that has it
    EXPECT_EQ(static_cast<MP4Integer8Property*>(found)->GetValue(), 0);
    EXPECT_TRUE(named.FindProperty("esIds[1].value", &found, &index));
    EXPECT_EQ(static_cast<MP4Integer8Property*>(found)->GetValue(), 9);
    EXPECT_EQ(index, 77u);  // the descriptor number is no value index
    EXPECT_TRUE(named.FindProperty("esIds", &found, &index));
    EXPECT_EQ(found, &named);
    EXPECT_FALSE(named.FindProperty("esIds[2].value", &found, &index));
    EXPECT_FALSE(named.FindProperty("esIds[1]", &found, &index));
    EXPECT_FALSE(named.FindProperty("value", &found, &index));

    // A list without a name lets the path go straight to its descriptors.
    TestDescriptorList unnamed(f.atom, nullptr, 3);
    // With a null name the path starts at the descriptor's own fields. The named list above
    // refuses the same bare "value".
    unnamed.AddDescriptor(3);
    EXPECT_TRUE(unnamed.FindProperty("value", &found, &index));
    EXPECT_FALSE(unnamed.FindProperty("other", &found, &index));
}

// ---- Flags and values ---------------------------------------------------------------

TEST(Property, ReadOnlyRefusesSetValueOnly) {
    ScratchFile f;
    MP4Integer32Property count(f.atom, "entryCount");
    count.SetReadOnly();
    auto x = thrownBy([&] { count.SetValue(5); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "property is read-only: entryCount");
    EXPECT_EQ(errnoOf(*x), EACCES);
    // The function name and the source file travel with the exception. The path is passed through
    // librarySource before it is compared.
    EXPECT_EQ(x->function, "SetValue");
    EXPECT_EQ(librarySource(x->file), "src/mp4property.cpp");

    // The other value operations still change it; the width-independent
    // increment goes through SetValue and is refused.
    count.AddValue(3);
    // The property starts with one value, 0. AddValue puts 3 at index 1, the increment by 4 makes
    // it 7, and deleting index 0 leaves the 7 as the single value.
    count.IncrementValue(4, 1);
    EXPECT_EQ(count.GetValue(1), 7u);
    count.DeleteValue(0);
    EXPECT_EQ(count.GetCount(), 1u);
    // The cast selects the IncrementValue of the base class, which works for any integer width and
    // has a different effect here from the typed one used above.
    EXPECT_TRUE(thrownBy([&] { static_cast<MP4IntegerProperty&>(count).IncrementValue(1, 0); }));
    EXPECT_TRUE(thrownBy([&] { static_cast<MP4IntegerProperty&>(count).SetValue(1, 0); }));
    EXPECT_EQ(count.GetValue(0), 7u);

    // Reading from the file changes it too.
    Bytes input = {0, 0, 0, 9};
    MP4File file;
    file.EnableMemoryBuffer(input.data(), input.size());
    // Read stores what the file says whatever the mark. Without that, a table's count, which is
    // read-only, could never be loaded.
    count.Read(file);
    file.DisableMemoryBuffer();
    EXPECT_EQ(count.GetValue(), 9u);

    MP4Float32Property volume(f.atom, "volume");
    volume.SetReadOnly();
    x = thrownBy([&] { volume.SetValue(1.0f); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "property is read-only: volume");

    MP4StringProperty name(f.atom, "name");
    name.SetReadOnly();
    x = thrownBy([&] { name.SetValue("x"); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "property nameis read-only");
    EXPECT_EQ(errnoOf(*x), EACCES);

    MP4BytesProperty reserved(f.atom, "reserved", 4);
    reserved.SetReadOnly();
    // The refusal comes before the size is touched, so the four bytes of the value are still
    // there.
    x = thrownBy([&] { reserved.SetValue(nullptr, 0); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "property reservedis read-only");
    EXPECT_EQ(reserved.GetValueSize(), 4u);
}

// The one way the library changes a field the outside may not set: the mark
// is lifted for the change and comes back as it was, also after a failure.
TEST(Property, ReadOnlyLiftAndCounts) {
    ScratchFile f;
    MP4Integer16Property count(f.atom, "entryCount");
    count.SetReadOnly();
    // The 16-bit count goes from 0 to 3 and then to 2. Taking away 3 more gives -1, which is
    // 0xFFFF at this width, so the caller has to keep the count from dropping below zero.
    adjustCount(count, 3);
    adjustCount(count, -1);
    EXPECT_EQ(count.GetValue(), 2u);
    EXPECT_TRUE(count.IsReadOnly());
    adjustCount(count, -3);  // wraps at the width
    EXPECT_EQ(count.GetValue(), 0xFFFFu);

    // The lift lives inside the lambda, so the exception from SetValue leaves its scope and its
    // destructor puts the mark back before thrownBy returns.
    auto x = thrownBy([&] {
        ReadOnlyLift lift(count);
        count.SetValue(1, 5);  // no value 5
    });
    EXPECT_TRUE(x);
    EXPECT_TRUE(count.IsReadOnly());
    EXPECT_TRUE(thrownBy([&] { count.SetValue(1); }));

    MP4Integer8Property plain(f.atom, "plain");
    {
        // The lift restores the earlier state and does not simply set the mark: a property that
        // was writable before stays writable.
        ReadOnlyLift lift(plain);
        plain.SetValue(4);
    }
    EXPECT_FALSE(plain.IsReadOnly());

    MP4BitfieldProperty bits(f.atom, "bits", 3);
    MP4StringProperty text(f.atom, "text");
    // The integer kinds, bit fields among them, come back as the same object. Other kinds and a
    // null pointer both give null, so a caller needs a single test.
    EXPECT_EQ(integerOrNull(&bits), &bits);
    EXPECT_EQ(integerOrNull(&plain), &plain);
    EXPECT_EQ(integerOrNull(&text), nullptr);
    EXPECT_EQ(integerOrNull(nullptr), nullptr);
}

TEST(Property, IntegerWidths) {
    ScratchFile f;
    // A 24-bit value keeps all 32 bits it is given; only the low 24 travel.
    MP4Integer24Property flags(f.atom, "flags");
    flags.SetValue(0x12345678);
    EXPECT_EQ(flags.GetValue(), 0x12345678u);
    Props props;
    props.emplace_back(new MP4Integer24Property(f.atom, "flags"));
    // toMemory works on a property list, so a second property with the same value stands in for
    // the one above. Its output of three bytes is then read into the first, where the top byte
    // 0x12 disappears.
    as<MP4Integer24Property>(props, 0).SetValue(0x12345678);
    const Bytes bytes = toMemory(props);
    EXPECT_EQ(hex(bytes), "34 56 78");
    Bytes input = bytes;
    MP4File file;
    file.EnableMemoryBuffer(input.data(), input.size());
    flags.Read(file);
    file.DisableMemoryBuffer();
    EXPECT_EQ(flags.GetValue(), 0x345678u);

    // The width-independent setter cuts to the width, the getter does not sign-extend.
    MP4Integer8Property byte(f.atom, "b");
    // The 32-bit argument 0x1FF loses its ninth bit and becomes 0xFF. Read through the base class
    // it is 255 and not -1.
    static_cast<MP4IntegerProperty&>(byte).SetValue(0x1FF);
    EXPECT_EQ(byte.GetValue(), 0xFF);
    EXPECT_EQ(static_cast<MP4IntegerProperty&>(byte).GetValue(), 255u);
    // 0xFF plus 2 is 0x101, of which the low 8 bits are 1. The decrease by 2 that follows gives -1
    // and so 0xFF again, this time through the base class.
    byte.IncrementValue(2);  // wraps at the width
    EXPECT_EQ(byte.GetValue(), 1);
    static_cast<MP4IntegerProperty&>(byte).IncrementValue(-2);
    EXPECT_EQ(byte.GetValue(), 0xFF);

    MP4Integer64Property big(f.atom, "big");
    // The property already has one value, 0. Inserting at index 0 moves it to index 1, and
    // deleting index 0 brings it back to the front.
    static_cast<MP4IntegerProperty&>(big).InsertValue(7, 0);
    EXPECT_EQ(big.GetCount(), 2u);
    EXPECT_EQ(big.GetValue(0), 7u);
    static_cast<MP4IntegerProperty&>(big).DeleteValue(0);
    EXPECT_EQ(big.GetValue(0), 0u);
    big.SetCount(3);
    EXPECT_EQ(big.GetValue(2), 0u);  // grown values are 0
    EXPECT_TRUE(thrownBy([&] { big.GetValue(3); }));

    // A bit field must have between 1 and 64 bits, the upper bound being the width of the integer
    // it is kept in. The constructor asserts both ends, so a bad width never gives a usable
    // object.
    auto x = thrownBy([&] { MP4BitfieldProperty(f.atom, "x", 0); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "assert failure: (numBits != 0)");
    EXPECT_EQ(x->function, "MP4BitfieldProperty");
    x = thrownBy([&] { MP4BitfieldProperty(f.atom, "x", 65); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "assert failure: (numBits <= 64)");
}

TEST(Property, StringValues) {
    ScratchFile f;
    MP4StringProperty brand(f.atom, "majorBrand");
    brand.SetFixedLength(4);
    // A fixed-length field must be filled in any case, so null is stored as an empty text. The
    // plain string below keeps null as null.
    brand.SetValue(nullptr);
    ASSERT_NE(brand.GetValue(), nullptr);  // an empty text, not unset
    EXPECT_STREQ(brand.GetValue(), "");

    MP4StringProperty s(f.atom, "s");
    s.SetValue("a");
    s.SetValue(nullptr);
    EXPECT_EQ(s.GetValue(), nullptr);
    // The string starts with one slot, so "b" lands at index 1, and growing the count to 3 adds a
    // null slot at index 2. Shrinking drops slots from the end.
    s.AddValue("b");
    s.SetCount(3);
    EXPECT_EQ(s.GetValue(2), nullptr);
    EXPECT_STREQ(s.GetValue(1), "b");
    s.SetCount(1);
    EXPECT_EQ(s.GetCount(), 1u);

    // A fixed length set after the value: the field is still exactly that long.
    Props props;
    props.emplace_back(new MP4StringProperty(f.atom, "late"));
    as<MP4StringProperty>(props, 0).SetValue("ab");
    as<MP4StringProperty>(props, 0).SetFixedLength(6);
    EXPECT_EQ(hex(toMemory(props)), "61 62 00 00 00 00");
    // An unset fixed-length value is written as zeros; an unset 'ohdr' string not at all.
    as<MP4StringProperty>(props, 0).SetCount(0);
    // Going down to 0 and back to 1 discards "ab" and leaves a fresh, unset slot. The fixed length
    // belongs to the property and not to the slot, so it survives.
    as<MP4StringProperty>(props, 0).SetCount(1);
    EXPECT_EQ(hex(toMemory(props)), "00 00 00 00 00 00");
    props.clear();
    props.emplace_back(new OhdrMP4StringProperty(f.atom, "RightsIssuerURL"));
    as<OhdrMP4StringProperty>(props, 0).SetFixedLength(6);
    EXPECT_EQ(hex(toMemory(props)), "");
}

TEST(Property, BytesValues) {
    ScratchFile f;
    MP4BytesProperty data(f.atom, "data", 4);
    // With a fixed size a shorter value overwrites the beginning and leaves the rest: "xy" over
    // "ABCD" gives "xyCD". A longer one is refused, and so is a direct change of the size.
    data.SetFixedSize(4);
    const uint8_t abcd[] = {'A', 'B', 'C', 'D'};
    data.SetValue(abcd, 4);
    const uint8_t xy[] = {'x', 'y'};
    data.SetValue(xy, 2);
    // The returned text is a fresh allocation with a terminator, and the caller releases it with
    // MP4Free.
    char* text = data.GetValueStringAlloc();
    EXPECT_STREQ(text, "xyCD");
    MP4Free(text);
    const uint8_t six[6] = {};
    auto x = thrownBy([&] { data.SetValue(six, 6); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "test.data value size 6 exceeds fixed value size 4");
    x = thrownBy([&] { data.SetValueSize(8); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "can't change size of fixed sized property");

    // Without a fixed size each value has its own length, which follows the last one set: index 2
    // goes from 4 to 6, back to 4, and then to 0 with a null pointer.
    MP4BytesProperty values(f.atom, "values");
    values.SetValue(abcd, 3);
    values.AddValue(six, 6);
    values.AddValue(abcd, 4);
    values.SetValue(six, 6, 2);
    values.SetValue(abcd, 4, 2);
    EXPECT_EQ(values.GetValueSize(2), 4u);
    values.SetValue(nullptr, 0, 2);
    EXPECT_EQ(values.GetValueSize(2), 0u);
    text = values.GetValueStringAlloc(2);
    EXPECT_STREQ(text, "");
    MP4Free(text);
    values.SetValue(abcd, 4, 2);
    values.SetValue(six, 6, 1);
    values.SetValueSize(10, 1);
    // The three values are 3, 10 and 4 bytes long when the size is fixed at 8. The first is
    // extended with zeros and the second is cut, and from then on no single value can be resized.
    values.SetFixedSize(8);
    EXPECT_EQ(values.GetValueSize(0), 8u);
    EXPECT_EQ(values.GetValueSize(1), 8u);
    EXPECT_TRUE(thrownBy([&] { values.SetValueSize(3, 0); }));

    // GetValue allocates the copy and reports its length through the second argument. The copy
    // belongs to the caller.
    uint8_t* copy = nullptr;
    uint32_t size = 0;
    values.GetValue(&copy, &size, 0);
    EXPECT_EQ(Bytes(copy, copy + size), (Bytes{'A', 'B', 'C', 0, 0, 0, 0, 0}));
    MP4Free(copy);
    // The value is now "ABC" and five zeros. As text it ends at the first zero, so it equals "ABC"
    // and differs from the full eight characters.
    EXPECT_FALSE(values.CompareToString(std::string("ABC\0\0\0\0\0", 8), 0));
    EXPECT_TRUE(values.CompareToString("ABC", 0));
}

// Bytes added when a value grows are zero, so nothing of the heap reaches the file.
TEST(Property, GrownBytesAreZero) {
    ScratchFile f;
    Props props;
    props.emplace_back(new MP4BytesProperty(f.atom, "value"));
    auto& value = as<MP4BytesProperty>(props, 0);
    const uint8_t abc[] = {'a', 'b', 'c'};
    value.SetValue(abc, 3);
    // The value grows by 4096 - 3 = 4093 bytes. The large block makes it likely that leftover heap
    // contents would show up if the new part were not cleared.
    value.SetValueSize(4096);
    const Bytes written = toMemory(props);
    ASSERT_EQ(written.size(), 4096u);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 3), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(std::count(written.begin() + 3, written.end(), 0), 4093);

    // A slot added by growing the count and never read writes zeros of its size.
    MP4BytesProperty slots(f.atom, "slots", 0, 5);
    // The last constructor argument is the size that later slots get. Slot 0 has the size 0 given
    // before it, while slot 1, made by growing the count, has 5 bytes.
    slots.SetCount(2);
    EXPECT_EQ(slots.GetValueSize(1), 5u);
    MP4File file;
    file.EnableMemoryBuffer();
    slots.Write(file, 1);
    uint8_t* buffer = nullptr;
    uint64_t count = 0;
    file.DisableMemoryBuffer(&buffer, &count);
    EXPECT_EQ(hex(Bytes(buffer, buffer + count)), "00 00 00 00 00");
    MP4Free(buffer);
}

TEST(Property, ImplicitPropertiesAreNotReadOrWritten) {
    ScratchFile f;
    Props props;
    props.emplace_back(new MP4Integer32Property(f.atom, "i"));
    props.emplace_back(new MP4Float32Property(f.atom, "f"));
    props.emplace_back(new MP4StringProperty(f.atom, "s"));
    props.emplace_back(new MP4BytesProperty(f.atom, "b", 4));
    props.emplace_back(new MP4BitfieldProperty(f.atom, "bits", 4));
    // After this loop readAll has nothing to consume: four bytes are offered and the position
    // stays at 0, and writing gives no output, not even a padding byte for the 4-bit field.
    for (auto& p : props) p->SetImplicit();
    Bytes input = {1, 2, 3, 4};
    MP4File file;
    file.EnableMemoryBuffer(input.data(), input.size());
    readAll(props, file);
    EXPECT_EQ(file.GetPosition(), 0u);
    file.DisableMemoryBuffer();
    EXPECT_EQ(hex(toMemory(props)), "");
    EXPECT_EQ(as<MP4Integer32Property>(props, 0).GetValue(), 0u);

    // The language code and basic type are read and written whatever the flag.
    props.clear();
    props.emplace_back(new MP4LanguageCodeProperty(f.atom, "language", bmff::ILC_UND));
    props.emplace_back(new MP4BasicTypeProperty(f.atom, "typeCode", itmf::BT_UTF8));
    for (auto& p : props) p->SetImplicit();
    // The first two bytes are the packed code for English and the third is the type code 0x0D. All
    // three are consumed, which shows that the implicit mark has no effect on these two kinds.
    Bytes eng = {0x15, 0xC7, 0x0D};
    file.EnableMemoryBuffer(eng.data(), eng.size());
    readAll(props, file);
    EXPECT_EQ(file.GetPosition(), 3u);
    file.DisableMemoryBuffer();
    EXPECT_EQ(as<MP4LanguageCodeProperty>(props, 0).GetValue(), bmff::ILC_ENG);
    EXPECT_EQ(as<MP4BasicTypeProperty>(props, 1).GetValue(), itmf::BT_JPEG);
    EXPECT_EQ(hex(toMemory(props)), "15 c7 0d");
}

// ---- Dump lines -------------------------------------------------------------------

TEST_F(PropertyLog, ScalarDumpLines) {
    ScratchFile f;
    MP4Integer16Property width(f.atom, "width");
    width.SetValue(640);
    // The first value stays and three zeros are added, so the value at index 3 can be dumped with
    // its own index.
    width.SetCount(4);
    width.SetValue(640, 3);
    MP4Integer8Property i8(f.atom, "i8");
    MP4Integer24Property i24(f.atom, "flags");
    i24.SetValue(0x10);
    MP4Integer32Property i32(f.atom, "i32");
    MP4Integer64Property i64(f.atom, "i64");
    i64.SetValue(1);
    MP4BitfieldProperty b3(f.atom, "b3", 3), b5(f.atom, "b5", 5), b64(f.atom, "b64", 64);
    b3.SetValue(5);
    b5.SetValue(31);
    b64.SetValue(~0ull);
    MP4Float32Property rate(f.atom, "rate");
    rate.SetValue(1.5f);
    MP4StringProperty name(f.atom, "name");
    name.SetValue("abc");
    name.AddValue("x");
    MP4LanguageCodeProperty lang(f.atom, "language", bmff::ILC_ENG);
    MP4BasicTypeProperty type(f.atom, "typeCode", static_cast<itmf::BasicType>(99));

    // The arguments of Dump are the indent, whether implicit properties are wanted, and the value
    // index. The index appears in brackets when it is not 0.
    auto lines = logged(MP4_LOG_VERBOSE2, [&] {
        width.Dump(0, false, 0);
        width.Dump(2, false, 3);
        i8.Dump(0, false);
        i24.Dump(0, false);
        i32.Dump(0, false);
        i64.Dump(0, false);
        b3.Dump(0, false);
        b5.Dump(0, false);
        b64.Dump(0, false, 0);
        rate.Dump(0, false);
        name.Dump(1, false, 0);
        name.Dump(1, false, 1);
        lang.Dump(0, false);
        type.Dump(0, false);
    });
    // The number of hex digits follows the width of the property: two for 8 bits, six for 24. Bit
    // fields round up to whole digits, so 3 bits take one digit and 5 bits take two, and they name
    // their width at the end.
    const std::vector<std::string> expected = {
        "width = 640 (0x0280)",
        "  width[3] = 640 (0x0280)",
        "i8 = 0 (0x00)",
        "flags = 16 (0x000010)",
        "i32 = 0 (0x00000000)",
        "i64 = 1 (0x0000000000000001)",
        "b3 = 5 (0x5) <3 bits>",
        "b5 = 31 (0x1f) <5 bits>",
        "b64 = 18446744073709551615 (0xffffffffffffffff) <64 bits>",
        "rate = 1.500000",
        " name = abc",
        " name[1] = x",
        "language = English (0x15c7)",
        "typeCode = UNDEFINED(99) (0x63)",
    };
    EXPECT_EQ(lines, expected);

    // The language line belongs to verbose level 2; implicit properties only on request.
    i8.SetImplicit();
    lines = logged(MP4_LOG_VERBOSE1, [&] {
        lang.Dump(0, false);
        i8.Dump(0, false);
        i8.Dump(0, true);
    });
    // Of the three calls only the last gives a line: the language is silent at this level, and the
    // implicit property shows up just where its dump is asked for with true.
    EXPECT_EQ(lines, std::vector<std::string>{"i8 = 0 (0x00)"});
}

TEST_F(PropertyLog, StringDumpLines) {
    ScratchFile f;
    // The last constructor argument turns on array mode. Dump without an index then lists the
    // strings one per line, but only at verbose level 2; level 1 gives one line in their place.
    MP4StringProperty brands(f.atom, "compatibleBrands", false, false, true);
    brands.SetValue("mp42");
    brands.AddValue("isom");
    auto lines = logged(MP4_LOG_VERBOSE1, [&] { brands.Dump(1, false); });
    EXPECT_EQ(lines, std::vector<std::string>{" <table entries suppressed>"});
    lines = logged(MP4_LOG_VERBOSE2, [&] { brands.Dump(1, false); });
    EXPECT_EQ(lines, (std::vector<std::string>{" compatibleBrands (size=2)", " compatibleBrands[0] = mp42",
                                               " compatibleBrands[1] = isom"}));

    // Two-byte characters are shown as text, never read beyond the value.
    MP4StringProperty keyword(f.atom, "keyword", true, true);
    // The count of 3 is in characters, so six bytes follow as big-endian pairs: 0068, 00E9 and
    // 20AC. The dump shows them in UTF-8, where they take one, two and three bytes, as spelled out
    // in the expected line.
    Bytes input = {3, 0x00, 'h', 0x00, 0xE9, 0x20, 0xAC};
    MP4File file;
    file.EnableMemoryBuffer(input.data(), input.size());
    keyword.Read(file);
    file.DisableMemoryBuffer();
    MP4StringProperty unset(f.atom, "unset");
    lines = logged(MP4_LOG_VERBOSE1, [&] {
        keyword.Dump(0, false);
        unset.Dump(0, false);
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"keyword = h\xC3\xA9\xE2\x82\xAC", "unset = (null)"}));
}

namespace {

// A 'data' atom under an item of 'ilst', and its bytes property.
struct ItemData {
    // Links data to its item and the item to 'ilst'. The dump code goes by these parents to tell a
    // metadata value from other bytes, so the links must be in place before Dump is called.
    explicit ItemData(MP4File& file, const char* item) : ilst(file, "ilst"), itemAtom(file, item), data(file, "data") {
        itemAtom.SetParentAtom(&ilst);
        data.SetParentAtom(&itemAtom);
    }
    // Members are destroyed in the reverse of this order, so data and the item go before the atoms
    // they name as parents.
    MP4Atom ilst, itemAtom, data;
};

}  // namespace

TEST_F(PropertyLog, BytesDumpLines) {
    ScratchFile f;
    MP4BytesProperty small(f.atom, "small");
    const uint8_t v[] = {0x41, 0x00, 0x7F};
    small.SetValue(v, 3);
    MP4BytesProperty empty(f.atom, "empty");
    auto lines = logged(MP4_LOG_VERBOSE1, [&] {
        small.Dump(0, false);
        empty.Dump(0, false);
    });
    // Up to a single row, the hex and the text share the line with the size. Bytes that are not
    // printable, here 00 and 7F, appear as dots. An empty value shows only its size.
    EXPECT_EQ(lines, (std::vector<std::string>{"small = <3 bytes>  41 00 7f  |A..|", "empty = <0 bytes>"}));

    Bytes picture(300, 0xAB);
    // The hex escape takes as many hex digits as follow it. The n of "nam" is not one, so the
    // string is the byte A9 and three letters.
    ItemData covr(f.file, "covr"), nam(f.file, "\xA9nam");
    MP4BytesProperty cover(covr.data, "value");
    cover.SetValue(picture.data(), 300);
    MP4BytesProperty text(nam.data, "value");
    text.SetValue(picture.data(), 300);
    MP4BytesProperty exact(f.atom, "exact");
    exact.SetValue(picture.data(), 256);

    // Cover art and other values are cut after 256 bytes at verbose level 1;
    // the value of a metadata item never is.
    lines = logged(MP4_LOG_VERBOSE1, [&] { cover.Dump(0, false); });
    // One line for the size, 256 / 16 = 16 rows of hex, and one line that says the rest was left
    // out.
    ASSERT_EQ(lines.size(), 1u + 16u + 1u);
    EXPECT_EQ(lines.front(), "value = <300 bytes>");
    EXPECT_EQ(lines[1].rfind("value:00000000: ab ab", 0), 0u) << lines[1];
    EXPECT_EQ(lines.back(), "<remaining bytes supressed>");
    lines = logged(MP4_LOG_VERBOSE1, [&] { text.Dump(0, false); });
    // No cut for this item: 300 bytes need 18 full rows of 16 and one row of 12, so 19 rows follow
    // the size line. Verbose level 2 gives cover art the same 19 rows.
    EXPECT_EQ(lines.size(), 1u + 19u);
    lines = logged(MP4_LOG_VERBOSE1, [&] { exact.Dump(0, false); });
    ASSERT_EQ(lines.size(), 1u + 16u + 1u);
    EXPECT_EQ(lines.back(), "<remaining bytes supressed>");
    lines = logged(MP4_LOG_VERBOSE2, [&] { cover.Dump(0, false); });
    EXPECT_EQ(lines.size(), 1u + 19u);
}

// ---- Tables -------------------------------------------------------------------------

TEST_F(PropertyLog, TableColumnsCountAndWrite) {
    ScratchFile f;
    MP4Integer32Property count(f.atom, "entryCount");
    EXPECT_FALSE(count.IsReadOnly());
    // Building the table marks its count property as read-only, so code outside can no longer
    // bring the count out of step with the columns through SetValue.
    MP4TableProperty table(f.atom, "entries", &count);
    EXPECT_TRUE(count.IsReadOnly());
    auto* first = new MP4Integer32Property(f.atom, "firstChunk");
    auto* second = new MP4Integer32Property(f.atom, "samplesPerChunk");
    EXPECT_EQ(first->GetCount(), 1u);
    table.AddProperty(first);
    table.AddProperty(second);
    EXPECT_EQ(first->GetCount(), 0u);  // a column starts empty
    EXPECT_EQ(table.GetType(), TableProperty);

    // The table has no count of its own and passes the new one to entryCount, where the mark just
    // set refuses it.
    auto x = thrownBy([&] { table.SetCount(2); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "property is read-only: entryCount");

    // A column has to be a plain property. Null, another table and a descriptor list are each
    // turned away by an assertion, with the condition that failed in the message.
    EXPECT_EQ(thrownBy([&] { table.AddProperty(nullptr); })->message, "assert failure: (pProperty)");
    MP4TableProperty inner(f.atom, "inner", &count);
    EXPECT_EQ(thrownBy([&] { table.AddProperty(&inner); })->message,
              "assert failure: (pProperty->GetType() != TableProperty)");
    TestDescriptorList list(f.atom, "list", 3);
    EXPECT_EQ(thrownBy([&] { table.AddProperty(&list); })->message,
              "assert failure: (pProperty->GetType() != DescriptorProperty)");

    // Count 2, first column 3 values: an error line and the assertion, nothing written.
    for (int i = 0; i < 3; i++) first->AddValue(i);
    second->AddValue(7);
    second->AddValue(8);
    count.IncrementValue(2);
    MP4File file;
    file.EnableMemoryBuffer();
    // The outer call collects the log line and the inner one catches the exception, because Write
    // reports the mismatch both ways.
    auto lines = logged(MP4_LOG_ERROR, [&] { x = thrownBy([&] { table.Write(file); }); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "assert failure: (m_pProperties[0]->GetCount() == numEntries)");
    EXPECT_EQ(file.GetPosition(), 0u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Write: \"\": test entries \"firstChunk\"table entries 3 doesn't match count 2");

    // A mismatch in the second column alone goes unnoticed.
    first->DeleteValue(2);
    second->AddValue(9);
    table.Write(file);
    EXPECT_EQ(file.GetPosition(), 16u);
    file.DisableMemoryBuffer();

    // A table is one value as a whole, so Write, Read and Dump accept index 0 and nothing else.
    EXPECT_EQ(thrownBy([&] { table.Write(file, 1); })->message, "assert failure: (index == 0)");
    EXPECT_EQ(thrownBy([&] { table.Read(file, 1); })->message, "assert failure: (index == 0)");
    EXPECT_EQ(thrownBy([&] { table.Dump(0, false, 1); })->message, "assert failure: (index == 0)");
}

TEST_F(PropertyLog, TableDumpAndEmptyTable) {
    ScratchFile f;
    MP4Integer32Property count(f.atom, "entryCount");
    MP4TableProperty table(f.atom, "entries", &count);
    auto* chunk = new MP4Integer32Property(f.atom, "firstChunk");
    auto* sample = new MP4Integer32Property(f.atom, "firstSample");
    // The second column is not part of the stored bytes. A dump shows it when implicit properties
    // are asked for, so two rows give four lines with true and two lines with false.
    sample->SetImplicit();
    table.AddProperty(chunk);
    table.AddProperty(sample);
    chunk->AddValue(1);
    chunk->AddValue(5);
    sample->AddValue(1);
    sample->AddValue(9);
    count.IncrementValue(2);

    // The lines go row by row through the columns and not column by column, with one more blank of
    // indent than the table was given.
    auto lines = logged(MP4_LOG_VERBOSE1, [&] { table.Dump(0, true); });
    EXPECT_EQ(lines, (std::vector<std::string>{" firstChunk = 1 (0x00000001)", " firstSample = 1 (0x00000001)",
                                               " firstChunk[1] = 5 (0x00000005)", " firstSample[1] = 9 (0x00000009)"}));
    lines = logged(MP4_LOG_VERBOSE1, [&] { table.Dump(0, false); });
    EXPECT_EQ(lines.size(), 2u);
    // With the mark on the table itself, nothing is dumped even when implicit properties are asked
    // for.
    table.SetImplicit();
    lines = logged(MP4_LOG_VERBOSE1, [&] { table.Dump(0, true); });
    EXPECT_TRUE(lines.empty());

    // A table without columns warns and reads nothing.
    MP4TableProperty bare(f.atom, "bare", &count);
    Bytes input = {1, 2, 3};
    MP4File file;
    file.EnableMemoryBuffer(input.data(), input.size());
    lines = logged(MP4_LOG_ERROR, [&] { bare.Read(file); });
    file.DisableMemoryBuffer();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with a start position of 0 tests for a prefix. The line number at the end of the
    // message is left out, so edits to the library source do not break the test.
    EXPECT_EQ(withLibrarySources(lines[0]).rfind("Warning (numProperties == 0) in src/mp4property.cpp at line ", 0),
              0u);
}

// ---- Descriptor lists ----------------------------------------------------------------

TEST_F(PropertyLog, DescriptorListReading) {
    ScratchFile f;
    // The next tag is out of range: nothing is read, the byte stays.
    {
        // The constructor takes the first and last tag, then whether a descriptor is mandatory,
        // then whether more than one is unexpected. Tag 4 lies outside 3 to 3, so the list stays
        // empty, and the mandatory flag turns this into a warning, not an exception.
        TestDescriptorList list(f.atom, nullptr, 3, 3, true, false);
        Bytes input = {0x04, 0x01, 0x00};
        MP4File file;
        file.EnableMemoryBuffer(input.data(), input.size());
        auto lines = logged(MP4_LOG_WARNING, [&] { list.Read(file); });
        EXPECT_EQ(file.GetPosition(), 0u);
        file.DisableMemoryBuffer();
        EXPECT_EQ(list.GetCount(), 0u);
        EXPECT_EQ(lines, std::vector<std::string>{"Read: \"\": Mandatory descriptor 0x03 missing"});
    }
    // Two where one is expected; the list ends quietly at the end of the file.
    {
        ScratchFile g({0x05, 0x01, 0x0A, 0x05, 0x01, 0x0B}, File::MODE_READ);
        // A last tag of 0 means that the range is just the first tag. The list still takes both
        // descriptors, each made of a tag, a length of 1 and a value; the only-one flag adds the
        // warning.
        TestDescriptorList list(f.atom, nullptr, 5, 0, false, true);
        auto lines = logged(MP4_LOG_WARNING, [&] { list.Read(g.file); });
        EXPECT_EQ(list.GetCount(), 2u);
        EXPECT_EQ(lines,
                  std::vector<std::string>{"Read: \"" + g.path + "\": Descriptor 0x05 has more than one instance"});
    }
    // A size limit, and the end of the enclosing box, end the list.
    {
        Bytes input = {0x05, 0x01, 0x0A, 0x05, 0x01, 0x0B};
        MP4File file;
        file.EnableMemoryBuffer(input.data(), input.size());
        TestDescriptorList limited(f.atom, nullptr, 5);
        // Three bytes are exactly one descriptor. The second one also has a matching tag, so
        // without the limit the list would take it.
        limited.SetSizeLimit(3);
        limited.Read(file);
        EXPECT_EQ(limited.GetCount(), 1u);
        EXPECT_EQ(file.GetPosition(), 3u);
        file.SetPosition(0);
        TestDescriptorList boxed(f.atom, nullptr, 5);
        {
            // The limit holds for the life of this object, so the inner braces end it before the
            // checks. It gives the same result as the list's own size limit: one descriptor and a
            // position of 3.
            MP4File::ReadLimitScope box(file, 3);
            boxed.Read(file);
        }
        EXPECT_EQ(boxed.GetCount(), 1u);
        EXPECT_EQ(file.GetPosition(), 3u);
        file.DisableMemoryBuffer();
    }
}

TEST(Property, DescriptorListTagsAndGeneration) {
    ScratchFile f;
    TestDescriptorList list(f.atom, "list", 5, 0, false, false);
    EXPECT_TRUE(list.AddDescriptor(5));
    auto x = thrownBy([&] { list.AddDescriptor(6); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "assert failure: (tag >= m_tagsStart && tag <= m_tagsEnd)");
    // The new range replaces the old one for later additions. The descriptor with tag 5 that is
    // already in the list stays, which gives a count of 2.
    list.SetTags(0x40, 0x5F);
    EXPECT_TRUE(list.AddDescriptor(0x5F));
    EXPECT_EQ(list.GetCount(), 2u);
    list.DeleteDescriptor(0);
    EXPECT_EQ(list.GetCount(), 1u);
    // One descriptor is left, so growing to 3 adds two empty slots. Deleting index 2 removes an
    // empty slot and must cope with there being no object in it.
    list.SetCount(3);  // empty slots are skipped, never deleted twice
    list.DeleteDescriptor(2);
    EXPECT_EQ(list.GetCount(), 2u);

    // Mandatory and only-one: generation adds the one descriptor.
    TestDescriptorList es(f.atom, nullptr, 3, 0, true, true);
    es.Generate();
    EXPECT_EQ(es.GetCount(), 1u);
    TestDescriptorList optional(f.atom, nullptr, 3, 0, true, false);
    // Mandatory alone is not enough. Without the only-one flag Generate adds nothing, and the
    // caller has to add the descriptors.
    optional.Generate();
    EXPECT_EQ(optional.GetCount(), 0u);
    EXPECT_EQ(optional.GetType(), DescriptorProperty);
}

// ---- Language and basic type ------------------------------------------------------

TEST(Property, LanguageCodes) {
    ScratchFile f;
    struct Case {
        // The bytes read, the language they stand for, and the bytes written back without a change
        // in between. A packed code has three letters of 5 bits each, counted from 1 for a: e, n,
        // g are 5, 14 and 7, or 00101 01110 00111, which is 15 C7.
        Bytes in;
        bmff::LanguageCode code;
        Bytes out;
    } cases[] = {
        {{0x15, 0xC7}, bmff::ILC_ENG, {0x15, 0xC7}},
        {{0x95, 0xC7}, bmff::ILC_ENG, {0x15, 0xC7}},        // the pad bit is ignored and written as 0
        {{0x7F, 0xFF}, bmff::ILC_UNDEFINED, {0x00, 0x00}},  // no such code: 16 zero bits
        {{0x55, 0xC4}, bmff::ILC_UND, {0x55, 0xC4}},
        // QuickTime (Macintosh) codes, below 0x400, as ffmpeg gives a chapter
        // track: their language, written back as they were.
        {{0x00, 0x00}, bmff::ILC_ENG, {0x00, 0x00}},
        {{0x00, 0x02}, bmff::ILC_DEU, {0x00, 0x02}},
        {{0x00, 0x93}, bmff::ILC_TON, {0x00, 0x93}},
        {{0x00, 0x1C}, bmff::ILC_UNDEFINED, {0x00, 0x1C}},  // a code without a language
        {{0x03, 0xFF}, bmff::ILC_UNDEFINED, {0x03, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.in));
        Props props;
        props.emplace_back(new MP4LanguageCodeProperty(f.atom, "language", bmff::ILC_ENG));
        Bytes input = c.in;
        MP4File file;
        file.EnableMemoryBuffer(input.data(), input.size());
        // The property starts as English and must take on whatever the bytes say, including the
        // undefined language, before it is written again.
        props[0]->Read(file);
        file.DisableMemoryBuffer();
        EXPECT_EQ(as<MP4LanguageCodeProperty>(props, 0).GetValue(), c.code);
        EXPECT_EQ(hex(toMemory(props)), hex(c.out));
        // A language set anew is written as its packed ISO code.
        as<MP4LanguageCodeProperty>(props, 0).SetValue(bmff::ILC_ENG);
        EXPECT_EQ(hex(toMemory(props)), "15 c7");
    }
    // The three letters are accepted in upper case as well.
    MP4LanguageCodeProperty byText(f.atom, "language", std::string("FRA"));
    EXPECT_EQ(byText.GetValue(), bmff::ILC_FRA);
    EXPECT_EQ(MP4LanguageCodeProperty::Pack(bmff::ILC_ENG), 0x15C7);

    // Any 8-bit type code is kept as read.
    MP4BasicTypeProperty type(f.atom, "typeCode", itmf::BT_UTF8);
    Bytes input = {0x63};
    MP4File file;
    file.EnableMemoryBuffer(input.data(), input.size());
    type.Read(file);
    file.DisableMemoryBuffer();
    EXPECT_EQ(static_cast<int>(type.GetValue()), 0x63);
}

// ---- Counts and sizes from the file ------------------------------------------------

// A 20-byte box that claims four billion table entries fails at once, before
// the columns grow.
TEST(Property, HugeTableCountFailsBeforeAllocating) {
    // 'stco': header, version and flags, entry count, one entry.
    const Bytes box = {0, 0, 0, 20, 's', 't', 'c', 'o', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 0, 1};
    // With a limit the bytes left are counted up to the end of the box, and without one up to the
    // end of the file. Both are at 20 here, so the two runs must fail in the same way.
    for (bool limited : {true, false}) {
        SCOPED_TRACE(limited ? "inside the box" : "without a box limit");
        ScratchFile f(box, File::MODE_READ);
        MP4Atom stco(f.file, "stco");
        MP4Integer32Property count(stco, "entryCount");
        MP4TableProperty table(stco, "entries", &count);
        auto* offsets = new MP4Integer32Property(stco, "chunkOffset");
        table.AddProperty(offsets);
        // Skips 8 bytes of box header and 4 of version and flags, which puts the position at the
        // entry count.
        f.file.SetPosition(12);
        // The scope is held by a pointer so that it exists in one of the two runs only. It is
        // declared after the file, so it is gone before the file it limits.
        std::unique_ptr<MP4File::ReadLimitScope> scope;
        if (limited) scope = std::make_unique<MP4File::ReadLimitScope>(f.file, 20);
        count.Read(f.file);
        // Reading the count succeeds, however large it is. The check belongs to the table, which
        // knows the least size of a row: 4294967280 rows of 4 bytes are set against the 4 bytes
        // left after position 16.
        EXPECT_EQ(count.GetValue(), 0xFFFFFFF0u);
        auto x = thrownBy([&] { table.Read(f.file); });
        ASSERT_TRUE(x);
        EXPECT_EQ(x->message, "atom 'stco' is too small; overrun at property: entries");
        EXPECT_EQ(offsets->GetCount(), 0u);  // no column grew
        EXPECT_EQ(f.file.GetPosition(), 16u);
    }
}

TEST(Property, SizesFromTheFileAreCheckedBeforeAllocating) {
    ScratchFile f({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    MP4Atom box(f.file, "avcC");
    // The file has ten bytes but the box ends at 6, so the limit and not the end of the file is
    // the nearer bound for the reads below.
    MP4File::ReadLimitScope limit(f.file, 6);

    struct Case {
        const char* name;
        std::function<void()> read;
        const char* property;
    };
    MP4BytesProperty data(box, "data");
    MP4StringProperty fixed(box, "name");
    OhdrMP4StringProperty contentId(box, "ContentID");
    Case cases[] = {
        {"bytes of a size taken from the box header",
         [&] {
             // Setting the huge size must itself succeed. The failure is expected from Read, which
             // compares the size with the bytes left before it makes room for them.
             data.SetValueSize(0xFFFFFFFF);
             data.Read(f.file);
         },
         "data"},
        {"fixed-length string",
         [&] {
             fixed.SetFixedLength(0xFFFFFFF0);
             fixed.Read(f.file);
         },
         "name"},
        {"'ohdr' string with a length field",
         [&] {
             contentId.SetFixedLength(60000);
             contentId.Read(f.file);
         },
         "ContentID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the beginning again, and the check after the exception shows that
        // the failed read has not moved the position.
        f.file.SetPosition(0);
        auto x = thrownBy(c.read);
        ASSERT_TRUE(x);
        EXPECT_EQ(x->message, std::string("atom 'avcC' is too small; overrun at property: ") + c.property);
        EXPECT_EQ(f.file.GetPosition(), 0u);
    }

    // A parameter-set length beyond the box.
    ScratchFile g({1, 0xFF, 0xF0, 0xAA, 0xBB});
    MP4Atom avcC(g.file, "avcC");
    // No limit is set on this file, so its end is the bound: the length asks for 0xFFF0 bytes and
    // two are left.
    MP4Integer8Property count(avcC, "numOfPictureParameterSets");
    SizeTableProperty table(avcC, "pictureEntries", &count);
    auto* lengths = new MP4Integer16Property(avcC, "pictureParameterSetLength");
    auto* units = new MP4BytesProperty(avcC, "pictureParameterSetNALUnit");
    table.AddProperty(lengths);
    table.AddProperty(units);
    count.Read(g.file);
    // The length can be checked only after it has been read, so this failure comes in the middle
    // of a row: the first column already holds 0xFFF0, while the unit beside it has kept its size
    // of 0. The message names the table, not the column.
    auto x = thrownBy([&] { table.Read(g.file); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "atom 'avcC' is too small; overrun at property: pictureEntries");
    EXPECT_EQ(lengths->GetValue(0), 0xFFF0);
    EXPECT_EQ(units->GetValueSize(0), 0u);  // never resized
}
