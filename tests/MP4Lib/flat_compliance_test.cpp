// The compliance entry points and text encodings of the flat interface: the
// encoders against the system's base64 and xxd; ISMA compliance of an ffmpeg
// MPEG-4 file (the tracks, 'iods' and SDP it adds, the descriptor decoded by
// base64 -d and walked here, ffmpeg still decoding the same media), of an
// audio-only file and the refusal of an H.264 file; 3GPP brands read back by
// ffprobe; and failing writes that must leave the file as it was.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "boxwalk.h"
#include "bytes.h"
#include "fileHandle.h"
#include "flat_frame.h"
#include "logCapture.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "writeFaults.h"

using namespace kelvane::test;
namespace media = kelvane::test::media;

namespace {

// The text a library encoder returned, released.
std::string taken(char* text) {
    std::string out = text ? text : "(null)";
    MP4Free(text);
    return out;
}

// What a system tool prints for the bytes (on its standard input), without
// its line breaks.
std::string systemEncoding(const std::string& tool, const Bytes& bytes) {
    const std::string in = scratchPath("in.bin");
    writeFile(in, bytes);
    CommandResult r = run(tool + " < " + quote(in));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string out;
    for (char c : r.out)
        if (c != '\n') out += c;
    return out;
}

TEST(FlatEncodings, EqualTheSystemsBase64AndXxd) {
    Bytes all;
    for (int i = 0; i < 256; i++) all.push_back(uint8_t(255 - i));
    const std::vector<Bytes> inputs = {{}, {0x4d}, {0x4d, 0x61}, {0x4d, 0x61, 0x6e}, {0, 0xab, 0xff}, all};
    for (const Bytes& in : inputs) {
        SCOPED_TRACE(std::to_string(in.size()) + " bytes");
        const uint8_t* data = in.empty() ? nullptr : in.data();
        const uint32_t size = uint32_t(in.size());
        // No text at all for nothing, unlike base16's empty text.
        if (in.empty()) {
            EXPECT_EQ(MP4BinaryToBase64(data, size), nullptr);
        } else {
            EXPECT_EQ(taken(MP4BinaryToBase64(data, size)), systemEncoding("base64", in));
        }
        EXPECT_EQ(taken(MP4BinaryToBase16(data, size)), systemEncoding("xxd -p", in));
    }
    // Null bytes with a length are refused; the empty inputs of any pointer
    // follow the rules above.
    EXPECT_EQ(MP4BinaryToBase64(nullptr, 3), nullptr);
    EXPECT_EQ(MP4BinaryToBase16(nullptr, 3), nullptr);
    const uint8_t one = 1;
    EXPECT_EQ(MP4BinaryToBase64(&one, 0), nullptr);
    EXPECT_EQ(taken(MP4BinaryToBase16(&one, 0)), "");
}

// ---- ISMA ------------------------------------------------------------------------------------

// What `base64 -d` makes of a text.
Bytes systemDecoded(const std::string& base64) {
    const std::string in = scratchPath("in.txt");
    writeFile(in, base64);
    CommandResult r = run("base64 -d < " + quote(in) + " > " + quote(in + ".bin"));
    EXPECT_EQ(r.status, 0) << r.err;
    return readFile(in + ".bin");
}

// A descriptor as the MPEG-4 systems layer frames it: tag, expandable length,
// payload.
struct Descriptor {
    uint8_t tag = 0;
    Bytes payload;
};

// The descriptors that follow each other in bytes[at, end).
std::vector<Descriptor> descriptors(const Bytes& bytes, size_t at, size_t end) {
    std::vector<Descriptor> out;
    while (at < end) {
        Descriptor d;
        d.tag = bytes.at(at++);
        size_t length = 0;
        for (int i = 0; i < 4; i++) {
            const uint8_t b = bytes.at(at++);
            length = length << 7 | (b & 0x7F);
            if (!(b & 0x80)) break;
        }
        EXPECT_LE(at + length, end);
        d.payload.assign(bytes.begin() + at, bytes.begin() + std::min(at + length, end));
        at += length;
        out.push_back(d);
    }
    return out;
}

// What an ES descriptor with a URL says of its stream.
struct InlineStream {
    unsigned esId = 0;
    std::string url;
    unsigned objectType = 0;
    unsigned streamType = 0;
};

InlineStream inlineStream(const Descriptor& esd) {
    InlineStream s;
    const Bytes& p = esd.payload;
    s.esId = unsigned(p.at(0)) << 8 | p.at(1);
    const uint8_t flags = p.at(2);
    EXPECT_TRUE(flags & 0x40) << "no URL";
    size_t at = 3;
    if (flags & 0x80) at += 2;
    const size_t n = p.at(at++);
    s.url.assign(p.begin() + at, p.begin() + at + n);
    at += n;
    if (flags & 0x20) at += 2;
    for (const Descriptor& d : descriptors(p, at, p.size()))
        if (d.tag == 0x04) {
            s.objectType = d.payload.at(0);
            s.streamType = d.payload.at(1) >> 2;
        }
    return s;
}

// The session SDP's initial object descriptor: its profile levels and the
// inline streams of its ES list.
struct Iod {
    Bytes profiles;  // OD, scene, audio, visual, graphics
    std::vector<InlineStream> streams;
};

Iod sdpIod(const std::string& sdp) {
    const std::string prefix = "a=mpeg4-iod: \"data:application/mpeg4-iod;base64,";
    Iod iod;
    const size_t at = sdp.find(prefix);
    EXPECT_NE(at, std::string::npos) << sdp;
    if (at == std::string::npos) return iod;
    const size_t start = at + prefix.size();
    const Bytes bytes = systemDecoded(sdp.substr(start, sdp.find('"', start) - start));
    const std::vector<Descriptor> top = descriptors(bytes, 0, bytes.size());
    EXPECT_EQ(top.size(), 1u);
    if (top.empty()) return iod;
    EXPECT_EQ(top[0].tag, 0x02);
    const Bytes& p = top[0].payload;
    iod.profiles.assign(p.begin() + 2, p.begin() + 7);
    for (const Descriptor& d : descriptors(p, 7, p.size()))
        if (d.tag == 0x03) iod.streams.push_back(inlineStream(d));
    return iod;
}

// The bytes of a data URL's base64 part, decoded by the system.
Bytes urlData(const std::string& url) { return systemDecoded(url.substr(url.find(',') + 1)); }

const Bytes kSceneAudioVideo = {0xc0, 0x10, 0x12, 0x81, 0x30, 0x2a, 0x05, 0x6d, 0x26, 0x10, 0x41, 0xfc,
                                0x00, 0x00, 0x01, 0xfc, 0x00, 0x00, 0x04, 0x42, 0x82, 0x28, 0x29, 0xf8};
const Bytes kSceneAudio = {0xc0, 0x10, 0x12, 0x81, 0x30, 0x2a, 0x05, 0x6d, 0xc0};

TEST(FlatIsmaCompliance, AnMpeg4FileGetsItsStreamsIodAndSdp) {
    const std::string path = scratchCopy(media::mpeg4Aac());
    const std::string mediaBefore = streamHash(path, "-map 0:v -map 0:a");
    ASSERT_TRUE(MP4MakeIsmaCompliant(path.c_str(), true));

    Handle h = readHandle(path);
    ASSERT_TRUE(h);
    MP4FileRef f = h.get();
    EXPECT_EQ(MP4GetNumberOfTracks(f, nullptr, 0), 4u);
    const MP4TrackNumber od = trackOf(f, "odsm");
    const MP4TrackNumber scene = trackOf(f, "sdsm");
    ASSERT_NE(od, MP4_NO_TRACK);
    ASSERT_NE(scene, MP4_NO_TRACK);
    EXPECT_EQ(MP4GetTrackNumberOfSamples(f, od), 1u);
    EXPECT_EQ(MP4GetTrackNumberOfSamples(f, scene), 1u);
    EXPECT_EQ(readSample(f, scene, 1), kSceneAudioVideo);
    EXPECT_TRUE(MP4HaveAtom(f, "moov.iods"));
    EXPECT_EQ(MP4GetAudioProfileLevel(f), 0x0F);
    EXPECT_EQ(MP4GetODProfileLevel(f), 0xFF);
    EXPECT_EQ(MP4GetSceneProfileLevel(f), 0xFF);
    EXPECT_EQ(MP4GetGraphicsProfileLevel(f), 0xFF);
    // ffmpeg writes no 'iods': the visual level is the video track's own.
    const uint8_t visual = MP4GetVideoProfileLevel(f, MP4_NO_TRACK);

    const char* sdp = MP4GetSessionSdp(f);
    ASSERT_NE(sdp, nullptr);
    const std::string text = sdp;
    EXPECT_EQ(text.rfind("a=isma-compliance:1,1.0,1\r\na=mpeg4-iod: \"data:application/mpeg4-iod;base64,", 0), 0u)
        << text;
    EXPECT_EQ(text.substr(text.size() - 3), "\"\r\n");

    const Iod iod = sdpIod(text);
    EXPECT_EQ(iod.profiles, (Bytes{0xFF, 0xFF, 0x0F, visual, 0xFF}));
    ASSERT_EQ(iod.streams.size(), 2u);
    const InlineStream& odStream = iod.streams[0];
    const InlineStream& sceneStream = iod.streams[1];
    EXPECT_EQ(odStream.esId, od);
    EXPECT_EQ(odStream.streamType, 1u);
    EXPECT_EQ(odStream.url.rfind("data:application/mpeg4-od-au;base64,", 0), 0u);
    EXPECT_EQ(sceneStream.esId, scene);
    EXPECT_EQ(sceneStream.streamType, 3u);
    EXPECT_EQ(sceneStream.objectType, 2u);
    EXPECT_EQ(sceneStream.url.rfind("data:application/mpeg4-bifs-au;base64,", 0), 0u);
    EXPECT_EQ(urlData(sceneStream.url), kSceneAudioVideo);
    // The inline OD update: object descriptors 10 and 20 with the tracks'
    // full ES descriptors.
    const Bytes update = urlData(odStream.url);
    const std::vector<Descriptor> command = descriptors(update, 0, update.size());
    ASSERT_EQ(command.size(), 1u);
    EXPECT_EQ(command[0].tag, 0x01);
    std::vector<unsigned> objectIds;
    for (const Descriptor& o : descriptors(command[0].payload, 0, command[0].payload.size())) {
        objectIds.push_back((unsigned(o.payload.at(0)) << 8 | o.payload.at(1)) >> 6);
        const std::vector<Descriptor> inner = descriptors(o.payload, 2, o.payload.size());
        ASSERT_EQ(inner.size(), 1u);
        EXPECT_EQ(inner[0].tag, 0x03);
    }
    EXPECT_EQ(objectIds, (std::vector<unsigned>{10, 20}));

    // The media is untouched and still decodes.
    EXPECT_EQ(streamHash(path, "-map 0:v -map 0:a"), mediaBefore);
    EXPECT_EQ(decodeErrors(path), "");
}

TEST(FlatIsmaCompliance, AudioOnlyGetsTheAudioSceneAndNoComplianceLineWhenNotAsked) {
    const std::string path = scratchCopy(media::aacM4a(), "audio.m4a");
    LogLines lines;
    ASSERT_TRUE(MP4MakeIsmaCompliant(path.c_str(), false));
    // The missing video track is logged as the failed search it is.
    EXPECT_TRUE(logged(lines.take(), "vide"));
    Handle h = readHandle(path);
    const MP4TrackNumber scene = trackOf(h.get(), "sdsm");
    ASSERT_NE(scene, MP4_NO_TRACK);
    EXPECT_EQ(readSample(h.get(), scene, 1), kSceneAudio);
    const std::string sdp = MP4GetSessionSdp(h.get());
    EXPECT_EQ(sdp.rfind("a=mpeg4-iod: \"", 0), 0u) << sdp;
    EXPECT_EQ(sdp.find("\r\n"), sdp.size() - 2);
    const Iod iod = sdpIod(sdp);
    ASSERT_EQ(iod.streams.size(), 2u);
    EXPECT_EQ(urlData(iod.streams[1].url), kSceneAudio);
}

TEST(FlatIsmaCompliance, AnH264FileIsRefusedAndStaysByteIdentical) {
    const std::string path = scratchCopy(media::h264Aac());
    const Bytes before = readFile(path);
    LogLines lines;
    EXPECT_TRUE(MP4MakeIsmaCompliant(path.c_str(), true));
    EXPECT_TRUE(logged(lines.take(), "can't make ISMA compliant when file contains an avc1 track"));
    EXPECT_EQ(readFile(path), before);

    // No name, and a name that is no file.
    EXPECT_FALSE(MP4MakeIsmaCompliant(nullptr, true));
    EXPECT_TRUE(lines.take().empty());
    EXPECT_FALSE(MP4MakeIsmaCompliant(scratchPath("missing.mp4").c_str(), true));
    EXPECT_FALSE(lines.take().empty());
}

TEST(FlatIsmaSdpIod, BuildsOneQuotedLineWithoutLineEnd) {
    const uint8_t audioConfig[] = {0x12, 0x10};
    char* line = MP4MakeIsmaSdpIod(3, 100000, nullptr, 0, 0x0F, 64000, audioConfig, sizeof(audioConfig));
    ASSERT_NE(line, nullptr);
    const std::string text = line;
    MP4Free(line);
    EXPECT_EQ(text.rfind("a=mpeg4-iod: \"data:application/mpeg4-iod;base64,", 0), 0u);
    EXPECT_EQ(text.back(), '"');
    const Iod iod = sdpIod(text);
    EXPECT_EQ(iod.profiles, (Bytes{0xFF, 0xFF, 0x0F, 3, 0xFF}));
    ASSERT_EQ(iod.streams.size(), 2u);
    EXPECT_EQ(iod.streams[0].esId, 201u);
    EXPECT_EQ(urlData(iod.streams[0].url), kSceneAudioVideo);
    EXPECT_EQ(iod.streams[1].esId, 101u);
}

// ---- 3GPP ---------------------------------------------------------------------------------

TEST(Flat3gpCompliance, GivesTheBrandsAndDropsTheIods) {
    const std::string path = scratchCopy(media::mpeg4Aac());
    ASSERT_TRUE(MP4MakeIsmaCompliant(path.c_str(), true));  // now it has an 'iods'
    const std::string media = streamHash(path, "-map 0:v -map 0:a");
    ASSERT_TRUE(MP4Make3GPCompliant(path.c_str(), nullptr, 0, nullptr, 0, true));
    EXPECT_EQ(ffprobeTags(path)["major_brand"], "3gp5");
    EXPECT_EQ(ffprobeTags(path)["compatible_brands"], "3gp5");
    EXPECT_EQ(streamHash(path, "-map 0:v -map 0:a"), media);
    Handle h = readHandle(path);
    EXPECT_FALSE(MP4HaveAtom(h.get(), "moov.iods"));
    uint64_t minor = 0;
    EXPECT_TRUE(MP4GetIntegerProperty(h.get(), "ftyp.minorVersion", &minor));
    EXPECT_EQ(minor, 1u);
}

TEST(Flat3gpCompliance, RefusesBrandsItCannotWrite) {
    const std::string path = scratchCopy(media::h264Aac());
    const Bytes before = readFile(path);
    LogLines lines;
    // A major brand without compatible brands.
    EXPECT_FALSE(MP4Make3GPCompliant(path.c_str(), "3gp6", 0, nullptr, 0, false));
    EXPECT_TRUE(logged(lines.take(), "Invalid parameters"));
    // More brands than the old 'ftyp' has room for.
    const char* const many[] = {"3gp6", "3gp5", "3gp4", "isom", "iso2", "avc1", "mp41", "mp42"};
    EXPECT_FALSE(MP4Make3GPCompliant(path.c_str(), "3gp6", 0, many, 8, false));
    EXPECT_TRUE(logged(lines.take(), "does not fit"));
    EXPECT_FALSE(MP4Make3GPCompliant(nullptr, nullptr, 0, nullptr, 0, false));
    // Refused before the file was opened or before anything was written: not
    // one byte more or less.
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(probe(path), probe(media::h264Aac()));
}

// The caller's brands are written exactly as given, in the room of the old
// 'ftyp' and the free space after it: ffmpeg's 'free' box behind its 'ftyp'
// (moov last), or the old 'moov' that the modification retires (moov first).
TEST(Flat3gpCompliance, WritesExactlyTheCallersBrands) {
    const char* const b3gp6[] = {"3gp6", "isom", "iso2"};
    const char* const b3gp4[] = {"3gp4", "isom"};
    struct Case {
        const char* name;
        const char* major;
        uint32_t minor;
        const char* const* brands;
        uint32_t count;
        std::string majorSeen, minorSeen, brandsSeen;
    } cases[] = {
        {"3gp6", "3gp6", 256, b3gp6, 3, "3gp6", "256", "3gp6isomiso2"},
        {"3gp4", "3gp4", 0, b3gp4, 2, "3gp4", "0", "3gp4isom"},
        {"defaults", nullptr, 77, b3gp6, 3, "3gp5", "1", "3gp5"},
    };
    for (const std::string& source : {media::h264Aac(), media::h264AacFaststart()}) {
        const std::string media = streamHash(source, "-map 0:v -map 0:a");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + source);
            const std::string path = scratchCopy(source);
            ASSERT_TRUE(MP4Make3GPCompliant(path.c_str(), c.major, c.minor, c.brands, c.count, false));
            std::map<std::string, std::string> tags = ffprobeTags(path);
            EXPECT_EQ(tags["major_brand"], c.majorSeen);
            EXPECT_EQ(tags["minor_version"], c.minorSeen);
            EXPECT_EQ(tags["compatible_brands"], c.brandsSeen);
            EXPECT_EQ(streamHash(path, "-map 0:v -map 0:a"), media);
            EXPECT_EQ(decodeErrors(path), "");
            Handle h = readHandle(path);
            EXPECT_TRUE(h);
        }
    }
}

