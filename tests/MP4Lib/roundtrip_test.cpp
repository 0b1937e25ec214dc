// The round-trip harness on its own, and the movie, track, media header,
// sample table and reference boxes of real files through it.
#include "boxwalk.h"
#include "bytes.h"
#include "failureOf.h"
#include "libraryFile.h"
#include "logCapture.h"
#include "mp4craft.h"
#include "roundtrip.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

using namespace kelvane::test;
namespace kt = kelvane::test;

namespace {

// Tests the harness against a file that must fail, since the later tests are worth only as much as
// its reports. Each of the three kinds of trouble is provoked once: bytes that differ, a selector
// that finds nothing, and a box that cannot be written.
TEST(RoundTripHarness, ReportsMismatchesEmptySelectorsAndFailedWrites) {
    // A free box comes back zeroed; 'mdat' refuses to be written alone.
    const Bytes file = cat({box("moov", box("free", {1, 2, 3})), box("mdat", {4, 5})});
    const std::string path = kt::scratchDir() + "/harness.mp4";
    kt::writeFile(path, file);

    // The first list holds box types, matched at any depth, and the second holds paths. So 'free'
    // is found inside 'moov', while 'mvhd' and 'moov.trak' find nothing and must be reported as
    // empty.
    const kt::BoxRoundTripReport report = kt::roundTripBoxes(path, {{"free", "mdat", "mvhd"}, {"moov", "moov.trak"}});
    EXPECT_EQ(report.readError, "");
    // 'mdat' fails before there is anything to compare, so it is missing from this count yet still
    // adds a mismatch. That is how 2 checked boxes go with 3 mismatches.
    EXPECT_EQ(report.checked, 2u);  // moov and free
    EXPECT_EQ(report.emptySelectors, (std::vector<std::string>{"mvhd", "moov.trak"}));
    ASSERT_EQ(report.mismatches.size(), 3u) << report.summary();
    // In file order: moov (its free child differs at byte 16), free, mdat.
    EXPECT_EQ(report.mismatches[0].path, "moov[0]");
    // Differences are counted from the start of the box under test: 8 bytes of 'moov' header and 8
    // of 'free' header come first, so the payload byte 1 that came back as 0 is at 16.
    EXPECT_EQ(report.mismatches[0].firstDifference, 16);
    EXPECT_EQ(report.mismatches[1].path, "moov[0].free[0]");
    // 'moov' starts the file, so its child begins right after the 8-byte header. The file offset
    // and the offset of the difference are both 8 here but have different origins.
    EXPECT_EQ(report.mismatches[1].fileOffset, 8u);
    EXPECT_EQ(report.mismatches[1].firstDifference, 8);
    // An 8-byte header and 3 payload bytes. The sizes agree, so the mismatch is one of content
    // alone.
    EXPECT_EQ(report.mismatches[1].sourceSize, 11u);
    EXPECT_EQ(report.mismatches[1].writtenSize, 11u);
    EXPECT_EQ(report.mismatches[2].type, "mdat");
    EXPECT_NE(report.mismatches[2].problem.find("write failed: assert failure: (false)"), std::string::npos);
    EXPECT_FALSE(report.ok());
    // The assertion form has to fail on the same file, or the tests that rely on it could pass
    // over a mismatch.
    EXPECT_FALSE(kt::boxesRoundTrip(path, kt::BoxSelection::ofTypes({"free"})));
}

TEST(RoundTripHarness, RewriteKeepsTheMediaDataInPlace) {
    const std::string out = kt::scratchDir() + "/rewritten.mp4";
    const kt::FileRewriteReport report = kt::rewriteFile(kt::media::h264AacFaststart(), out);
    EXPECT_TRUE(report.ok()) << report.error;
    EXPECT_TRUE(report.identical);
    // ffprobe judges both files independently, so an error that the library's reader and writer
    // have in common would still show.
    EXPECT_EQ(kt::ffprobeFacts(out), kt::ffprobeFacts(kt::media::h264AacFaststart()));
}

// ---- The header, table and reference boxes of real files ----------------------

// The box types of movie, track and media headers, sample tables and track and
// data references.
const std::vector<std::string> kHeaderTableReferenceTypes = {
    "ftyp", "mvhd", "tkhd", "mdhd", "hdlr", "vmhd", "nmhd", "stbl", "stsd", "stts", "ctts", "stsc",
    "stsz", "stz2", "stco", "co64", "stss", "stsh", "sdtp", "stdp", "dinf", "dref", "url ", "urn ",
    "alis", "tref", "chap", "hint", "sync", "dpnd", "ipir", "mpod", "fall", "folw", "forc"};

// The types of that list that the file holds.
std::vector<std::string> presentTypes(const std::string& path) {
    // Lists the types with the test's own box walker and not with the library being tested. The
    // result decides which selectors are used, as a type that the file lacks would count as an
    // empty selector.
    const kt::BoxTree walker = kt::BoxTree::fromFile(path);
    std::set<std::string> found;
    // A set, because a type can occur many times: two tracks give two 'tkhd' boxes but one
    // selector. Walking the constant list afterwards gives its order and leaves out boxes that are
    // not in it.
    for (const auto& [box, depth] : walker.flatten()) found.insert(box->type);
    std::vector<std::string> out;
    for (const std::string& t : kHeaderTableReferenceTypes)
        if (found.count(t)) out.push_back(t);
    return out;
}

// Holds a function and not a path, so that the file is looked up or built when a test runs and not
// when the tests are registered.
struct RoundtripSource {
    const char* name;
    std::function<std::string()> make;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a parameter; without
// it the raw bytes of the struct would be shown.
void PrintTo(const RoundtripSource& s, std::ostream* os) { *os << s.name; }

// Variants the tools do not write: co64 offsets, compact sizes, external data.
std::string co64Variant() {
    const std::string out = kt::scratchDir() + "/co64.mp4";
    kt::stcoToCo64(kt::media::h264Aac(), out);
    return out;
}
std::string stz2Variant(int fieldSize) {
    // The field size is part of the name, so the variants for 4, 8 and 16 bits do not overwrite
    // each other.
    const std::string out = kt::scratchDir() + "/stz2_" + std::to_string(fieldSize) + ".mp4";
    // A 4-bit size field holds at most 15, so the source has to have very small samples if the
    // same file is to serve all three widths.
    kt::stszToStz2(kt::media::movTextOnly(), out, fieldSize);
    return out;
}
std::string externalVariant() {
    const std::string out = kt::scratchDir() + "/external.mp4";
    kt::externalData(kt::media::h264NoBFrames(), out);
    return out;
}

const std::vector<RoundtripSource>& roundtripSources() {
    namespace media = kt::media;
    // Built once, on the first call, and then returned by reference. The variants are passed as
    // functions, so building the table creates no files.
    static const std::vector<RoundtripSource> all = {
        {"H264Aac", media::h264Aac},
        {"Faststart", media::h264AacFaststart},
        {"BFrames", media::h264BFrames},
        {"Vfr", media::h264Vfr},
        {"QuickTime", media::quickTimeMov},
        {"AacM4a", media::aacM4a},
        {"Ac3", media::ac3Mp4},
        {"Alac", media::alacM4a},
        {"MovText", media::movText},
        {"Chapters", media::chapters},
        {"Mpeg4Part2", media::mpeg4Part2},
        {"MjpegMov", media::mjpegMov},
        {"HandBrake", media::handBrake},
        {"AtomicParsley", media::taggedAtomicParsley},
        {"Fragmented", media::fragmented},
        {"Co64", co64Variant},
        {"Stz2Field4", [] { return stz2Variant(4); }},
        {"Stz2Field8", [] { return stz2Variant(8); }},
        {"Stz2Field16", [] { return stz2Variant(16); }},
        {"ExternalData", externalVariant},
    };
    return all;
}

class HeaderTableReferenceBoxes : public ::testing::TestWithParam<RoundtripSource> {};

// The box walker finds which listed types are present, those types become the selection, and the
// harness compares what the library writes with the source bytes.
TEST_P(HeaderTableReferenceBoxes, ComeBackByteForByte) {
    const std::string path = GetParam().make();
    std::vector<std::string> types = presentTypes(path);
    // Every one of these files has the movie and track headers and a sample table.
    for (const char* t : {"mvhd", "tkhd", "mdhd", "hdlr", "stbl", "stsd", "dref"})
        EXPECT_NE(std::find(types.begin(), types.end(), t), types.end()) << t;
    // The handler of an item list ('meta.hdlr') is an iTunes box of its own.
    types.erase(std::find(types.begin(), types.end(), "hdlr"));
    kt::BoxSelection selection = kt::BoxSelection::ofTypes(types);
    // Takes the media handler back in by its path, since selecting by type would also match the
    // one under 'meta'.
    selection.paths.push_back("moov.trak.mdia.hdlr");
    // Some of the files have a second handler under 'minf'. Its path is added only where the
    // walker finds it, so that it does not become an empty selector.
    if (kt::BoxTree::fromFile(path).find("moov.trak.mdia.minf.hdlr"))
        selection.paths.push_back("moov.trak.mdia.minf.hdlr");
    EXPECT_TRUE(kt::boxesRoundTrip(path, selection));
}

TEST_P(HeaderTableReferenceBoxes, RewrittenFileReadsTheSame) {
    const std::string in = GetParam().make();
    if (std::string(GetParam().name) == "ExternalData")
        GTEST_SKIP() << "ffprobe and mediainfo read the samples from the file itself, not from its data reference";
    // The output keeps the extension of the input: for a source ending in ".mov" the substring
    // from the last dot is ".mov", and the new file is "rewritten.mov".
    EXPECT_TRUE(kt::rewrittenFileReadsTheSame(in, kt::scratchDir() + "/rewritten" + in.substr(in.find_last_of('.'))));
}

INSTANTIATE_TEST_SUITE_P(Files, HeaderTableReferenceBoxes, ::testing::ValuesIn(roundtripSources()),
                         [](const ::testing::TestParamInfo<RoundtripSource>& info) {
                             // Becomes the last part of the test name, so the names in the table
                             // must be unique and made of letters and digits, as GoogleTest
                             // requires.
                             return std::string(info.param.name);
                         });

}  // namespace

// ---- Path reads against ffprobe ------------------------------------------------------

namespace {
namespace pathreads {

using mp4lib::impl::MP4IntegerProperty;
using mp4lib::impl::MP4LanguageCodeProperty;
using mp4lib::impl::MP4Property;

// ffprobe's "key=value" lines of each stream, in stream order. Edit lists are
// ignored, so that durations are the media's own.
std::vector<std::map<std::string, std::string>> roundtripStreams(const std::string& path) {
    // The default writer without wrappers prints bare "key=value" lines, so nothing but the index
    // line marks where a stream begins. The exit status is not looked at here; a run without
    // output gives an empty vector, which the caller asserts against.
    const kt::CommandResult r = kt::run(
        "ffprobe -v error -ignore_editlist 1 -show_entries "
        "stream=index,codec_type,time_base,duration_ts:stream_tags=language -of "
        "default=noprint_wrappers=1 " +
        kt::quote(path));
    std::vector<std::map<std::string, std::string>> streams;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        // An index line opens a new map, and the lines after it go into that map. A line before
        // the first index is dropped, because back() on an empty vector is undefined.
        if (key == "index") streams.emplace_back();
        if (!streams.empty()) streams.back()[key] = line.substr(eq + 1);
    }
    return streams;
}

class PathReads : public ::testing::TestWithParam<RoundtripSource> {};

// Compares stream i with moov.trak[i], so a file added to this suite must have its streams in the
// order of its tracks.
TEST_P(PathReads, MediaHeaderGivesFfprobesValues) {
    const std::string path = GetParam().make();
    const auto streams = roundtripStreams(path);
    ASSERT_FALSE(streams.empty());
    TreeFile tf(path);
    // read returns the error text, and an empty string means success.
    ASSERT_EQ(tf.read(), "");
    for (size_t i = 0; i < streams.size(); i++) {
        SCOPED_TRACE("stream " + std::to_string(i));
        const std::string mdhd = "moov.trak[" + std::to_string(i) + "].mdia.mdhd.";
        MP4Property* timeScale = nullptr;
        MP4Property* duration = nullptr;
        MP4Property* language = nullptr;
        // Asserted and not just expected, because the pointers stay null when a path is not found
        // and are used below.
        ASSERT_TRUE(tf.root()->FindProperty((mdhd + "timeScale").c_str(), &timeScale));
        ASSERT_TRUE(tf.root()->FindProperty((mdhd + "duration").c_str(), &duration));
        ASSERT_TRUE(tf.root()->FindProperty((mdhd + "language").c_str(), &language));
        const auto& s = streams[i];
        // The time base is one tick of the media time scale, so 48000 must read as "1/48000". at()
        // throws if ffprobe did not print the key, which fails the test instead of comparing an
        // empty string.
        EXPECT_EQ("1/" + std::to_string(static_cast<MP4IntegerProperty*>(timeScale)->GetValue()), s.at("time_base"));
        // (ffprobe stretches a subtitle track's duration to its last cue's end.)
        if (s.at("codec_type") != "subtitle") {
            // duration_ts is already in units of the time base, so both numbers compare without
            // conversion.
            EXPECT_EQ(std::to_string(static_cast<MP4IntegerProperty*>(duration)->GetValue()), s.at("duration_ts"));
        }
        // The cast below is unchecked, so the property's type has to be confirmed first.
        ASSERT_EQ(language->GetType(), mp4lib::impl::LanguageCodeProperty);
        const auto code = static_cast<MP4LanguageCodeProperty*>(language)->GetValue();
        EXPECT_EQ(mp4lib::impl::bmff::enumLanguageCode.toString(code), s.at("TAG:language"));
    }
}

// The prefix "Files" can be used again because GoogleTest joins it with the name of the fixture,
// which differs.
INSTANTIATE_TEST_SUITE_P(
    Files, PathReads,
    ::testing::Values(RoundtripSource{"MovText", kt::media::movText}, RoundtripSource{"AacM4a", kt::media::aacM4a},
                      RoundtripSource{"Alac", kt::media::alacM4a}, RoundtripSource{"Vfr", kt::media::h264Vfr},
                      RoundtripSource{"HandBrake", kt::media::handBrake}),
    [](const ::testing::TestParamInfo<RoundtripSource>& info) { return std::string(info.param.name); });

}  // namespace pathreads
}  // namespace
