// The contract between the muxing tool and the application, end to end: tags the
// tool's core writes are read by the application's metadata library under the same
// names; tags the application writes are carried by the real Kelvane_Zorv_Muxer
// into its output and read back by the application; settings the application
// writes are read by the tool, from the same file, and a file either side must
// refuse is refused by both.
#include "DefaultsFile.h"
#include "MDB_Defaults.h"
#include "MDB_Metadata.h"
#include "TagTable.h"
#include "VXMetadata.h"
#include "VXUserDefaults.h"

#include "scopedEnvironment.h"
#include "scratchHome.h"
#include "testsupport.h"
#include "writeTags.h"

#include <mp4lib/mp4lib.h>

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kelvane::test;
namespace contract = kelvane::contract;
using kelvane::muxer::VXMetadata;
using kelvane::muxer::VXUserDefaults;

namespace {

// Every test in a fresh scratch home, with the source tree's resources.
class ToolAndApplication : public ::testing::Test {
protected:
    ScratchHome scratch;
    ScopedEnvironment& env = scratch.environment();
    std::string home = scratch.path();
};

std::string text(const std::optional<QString>& value) { return value ? value->toStdString() : "<none>"; }

// The tags both programs keep, each with a value of its own, and one of each
// kind with rules of its own.
std::vector<std::pair<std::string, std::string>> sharedTags(const std::string& prefix) {
    std::vector<std::pair<std::string, std::string>> tags;
    for (const contract::TextTag& row : contract::textTags())
        if (row.users == contract::bothTag) tags.emplace_back(row.name.text(), prefix + " " + row.name.text());
    int number = 3;
    for (const contract::NumberTag& row : contract::numberTags())
        if (row.users == contract::bothTag) tags.emplace_back(row.name.text(), std::to_string(number++));
    tags.emplace_back(contract::tag::genre.text(), "Drama");
    tags.emplace_back(contract::tag::track.text(), "3/12");
    tags.emplace_back(contract::tag::disk.text(), "1/2");
    tags.emplace_back(contract::tag::tempo.text(), "120");
    tags.emplace_back("Studio", prefix + " Studio");
    return tags;
}

TEST_F(ToolAndApplication, TagsTheToolWritesReadInTheApplication) {
    const std::string path = scratchCopy(media::h264Aac(), "tool.m4v");
    VXMetadata tool;
    for (const auto& [name, value] : sharedTags("tool")) tool.setTag(value, name);
    tool.setTag(std::string("Ann Smith, Bob Jones"), "Cast");
    tool.setTag(std::string("Dee Director"), "Director");
    tool.setTag(std::string("PG-13"), contract::tag::rating.text());
    tool.setTag(std::string("TV Show"), contract::tag::mediaKind.text());
    tool.setTag(std::string("Explicit"), contract::tag::contentRating.text());
    tool.setTag(int64_t(1), contract::tag::hdVideo.text());
    ASSERT_TRUE(tool.setArtworkFromFilePath(media::coverJpeg()));
    {
        MP4FileRef file = MP4Modify(path.c_str(), 0);
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(tool.writeMetadataWithFileHandle(file));
        ASSERT_TRUE(MP4Close(file, 0));
    }

    MP4FileRef file = MP4Read(path.c_str());
    ASSERT_NE(file, nullptr);
    const MDB_TvMetadata application(QString::fromStdString(path), file);
    MP4Close(file, 0);
    for (const auto& [name, value] : sharedTags("tool"))
        EXPECT_EQ(text(application.getTag(QString::fromStdString(name))), value) << name;
    EXPECT_EQ(text(application.getTag("Cast")), "Ann Smith, Bob Jones");  // as the windows list names
    EXPECT_EQ(text(application.getTag("Director")), "Dee Director");
    EXPECT_EQ(text(application.getTag("Rating")), "mpaa|PG-13|300|");
    EXPECT_EQ(application.mediaKind(), 10);
    EXPECT_EQ(application.contentRating(), 4);
    EXPECT_EQ(application.hdVideo(), 1);
    EXPECT_EQ(application.artwork().size(), QSize(96, 96));
}

TEST_F(ToolAndApplication, TagsTheApplicationWritesCarriedByTheTool) {
    const std::string source = scratchCopy(media::h264Aac(), "source.m4v");
    MDB_TvMetadata application;
    for (const auto& [name, value] : sharedTags("app"))
        application.setTag(QString::fromStdString(value), QString::fromStdString(name));
    application.setTag("Ann Smith,Bob Jones", "Cast");
    application.setTag("Dee Director", "Director");
    application.setTag("mpaa|R|400|", "Rating");
    application.setTag("Clean", "Content Rating");
    application.setTag("1", "HD Video");
    ASSERT_TRUE(application.setArtworkFromPath(QString::fromStdString(media::coverJpeg())));
    ASSERT_TRUE(kelvane::test::writeTags(application, QString::fromStdString(source), true));

    // The tool's own settings never count: an empty settings folder.
    const std::string out = scratchPath("muxed.m4v");
    const CommandResult r =
        run("KELVANE_CONFIG_DIR=" + quote(scratchDir()) + " " + quote(KELVANE_MUXER_TOOL) + " -dest " + quote(out) +
            " -source " + quote(source) + " -video " + quote(media::h264Aac()));
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    MP4FileRef file = MP4Read(out.c_str());
    ASSERT_NE(file, nullptr);
    const MDB_TvMetadata back(QString::fromStdString(out), file);
    MP4Close(file, 0);
    for (const auto& [name, value] : sharedTags("app")) {
        if (name == "Encoding Tool") continue;  // the muxed file's own
        EXPECT_EQ(text(back.getTag(QString::fromStdString(name))), value) << name;
    }
    EXPECT_EQ(text(back.getTag("Cast")), "Ann Smith, Bob Jones");
    EXPECT_EQ(text(back.getTag("Director")), "Dee Director");
    EXPECT_EQ(text(back.getTag("Rating")), "mpaa|R|400|");
    EXPECT_EQ(back.mediaKind(), 10);
    EXPECT_EQ(back.contentRating(), 2);
    EXPECT_EQ(back.hdVideo(), 1);
    EXPECT_EQ(back.artwork().size(), QSize(96, 96));
}

TEST_F(ToolAndApplication, SettingsOneFileForBoth) {
    // Both look in the same place, wherever the environment puts it.
    EXPECT_EQ(VXUserDefaults::defaultsPath(), MDB_Defaults::userFilePath().toStdString());
    EXPECT_EQ(VXUserDefaults::defaultsPath(), home + "/.config/Kelvane/defaults.plist");
    env.set("KELVANE_CONFIG_DIR", home + "/elsewhere/");
    EXPECT_EQ(VXUserDefaults::defaultsPath(), MDB_Defaults::userFilePath().toStdString());
    EXPECT_EQ(VXUserDefaults::defaultsPath(), home + "/elsewhere/defaults.plist");

    // The application writes, the tool reads.
    ASSERT_TRUE(MDB_Defaults::setValue("QXAudioBitrate", 128));
    ASSERT_TRUE(MDB_Defaults::setValue("Language Region", "fr-FR"));
    std::vector<std::string> lines;
    const auto log = [&](const std::string& line) { lines.push_back(line); };
    {
        const VXUserDefaults tool(VXUserDefaults::defaultsPath(), log);
        EXPECT_TRUE(tool.loaded());
        EXPECT_EQ(tool.audioBitrate(), 128);
        EXPECT_EQ(tool.stringForKey("Language Region"), "fr-FR");
    }

    // A binary list, as another program may leave it, reads the same on both sides.
    const std::string path = VXUserDefaults::defaultsPath();
    const CommandResult converted = run("plistutil -i " + quote(path) + " -o " + quote(path + ".bin") + " -f bin");
    ASSERT_EQ(converted.status, 0) << converted.err;
    ASSERT_EQ(std::rename((path + ".bin").c_str(), path.c_str()), 0);
    EXPECT_EQ(VXUserDefaults(path, log).audioBitrate(), 128);
    EXPECT_EQ(MDB_Defaults::value("QXAudioBitrate").toLongLong(), 128);
    EXPECT_EQ(MDB_Defaults::stringValue("Language Region"), "fr-FR");
    EXPECT_TRUE(lines.empty());

    // A file one side refuses, the other refuses too: each falls back on its defaults.
    writeFile(path, std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"));
    EXPECT_EQ(VXUserDefaults(path, log).audioBitrate(), VXUserDefaults::defaultAudioBitrate);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_TRUE(MDB_Defaults::userValues().isEmpty());
    EXPECT_EQ(MDB_Defaults::stringValue("Language Region"), "en-US");
}

}  // namespace

// Image plug-ins (JPEG) are found through the application object; no display is needed.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
