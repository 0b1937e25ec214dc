// iTunes metadata item boxes, the metadata handler, user-data elements and the
// 'udta' container: which class the factory picks in which context, the
// layouts read and generated, and boxes too short for their fixed fields.
#include <gtest/gtest.h>

#include <functional>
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

// Warnings other than those about the mandatory boxes that a crafted file
// leaves out ('moov' at the top, 'mvhd' and 'trak' in it).
std::vector<std::string> warningsBeyondMissingMovie(const LogCapture& logs) {
    std::vector<std::string> out;
    for (const std::string& line : logs.atMost(MP4_LOG_WARNING)) {
        // The root atom has an empty type, which leaves two spaces in its message. The second test
        // drops each missing-child warning of moov, whichever child it names.
        if (line.find("In atom  missing child atom moov") == std::string::npos &&
            line.find("In atom moov missing child atom") == std::string::npos)
            out.push_back(line);
    }
    return out;
}

// ---- Factory context rules ------------------------------------------------------

enum class Cls { Item, Data, Mean, Name, ItmfHdlr, UdtaElement, Udta, Other };

// The first cast that succeeds decides, so an object of a class derived from a listed one counts
// as the listed one. A null pointer ends as Other.
Cls classOf(MP4Atom* atom) {
    if (dynamic_cast<MP4ItemAtom*>(atom)) return Cls::Item;
    if (dynamic_cast<MP4DataAtom*>(atom)) return Cls::Data;
    if (dynamic_cast<MP4MeanAtom*>(atom)) return Cls::Mean;
    if (dynamic_cast<MP4NameAtom*>(atom)) return Cls::Name;
    if (dynamic_cast<MP4ItmfHdlrAtom*>(atom)) return Cls::ItmfHdlr;
    if (dynamic_cast<MP4UdtaElementAtom*>(atom)) return Cls::UdtaElement;
    if (dynamic_cast<MP4UdtaAtom*>(atom)) return Cls::Udta;
    return Cls::Other;
}

// A tree of atoms made by the factory: the chain of parents (outermost first)
// and, below the last, a new atom of the given type, each attached to its
// parent before the next is made (as the file object does).
struct Chain {
    // The order matters because the factory's choice depends on the parents: an atom made before
    // its parent was attached would be judged without the ancestors above. With no parents the
    // leaf itself becomes the top.
    Chain(const std::vector<std::string>& parents, const std::string& type) {
        MP4Atom* parent = nullptr;
        for (const std::string& t : parents) parent = attach(parent, t);
        leaf = attach(parent, type);
    }

    MP4Atom* attach(MP4Atom* parent, const std::string& type) {
        MP4Atom* atom = MP4Atom::CreateAtom(file, parent, type.c_str());
        // An atom with a parent is handed to that parent; one without becomes the top and
        // replaces, and so deletes, an earlier top.
        if (parent)
            parent->AddChildAtom(atom);
        else
            top.reset(atom);
        return atom;
    }

    // Declared before top, so that it is destroyed after the atoms that were made with it.
    MP4File file;
    std::unique_ptr<MP4Atom> top;
    // Points into the tree below top, or at top itself, and must not outlive the chain.
    MP4Atom* leaf = nullptr;
};

// The tree dies on return, so the class is passed out as a value and not the atom.
Cls classFor(const std::vector<std::string>& chain, const std::string& type) {
    Chain c(chain, type);
    EXPECT_STREQ(c.leaf->GetType(), type.c_str());
    return classOf(c.leaf);
}

