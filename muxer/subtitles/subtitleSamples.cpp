// Building 3GPP timed-text samples with their style and forced boxes; see
// subtitleSamples.h.
#include "subtitles/subtitleSamples.h"

#include "subtitles/subtitleText.h"

#include <unicode/utf8.h>

#include <algorithm>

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

// Removes the tags of `text` in place and returns the styled runs, in
// positions of the text without tags. A tag runs from "<" to the next ">"; a
// "<" without one counts as a tag of two characters.
std::vector<StyleRun> stripTags(std::u32string& text) {
    std::vector<StyleRun> runs;
    std::size_t pos = text.find(U'<');
    if (pos == std::u32string::npos) return runs;

    int bold = 0, italic = 0, underline = 0;
    auto tagLength = [&](std::size_t at) {
        const std::size_t close = text.find(U'>', at);
        return close == std::u32string::npos ? std::min<std::size_t>(2, text.size() - at) : close - at + 1;
    };
    // Only the one-letter tags b, i and u (either case) style the text; a
    // closing tag without an opening one leaves its counter at 0.
    auto apply = [&](std::size_t at) {
        const bool closing = at + 1 < text.size() && text[at + 1] == U'/';
        const std::size_t letter = at + (closing ? 2 : 1);
        if (letter >= text.size()) return;
        const std::size_t after = letter + 1;
        if (after < text.size() && text[after] != U'>' && text[after] != U' ') return;
        int* counter = nullptr;
        switch (text[letter]) {
        case U'b':
        case U'B': counter = &bold; break;
        case U'i':
        case U'I': counter = &italic; break;
        case U'u':
        case U'U': counter = &underline; break;
        default: return;
        }
        if (closing)
            *counter = std::max(0, *counter - 1);
        else
            ++*counter;
    };

    apply(pos);
    for (;;) {
        text.erase(pos, tagLength(pos));
        const std::size_t runStart = pos;
        const std::size_t next = text.find(U'<', pos);
        const std::size_t runEnd = next == std::u32string::npos ? text.size() : next;
        if ((bold || italic || underline) && runStart != runEnd && runs.size() < maxStyleRecords) {
            const uint8_t flags = static_cast<uint8_t>((bold ? styleBold : 0) | (italic ? styleItalic : 0) |
                                                       (underline ? styleUnderline : 0));
            runs.push_back({runStart, runEnd, flags});
        }
        if (next == std::u32string::npos || next + 1 == text.size()) break;
        apply(next);
        pos = next;
    }
    return runs;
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
    styleBox = styleBoxOf(stripTags(characters));
    return encodeUtf8(characters);
}

std::unique_ptr<VXSampleBuffer> copySubtitleSample(uint32_t trackId, std::string_view text, uint64_t duration,
                                                   bool forced) {
    std::u32string characters = decodeUtf8(removeNewLines(text));
    std::vector<StyleRun> runs = stripTags(characters);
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

std::unique_ptr<VXSampleBuffer> copyEmptySubtitleSample(uint32_t trackId, uint64_t duration) {
    auto sample = std::make_unique<VXSampleBuffer>();
    sample->sampleData = {0, 0};
    sample->sampleDuration = duration;
    sample->sampleIsSync = true;
    sample->sampleTrackId = trackId;
    return sample;
}

}  // namespace kelvane::muxer
