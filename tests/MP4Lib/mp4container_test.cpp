// The property container under the records of an RTP hint sample: typed
// access by name ("no such property", "type mismatch"), the write of its
// properties back to back and the read that mirrors it.
#include <gtest/gtest.h>

#include <functional>

#include "bytes.h"
#include "failureOf.h"
#include "libraryFile.h"
#include "logCapture.h"
#include "mp4container.h"

using namespace kelvane::test;
using namespace mp4lib::impl;

namespace {

// A container of one property of each kind: two bit fields that make one byte,
// a 16-bit integer, a float, a counted string and 3 bytes.
struct Record : MP4Container {
    explicit Record(MP4Atom& atom) {
        AddProperty(new MP4BitfieldProperty(atom, "flag", 1));
        AddProperty(new MP4BitfieldProperty(atom, "rest", 7));
        AddProperty(new MP4Integer16Property(atom, "number"));
        AddProperty(new MP4Float32Property(atom, "ratio"));
        AddProperty(new MP4StringProperty(atom, "name", true));
        AddProperty(new MP4BytesProperty(atom, "blob", 3));
    }
};

}  // namespace

TEST(PropertyContainer, TypedAccessByName) {
    ScratchFile f;
    Record r(f.atom);
    r.SetIntegerProperty("flag", 1);
    r.SetIntegerProperty("number", 0x12345);  // cut to 16 bits
    r.SetFloatProperty("ratio", 1.5f);
    r.SetStringProperty("name", "abc");
    const uint8_t blob[3] = {7, 8, 9};
    r.SetBytesProperty("blob", blob, 3);
    EXPECT_EQ(r.GetIntegerProperty("flag"), 1u);
    EXPECT_EQ(r.GetIntegerProperty("number"), 0x2345u);
    EXPECT_EQ(r.GetFloatProperty("ratio"), 1.5f);
    EXPECT_STREQ(r.GetStringProperty("name"), "abc");
    uint8_t* copy = nullptr;
    uint32_t size = 0;
    r.GetBytesProperty("blob", &copy, &size);
    ASSERT_EQ(size, 3u);
    copy[0] = 0;  // a copy: the container keeps its bytes
    MP4Free(copy);
    r.GetBytesProperty("blob", &copy, &size);
    EXPECT_EQ(Bytes(copy, copy + size), (Bytes{7, 8, 9}));
    MP4Free(copy);

    // Every typed access by a name nobody answers to, or to a property of
    // another kind, fails and changes nothing.
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"get integer, unknown", [&] { r.GetIntegerProperty("missing"); }, "no such property"},
        {"set float, unknown", [&] { r.SetFloatProperty("missing", 1); }, "no such property"},
        {"get string, unknown", [&] { r.GetStringProperty("missing"); }, "no such property"},
        {"set bytes, unknown", [&] { r.SetBytesProperty("missing", blob, 3); }, "no such property"},
        {"integer of a string", [&] { r.GetIntegerProperty("name"); }, "type mismatch"},
        {"set integer of a float", [&] { r.SetIntegerProperty("ratio", 2); }, "type mismatch"},
        {"float of an integer", [&] { r.GetFloatProperty("number"); }, "type mismatch"},
        {"set string of bytes", [&] { r.SetStringProperty("blob", "x"); }, "type mismatch"},
        {"bytes of a bit field",
         [&] {
             uint8_t* b = nullptr;
             uint32_t n = 0;
             r.GetBytesProperty("flag", &b, &n);
         },
         "type mismatch"},
    };
    for (const Case& c : cases) EXPECT_EQ(failureOf(c.call), c.message) << c.name;
    EXPECT_EQ(r.GetIntegerProperty("number"), 0x2345u);
    EXPECT_EQ(r.GetFloatProperty("ratio"), 1.5f);
    EXPECT_STREQ(r.GetStringProperty("name"), "abc");
}

TEST(PropertyContainer, WritesItsPropertiesBackToBackAndReadsThemBack) {
    ScratchFile f;
    Record r(f.atom);
    r.SetIntegerProperty("flag", 1);
    r.SetIntegerProperty("rest", 5);
    r.SetIntegerProperty("number", 0xBEEF);
    r.SetFloatProperty("ratio", 2.0f);
    r.SetStringProperty("name", "hi");
    const uint8_t blob[3] = {1, 2, 3};
    r.SetBytesProperty("blob", blob, 3);
    r.Write(f.file);
    const Bytes expected = {0x85, 0xBE, 0xEF, 0x40, 0x00, 0x00, 0x00, 2, 'h', 'i', 1, 2, 3};
    EXPECT_EQ(f.contents(), expected);

    Record back(f.atom);
    f.file.SetPosition(0);
    back.Read(f.file);
    EXPECT_EQ(f.file.GetPosition(), expected.size());
    EXPECT_EQ(back.GetIntegerProperty("flag"), 1u);
    EXPECT_EQ(back.GetIntegerProperty("rest"), 5u);
    EXPECT_EQ(back.GetIntegerProperty("number"), 0xBEEFu);
    EXPECT_EQ(back.GetFloatProperty("ratio"), 2.0f);
    EXPECT_STREQ(back.GetStringProperty("name"), "hi");

    // A container without properties writes nothing and says so.
    MP4Container empty;
    LogLines lines;
    const uint64_t before = f.file.GetPosition();
    empty.Write(f.file);
    EXPECT_EQ(f.file.GetPosition(), before);
    EXPECT_TRUE(logged(lines.take(), "numProperties == 0"));
}
