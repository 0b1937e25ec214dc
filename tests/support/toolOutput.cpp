/*
 * Turns what ffprobe, ffmpeg, mediainfo and AtomicParsley print about a media file into strings,
 * maps and vectors that a test can compare. Most functions build one shell command with the path
 * quoted, pass it to runReadOnly together with that same path so that a repeated question can be
 * answered without a new run, and then reshape the output. packetCount (through tool) and
 * extractedArtwork use run instead, so their commands run on each call. A failing tool shows up as
 * text in the result, as a gtest expectation, or as both. matroskaCodecPrivate and keptOfAvcRecord
 * start no tool and parse bytes themselves.
 */
#include "toolOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "testsupport.h"

namespace kelvane::test {

std::string tool(const std::string& command) {
    auto r = run(command);
    return r.status == 0 ? r.out : "failed (" + std::to_string(r.status) + "): " + r.err;
}

// The "failed (" prefix is more than wording: allPackets looks for it to tell an error from packet
// lines, so both have to change together.
std::string toolOn(const std::string& command, const std::string& path) {
    auto r = runReadOnly(command, path);
    return r.status == 0 ? r.out : "failed (" + std::to_string(r.status) + "): " + r.err;
}

std::string probe(const std::string& path) {
    auto r = runReadOnly(
        "ffprobe -v error -show_entries stream=codec_type,duration:format=duration -of csv=p=0 " + quote(path), path);
    // Anything on stderr counts as a failure even with exit status 0, since ffprobe can log an
    // error about a file and still finish normally.
    return r.status == 0 && r.err.empty() ? r.out : "ffprobe failed: " + r.err;
}

std::string probeWithLanguages(const std::string& path) {
    auto r = runReadOnly(
        "ffprobe -v error -show_entries stream=codec_type,duration:stream_tags=language:format=duration -of "
        "csv=p=0 " +
            quote(path),
        path);
    return r.status == 0 && r.err.empty() ? r.out : "ffprobe failed: " + r.err;
}

// The template stands in single quotes because the shell would otherwise read its ';' and '|' as
// command separators. Only the exit status decides here; text on stderr after a good run is
// dropped.
std::string mediaInfo(const std::string& path) {
    auto r = runReadOnly("mediainfo --Inform='General;%VideoCount%|%AudioCount%|%Duration%' " + quote(path), path);
    return r.status == 0 ? r.out : "mediainfo failed: " + r.err;
}

std::string decodeErrors(const std::string& path) {
    // "-map 0" takes in every stream, where ffmpeg would by default pick one of a type. The result
    // is empty only when both outputs are empty and the status is 0.
    auto r = runReadOnly("ffmpeg -nostdin -v error -i " + quote(path) + " -map 0 -c:s copy -f null -", path);
    return r.out + r.err + (r.status == 0 ? "" : "exit status " + std::to_string(r.status));
}

std::string allPackets(const std::string& path, bool applyEditLists) {
    const std::string all =
        toolOn(std::string("ffprobe -v error ") + (applyEditLists ? "" : "-ignore_editlist 1 ") +
                   "-show_entries packet=stream_index,pts,dts,duration,flags -of csv=p=0 " + quote(path),
               path);
    if (all.rfind("failed (", 0) == 0) return all;  // ffprobe's error, not packets
    // Lines are gathered under the stream index before their first comma, in the order ffprobe
    // gave them: "0,a", "1,b", "0,c" comes out as "0,a", "0,c", "1,b". The keys are text, so
    // stream "10" sorts before stream "2"; the order is still the same for any two files with the
    // same indexes.
    std::map<std::string, std::string> byStream;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        // A last line without a newline ends at the end of the text; start then lands past the end
        // and the loop stops.
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(start, end - start);
        start = end + 1;
        const size_t comma = line.find(',');
        if (line.empty() || comma == std::string::npos) continue;
        byStream[line.substr(0, comma)] += line + "\n";
    }
    std::string out;
    for (const auto& [stream, lines] : byStream) out += lines;
    return out;
}

