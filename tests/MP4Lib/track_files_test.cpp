// Tracks of real files: every sample's size, offset, decoding time, duration,
// composition offset and sync flag equal what ffprobe and the independent box
// walker report, and every sample's bytes hash as ffmpeg's framemd5 of the
// stream copied. Files come from ffmpeg and from the crafters (co64, stz2 of
// each width, media data in another file).
#include <gtest/gtest.h>

#include <functional>
#include <algorithm>
#include <map>
#include <random>
#include <sstream>

#include "boxwalk.h"
#include "mp4craft.h"
#include "testsupport.h"
#include "track_testutil.h"

namespace kt = kelvane::test;
using namespace tracktest;

namespace {

// ---- MD5 (RFC 1321), for comparing with ffmpeg's framemd5 ---------------------------

std::string md5Hex(const uint8_t* data, size_t size) {
    // One constant per step, indexed by the step number i and not by the word index g.
    static const uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    // Left rotation of step i. The amounts lie between 4 and 23, so the matching right shift by 32
    // - r[i] stays below 32, where shifting a 32-bit value would be undefined.
    static const int r[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    std::vector<uint8_t> m(data, data + size);
    // Padding brings the message to whole 64-byte blocks: this marker, zeros up to 56 mod 64, then
    // an 8-byte length. A 56-byte input is 57 long after the marker, so the zeros run on to 120
    // and the total is 128, two blocks. An empty input still gives one block.
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    // The length counts the bits of the input alone, so it comes from size and not from m, which
    // has grown by now. It is stored low byte first.
    const uint64_t bits = uint64_t(size) * 8;
    for (int i = 0; i < 8; i++) m.push_back(uint8_t(bits >> (8 * i)));
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (size_t off = 0; off < m.size(); off += 64) {
        uint32_t w[16];
        // Words are put together byte by byte, low byte first, so the result doesn't depend on the
        // byte order of the machine.
        for (int i = 0; i < 16; i++)
            w[i] = uint32_t(m[off + 4 * i]) | uint32_t(m[off + 4 * i + 1]) << 8 |
                   uint32_t(m[off + 4 * i + 2]) << 16 | uint32_t(m[off + 4 * i + 3]) << 24;
        // The steps work on copies, since the values from before the block are added back at its
        // end. That sum is what carries one block into the next.
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; i++) {
            uint32_t f;
            int g;
            // Each group of 16 steps has its own mixing function and its own order of reading the
            // block's words. Step 17, for example, takes word (5 * 17 + 1) % 16 = 6.
            if (i < 16)
                f = (b & c) | (~b & d), g = i;
            else if (i < 32)
                f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
            else if (i < 48)
                f = b ^ c ^ d, g = (3 * i + 5) % 16;
            else
                f = c ^ (b | ~d), g = (7 * i) % 16;
            // The four values move round by one place. The old d is saved because it becomes the
            // new a, and a itself must stay unchanged until x has been computed from it.
            const uint32_t t = d;
            d = c;
            c = b;
            const uint32_t x = a + f + k[i] + w[g];
            b = b + ((x << r[i]) | (x >> (32 - r[i])));
            a = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d;
    }
    char out[33];
    // Digits come out low byte first within each word: i = 5 prints bits 8 to 15 of h[1]. Each
    // call also writes a terminator that the next one overwrites, and the last one needs the 33rd
    // char.
    for (int i = 0; i < 16; i++) snprintf(out + 2 * i, 3, "%02x", (h[i / 4] >> (8 * (i % 4))) & 0xFF);
    return std::string(out, 32);
}

// ---- What the library reads ----------------------------------------------------------------

struct LibraryTrack {
    std::string handler;
    // Runs in parallel with hashes and, when kept, bytes: index n holds sample id n + 1.
    std::vector<SampleFacts> samples;
    std::vector<std::string> hashes;
    std::vector<std::vector<uint8_t>> bytes;  // kept when asked for
};

// Opens the file through the file object and reads every sample of every
// track, in track order.
std::vector<LibraryTrack> readWithLibrary(const std::string& path, bool keepBytes = false) {
    std::vector<LibraryTrack> out;
    MP4File file;
    // A file that can't be opened is reported here and gives an empty result, which the callers'
    // checks on the number of tracks then catch.
    std::string failure = failureOf([&] { file.Read(path.c_str()); });
    EXPECT_EQ(failure, "") << path;
    if (!failure.empty())
        return out;
    for (uint32_t i = 0; i < file.GetNumberOfTracks(); i++) {
        LibraryTrack lt;
        // One guard spans the whole track: a failing sample ends this track, but the others are
        // still read. The partial track is appended all the same, so that positions keep matching
        // the order of the 'trak' boxes.
        failure = failureOf([&] {
            MP4Track& track = *file.GetTrack(file.FindTrackId(static_cast<uint16_t>(i)));
            lt.handler = track.GetType();
            const uint32_t n = track.GetNumberOfSamples();
            uint8_t* buffer = nullptr;
            for (uint32_t id = 1; id <= n; id++) {
                SampleFacts s;
                uint32_t size = 0;
                MP4DurationValue rendering = 0;
                track.ReadSample(id, &buffer, &size, &s.dts, &s.duration, &rendering, &s.sync);
                s.size = size;
                s.offset = track.GetSampleFileOffset(id);
                // The offset is signed but arrives in an unsigned value, so its low 32 bits are
                // reinterpreted: 0xFFFFFE00 becomes -512, the form in which the other readers give
                // it.
                s.ctsOffset = int32_t(uint32_t(rendering));
                lt.samples.push_back(s);
                lt.hashes.push_back(md5Hex(buffer, size));
                if (keepBytes)
                    lt.bytes.emplace_back(buffer, buffer + size);
                MP4Free(buffer);
                // Cleared so that the next call doesn't receive a pointer to freed memory.
                buffer = nullptr;
            }
        });
        EXPECT_EQ(failure, "") << path << " track " << i;
        out.push_back(std::move(lt));
    }
    file.Close();
    return out;
}

// ---- What the walker reads -----------------------------------------------------------------

std::vector<SampleFacts> walkerSamples(const kt::TrackTables& t) {
    // The sample count fixes the length. Time runs that count more samples are cut off there, and
    // samples the runs don't reach keep their zero values.
    std::vector<SampleFacts> out(t.sampleCount());
    const std::vector<uint64_t> offsets = t.sampleOffsets();
    size_t i = 0;
    uint64_t dts = 0;
    // Runs are unrolled into samples while dts adds up: runs (2, 100) and (1, 50) give decoding
    // times 0, 100, 200 and durations 100, 100, 50.
    for (auto [count, delta] : t.stts)
        for (uint32_t c = 0; c < count && i < out.size(); c++, i++) {
            out[i].dts = dts;
            out[i].duration = delta;
            dts += delta;
        }
    // The composition runs are divided up independently of the time runs, so counting starts again
    // at the first sample.
    i = 0;
    for (auto [count, offset] : t.ctts)
        for (uint32_t c = 0; c < count && i < out.size(); c++, i++) out[i].ctsOffset = offset;
    for (size_t s = 0; s < out.size(); s++) {
        out[s].size = t.sampleSizes[s];
        out[s].offset = offsets[s];
        // Without an 'stss' box every sample is a sync sample. With one, none is until the list
        // below names it, so an empty box leaves none.
        out[s].sync = !t.hasStss;
    }
    // The list numbers samples from 1. Numbers outside the table are passed over, as 0 would index
    // before the start.
    for (uint32_t s : t.syncSamples)
        if (s >= 1 && s <= out.size())
            out[s - 1].sync = true;
    return out;
}

// ---- What ffprobe and ffmpeg read -----------------------------------------------------------

std::map<std::string, std::string> keyValues(const std::string& line) {
    std::map<std::string, std::string> kv;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '|')) {
        // The split is at the first '=', so a value may contain more of them. Fields without one
        // are dropped, and a blank line gives an empty map.
        const size_t eq = field.find('=');
        if (eq != std::string::npos)
            kv[field.substr(0, eq)] = field.substr(eq + 1);
    }
    return kv;
}

