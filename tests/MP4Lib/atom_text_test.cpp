// Text, subtitle and caption sample entries ('tx3g' with 'ftab', 'text' in its
// two forms, 'c608') and the generic media information 'gmin'.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boxUnderParent.h"
#include "boxwalk.h"
#include "bytes.h"
#include "failureOf.h"
#include "libraryFile.h"
#include "logCapture.h"

using namespace kelvane::test;
using namespace mp4lib::impl;

namespace {

// The stsd form of 'text' up to its name: 51 bytes.
Bytes textFixedFields(unsigned displayFlags = 1, unsigned fontNumber = 0) {
    // The values differ from field to field, so a field read from the wrong offset shows up in the
    // tests: 0x3333 can only be the third background colour, and 0x0102 also catches swapped
    // bytes. The sum is 8 + 8 + 6 + 8 + 8 + 4 + 3 + 6 = 51. The name is left out because each case
    // adds its own ending.
    return cat({fill(6), u16s({1}), u32s({displayFlags, 1}), u16s({0x1111, 0x2222, 0x3333}), u16s({1, 2, 3, 4}),
                fill(8), u16s({fontNumber, 0x0102}), fill(3), u16s({0xAAAA, 0xBBBB, 0xCCCC})});
}

// Nine 32-bit numbers, 36 bytes. The first eight are 16.16 or 2.30 fixed point, where 0x00010000
// is 1.0 in 16.16; the last is 2.30, so its 1.0 is 0x40000000.
const Bytes kUnityMatrix = u32s({0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000});

// ---- New boxes ---------------------------------------------------------------------

TEST(TextEntries, GeneratedBodies) {
    struct Case {
        const char* type;
        const char* parent;
        Bytes body;
    };
    // Bodies are given without the 8-byte header. For 'text' the parent picks the form: below
    // 'stsd' the body is 6 + 2 + 8 + 35 = 51 bytes of fields plus one zero byte for the empty
    // name, below 'gmhd' it is the 36-byte matrix alone.
    const std::vector<Case> cases = {
        {"tx3g", "stsd", cat({fill(6), u16s({1}), fill(30)})},
        {"c608", "stsd", cat({fill(6), u16s({1})})},
        {"gmin", "gmhd", cat({fill(4), u16s({0x40, 0x8000, 0x8000, 0x8000, 0, 0})})},
        {"text", "stsd", cat({fill(6), u16s({1}), u32s({1, 1}), fill(35), fill(1)})},
        {"text", "gmhd", kUnityMatrix},
        {"ftab", "tx3g", u16s({0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " in " + c.parent);
        GeneratedBox g(c.type, c.parent);
        ASSERT_EQ(g.failure(), "");
        // A generated 'tx3g' brings no 'ftab' of its own; code that wants a font has to add the
        // table, as SubtitleTrackFontIsAdded does.
        EXPECT_EQ(g.atom()->GetNumberOfChildAtoms(), 0u);
        const Bytes expected = box(c.type, c.body);
        EXPECT_TRUE(g.written() == expected) << "size " << g.written().size() << " vs " << expected.size();
    }
}

TEST(TextEntries, TextOutsideItsContexts) {
    // Generated below any other parent: a warning and a bare box.
    {
        // The capture must exist before the box is made, because the warning is logged during
        // generation.
        LogCapture logs;
        GeneratedBox g("text", "minf");
        ASSERT_EQ(g.failure(), "");
        EXPECT_EQ(logs.count(MP4_LOG_WARNING, "Generate: \"\": text atom in unexpected context, can not generate"), 1u)
            << logs.all();
        EXPECT_EQ(g.atom()->GetNumberOfProperties(), 0u);
        EXPECT_TRUE(g.written() == box("text", {}));
    }
    // Without a parent.
    {
        // An empty parent type stands for no parent at all. The failed assertion arrives as
        // message text, so the test can go on and compare it.
        GeneratedBox g("text", "");
        EXPECT_EQ(g.failure(), "assert failure: (m_pParentAtom)");
    }
    // Read below another parent: no fields, and the payload comes back whole.
    {
        const Bytes body = cat({u32s({1, 2, 3}), text("some text")});
        // The parent is an 'ilst' item whose type starts with byte 0xA9 (octal 251), so neither
        // the 'stsd' nor the 'gmhd' form applies. The 12 + 9 bytes of payload must survive
        // although no property holds them.
        BoxInContext b(box("text", body), "\251nam", "ilst");
        ASSERT_EQ(b.failure(), "");
        EXPECT_EQ(b.atom()->GetNumberOfProperties(), 0u);
        EXPECT_TRUE(b.written() == box("text", body));
    }
}

TEST(TextEntries, TextInAContainerLeavesItsNeighboursAlone) {
    // A 'text' under 'gmhd' and one under 'moov' between two other boxes.
    const Bytes gmhd =
        box("gmhd", cat({box("gmin", cat({fill(4), u16s({0x40, 1, 2, 3, 4, 0})})), box("text", kUnityMatrix)}));
    // The three bytes of this 'text' fit neither form. The boxes on both sides show that reading
    // stops exactly at its end: one byte too many or too few would garble the type of 'skip'.
    const Bytes moov = box("moov", cat({box("free", fill(2)), box("text", text("abc")), box("skip", fill(3))}));
    auto tf = TreeFile::fromBytes(cat({gmhd, moov}));
    ASSERT_EQ(tf->read(), "");
    MP4Atom* root = tf->root();
    EXPECT_EQ(childTypes(root->GetChildAtom(0)), (std::vector<std::string>{"gmin", "text"}));
    EXPECT_EQ(childTypes(root->GetChildAtom(1)), (std::vector<std::string>{"free", "text", "skip"}));
    MP4Property* p = nullptr;
    // Asked of the root, a path starts with the top-level box. The colours are 1, 2 and 3 and the
    // balance is 4, so a result of 3 proves the right slot.
    ASSERT_TRUE(root->FindProperty("gmhd.gmin.opColorBlue", &p));
    EXPECT_EQ(static_cast<MP4IntegerProperty*>(p)->GetValue(), 3u);
    EXPECT_TRUE(writeToMemory(tf->file, root->GetChildAtom(0)) == gmhd);
    EXPECT_TRUE(writeToMemory(tf->file, root->GetChildAtom(1)) == moov);
}

// ---- The stsd form of 'text' and its stored names ---------------------------------

TEST(TextEntries, StsdFormNames) {
    struct Case {
        const char* label;
        Bytes afterFields;  // the bytes behind field 18
        // False means that the property holds a null pointer, which is not the same as an empty
        // name.
        bool hasName;
        std::string name;
        Bytes writtenAfterFields;
    };
    // Whatever form the name had, it is written with a terminator. "Arial" keeps its 6 bytes, as
    // the length byte goes and a zero comes; "Times" grows from 5 to 6; a missing name turns the
    // 51-byte body into 52 bytes.
    const std::vector<Case> cases = {
        // Generated form: a counted name of length 0, written back alike.
        {"empty counted", u8s({0}), true, "", u8s({0})},
        {"nothing", {}, false, "", u8s({0})},
        // A counted name: the same size, the length byte gone.
        {"counted", cat({u8s({5}), text("Arial")}), true, "Arial", cat({text("Arial"), u8s({0})})},
        // NUL-terminated and followed by more bytes, which stay with the box.
        {"terminated", cat({text("Helv"), u8s({0}), u32s({20}), text("btrt"), fill(12)}), true, "Helv",
         cat({text("Helv"), u8s({0}), u32s({20}), text("btrt"), fill(12)})},
        // Running to the box's end without a terminator: taken up to the end.
        {"unterminated", text("Times"), true, "Times", cat({text("Times"), u8s({0})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The byte after the box is not zero.
        const Bytes entry = box("text", cat({textFixedFields(), c.afterFields}));
        // A read that ran on past an unterminated name would pick up this byte, giving "TimesU"
        // instead of "Times", and would also spoil the position check below.
        BoxInContext b(cat({entry, u8s({0x55})}), "stsd");
        ASSERT_EQ(b.failure(), "");
        // The entry starts at offset 0 and the parent adds no bytes to the file, so its end and
        // the position after reading both equal its size.
        EXPECT_EQ(b.atom()->GetEnd(), entry.size());
        EXPECT_EQ(b.file().GetPosition(), entry.size());
        EXPECT_EQ(b.integer("dataReferenceIndex"), 1u);
        EXPECT_EQ(b.integer("bgColorBlue"), 0x3333u);
        EXPECT_EQ(b.integer("defTextBoxRight"), 4u);
        EXPECT_EQ(b.integer("fontFace"), 0x0102u);
        EXPECT_EQ(b.integer("foreColorBlue"), 0xCCCCu);
        auto* name = dynamic_cast<MP4StringProperty*>(b.property("name"));
        ASSERT_NE(name, nullptr);
        // Holds for the counted case too: the property is left in the terminated form after
        // reading, which is why the length byte does not come back.
        EXPECT_FALSE(name->IsCountedFormat());
        if (c.hasName) {
            // This has to stop the test on null, since building a std::string from a null pointer
            // is undefined.
            ASSERT_NE(name->GetValue(), nullptr);
            EXPECT_EQ(std::string(name->GetValue()), c.name);
        } else {
            EXPECT_EQ(name->GetValue(), nullptr);
        }
        EXPECT_TRUE(b.written() == box("text", cat({textFixedFields(), c.writtenAfterFields})));
    }
}

TEST(TextEntries, ShortBodiesAreOverruns) {
    struct Case {
        const char* label;
        Bytes entry;
        const char* parent;
        std::string failure;
    };
    const Bytes fixed = textFixedFields();
    // Each message names the first property that crosses the end of the box. Cutting 2 of the 51
    // bytes hits the last 16-bit colour; 37 bytes of 'tx3g' lack only the final one of 38; 12
    // bytes of 'gmin' end just where the balance begins, after 4 + 2 + 6. For 'ftab' the table
    // itself is named, not a column: its count says 3 but one font follows.
    const std::vector<Case> cases = {
        {"stsd text without its colours", box("text", Bytes(fixed.begin(), fixed.end() - 2)), "stsd",
         "atom 'text' is too small; overrun at property: foreColorBlue"},
        {"gmhd text of 20", box("text", fill(20)), "gmhd", "atom 'text' is too small; overrun at property: textData"},
        {"tx3g of 37", box("tx3g", fill(37)), "stsd", "atom 'tx3g' is too small; overrun at property: fontColorAlpha"},
        {"c608 of 4", box("c608", fill(4)), "stsd", "atom 'c608' is too small; overrun at property: reserved2"},
        {"gmin of 12", box("gmin", fill(12)), "gmhd", "atom 'gmin' is too small; overrun at property: balance"},
        {"ftab promising 3 fonts", box("ftab", cat({u16s({3, 1}), u8s({1}), text("A")})), "tx3g",
         "atom 'ftab' is too small; overrun at property: fontEntries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Bytes follow the box, so a field may read past its end.
        BoxInContext b(cat({c.entry, fill(64, 0x41)}), c.parent);
        EXPECT_EQ(b.failure(), c.failure);
    }
}

TEST(TextEntries, GmhdTextSurplusStaysWithTheBox) {
    const Bytes entry = box("text", cat({kUnityMatrix, u32s({0xDEADBEEF})}));
    BoxInContext b(entry, "gmhd");
    ASSERT_EQ(b.failure(), "");
    auto* matrix = dynamic_cast<MP4BytesProperty*>(b.property("textData"));
    ASSERT_NE(matrix, nullptr);
    // The field takes a fixed 36 bytes and not the 40 available; the last four are kept apart from
    // it and written after it.
    EXPECT_EQ(matrix->GetValueSize(), 36u);
    EXPECT_TRUE(b.written() == entry);
}

// ---- tx3g and its font table -----------------------------------------------------------

Bytes tx3gFixed() {
    // These are the 38 bytes before any child box: 8 + 4 + 2 + 4 + 8 + 6 + 6. The value 320 needs
    // both bytes of its field, and the four background bytes all differ.
    return cat({fill(6), u16s({1}), u32s({0x20000000}), u8s({1, 0xFF}), u8s({0x10, 0x20, 0x30, 0x40}),
                u16s({0, 0, 48, 320}), u16s({0, 0, 1}), u8s({1, 18, 0xFF, 0xFF, 0xFF, 0xFF})});
}

Bytes ftab(std::initializer_list<std::pair<unsigned, std::string>> fonts) {
    Bytes body = u16s({static_cast<unsigned>(fonts.size())});
    // Each font is a 16-bit ID, a length byte and the name without terminator, so a name may have
    // at most 255 bytes. Fonts {1, "Arial"} and {2, ""} give a body of 2 + 8 + 3 = 13 bytes.
    for (const auto& f : fonts) body = cat({body, u16s({f.first}), u8s({unsigned(f.second.size())}), text(f.second)});
    return box("ftab", body);
}

TEST(Tx3gEntry, FieldsAndFontTablesReadAndWriteBack) {
    struct Case {
        const char* label;
        Bytes children;
        size_t numChildren;
    };
    // The last case holds a second, empty table: both must be kept as children, in order.
    const std::vector<Case> cases = {
        {"no font table", {}, 0},
        {"one table and a bit rate box", cat({ftab({{1, "Arial"}, {2, ""}}), box("btrt", u32s({0, 164, 164}))}), 2},
        {"two tables", cat({ftab({{1, "Serif"}}), ftab({})}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes entry = box("tx3g", cat({tx3gFixed(), c.children}));
        LogCapture logs;
        BoxInContext b(entry, "stsd");
        ASSERT_EQ(b.failure(), "");
        // Neither a missing font table nor a second one may cause a warning.
        EXPECT_TRUE(logs.atMost(MP4_LOG_WARNING).empty()) << logs.all();
        EXPECT_EQ(b.atom()->GetNumberOfChildAtoms(), c.numChildren);
        EXPECT_EQ(b.integer("displayFlags"), 0x20000000u);
        EXPECT_EQ(b.integer("verticalJustification"), 0xFFu);
        EXPECT_EQ(b.integer("bgColorAlpha"), 0x40u);
        EXPECT_EQ(b.integer("defTextBoxRight"), 320u);
        EXPECT_EQ(b.integer("fontID"), 1u);
        EXPECT_EQ(b.integer("fontSize"), 18u);
        EXPECT_EQ(b.integer("fontColorAlpha"), 0xFFu);
        EXPECT_TRUE(b.written() == entry);
    }

    // The fonts by path.
    BoxInContext b(box("tx3g", cat({tx3gFixed(), ftab({{1, "Arial"}, {7, ""}})})), "stsd");
    ASSERT_EQ(b.failure(), "");
    MP4Property* p = nullptr;
    uint32_t index = 0;
    ASSERT_TRUE(b.atom()->FindProperty("tx3g.ftab.entryCount", &p));
    EXPECT_EQ(static_cast<MP4IntegerProperty*>(p)->GetValue(), 2u);
    // Here the path starts with the atom's own type. The row number in brackets comes back through
    // index, while p is the whole column, so the value must be fetched with GetValue(index).
    ASSERT_TRUE(b.atom()->FindProperty("tx3g.ftab.fontEntries[1].fontID", &p, &index));
    EXPECT_EQ(static_cast<MP4IntegerProperty*>(p)->GetValue(index), 7u);
    ASSERT_TRUE(b.atom()->FindProperty("tx3g.ftab.fontEntries[0].name", &p, &index));
    EXPECT_STREQ(static_cast<MP4StringProperty*>(p)->GetValue(index), "Arial");
    ASSERT_TRUE(b.atom()->FindProperty("tx3g.ftab.fontEntries[1].name", &p, &index));
    // A font name of length 0 reads as an empty string, not as null.
    EXPECT_STREQ(static_cast<MP4StringProperty*>(p)->GetValue(index), "");
}

TEST(Tx3gEntry, SubtitleTrackFontIsAdded) {
    // What the subtitle-track code does: a font table with font 1 "Arial".
    GeneratedBox g("tx3g", "stsd");
    ASSERT_EQ(g.failure(), "");
    MP4Atom* table = g.file.AddChildAtom(g.atom(), "ftab");
    MP4Property* p = nullptr;
    // Without a row number the path gives the column, and AddValue appends to it. Every column
    // needs one value per font, or the rows no longer line up.
    ASSERT_TRUE(table->FindProperty("ftab.fontEntries.fontID", &p));
    static_cast<MP4Integer16Property*>(p)->AddValue(1);
    ASSERT_TRUE(table->FindProperty("ftab.fontEntries.name", &p));
    static_cast<MP4StringProperty*>(p)->AddValue("Arial");
    ASSERT_TRUE(table->FindProperty("ftab.entryCount", &p));
    // The count is read-only and does not follow the columns, so it is raised by hand, once for
    // each font added.
    EXPECT_TRUE(p->IsReadOnly());
    static_cast<MP4Integer16Property*>(p)->IncrementValue();
    ASSERT_TRUE(g.atom()->FindProperty("tx3g.fontID", &p));
    static_cast<MP4Integer16Property*>(p)->SetValue(1);

    // The font ID sits at offset 30, after 8 + 22 bytes, and six style bytes complete the 38. The
    // table comes after these fields.
    const Bytes expected = box("tx3g", cat({fill(6), u16s({1}), fill(22), u16s({1}), fill(6),
                                            box("ftab", cat({u16s({1, 1}), u8s({5}), text("Arial")}))}));
    EXPECT_TRUE(g.written() == expected);
}

}  // namespace

// ---- Entries written by ffmpeg --------------------------------------------------------

namespace {

// The first box at `path` in a real file, read below a stand-in 'stsd'.
struct RealEntry {
    RealEntry(const std::string& file, const std::string& path) {
        const kelvane::test::BoxTree tree = kelvane::test::BoxTree::fromFile(file);
        const kelvane::test::Box* found = tree.find(path);
        // A missing box is reported without leaving the constructor, where an ASSERT cannot be
        // used; bytes then stays empty.
        EXPECT_NE(found, nullptr) << path;
        if (found) bytes = tree.bytes(*found);
    }
    // The whole box, header included, so it can be compared directly with what is written back.
    Bytes bytes;
};

TEST(RealEntries, MovTextTx3g) {
    RealEntry e(kelvane::test::media::movText(), "moov.trak.mdia.minf.stbl.stsd.tx3g");
    BoxInContext b(e.bytes, "stsd");
    ASSERT_EQ(b.failure(), "");
    EXPECT_EQ(b.integer("dataReferenceIndex"), 1u);
    EXPECT_EQ(b.integer("fontID"), 1u);
    EXPECT_EQ(b.integer("fontColorRed"), 0xFFu);
    // Unlike FindProperty, this helper takes a path without the entry's own type.
    EXPECT_EQ(b.integer("ftab.entryCount"), 1u);
    MP4Property* p = nullptr;
    uint32_t index = 0;
    ASSERT_TRUE(b.atom()->FindProperty("tx3g.ftab.fontEntries.name", &p, &index));
    EXPECT_STREQ(static_cast<MP4StringProperty*>(p)->GetValue(index), "Arial");
    EXPECT_EQ(childTypes(b.atom()), (std::vector<std::string>{"ftab", "btrt"}));
    EXPECT_TRUE(b.written() == e.bytes);
}

TEST(RealEntries, ChapterTrackText) {
    // ffmpeg stores a 3GPP text entry under the QuickTime type: the QuickTime
    // fields take its bytes, and what follows the name stays with the box.
    RealEntry e(kelvane::test::media::chapters(), "moov.trak.mdia.minf.stbl.stsd.text");
    BoxInContext b(e.bytes, "stsd");
    ASSERT_EQ(b.failure(), "");
    EXPECT_EQ(b.integer("dataReferenceIndex"), 1u);
    EXPECT_EQ(b.integer("displayFlags"), 1u);
    // Proves that the fields did not use up the box, so the comparison below also covers the
    // leftover bytes.
    EXPECT_TRUE(b.atom()->HasUnreadTail());
    EXPECT_TRUE(b.written() == e.bytes);
}

TEST(RealEntries, CaptionC608) {
    RealEntry e(media::captionsMov(), "moov.trak.mdia.minf.stbl.stsd.c608");
    BoxInContext b(e.bytes, "stsd");
    ASSERT_EQ(b.failure(), "");
    EXPECT_EQ(b.integer("dataReferenceIndex"), 1u);
    // The 8-byte header, six reserved bytes and the 16-bit reference index: the entry has nothing
    // else.
    EXPECT_EQ(e.bytes.size(), 16u);
    EXPECT_TRUE(b.written() == e.bytes);
}

}  // namespace
