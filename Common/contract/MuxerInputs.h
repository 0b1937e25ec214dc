// The files the muxing tool reads, by their extension, shared with the application:
// one row per kind of file, with its extensions and whether the tool may take a film's
// picture from it (its "-video" file). The tool's importer factory chooses an importer
// by these rows, one importer for each (importerFactory.cpp checks at compile time that
// it has one for every row and none besides); the application offers to keep a
// source's video only when the tool reads the file it would hand the tool, so that an
// item does not fail at its mux after the whole transcode.
//
// A file whose extension no row names is refused by the tool, whatever it holds, with
// "the tool reads no files of this kind (by its extension)." Plain tables; nothing
// here fails.
#pragma once

#include <string>
#include <string_view>

namespace kelvane::contract {

// The kinds of file the tool has an importer for.
enum class MuxerInputKind { matroska, mpeg4, subRip, sccCaptions, ac3, aac, h264, movie };

struct MuxerInput {
    MuxerInputKind kind;
    // Lower case, without the dot; unused slots null. No extension is in two rows.
    const char* extensions[3];
    // Whether a file of this kind may hold the picture the tool takes from its "-video"
    // file (its first video track). A file of another kind gives the tool no picture,
    // whatever it holds.
    bool givesVideo;
};

inline constexpr MuxerInput muxerInputs[] = {
    {MuxerInputKind::matroska, {"mkv", "mka", "mks"}, true},
    {MuxerInputKind::mpeg4, {"mp4", "m4v", "m4a"}, true},
    {MuxerInputKind::subRip, {"srt", "smi"}, false},
    {MuxerInputKind::sccCaptions, {"scc"}, false},
    {MuxerInputKind::ac3, {"ac3"}, false},
    {MuxerInputKind::aac, {"aac"}, false},
    {MuxerInputKind::h264, {"264", "h264"}, true},
    // QuickTime movies and the transport streams of Blu-ray and AVCHD recordings, read
    // through FFmpeg.
    {MuxerInputKind::movie, {"mov", "m2ts", "mts"}, true},
};

// The extension of the file name in `path` (its last component) in lower case (ASCII
// letters only), without its dot; empty when the name has none.
std::string lowerExtension(std::string_view path);

// The row of the file at `path`, by its extension; none when the tool reads no file of
// that name.
const MuxerInput* muxerInputFor(std::string_view path);

namespace detail {
// Each kind has one row, and each extension one kind.
constexpr bool rowsAreDistinct() {
    for (const MuxerInput& row : muxerInputs) {
        int rows = 0;
        for (const MuxerInput& other : muxerInputs) rows += other.kind == row.kind;
        if (rows != 1) return false;
        for (const char* extension : row.extensions) {
            if (!extension) continue;
            int seen = 0;
            for (const MuxerInput& other : muxerInputs)
                for (const char* candidate : other.extensions)
                    seen += candidate && std::string_view(candidate) == extension;
            if (seen != 1) return false;
        }
    }
    return true;
}
}  // namespace detail
static_assert(detail::rowsAreDistinct(), "one row for each kind of file, one kind of file for each extension");

}  // namespace kelvane::contract
