// The files the muxing tool reads; see MuxerInputs.h.
#include "MuxerInputs.h"

namespace kelvane::contract {

std::string lowerExtension(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last "/" belongs to a folder: "/a.b/film" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    // Only the part after the last dot counts: "film.en.SRT" gives "srt", and "film." gives an
    // empty text.
    std::string extension(path.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

const MuxerInput* muxerInputFor(std::string_view path) {
    const std::string extension = lowerExtension(path);
    // Without an extension there is nothing to match, so the table is not searched.
    if (extension.empty()) return nullptr;
    for (const MuxerInput& row : muxerInputs)
        for (const char* candidate : row.extensions)
            if (candidate && extension == candidate) return &row;
    return nullptr;
}

}  // namespace kelvane::contract
