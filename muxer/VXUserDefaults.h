// The user defaults the muxing tool reads, such as "QXAudioBitrate" (the AAC bit
// rate per channel in kbit/s), from the property list it shares with the
// application (where it lives and how it is read: contract::DefaultsFile).
//
// A missing file gives the built-in defaults silently. A file that cannot be
// read, is too large, is no property list or has no dictionary at its root
// gives the defaults too, after one log line naming it; nothing here throws.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace kelvane::muxer {

class VXUserDefaults {
public:
    using LogSink = std::function<void(const std::string&)>;

    static constexpr const char* audioBitrateKey = "QXAudioBitrate";
    static constexpr int64_t defaultAudioBitrate = 80;
    static constexpr int64_t maxAudioBitrate = 320;

    // The folder and the file the defaults live in.
    static std::string configDirectory();
    static std::string defaultsPath();

    // Reads the file once; `log` gets the line about a damaged file (standard
    // error when none is given: the tool's standard output is its protocol).
    explicit VXUserDefaults(const std::string& path = defaultsPath(), LogSink log = {});

    // A value of the file: integers also from reals, booleans and texts that
    // start with a number; none when the key is absent or of no such kind.
    std::optional<int64_t> integerForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<bool> boolForKey(const std::string& key) const;

    // "QXAudioBitrate": 80 when absent, and when not between 1 and 320.
    int64_t audioBitrate() const;

    // Whether a sound file was read.
    bool loaded() const { return loaded_; }

private:
    using Value = std::variant<int64_t, double, bool, std::string>;
    std::map<std::string, Value> values_;
    bool loaded_ = false;
};

}  // namespace kelvane::muxer