TEST(ItemBoxFactory, ContextRules) {
    struct Case {
        std::vector<std::string> chain;
        std::string type;
        Cls expected;
    };
    // The escape \251 is the byte 0xA9 in octal. It ends after three digits, whereas \xA9 would
    // swallow the hex letters that follow in a code such as \251des.
    const std::vector<Case> cases = {
        // Every direct child of 'ilst' is an item, a 'data' box included.
        {{"moov", "udta", "meta", "ilst"}, "\251nam", Cls::Item},
        {{"ilst"}, "data", Cls::Item},
        {{"ilst"}, "----", Cls::Item},
        {{"ilst"}, "name", Cls::Item},
        // 'data' anywhere below the item list.
        {{"ilst", "\251nam"}, "data", Cls::Data},
        {{"ilst", "covr", "xxxx"}, "data", Cls::Data},
        {{"ilst", "----"}, "data", Cls::Data},
        // 'mean' and 'name' only inside a freeform item.
        {{"ilst", "----"}, "mean", Cls::Mean},
        {{"ilst", "----"}, "name", Cls::Name},
        {{"ilst", "\251nam"}, "name", Cls::Other},
        {{"ilst", "\251nam"}, "mean", Cls::Other},
        // Outside an item list 'data' is nothing special.
        {{"moov", "udta"}, "data", Cls::Other},
        // The metadata handler inside any 'meta', the track handler elsewhere.
        {{"moov", "udta", "meta"}, "hdlr", Cls::ItmfHdlr},
        {{"trak", "udta", "meta"}, "hdlr", Cls::ItmfHdlr},
        {{"meta"}, "hdlr", Cls::ItmfHdlr},
        {{"trak", "mdia"}, "hdlr", Cls::Other},
        // User-data elements, matched byte for byte.
        {{"moov", "udta"}, "\251nam", Cls::UdtaElement},
        {{"trak", "udta"}, "name", Cls::UdtaElement},
        {{"udta"}, "ptv ", Cls::UdtaElement},
        {{"udta"}, "WLOC", Cls::UdtaElement},
        {{"udta"}, "\251wrt", Cls::UdtaElement},
        {{"udta"}, "NAME", Cls::Other},
        {{"udta"}, "Name", Cls::Other},
        {{"udta"}, "wloc", Cls::Other},
        {{"udta"}, "\251des", Cls::Other},
        {{"udta"}, "ptv_", Cls::Other},
        {{"udta"}, "meta", Cls::Other},
        {{"moov"}, "name", Cls::Other},
        {{"moov", "udta", "meta"}, "name", Cls::Other},
        // 'udta' itself, wherever it stands.
        {{"moov"}, "udta", Cls::Udta},
        {{"trak"}, "udta", Cls::Udta},
    };
    for (const Case& c : cases) {
        std::string where;
        for (const std::string& t : c.chain) where += t + ".";
        EXPECT_EQ(classFor(c.chain, c.type), c.expected) << where << c.type;
    }
}

// ---- A crafted metadata tree read and written back --------------------------------

Bytes itemDataBox(uint32_t typeWord, const std::string& value, uint32_t locale = 0) {
    // The low byte of the type word is the type code and the byte above it the type set; the upper
    // two are reserved. Type word 13 thus reads as code 13 in set 0.
    return box("data", cat({u32s({typeWord, locale}), text(value)}));
}

// The version is the top byte of the word and the flags are the other three.
Bytes fullBox(const std::string& type, const Bytes& payload, uint32_t versionAndFlags = 0) {
    return box(type, cat({u32s({versionAndFlags}), payload}));
}

// The fixed part is 24 bytes (version and flags, a zero word, two codes and 8 zero bytes). The
// name follows, by default a single zero byte; an empty name leaves just the fixed part.
Bytes itmfHdlr(const Bytes& name = {0}) {
    return fullBox("hdlr", cat({u32s({0}), text("mdir"), text("appl"), fill(8), name}));
}

