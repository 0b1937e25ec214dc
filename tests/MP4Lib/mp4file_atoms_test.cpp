// The box tree over real files made by independent tools: every file reads
// without an error-level log line, the tree matches the independent box
// walker, and every top-level box but the media data comes back byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "boxwalk.h"
#include "bytes.h"
#include "failureOf.h"
#include "libraryFile.h"
#include "logCapture.h"

using namespace kelvane::test;
using namespace mp4lib::impl;
using kelvane::test::Box;
using kelvane::test::BoxTree;

namespace {

struct Recipe {
    const char* name;
    std::function<std::string()> make;
};

void PrintTo(const Recipe& recipe, std::ostream* os) { *os << recipe.name; }

const std::vector<Recipe>& recipes() {
    namespace media = kelvane::test::media;
    static const std::vector<Recipe> all = {
        {"FfmpegMoovLast", media::h264Aac},
        {"FfmpegFaststart", media::h264AacFaststart},
        {"FfmpegFragmented", media::fragmented},
        {"FfmpegQuickTime", media::quickTimeMov},
        {"FfmpegChapters", media::chapters},
        {"FfmpegTagged", media::taggedFfmpeg},
        {"FfmpegAc3", media::ac3Mp4},
        {"FfmpegAlac", media::alacM4a},
        {"FfmpegMovText", media::movText},
        {"HandBrake", media::handBrake},
        {"AtomicParsley", media::taggedAtomicParsley},
    };
    return all;
}

// Compares an atom with the walker's box at the same place; returns the number
// of atoms compared.
size_t compareTree(MP4Atom* atom, const Box& box, const std::string& where) {
    // A box read without a type is free space whose type stays four zero bytes.
    const auto* untyped = dynamic_cast<MP4FreeAtom*>(atom);
    const std::string type = untyped && untyped->IsUntyped() ? std::string(4, '\0') : std::string(atom->GetType(), 4);
    EXPECT_EQ(type, box.type) << where;
    EXPECT_EQ(atom->GetStart(), box.offset) << where;
    EXPECT_EQ(atom->GetEnd(), box.end()) << where;
    EXPECT_EQ(atom->GetEnd() - atom->GetStart() - atom->GetSize(), box.headerSize) << where;

    size_t compared = 1;
    // Where the library reads children (its containers), they are the walker's;
    // a box too small to hold a child box is a leaf whatever children its class
    // expects (the 4-byte 'mp4a' inside a QuickTime 'wave').
    if (atom->GetNumberOfChildAtoms() > 0 || (atom->GetNumberOfAtomInfos() > 0 && atom->GetSize() >= 8)) {
        EXPECT_TRUE(box.container) << where << " is read as a container";
        EXPECT_EQ(atom->GetNumberOfChildAtoms(), box.children.size()) << where;
        const size_t n = std::min<size_t>(atom->GetNumberOfChildAtoms(), box.children.size());
        for (size_t i = 0; i < n; i++) {
            compared += compareTree(atom->GetChildAtom(static_cast<uint32_t>(i)), box.children[i],
                                    where + "." + kelvane::test::displayType(box.children[i].type));
        }
    }
    return compared;
}

class RealFiles : public ::testing::TestWithParam<Recipe> {};

TEST_P(RealFiles, ReadMatchesTheWalkerAndWritesBackUnchanged) {
    const std::string path = GetParam().make();
    const BoxTree walker = BoxTree::fromFile(path);
    ASSERT_TRUE(walker.sound()) << walker.problems()[0];

    TreeFile tf(path);
    {
        LogCapture logs(MP4_LOG_WARNING);
        ASSERT_EQ(tf.read(), "");
        EXPECT_TRUE(logs.errors().empty()) << logs.all();
    }

    MP4RootAtom* root = tf.root();
    ASSERT_EQ(root->GetNumberOfChildAtoms(), walker.boxes().size());
    size_t compared = 0;
    for (size_t i = 0; i < walker.boxes().size(); i++) {
        const Box& box = walker.boxes()[i];
        compared +=
            compareTree(root->GetChildAtom(static_cast<uint32_t>(i)), box, kelvane::test::displayType(box.type));
    }
    // moov, mvhd, traks with their media boxes at the least.
    EXPECT_GT(compared, 10u);

    for (size_t i = 0; i < walker.boxes().size(); i++) {
        const Box& box = walker.boxes()[i];
        if (box.type == "mdat") continue;
        SCOPED_TRACE(kelvane::test::displayType(box.type) + " at " + std::to_string(box.offset));
        MP4Atom* atom = root->GetChildAtom(static_cast<uint32_t>(i));
        const Bytes written = writeToMemory(tf.file, atom, 2 * box.size + 4096);
        EXPECT_TRUE(written == walker.bytes(box)) << "written " << written.size() << " bytes, source " << box.size;
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, RealFiles, ::testing::ValuesIn(recipes()),
                         [](const ::testing::TestParamInfo<Recipe>& info) { return std::string(info.param.name); });

// The same file read with every unknown payload held by reference: written
// back identically, copied from the file it was read from.
TEST(RealFilesByReference, WrittenBackFromTheSource) {
    MP4Atom::SetRawPayloadMemoryLimit(0);
    const std::string path = kelvane::test::media::taggedAtomicParsley();
    const BoxTree walker = BoxTree::fromFile(path);
    TreeFile tf(path);
    ASSERT_EQ(tf.read(), "");
    for (size_t i = 0; i < walker.boxes().size(); i++) {
        const Box& box = walker.boxes()[i];
        if (box.type == "mdat") continue;
        const Bytes written =
            writeToMemory(tf.file, tf.root()->GetChildAtom(static_cast<uint32_t>(i)), 2 * box.size + 4096);
        EXPECT_TRUE(written == walker.bytes(box)) << kelvane::test::displayType(box.type);
    }
    MP4Atom::SetRawPayloadMemoryLimit(MP4Atom::kDefaultRawPayloadMemoryLimit);
}

}  // namespace
