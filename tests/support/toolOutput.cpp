#include "toolOutput.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "testsupport.h"

namespace kelvane::test {

std::string tool(const std::string& command) {
    auto r = run(command);
    return r.status == 0 ? r.out : "failed (" + std::to_string(r.status) + "): " + r.err;
}

namespace {

// What changes when a file is written, replaced, renamed over or touched; none
// for a file that cannot be looked at.
std::optional<std::string> identity(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::ostringstream id;
    id << st.st_dev << ':' << st.st_ino << ':' << st.st_size << ':' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec
       << ':' << st.st_ctim.tv_sec << '.' << st.st_ctim.tv_nsec;
    return id.str();
}

// The kept answers of the fixtures' readers: one file each, named by a hash of
// its key and holding the key itself, so that a clash is a miss.
std::string answerPath(const std::string& key) {
    uint64_t hash = 1469598103934665603ull;
    for (const unsigned char c : key) hash = (hash ^ c) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(KELVANE_FIXTURE_DIR) + "/.answers/" + name;
}

std::optional<CommandResult> keptAnswer(const std::string& key) {
    std::ifstream in(answerPath(key), std::ios::binary);
    size_t keySize = 0, outSize = 0, errSize = 0;
    CommandResult r;
    if (!(in >> keySize >> r.status >> outSize >> errSize) || in.get() != '\n') return std::nullopt;
    std::string stored(keySize, '\0');
    r.out.resize(outSize);
    r.err.resize(errSize);
    in.read(stored.data(), static_cast<std::streamsize>(keySize));
    in.read(r.out.data(), static_cast<std::streamsize>(outSize));
    in.read(r.err.data(), static_cast<std::streamsize>(errSize));
    if (!in || stored != key) return std::nullopt;
    return r;
}

void keepAnswer(const std::string& key, const CommandResult& r) {
    const std::string path = answerPath(key);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string tmp = path + ".tmp-" + std::to_string(getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << key.size() << ' ' << r.status << ' ' << r.out.size() << ' ' << r.err.size() << '\n'
            << key << r.out << r.err;
        if (!out) {
            out.close();
            std::remove(tmp.c_str());
            return;
        }
    }
    std::rename(tmp.c_str(), path.c_str());
}

bool isFixture(const std::string& path) {
    std::error_code error;
    const auto dir = std::filesystem::weakly_canonical(KELVANE_FIXTURE_DIR, error);
    const auto file = std::filesystem::weakly_canonical(path, error);
    return !error && file.parent_path() == dir;
}

}  // namespace

CommandResult runReading(const std::string& path, const std::string& command) {
    static std::mutex lock;
    static std::map<std::string, CommandResult> answers;
    const std::optional<std::string> before = identity(path);
    if (!before) return run(command);
    const std::string key = command + '\n' + *before;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (auto it = answers.find(key); it != answers.end()) return it->second;
    }
    const bool fixture = isFixture(path);
    std::optional<CommandResult> r = fixture ? keptAnswer(key) : std::nullopt;
    if (!r) {
        r = run(command);
        // A tool stopped by its time limit, or a file changed while it was read,
        // is not an answer to keep.
        if (r->status == 124 || r->status == 137 || identity(path) != before) return *r;
        if (fixture) keepAnswer(key, *r);
    }
    std::lock_guard<std::mutex> guard(lock);
    answers.emplace(key, *r);
    return *r;
}

std::string toolReading(const std::string& path, const std::string& command) {
    auto r = runReading(path, command);
    return r.status == 0 ? r.out : "failed (" + std::to_string(r.status) + "): " + r.err;
}

std::string probe(const std::string& path) {
    auto r = runReading(
        path, "ffprobe -v error -show_entries stream=codec_type,duration:format=duration -of csv=p=0 " + quote(path));
    return r.status == 0 && r.err.empty() ? r.out : "ffprobe failed: " + r.err;
}

std::string probeWithLanguages(const std::string& path) {
    auto r =
        runReading(path,
                   "ffprobe -v error -show_entries stream=codec_type,duration:stream_tags=language:format=duration "
                   "-of csv=p=0 " +
                       quote(path));
    return r.status == 0 && r.err.empty() ? r.out : "ffprobe failed: " + r.err;
}

