// The tool's user defaults: where the file is looked for, values of an XML or
// binary property list, and the built-in defaults for a missing, damaged or
// out-of-range file, with the one log line for damage.
#include "VXUserDefaults.h"

#include "scopedEnvironment.h"
#include "testsupport.h"

#include <gtest/gtest.h>

using namespace kelvane::muxer;
using namespace kelvane::test;

namespace {

using Environment = ScopedEnvironment;

// The body goes in as it is, without escaping, so callers must pass well-formed key and value
// elements. The "cut" case below also depends on the length of this prolog.
std::string plistWith(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>" +
           body + "</dict></plist>\n";
}

TEST(VXUserDefaults, WhereTheFileIs) {
    Environment env;
    // All three variables are set at first, then taken away in order of precedence, so each step
    // shows which one takes over. The override directory is used as it stands, while the other two
    // get a Kelvane folder added.
    env.set("KELVANE_CONFIG_DIR", "/tmp/kelvane-config");
    env.set("XDG_CONFIG_HOME", "/xdg");
    env.set("HOME", "/home/someone");
    EXPECT_EQ(VXUserDefaults::defaultsPath(), "/tmp/kelvane-config/defaults.plist");
    env.set("KELVANE_CONFIG_DIR", nullptr);
    EXPECT_EQ(VXUserDefaults::defaultsPath(), "/xdg/Kelvane/defaults.plist");
    // An empty XDG_CONFIG_HOME counts as unset, as the XDG rules require; otherwise the path would
    // start at the root directory.
    env.set("XDG_CONFIG_HOME", "");
    EXPECT_EQ(VXUserDefaults::defaultsPath(), "/home/someone/.config/Kelvane/defaults.plist");
}

TEST(VXUserDefaults, ValuesOfXmlAndBinaryLists) {
    Environment env;
    const std::string dir = scratchDir();
    env.set("KELVANE_CONFIG_DIR", dir.c_str());
    writeFile(dir + "/defaults.plist", plistWith("<key>QXAudioBitrate</key><integer>96</integer>"
                                                 "<key>Language Region</key><string>en-US</string>"
                                                 "<key>Add iTunes</key><true/><key>Ratio</key><real>2.5</real>"));
    std::vector<std::string> lines;
    const auto log = [&](const std::string& line) { lines.push_back(line); };
    {
        VXUserDefaults defaults(VXUserDefaults::defaultsPath(), log);
        EXPECT_TRUE(defaults.loaded());
        // 96 differs from the built-in 80, so this value can only have come from the file.
        EXPECT_EQ(defaults.audioBitrate(), 96);
        EXPECT_EQ(defaults.stringForKey("Language Region"), "en-US");
        EXPECT_EQ(defaults.boolForKey("Add iTunes"), true);
        // The stored real 2.5 is read as the integer 2.
        EXPECT_EQ(defaults.integerForKey("Ratio"), 2);
        // Text that is no number gives an empty optional, the same answer as a missing key, so a
        // caller cannot mistake it for a stored 0.
        EXPECT_FALSE(defaults.integerForKey("Language Region").has_value());
        EXPECT_FALSE(defaults.stringForKey("Missing").has_value());
    }
    // The same list in binary form, as plistutil writes it.
    const auto converted =
        run("plistutil -i " + quote(dir + "/defaults.plist") + " -o " + quote(dir + "/bin.plist") + " -f bin");
    ASSERT_EQ(converted.status, 0) << converted.err;
    VXUserDefaults binary(dir + "/bin.plist", log);
    EXPECT_TRUE(binary.loaded());
    EXPECT_EQ(binary.audioBitrate(), 96);
    EXPECT_TRUE(lines.empty());
}

TEST(VXUserDefaults, MissingDamagedOrOutOfRangeGiveTheDefaults) {
    const std::string dir = scratchDir();
    std::vector<std::string> lines;
    const auto log = [&](const std::string& line) { lines.push_back(line); };

    VXUserDefaults missing(dir + "/none.plist", log);
    EXPECT_FALSE(missing.loaded());
    EXPECT_EQ(missing.audioBitrate(), 80);
    // Having no defaults file is a normal state and must not be logged, unlike a file that exists
    // and cannot be parsed.
    EXPECT_TRUE(lines.empty());

    const struct {
        const char* name;
        std::string content;
    } damaged[] = {{"garbage", "\x01\x02 not a property list"},
                   {"cut", plistWith("<key>QXAudioBitrate</key><integer>96</integer>").substr(0, 150)},
                   {"array root", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
                   {"empty", ""},
                   {"binary header only", "bplist00"}};
    for (const auto& d : damaged) {
        // The log callback appends to one shared vector, so it is emptied for each case to let the
        // count of one line below hold.
        lines.clear();
        const std::string path = dir + "/" + d.name + ".plist";
        writeFile(path, d.content);
        VXUserDefaults defaults(path, log);
        EXPECT_FALSE(defaults.loaded()) << d.name;
        EXPECT_EQ(defaults.audioBitrate(), 80) << d.name;
        // This has to be an ASSERT, since the next line reads lines[0].
        ASSERT_EQ(lines.size(), 1u) << d.name;
        EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
    }

    // These lists are well formed, so it is the value that gets refused: zero, negative, too
    // large, or not a number. A bad value falls back to 80 instead of being clamped to the nearest
    // limit.
    for (const char* value : {"<integer>0</integer>", "<integer>-5</integer>", "<integer>100000</integer>",
                              "<string>fast</string>", "<dict/>"}) {
        const std::string path = dir + "/range.plist";
        writeFile(path, plistWith(std::string("<key>QXAudioBitrate</key>") + value));
        EXPECT_EQ(VXUserDefaults(path, log).audioBitrate(), 80) << value;
    }
}

}  // namespace
