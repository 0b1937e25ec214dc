// The small regular-expression facility of the muxing tool (ICU syntax): split a
// text at every match of a pattern, and ask whether a pattern matches anywhere.
// Texts are UTF-8. A pattern that does not compile matches nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvane::muxer {

// The pieces between the matches, empty ones included ("a|b|" by "\|" gives
// "a", "b", ""); the whole text as one piece when nothing matches.
std::vector<std::string> componentsSeparatedByRegex(std::string_view text, std::string_view pattern);

// Whether the pattern matches somewhere in the text.
bool isMatchedByRegex(std::string_view text, std::string_view pattern);

}  // namespace kelvane::muxer