std::string mediaInfo(const std::string& path) {
    auto r = runReading(path, "mediainfo --Inform='General;%VideoCount%|%AudioCount%|%Duration%' " + quote(path));
    return r.status == 0 ? r.out : "mediainfo failed: " + r.err;
}

std::string decodeErrors(const std::string& path) {
    auto r = runReading(path, "ffmpeg -nostdin -v error -i " + quote(path) + " -map 0 -c:s copy -f null -");
    return r.out + r.err + (r.status == 0 ? "" : "exit status " + std::to_string(r.status));
}

std::string allPackets(const std::string& path, bool applyEditLists) {
    const std::string all =
        toolReading(path, std::string("ffprobe -v error ") + (applyEditLists ? "" : "-ignore_editlist 1 ") +
                              "-show_entries packet=stream_index,pts,dts,duration,flags -of csv=p=0 " + quote(path));
    if (all.rfind("failed (", 0) == 0) return all;  // ffprobe's error, not packets
    std::map<std::string, std::string> byStream;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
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
    if (stream.size() < 3 || colon != 1 || types.find(stream[0]) == std::string::npos ||
        stream.find_first_not_of("0123456789", 2) != std::string::npos) {
        CommandResult r = runReading(path, options + "-select_streams " + stream + " -show_entries packet=" + fields +
                                               " -of csv=p=0 " + quote(path));
        return r.status == 0 && r.err.empty() ? r.out : "ffprobe failed: " + r.err;
    }
    CommandResult r = runReading(path, options + "-show_entries stream=index,codec_type:packet=stream_index," + fields +
                                           " -of csv=p=1 " + quote(path));
    if (r.status != 0 || !r.err.empty()) return "ffprobe failed: " + r.err;
    // "stream,<index>,<type>" for every stream, "packet,<index>,<fields>" for every packet.
    const std::string names[] = {"video", "audio", "subtitle", "data", "attachment"};
    std::map<std::string, int> seen;
    std::string wanted;
    std::map<std::string, std::string> byIndex;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("stream,", 0) == 0) {
            const size_t comma = line.find(',', 7);
            if (comma == std::string::npos) continue;
            // (a stream with side data, an AC-3 track's service type, has more after its type)
            const size_t end = line.find(',', comma + 1);
            const std::string index = line.substr(7, comma - 7),
                              type = line.substr(comma + 1, end == std::string::npos ? end : end - comma - 1);
            for (size_t t = 0; t < types.size(); ++t)
                if (type == names[t] && types[t] == stream[0] && std::to_string(seen[type]++) == stream.substr(2))
                    wanted = index;
        } else if (line.rfind("packet,", 0) == 0) {
            const size_t comma = line.find(',', 7);
            if (comma != std::string::npos) byIndex[line.substr(7, comma - 7)] += line.substr(comma + 1) + "\n";
        }
    }
    return wanted.empty() ? "" : byIndex[wanted];
}

}  // namespace

std::string packets(const std::string& path, const std::string& stream, bool ignoreEditList) {
    return packetsOfStream(path, stream, "pts,dts,duration,flags", ignoreEditList);
}

std::string packetsWithSizes(const std::string& path, const std::string& stream) {
    return packetsOfStream(path, stream, "size,pts,dts,duration,flags", false);
}

std::vector<uint8_t> matroskaCodecPrivate(const std::string& path) {
    const auto data = readFile(path);
    for (std::size_t i = 0; i + 3 < data.size(); ++i) {
        if (data[i] != 0x63 || data[i + 1] != 0xA2) continue;
        // An EBML variable-length size: the leading zero bits give its length.
        const uint8_t first = data[i + 2];
        int length = 1;
        while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
        if (length > 8 || i + 2 + length > data.size()) break;
        uint64_t size = first & (0xFF >> length);
        for (int k = 1; k < length; ++k) size = (size << 8) | data[i + 2 + k];
        const std::size_t start = i + 2 + length;
        if (size > data.size() - start) break;
        return {data.begin() + start, data.begin() + start + size};
    }
    ADD_FAILURE() << "no CodecPrivate in " << path;
    return {};
}

