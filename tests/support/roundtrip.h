// Round-trip checks of the box classes against real files.
//
// Box by box: the library reads a file's box tree; every box of a chosen set
// is then written alone through memory-buffer mode and compared with that
// box's bytes in the file, as the independent walker (boxwalk.h) finds them.
// Every mismatch is reported with the box's type, its path and the first
// differing byte.
//
// Whole file: the library reads a file and writes its tree again, top-level
// box by top-level box, into a new file (the media data is copied as it is);
// the tools (ffprobe, mediainfo) must then report the same streams, durations,
// time scales and languages as for the source.
//
// Typical use:
//     EXPECT_TRUE(boxesRoundTrip(media::aacM4a(), BoxSelection::ofTypes({"mvhd", "tkhd", "mdhd"})));
//     EXPECT_TRUE(rewrittenFileReadsTheSame(media::h264Aac(), scratchDir() + "/out.mp4"));
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "toolOutput.h"

namespace kelvane::test {

// The boxes to check: every box of one of `types`, wherever it stands, and
// every box that one of `paths` finds (the walker's path syntax, for example
// "moov.trak[1].mdia.mdhd"; a step without an index matches every sibling of
// that type). Types are written as in tests ("©nam" in UTF-8 is fine).
struct BoxSelection {
    std::vector<std::string> types;
    std::vector<std::string> paths;

    static BoxSelection ofTypes(std::vector<std::string> types) { return {std::move(types), {}}; }
    static BoxSelection ofPaths(std::vector<std::string> paths) { return {{}, std::move(paths)}; }
};

// One box that did not come back as it was.
struct BoxMismatch {
    std::string type;         // for people (boxwalk's displayType)
    std::string path;         // "moov.trak[1].mdia.mdhd", indexes among siblings of the same type
    uint64_t fileOffset = 0;  // where the box starts in the source file
    uint64_t sourceSize = 0;  // whole box, header included
    uint64_t writtenSize = 0;
    int64_t firstDifference = -1;  // offset in the box of the first differing byte; -1 when none was compared
    std::string problem;           // what went wrong when no bytes could be compared, else ""

    std::string describe() const;
};

struct BoxRoundTripReport {
    std::string readError;  // the library's failure while reading the tree ("" when none)
    size_t checked = 0;     // boxes written and compared
    std::vector<BoxMismatch> mismatches;
    std::vector<std::string> emptySelectors;  // types or paths that found no box in the file

    // No read error, no mismatch, every selector found a box.
    bool ok() const { return readError.empty() && mismatches.empty() && emptySelectors.empty(); }
    std::string summary() const;
};

// Reads `path` with the library and writes back every selected box alone.
BoxRoundTripReport roundTripBoxes(const std::string& path, const BoxSelection& selection);

// The same as a GoogleTest assertion whose failure message lists every mismatch.
::testing::AssertionResult boxesRoundTrip(const std::string& path, const BoxSelection& selection);

struct FileRewriteReport {
    std::string error;               // the library's failure while reading or writing ("" when none)
    std::vector<std::string> moved;  // top-level boxes that landed at another offset than in the source
    bool identical = false;          // the new file holds the same bytes as the source

    // Nothing failed and nothing moved (chunk offsets stay valid).
    bool ok() const { return error.empty() && moved.empty(); }
};

// Reads `in` with the library and writes its tree to `out`: every top-level
// box with its own Write, the media data ('mdat') by its header and a copy of
// its payload. The boxes are written through memory-buffer mode and then saved.
FileRewriteReport rewriteFile(const std::string& in, const std::string& out);

// Rewrites `in` into `out` (rewriteFile) and checks that nothing failed or
// moved and that ffprobe and mediainfo report the same facts for both files
// (a copy of the same bytes needs no tool to say so).
::testing::AssertionResult rewrittenFileReadsTheSame(const std::string& in, const std::string& out);

}  // namespace kelvane::test
