// The crafted Matroska inputs of bench/compare-mkvmemory.sh: files whose blocks
// hold about 31 MiB each (just under the muxing tool's 32 MiB bound of a
// frame), laid out as a muxer writes them: the EBML header, then a segment of
// known size with its seek head, information (with the duration), tracks,
// clusters of a few frames each (one at every video key frame, after two large
// frames, or after 5 s) and cues of the video key frames (of the audio frames
// in a file without video). Times advance as real ones do: video 40 ms a frame
// (1 s for frames), AAC 1024 samples and PCM its own samples at 48 kHz.
//   mkvcraft video OUT [N]      N H.264 frames of 31.2 MiB (two a GOP) beside
//                               small AAC frames
//   mkvcraft audio OUT [N]      N AAC frames of 31 MiB beside small H.264 frames
//   mkvcraft pcm OUT [N]        N 16-bit stereo PCM frames of 31 MiB (169 s of
//                               sound each) beside small H.264 frames
//   mkvcraft cues OUT [N]       N UTF-8 subtitle cues of 31 MiB of text (block
//                               groups with a duration, one every 2 s) beside
//                               small H.264 and AAC frames
//   mkvcraft additions OUT [N]  N block groups of about 31 MiB, each a small
//                               H.264 block followed by some 8 million empty
//                               block additions, beside small AAC frames
//   mkvcraft mixed OUT [N]      N PCM frames of 31 MiB, one every 640 ms (their
//                               times overlap), among H.264 frames of 3.9 MiB
//                               (just under the 4 MiB a chunk holds), 8 for
//                               each PCM frame: what the tool holds at once
//                               for both kinds at their largest
//   mkvcraft pcm24 OUT [N]      N 24-bit 5.1 PCM frames of 31 MiB (37.6 s of
//                               sound each; 10 make six minutes), alone: a
//                               source whose sound the tool converts
//   mkvcraft frames OUT [N]     N H.264 frames of 2 to 4 MiB (key frames of
//                               3.9 MiB, one in 10), one a second, alone: the
//                               picture muxed beside pcm24 from a file of its
//                               own (360 make six minutes, 1.1 GB)
//   mkvcraft even OUT [N]       N H.264 frames of 3 MiB (key frames one in 10),
//                               one a second, alone: the frames of `frames`
//                               all at one size, for its time beside theirs
// N is 10 unless given (8 for pcm, whose frames last long; 4 for mixed; 360
// for frames and even). The bytes of a
// frame are a repeated pattern (never all zeros: nothing is sparse), streamed
// to the file a megabyte at a time, so that the generator holds no frame
// whole. Exit status 0 on success, 1 when the file cannot be written (why on
// standard error), 2 on bad usage.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "matroskaWriter.h"

namespace eb = kelvane::test::ebml;
using kelvane::test::Bytes;