TEST(ItemBoxes, CraftedTreeReadsByPathAndWritesBack) {
    // The four items stand at positions 0 to 3, which the checks below rely on.
    const Bytes ilst =
        box("ilst", cat({box("\251nam", cat({itemDataBox(1, "Pilot"),
                                             // Not a freeform item: this 'name' is no name box.
                                             box("name", text("odd"))})),
                         box("----", cat({fullBox("mean", text("com.apple.iTunes")), fullBox("name", text("iTunEXTC")),
                                          itemDataBox(1, "us-tv|TV-14|500|")})),
                         // An item whose code is "data".
                         box("data", itemDataBox(0x00000015, std::string("\x01", 1), 0x12345678)),
                         box("covr", cat({itemDataBox(13, "\xFF\xD8\xFF\xE0jpeg"), itemDataBox(14, "\x89PNG")}))}));
    // The same type code stands in two places: inside ilst it is an item with a data box, directly
    // in udta it is an element that holds its text itself.
    const Bytes udta =
        box("udta", cat({box("meta", cat({u32s({0}), itmfHdlr(), ilst})), box("\251nam", text("movie name"))}));
    const Bytes moov = box("moov", udta);
    auto tf = TreeFile::fromBytes(moov);
    {
        LogCapture logs;
        ASSERT_EQ(tf->read(), "");
        EXPECT_TRUE(warningsBeyondMissingMovie(logs).empty()) << logs.all();
    }

    MP4File& file = tf->file;
    auto bytesAt = [&](const char* path) -> std::string {
        MP4Property* p = nullptr;
        if (!file.GetRootAtom()->FindProperty(path, &p) || p->GetType() != BytesProperty) return "<none>";
        auto* bp = static_cast<MP4BytesProperty*>(p);
        Bytes v(bp->GetValueSize());
        bp->CopyValue(v.data());
        return std::string(v.begin(), v.end());
    };
    EXPECT_EQ(bytesAt("moov.udta.meta.ilst.\251nam.data.metadata"), "Pilot");
    EXPECT_EQ(bytesAt("moov.udta.meta.ilst.----.mean.value"), "com.apple.iTunes");
    EXPECT_EQ(bytesAt("moov.udta.meta.ilst.----.name.value"), "iTunEXTC");
    EXPECT_EQ(bytesAt("moov.udta.meta.ilst.----.data.metadata"), "us-tv|TV-14|500|");
    // The index picks the second data box of the item, not a second value in one box.
    EXPECT_EQ(bytesAt("moov.udta.meta.ilst.covr.data[1].metadata"), "\x89PNG");
    EXPECT_EQ(bytesAt("moov.udta.meta.hdlr.handlerType"), "mdir");
    // The zero byte counts as part of the value: the name is raw bytes and not a terminated
    // string.
    EXPECT_EQ(bytesAt("moov.udta.meta.hdlr.name"), std::string(1, '\0'));
    EXPECT_EQ(bytesAt("moov.udta.\251nam.value"), "movie name");

    MP4Atom* ilstAtom = file.FindAtom("moov.udta.meta.ilst");
    ASSERT_NE(ilstAtom, nullptr);
    ASSERT_EQ(ilstAtom->GetNumberOfChildAtoms(), 4u);
    // The item named "data" holds a real data box.
    MP4Atom* dataItem = ilstAtom->GetChildAtom(2);
    // The two casts tell the levels apart: both boxes have the type data, but the outer one is an
    // item and the inner one holds the value.
    ASSERT_NE(dynamic_cast<MP4ItemAtom*>(dataItem), nullptr);
    auto* inner = dynamic_cast<MP4DataAtom*>(dataItem->GetChildAtom(0));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->typeCode.GetValue(), itmf::BT_INTEGER);
    EXPECT_EQ(inner->locale.GetValue(), 0x12345678u);
    // The odd 'name' in the title item is kept as raw bytes.
    MP4Atom* odd = ilstAtom->GetChildAtom(0)->GetChildAtom(1);
    EXPECT_TRUE(odd->IsUnknownType());
    auto* covr = dynamic_cast<MP4DataAtom*>(ilstAtom->GetChildAtom(3)->GetChildAtom(0));
    ASSERT_NE(covr, nullptr);
    EXPECT_EQ(covr->typeCode.GetValue(), itmf::BT_JPEG);

    EXPECT_TRUE(writeToMemory(file, file.GetRootAtom()->GetChildAtom(0)) == moov);
}

