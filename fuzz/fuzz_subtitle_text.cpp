// Reads arbitrary bytes as subtitle and chapter text: the charset guess and
// decoding, then the SRT, SAMI (both class choices) and chapter parsers and SSA
// dialogue lines, and every packet the serializer cuts turned into a 3GPP text
// sample; the SSA script header walk. Any crash, hang, leak or undefined
// behaviour is a finding; lines passed over and times read as 0 are the
// expected answer to bad text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "subtitles/subtitleParsers.h"
#include "subtitles/subtitleSamples.h"
#include "subtitles/subtitleText.h"

using namespace kelvane::muxer;

namespace {

void drain(QXSubSerializer& serializer, bool markup) {
    serializer.setFinished(true);
    uint32_t last = 0;
    while (auto packet = serializer.getSerializedPacket()) {
        if (packet->end_time < packet->begin_time || packet->begin_time < last) __builtin_trap();
        last = packet->end_time;
        const std::string text = markup ? ssaMarkupToTags(packet->line) : packet->line;
        auto sample = copySubtitleSample(1, text, packet->end_time - packet->begin_time, true);
        if (sample->sampleData.size() < 10) __builtin_trap();  // length and 'frcd' at least
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const DecodedText decoded = STDecodeWithUnknownEncoding(std::span<const uint8_t>(data, size), "fuzz");
    // The raw bytes too: the parsers must stand any string.
    const std::string texts[2] = {decoded.text.value_or(""), std::string(reinterpret_cast<const char*>(data), size)};
    for (const std::string& text : texts) {
        QXSubSerializer srt;
        uint32_t duration = 0;
        LoadSRTFromString(text, srt, &duration);
        drain(srt, false);
        for (int choice : {1, 2}) {
            QXSubSerializer sami;
            LoadSMIFromString(text, sami, choice);
            drain(sami, true);
        }
        std::vector<QXTextSample> chapters;
        LoadChaptersFromString(text, chapters);
        ParseSSAHeader(text);
        for (size_t pos = 0; pos < text.size();) {
            const size_t end = std::min(text.find('\n', pos), text.size());
            copySubtitleSample(1, StripSSALine(std::string_view(text).substr(pos, end - pos)), 1, false);
            pos = end + 1;
        }
    }
    return 0;
}
