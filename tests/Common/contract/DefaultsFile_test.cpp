// The shared settings file: the folder rule under each combination of the
// environment, and the three states of reading with the reason of damage.
#include "DefaultsFile.h"

#include "scopedEnvironment.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using kelvane::contract::DefaultsFile;
using namespace kelvane::test;

namespace {

// KELVANE_CONFIG_DIR wins and is used as the folder itself. Otherwise "/Kelvane" is added to
// XDG_CONFIG_HOME, and failing that "/.config/Kelvane" to HOME. An empty value is passed over like
// an absent one, except that an empty HOME gives a folder directly under the root. Paths are also
// tidied: "/tmp/a/../kelvane-config//" becomes "/tmp/kelvane-config".
TEST(DefaultsFile, FolderFromTheEnvironment) {
    const struct {
        const char* config;
        const char* xdg;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/tmp/kelvane-config", "/xdg", "/home/someone", "/tmp/kelvane-config"},
        {"/tmp/a/../kelvane-config//", "/xdg", "/home/someone", "/tmp/kelvane-config"},
        {nullptr, "/xdg", "/home/someone", "/xdg/Kelvane"},
        {"", "/xdg/", "/home/someone", "/xdg/Kelvane"},
        {nullptr, "", "/home/someone", "/home/someone/.config/Kelvane"},
        {nullptr, "relative/xdg", "/home/someone", "/home/someone/.config/Kelvane"},  // relative: ignored
        {nullptr, nullptr, "", "/.config/Kelvane"},
    };
    for (const auto& c : cases) {
        ScopedEnvironment env;
        env.set("KELVANE_CONFIG_DIR", c.config);
        env.set("XDG_CONFIG_HOME", c.xdg);
        env.set("HOME", c.home);
        EXPECT_EQ(DefaultsFile::folder(), c.folder) << (c.config ? c.config : "-") << " " << (c.xdg ? c.xdg : "-");
        EXPECT_EQ(DefaultsFile::path(), std::string(c.folder) + "/defaults.plist");
    }
}

TEST(DefaultsFile, MissingDamagedAndRead) {
    const std::string dir = scratchDir();
    EXPECT_EQ(DefaultsFile::read(dir + "/none.plist").state(), DefaultsFile::State::missing);
    // A missing parent folder counts as a missing file too, not as damage.
    EXPECT_EQ(DefaultsFile::read(dir + "/no/folder/defaults.plist").state(), DefaultsFile::State::missing);

    // Each content fails for a reason the caller can tell apart. The "array" row is well-formed
    // XML and is refused only for its root, while "cut" ends before its dictionary is closed.
    const struct {
        const char* name;
        std::string content;
        const char* reason;
    } damaged[] = {
        {"empty", "", "empty property list"},
        {"garbage", "\x01\x02 not a property list", "not a well-formed property list"},
        {"array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>",
         "the property list does not hold a dictionary"},
        {"cut", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>A</key>", "not a well-formed property list"},
    };
    for (const auto& d : damaged) {
        const std::string path = dir + "/" + d.name + ".plist";
        writeFile(path, d.content);
        const DefaultsFile file = DefaultsFile::read(path);
        EXPECT_EQ(file.state(), DefaultsFile::State::damaged) << d.name;
        EXPECT_EQ(file.reason(), d.reason) << d.name;
        // A damaged file hands out no tree and no text, so callers must look at state() before
        // they use root().
        EXPECT_EQ(file.root(), nullptr) << d.name;
        EXPECT_EQ(file.xml(), "") << d.name;
    }
    // A folder where the file should be, and a file above the limit (sparse: no
    // bytes are written).
    std::filesystem::create_directory(dir + "/folder.plist");
    // Something exists at this path but cannot be read as a file, so the answer is damaged, not
    // missing.
    EXPECT_EQ(DefaultsFile::read(dir + "/folder.plist").state(), DefaultsFile::State::damaged);
    writeFile(dir + "/huge.plist", std::string("<"));
    // One byte above the limit is the smallest size that must be refused. The reason checked below
    // shows that the size was the cause, since this content would not parse either.
    std::filesystem::resize_file(dir + "/huge.plist", DefaultsFile::maxBytes + 1);
    const DefaultsFile huge = DefaultsFile::read(dir + "/huge.plist");
    EXPECT_EQ(huge.state(), DefaultsFile::State::damaged);
    EXPECT_EQ(huge.reason(), "property list too large");

    // A read file: its dictionary.
    writeFile(
        dir + "/defaults.plist",
        std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>QXAudioBitrate</key><integer>96</integer>"
                    "<key>Text</key><string>before</string></dict></plist>"));
    const DefaultsFile file = DefaultsFile::read(dir + "/defaults.plist");
    // An assertion that ends the test, because the lines below read from the tree, which a file in
    // another state does not have.
    ASSERT_EQ(file.state(), DefaultsFile::State::read) << file.reason();
    EXPECT_EQ(file.reason(), "");
    ASSERT_NE(file.root(), nullptr);
    // Starts at 0 so that a lookup that stores nothing fails the comparison with 96. The items
    // fetched here still belong to the file's tree and must not be freed separately.
    uint64_t bitrate = 0;
    plist_get_uint_val(plist_dict_get_item(file.root(), "QXAudioBitrate"), &bitrate);
    EXPECT_EQ(bitrate, 96u);
    EXPECT_EQ(kelvane::contract::plistString(plist_dict_get_item(file.root(), "Text")), "before");
    EXPECT_NE(file.xml().find("<key>QXAudioBitrate</key>"), std::string::npos);
}

}  // namespace