TEST(ItemBoxes, ItemWithoutDataAndRepeatedNamesAreKeptWithWarnings) {
    const Bytes ilst =
        box("ilst", cat({box("\251ART", {}), box("----", cat({fullBox("mean", text("a")), fullBox("name", text("b")),
                                                              fullBox("name", text("c")), itemDataBox(1, "v")}))}));
    auto tf = TreeFile::fromBytes(ilst);
    LogCapture logs;
    ASSERT_EQ(tf->read(), "");
    // A missing data box and a second name are reported once each, but neither fails the read nor
    // changes what is written.
    EXPECT_EQ(logs.count(MP4_LOG_WARNING, "In atom \251ART missing child atom data"), 1u) << logs.all();
    EXPECT_EQ(logs.count(MP4_LOG_WARNING, "In atom ---- multiple child atoms name"), 1u) << logs.all();
    // Child 1 of ilst is the freeform item. Both names stay, in file order.
    MP4Atom* freeform = tf->root()->GetChildAtom(0)->GetChildAtom(1);
    EXPECT_EQ(childTypes(freeform), (std::vector<std::string>{"mean", "name", "name", "data"}));
    EXPECT_TRUE(writeToMemory(tf->file, tf->root()->GetChildAtom(0)) == ilst);
}

// ---- Variable tails: exact sizes and boxes too short -------------------------------

struct TailCase {
    const char* label;
    Bytes box;
    std::vector<std::string> chain;  // the parents, outermost first
    const char* tailProperty;
    uint32_t tailSize;
};

// Reads the box below its parents through the box reader of a crafted file.
std::unique_ptr<TreeFile> readNested(const std::vector<std::string>& chain, const Bytes& inner) {
    Bytes bytes = inner;
    // Wraps from the inside out, so the parents are taken in reverse. Without the extra version
    // word in meta, the first four bytes of its child would be taken for it.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // 'meta' is a full box.
        bytes = *it == "meta" ? box(*it, cat({u32s({0}), bytes})) : box(*it, bytes);
    }
    return TreeFile::fromBytes(bytes);
}

// Follows the last child at each level. In a tree from readNested each parent has one child, so
// this ends at the box under test.
MP4Atom* innermost(MP4Atom* atom) {
    while (atom->GetNumberOfChildAtoms() > 0) atom = atom->GetChildAtom(atom->GetNumberOfChildAtoms() - 1);
    return atom;
}

TEST(ItemBoxes, TailsTakeEveryRemainingByte) {
    // The fixed parts are 8 bytes for data, 24 for hdlr, 4 for mean and name, and none for an
    // element. The tail is what remains, so a box of just the fixed part must read with a tail of
    // 0 and not fail.
    const std::vector<TailCase> cases = {
        {"data of 8 content bytes", box("data", u32s({1, 0})), {"ilst", "\251nam"}, "metadata", 0},
        {"data with a value", box("data", cat({u32s({1, 0}), text("abc")})), {"ilst", "\251nam"}, "metadata", 3},
        {"hdlr of 24 content bytes", itmfHdlr({}), {"meta"}, "name", 0},
        {"hdlr with a name", itmfHdlr(text("Handler")), {"udta", "meta"}, "name", 7},
        {"mean of 12 bytes", fullBox("mean", {}), {"ilst", "----"}, "value", 0},
        {"name with text", fullBox("name", text("iTunMOVI")), {"ilst", "----"}, "value", 8},
        {"empty element", box("\251nam", {}), {"udta"}, "value", 0},
        {"element", box("name", text("Track")), {"trak", "udta"}, "value", 5},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.label);
        auto tf = readNested(c.chain, c.box);
        LogCapture logs;
        ASSERT_EQ(tf->read(), "");
        MP4Atom* atom = innermost(tf->root());
        MP4Property* p = nullptr;
        ASSERT_TRUE(atom->FindProperty((std::string(atom->GetType()) + "." + c.tailProperty).c_str(), &p));
        EXPECT_EQ(static_cast<MP4BytesProperty*>(p)->GetValueSize(), c.tailSize);
        EXPECT_FALSE(atom->IsUnknownType());
        EXPECT_TRUE(writeToMemory(tf->file, atom) == c.box);
    }
}

