// 3GPP timed-text samples ('tx3g' tracks) from subtitle text: a 16-bit length,
// the UTF-8 text (at most 2048 bytes, cut at a character boundary), a 'styl'
// box with the bold, italic and underline runs that <b>, <i> and <u> tags in
// the text mark (the tags themselves are removed, as is any other <...> tag),
// and a 'frcd' box for forced subtitles. The empty sample is the two bytes 00 00.
//
// Nothing fails: a text with more style runs than one sample's box holds
// (maxStyleRecords) keeps the first ones; a closing tag without an opening one
// changes nothing; tags of one kind nested deeper than any real subtitle
// nests them (maxTagNesting) are flattened (they change no style). The tags
// are read in one pass, so that the work grows with the text's length alone
// (a cue of 100,000 nested tags costs no more than its bytes); a caller may
// stop a long text's reading.
#pragma once

#include "VXSampleBuffer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::muxer {

// Style boxes are limited to what a 2048-byte area holds: (2048 - 10) / 12.
inline constexpr std::size_t maxStyleRecords = 169;
// Bytes of text one sample carries at most.
inline constexpr std::size_t maxSubtitleTextBytes = 2048;

// Face flags of a style record.
enum : uint8_t { styleBold = 1, styleItalic = 2, styleUnderline = 4 };

// Nesting of one kind of tag (<i> in <i> ...) past this is flattened.
inline constexpr std::size_t maxTagNesting = 16;

// A sample with the 3GPP text sample of `text`; sync, offset 0.
std::unique_ptr<VXSampleBuffer> copySubtitleSample(uint32_t trackId, std::string_view text, uint64_t duration,
                                                   bool forced);
// The same, asking `stop` (when given) every 64 KiB of text whether to stop:
// none once it says so. `deepest`, when given, gets the deepest nesting of
// one kind of tag in the text (past maxTagNesting it was flattened).
std::unique_ptr<VXSampleBuffer> copySubtitleSample(uint32_t trackId, std::string_view text, uint64_t duration,
                                                   bool forced, const std::function<bool()>& stop,
                                                   std::size_t* deepest);
// The words for a cue whose tags nested `deepest` deep, past maxTagNesting,
// at `milliseconds`: "the cue at H:MM:SS,mmm nests its tags N deep; past 16
// levels they were flattened."
std::string deepTagsNote(uint64_t milliseconds, std::size_t deepest);

// A sample with the empty text sample (00 00).
std::unique_ptr<VXSampleBuffer> copyEmptySubtitleSample(uint32_t trackId, uint64_t duration);

// The text as it goes into a sample: "\r\n" and "\r" become "\n", trailing
// newlines go, and a text still holding two or more newlines has all of them
// turned into spaces (a single line break is kept).
std::string removeNewLines(std::string_view text);

// The text with its tags removed; `styleBox` gets the whole 'styl' box, or
// stays empty when no styled run was found. Positions in the records count
// characters (code points) of the returned text.
std::string createStyleAtomForString(std::string_view text, std::vector<uint8_t>& styleBox);

// One 12-byte style record (font 1, size 24, white) appended to `out`.
void createStyleRecord(uint16_t startChar, uint16_t endChar, uint16_t fontId, uint8_t flags, std::vector<uint8_t>& out);
// Writes the size and entry count of a 'styl' box whose records follow its
// 10-byte header in `box`; returns the box size.
uint32_t closeStyleAtom(uint16_t count, std::vector<uint8_t>& box);
// Appends the 8-byte 'frcd' box.
void createForcedAtom(std::vector<uint8_t>& out);

}  // namespace kelvane::muxer