namespace {

// The packet lines of one stream ("v:0", "a:1", "s:0": the nth stream of a
// type) out of ffprobe's packets of every stream, `fields` of each; anything
// else is asked of ffprobe alone.
std::string packetsOfStream(const std::string& path, const std::string& stream, const std::string& fields,
                            bool ignoreEditList) {
    const std::string options = std::string("ffprobe -v error ") + (ignoreEditList ? "-ignore_editlist 1 " : "");
    const size_t colon = stream.find(':');
    const std::string types = "vasdt";
    // Only a type letter, a colon and digits ("a:1") can be picked out of the shared output below.
    // Any other specifier, such as a bare "0" or "v", goes to ffprobe's own -select_streams.
    if (stream.size() < 3 || colon != 1 || types.find(stream[0]) == std::string::npos ||
        stream.find_first_not_of("0123456789", 2) != std::string::npos) {
        CommandResult r = runReadOnly(
            options + "-select_streams " + stream + " -show_entries packet=" + fields + " -of csv=p=0 " + quote(path),
            path);
        return r.status == 0 && r.err.empty() ? r.out : "ffprobe failed: " + r.err;
    }
    // The command names no stream, so asking for "v:0" and then "a:0" of the same file with the
    // same fields is one command text, which runReadOnly can answer from the first run.
    CommandResult r = runReadOnly(
        options + "-show_entries stream=index,codec_type:packet=stream_index," + fields + " -of csv=p=1 " + quote(path),
        path);
    if (r.status != 0 || !r.err.empty()) return "ffprobe failed: " + r.err;
    // "stream,<index>,<type>" for every stream, "packet,<index>,<fields>" for every packet.
    const std::string names[] = {"video", "audio", "subtitle", "data", "attachment"};
    // Streams seen so far of the type asked for. With video at index 0 and audio at 1 and 2, "a:1"
    // finds the count at 0 on index 1 and at 1 on index 2, so wanted becomes "2".
    std::map<std::string, int> seen;
    std::string wanted;
    // Packets are kept for every index and the choice is made after the loop, so it does not
    // matter whether ffprobe prints its stream lines before or after the packets.
    std::map<std::string, std::string> byIndex;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // "stream," and "packet," are both seven characters long, hence the 7 from which the index
        // is read.
        if (line.rfind("stream,", 0) == 0) {
            const size_t comma = line.find(',', 7);
            if (comma == std::string::npos) continue;
            // (a stream with side data, an AC-3 track's service type, has more after its type)
            const size_t end = line.find(',', comma + 1);
            const std::string index = line.substr(7, comma - 7),
                              type = line.substr(comma + 1, end == std::string::npos ? end : end - comma - 1);
            // types and names run in parallel ('v' is "video", 't' is "attachment"). The counter
            // stands last in the condition, so it moves only for streams of the requested type.
            for (size_t t = 0; t < types.size(); ++t)
                if (type == names[t] && types[t] == stream[0] && std::to_string(seen[type]++) == stream.substr(2))
                    wanted = index;
        } else if (line.rfind("packet,", 0) == 0) {
            const size_t comma = line.find(',', 7);
            // The index is cut off, so that the same media compares equal when its track sits at
            // another position: "packet,1,0,0,1024,K__" is kept as "0,0,1024,K__".
            if (comma != std::string::npos) byIndex[line.substr(7, comma - 7)] += line.substr(comma + 1) + "\n";
        }
    }
    // A stream that does not exist gives an empty text, just like a stream without packets.
    return wanted.empty() ? "" : byIndex[wanted];
}

}  // namespace

std::string packets(const std::string& path, const std::string& stream, bool ignoreEditList) {
    return packetsOfStream(path, stream, "pts,dts,duration,flags", ignoreEditList);
}

int packetCount(const std::string& path, const std::string& stream) {
    const std::string said = tool("ffprobe -v error -select_streams " + stream +
                                  " -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " + quote(path));
    try {
        // stoi reads the leading digits and ignores the newline after them. An error text starting
        // with "failed" and an empty answer hold no number, so both throw and end as -1.
        return std::stoi(said);
    } catch (const std::exception&) {
        return -1;
    }
}

std::string packetsWithSizes(const std::string& path, const std::string& stream) {
    return packetsOfStream(path, stream, "size,pts,dts,duration,flags", false);
}

std::vector<uint8_t> matroskaCodecPrivate(const std::string& path) {
    const auto data = readFile(path);
    // Scans for the two id bytes rather than walking the element tree. The first match decides: a
    // size that does not fit ends the search and is reported as a missing element. The bound keeps
    // the size byte at i + 2 inside the data.
    for (std::size_t i = 0; i + 3 < data.size(); ++i) {
        if (data[i] != 0x63 || data[i + 1] != 0xA2) continue;
        // An EBML variable-length size: the leading zero bits give its length.
        const uint8_t first = data[i + 2];
        // The position of the first set bit is the length: 0x81 has it at the top, so one byte,
        // and 0x40 one place lower, so two. A zero byte runs the length up to 9, which is refused
        // below.
        int length = 1;
        while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
        if (length > 8 || i + 2 + length > data.size()) break;
        // The mask removes the length marker and the following bytes are appended: 0x40 0x2A gives
        // 0, then 42.
        uint64_t size = first & (0xFF >> length);
        for (int k = 1; k < length; ++k) size = (size << 8) | data[i + 2 + k];
        const std::size_t start = i + 2 + length;
        // Compared by subtraction because start + size could wrap around for a huge size; start is
        // already known to lie within the data.
        if (size > data.size() - start) break;
        return {data.begin() + start, data.begin() + start + size};
    }
    ADD_FAILURE() << "no CodecPrivate in " << path;
    return {};
}