namespace {

constexpr uint64_t MiB = 1024 * 1024;
constexpr unsigned VIDEO = 1, AUDIO = 2, TEXT = 3;
constexpr uint64_t RATE = 48000;
constexpr uint64_t AAC_SAMPLES = 1024;
constexpr uint64_t VIDEO_MS = 40;
constexpr uint64_t CLUSTER_MS = 5000;
constexpr unsigned LARGE_PER_CLUSTER = 2;

// Bytes of a frame or an element: `bytes` as they are, then `repeat` bytes of
// `pattern` (restarted at its first byte).
struct Part {
    Bytes bytes;
    const Bytes* pattern = nullptr;
    uint64_t repeat = 0;
    uint64_t size() const { return bytes.size() + repeat; }
};

struct Frame {
    unsigned track = 0;
    uint64_t ms = 0;
    bool key = true;
    bool large = false;
    Part data;
    // A BlockGroup (with a BlockDuration when durationMs is not 0, and that
    // many empty BlockMore elements after its Block) instead of a SimpleBlock.
    bool group = false;
    uint64_t durationMs = 0;
    uint64_t additions = 0;
};

// Patterns: bytes that look like compressed data, a 480 Hz tone and a line of
// dialogue; each repeated as far as a frame needs.
Bytes noise(size_t n, uint32_t seed) {
    Bytes b(n);
    for (uint8_t& v : b) {
        seed = seed * 1664525u + 1013904223u;
        v = uint8_t(seed >> 24);
    }
    return b;
}
// Noise without a zero byte: in a NAL unit, no start code is emulated.
Bytes nalNoise(size_t n) {
    Bytes b = noise(n, 1);
    std::replace(b.begin(), b.end(), uint8_t(0), uint8_t(1));
    return b;
}
Bytes tone() {
    Bytes b;
    for (int i = 0; i < 100; ++i) {
        const auto v = int16_t(std::lround(8000 * std::sin(2 * std::numbers::pi * i / 100)));
        for (int channel = 0; channel < 2; ++channel) {
            b.push_back(uint8_t(uint16_t(v)));
            b.push_back(uint8_t(uint16_t(v) >> 8));
        }
    }
    return b;
}
// 24-bit 5.1 at the same tone, every channel alike.
Bytes tone24() {
    Bytes b;
    for (int i = 0; i < 100; ++i) {
        const auto v = int32_t(std::lround(2000000 * std::sin(2 * std::numbers::pi * i / 100)));
        for (int channel = 0; channel < 6; ++channel)
            for (int byte = 0; byte < 3; ++byte) b.push_back(uint8_t(uint32_t(v) >> (8 * byte)));
    }
    return b;
}
const Bytes videoPattern = nalNoise(65536);
const Bytes audioPattern = noise(65521, 2);
const Bytes pcmPattern = tone();
const Bytes pcm24Pattern = tone24();
const std::string dialogue = "This cue never ends: the same line again, déjà vu, until the block is full.\n";
const Bytes textPattern(dialogue.begin(), dialogue.end());
// A BlockMore holding one empty BlockAdditional.
const Bytes blockMore = eb::el(0xA6, eb::el(0xA5, {}));

// An H.264 High 4.0 1920x1080 SPS and PPS (x264's), and the slice headers of
// an IDR picture and of a P picture after it (up to their first CABAC byte),
// whose data the pattern stands in for.
const Bytes avcC = {0x01, 0x64, 0x00, 0x28, 0xFF, 0xE1, 0x00, 0x1B, 0x67, 0x64, 0x00, 0x28, 0xAC, 0xB2, 0x00,
                    0xF0, 0x04, 0x4F, 0xCB, 0x80, 0x88, 0x00, 0x00, 0x03, 0x00, 0x08, 0x00, 0x00, 0x03, 0x01,
                    0x90, 0x78, 0xC1, 0x92, 0x40, 0x01, 0x00, 0x06, 0x68, 0xEB, 0xC3, 0xCB, 0x22, 0xC0};
const Bytes idrSlice = {0x65, 0x88, 0x84, 0x0B, 0xFF};
const Bytes pSlice = {0x41, 0x9A, 0x3B, 0x10, 0xAF};

// A frame of `size` bytes in all: one slice NAL unit with its 4-byte length.
Part h264(uint64_t size, bool key) {
    const uint64_t nal = size - 4;
    Bytes head =
        eb::cat({{uint8_t(nal >> 24), uint8_t(nal >> 16), uint8_t(nal >> 8), uint8_t(nal)}, key ? idrSlice : pSlice});
    return {head, &videoPattern, size - head.size()};
}
Part pattern(const Bytes& p, uint64_t size) { return {{}, &p, size}; }

uint64_t sampleMs(uint64_t samples) { return samples * 1000 / RATE; }

// Small video over [0, endMs): a key frame of 8 KB a second, 2 KB between.
void smallVideo(std::vector<Frame>& frames, uint64_t endMs) {
    for (uint64_t k = 0; k * VIDEO_MS < endMs; ++k) {
        const bool key = k % 25 == 0;
        frames.push_back({VIDEO, k * VIDEO_MS, key, false, h264(key ? 8000 : 2000, key)});
    }
}
// Small AAC over [0, endMs): 370 bytes a frame (128 kbit/s).
void smallAudio(std::vector<Frame>& frames, uint64_t endMs) {
    for (uint64_t k = 0; sampleMs(k * AAC_SAMPLES) < endMs; ++k)
        frames.push_back({AUDIO, sampleMs(k * AAC_SAMPLES), true, false, pattern(audioPattern, 370)});
}

Bytes videoTrack(bool additions, uint64_t frameMs = VIDEO_MS) {
    return eb::track(VIDEO, 1, "V_MPEG4/ISO/AVC",
                     eb::cat({additions ? eb::u(0x55EE, 1) : Bytes{}, eb::u(0x23E383, frameMs * 1000000),
                              eb::el(0x63A2, avcC), eb::el(0xE0, eb::cat({eb::u(0xB0, 1920), eb::u(0xBA, 1080)}))}));
}
Bytes audioTrack(const std::string& codec, uint64_t bits, uint64_t channels = 2) {
    return eb::track(
        AUDIO, 2, codec,
        eb::el(0xE1, eb::cat({eb::f8(0xB5, RATE), eb::u(0x9F, channels), bits ? eb::u(0x6264, bits) : Bytes{}})));
}
Bytes textTrack() { return eb::track(TEXT, 0x11, "S_TEXT/UTF8", eb::s(0x22B59C, "eng")); }

// An unsigned element of 8 bytes, whatever its value (a position written
// before its value is known to fit).
Bytes u8bytes(uint32_t id, uint64_t v) {
    Bytes b;
    for (int k = 7; k >= 0; --k) b.push_back(uint8_t(v >> (8 * k)));
    return eb::el(id, b);
}

// The frame's block as parts, its time relative to its cluster's.
std::vector<Part> blockParts(const Frame& f, uint64_t clusterMs) {
    const auto relative = uint16_t(int16_t(f.ms - clusterMs));
    const Bytes blockHead = eb::cat(
        {eb::vint(f.track), Bytes{uint8_t(relative >> 8), uint8_t(relative), uint8_t(!f.group && f.key ? 0x80 : 0)}});
    const uint64_t blockSize = blockHead.size() + f.data.size();
    if (!f.group)
        return {{eb::cat({eb::head(0xA3, blockSize), blockHead, f.data.bytes}), f.data.pattern, f.data.repeat}};
    Bytes after;
    if (f.durationMs) after = eb::cat({after, eb::u(0x9B, f.durationMs)});
    if (!f.key) after = eb::cat({after, eb::el(0xFB, Bytes{uint8_t(-int8_t(VIDEO_MS))})});
    if (f.additions) after = eb::cat({after, eb::head(0x75A1, f.additions * blockMore.size())});
    Part block = {eb::cat({eb::head(0xA1, blockSize), blockHead, f.data.bytes}), f.data.pattern, f.data.repeat};
    Part rest = {after, &blockMore, f.additions * blockMore.size()};
    block.bytes = eb::cat({eb::head(0xA0, block.size() + rest.size()), block.bytes});
    return {block, rest};
}

struct Cluster {
    uint64_t ms = 0;
    std::vector<Part> parts;
    uint64_t bodySize = 0;
    std::vector<uint64_t> keyMs = {};  // its key frames of the cued track
};

// Clusters of the frames; the cues point at the key frames of `cueTrack`.
std::vector<Cluster> clusters(std::vector<Frame> frames, unsigned cueTrack) {
    std::stable_sort(frames.begin(), frames.end(),
                     [](const Frame& a, const Frame& b) { return a.ms != b.ms ? a.ms < b.ms : a.track < b.track; });
    std::vector<Cluster> out;
    unsigned large = 0;
    for (const Frame& f : frames) {
        const bool videoKey = f.track == VIDEO && f.key;
        if (out.empty() || (!out.back().parts.empty() && (videoKey || (f.large && large >= LARGE_PER_CLUSTER) ||
                                                          f.ms - out.back().ms >= CLUSTER_MS))) {
            out.push_back({f.ms, {{eb::u(0xE7, f.ms)}}});
            large = 0;
        }
        Cluster& c = out.back();
        for (Part& p : blockParts(f, c.ms)) c.parts.push_back(std::move(p));
        if (f.track == cueTrack && f.key) c.keyMs.push_back(f.ms);
        large += f.large;
    }
    for (Cluster& c : out)
        for (const Part& p : c.parts) c.bodySize += p.size();
    return out;
}

// Writes parts to a file, a pattern's repeats a megabyte at a time.
class Output {
public:
    explicit Output(const char* path) : file_(std::fopen(path, "wb")), path_(path) {}
    ~Output() {
        if (file_) std::fclose(file_);
    }
    bool put(const Part& p) {
        if (!write(p.bytes.data(), p.bytes.size())) return false;
        if (!p.repeat) return true;
        Bytes& chunk = chunks_[p.pattern];
        if (chunk.empty())
            while (chunk.size() + p.pattern->size() <= MiB)
                chunk.insert(chunk.end(), p.pattern->begin(), p.pattern->end());
        for (uint64_t left = p.repeat; left;) {
            const uint64_t n = std::min<uint64_t>(left, chunk.size());
            if (!write(chunk.data(), n)) return false;
            left -= n;
        }
        return true;
    }
    bool put(const Bytes& b) { return write(b.data(), b.size()); }
    // Closes the file; false (with why on standard error) when a write failed
    // or it does not hold the bytes planned.
    bool close(uint64_t planned) {
        if (file_ && std::fclose(file_) != 0) fail();
        file_ = nullptr;
        const bool ok = !error_;
        if (!ok) std::fprintf(stderr, "mkvcraft: cannot write %s: %s\n", path_, std::strerror(error_));
        if (ok && written_ != planned)
            std::fprintf(stderr, "mkvcraft: %s: wrote %llu bytes, planned %llu\n", path_, (unsigned long long)written_,
                         (unsigned long long)planned);
        return ok && written_ == planned;
    }

private:
    bool write(const uint8_t* data, size_t n) {
        if (!error_ && (!file_ || std::fwrite(data, 1, n, file_) != n)) fail();
        written_ += n;
        return !error_;
    }
    // Keeps the first failure's reason.
    void fail() {
        if (!error_) error_ = errno ? errno : EIO;
    }
    std::FILE* file_;
    const char* path_;
    int error_ = 0;
    uint64_t written_ = 0;
    std::map<const Bytes*, Bytes> chunks_;
};

int usage(const char* self) {
    std::fprintf(stderr, "usage: %s video|audio|pcm|cues|additions|mixed|pcm24|frames|even OUT [LARGE_FRAMES]\n", self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return usage(argv[0]);
    const std::string kind = argv[1];
    const char* path = argv[2];
    const uint64_t n = argc == 4                            ? std::strtoull(argv[3], nullptr, 10)
                       : kind == "pcm"                      ? 8
                       : kind == "mixed"                    ? 4
                       : kind == "frames" || kind == "even" ? 360
                                                            : 10;
    if (!n || n > 10000) return usage(argv[0]);
    const uint64_t large = 31 * MiB;
    std::vector<Frame> frames;
    std::vector<Bytes> trackEntries;
    uint64_t endMs = 0;
    if (kind == "video") {
        // 31.2 MiB: the most the tool takes, less a block's header and a margin.
        const auto frame = uint64_t(31.2 * MiB);
        for (uint64_t k = 0; k < n; ++k)
            frames.push_back({VIDEO, k * VIDEO_MS, k % 2 == 0, true, h264(frame, k % 2 == 0)});
        endMs = n * VIDEO_MS;
        smallAudio(frames, endMs);
        trackEntries = {videoTrack(false), audioTrack("A_AAC/MPEG4/LC", 0)};
    } else if (kind == "audio") {
        for (uint64_t k = 0; k < n; ++k)
            frames.push_back({AUDIO, sampleMs(k * AAC_SAMPLES), true, true, pattern(audioPattern, large)});
        endMs = sampleMs(n * AAC_SAMPLES);
        smallVideo(frames, endMs);
        trackEntries = {videoTrack(false), audioTrack("A_AAC/MPEG4/LC", 0)};
    } else if (kind == "pcm") {
        const uint64_t samples = large / 4;  // 16-bit stereo
        for (uint64_t k = 0; k < n; ++k)
            frames.push_back({AUDIO, sampleMs(k * samples), true, true, pattern(pcmPattern, large)});
        endMs = sampleMs(n * samples);
        smallVideo(frames, endMs);
        trackEntries = {videoTrack(false), audioTrack("A_PCM/INT/LIT", 16)};
    } else if (kind == "cues") {
        // Whole lines, so that no character is cut at the end of a cue.
        const uint64_t text = large / textPattern.size() * textPattern.size();
        for (uint64_t k = 0; k < n; ++k) {
            Frame f = {TEXT, k * 2000 + 500, true, true, pattern(textPattern, text)};
            f.group = true;
            f.durationMs = 1500;
            frames.push_back(f);
        }
        endMs = n * 2000;
        smallVideo(frames, endMs);
        smallAudio(frames, endMs);
        trackEntries = {videoTrack(false), audioTrack("A_AAC/MPEG4/LC", 0), textTrack()};
    } else if (kind == "additions") {
        for (uint64_t k = 0; k < n; ++k) {
            const bool key = k % 2 == 0;
            Frame f = {VIDEO, k * VIDEO_MS, key, true, h264(key ? 8000 : 2000, key)};
            f.group = true;
            f.additions = (large - f.data.size()) / blockMore.size();
            frames.push_back(f);
        }
        endMs = n * VIDEO_MS;
        smallAudio(frames, endMs);
        trackEntries = {videoTrack(true), audioTrack("A_AAC/MPEG4/LC", 0)};
    } else if (kind == "mixed") {
        for (uint64_t k = 0; k < 8 * n; ++k)
            frames.push_back({VIDEO, k * VIDEO_MS, k % 8 == 0, false, h264(uint64_t(3.9 * MiB), k % 8 == 0)});
        for (uint64_t k = 0; k < n; ++k)
            frames.push_back({AUDIO, k * 16 * VIDEO_MS, true, true, pattern(pcmPattern, large)});
        endMs = 8 * n * VIDEO_MS;
        trackEntries = {videoTrack(false), audioTrack("A_PCM/INT/LIT", 16)};
    } else if (kind == "pcm24") {
        const uint64_t frameBytes = 6 * 3;
        const uint64_t samples = large / frameBytes;
        for (uint64_t k = 0; k < n; ++k)
            frames.push_back({AUDIO, sampleMs(k * samples), true, true, pattern(pcm24Pattern, samples * frameBytes)});
        endMs = sampleMs(n * samples);
        trackEntries = {audioTrack("A_PCM/INT/LIT", 24, 6)};
    } else if (kind == "frames") {
        // Sizes spread over 2 to 4 MiB as a picture's detail changes, the
        // same on every run.
        uint32_t seed = 3;
        for (uint64_t k = 0; k < n; ++k) {
            seed = seed * 1664525u + 1013904223u;
            const bool key = k % 10 == 0;
            const uint64_t size = key ? uint64_t(3.9 * MiB) : 2 * MiB + (seed >> 8) % (2 * MiB - 64 * 1024);
            frames.push_back({VIDEO, k * 1000, key, false, h264(size, key)});
        }
        endMs = n * 1000;
        trackEntries = {videoTrack(false, 1000)};
    } else if (kind == "even") {
        for (uint64_t k = 0; k < n; ++k)
            frames.push_back({VIDEO, k * 1000, k % 10 == 0, false, h264(3 * MiB, k % 10 == 0)});
        endMs = n * 1000;
        trackEntries = {videoTrack(false, 1000)};
    } else {
        return usage(argv[0]);
    }

    // The segment's children, their positions counted from its body's start.
    const unsigned cueTrack = kind == "pcm24" ? AUDIO : VIDEO;
    const std::vector<Cluster> cs = clusters(std::move(frames), cueTrack);
    const Bytes info = eb::info(1000000, double(endMs));
    Bytes tracks;
    for (const Bytes& t : trackEntries) tracks = eb::cat({tracks, t});
    tracks = eb::el(0x1654AE6B, tracks);
    const auto seekHead = [](uint64_t infoAt, uint64_t tracksAt, uint64_t cuesAt) {
        const auto seek = [](uint32_t id, uint64_t at) {
            return eb::el(0x4DBB, eb::cat({eb::el(0x53AB, eb::id(id)), u8bytes(0x53AC, at)}));
        };
        return eb::el(0x114D9B74,
                      eb::cat({seek(0x1549A966, infoAt), seek(0x1654AE6B, tracksAt), seek(0x1C53BB6B, cuesAt)}));
    };
    const uint64_t infoAt = seekHead(0, 0, 0).size();
    const uint64_t tracksAt = infoAt + info.size();
    uint64_t at = tracksAt + tracks.size();
    Bytes cuePoints;
    for (const Cluster& c : cs) {
        for (uint64_t ms : c.keyMs)
            cuePoints = eb::cat(
                {cuePoints, eb::el(0xBB, eb::cat({eb::u(0xB3, ms),
                                                  eb::el(0xB7, eb::cat({eb::u(0xF7, cueTrack), eb::u(0xF1, at)}))}))});
        at += eb::head(0x1F43B675, c.bodySize).size() + c.bodySize;
    }
    const Bytes cues = eb::el(0x1C53BB6B, cuePoints);
    const uint64_t segmentSize = at + cues.size();
    const Bytes header = eb::header();
    const Bytes segmentHead = eb::head(0x18538067, segmentSize);

    Output out(path);
    bool ok = out.put(header) && out.put(segmentHead) && out.put(seekHead(infoAt, tracksAt, at)) && out.put(info) &&
              out.put(tracks);
    for (const Cluster& c : cs) {
        ok = ok && out.put(eb::head(0x1F43B675, c.bodySize));
        for (const Part& p : c.parts) ok = ok && out.put(p);
    }
    ok = ok && out.put(cues);
    return out.close(header.size() + segmentHead.size() + segmentSize) && ok ? 0 : 1;
}
