// The importer factory's choice by extension and the base class's answers.
#include "VXFileImporter.h"

#include <gtest/gtest.h>

namespace kelvane::muxer {
namespace {

TEST(VXFileImporter, FactoryKnowsItsExtensionsOnly) {
    struct Case {
        const char* path;
        bool known;  // an extension of the table's (whether an importer is built or not)
    };
    // Unknown extensions and names without one give none and leave the error untouched.
    for (const char* path : {"/tmp/a.mp4v", "/tmp/a", "/tmp/dir.mkv/a", "/tmp/a.txt", "/tmp/.mkv/"}) {
        std::optional<VXError> error;
        EXPECT_EQ(VXFileImporter::create(path, &error), nullptr) << path;
        EXPECT_FALSE(VXFileImporter::canImport(path)) << path;
        EXPECT_FALSE(error.has_value()) << path;
    }
}

class BareImporter : public VXFileImporter {
public:
    BareImporter() : VXFileImporter("/tmp/x.bin", nullptr) {}
};

TEST(VXFileImporter, BaseClassAnswersNothing) {
    BareImporter importer;
    VXTrack track;
    EXPECT_EQ(importer.timescaleForTrack(track), 0u);
    EXPECT_EQ(importer.sizeForTrack(track).width, 0);
    EXPECT_FALSE(importer.magicCookieForTrack(track).has_value());
    EXPECT_EQ(importer.copyNextSample(), nullptr);
    EXPECT_EQ(importer.progress(), 0);
    EXPECT_FALSE(importer.cleanUp(nullptr));
    EXPECT_FALSE(importer.isCancelled());
    importer.cancel();
    EXPECT_TRUE(importer.isCancelled());
    EXPECT_EQ(importer.metadata(), nullptr);
}

}  // namespace
}  // namespace kelvane::muxer
