// Reads arbitrary bytes as keyed archives of the muxing framework: a track of
// any kind and a whole file model (its tracks, tracks to delete and tags).
// A damaged archive must give an error; one that is restored must archive
// again, and that archive must restore to the same text. Any crash, hang,
// leak or undefined behaviour is a finding.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VXFile.h"
#include "VXTrack.h"

using namespace kelvane::muxer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<VXError> error;
    if (auto track = VXTrack::fromArchive(bytes, &error)) {
        const std::string again = track->archive();
        auto second = VXTrack::fromArchive(again, nullptr);
        if (!second || second->archive() != again) __builtin_trap();
    } else if (!error || error->description.empty()) {
        __builtin_trap();
    }
    error.reset();
    if (auto file = VXFile::fromArchive(bytes, nullptr, &error)) {
        const std::string again = file->archive();
        auto second = VXFile::fromArchive(again, nullptr, nullptr);
        if (!second || second->archive() != again) __builtin_trap();
    } else if (!error || error->description.empty()) {
        __builtin_trap();
    }
    return 0;
}
