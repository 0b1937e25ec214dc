// The importer factory's choice by extension and the base class's answers.
#include "VXFileImporter.h"

#include "MuxerInputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace kelvane::muxer {
namespace {

TEST(VXFileImporter, FactoryKnowsItsExtensionsOnly) {
    // Every extension of the list the application reads too, in either case, has its
    // importer (the media importer among them, installed for these tests).
    for (const contract::MuxerInput& input : contract::muxerInputs)
        for (const char* extension : input.extensions) {
            if (!extension) continue;
            std::string upper = extension;
            std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
            for (const std::string& name : {std::string(extension), upper})
                EXPECT_TRUE(VXFileImporter::canImport("/tmp/a." + name)) << name;
        }
    // Unknown extensions (files the tool leaves to others, such as transport streams
    // named ".ts") and names without one give none and leave the error untouched.
    for (const char* path : {"/tmp/a.mp4v", "/tmp/a", "/tmp/dir.mkv/a", "/tmp/a.txt", "/tmp/.mkv/", "/tmp/a.ts",
                             "/tmp/a.avi", "/tmp/a.flv", "/tmp/a.3gp"}) {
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