std::string streamField(const std::string& path, const std::string& field, const std::string& stream) {
    CommandResult r = runReadOnly(
        "ffprobe -v error -select_streams " + stream + " -show_entries stream=" + field + " -of csv=p=0 " + quote(path),
        path);
    // The trailing newline and csv commas are stripped, so that a test can compare with the bare
    // value, "h264" rather than "h264\n".
    std::string out = r.status == 0 && r.err.empty() ? r.out : "ffprobe failed: " + r.err;
    while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
    return out;
}

std::string streamHash(const std::string& path, const std::string& maps) {
    auto r = runReadOnly(
        "ffmpeg -nostdin -v error -i " + quote(path) + " " + maps + " -c copy -f streamhash -hash md5 -", path);
    // The expectation does not stop the test, so the error text is still returned for the
    // comparison that follows.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? r.out : "ffmpeg failed: " + r.err;
}

std::string chapters(const std::string& path) {
    return toolOn(
        "ffprobe -v error -show_chapters -show_entries chapter=start_time,end_time:chapter_tags=title "
        "-of csv=p=0 " +
            quote(path),
        path);
}

std::vector<ProbedStream> probeStreams(const std::string& path, const std::string& select) {
    // The output is read line by line: "[STREAM]" opens a new entry and everything after it
    // belongs to that entry. Tags keep ffprobe's prefix in their key, as in "TAG:language".
    auto r =
        runReadOnly("ffprobe -v error -ignore_editlist 1 " + (select.empty() ? "" : "-select_streams " + select + " ") +
                        "-show_streams -show_data " + quote(path),
                    path);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<ProbedStream> streams;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "[STREAM]") {
            streams.emplace_back();
            continue;
        }
        // Lines before the first stream and other bracketed lines are skipped. The brackets of a
        // nested section are dropped this way, but its key=value lines still land in the fields of
        // the current stream.
        if (streams.empty() || line.empty() || line[0] == '[') continue;
        // Extradata lines: "00000010: fb01 1000 ...  text".
        if (line.size() > 10 && line[8] == ':' && line[9] == ' ' && line.find_first_not_of("0123456789abcdef") == 8) {
            // The hex part is eight groups of four digits, each followed by a space: 8 x 5 = 40
            // columns. Cutting there keeps the text column from being read as digits.
            const std::string digits = line.substr(10, 40);
            for (size_t i = 0; i + 1 < digits.size(); i++) {
                if (digits[i] == ' ') continue;
                // Two digits make a byte, and the extra step below passes the second one: "fb01
                // 1000" yields fb, 01, 10, 00.
                streams.back().extradata.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
                i++;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq != std::string::npos) streams.back().fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return streams;
}

// Walks over the parameter sets to find where they end and cuts the record there. With one
// sequence set of 4 bytes and one picture set of 2, the position goes 6, 12, 13 (past the picture
// count), 17, and the first 17 bytes are kept. A record that ends too early is returned whole.
Bytes keptOfAvcRecord(const Bytes& record) {
    if (record.size() < 7 || record[0] != 1) return record;
    size_t at = 6;
    // Each list: a count (five bits for the sequence sets), then 16-bit sizes and the sets.
    for (const unsigned count : {record[5] & 31u, 256u}) {
        // 256 cannot come out of five bits, so it marks the second round, whose count is a full
        // byte read at the current position.
        unsigned sets = count;
        if (count == 256) {
            if (at >= record.size()) return record;
            sets = record[at++];
        }
        for (unsigned i = 0; i < sets; ++i) {
            if (at + 2 > record.size()) return record;
            at += 2 + ((size_t{record[at]} << 8) | record[at + 1]);
        }
    }
    // The last set may claim more bytes than there are, which the loop does not check after its
    // final step.
    return at <= record.size() ? Bytes(record.begin(), record.begin() + static_cast<long>(at)) : record;
}

