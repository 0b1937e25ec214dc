// The MP4 library's source positions as its failures and warnings name them:
// the path from the library's folder on ("src/mp4util.cpp"). The build spells
// them so (-fmacro-prefix-map), but a compiler cache that turns absolute paths
// into relative ones hands the compiler another spelling of the same file
// ("../MP4Lib/src/mp4util.cpp"), and __FILE__ follows it. Tests compare what
// these give, so that their verdict does not depend on how the compiler was
// started. Nothing here fails.
#pragma once

#include <string>

namespace kelvane::test {

// `file` from the library's folder on: whatever comes before the last
// "MP4Lib/" goes. A path without one comes back as it is.
inline std::string librarySource(const std::string& file) {
    static const std::string folder = "MP4Lib/";
    const size_t at = file.rfind(folder);
    return at == std::string::npos ? file : file.substr(at + folder.size());
}

// `text` (a failure's message, a log line) with every path in it that runs
// through the library's folder shortened like `librarySource`: from the
// character after a blank or an opening parenthesis up to "MP4Lib/".
inline std::string withLibrarySources(std::string text) {
    static const std::string folder = "MP4Lib/";
    for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
        size_t start = text.find_last_of(" (", at);
        start = start == std::string::npos ? 0 : start + 1;
        text.erase(start, at + folder.size() - start);
        at = start;
    }
    return text;
}

}  // namespace kelvane::test
