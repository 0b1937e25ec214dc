// Parsers of SRT, SAMI, chapter text and SSA dialogue lines; see
// subtitleParsers.h.
#include "subtitles/subtitleParsers.h"

#include "subtitles/subtitleText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <optional>

namespace kelvane::muxer {

namespace {

// These three bytes are the UTF-8 form of U+FEFF, so the check in prepareLines works on text that
// is already UTF-8.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// The text with standard newlines, without a leading byte-order mark, ending
// with "\n"; none for an empty text.
std::optional<std::string> prepareLines(std::string text) {
    // The order matters: the mark goes before the test for empty, so a text holding nothing but a
    // byte-order mark counts as empty.
    text = STStandardizeStringNewlines(text);
    if (text.starts_with(byteOrderMark)) text.erase(0, byteOrderMark.size());
    if (text.empty()) return std::nullopt;
    // The SRT and chapter loops rely on this last newline: from any position inside the text,
    // find('\n') succeeds, so they use its result without a check for npos.
    if (text.back() != '\n') text.push_back('\n');
    return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An unsigned decimal number at `pos` after optional blanks, as sscanf's %u
// reads it (wrapping modulo 2^32); none without a digit.
std::optional<uint32_t> scanUnsigned(std::string_view text, std::size_t& pos) {
    // Work goes on a copy of the position, and `pos` moves only on success, to the character after
    // the last digit. A minus sign is not taken, so "-5" gives none, while " +5" gives 5. Newlines
    // count as blanks here, so a caller that must stay on one line has to check that itself.
    std::size_t i = pos;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    if (i >= text.size() || !isDigit(text[i])) return std::nullopt;
    uint32_t value = 0;
    while (i < text.size() && isDigit(text[i])) value = value * 10u + static_cast<uint32_t>(text[i++] - '0');
    pos = i;
    return value;
}

// The same number whole, up to 2^64 - 1 (a larger one reads as that).
std::optional<uint64_t> scanWide(std::string_view text, std::size_t& pos) {
    std::size_t i = pos;
    // scanUnsigned is used only to learn where the digits end; its value may have wrapped and is
    // thrown away. Its success also proves that there is a digit ahead, which is what ends the
    // loop that skips the blanks and the sign.
    if (!scanUnsigned(text, i)) return std::nullopt;
    while (!isDigit(text[pos])) ++pos;
    uint64_t value = 0;
    // Once the value has reached UINT64_MAX, another digit overflows the multiplication again, so
    // it stays there however long the number is.
    for (; pos < i; ++pos)
        if (__builtin_mul_overflow(value, 10u, &value) ||
            __builtin_add_overflow(value, static_cast<uint64_t>(text[pos] - '0'), &value))
            value = UINT64_MAX;
    return value;
}

// The fields of a time stamp: hours, minutes and seconds separated by ':',
// a run of ',', '.' and ':', a fraction; none when fewer than the five read.
template <typename Number, typename Scan>
std::optional<std::array<Number, 4>> scanSubTime(std::string_view text, Scan scan) {
    // `scan` picks the arithmetic: scanUnsigned wraps at 32 bits, scanWide saturates at 64. Both
    // move `pos` past what they read, so the fields are taken strictly from left to right.
    // "00:01:02,500" gives {0, 1, 2, 500}, while "00:01:02" gives none because no separator and
    // fraction follow.
    std::size_t pos = 0;
    const auto hours = scan(text, pos);
    if (!hours || pos >= text.size() || text[pos++] != ':') return std::nullopt;
    const auto minutes = scan(text, pos);
    if (!minutes || pos >= text.size() || text[pos++] != ':') return std::nullopt;
    const auto seconds = scan(text, pos);
    if (!seconds) return std::nullopt;
    const std::size_t separators = pos;
    while (pos < text.size() && (text[pos] == ',' || text[pos] == '.' || text[pos] == ':')) ++pos;
    if (pos == separators) return std::nullopt;
    // Whatever follows the fraction is not looked at, so extra words after the end time of an SRT
    // timing line do no harm.
    const auto fraction = scan(text, pos);
    if (!fraction) return std::nullopt;
    return std::array<Number, 4>{*hours, *minutes, *seconds, *fraction};
}

// The text of a line to quote in a message: at most 80 bytes of it.
std::string quoted(std::string_view line) {
    return "\"" + std::string(line.substr(0, 80)) + (line.size() > 80 ? "...\"" : "\"");
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which the
// bytes of non-ASCII text have where char is signed.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool startsWithNoCase(std::string_view text, std::size_t pos, std::string_view prefix) {
    // The position is checked first, since the unsigned subtraction after it would wrap to a huge
    // length if `pos` lay past the end.
    if (pos > text.size() || text.size() - pos < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (upper(text[pos + i]) != upper(prefix[i])) return false;
    return true;
}

std::size_t findNoCase(std::string_view text, std::string_view what, std::size_t from = 0) {
    // An empty `what` matches at `from` itself, as std::string_view::find does.
    if (what.empty()) return from <= text.size() ? from : std::string_view::npos;
    for (std::size_t i = from; i + what.size() <= text.size(); ++i)
        if (startsWithNoCase(text, i, what)) return i;
    return std::string_view::npos;
}

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    // An empty `what` would be found again at the same position without end, as `pos` moves on by
    // its length.
    if (what.empty()) return;
    // The result is built in a second string, so text that was put in is not searched again and
    // each kept byte is copied once, however many matches there are.
    std::string out;
    std::size_t pos = 0;
    for (std::size_t at; (at = text.find(what, pos)) != std::string::npos; pos = at + what.size()) {
        out.append(text, pos, at - pos);
        out.append(with);
    }
    out.append(text, pos, std::string::npos);
    text = std::move(out);
}

// Here `what` must not be empty: findNoCase would match it at `pos` again and again and the loop
// would not end. The caller, samiColour, passes the fixed colour names.
void replaceAllNoCase(std::string& text, std::string_view what, std::string_view with) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t at; (at = findNoCase(text, what, pos)) != std::string::npos; pos = at + what.size()) {
        out.append(text, pos, at - pos);
        out.append(with);
    }
    out.append(text, pos, std::string::npos);
    text = std::move(out);
}

}  // namespace

