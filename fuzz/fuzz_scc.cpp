// Reads arbitrary bytes as a Scenarist closed-caption file and as DVD
// subtitle packets: the caption parser, its 'cdat' boxes and frame durations;
// the program-stream unwrapping and the control-sequence walk of a
// sub-picture unit. Any crash, hang, leak or undefined behaviour is a finding;
// captions read as zeros and units refused are the expected answer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "converters/QXVobSubConverter.h"
#include "importers/VXCCImporter.h"
#include "subtitles/subtitleText.h"

using namespace kelvane::muxer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = STStandardizeStringNewlines(std::string_view(reinterpret_cast<const char*>(data), size));
    bool dropFrame = false;
    if (const auto captions = parseScenarist(text, &dropFrame)) {
        std::vector<uint64_t> timestamps;
        for (const QXTextSample& caption : *captions) {
            timestamps.push_back(caption.timestamp);
            const std::vector<uint8_t> box = closedCaptionBox(caption.title);
            if (box.size() < 8) __builtin_trap();
        }
        const std::vector<uint64_t> durations = closedCaptionDurations(timestamps, dropFrame);
        // A duration above the whole span (plus the last caption's frames) is a wrapped one.
        uint64_t longest = 6;
        for (uint64_t t : timestamps) longest = std::max(longest, t + 6);
        for (uint64_t d : durations)
            if (d > longest) __builtin_trap();
    }

    std::vector<uint8_t> unit;
    size_t used = 0;
    const std::span<const uint8_t> bytes(data, size);
    ExtractVobSubPacket(unit, bytes, &used, -1);
    if (used > size || unit.size() > size) __builtin_trap();
    uint32_t palette[16] = {};
    readSpuControl(bytes, palette);
    readSpuControl(unit, palette);
    return 0;
}
