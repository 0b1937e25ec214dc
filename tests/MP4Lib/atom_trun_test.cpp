// The movie fragment boxes 'tfhd' and 'trun': the fields their flags select,
// in order and with their widths, written back byte for byte; and ffmpeg's
// fragmented file, whose fields resolve by property path to what the
// independent walker reads and whose 'moof' boxes come back unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boxUnderParent.h"
#include "boxwalk.h"
#include "bytes.h"
#include "libraryFile.h"
#include "logCapture.h"
#include "roundtrip.h"
#include "testsupport.h"

using namespace kelvane::test;
using namespace mp4lib::impl;

namespace {

// The names of the box's fields in order, a table's columns after its name.
std::vector<std::string> trunFieldNames(MP4Atom& atom) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < atom.GetNumberOfProperties(); i++) {
        MP4Property* p = atom.GetProperty(i);
        names.push_back(p->GetName());
        // A column is listed as table name, dot, column name, so "samples" is followed by
        // "samples.sampleDuration"; a table without columns leaves just its own name. Taking the
        // names from the table and not from its rows shows the columns even when the sample count
        // is 0.
        if (p->GetType() == TableProperty) {
            auto* table = static_cast<MP4TableProperty*>(p);
            for (uint32_t c = 0; c < table->GetNumProperties(); c++)
                names.push_back(std::string(p->GetName()) + "." + table->GetProperty(c)->GetName());
        }
    }
    return names;
}

// An integer field of the box by path ("samples[2].sampleSize").
uint64_t field(MP4Atom& atom, const std::string& name) {
    // FindProperty wants a path that starts with the box's own type, so "samples[2].sampleSize" on
    // a 'trun' is looked up as "trun.samples[2].sampleSize". The row number comes back in index,
    // here 2, and GetValue needs it to pick the value within the column.
    MP4Property* p = nullptr;
    uint32_t index = 0;
    const std::string path = std::string(atom.GetType()) + "." + name;
    MP4IntegerProperty* integer = atom.FindProperty(path.c_str(), &p, &index) ? integerOrNull(p) : nullptr;
    EXPECT_NE(integer, nullptr) << name;
    // The expectation above has already failed when integer is null; returning all ones lets the
    // test go on without dereferencing it, and no case below expects that value.
    return integer ? integer->GetValue(index) : ~uint64_t(0);
}

