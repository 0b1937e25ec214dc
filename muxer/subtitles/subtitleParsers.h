// Parsers of the text formats of subtitles and chapters: SRT and SAMI files
// into subtitle lines (handed to a QXSubSerializer), chapter text files into
// timed titles, subtitle time stamps, and SSA/ASS dialogue lines into text with
// <i>, <b> and <u> tags. Files are loaded with the charset guess of
// subtitleText.h; each parser also has a form over text already loaded.
//
// Failures: a file that cannot be read (or an empty text, for SRT and chapter
// files) gives false. Malformed content never stops a parser: lines it cannot
// use are passed over, and times it cannot read count as 0.
#pragma once

#include "subtitles/QXSubSerializer.h"
#include "QXTextSample.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::muxer {

// "H:M:S" then a run of ',', '.' and ':' then a fraction read as whole
// milliseconds ("00:00:01.5" is 1005 ms). 0 when fewer than the five fields
// read; seconds above 60 and fractions above 1000 count as 0. 32-bit
// arithmetic, as the lines' times: a time past 2^32 - 1 ms (1193:02:47,295)
// wraps.
uint32_t ParseSubTime(std::string_view text);
// The same time without the wrap: whole, up to 2^64 - 1 (a larger one reads
// as that), so that a caller can tell a time the lines cannot hold.
uint64_t ParseSubTimeWide(std::string_view text);

// SRT cues (index line, "start --> end" line, text up to an empty line) into
// `serializer`; `duration` gets the end of the last cue read. A cue with a
// time past 2^32 - 1 ms is dropped, and `dropped`, when given, gets a line
// naming it (its index and timing line).
bool LoadSRTFromPath(const std::string& path, QXSubSerializer& serializer, uint32_t* duration,
                     std::vector<std::string>* dropped = nullptr);
bool LoadSRTFromString(std::string text, QXSubSerializer& serializer, uint32_t* duration,
                       std::vector<std::string>* dropped = nullptr);

// Chapter text: either pairs of lines "CHAPTERnn=HH:MM:SS.mmm" and
// "CHAPTERnnNAME=title" (a text starting with "C"), or lines "HH:MM:SS.mmm
// title". Appends one sample per chapter (milliseconds, title; an empty title
// becomes "Chapter <n>").
bool LoadChaptersFromPath(const std::string& path, std::vector<QXTextSample>& chapters);
bool LoadChaptersFromString(std::string text, std::vector<QXTextSample>& chapters);

// SAMI paragraphs of one class (`classChoice` 1: the first class of the file; 2:
// the class of the file's last tenth, its lines prefixed "{\an8}") into
// `serializer`. The lines carry SSA-style markup ("{\i1}", "\n" as backslash
// and n, colours); ssaMarkupToTags makes tags of it. A cue that starts or
// ends (where the next Sync starts) past 2^32 - 1 ms is dropped, and
// `dropped`, when given, gets a line naming it (its Start values and text).
bool LoadSMIFromPath(const std::string& path, QXSubSerializer& serializer, int classChoice,
                     std::vector<std::string>* dropped = nullptr);
bool LoadSMIFromString(std::string text, QXSubSerializer& serializer, int classChoice,
                       std::vector<std::string>* dropped = nullptr);

// The text of an SSA/ASS dialogue line with ssaMarkupToTags applied: what
// follows the eight leading fields of a Matroska block, or the nine of a
// script's "Dialogue:" line; empty when the line has fewer.
std::string StripSSALine(std::string_view line);
// Walks an SSA/ASS script header: the "[V4+ Styles]" section, then
// "[Events]", then its "Format:" line. Nothing is kept from it (the muxer
// takes styles from no header), so there is nothing to return.
void ParseSSAHeader(std::string_view header);
// Override blocks "{\i1}", "{\b0}", "{\u1}" ... become "<i>", "</b>", "<u>" ...,
// other blocks go; "\N" and "\n" (backslash sequences) become line breaks.
std::string ssaMarkupToTags(std::string_view text);

}  // namespace kelvane::muxer