// Per stream, the packets in file order; edit lists are ignored so that times
// are the tables' own.
std::map<int, std::vector<SampleFacts>> ffprobeSamples(const std::string& path) {
    // "p=0" leaves out the section name, so a line consists of key=value fields only.
    kt::CommandResult r = kt::run(
        "ffprobe -v error -ignore_editlist 1 -show_entries "
        "packet=stream_index,pts,dts,duration,size,pos,flags -of compact=p=0 " +
        kt::quote(path));
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<int, std::vector<SampleFacts>> out;
    std::stringstream ss(r.out);
    std::string line;
    while (std::getline(ss, line)) {
        auto kv = keyValues(line);
        // Without this a blank line would reach std::stoul as an empty string, which throws.
        if (kv.empty())
            continue;
        SampleFacts s;
        s.size = uint32_t(std::stoul(kv["size"]));
        s.offset = std::stoull(kv["pos"]);
        s.dts = std::stoull(kv["dts"]);
        s.duration = kv["duration"] == "N/A" ? 0 : std::stoull(kv["duration"]);  // a delta of 0
        // Both times are parsed as signed numbers, so a packet presented before its decoding time
        // gives a negative offset instead of wrapping.
        s.ctsOffset = std::stoll(kv["pts"]) - std::stoll(kv["dts"]);
        // ffprobe marks key packets with a 'K' among the flags.
        s.sync = kv["flags"].find('K') != std::string::npos;
        out[std::stoi(kv["stream_index"])].push_back(s);
    }
    return out;
}

