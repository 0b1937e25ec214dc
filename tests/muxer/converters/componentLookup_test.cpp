// The audio converter's component look-up over a fake tree of system and user
// folders: the folders of each kind, version order (plain text order, betas
// before their release), the install status with the system folder winning,
// and the messages naming a missing component.
#include "converters/componentLookup.h"

#include "converters/QXAudioConverter.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace kelvane::muxer;
using namespace kelvane::test;
namespace fs = std::filesystem;

namespace {

class ComponentLookup : public ::testing::Test {
protected:
    void SetUp() override {
        root = scratchPath("components");
        fs::remove_all(root);
        fs::create_directories(root + "/system");
        fs::create_directories(root + "/home");
        QXAudioConverter::setInstallationBasePaths(root + "/system", root + "/home");
    }
    void TearDown() override { QXAudioConverter::setInstallationBasePaths({}, {}); }

    // A QuickTime component bundle with a version (none: a bundle whose
    // Info.plist is no property list).
    void install(bool user, const std::string& bundle, const std::optional<std::string>& version) {
        const std::string contents = QXAudioConverter::quickTimeComponentDir(user) + "/" + bundle + "/Contents";
        fs::create_directories(contents);
        writeFile(contents + "/Info.plist",
                  version ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                            "<key>CFBundleVersion</key><string>" +
                                *version + "</string></dict></plist>"
                          : std::string("not a property list"));
    }

    std::string root;
};

TEST_F(ComponentLookup, FoldersOfEachKind) {
    EXPECT_EQ(QXAudioConverter::installationBasePath(false), root + "/system/");
    EXPECT_EQ(QXAudioConverter::quickTimeComponentDir(true), root + "/home/Library/QuickTime");
    EXPECT_EQ(QXAudioConverter::coreAudioComponentDir(false), root + "/system/Library/Audio/Plug-Ins/Components");
    EXPECT_EQ(QXAudioConverter::frameworkComponentDir(true), root + "/home/Library/Frameworks");
    EXPECT_EQ(QXAudioConverter::basePathForType(1, true), QXAudioConverter::coreAudioComponentDir(true));
    EXPECT_EQ(QXAudioConverter::basePathForType(3, false), std::nullopt);
    QXAudioConverter::setInstallationBasePaths({}, {});
    EXPECT_EQ(QXAudioConverter::installationBasePath(false), "/");
}

TEST(ComponentVersions, PlainTextOrderAndBetas) {
    const struct {
        const char *version, *other;
        bool older;
    } cases[] = {
        {"1.2b3", "1.2", true},  {"1.10", "1.9", true},   {"1.9", "1.10", false}, {"1.2", "1.2", false},
        {"1.2.1", "1.2", false}, {"1.2a1", "1.2", false}, {"", "0.1", true},      {"0.1.9", "0.1.9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isVersionStringOlderThan(c.version, c.other), c.older) << c.version << " " << c.other;
    EXPECT_EQ(currentInstallStatus(4), 5);
    EXPECT_EQ(setWrongLocationInstalled(5), 4);
}

TEST_F(ComponentLookup, InstallStatusAndTheSystemFolderWins) {
    using C = QXAudioConverter;
    EXPECT_EQ(C::installStatusForComponent("Perian.component", C::QuickTimeComponent, "1.2"), C::NotInstalled);
    install(true, "Perian.component", "1.2b3");
    EXPECT_EQ(C::installStatusForComponent("Perian.component", C::QuickTimeComponent, "1.2"), C::InstalledOlder);
    install(false, "Perian.component", "1.2");
    EXPECT_EQ(C::installStatusForComponent("Perian.component", C::QuickTimeComponent, "1.2"), C::InstalledCurrent);
    install(true, "Other.component", "9");
    install(false, "Other.component", "1");
    EXPECT_EQ(C::installStatusForComponent("Other.component", C::QuickTimeComponent, "2"), C::InstalledOlder);
    // Another kind's folder does not hold it; a broken Info.plist is no install.
    EXPECT_EQ(C::installStatusForComponent("Perian.component", C::CoreAudioComponent, "1.2"), C::NotInstalled);
    install(false, "Broken.component", std::nullopt);
    EXPECT_EQ(C::installStatusForComponent("Broken.component", C::QuickTimeComponent, "1"), C::NotInstalled);
}

TEST_F(ComponentLookup, MessagesNameTheMissingComponent) {
    std::optional<VXError> error;
    EXPECT_TRUE(QXAudioConverter::errorMessageForFormat("Vorbis", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, "Perian is not installed.");
    EXPECT_EQ(error->code, VXError::audioConverterCode);
    EXPECT_EQ(error->suggestion.value_or("").rfind(
                  "Perian is necessary for audio conversion in Pindrel. You can download it from ", 0),
              0u);

    install(true, "Perian.component", "1.0");  // older still counts as installed
    error.reset();
    EXPECT_FALSE(QXAudioConverter::errorMessageForFormat("Vorbis", &error));
    EXPECT_FALSE(error);
    EXPECT_TRUE(QXAudioConverter::errorMessageForFormat("Flac", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, "XiphQT is not installed.");
    EXPECT_EQ(error->suggestion.value_or("").rfind("XiphQT is necessary for Flac audio conversion in Pindrel.", 0), 0u);

    install(false, "XiphQT (decoders).component", "0.1.8");
    error.reset();
    EXPECT_FALSE(QXAudioConverter::errorMessageForFormat("Flac", &error));
    EXPECT_FALSE(error);
}

}  // namespace
