// The muxing framework's error: domain "VXError", the caller's code (100 for
// files that cannot be opened and missing paths, 110 for source data that runs
// short or makes no sense, 120 for tracks that cannot be written or muxed, 130
// for the audio converter), the text for the user and an optional recovery
// suggestion.
//
// The tool's one error style: inside a routine, a failure is thrown as a
// VXError (the only exception type the tool throws); the flat interface (the
// importers, the converters, the file model, the muxer) catches it at its
// recovery point and hands it out as a value (`std::optional<VXError>*`, with
// a false or empty result); the tool's exit turns it into an "Error:" line
// and status 255.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace kelvane::muxer {

struct VXError : std::exception {
    static constexpr const char* domain = "VXError";
    static constexpr int fileCode = 100;
    static constexpr int dataCode = 110;
    static constexpr int trackCode = 120;
    static constexpr int audioConverterCode = 130;

    VXError(std::string description, std::optional<std::string> suggestion, int code)
        : description(std::move(description)), suggestion(std::move(suggestion)), code(code) {}

    const char* what() const noexcept override { return description.c_str(); }

    std::string description;
    std::optional<std::string> suggestion;
    int code;
};

}  // namespace kelvane::muxer