TEST(ItemBoxes, TooShortForTheFixedFieldsIsAnOverrun) {
    struct Case {
        const char* label;
        MP4Atom* (*make)(MP4File&);
        Bytes box;
        const char* field;  // the first fixed field that ends past the box
    };
    // Lambdas without a capture convert to the plain function pointer in Case. The atoms are built
    // directly, not through the factory, so no parents are needed.
    auto data = [](MP4File& f) -> MP4Atom* { return new MP4DataAtom(f); };
    auto hdlr = [](MP4File& f) -> MP4Atom* { return new MP4ItmfHdlrAtom(f); };
    auto mean = [](MP4File& f) -> MP4Atom* { return new MP4MeanAtom(f); };
    auto name = [](MP4File& f) -> MP4Atom* { return new MP4NameAtom(f); };
    // Which field is named follows from the offsets. In data the locale takes bytes 4 to 7, so 5
    // and 7 bytes both break off inside it. In hdlr the handler type starts at 8 and the last
    // reserved field ends at 24, so 8 and 23 bytes fail there.
    const std::vector<Case> cases = {
        {"data of 0", data, box("data", {}), "typeReserved"},
        {"data of 5", data, box("data", u8s({0, 0, 0, 1, 0})), "locale"},
        {"data of 7", data, box("data", u8s({0, 0, 0, 1, 0, 0, 0})), "locale"},
        {"hdlr of 3", hdlr, box("hdlr", u8s({0, 0, 0})), "flags"},
        {"hdlr of 8", hdlr, box("hdlr", u32s({0, 0})), "handlerType"},
        {"hdlr of 23", hdlr, box("hdlr", fill(23)), "reserved2"},
        {"mean of 2", mean, box("mean", u8s({0, 0})), "flags"},
        {"name of 0", name, box("name", {}), "version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Followed by bytes of the file, so that the fixed fields read on
        // past the box rather than stopping at the end of the file.
        auto tf = TreeFile::fromBytes(cat({c.box, fill(64, 0xEE)}));
        std::unique_ptr<MP4Atom> atom(c.make(tf->file));
        // Read is called directly, so the frame has to be set by hand: the box runs from 0 to its
        // full length, the size leaves out the 8-byte header, and reading starts right after that
        // header.
        atom->SetStart(0);
        atom->SetEnd(c.box.size());
        atom->SetSize(c.box.size() - 8);
        tf->file.SetPosition(8);
        const std::string failure = failureOf([&] {
            // The limit is a scoped object inside the lambda, so it is gone again once Read
            // throws.
            MP4File::ReadLimitScope limit(tf->file, c.box.size());
            atom->Read();
        });
        EXPECT_EQ(failure, std::string("atom '") + atom->GetType() + "' is too small; overrun at property: " + c.field);
        // The tail was never sized from a wrapped-around count.
        MP4Property* last = atom->GetProperty(atom->GetNumberOfProperties() - 1);
        ASSERT_EQ(last->GetType(), BytesProperty);
        // A tail size taken as content minus fixed part would wrap for a short box: 5 - 8 is
        // 4294967293 in 32 bits. The tail may be no larger than at creation, which is 1 byte for
        // the name of a handler and 0 for the others.
        const uint32_t created = dynamic_cast<MP4ItmfHdlrAtom*>(atom.get()) ? 1 : 0;
        EXPECT_LE(static_cast<MP4BytesProperty*>(last)->GetValueSize(), created);
    }
}

TEST(ItemBoxes, TooShortBoxInAFileFailsTheRead) {
    // Through the tree reader the failure passes to the caller.
    const Bytes file = cat({box("ilst", box("\251nam", box("data", u8s({0, 0, 0, 1})))), box("free", fill(8))});
    auto tf = TreeFile::fromBytes(file);
    EXPECT_EQ(tf->read(), "atom 'data' is too small; overrun at property: locale");
}

// ---- New boxes ---------------------------------------------------------------------

TEST(ItemBoxes, GeneratedBoxes) {
    struct Case {
        std::vector<std::string> parents;
        const char* type;
        Bytes expected;
    };
    // A new data box has type code 0xFF until one is set. A new handler is 25 content bytes: 8
    // zero bytes, the code and 13 zero bytes, the last of which is the name.
    const std::vector<Case> cases = {
        {{"ilst", "\251nam"}, "data", box("data", u8s({0, 0, 0, 0xFF, 0, 0, 0, 0}))},
        {{"udta", "meta"}, "hdlr", box("hdlr", cat({fill(8), text("mdir"), fill(13)}))},
        {{"ilst", "----"}, "mean", box("mean", fill(4))},
        {{"ilst", "----"}, "name", box("name", fill(4))},
        // A new item has no children: the caller adds its values.
        {{"ilst"}, "\251nam", box("\251nam", {})},
        {{"udta"}, "\251nam", box("\251nam", {})},
        {{"moov"}, "udta", box("udta", {})},
        // A new 'meta' gets the metadata handler and an empty list.
        {{"udta"},
         "meta",
         box("meta", cat({fill(4), box("hdlr", cat({fill(8), text("mdir"), fill(13)})), box("ilst", {})}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The parents give the factory its context and are not generated themselves; the output
        // starts at the leaf and holds what Generate adds below it.
        Chain chain(c.parents, c.type);
        chain.leaf->Generate();
        EXPECT_FALSE(chain.leaf->IsUnknownType());
        EXPECT_TRUE(writeToMemory(chain.file, chain.leaf) == c.expected);
    }
}

TEST(ItemBoxes, ValuesSetThroughTheTypedMembers) {
    Chain chain({"ilst"}, "----");
    MP4Atom* item = chain.leaf;
    // The casts are unchecked and hold because the parent is a freeform item: under another item
    // the factory would return other classes for mean and name.
    auto* mean = static_cast<MP4MeanAtom*>(chain.attach(item, "mean"));
    auto* name = static_cast<MP4NameAtom*>(chain.attach(item, "name"));
    auto* data = static_cast<MP4DataAtom*>(chain.attach(item, "data"));
    // Generate runs before the values are set, so that defaults it may fill in cannot replace
    // them.
    for (MP4Atom* a : {item, static_cast<MP4Atom*>(mean), static_cast<MP4Atom*>(name), static_cast<MP4Atom*>(data)})
        a->Generate();

    const std::string domain = "com.ardentel.metadata";
    // Lengths are passed explicitly, so no terminating zero gets into the boxes.
    mean->value.SetValue(reinterpret_cast<const uint8_t*>(domain.data()), domain.size());
    name->value.SetValue(reinterpret_cast<const uint8_t*>("MOVI"), 4);
    data->typeSetIdentifier.SetValue(2);
    data->typeCode.SetValue(itmf::BT_UTF8);
    data->locale.SetValue(7);
    data->metadata.SetValue(reinterpret_cast<const uint8_t*>("xml"), 3);

    // In the data box the bytes 0, 0, 2, 1 are the two reserved bytes, the type set 2 and the
    // UTF-8 code 1.
    EXPECT_TRUE(writeToMemory(chain.file, item) ==
                box("----", cat({fullBox("mean", text(domain)), fullBox("name", text("MOVI")),
                                 box("data", cat({u8s({0, 0, 2, 1}), u32s({7}), text("xml")}))})));
}

// ---- 'udta' ------------------------------------------------------------------------

TEST(UdtaBox, ExpectedChildrenDependOnTheParent) {
    const Bytes hinf = box("hinf", {});
    // In the movie's user data 'hinf' is unexpected, in a track's it is expected.
    const Bytes file = cat({box("moov", box("udta", hinf)), box("trak", box("udta", hinf))});
    auto tf = TreeFile::fromBytes(file);
    LogCapture logs(MP4_LOG_VERBOSE1);
    ASSERT_EQ(tf->read(), "");
    MP4Atom* movieUdta = tf->root()->GetChildAtom(0)->GetChildAtom(0);
    MP4Atom* trackUdta = tf->root()->GetChildAtom(1)->GetChildAtom(0);
    // FindAtomInfo returns the parent's entry for an expected child type, or null when there is
    // none. The count of 1 is the hinf that was read.
    EXPECT_EQ(movieUdta->FindAtomInfo("hinf"), nullptr);
    ASSERT_NE(trackUdta->FindAtomInfo("hinf"), nullptr);
    ASSERT_NE(trackUdta->FindAtomInfo("name"), nullptr);
    EXPECT_EQ(trackUdta->FindAtomInfo("hinf")->m_count, 1u);
    // Being unexpected does not cost the movie's hinf its place: it stays a child and is written
    // back below.
    EXPECT_EQ(movieUdta->GetNumberOfChildAtoms(), 1u);
    EXPECT_EQ(trackUdta->GetNumberOfChildAtoms(), 1u);
    EXPECT_TRUE(writeToMemory(tf->file, tf->root()->GetChildAtom(0)) == box("moov", box("udta", hinf)));
}

TEST(UdtaBox, ElementTypesMatchByteForByte) {
    // Read from a file: only the listed types, in their exact case, are elements.
    const Bytes udta =
        box("udta", cat({box("name", text("Track")), box("NAME", text("other")), box("\251des", text("description")),
                         box("\251nam", text("Title")), box("Allf", u8s({1})), box("ALLF", u8s({1}))}));
    auto tf = TreeFile::fromBytes(box("trak", udta));
    ASSERT_EQ(tf->read(), "");
    MP4Atom* atom = tf->root()->GetChildAtom(0)->GetChildAtom(0);
    ASSERT_EQ(atom->GetNumberOfChildAtoms(), 6u);
    // Case decides for two pairs: name and Allf are elements, NAME and ALLF are not.
    const std::vector<Cls> expected = {Cls::UdtaElement, Cls::Other,       Cls::Other,
                                       Cls::UdtaElement, Cls::UdtaElement, Cls::Other};
    for (uint32_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(classOf(atom->GetChildAtom(i)), expected[i]) << atom->GetChildAtom(i)->GetType();
    MP4Property* p = nullptr;
    ASSERT_TRUE(tf->root()->FindProperty("trak.udta.name.value", &p));
    EXPECT_EQ(static_cast<MP4BytesProperty*>(p)->GetValueSize(), 5u);
    EXPECT_TRUE(writeToMemory(tf->file, atom) == udta);
}

TEST(UdtaBox, TwoChapterListsAreKeptWithAWarning) {
    const Bytes chpl = box("chpl", u8s({1, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Each type stands twice, but a repeat is reported for chpl and accepted for cprt.
    const Bytes udta = box("udta", cat({chpl, chpl, box("cprt", fill(6)), box("cprt", fill(6))}));
    auto tf = TreeFile::fromBytes(udta);
    LogCapture logs;
    ASSERT_EQ(tf->read(), "");
    EXPECT_EQ(logs.count(MP4_LOG_WARNING, "In atom udta multiple child atoms chpl"), 1u) << logs.all();
    EXPECT_EQ(logs.count(MP4_LOG_WARNING, "multiple child atoms cprt"), 0u) << logs.all();
    EXPECT_EQ(tf->root()->GetChildAtom(0)->GetNumberOfChildAtoms(), 4u);
    EXPECT_TRUE(writeToMemory(tf->file, tf->root()->GetChildAtom(0)) == udta);
}

TEST(UdtaBox, ZeroTerminatorReadsWithoutAWarning) {
    // Four zero bytes at the end of udta are too few for a box header of 8. They must not count as
    // a child or be reported.
    const Bytes udta = box("udta", cat({box("\251nam", text("x")), fill(4)}));
    auto tf = TreeFile::fromBytes(udta);
    LogCapture logs;
    ASSERT_EQ(tf->read(), "");
    EXPECT_TRUE(warningsBeyondMissingMovie(logs).empty()) << logs.all();
    EXPECT_EQ(tf->root()->GetChildAtom(0)->GetNumberOfChildAtoms(), 1u);
}

}  // namespace
