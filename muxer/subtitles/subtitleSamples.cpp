// Building 3GPP timed-text samples with their style and forced boxes; see
// subtitleSamples.h.
#include "subtitles/subtitleSamples.h"

#include "subtitles/subtitleText.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>

namespace kelvane::muxer {

namespace {

struct StyleRun {
    std::size_t start;
    std::size_t end;  // exclusive
    uint8_t flags;
};

std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string encodeUtf8(const std::u32string& text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        uint8_t unit[4];
        int32_t n = 0;
        UBool error = false;
        U8_APPEND(unit, n, 4, static_cast<UChar32>(c), error);
        if (error) continue;
        out.append(reinterpret_cast<const char*>(unit), static_cast<std::size_t>(n));
    }
    return out;
}

// How much work (characters looked at) passes between two questions to the
// caller whether to stop.
constexpr std::size_t stopInterval = std::size_t(1) << 16;

// Removes the tags of `text` in place and returns the styled runs, in
// positions of the text without tags. A tag runs from "<" to the next ">"; a
// "<" without one counts as a tag of two characters. One pass over the text:
// each character is looked at once (the next ">" is remembered while no "<"
// passes it). Once the text without tags holds `keep` characters the rest is
// left out. Tags of one kind nested deeper than maxTagNesting are flattened:
// they change no style; `deepest` gets the deepest nesting met. False when
// `stop` said to stop (asked every stopInterval characters).
bool stripTags(std::u32string& text, std::vector<StyleRun>& runs, std::size_t keep, const std::function<bool()>& stop,
               std::size_t* deepest) {
    std::size_t lt = text.find(U'<');
    if (lt == std::u32string::npos) return true;

    // Per kind (bold, italic, underline): open tags that style the text, and
    // those past maxTagNesting, which only wait for their closing tags.
    std::array<std::size_t, 3> depth{}, beyond{};
    std::size_t deepestSeen = 0;
    const auto apply = [&](std::size_t at) {
        const bool closing = at + 1 < text.size() && text[at + 1] == U'/';
        const std::size_t letter = at + (closing ? 2 : 1);
        if (letter >= text.size()) return;
        const std::size_t after = letter + 1;
        if (after < text.size() && text[after] != U'>' && text[after] != U' ') return;
        std::size_t kind = 0;
        switch (text[letter]) {
        case U'b':
        case U'B': kind = 0; break;
        case U'i':
        case U'I': kind = 1; break;
        case U'u':
        case U'U': kind = 2; break;
        default: return;
        }
        if (closing) {
            // A closing tag without an opening one changes nothing.
            if (beyond[kind] > 0)
                --beyond[kind];
            else if (depth[kind] > 0)
                --depth[kind];
        } else if (depth[kind] < maxTagNesting) {
            ++depth[kind];
        } else {
            ++beyond[kind];
        }
        deepestSeen = std::max(deepestSeen, depth[kind] + beyond[kind]);
    };

    std::u32string out;
    out.reserve(std::min(text.size(), keep));
    out.append(text, 0, lt);
    std::size_t close = std::u32string::npos;  // the next ">" after the last looked for
    bool looked = false;
    std::size_t work = lt, asked = 0;
    bool stopped = false;
    for (;;) {
        apply(lt);
        if (!looked || (close != std::u32string::npos && close < lt)) {
            close = text.find(U'>', lt);
            looked = true;
        }
        const std::size_t from =
            close == std::u32string::npos ? lt + std::min<std::size_t>(2, text.size() - lt) : close + 1;
        const std::size_t next = text.find(U'<', from);
        const std::size_t to = next == std::u32string::npos ? text.size() : next;
        const std::size_t runStart = out.size();
        out.append(text, from, to - from);
        if ((depth[0] || depth[1] || depth[2]) && runStart != out.size() && runs.size() < maxStyleRecords) {
            const uint8_t flags = static_cast<uint8_t>((depth[0] ? styleBold : 0) | (depth[1] ? styleItalic : 0) |
                                                       (depth[2] ? styleUnderline : 0));
            runs.push_back({runStart, out.size(), flags});
        }
        work = to;
        if (stop && work / stopInterval != asked) {
            asked = work / stopInterval;
            if (stop()) {
                stopped = true;
                break;
            }
        }
        if (next == std::u32string::npos || out.size() >= keep) break;
        if (next + 1 == text.size()) {
            out.push_back(U'<');  // a "<" at the very end stays text
            break;
        }
        lt = next;
    }
    text = std::move(out);
    if (deepest) *deepest = deepestSeen;
    return !stopped;
}

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v >> 16);
    put16(out, v);
}