// Per stream, the MD5 of every packet as ffmpeg copies it.
std::map<int, std::vector<std::string>> framemd5(const std::string& path) {
    // "-map 0" takes all streams, where ffmpeg would otherwise choose among them, and "-c copy"
    // leaves the packets undecoded, so the hashes cover the stored bytes.
    kt::CommandResult r =
        kt::run("ffmpeg -v error -ignore_editlist 1 -i " + kt::quote(path) + " -map 0 -c copy -f framemd5 -");
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<int, std::vector<std::string>> out;
    std::stringstream ss(r.out);
    std::string line;
    while (std::getline(ss, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // A line holds stream index, dts, pts, duration, size and hash, parted by commas and
        // padded with blanks, which are trimmed. The hash is therefore field 5.
        std::vector<std::string> fields;
        std::stringstream ls(line);
        std::string f;
        while (std::getline(ls, f, ',')) fields.push_back(f.substr(f.find_first_not_of(' ')));
        if (fields.size() >= 6)  // side data may follow the hash
            out[std::stoi(fields[0])].push_back(fields[5]);
    }
    return out;
}

// ---- The files ---------------------------------------------------------------------------------

// Makes the external-data variant with a location the library can follow: the
// crafter names the media file relative to the movie, which only a "file:"
// URL with an absolute path reaches.
std::string externalWithFileUrl(const std::string& dir) {
    const std::string out = dir + "/external.mp4";
    const std::string media = kt::craft::externalData(kt::media::h264Aac(), out);
    kt::craft::FileEditor ed(out);
    for (kt::craft::EditBox* dref : ed.findAll("moov.trak.mdia.minf.dinf.dref")) {
        // Version and flags, all zero. The lowest flag would say that the media lies in the movie
        // file itself, and no location would follow.
        std::vector<uint8_t> head = {0, 0, 0, 0};
        const std::string url = "file://" + media;
        head.insert(head.end(), url.begin(), url.end());
        head.push_back(0);
        dref->children.at(0).head = head;
    }
    ed.save(out, false);
    return out;
}

// The file is made by a function so that the work happens inside the running test and in its own
// scratch folder, not while the tests are being registered.
struct Variant {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    std::function<std::string(const std::string& dir)> make;
};

std::vector<Variant> variants() {
    return {
        {"H264BFrames", [](const std::string&) { return kt::media::h264BFrames(); }},
        {"H264Vfr", [](const std::string&) { return kt::media::h264Vfr(); }},
        {"AacM4a", [](const std::string&) { return kt::media::aacM4a(); }},
        {"Ac3", [](const std::string&) { return kt::media::ac3Mp4(); }},
        {"Co64",
         [](const std::string& dir) {
             kt::craft::stcoToCo64(kt::media::h264Aac(), dir + "/co64.mp4");
             return dir + "/co64.mp4";
         }},
        {"Stz2Bits4",
         [](const std::string& dir) {
             // A 4-bit field holds sizes up to 15 bytes, so this width needs a source with tiny
             // samples.
             kt::craft::stszToStz2(kt::media::movTextOnly(), dir + "/stz2.mp4", 4);
             return dir + "/stz2.mp4";
         }},
        {"Stz2Bits8",
         [](const std::string& dir) {
             // Sizes up to 255 bytes fit this width.
             kt::craft::stszToStz2(kt::media::aacM4a(), dir + "/stz2.mp4", 8);
             return dir + "/stz2.mp4";
         }},
        {"Stz2Bits16",
         [](const std::string& dir) {
             kt::craft::stszToStz2(kt::media::h264BFrames(), dir + "/stz2.mp4", 16);
             return dir + "/stz2.mp4";
         }},
    };
}

class TrackFiles : public ::testing::TestWithParam<Variant> {};

}  // namespace