uint32_t ParseSubTime(std::string_view text) {
    const auto fields = scanSubTime<uint32_t>(text, scanUnsigned);
    if (!fields) return 0;
    const auto [hours, minutes, seconds, fraction] = *fields;
    // The limits are inclusive: 60 seconds and a fraction of 1000 still count in full, while 61
    // seconds become 0 and leave the other fields as they are.
    const uint32_t s = seconds > 60 ? 0 : seconds;
    const uint32_t ms = fraction > 1000 ? 0 : fraction;
    // Unsigned arithmetic makes the wrap well defined: "1193:02:47,296" is 4294967 seconds and 296
    // ms, exactly 2^32 ms, and so gives 0. Callers that must notice this use ParseSubTimeWide.
    return ((hours * 3600u + minutes * 60u + s) * 1000u) + ms;
}

uint64_t ParseSubTimeWide(std::string_view text) {
    const auto fields = scanSubTime<uint64_t>(text, scanWide);
    if (!fields) return 0;
    const auto [hours, minutes, seconds, fraction] = *fields;
    uint64_t ms = 0, part = 0;
    // Each step that can overflow is checked, and the first that does ends the chain. The seconds
    // and fraction need no check of their own: after the limits they add up to at most 61000. An
    // overflow gives UINT64_MAX, which a caller's comparison with UINT32_MAX then catches like any
    // other time that is too late.
    const bool past =
        __builtin_mul_overflow(hours, uint64_t{3600000}, &ms) ||
        __builtin_mul_overflow(minutes, uint64_t{60000}, &part) || __builtin_add_overflow(ms, part, &ms) ||
        __builtin_add_overflow(ms, (seconds > 60 ? 0 : seconds) * 1000 + (fraction > 1000 ? 0 : fraction), &ms);
    return past ? UINT64_MAX : ms;
}

