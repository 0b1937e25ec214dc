// The files the muxing tool reads, by their extension: what counts as a path's
// extension, and the row each name finds. That the tool's factory has one importer for
// each row, and that no extension is in two rows, are the compiler's checks
// (static_assert), not a test's.
#include "MuxerInputs.h"

#include <gtest/gtest.h>

using namespace kelvane::contract;

namespace {

TEST(MuxerInputs, ExtensionOfTheFileNameOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"/media/Show.mkv", "mkv"},
        {"/media/Show.M2TS", "m2ts"},       // lower case
        {"/media/Show.s01e02.Mp4", "mp4"},  // the last dot
        {"/media/Show.d/Show", ""},         // a dot in a folder is no extension
        {"/media/Show", ""},
        {"/media/Show.", ""},    // a dot with nothing after it
        {"/media/.mkv", "mkv"},  // a name that is only a dot and letters
        {"/media/.mkv/", ""},    // a folder
        {"Show.H264", "h264"},   // no folder
        {"", ""},
        {"/media/Show.\xC3\x89T", "\xC3\x89t"},  // other bytes kept as they are
    };
    for (const auto& [path, extension] : cases) EXPECT_EQ(lowerExtension(path), extension) << path;
}

TEST(MuxerInputs, RowOfAName) {
    struct Case {
        const char* path;
        std::optional<MuxerInputKind> kind;  // none: the tool reads no file of that name
        bool givesVideo;
    } cases[] = {
        {"/m/a.mkv", MuxerInputKind::matroska, true},
        {"/m/a.MKA", MuxerInputKind::matroska, true},
        {"/m/a.m4v", MuxerInputKind::mpeg4, true},
        {"/m/a.srt", MuxerInputKind::subRip, false},
        {"/m/a.smi", MuxerInputKind::subRip, false},
        {"/m/a.scc", MuxerInputKind::sccCaptions, false},
        {"/m/a.ac3", MuxerInputKind::ac3, false},
        {"/m/a.aac", MuxerInputKind::aac, false},
        {"/m/a.264", MuxerInputKind::h264, true},
        {"/m/a.Mov", MuxerInputKind::movie, true},
        {"/m/a.m2ts", MuxerInputKind::movie, true},
        {"/m/a.mts", MuxerInputKind::movie, true},
        {"/m/a.ts", std::nullopt, false},
        {"/m/a.avi", std::nullopt, false},
        {"/m/a.flv", std::nullopt, false},
        {"/m/a.3gp", std::nullopt, false},
        {"/m/a.mkv.part", std::nullopt, false},
        {"/m/a.mkv/a", std::nullopt, false},
        {"/m/a", std::nullopt, false},
        {"/m/a.mk", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const MuxerInput* input = muxerInputFor(c.path);
        ASSERT_EQ(input != nullptr, c.kind.has_value()) << c.path;
        if (!input) continue;
        EXPECT_EQ(input->kind, *c.kind) << c.path;
        EXPECT_EQ(input->givesVideo, c.givesVideo) << c.path;
    }
}

}  // namespace
