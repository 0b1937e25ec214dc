// The H.264, sound and systems sample entries of files made by ffmpeg and
// HandBrake: every entry and configuration box comes back byte for byte, and
// the fields read through property paths agree with ffprobe.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "failureOf.h"
#include "libraryFile.h"
#include "logCapture.h"
#include "roundtrip.h"
#include "testsupport.h"

using namespace kelvane::test;
using namespace mp4lib::impl;
namespace kt = kelvane::test;

namespace {

// Sound entries ffmpeg writes in QuickTime files, one fixture per format.
std::string entryPcmMov(const std::string& name, const std::string& codec, const std::string& extra = "") {
    return kt::fixture(name + ".mov",
                       "ffmpeg -nostdin -v error -y -f lavfi -i "
                       "sine=frequency=440:sample_rate=44100:duration=1 -c:a " +
                           codec + " " + extra + " -f mov {out}");
}

struct EntrySource {
    const char* name;
    std::function<std::string()> make;
    std::vector<std::string> types;
};

void PrintTo(const EntrySource& s, std::ostream* os) { *os << s.name; }

const std::vector<EntrySource>& entrySources() {
    namespace media = kt::media;
    static const std::vector<EntrySource> all = {
        {"H264High", media::h264BFrames, {"avc1", "avcC", "pasp", "btrt"}},
        {"H264Baseline", media::h264NoBFrames, {"avc1", "avcC"}},
        {"H264ColrPasp", media::h264ColrPasp, {"avc1", "avcC", "colr", "pasp"}},
        {"AacM4a", media::aacM4a, {"mp4a", "esds"}},
        {"Ac3", media::ac3Mp4, {"avc1", "avcC", "ac-3", "dac3"}},
        {"AlacM4a", media::alacM4a, {"alac"}},
        // The sound entry of version 1 with 'wave' (frma, mp4a, esds, terminator) and 'chan'.
        {"QuickTime", media::quickTimeMov, {"avc1", "avcC", "mp4a", "wave", "chan"}},
        {"HandBrake", media::handBrake, {"avc1", "avcC", "colr", "pasp", "mp4a"}},
        {"Twos", [] { return entryPcmMov("pcm_twos", "pcm_s16be"); }, {"twos", "chan"}},
        {"Sowt", [] { return entryPcmMov("pcm_sowt", "pcm_s16le"); }, {"sowt", "chan"}},
        {"Ulaw", [] { return entryPcmMov("pcm_ulaw", "pcm_mulaw"); }, {"ulaw", "chan"}},
        {"Alaw", [] { return entryPcmMov("pcm_alaw", "pcm_alaw"); }, {"alaw", "chan"}},
        {"Ima4", [] { return entryPcmMov("adpcm_ima4", "adpcm_ima_qt"); }, {"ima4", "chan"}},
        // ALAC in QuickTime: the configuration box sits in the entry's 'wave'.
        {"AlacMov", [] { return entryPcmMov("alac", "alac", "-sample_fmt s16p"); }, {"alac", "wave", "chan"}},
    };
    return all;
}

class CodecEntries : public ::testing::TestWithParam<EntrySource> {};

TEST_P(CodecEntries, ComeBackByteForByte) {
    const std::string path = GetParam().make();
    EXPECT_TRUE(kt::boxesRoundTrip(path, kt::BoxSelection::ofTypes(GetParam().types)));
}

INSTANTIATE_TEST_SUITE_P(Files, CodecEntries, ::testing::ValuesIn(entrySources()),
                         [](const ::testing::TestParamInfo<EntrySource>& info) {
                             return std::string(info.param.name);
                         });

// ffmpeg cannot make a DVD subpicture track from text: a small file with an
// 'mp4s' entry (object type 0xE0, stream type 0x38) is crafted instead.
TEST(CodecEntriesCrafted, SubpictureEntryComesBackByteForByte) {
    auto be16 = [](uint16_t v) { return Bytes{uint8_t(v >> 8), uint8_t(v)}; };
    const Bytes palette = fill(64, 0x10);  // 16 YUV palette entries, as DVD muxers store them
    const Bytes decoderSpecific = cat({{0x05, 0x80, 0x80, 0x80, uint8_t(palette.size())}, palette});
    const Bytes decoderConfig =
        cat({{0x04, 0x80, 0x80, 0x80, uint8_t(13 + decoderSpecific.size()), 0xE0, 0xE1, 0, 0x10, 0x00},
             u32s({0, 0}),
             decoderSpecific});
    const Bytes slConfig = {0x06, 0x80, 0x80, 0x80, 0x01, 0x02};
    const Bytes es = cat({{0x03, 0x80, 0x80, 0x80, uint8_t(3 + decoderConfig.size() + slConfig.size()), 0, 1, 0},
                          decoderConfig,
                          slConfig});
    const Bytes mp4s = box("mp4s", cat({fill(6), be16(1), box("esds", cat({fill(4), es}))}));

    const Bytes hdlr = box("hdlr", cat({fill(8), {'s', 'u', 'b', 'p'}, fill(12), {'S', 'u', 'b', 0}}));
    const Bytes stbl =
        box("stbl", cat({box("stsd", cat({u32s({0, 1}), mp4s})), box("stts", u32s({0, 0})), box("stsc", u32s({0, 0})),
                         box("stsz", u32s({0, 0, 0})), box("stco", u32s({0, 0}))}));
    const Bytes minf = box("minf", cat({box("nmhd", fill(4)), stbl}));
    const Bytes moov = box("moov", box("trak", box("mdia", cat({hdlr, minf}))));
    const std::string path = kt::scratchDir() + "/subpicture.mp4";
    kt::writeFile(path, cat({box("ftyp", cat({{'i', 's', 'o', 'm'}, u32s({0x200}), {'i', 's', 'o', 'm'}})), moov}));

    // Only the boxes the entry needs: the missing headers are merely noted.
    LogCapture logs(MP4_LOG_WARNING);
    EXPECT_TRUE(kt::boxesRoundTrip(path, kt::BoxSelection::ofTypes({"mp4s", "esds"})));
    EXPECT_TRUE(logs.errors().empty()) << logs.all();
}

// The QuickTime sound formats: the whole file written again reads the same.
TEST(CodecEntriesRewritten, QuickTimeSoundFormatsReadTheSame) {
    for (const EntrySource& s : entrySources()) {
        const std::string name = s.name;
        if (name != "Twos" && name != "Sowt" && name != "Ima4" && name != "AlacMov") continue;
        SCOPED_TRACE(name);
        EXPECT_TRUE(kt::rewrittenFileReadsTheSame(s.make(), kt::scratchDir() + "/rewritten.mov"));
    }
}

// ---- Fields against ffprobe ----------------------------------------------------------

// "key=value" lines of ffprobe for the first stream of a kind.
std::map<std::string, std::string> probeEntry(const std::string& path, const std::string& kind) {
    const kt::CommandResult r = kt::run("ffprobe -v error -select_streams " + kind +
                                        ":0 -show_entries stream=profile,level,width,height,channels,"
                                        "sample_rate -of default=noprint_wrappers=1 " +
                                        kt::quote(path));
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

// The profile_idc of the names ffprobe gives.
uint64_t profileIdc(const std::string& name) {
    static const std::map<std::string, uint64_t> idc = {
        {"Baseline", 66}, {"Constrained Baseline", 66}, {"Main", 77}, {"High", 100}};
    const auto it = idc.find(name);
    return it == idc.end() ? 0 : it->second;
}

// A file read into a tree, with integer fields reached by path from its first
// track that has the given sample entry.
class TrackFields {
public:
    TrackFields(const std::string& path, const std::string& entry) : m_tf(path), m_entry(entry) {
        EXPECT_EQ(m_tf.read(), "");
        MP4Atom* moov = m_tf.root()->FindAtom("moov");
        for (uint32_t i = 0; moov && i < moov->GetNumberOfChildAtoms() && !m_trak; i++) {
            MP4Atom* trak = moov->GetChildAtom(i);
            if (ATOMID(trak->GetType()) == ATOMID("trak") &&
                trak->FindAtom(("trak.mdia.minf.stbl.stsd." + entry).c_str()))
                m_trak = trak;
        }
        EXPECT_NE(m_trak, nullptr) << "no track with an '" << entry << "' entry";
    }

    // "mdia.minf.stbl.stsd.<entry>.<rest>" of that track.
    uint64_t operator()(const std::string& rest) {
        MP4Property* p = nullptr;
        const std::string path = "trak.mdia.minf.stbl.stsd." + m_entry + "." + rest;
        if (!m_trak || !m_trak->FindProperty(path.c_str(), &p) || !p || p->GetType() > Integer64Property) {
            ADD_FAILURE() << "no integer field " << path;
            return UINT64_MAX;
        }
        return static_cast<MP4IntegerProperty*>(p)->GetValue();
    }

private:
    TreeFile m_tf;
    std::string m_entry;
    MP4Atom* m_trak = nullptr;
};

TEST(CodecFields, H264MatchesFfprobe) {
    for (const auto& make : {kt::media::h264BFrames, kt::media::h264NoBFrames, kt::media::handBrake}) {
        const std::string path = make();
        SCOPED_TRACE(path);
        auto facts = probeEntry(path, "v");
        TrackFields f(path, "avc1");
        EXPECT_EQ(f("avcC.AVCProfileIndication"), profileIdc(facts["profile"])) << facts["profile"];
        EXPECT_EQ(std::to_string(f("avcC.AVCLevelIndication")), facts["level"]);
        EXPECT_EQ(std::to_string(f("width")), facts["width"]);
        EXPECT_EQ(std::to_string(f("height")), facts["height"]);
        EXPECT_EQ(f("avcC.numOfSequenceParameterSets"), 1u);
        EXPECT_EQ(f("avcC.lengthSizeMinusOne"), 3u);
    }
}

TEST(CodecFields, SoundMatchesFfprobe) {
    struct Case {
        std::function<std::string()> make;
        const char* entry;
    };
    const Case cases[] = {
        {kt::media::aacM4a, "mp4a"},
        {kt::media::alacM4a, "alac"},
        {kt::media::quickTimeMov, "mp4a"},
        {[] { return entryPcmMov("pcm_twos", "pcm_s16be"); }, "twos"},
    };
    for (const Case& c : cases) {
        const std::string path = c.make();
        SCOPED_TRACE(path);
        auto facts = probeEntry(path, "a");
        TrackFields f(path, c.entry);
        EXPECT_EQ(std::to_string(f("channels")), facts["channels"]);
        EXPECT_EQ(std::to_string(f("timeScale") >> 16), facts["sample_rate"]);
    }

    // AC-3: the entry says 2 channels whatever the stream; 'dac3' holds the layout.
    const std::string path = kt::media::ac3Mp4();
    auto facts = probeEntry(path, "a");
    TrackFields f(path, "ac-3");
    EXPECT_EQ(std::to_string(f("samplingRate")), facts["sample_rate"]);
    EXPECT_EQ(facts["channels"], "6");
    EXPECT_EQ(f("dac3.acmod"), 7u);  // 3/2
    EXPECT_EQ(f("dac3.lfeon"), 1u);
    EXPECT_EQ(f("dac3.fscod"), 0u);  // 48 kHz
}

}  // namespace