bool LoadSRTFromString(std::string raw, QXSubSerializer& serializer, uint32_t* duration,
                       std::vector<std::string>* dropped) {
    // `text` and the views cut from it point into this string, so it has to live, unchanged, until
    // the end of the function.
    const std::optional<std::string> prepared = prepareLines(std::move(raw));
    if (!prepared) return false;
    const std::string_view text = *prepared;
    uint32_t lastEnd = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // An index: a number alone on a line. Anything else is passed over a
        // line at a time, so a number inside a broken cue cannot pose as one.
        const std::size_t lineEnd = text.find('\n', pos);  // the text ends with "\n"
        std::size_t after = pos;
        // The test for a digit comes first because scanUnsigned would skip blanks and newlines and
        // could take a number from a later line. Ending exactly at `lineEnd` means that nothing
        // follows the number, so "12 monkeys" is not an index.
        const bool atIndex = isDigit(text[pos]) && scanUnsigned(text, after) && after == lineEnd;
        const std::string_view index = text.substr(pos, lineEnd - pos);
        pos = lineEnd + 1;
        if (!atIndex || pos >= text.size()) continue;

        // The timing line "start --> end"; a line without the arrow is not one.
        const std::size_t timingEnd = text.find('\n', pos);
        const std::string_view timing = text.substr(pos, timingEnd - pos);
        const std::size_t arrow = timing.find(" --> ");
        // `pos` still stands at the start of this line, so the line gets its own chance to be an
        // index. With "1", "2" and then a timing line, "1" is given up here and "2" becomes the
        // index of the cue.
        if (arrow == std::string_view::npos) continue;
        // The wide form is needed here: ParseSubTime would already have wrapped a late time to a
        // small one, and the range check below could not tell. 5 is the length of " --> ".
        const uint64_t begin = ParseSubTimeWide(timing.substr(0, arrow));
        const uint64_t end = ParseSubTimeWide(timing.substr(arrow + 5));
        pos = timingEnd + 1;

        // The text, up to an empty line (it may hold single line breaks).
        std::size_t textEnd = text.find("\n\n", pos);
        // The last cue may have no empty line after it; its text then ends before the final
        // newline that prepareLines guarantees.
        if (textEnd == std::string_view::npos) textEnd = text.size() - 1;
        const std::string_view line = text.substr(pos, textEnd - pos);
        // In that last case `textEnd` + 2 is one past the size of the text, hence the min.
        pos = std::min(text.size(), textEnd + 2);
        // A time the lines' 32-bit clock cannot hold would wrap to another one.
        if (begin > UINT32_MAX || end > UINT32_MAX) {
            if (dropped)
                dropped->push_back("cue " + std::string(index.substr(0, 20)) + " (" + quoted(timing) +
                                   ") is dropped: it lies past 1193:02:47,295, the latest time a subtitle can have.");
            continue;
        }
        serializer.addLine(QXSubLine(std::string(line), static_cast<uint32_t>(begin), static_cast<uint32_t>(end)));
        // This is the end of the cue added last, not the latest end of all; a dropped cue does not
        // reach this line, and without any cue the duration is 0.
        lastEnd = static_cast<uint32_t>(end);
    }
    if (duration) *duration = lastEnd;
    return true;
}

bool LoadSRTFromPath(const std::string& path, QXSubSerializer& serializer, uint32_t* duration,
                     std::vector<std::string>* dropped) {
    // The text is moved on only after the check, so a file that could not be loaded gives false
    // and leaves `serializer` and `duration` as they were.
    std::optional<std::string> text = STLoadFileWithUnknownEncoding(path);
    return text && LoadSRTFromString(std::move(*text), serializer, duration, dropped);
}

bool LoadChaptersFromString(std::string raw, std::vector<QXTextSample>& chapters) {
    const std::optional<std::string> prepared = prepareLines(std::move(raw));
    if (!prepared) return false;
    std::vector<std::string_view> lines;
    const std::string_view text = *prepared;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = text.find('\n', pos);
        // Empty lines are left out, so blank lines between the CHAPTER pairs do not shift which
        // line is taken as a time and which as a title.
        if (end > pos) lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    auto valueOf = [](std::string_view line) {
        const std::size_t eq = line.find('=');
        return eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
    };
    int number = 1;
    auto add = [&](uint32_t time, std::string_view title) {
        std::string name(title);
        // The number counts the chapters of this call, titled ones included: if only the third
        // lacks a title, it becomes "Chapter 3". Samples that were in `chapters` before neither
        // count nor are removed.
        if (name.empty()) name = "Chapter " + std::to_string(number);
        chapters.push_back(QXTextSample{time, std::move(name)});
        ++number;
    };
    // The first character of the whole text decides the form for all its lines. In the paired form
    // the lines go by position, not by their key: "CHAPTER01=00:01:00.000" and
    // "CHAPTER01NAME=Intro" give 60000 ms and "Intro". With an odd number of lines the last time
    // gets a numbered title.
    if (text.front() == 'C') {
        // CHAPTERnn=time and CHAPTERnnNAME=title, in pairs.
        for (std::size_t i = 0; i < lines.size(); i += 2)
            add(ParseSubTime(valueOf(lines[i])), i + 1 < lines.size() ? valueOf(lines[i + 1]) : std::string_view());
    } else {
        for (std::string_view line : lines) {
            // Only the first blank splits the line, so a title keeps its own blanks. A line
            // without one is all time and gets a numbered title.
            const std::size_t space = line.find(' ');
            add(ParseSubTime(line.substr(0, space)),
                space == std::string_view::npos ? std::string_view() : line.substr(space + 1));
        }
    }
    return true;
}

