// The muxing framework's error value: domain "VXError", the caller's code (100
// for files that cannot be opened and missing paths, 120 for tracks that cannot
// be written or muxed, 130 for the audio converter), the text for the user and
// an optional recovery suggestion.
#pragma once

#include <optional>
#include <string>

namespace kelvane::muxer {

struct VXError {
    static constexpr const char* domain = "VXError";
    static constexpr int fileCode = 100;
    static constexpr int trackCode = 120;
    static constexpr int audioConverterCode = 130;

    VXError(std::string description, std::optional<std::string> suggestion, int code)
        : description(std::move(description)), suggestion(std::move(suggestion)), code(code) {}

    std::string description;
    std::optional<std::string> suggestion;
    int code;
};

}  // namespace kelvane::muxer