// A file with dependency flags ('sdtp'), as HandBrakeCLI writes it: the close
// rewrites its 'sdtp' boxes but adds no brand to the caller's list, and a
// list without room is refused with the reason in the log.
TEST(Flat3gpCompliance, AddsNoBrandToTheCallersListOfAFileWithSdtp) {
    const std::string path = scratchCopy(media::handBrake(), "handbrake.m4v");
    const auto brands = [&path] {
        const BoxTree tree = BoxTree::fromFile(path);
        const Box* ftyp = tree.find("ftyp");
        if (!ftyp) return std::string("no ftyp");
        const Bytes payload = tree.payload(*ftyp);
        return std::string(payload.begin(), payload.begin() + 4) + " " +
               std::string(payload.begin() + 8, payload.end());
    };
    const auto sdtpBoxes = [&path] {
        const BoxTree tree = BoxTree::fromFile(path);
        std::vector<Bytes> boxes;
        for (const Box* box : tree.findAll("moov.trak.mdia.minf.stbl.sdtp")) boxes.push_back(tree.payload(*box));
        return boxes;
    };
    const std::vector<Bytes> sdtp = sdtpBoxes();
    ASSERT_FALSE(sdtp.empty()) << "HandBrakeCLI wrote no 'sdtp'";
    const std::string media = streamHash(path, "-map 0:v -map 0:a");

    const char* const b3gp6[] = {"3gp6", "isom", "iso2"};
    ASSERT_TRUE(MP4Make3GPCompliant(path.c_str(), "3gp6", 0, b3gp6, 3, false));
    EXPECT_EQ(brands(), "3gp6 3gp6isomiso2");
    EXPECT_EQ(sdtpBoxes(), sdtp);
    EXPECT_EQ(streamHash(path, "-map 0:v -map 0:a"), media);

    LogLines lines;
    const Bytes before = readFile(path);
    const char* const many[] = {"3gp6", "3gp5", "3gp4", "isom", "iso2", "avc1", "mp41", "mp42", "M4V ", "M4A "};
    EXPECT_FALSE(MP4Make3GPCompliant(path.c_str(), "3gp6", 0, many, 10, false));
    EXPECT_TRUE(logged(lines.take(), "does not fit"));
    EXPECT_EQ(readFile(path), before);
}