bool LoadChaptersFromPath(const std::string& path, std::vector<QXTextSample>& chapters) {
    std::optional<std::string> text = STLoadFileWithUnknownEncoding(path);
    return text && LoadChaptersFromString(std::move(*text), chapters);
}

namespace {

constexpr std::string_view white = "{\\1c&HFFFFFF&}";

// "{\1c&H<blue><green><red>&}" for a SAMI colour: "#RRGGBB" or a colour name.
std::string samiColour(std::string value) {
    // Quotes are taken off only as a matching pair; the size test keeps a single quote character
    // from serving as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    if (value.empty()) return {};
    // SAMI writes red first and the SSA override blue first, so the pairs are turned round:
    // "FF8000" becomes "{\1c&H0080FF&}". The argument must hold six characters, which both callers
    // check.
    auto bgr = [](std::string_view rgb) {
        return "{\\1c&H" + std::string(rgb.substr(4, 2)) + std::string(rgb.substr(2, 2)) +
               std::string(rgb.substr(0, 2)) + "&}";
    };
    if (value.front() == '#' && value.size() == 7) return bgr(std::string_view(value).substr(1));
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> names = {{
        {"Aqua", "00FFFF"},
        {"Black", "000000"},
        {"Blue", "0000FF"},
        {"Fuchsia", "FF00FF"},
        {"Gray", "808080"},
        {"Green", "008000"},
        {"Lime", "00FF00"},
        {"Maroon", "800000"},
        {"Navy", "000080"},
        {"Olive", "808000"},
        {"Purple", "800080"},
        {"Red", "FF0000"},
        {"Silver", "C0C0C0"},
        {"Teal", "008080"},
        {"White", "FFFFFF"},
        {"Yellow", "FFFF00"},
    }};
    // A colour name turns into its six digits in place, in any case of letters: "red" becomes
    // "FF0000" and then passes the length test below. A value that does not end up six characters
    // long gives white.
    for (const auto& [name, rgb] : names) replaceAllNoCase(value, name, rgb);
    return value.size() == 6 ? bgr(value) : std::string(white);
}

// The value after `key` in a tag's attributes, up to a blank; none without it.
std::optional<std::string> attribute(std::string_view attributes, std::string_view key) {
    const std::size_t at = findNoCase(attributes, key);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view value = attributes.substr(at + key.size());
    return std::string(value.substr(0, value.find_first_of(" \t")));
}

}  // namespace