// Every case goes through the same three checks: the list of names shows a field that is missing
// or extra, the values show a wrong width or order, and the written box must equal the bytes that
// were read.
TEST(FragmentBoxes, FlagsSelectTheFieldsAndTheBytesComeBack) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* label;
        const char* parent;
        Bytes bytes;
        Names names;
        std::vector<std::pair<std::string, uint64_t>> values;
    };
    // Flags 0x39 are 0x01 + 0x08 + 0x10 + 0x20: base data offset, default duration, default size
    // and default flags. The offset is 64 bits wide, so it is appended with put64 between the
    // 32-bit words; a reader that took it as 32 bits would shift the three defaults after it.
    Bytes tfhd39 = u32s({0x00000039, 7});
    put64(tfhd39, 0x123456789A);
    tfhd39 = cat({tfhd39, u32s({1024, 300, 0x01010000})});
    // In the first 'trun', flags 0x301 select the data offset (0x01) and the columns duration
    // (0x100) and size (0x200). After the count 3 and the offset 0x100 the rows are (10, 500),
    // (11, 501) and (12, 502), so samples[2].sampleDuration is 12 and samples[1].sampleSize is
    // 501. Flags 0xF00 with count 0 still give four columns.
    const Case cases[] = {
        {"tfhd with base offset and three defaults",
         "traf",
         box("tfhd", tfhd39),
         {"version", "flags", "trackId", "baseDataOffset", "defaultSampleDuration", "defaultSampleSize",
          "defaultSampleFlags"},
         {{"trackId", 7},
          {"baseDataOffset", 0x123456789A},
          {"defaultSampleDuration", 1024},
          {"defaultSampleSize", 300},
          {"defaultSampleFlags", 0x01010000}}},
        {"tfhd with flags that add nothing",
         "traf",
         box("tfhd", u32s({0x00020004, 3})),
         {"version", "flags", "trackId"},
         {{"trackId", 3}}},
        {"trun with data offset and duration and size per sample",
         "traf",
         box("trun", u32s({0x00000301, 3, 0x100, 10, 500, 11, 501, 12, 502})),
         {"version", "flags", "sampleCount", "dataOffset", "samples", "samples.sampleDuration", "samples.sampleSize"},
         {{"sampleCount", 3},
          {"dataOffset", 0x100},
          {"samples[2].sampleDuration", 12},
          {"samples[1].sampleSize", 501}}},
        {"trun with first sample flags and no column",
         "traf",
         box("trun", u32s({0x00000005, 2, 0x80, 0x02000000})),
         {"version", "flags", "sampleCount", "dataOffset", "firstSampleFlags", "samples"},
         {{"firstSampleFlags", 0x02000000}}},
        {"trun of four columns and no rows",
         "traf",
         box("trun", u32s({0x00000F00, 0})),
         {"version", "flags", "sampleCount", "samples", "samples.sampleDuration", "samples.sampleSize",
          "samples.sampleFlags", "samples.sampleCompositionTimeOffset"},
         {{"sampleCount", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture quiet(MP4_LOG_NONE);  // a table without columns says so
        BoxInContext b(c.bytes, c.parent);
        // Both assertions must come before the checks below, which dereference the box.
        ASSERT_EQ(b.failure(), "");
        ASSERT_NE(b.atom(), nullptr);
        EXPECT_EQ(trunFieldNames(*b.atom()), c.names);
        for (const auto& [path, value] : c.values) EXPECT_EQ(field(*b.atom(), path), value) << path;
        EXPECT_EQ(b.written(), c.bytes);
    }
}

// Flags 0x300 make a row of 8 bytes, and 0x40000000 rows need 0x200000000 bytes, while 8 bytes
// follow the count. In 32-bit arithmetic that product wraps to 0, so a size check has to be done
// in a wider type or by division to refuse this box.
TEST(FragmentBoxes, ACountPastTheBoxIsRefused) {
    LogCapture quiet(MP4_LOG_NONE);
    BoxInContext b(box("trun", u32s({0x00000300, 0x40000000, 1, 2})), "traf");
    EXPECT_NE(b.failure(), "");
    BoxInContext t(box("tfhd", u32s({0x00000001, 1})), "traf");  // no room for the base offset
    EXPECT_NE(t.failure(), "");
}

TEST(FragmentBoxes, FfmpegFragmentsResolveByPathAndComeBackUnchanged) {
    const std::string path = media::fragmented();
    EXPECT_TRUE(boxesRoundTrip(path, BoxSelection::ofTypes({"moof", "tfhd", "trun"})));

    // The same file is opened twice, by the walker and by the library, so the expected numbers
    // below do not come from the code under test.
    const BoxTree tree = BoxTree::fromFile(path);
    const auto file = openRead(path);
    auto integer = [&](const std::string& name) { return file->GetIntegerProperty(name.c_str()); };
    const std::vector<const Box*> moofs = tree.findAll("moof");
    // Two fragments are the least that makes the path index count: with a single 'moof', a lookup
    // that ignored the index would pass.
    ASSERT_GE(moofs.size(), 2u);
    for (size_t m = 0; m < moofs.size(); m++) {
        for (size_t t = 0; t < moofs[m]->count("traf"); t++) {
            SCOPED_TRACE("moof " + std::to_string(m) + " traf " + std::to_string(t));
            const Box* traf = moofs[m]->child("traf", t);
            const std::string prefix = "moof[" + std::to_string(m) + "].traf[" + std::to_string(t) + "].";
            const Bytes tfhd = tree.payload(*traf->child("tfhd"));
            BeReader h(tfhd);
            // The first word holds the version in its top byte and the flags in the lower 24 bits;
            // 0x01000301 would give flags 0x301. The reader moves on with each call, so the reads
            // below must keep the order of the fields in the box.
            const uint32_t tfhdFlags = h.u32() & 0xFFFFFF;
            EXPECT_EQ(integer(prefix + "tfhd.flags"), tfhdFlags);
            EXPECT_EQ(integer(prefix + "tfhd.trackId"), h.u32());
            // The base offset has to be read here because it directly follows the track id; the
            // optional fields after it are not compared.
            if (tfhdFlags & 0x01) {
                EXPECT_EQ(integer(prefix + "tfhd.baseDataOffset"), h.u64());
            }

            const Bytes trun = tree.payload(*traf->child("trun"));
            BeReader r(trun);
            const uint32_t flags = r.u32() & 0xFFFFFF;
            const uint32_t count = r.u32();
            EXPECT_EQ(integer(prefix + "trun.sampleCount"), count);
            // An optional field is taken from the reader just when its flag is set. Reading it
            // without the flag, or skipping it with the flag, would put every later comparison out
            // of step.
            if (flags & 0x01) {
                EXPECT_EQ(integer(prefix + "trun.dataOffset"), r.u32());
            }
            if (flags & 0x04) {
                EXPECT_EQ(integer(prefix + "trun.firstSampleFlags"), r.u32());
            }
            for (uint32_t i = 0; i < count; i++) {
                // The bits are listed in the order in which a row stores its columns. With flags
                // 0x200 and 0x800, for instance, a row takes two words, first the size and then
                // the composition offset.
                for (const auto& [bit, name] : {std::pair<uint32_t, const char*>{0x100, "sampleDuration"},
                                                {0x200, "sampleSize"},
                                                {0x400, "sampleFlags"},
                                                {0x800, "sampleCompositionTimeOffset"}}) {
                    if (flags & bit) {
                        // The walker's side is a plain unsigned word, so a negative composition
                        // offset would be compared as its two's complement.
                        EXPECT_EQ(integer(prefix + "trun.samples[" + std::to_string(i) + "]." + name), r.u32());
                    }
                }
            }
        }
    }
}

}  // namespace