TEST_P(TrackFiles, SamplesMatchFfprobeTheWalkerAndFramemd5) {
    const std::string path = GetParam().make(kt::scratchDir());
    const std::vector<LibraryTrack> lib = readWithLibrary(path);
    const kt::BoxTree tree = kt::BoxTree::fromFile(path);
    const std::vector<const kt::Box*> traks = tree.findAll("moov.trak");
    // Tracks are paired by position: the library's i-th track, the i-th 'trak' and ffprobe's
    // stream i. Equal counts also keep traks[i] in range below.
    ASSERT_EQ(lib.size(), traks.size());
    ASSERT_FALSE(lib.empty());

    const auto probed = ffprobeSamples(path);
    const auto hashes = framemd5(path);
    for (size_t i = 0; i < lib.size(); i++) {
        SCOPED_TRACE("track " + std::to_string(i) + " (" + lib[i].handler + ")");
        // Two empty lists would compare equal, so a track without samples must not pass.
        ASSERT_FALSE(lib[i].samples.empty());
        EXPECT_EQ(lib[i].samples, walkerSamples(kt::readTrackTables(tree, *traks[i])));
        // Checked first because at() throws for a stream that isn't there.
        ASSERT_EQ(probed.count(int(i)), 1u);
        EXPECT_EQ(lib[i].samples, probed.at(int(i)));
        ASSERT_EQ(hashes.count(int(i)), 1u);
        EXPECT_EQ(lib[i].hashes, hashes.at(int(i)));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, TrackFiles, ::testing::ValuesIn(variants()),
                         [](const auto& info) { return std::string(info.param.name); });

// ffmpeg cannot follow a data reference: the samples read through it must be
// the walker's and those of the file the media data came from.
TEST(TrackFilesExternal, SamplesComeFromTheReferencedFile) {
    const std::string dir = kt::scratchDir();
    const std::string path = externalWithFileUrl(dir);
    const std::vector<LibraryTrack> lib = readWithLibrary(path, true);
    const std::vector<LibraryTrack> source = readWithLibrary(kt::media::h264Aac(), true);
    const kt::BoxTree tree = kt::BoxTree::fromFile(path);
    const kt::BoxTree sourceTree = kt::BoxTree::fromFile(kt::media::h264Aac());
    const std::vector<const kt::Box*> traks = tree.findAll("moov.trak");
    const std::vector<const kt::Box*> sourceTraks = sourceTree.findAll("moov.trak");
    ASSERT_EQ(lib.size(), 2u);
    ASSERT_EQ(source.size(), 2u);
    for (size_t i = 0; i < lib.size(); i++) {
        SCOPED_TRACE("track " + std::to_string(i));
        // The offsets in this movie's tables point into the referenced media file, not into the
        // movie.
        EXPECT_EQ(lib[i].samples, walkerSamples(kt::readTrackTables(tree, *traks[i])));
        // Bytes as the walker finds them in the source file.
        const std::vector<SampleFacts> src = walkerSamples(kt::readTrackTables(sourceTree, *sourceTraks[i]));
        // Equal counts keep the index into the library's samples valid in the loop.
        ASSERT_EQ(lib[i].bytes.size(), src.size());
        // The bytes are read from the source movie at the source's own offsets, so this comparison
        // relies on neither the library nor the rewritten reference.
        for (size_t s = 0; s < src.size(); s++)
            ASSERT_EQ(lib[i].bytes[s], sourceTree.read(src[s].offset, src[s].size)) << "sample " << s + 1;
        EXPECT_EQ(lib[i].hashes, source[i].hashes);
    }

    // The crafter's own relative location is not a "file:" URL: inaccessible.
    const std::string relative = dir + "/relative.mp4";
    kt::craft::externalData(kt::media::h264Aac(), relative);
    MP4File file;
    // Opening needs only the movie's own boxes; the location matters once a sample is read.
    file.Read(relative.c_str());
    MP4Track& track = *file.GetTrack(file.FindTrackId(0));
    uint8_t* p = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(failureOf([&] { track.ReadSample(1, &p, &size); }),
              "sample is located in an inaccessible file");
}

// Sample tables of a real file (one chunk of 50 samples) broken by hand: the
// file still opens, and the samples that depend on the broken entries fail
// clearly.
TEST(TrackFilesBroken, BrokenTablesFailTheSamplesThatNeedThem) {
    struct Case {
        const char* what;
        std::function<void(kt::craft::EditBox& stbl)> breakIt;
        uint32_t sampleId;  // a sample whose read fails
        const char* failure;
    };
    // Overwrites four bytes in place, high byte first, so the box keeps its size. A position past
    // the end makes at() throw.
    auto put32 = [](std::vector<uint8_t>& b, size_t pos, uint32_t v) {
        for (int i = 0; i < 4; i++) b.at(pos + i) = uint8_t(v >> (24 - 8 * i));
    };
    // In both tables the entries start at byte 8, after version, flags and the entry count. In
    // 'stsc' firstChunk is at 8 and samplesPerChunk at 12. With 10 samples per chunk, sample 50
    // falls in chunk 5, but the file has one chunk.
    const Case cases[] = {
        {"samplesPerChunk 0 in the first entry",
         [&](kt::craft::EditBox& stbl) { put32(stbl.child("stsc")->head, 8 + 4, 0); }, 1,
         "invalid stsc entry"},
        {"firstChunk 0", [&](kt::craft::EditBox& stbl) { put32(stbl.child("stsc")->head, 8, 0); }, 1,
         "invalid stsc entry"},
        {"runs that need more chunks than the offset table holds",
         [&](kt::craft::EditBox& stbl) { put32(stbl.child("stsc")->head, 8 + 4, 10); }, 50,
         "invalid stsc entry"},
        {"more samples counted in stts than sizes",
         [&](kt::craft::EditBox& stbl) {
             auto& h = stbl.child("stts")->head;
             put32(h, 8, 1);  // the first run now covers one sample
         },
         50, "sample id out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = kt::scratchDir() + "/broken.mp4";
        // The intact source is loaded again for each case, so the damage doesn't add up.
        kt::craft::FileEditor ed(kt::media::h264NoBFrames());
        kt::craft::EditBox* stbl = ed.find("moov.trak.mdia.minf.stbl");
        ASSERT_NE(stbl, nullptr);
        c.breakIt(*stbl);
        ed.save(out, false);

        MP4File file;
        // Opening must succeed, which places the failure in the sample read and not in the
        // parsing.
        ASSERT_EQ(failureOf([&] { file.Read(out.c_str()); }), "");
        MP4Track& track = *file.GetTrack(file.FindTrackId(0));
        uint8_t* p = nullptr;
        uint32_t size = 0;
        // The start time is asked for too, so the read takes in 'stts', the table the last case
        // breaks.
        MP4TimeValue start = 0;
        EXPECT_EQ(failureOf([&] { track.ReadSample(c.sampleId, &p, &size, &start); }), c.failure);
        // A failed read must hand out no buffer. This check doesn't end the test, so a buffer that
        // did come back is still released.
        EXPECT_EQ(p, nullptr);
        MP4Free(p);
    }
}

// A mutated file whose sound track claims a billion samples of one size in
// chunks of 131,072: the offsets of its first 20,000 samples read backwards
// and shuffled equal those read forwards. Read backwards, each offset once cost
// a walk from the chunk's first sample (the fuzzer's time-out that found it).
TEST(TrackFilesBroken, OffsetsInAHugeChunkReadInAnyOrderEqualThoseReadForwards) {
    const std::string path = kt::dataDir() + "/slow_backward_offsets.mp4";
    MP4File file;
    ASSERT_EQ(failureOf([&] { file.Read(path.c_str()); }), "");
    MP4Track* sound = nullptr;
    for (uint32_t i = 0; i < file.GetNumberOfTracks(); i++) {
        MP4Track* track = file.GetTrack(file.FindTrackId(static_cast<uint16_t>(i)));
        if (std::string(track->GetType()) == "soun")
            sound = track;
    }
    ASSERT_NE(sound, nullptr);
    // More samples than one chunk holds means that the first chunk is full, so the 20,000 samples
    // used below all lie in it.
    ASSERT_GT(sound->GetNumberOfSamples(), 131072u);
    const uint32_t n = 20000;
    std::vector<uint64_t> forwards;
    for (uint32_t id = 1; id <= n; id++) forwards.push_back(sound->GetSampleFileOffset(id));
    // Index 2 is sample 3 and index 1 is sample 2. Within a chunk samples adjoin, so their
    // distance is the size of sample 2.
    EXPECT_EQ(forwards[2] - forwards[1], sound->GetSampleSize(2));  // one chunk

    std::vector<uint32_t> order(n);
    // Descending ids: order[0] is 20000 and the last entry is 1.
    for (uint32_t id = 1; id <= n; id++) order[id - 1] = n + 1 - id;
    // A fixed seed makes the shuffled order repeatable, so a failure can be reproduced.
    std::mt19937 rng(3);
    // Pass 0 reads backwards and pass 1 shuffled, on the track object that was read forwards, so
    // state left by earlier lookups is exercised too.
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 1)
            std::shuffle(order.begin(), order.end(), rng);
        for (uint32_t id : order) ASSERT_EQ(sound->GetSampleFileOffset(id), forwards[id - 1]) << "sample " << id;
    }
}