std::vector<uint8_t> styleBoxOf(const std::vector<StyleRun>& runs) {
    std::vector<uint8_t> box;
    if (runs.empty()) return box;
    box.resize(10);
    for (const StyleRun& run : runs)
        createStyleRecord(static_cast<uint16_t>(run.start), static_cast<uint16_t>(run.end), 1, run.flags, box);
    closeStyleAtom(static_cast<uint16_t>(runs.size()), box);
    return box;
}

// At most maxSubtitleTextBytes bytes, never splitting a character.
std::string cutAtCharacter(std::string text) {
    if (text.size() <= maxSubtitleTextBytes) return text;
    std::size_t cut = maxSubtitleTextBytes;
    while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

std::size_t characterCount(std::string_view utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
}

}  // namespace

void createStyleRecord(uint16_t startChar, uint16_t endChar, uint16_t fontId, uint8_t flags,
                       std::vector<uint8_t>& out) {
    put16(out, startChar);
    put16(out, endChar);
    put16(out, fontId);
    out.push_back(flags);
    out.push_back(24);                                // font size
    for (int i = 0; i < 4; ++i) out.push_back(0xFF);  // white, opaque
}

uint32_t closeStyleAtom(uint16_t count, std::vector<uint8_t>& box) {
    const uint32_t size = 10 + 12u * count;
    if (box.size() < 10) box.resize(10);
    std::vector<uint8_t> header;
    put32(header, size);
    header.insert(header.end(), {'s', 't', 'y', 'l'});
    put16(header, count);
    std::copy(header.begin(), header.end(), box.begin());
    return size;
}

void createForcedAtom(std::vector<uint8_t>& out) {
    put32(out, 8);
    out.insert(out.end(), {'f', 'r', 'c', 'd'});
}

std::string removeNewLines(std::string_view text) {
    std::string out = STStandardizeStringNewlines(text);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    if (std::count(out.begin(), out.end(), '\n') >= 2) std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

std::string createStyleAtomForString(std::string_view text, std::vector<uint8_t>& styleBox) {
    std::u32string characters = decodeUtf8(text);
    std::vector<StyleRun> runs;
    stripTags(characters, runs, SIZE_MAX, {}, nullptr);
    styleBox = styleBoxOf(runs);
    return encodeUtf8(characters);
}

std::unique_ptr<VXSampleBuffer> copySubtitleSample(uint32_t trackId, std::string_view text, uint64_t duration,
                                                   bool forced) {
    return copySubtitleSample(trackId, text, duration, forced, {}, nullptr);
}

std::unique_ptr<VXSampleBuffer> copySubtitleSample(uint32_t trackId, std::string_view text, uint64_t duration,
                                                   bool forced, const std::function<bool()>& stop,
                                                   std::size_t* deepest) {
    std::u32string characters = decodeUtf8(removeNewLines(text));
    std::vector<StyleRun> runs;
    // No more characters than the sample's bytes can hold are kept.
    if (!stripTags(characters, runs, maxSubtitleTextBytes, stop, deepest)) return nullptr;
    const std::string utf8 = cutAtCharacter(encodeUtf8(characters));

    // Runs past a cut end at the text's end.
    const std::size_t count = characterCount(utf8);
    std::erase_if(runs, [count](const StyleRun& run) { return run.start >= count; });
    for (StyleRun& run : runs) run.end = std::min(run.end, count);

    auto sample = std::make_unique<VXSampleBuffer>();
    std::vector<uint8_t> data;
    put16(data, static_cast<uint32_t>(utf8.size()));
    data.insert(data.end(), utf8.begin(), utf8.end());
    const std::vector<uint8_t> box = styleBoxOf(runs);
    data.insert(data.end(), box.begin(), box.end());
    if (forced) createForcedAtom(data);
    sample->setData(data);
    sample->sampleDuration = duration;
    sample->sampleOffset = 0;
    sample->sampleIsSync = true;
    sample->sampleIsForced = forced;
    sample->sampleTrackId = trackId;
    return sample;
}

std::string deepTagsNote(uint64_t milliseconds, std::size_t deepest) {
    char time[64];
    std::snprintf(time, sizeof time, "%llu:%02u:%02u,%03u", static_cast<unsigned long long>(milliseconds / 3600000),
                  static_cast<unsigned>(milliseconds / 60000 % 60), static_cast<unsigned>(milliseconds / 1000 % 60),
                  static_cast<unsigned>(milliseconds % 1000));
    return "the cue at " + std::string(time) + " nests its tags " + std::to_string(deepest) + " deep; past " +
           std::to_string(maxTagNesting) + " levels they were flattened.";
}

std::unique_ptr<VXSampleBuffer> copyEmptySubtitleSample(uint32_t trackId, uint64_t duration) {
    auto sample = std::make_unique<VXSampleBuffer>();
    sample->sampleData = {0, 0};
    sample->sampleDuration = duration;
    sample->sampleIsSync = true;
    sample->sampleTrackId = trackId;
    return sample;
}

}  // namespace kelvane::muxer