bool LoadSMIFromString(std::string text, QXSubSerializer& serializer, int classChoice,
                       std::vector<std::string>* dropped) {
    // All edits of `text` must come before `all` is taken, as a later one could leave that view
    // and every piece cut from it dangling.
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    replaceAll(text, "&nbsp;", " ");
    const std::string_view all = text;

    auto classAt = [&](std::size_t from) -> std::string {
        const std::size_t at = findNoCase(all, "<P CLASS=", from);
        if (at == std::string_view::npos) return "noClass";
        // 9 is the length of "<P CLASS=", so "<P Class=ENCC>" gives "ENCC". The name runs to the
        // ">", as it does in the Paragraph state, so that the two compare equal.
        const std::size_t start = at + 9;
        const std::size_t close = all.find('>', start);
        return std::string(all.substr(start, close == std::string_view::npos ? std::string_view::npos : close - start));
    };
    const std::string firstClass = classAt(0);
    std::string secondClass = classAt(all.size() * 9 / 10);
    // With one class in the file both searches find the same name. The second then stands for
    // paragraphs without a class, so choice 2 does not repeat the lines of choice 1.
    if (secondClass == firstClass) secondClass = "noClass";

    // Seek runs until the first SYNC tag. After that Text is the hub: it gathers up to a "<" and
    // moves to Sync, Paragraph or Skip, each of which reads the rest of its tag and returns to
    // Text.
    enum class State { Seek, Sync, Paragraph, Text, Skip } state = State::Seek;
    std::string gathered;
    std::optional<uint64_t> previousStart;
    int classState = 1;
    std::size_t pos = 0;
    // The attributes of the tag at `pos`, which then stands on its ">" (or the end).
    auto attributesOfTag = [&]() {
        // A tag that is never closed takes the rest of the text as its attributes and leaves `pos`
        // at the end, which stops the main loop.
        const std::size_t close = all.find('>', pos);
        const std::size_t end = close == std::string_view::npos ? all.size() : close;
        std::string_view attributes = all.substr(pos, end - pos);
        pos = end;
        return attributes;
    };

    while (pos < all.size()) {
        switch (state) {
        case State::Seek: {
            const std::size_t at = findNoCase(all, "<SYNC", pos);
            if (at == std::string_view::npos) return true;
            pos = at + 5;
            state = State::Sync;
            break;
        }
        case State::Sync: {
            const std::string_view attributes = attributesOfTag();
            uint64_t start = 0;
            // A START that is missing or does not begin with a number counts as 0.
            if (const auto value = attribute(attributes, "START=")) {
                std::size_t p = 0;
                start = scanWide(*value, p).value_or(0);
            }
            // A cue is added only when the next SYNC supplies its end: in "<SYNC Start=1000><P
            // Class=ENCC>Hi<SYNC Start=2000>" the second tag adds "Hi" from 1000 to 2000 ms. The
            // first SYNC has no cue before it and only sets the start. `classState` carries over
            // from the last P tag, and a `classChoice` other than 1 or 2 adds nothing.
            if (previousStart && ((classChoice == 1 && classState == 1) || (classChoice == 2 && classState == 2))) {
                // A time the lines' 32-bit clock cannot hold would wrap to another one.
                if (*previousStart > UINT32_MAX || start > UINT32_MAX) {
                    if (dropped)
                        dropped->push_back("the cue from Start=" + std::to_string(*previousStart) +
                                           " to Start=" + std::to_string(start) + " (" + quoted(gathered) +
                                           ") is dropped: it lies past 1193:02:47,295, the latest time a subtitle "
                                           "can have.");
                } else {
                    serializer.addLine(QXSubLine(classChoice == 2 ? "{\\an8}" + gathered : gathered,
                                                 static_cast<uint32_t>(*previousStart), static_cast<uint32_t>(start)));
                }
            }
            // This happens whether or not a cue was added, so text of the other class or of a
            // dropped cue does not run into the next one, and the next cue starts at this SYNC.
            gathered.clear();
            previousStart = start;
            state = State::Text;
            break;
        }
        case State::Paragraph: {
            const std::string_view attributes = attributesOfTag();
            const std::size_t at = findNoCase(attributes, "CLASS=");
            const std::string name = at == std::string_view::npos ? "noClass" : std::string(attributes.substr(at + 6));
            // The comparison respects case, unlike the search for the attribute. State 3 matches
            // neither choice, so such paragraphs are read but not added.
            classState = name == firstClass ? 1 : (name == secondClass ? 2 : 3);
            gathered.clear();
            state = State::Text;
            break;
        }
        case State::Skip:
            attributesOfTag();
            state = State::Text;
            break;
        case State::Text: {
            // The states that read a tag leave `pos` on its ">", which is stepped over here so
            // that it does not become text.
            if (all[pos] == '>') ++pos;
            const std::size_t open = all.find('<', pos);
            const std::size_t end = open == std::string_view::npos ? all.size() : open;
            if (end == pos)
                gathered += "<>";
            else
                gathered.append(all.substr(pos, end - pos));
            pos = end;
            if (open == std::string_view::npos) return true;
            ++pos;  // the "<"
            struct Tag {
                std::string_view name;
                State next;
                std::string_view append;
            };
            // The first entry that is a prefix of the tag wins, so BR has to stand before B and
            // /BR before /B; otherwise a line break would be read as bold. The breaks are stored
            // as a backslash and an n, which ssaMarkupToTags later turns into a newline.
            static constexpr std::array<Tag, 10> tags = {{
                {"SYNC", State::Sync, ""},
                {"P", State::Paragraph, ""},
                {"BR", State::Skip, "\\n"},
                {"/BR", State::Skip, "\\n"},
                {"B", State::Skip, "{\\b1}"},
                {"/B", State::Skip, "{\\b0}"},
                {"I", State::Skip, "{\\i1}"},
                {"/I", State::Skip, "{\\i0}"},
                {"FONT", State::Skip, ""},
                {"/FONT", State::Skip, white},
            }};
            const auto tag = std::find_if(tags.begin(), tags.end(),
                                          [&](const Tag& t) { return startsWithNoCase(all, pos, t.name); });
            if (tag == tags.end()) {
                // A tag that is not in the table stays in the text: its "<" is put back here and
                // the next pass gathers the rest of it.
                gathered.push_back('<');
                break;
            }
            pos += tag->name.size();
            gathered.append(tag->append);
            // FONT is handled on the spot because its markup depends on its attributes, which Skip
            // would throw away. Without a colour it sets white, as the closing tag does.
            if (tag->name == "FONT") {
                const std::string_view attributes = attributesOfTag();
                const std::size_t at = findNoCase(attributes, "COLOR=");
                gathered += at == std::string_view::npos ? std::string(white)
                                                         : samiColour(std::string(attributes.substr(at + 6)));
                break;  // on the ">": Text goes on
            }
            state = tag->next;
            break;
        }
        }
    }
    // Each way out gives true, even for an empty text or one without a SYNC tag; false comes only
    // from LoadSMIFromPath, when the file cannot be loaded.
    return true;
}