std::vector<std::string> atomicParsleyTags(const std::string& path) {
    auto r = runReadOnly("AtomicParsley " + quote(path) + " -t", path);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::string out = r.out;
    if (out.rfind("\xEF\xBB\xBF", 0) == 0)  // a byte-order mark first
        out.erase(0, 3);
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::map<std::string, std::string> atomicParsleyAtoms(const std::string& path) {
    std::map<std::string, std::string> atoms;
    for (const std::string& line : atomicParsleyTags(path)) {
        // For `Atom "©nam" contains: Pilot` the key lies between the quotes and the value starts
        // ten characters after "contains: " begins. Lines without all three marks, such as the
        // further lines of a multi-line value, are left out.
        const auto open = line.find('"'), close = line.find('"', open + 1), at = line.find("contains: ");
        if (open != std::string::npos && close != std::string::npos && at != std::string::npos)
            atoms[line.substr(open + 1, close - open - 1)] = line.substr(at + 10);
    }
    return atoms;
}

std::map<std::string, std::string> ffprobeTags(const std::string& path) {
    auto r = runReadOnly("ffprobe -v error -show_format " + quote(path), path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::map<std::string, std::string> tags;
    size_t start = 0;
    while (start < r.out.size()) {
        size_t end = r.out.find('\n', start);
        if (end == std::string::npos) end = r.out.size();
        std::string line = r.out.substr(start, end - start);
        if (line.rfind("TAG:", 0) == 0) {
            size_t eq = line.find('=');
            // The 4 skips "TAG:". The split is at the first '=', so a value may itself contain
            // that sign.
            if (eq != std::string::npos) tags[line.substr(4, eq - 4)] = line.substr(eq + 1);
        }
        start = end + 1;
    }
    return tags;
}

std::vector<Bytes> extractedArtwork(const std::string& path) {
    const std::string dir = scratchDir();
    const std::string copy = dir + "/art.mp4";
    writeFile(copy, readFile(path));
    // Uses run because the result is the files written beside the copy; an answer repeated from a
    // cache would leave the folder without them.
    auto r = run("AtomicParsley " + quote(copy) + " -E");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::pair<int, std::string>> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // The number after "_artwork_" (nine characters) is the sort key. Folder iteration has no
        // fixed order, and sorting by name would put 10 before 2.
        const size_t at = name.find("_artwork_");
        if (at != std::string::npos) files.emplace_back(std::atoi(name.c_str() + at + 9), e.path().string());
    }
    std::sort(files.begin(), files.end());
    std::vector<Bytes> out;
    for (const auto& f : files) out.push_back(readFile(f.second));
    return out;
}

std::string ffprobeFacts(const std::string& path) {
    const CommandResult r = runReadOnly(
        "ffprobe -v error -show_entries "
        "format=duration:stream=index,codec_type,codec_name,time_base,duration_ts,duration,nb_frames,"
        "sample_rate,width,height:stream_tags=language -of default=noprint_wrappers=1 " +
            quote(path),
        path);
    // Status and errors are part of the text even on success, so a file that ffprobe complains
    // about differs from one it reads quietly.
    return r.out + "status=" + std::to_string(r.status) + "\nerrors:\n" + r.err;
}

// The template path is worked out once per process. In the recipe, printf gets the text as an
// argument of '%s', so its percent signs and "\n" pairs reach mediainfo untouched, while the real
// line breaks separate the sections.
std::string mediainfoFacts(const std::string& path) {
    // One section a line, all in one template file: one mediainfo run for the
    // whole file instead of one a kind of track (its start costs far more than
    // its reading of a small file).
    static const std::string templates = fixture(
        "mediainfo_facts.txt",
        "printf '%s\\n' " +
            quote("General;general format=%Format% duration=%Duration%\\n\n"
                  "Video;video id=%ID% format=%Format% duration=%Duration% language=%Language% frames=%FrameCount% "
                  "rate=%FrameRate% size=%Width%x%Height%\\n\n"
                  "Audio;audio id=%ID% format=%Format% duration=%Duration% language=%Language% frames=%FrameCount% "
                  "rate=%SamplingRate% channels=%Channels%\\n\n"
                  "Text;text id=%ID% format=%Format% duration=%Duration% language=%Language% frames=%FrameCount%\\n\n"
                  "Menu;menu id=%ID% format=%Format% duration=%Duration% language=%Language%\\n") +
            " >{out}");
    const CommandResult r = runReadOnly("mediainfo " + quote("--Inform=file://" + templates) + " " + quote(path), path);
    return r.out + (r.status == 0 ? "" : "status=" + std::to_string(r.status) + "\n") + r.err;
}

}  // namespace kelvane::test