std::string streamField(const std::string& path, const std::string& field, const std::string& stream) {
    CommandResult r = runReading(path, "ffprobe -v error -select_streams " + stream + " -show_entries stream=" + field +
                                           " -of csv=p=0 " + quote(path));
    std::string out = r.status == 0 && r.err.empty() ? r.out : "ffprobe failed: " + r.err;
    while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
    return out;
}

std::string streamHash(const std::string& path, const std::string& maps) {
    auto r = runReading(
        path, "ffmpeg -nostdin -v error -i " + quote(path) + " " + maps + " -c copy -f streamhash -hash md5 -");
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? r.out : "ffmpeg failed: " + r.err;
}

std::string chapters(const std::string& path) {
    return toolReading(path,
                       "ffprobe -v error -show_chapters -show_entries chapter=start_time,end_time:chapter_tags=title "
                       "-of csv=p=0 " +
                           quote(path));
}

std::vector<ProbedStream> probeStreams(const std::string& path) {
    auto r = runReading(path, "ffprobe -v error -ignore_editlist 1 -show_streams -show_data " + quote(path));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<ProbedStream> streams;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "[STREAM]") {
            streams.emplace_back();
            continue;
        }
        if (streams.empty() || line.empty() || line[0] == '[') continue;
        // Extradata lines: "00000010: fb01 1000 ...  text".
        if (line.size() > 10 && line[8] == ':' && line[9] == ' ' && line.find_first_not_of("0123456789abcdef") == 8) {
            const std::string digits = line.substr(10, 40);
            for (size_t i = 0; i + 1 < digits.size(); i++) {
                if (digits[i] == ' ') continue;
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

std::vector<std::string> atomicParsleyTags(const std::string& path) {
    auto r = runReading(path, "AtomicParsley " + quote(path) + " -t");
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

std::map<std::string, std::string> ffprobeTags(const std::string& path) {
    auto r = runReading(path, "ffprobe -v error -show_format " + quote(path));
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
    auto r = run("AtomicParsley " + quote(copy) + " -E");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::pair<int, std::string>> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        const size_t at = name.find("_artwork_");
        if (at != std::string::npos) files.emplace_back(std::atoi(name.c_str() + at + 9), e.path().string());
    }
    std::sort(files.begin(), files.end());
    std::vector<Bytes> out;
    for (const auto& f : files) out.push_back(readFile(f.second));
    return out;
}

std::string ffprobeFacts(const std::string& path) {
    const CommandResult r =
        runReading(path,
                   "ffprobe -v error -show_entries "
                   "format=duration:stream=index,codec_type,codec_name,time_base,duration_ts,duration,nb_frames,"
                   "sample_rate,width,height:stream_tags=language -of default=noprint_wrappers=1 " +
                       quote(path));
    return r.out + "status=" + std::to_string(r.status) + "\nerrors:\n" + r.err;
}

std::string mediainfoFacts(const std::string& path) {
    static const char* const kTemplates[] = {
        "General;general format=%Format% duration=%Duration%\\n",
        "Video;video id=%ID% format=%Format% duration=%Duration% language=%Language% frames=%FrameCount% "
        "rate=%FrameRate% size=%Width%x%Height%\\n",
        "Audio;audio id=%ID% format=%Format% duration=%Duration% language=%Language% frames=%FrameCount% "
        "rate=%SamplingRate% channels=%Channels%\\n",
        "Text;text id=%ID% format=%Format% duration=%Duration% language=%Language% frames=%FrameCount%\\n",
        "Menu;menu id=%ID% format=%Format% duration=%Duration% language=%Language%\\n",
    };
    std::string facts;
    for (const char* t : kTemplates) {
        const CommandResult r =
            runReading(path, "mediainfo " + quote(std::string("--Inform=") + t) + " " + quote(path));
        facts += r.out + (r.status == 0 ? "" : "status=" + std::to_string(r.status) + "\n") + r.err;
    }
    return facts;
}

}  // namespace kelvane::test
