// The tool's user defaults from the shared property list; see VXUserDefaults.h.
#include "VXUserDefaults.h"

#include "DefaultsFile.h"
#include "plistUtil.h"

#include <cstdio>
#include <cstdlib>

namespace kelvane::muxer {

// Reads plain values from the shared property list once, at construction, and answers typed
// lookups from memory afterwards. The constructor walks the root dictionary and keeps integers,
// reals, booleans and texts in values_ as variants. The lookups search only that map, so a later
// change to the file is not seen. A missing or damaged file leaves the map empty; each lookup then
// gives none and audioBitrate falls back to its default.
std::string VXUserDefaults::configDirectory() { return contract::DefaultsFile::folder(); }

std::string VXUserDefaults::defaultsPath() { return contract::DefaultsFile::path(); }

VXUserDefaults::VXUserDefaults(const std::string& path, LogSink log) {
    // Calling an empty std::function throws, so the sink is filled in before its first possible
    // use.
    if (!log) log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    const contract::DefaultsFile file = contract::DefaultsFile::read(path);
    if (file.state() == contract::DefaultsFile::State::missing) return;  // no file: the defaults
    if (file.state() == contract::DefaultsFile::State::damaged) {
        log("Warning: the user defaults in " + path + " cannot be read; using the built-in defaults");
        return;
    }
    plist_t root = file.root();
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root, &it);
    for (;;) {
        char* key = nullptr;
        plist_t node = nullptr;
        plist_dict_next_item(root, it, &key, &node);
        // A null key marks the end of the dictionary. Each key handed out is an allocated copy,
        // which is why the loop ends by freeing it.
        if (!key) break;
        switch (node ? plist_get_node_type(node) : PLIST_NONE) {
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            // A value above the int64_t range turns negative here; audioBitrate then rejects it as
            // below 1.
            values_[key] = static_cast<int64_t>(v);
            break;
        }
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(node, &v);
            values_[key] = v;
            break;
        }
        case PLIST_BOOLEAN: {
            uint8_t v = 0;
            plist_get_bool_val(node, &v);
            values_[key] = v != 0;
            break;
        }
        case PLIST_STRING: values_[key] = plistString(node); break;
        default: break;  // arrays, dictionaries, data and dates are not read here
        }
        std::free(key);
    }
    std::free(it);
    loaded_ = true;
}

std::optional<int64_t> VXUserDefaults::integerForKey(const std::string& key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    const Value& v = found->second;
    if (const auto* i = std::get_if<int64_t>(&v)) return *i;
    // The bounds keep the cast inside int64_t: 96.7 gives 96, while NaN fails both comparisons and
    // gives none.
    if (const auto* d = std::get_if<double>(&v))
        return *d > -9.2e18 && *d < 9.2e18 ? std::optional<int64_t>(static_cast<int64_t>(*d)) : std::nullopt;
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    const std::string& text = std::get<std::string>(v);
    char* end = nullptr;
    // Parsing stops at the first character that is no digit, so "128 kbit" gives 128. Without a
    // leading number, end stays at the start and the result is none.
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str()) return std::nullopt;
    return parsed;
}

std::optional<std::string> VXUserDefaults::stringForKey(const std::string& key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
    return std::nullopt;
}

std::optional<bool> VXUserDefaults::boolForKey(const std::string& key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    if (const auto* b = std::get_if<bool>(&found->second)) return *b;
    // The spellings are matched exactly, and another text counts as false rather than none: "TRUE"
    // gives false.
    if (const auto* text = std::get_if<std::string>(&found->second))
        return *text == "YES" || *text == "yes" || *text == "true" || *text == "1";
    // Integers and reals go through integerForKey, so 0.5 is first cut to 0 and gives false.
    const auto number = integerForKey(key);
    return number ? std::optional<bool>(*number != 0) : std::nullopt;
}

int64_t VXUserDefaults::audioBitrate() const {
    const auto bitrate = integerForKey(audioBitrateKey);
    if (!bitrate || *bitrate < 1 || *bitrate > maxAudioBitrate) return defaultAudioBitrate;
    return *bitrate;
}

}  // namespace kelvane::muxer
