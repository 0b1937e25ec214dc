// Helpers of the tests of the file object's sample, codec, kind and chapter
// operations: files opened and created through the file object, a re-mux of
// a whole file sample by sample, and what the independent tools report.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "atom_testutil.h"
#include "boxwalk.h"
#include "impl.h"
#include "mp4track.h"
#include "testsupport.h"

namespace fileopstest {

using atomtest::Bytes;
using atomtest::failureOf;
using kelvane::test::Box;
using kelvane::test::BoxTree;
using mp4lib::impl::MP4File;

inline std::unique_ptr<MP4File> openRead(const std::string& path) {
    auto file = std::make_unique<MP4File>();
    file->Read(path.c_str());
    return file;
}

inline std::unique_ptr<MP4File> openModify(const std::string& path) {
    auto file = std::make_unique<MP4File>();
    if (!file->Modify(path.c_str()))
        throw std::runtime_error("cannot modify " + path);
    return file;
}

inline std::unique_ptr<MP4File> create(const std::string& path, uint32_t flags = 0, bool iods = false) {
    auto file = std::make_unique<MP4File>();
    file->Create(path.c_str(), flags, 1, iods ? 1 : 0);
    return file;
}

inline std::string scratch(const std::string& name) {
    return kelvane::test::scratchDir() + "/" + name;
}

// A copy of a file in a fresh scratch folder.
inline std::string copyOf(const std::string& source, const std::string& name = "work.mp4") {
    const std::string path = scratch(name);
    kelvane::test::writeFile(path, kelvane::test::readFile(source));
    return path;
}

// A tool's output, or its error text when it failed.
inline std::string tool(const std::string& command) {
    auto r = kelvane::test::run(command);
    return r.status == 0 ? r.out : "failed (" + std::to_string(r.status) + "): " + r.err;
}

// What `ffmpeg -v error -i path -f null -` prints (nothing for a sound file);
// subtitle streams are passed through, since the null output takes no text.
inline std::string decodeErrors(const std::string& path) {
    auto r = kelvane::test::run("ffmpeg -nostdin -v error -i " + kelvane::test::quote(path) +
                                " -map 0 -c:s copy -f null -");
    return r.out + r.err + (r.status == 0 ? "" : "exit status " + std::to_string(r.status));
}

// Every packet of every stream: pts, dts, duration and flags, one line each,
// stream after stream (the order of the streams' packets in the file, their
// interleaving, is left out).
inline std::string packets(const std::string& path) {
    const std::string all =
        tool("ffprobe -v error -show_entries packet=stream_index,pts,dts,duration,flags -of csv=p=0 " +
             kelvane::test::quote(path));
    std::map<std::string, std::string> byStream;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string line = all.substr(start, end - start);
        start = end + 1;
        const size_t comma = line.find(',');
        if (line.empty() || comma == std::string::npos)
            continue;
        byStream[line.substr(0, comma)] += line + "\n";
    }
    std::string out;
    for (const auto& [stream, lines] : byStream) out += lines;
    return out;
}

// A hash of every stream's packets, copied unchanged.
inline std::string streamHashes(const std::string& path) {
    return tool("ffmpeg -nostdin -v error -i " + kelvane::test::quote(path) +
                " -map 0 -c copy -f streamhash -hash md5 -");
}

// ffprobe's chapters: start time, end time and title, one line each.
inline std::string chapters(const std::string& path) {
    return tool(
        "ffprobe -v error -show_chapters -show_entries chapter=start_time,end_time:chapter_tags=title "
        "-of csv=p=0 " +
        kelvane::test::quote(path));
}

// The whole tree of the file as the independent walker sees it.
inline BoxTree walk(const std::string& path) {
    return BoxTree::fromFile(path);
}

// Re-muxes every track of `in` into a new file `out` through the file object:
// a track of the same kind with the same codec configuration, language and
// edit list, then every sample with CopySample. Returns the library's failure,
// or "" when it succeeded.
std::string remux(const std::string& in, const std::string& out, uint32_t createFlags = 0);

}  // namespace fileopstest