bool LoadSMIFromPath(const std::string& path, QXSubSerializer& serializer, int classChoice,
                     std::vector<std::string>* dropped) {
    std::optional<std::string> text = STLoadFileWithUnknownEncoding(path);
    return text && LoadSMIFromString(std::move(*text), serializer, classChoice, dropped);
}

std::string ssaMarkupToTags(std::string_view markup) {
    // One pass: each block is found from the end of the one before it.
    std::string text;
    text.reserve(markup.size());
    std::size_t from = 0;
    for (;;) {
        const std::size_t open = markup.find('{', from);
        // Without an opening brace `close` is npos too, so one test ends the loop in both cases. A
        // "{" that is never closed stays in the text with all that follows it.
        const std::size_t close = open == std::string_view::npos ? open : markup.find('}', open);
        if (close == std::string_view::npos) break;
        text.append(markup.substr(from, open - from));
        // At least four characters from brace to brace mean that both characters read next lie
        // inside the block. Only the start of a block is looked at: "{\i1}" gives "<i>", while
        // "{\an8}" has an "n" where the 0 or 1 should be and is just removed.
        if (close - open >= 4) {
            const char kind = markup[open + 2];
            const char state = markup[open + 3];
            if ((kind == 'i' || kind == 'b' || kind == 'u') && (state == '0' || state == '1')) {
                static constexpr std::string_view tags[2][3] = {{"</i>", "</b>", "</u>"}, {"<i>", "<b>", "<u>"}};
                text.append(tags[state - '0'][kind == 'i' ? 0 : (kind == 'b' ? 1 : 2)]);
            }
        }
        from = close + 1;
    }
    text.append(markup.substr(from));
    // The breaks are replaced after the blocks are gone, so a backslash sequence inside a removed
    // block leaves no newline. "{\i1}Hi{\i0}\NBye" becomes "<i>Hi</i>", a newline and "Bye".
    replaceAll(text, "\\N", "\n");
    replaceAll(text, "\\n", "\n");
    return text;
}

void ParseSSAHeader(std::string_view header) {
    std::size_t at = header.find("[V4+ Styles]");
    if (at == std::string_view::npos) return;
    at = header.find("[Events]", at);
    if (at == std::string_view::npos) return;
    at = header.find("Format:", at);
    (void)at;
}

std::string StripSSALine(std::string_view line) {
    // A Matroska block holds ReadOrder, Layer, Style, Name, three margins and
    // Effect before the text; a script's event line has Layer, Start, End and
    // the same five after its "Dialogue:".
    const int fields = line.starts_with("Dialogue:") ? 9 : 8;
    std::size_t pos = 0;
    // Only the leading commas are counted, so those in the text survive: "0,0,Default,,0,0,0,,Hi,
    // you" gives "Hi, you". Empty fields count like the others.
    for (int field = 0; field < fields; ++field) {
        const std::size_t comma = line.find(',', pos);
        if (comma == std::string_view::npos) return {};
        pos = comma + 1;
    }
    return ssaMarkupToTags(line.substr(pos));
}

}  // namespace kelvane::muxer
