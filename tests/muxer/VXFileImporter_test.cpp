// The importer factory's choice by extension and the base class's answers.
#include "VXFileImporter.h"

#include "MuxerInputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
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

// A loss is phrased in one place, for every line that tells it: the track's
// Warning line, the Error line of a track that gave no frame (its frames
// without whose) and the twentieth's part; one frame is "it", and the sound
// or the frames after frames reckoned may stand a frame or so away.
TEST(VXFileImporter, LostFramesAreToldInOneWording) {
    const auto lost = [](uint64_t frames, bool estimated, uint64_t damaged, double from, double to) {
        VXLostFrames record;
        record.frames = frames;
        record.estimated = estimated;
        record.damaged = damaged;
        record.from = from;
        record.to = to;
        record.reason = "WHY";
        return record;
    };
    const std::string track = "track 1 (AAC)";
    struct Case {
        VXLostFrames record;
        VXTrackKind kind;
        std::string warning, cost;
    };
    const Case cases[] = {
        {lost(2, false, 0, 1, 2.5), VXTrackKind::audio,
         "2 frames of track 1 (AAC) from 1.000 s to 2.500 s could not be read and are left out (WHY)",
         "lost 2 frames that could not be read: WHY"},
        {lost(1, false, 0, 1, 1), VXTrackKind::audio,
         "1 frame of track 1 (AAC) at 1.000 s could not be read and is left out (WHY)",
         "lost 1 frame that could not be read: WHY"},
        {lost(10, true, 0, 0, 0.192), VXTrackKind::audio,
         "about 10 frames of track 1 (AAC) from 0.000 s to 0.192 s could not be read and are left out (WHY); the "
         "sound after them may be early or late by a frame or so",
         "lost about 10 frames that could not be read: WHY"},
        {lost(1, true, 0, 4.267, 4.267), VXTrackKind::audio,
         "about 1 frame of track 1 (AAC) at 4.267 s could not be read and is left out (WHY); the sound after it may "
         "be early or late by a frame or so",
         "lost about 1 frame that could not be read: WHY"},
        {lost(1, true, 0, 2, 2), VXTrackKind::video,
         "about 1 frame of track 1 (AAC) at 2.000 s could not be read and is left out (WHY); the frames after it may "
         "be early or late by a frame or so",
         "lost about 1 frame that could not be read: WHY"},
        {lost(3, false, 1, 1, 2), VXTrackKind::audio,
         "3 frames of track 1 (AAC) from 1.000 s to 2.000 s could not be read and are left out, and 1 more is "
         "damaged and kept as it came (WHY)",
         "lost 3 frames that could not be read and had 1 damaged frame: WHY"},
        {lost(1, false, 2, 1, 2), VXTrackKind::audio,
         "1 frame of track 1 (AAC) from 1.000 s to 2.000 s could not be read and is left out, and 2 more are "
         "damaged and kept as they came (WHY)",
         "lost 1 frame that could not be read and had 2 damaged frames: WHY"},
        {lost(0, false, 1, 3, 3), VXTrackKind::audio,
         "1 frame of track 1 (AAC) at 3.000 s is damaged and is kept as it came (WHY)", "had 1 damaged frame: WHY"},
        {lost(0, true, 4, 3, 5), VXTrackKind::audio,
         "4 frames of track 1 (AAC) from 3.000 s to 5.000 s are damaged and are kept as they came (WHY)",
         "had 4 damaged frames: WHY"},
        {lost(2, false, 0, INFINITY, -INFINITY), VXTrackKind::audio,
         "2 frames of track 1 (AAC) could not be read and are left out (WHY)",
         "lost 2 frames that could not be read: WHY"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.record.warningText(track, c.kind), c.warning);
        EXPECT_EQ(c.record.costText(), c.cost);
    }
    EXPECT_EQ(lost(2, true, 0, 1, 2.5).lostText(""), "about 2 frames from 1.000 s to 2.500 s");
}

}  // namespace
}  // namespace kelvane::muxer
