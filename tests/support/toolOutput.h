// What the independent tools (ffprobe, ffmpeg, mediainfo, AtomicParsley) say
// of a file, reduced to text or values a test compares. A tool that fails
// yields its error text in place of its output (so two failures never compare
// equal to a good result), or a test failure where noted.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bytes.h"
#include "testsupport.h"

namespace kelvane::test {

// A tool's output, or its error text when it failed.
std::string tool(const std::string& command);

// tool() of a command that only reads the file at `path`, through runReadOnly
// (testsupport.h): the same command on the same bytes is not run again.
std::string toolOn(const std::string& command, const std::string& path);

// ffprobe's streams (type and duration, one line each) and the format duration.
std::string probe(const std::string& path);
// ffprobe's streams with their language tags, and the format duration.
std::string probeWithLanguages(const std::string& path);
// MediaInfo's stream counts and overall duration.
std::string mediaInfo(const std::string& path);

// What `ffmpeg -v error -i path -f null -` prints (nothing for a sound file);
// subtitle streams are passed through, since the null output takes no text.
std::string decodeErrors(const std::string& path);

// Every packet of every stream: stream, pts, dts, duration and flags, one line
// each, stream after stream (the streams' interleaving in the file is left
// out). Without edit lists the timestamps are those the sample tables state.
std::string allPackets(const std::string& path, bool applyEditLists = true);

// ffprobe's packets of the first stream of a type, one "pts dts duration
// flags" line each (edit lists applied unless ignored). ffprobe reads the
// packets of every stream of a file once, and the streams are taken from that
// (a packet with side data ends in "side_data,"); what ffprobe reports as an
// error in any stream fails every stream's answer.
std::string packets(const std::string& path, const std::string& stream = "v:0", bool ignoreEditList = false);

// How many packets of one stream ("v:0", "a:0") ffprobe counts; -1 when it cannot.
int packetCount(const std::string& path, const std::string& stream);

// ffprobe's packets of one stream ("v:0", "a:0", "s:0"): size, pts, dts,
// duration and flags, one csv line each, edit lists applied.
std::string packetsWithSizes(const std::string& path, const std::string& stream);

// The payload of the first CodecPrivate element (id 0x63A2) of a Matroska file
// (a test failure when it has none).
std::vector<uint8_t> matroskaCodecPrivate(const std::string& path);

// One field of ffprobe's first stream of a type ("start_time", "codec_name", ...).
std::string streamField(const std::string& path, const std::string& field, const std::string& stream = "v:0");

// A hash of every chosen stream's packets, copied unchanged: equal for files
// whose media is the same. `maps` chooses the streams; ffmpeg shows cover art
// as attached pictures, which "-map 0:V -map 0:a" leaves out. A failure of
// ffmpeg is a test failure.
std::string streamHash(const std::string& path, const std::string& maps = "-map 0");

// ffprobe's chapters: start time, end time and title, one line each.
std::string chapters(const std::string& path);

// One stream as `ffprobe -show_streams -show_data` prints it: its key=value
// lines and its extradata bytes.
struct ProbedStream {
    std::map<std::string, std::string> fields;
    Bytes extradata;

    std::string operator[](const std::string& key) const {
        auto it = fields.find(key);
        return it == fields.end() ? std::string() : it->second;
    }
    uint64_t number(const std::string& key) const { return std::stoull((*this)[key], nullptr, 0); }
    // The N of a "1/N" time base or the value of an "a/b" rate.
    uint64_t denominator(const std::string& key) const {
        const std::string v = (*this)[key];
        return std::stoull(v.substr(v.find('/') + 1));
    }
    double ratio(const std::string& key) const {
        const std::string v = (*this)[key];
        const double den = std::stod(v.substr(v.find('/') + 1));
        return den == 0 ? 0 : std::stod(v.substr(0, v.find('/'))) / den;
    }
};

// The streams of a file with edit lists ignored, so that durations are the
// media durations the file states; `select` chooses some as ffprobe's
// -select_streams does ("v:0"), none chooses all.
std::vector<ProbedStream> probeStreams(const std::string& path, const std::string& select = "");

// An H.264 decoder configuration record ('avcC') as it is when rebuilt from
// its profile, level, length size and parameter sets: up to its last picture
// parameter set, without the High-profile fields (chroma format, bit depths,
// sequence parameter set extensions) that may follow, which decoders read
// from the sequence parameter set as well. Anything that is not such a
// record comes back as it is.
Bytes keptOfAvcRecord(const Bytes& record);

// AtomicParsley -t: one line per item, e.g. `Atom "©nam" contains: Pilot`.
std::vector<std::string> atomicParsleyTags(const std::string& path);
// The same by atom name (`©nam` → `Pilot`); of atoms named alike (`----`) the last.
std::map<std::string, std::string> atomicParsleyAtoms(const std::string& path);

// ffprobe's format tags (TAG:key=value), by key.
std::map<std::string, std::string> ffprobeTags(const std::string& path);

// The images AtomicParsley -E extracts from a file, in item order (it writes
// them next to the file it reads, so it reads a copy in a fresh folder).
std::vector<Bytes> extractedArtwork(const std::string& path);

// What ffprobe says of a file, one "key=value" a line: for every stream its
// index, codec type and name, time base, duration in stream units and in
// seconds, frame count and language; the container's duration; and, at the
// end, whatever ffprobe reported as errors.
std::string ffprobeFacts(const std::string& path);
// What mediainfo says: the general format and duration, and for every video,
// audio, text and menu track its id, format, duration, language, frame count,
// sampling rate, frame rate and size.
std::string mediainfoFacts(const std::string& path);

}  // namespace kelvane::test