// ---- Failing writes ---------------------------------------------------------------------------

// Writes of the compliance routines failing, cleanly or torn: the first and
// the last few (the new 'mdat' header; the new 'moov', the retired old one and
// the brands) and some in between. The file always reads, as it was or as it
// is made (whose brands a torn last write may leave half changed), with its
// media unchanged; only a run without a failed write reports success.
TEST(FlatComplianceFaults, AFailedWriteLeavesTheOldOrTheNewFile) {
    const std::string source = media::mpeg4Aac();
    struct Routine {
        const char* name;
        std::function<bool(const std::string&)> apply;
        std::function<bool(MP4FileRef)> isNew;
    };
    const Routine routines[] = {
        {"isma",
         [](const std::string& p) {
             return mp4lib::impl::flat::makeIsmaCompliant(p.c_str(), true, WriteFaults::provider());
         },
         [](MP4FileRef h) { return MP4GetNumberOfTracks(h, nullptr, 0) == 4 && MP4GetSessionSdp(h) != nullptr; }},
        {"3gp",
         [](const std::string& p) {
             return mp4lib::impl::flat::make3GPCompliant(p.c_str(), nullptr, 0, nullptr, 0, true,
                                                         WriteFaults::provider());
         },
         [](MP4FileRef h) { return !MP4HaveAtom(h, "moov.iods"); }},
    };
    // The 3GPP routine runs on an ISMA-compliant file, which has an 'iods'.
    const std::string ismaSource = scratchCopy(source, "isma.mp4");
    ASSERT_TRUE(MP4MakeIsmaCompliant(ismaSource.c_str(), true));
    const std::string media = streamHash(source, "-map 0:v -map 0:a");

    for (const Routine& r : routines) {
        const std::string from = std::string(r.name) == "isma" ? source : ismaSource;
        const std::string counted = scratchCopy(from);
        WriteFaults::arm(0);
        ASSERT_TRUE(r.apply(counted));
        const int64_t writes = WriteFaults::writes;
        ASSERT_GT(writes, 4);
        std::vector<int64_t> at = {1, 2, writes / 4, writes / 2, 3 * writes / 4};
        for (int64_t n = std::max<int64_t>(3, writes - 4); n <= writes; n++) at.push_back(n);

        for (bool torn : {false, true}) {
            for (int64_t n : at) {
                SCOPED_TRACE(std::string(r.name) + (torn ? " torn" : "") + " write " + std::to_string(n) + " of " +
                             std::to_string(writes));
                const std::string path = scratchCopy(from);
                bool succeeded;
                {
                    LogCapture quiet(MP4_LOG_NONE);
                    WriteFaults::arm(n, torn);
                    succeeded = r.apply(path);
                    WriteFaults::arm(0);
                }
                EXPECT_FALSE(succeeded);
                Handle h(MP4Read(path.c_str()));
                ASSERT_TRUE(h);
                const bool isNew = r.isNew(h.get());
                // The first failure comes before anything of the new state.
                if (n == 1) {
                    EXPECT_FALSE(isNew);
                }
                if (n == 1 || n == writes) {
                    EXPECT_EQ(streamHash(path, "-map 0:v -map 0:a"), media);
                }
            }
        }
        Handle h = readHandle(counted);
        EXPECT_TRUE(r.isNew(h.get()));
    }
}

}  // namespace
