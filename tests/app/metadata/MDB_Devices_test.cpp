/*
 * Tests the store of device presets and the HandBrakeCLI arguments built from them. A preset is
 * looked up in the user's file when that is readable, otherwise in the shipped defaults; its text
 * fields then pass through the video, audio, subtitle and filter builders, and
 * removeUnsupportedArgs strips the options the application sets itself. The first tests edit,
 * reset and damage the store, the next compare argument lists with exact expectations, and the
 * last run real encodes and inspect the log and the output. Those encodes are skipped where
 * HandBrakeCLI is not installed.
 */
#include "MDB_Devices.h"
#include "MDB_Defaults.h"
#include "PropertyList.h"
#include "metadatatest.h"
#include "syncMeasure.h"
#include "testsupport.h"
#include "toolOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cctype>
#include <string_view>

namespace {

using namespace MDB_Devices;

// The helper replaces the whole user store, so a test that calls it sees none of the shipped
// presets through the user's file.
class Devices : public MetadataTest {
protected:
    // A user store with the given names, each a copy of the first default preset with
    // its name as "usage".
    void writeUserStore(const QStringList& names) {
        // Starting from the defaults keeps the other top-level entries, such as the sections. The
        // base preset has to be copied out before the loop removes the shipped names. A name given
        // twice stands twice in the "Devices" list but has one preset in the map.
        QVariantMap store = defaultDevices();
        const QVariantMap base = store.value(defaultDeviceNames().first()).toMap();
        for (const QString& n : defaultDeviceNames()) store.remove(n);
        for (const QString& n : names) {
            QVariantMap p = base;
            p["usage"] = n;
            store[n] = p;
        }
        store["Devices"] = names;
        ASSERT_TRUE(PropertyList::writeFileAtomically(userFilePath(), store));
    }
    QString usage(const QString& name) { return device(name).value_or(QVariantMap()).value("usage").toString(); }
};

TEST_F(Devices, TheShippedStoreIsComplete) {
    EXPECT_EQ(userFilePath(), path(".local/share/Kelvane/User-Devices.plist"));
    const QStringList names = deviceNames();
    ASSERT_GE(names.size(), 10);
    // With no user file, the current names are the shipped ones in the same order.
    EXPECT_EQ(names, defaultDeviceNames());
    for (const char* required : {"Universal", "HD Rendition", "SD Rendition", "iPhone", "iPad", "Apple TV 4K"})
        EXPECT_TRUE(names.contains(required)) << required;
    EXPECT_FALSE(sections().isEmpty());
    for (const QString& name : names) {
        const auto preset = device(name);
        ASSERT_TRUE(preset) << name.toStdString();
        for (const char* key : {"video encoder", "video framerate", "picture", "destination", "misc", "audio encoder",
                                "audio track", "usage", "resolution"})
            EXPECT_EQ(preset->value(key).typeId(), QMetaType::QString) << name.toStdString() << " " << key;
        EXPECT_EQ(preset->value("HD").typeId(), QMetaType::Bool);
        EXPECT_GT(preset->value("width").toLongLong(), 0);
        // Each section name is also a key of every preset, so a section added to the store needs a
        // value in all of them.
        for (const QString& section : sections()) EXPECT_TRUE(preset->contains(section)) << section.toStdString();
        // These encoder names belong to Apple's audio and video frameworks, which HandBrakeCLI can
        // use on macOS alone, so a shipped preset must not ask for them.
        const QString all = preset->value("video encoder").toString() + preset->value("audio track").toString();
        EXPECT_FALSE(all.contains("ca_aac") || all.contains("vt_") || all.contains("ca_haac"));
    }
    EXPECT_TRUE(MDB_Devices::isHD("HD Rendition"));
    EXPECT_FALSE(MDB_Devices::isHD("SD Rendition"));
    // An unknown device counts as not HD.
    EXPECT_FALSE(MDB_Devices::isHD("No Such Device"));
}

TEST_F(Devices, WithoutAUserFileChangesAreIgnored) {
    const QStringList names = deviceNames();
    // Every editing call needs an existing user file. Without one, none of them may create it, not
    // even resetAll.
    changeDeviceName(names.first(), "Renamed");
    addDevice("Added", names.first());
    deleteDevice(names.at(1));
    resetDevice(names.first());
    resetAll();
    EXPECT_FALSE(QFile::exists(userFilePath()));
    EXPECT_EQ(deviceNames(), names);
    EXPECT_EQ(GenerateCustomName(), "Custom 1");
}

TEST_F(Devices, TheUserFileIsCreatedOnceAndThenEdited) {
    // Returns true when it has written the file; the second call further down finds one there and
    // returns false.
    ASSERT_TRUE(createUserFile(defaultDevices()));
    const QStringList names = deviceNames();
    const QString first = names.first(), second = names.at(1);

    // Renaming moves the preset to the new key and keeps its place in the list, here index 1.
    changeDeviceName(second, "Living Room");
    QStringList expected = names;
    expected[1] = "Living Room";
    EXPECT_EQ(deviceNames(), expected);
    EXPECT_EQ(device("Living Room"), std::optional<QVariantMap>(defaultDevices().value(second).toMap()));
    EXPECT_FALSE(device(second));

    // A second start-up does not overwrite the user's edits.
    EXPECT_FALSE(createUserFile(defaultDevices()));
    EXPECT_EQ(deviceNames(), expected);

    // A new device is a copy of its baseline's preset and goes to the end of the list. With an
    // unknown baseline, as below, nothing is added.
    addDevice(GenerateCustomName(), first);
    EXPECT_EQ(deviceNames().last(), "Custom 1");
    EXPECT_EQ(device("Custom 1"), device(first));
    addDevice("Nothing", "No Such Baseline");
    EXPECT_FALSE(device("Nothing"));

    // Reset restores the default values of a default device, not a deleted name, and
    // leaves a device of the user's own alone.
    QVariantMap store = *userDevices();
    QVariantMap edited = store.value(first).toMap();
    edited["video encoder"] = "--encoder x264 --vb 1";
    store[first] = edited;
    ASSERT_TRUE(writeToUserFile(store));
    resetDevice(first);
    EXPECT_EQ(device(first), std::optional<QVariantMap>(defaultDevices().value(first).toMap()));
    resetDevice("Custom 1");
    EXPECT_TRUE(device("Custom 1"));
    // The deletion comes before the reset on purpose: the name still exists among the defaults,
    // but resetDevice must not bring it back. That is left to resetAll, which also drops the
    // user's own devices.
    deleteDevice(first);
    resetDevice(first);
    EXPECT_FALSE(device(first));
    EXPECT_FALSE(deviceNames().contains(first));

    resetAll();
    EXPECT_EQ(deviceNames(), names);
    EXPECT_FALSE(device("Custom 1"));
    // Every write replaced the file whole: nothing but the store in its folder.
    EXPECT_EQ(QDir(QFileInfo(userFilePath()).absolutePath()).entryList(QDir::Files),
              QStringList({"User-Devices.plist"}));
}

TEST_F(Devices, DeletingANameThatStandsTwiceRemovesBoth) {
    // The list holds "A" twice while the map has it once. Removing just the first list entry would
    // leave a name without a preset.
    writeUserStore({"A", "B", "A"});
    deleteDevice("A");
    EXPECT_EQ(deviceNames(), QStringList({"B"}));
    EXPECT_FALSE(device("A"));
}

// The next number is one above the highest found in a name that ends in "Custom" and a number. "My
// Custom 7" counts, so 1, 3 and 7 give 8, and gaps are not filled. "Custom 2 HD" does not end in
// its number, "custom 5" differs in case, and the 23-digit number is too large to read, which
// leaves 4 and gives 5.
TEST_F(Devices, CustomNames) {
    struct Case {
        QStringList names;
        const char* expected;
    } cases[] = {
        {{"Custom 1", "Custom 3", "My Custom 7"}, "Custom 8"},
        {{"Custom 2 HD"}, "Custom 1"},
        {{"Custom 0"}, "Custom 1"},
        {{"custom 5", "Custom"}, "Custom 1"},
        {{"Custom 99999999999999999999999", "Custom 4"}, "Custom 5"},
    };
    for (const Case& c : cases) {
        writeUserStore(c.names);
        EXPECT_EQ(GenerateCustomName(), c.expected) << c.names.join("|").toStdString();
    }
}

TEST_F(Devices, DamagedUserFileGivesTheDefaultsAndALogLine) {
    const QByteArray cases[] = {
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Devices</key><array>",
        "\x00\x01garbage",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>",
    };
    for (const QByteArray& bytes : cases) {
        writeFile(userFilePath(), bytes);
        // An unreadable store is treated as a whole: names and presets both come from the
        // defaults, and nothing is salvaged from the file.
        EXPECT_EQ(deviceNames(), defaultDeviceNames());
        EXPECT_TRUE(device("Universal"));
        ASSERT_FALSE(logLines().isEmpty());
        EXPECT_TRUE(logLines().last().contains("damaged"));
        addDevice("X", "Universal");
        // Ordinary edits must leave the bytes untouched, since writing the defaults plus one
        // change would destroy what the user might still recover.
        EXPECT_EQ(readFile(userFilePath()), bytes) << "changes are ignored, the file is kept";
    }
    // Wrong types inside a readable store read as missing.
    writeFile(userFilePath(),
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Devices</key><array><string>A</string>"
              "<integer>3</integer></array><key>A</key><string>not a preset</string><key>Sections</key>"
              "<string>x</string></dict></plist>");
    // The integer in the list is skipped and the string beside it kept, so one bad element does
    // not empty the list.
    EXPECT_EQ(deviceNames(), QStringList({"A"}));
    EXPECT_FALSE(device("A"));
    // "Devices" is a key of the store, but its value is an array and not a preset, so it is no
    // device.
    EXPECT_FALSE(device("Devices"));
    EXPECT_TRUE(sections().isEmpty());
    // The five parts of the video arguments are all empty here, and joining them leaves the four
    // separating spaces. Callers that split the text therefore have to skip empty parts.
    EXPECT_EQ(videoCmdArgs("A", false, "720x480"), "    ");

    // Reset all brings the defaults back and keeps the damaged file aside.
    writeFile(userFilePath(), cases[0]);
    // Unlike the edits above, a full reset may replace a damaged file, provided the old bytes are
    // set aside first.
    resetAll();
    EXPECT_EQ(readFile(userFilePath() + ".damaged"), cases[0]);
    EXPECT_EQ(userDevices(), defaultDevices());
}

// Adds presets to the user's store that each bring out one case of the argument builders. The
// shipped presets stay in the same store, so the tests that go through the default names still get
// their shipped values.
class Arguments : public Devices {
protected:
    void SetUp() override {
        Devices::SetUp();
        QVariantMap store = defaultDevices();
        // Each preset is a copy of "Universal" with some fields replaced, so fields not named here
        // keep their shipped text. The names are not added to the "Devices" list; the builders
        // find a preset by its key.
        auto add = [&](const QString& name, const QVariantMap& changes) {
            QVariantMap p = store.value("Universal").toMap();
            for (auto it = changes.cbegin(); it != changes.cend(); ++it) p[it.key()] = it.value();
            store[name] = p;
        };
        add("Long", {{"video encoder", "--encoder x264 --vb 2500"},
                     {"picture", "--maxWidth 1280 --maxHeight 720"},
                     {"video framerate", "--rate 30 --pfr"},
                     {"destination", "--format av_mp4"},
                     {"misc", "--align-av"}});
        add("Short", {{"video encoder", "--encoder x264 --vb 2500"}, {"picture", "-X 1280 -Y 720"}});
        add("NoSize", {{"video encoder", "--encoder x264 --vb 2500"}, {"picture", "--auto-anamorphic"}});
        add("ShortRate", {{"video encoder", "--encoder x264 -b 2500"}, {"picture", "--maxWidth 1280 --maxHeight 720"}});
        // The middle rate begins with the text of the other two. A plain text replacement of "--vb
        // 2500" would turn 25000 into 9370.
        add("Twice",
            {{"video encoder", "--vb 2500 --vb 25000 --vb 2500"}, {"picture", "--maxWidth 1280 --maxHeight 720"}});
        add("NotNumbers", {{"video encoder", "--vb fast"}, {"picture", "--maxWidth wide --maxHeight 720"}});
        // One "%" stands for one output track per source track; the two in the next preset make
        // two output tracks from each.
        add("OneCopy",
            {{"audio encoder", "--audio-fallback av_aac"}, {"audio track", "--audio % --aencoder ca_aac --ab 160"}});
        add("TwoCopies", {{"audio encoder", ""}, {"audio track", "--audio %,% --aencoder av_aac,av_aac --ab 160,384"}});
        ASSERT_TRUE(PropertyList::writeFileAtomically(userFilePath(), store));
    }
    static QString encoderPart(const QString& args) { return args.section(" --rate", 0, 0); }
};

TEST_F(Arguments, BitRateFollowsTheSourcePicture) {
    struct Case {
        const char* device;
        const char* size;
        const char* rate;
    } cases[] = {
        {"Long", "720x480", "--vb 937"},    {"Long", "320x240", "--vb 208"},    {"Long", "160x120", "--vb 150"},
        {"Long", "1280x720", "--vb 2500"},  {"Long", "1920x1080", "--vb 2500"}, {"Short", "720x480", "--vb 937"},
        {"NoSize", "320x240", "--vb 2500"}, {"Long", "garbage", "--vb 150"},
    };
    // The rate is scaled by the source's share of the preset's largest picture, rounded down and
    // held between 150 and the preset's own rate. For 720x480 that is 345600 / 921600 * 2500 =
    // 937.5, so 937. For 160x120 it would be 52, so 150 applies, as it does for an unreadable
    // size. 1920x1080 exceeds the picture and keeps 2500. A preset without a picture limit has
    // nothing to scale against and keeps its rate. The space after the rate in the comparison
    // stops 937 from matching a longer number.
    for (const Case& c : cases) {
        const QString args = videoCmdArgs(c.device, false, c.size);
        EXPECT_TRUE(args.startsWith(QString("--encoder x264 ") + c.rate + " "))
            << c.device << " " << c.size << ": " << args.toStdString();
    }
    EXPECT_EQ(videoCmdArgs("Long", false, "720x480"),
              "--encoder x264 --vb 937 --rate 30 --pfr --format av_mp4 --maxWidth 1280 --maxHeight 720 --align-av");
    // With the second argument true, "--vfr" takes the place of the preset's whole frame rate
    // field, here both "--rate 30" and "--pfr".
    EXPECT_EQ(videoCmdArgs("Long", true, "720x480"),
              "--encoder x264 --vb 937 --vfr --format av_mp4 --maxWidth 1280 --maxHeight 720 --align-av");
    // The rate is adjusted in its "--vb" form alone; "-b" passes through unchanged.
    EXPECT_TRUE(videoCmdArgs("ShortRate", false, "320x240").startsWith("--encoder x264 -b 2500 "));
    EXPECT_TRUE(videoCmdArgs("Twice", false, "720x480").startsWith("--vb 937 --vb 25000 --vb 937 "));
    // A rate that is not a number is passed on as written and not replaced by the minimum of 150.
    EXPECT_TRUE(videoCmdArgs("NotNumbers", false, "320x240").startsWith("--vb fast "));
    // The proxy drops the preset's 2500 rate, its frame rate and its 1280x720 limit, while the
    // container and "--align-av" stay.
    EXPECT_EQ(videoPassThruCmdArgs("Long"),
              "--encoder x264 --encoder-preset ultrafast --encoder-profile high --vb 50 "
              "--width 80 --maxWidth 80 --non-anamorphic --format av_mp4 --align-av");
}

TEST_F(Arguments, AudioTokensRepeatPerTrack) {
    QList<bool> duplicates;
    // For tracks 1 and 3 the "%" becomes "1,3", and the encoder and bit rate are repeated to
    // match, as each list needs one value per output track. The list of flags starts empty and is
    // filled with one entry per source track.
    EXPECT_EQ(audioCmdArgs("OneCopy", {1, 3}, &duplicates),
              QStringList(
                  {"--audio-fallback", "av_aac", "--audio", "1,3", "--aencoder", "ca_aac,ca_aac", "--ab", "160,160"}));
    EXPECT_EQ(duplicates, QList<bool>({false, false}));
    // The list passed in is longer than the two source tracks. The first two flags are set because
    // each track is output twice, and the third entry is left as it was.
    duplicates = {false, false, false};
    EXPECT_EQ(
        audioCmdArgs("TwoCopies", {1, 3}, &duplicates),
        QStringList({"--audio", "1,1,3,3", "--aencoder", "av_aac,av_aac,av_aac,av_aac", "--ab", "160,384,160,384"}));
    EXPECT_EQ(duplicates, QList<bool>({true, true, false}));
    // Without tracks the options stay with empty values, and a null pointer is accepted for the
    // flags.
    EXPECT_EQ(audioCmdArgs("OneCopy", {}, nullptr),
              QStringList({"--audio-fallback", "av_aac", "--audio", "", "--aencoder", "", "--ab", ""}));
}

TEST_F(Arguments, SubtitleTokens) {
    using L = QStringList;
    // A burn value of 0 puts "scan" in front of the tracks, and -1 means none. A burned track
    // moves to the front and is named by its position, 1. The default is also a position, counted
    // in the final list: with "scan,2,4", native track 4 is number 3. A native track that is not
    // in the list, such as 7, gives no default option.
    struct Case {
        QList<int> tracks;
        qint64 burn, native;
        L expected;
    } cases[] = {
        {{2, 4}, -1, -1, L{"--subtitle", "2,4"}},
        {{2, 4}, 0, 0, L{"--subtitle", "scan,2,4"}},
        {{2, 4}, 4, -1, L{"--subtitle", "4,2", "--subtitle-burn", "1"}},
        {{2, 4}, -1, 2, L{"--subtitle", "2,4", "--subtitle-default", "1"}},
        {{2, 4}, 0, 2, L{"--subtitle", "scan,2,4", "--subtitle-default", "2"}},
        {{2, 4}, 4, 2, L{"--subtitle", "4,2", "--subtitle-burn", "1", "--subtitle-default", "2"}},
        {{2, 4}, 0, 4, L{"--subtitle", "scan,2,4", "--subtitle-default", "3"}},
        {{2, 4}, -1, 7, L{"--subtitle", "2,4"}},
        {{3}, 3, -1, L{"--subtitle", "3", "--subtitle-burn", "1"}},
        {{}, 0, -1, L{"--subtitle", "scan"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(subtitleCmdArgs(c.tracks, c.burn, c.native), c.expected) << c.burn << "/" << c.native;
}

TEST_F(Arguments, FiltersFollowTheDefaults) {
    EXPECT_EQ(filterCmdArgs(), QStringList({"--comb-detect", "--decomb"}));
    MDB_Defaults::setValue("Decomb", false);
    MDB_Defaults::setValue("Deblock", true);
    MDB_Defaults::setValue("Detelecine", true);
    // Turning decomb off takes comb detection away with it. The order of the result is fixed by
    // the builder, as Deblock was switched on before Detelecine here.
    EXPECT_EQ(filterCmdArgs(), QStringList({"--detelecine", "--deblock"}));
}

TEST_F(Arguments, UnsupportedOptionsGoWithTheirValues) {
    using L = QStringList;
    // Each pair gives the tokens and what must remain of them. Removing an option without its
    // value would leave a stray word on the command line, and removing too much would swallow the
    // next option, so both directions are covered. An option at the very end may lack its value,
    // as the last "-o" does in the first pair.
    const std::pair<L, L> cases[] = {
        {L{"-Z", "Normal", "--vb", "900", "-v", "1", "--scan", "-o"}, L{"--vb", "900"}},
        {L{"--vb", "900", "-o", "/tmp/elsewhere.mp4", "-f", "av_mkv", "--align-av"}, L{"--vb", "900", "--align-av"}},
        {L{"--encoder", "x264", "--preset"}, L{"--encoder", "x264"}},
        {L{"-h", "-h", "--help", "x", "--main-feature", "-z", "--preset-list", "--no-dvdnav", "-u", "--update"},
         L{"x"}},
        {L{"--verbose", "2", "--preset", "Fast 1080p30", "-o"}, L{}},
        // The container follows the output's name; "-optimize" is "-o ptimize" to the transcoder.
        {L{"--optimize", "--format", "av_mp4", "-optimize"}, L{"--optimize"}},
        // Long forms, with the value in the next token or after "=", and beginnings of names.
        {L{"--output", "/tmp/x.m4v", "--vb", "900"}, L{"--vb", "900"}},
        {L{"--output=/tmp/x.m4v", "--format=av_mkv", "--verbose=2", "--preset=Fast", "--vb", "900"}, L{"--vb", "900"}},
        {L{"--outp", "/tmp/x.m4v", "--form", "av_mkv", "--main", "--vb", "900"}, L{"--vb", "900"}},
        // Short forms with the value in the same token.
        {L{"-o/tmp/x.m4v", "-fav_mkv", "-ZFast", "-v2", "--vb", "900"}, L{"--vb", "900"}},
        // The source and the title are the application's too.
        {L{"--input", "/other.mkv", "-t", "2", "--title=3", "-i", "x", "--align-av"}, L{"--align-av"}},
        // A required value is the next token whatever it says; the optional level of
        // "-v" is not taken from an option.
        {L{"-o", "--vb", "900"}, L{"900"}},
        {L{"-v", "--vb", "900", "--verbose", "--two-pass"}, L{"--vb", "900", "--two-pass"}},
        // Other options stay, and so does a beginning that fits two of ours (the
        // transcoder refuses it).
        {L{"--pre", "x", "--two-pass", "-2", "-T", "--vb", "900"},
         L{"--pre", "x", "--two-pass", "-2", "-T", "--vb", "900"}},
    };
    // The pair is taken by value because removeUnsupportedArgs edits the list it is given; the
    // copy made first keeps the original tokens for the failure message.
    for (auto [tokens, expected] : cases) {
        const L before = tokens;
        EXPECT_EQ(removeUnsupportedArgs(tokens), expected) << before.join(" ").toStdString();
    }
}

// HandBrakeCLI on `source` with the tokens (each quoted), its output in the scratch folder.
kelvane::test::CommandResult handBrake(const std::string& source, const QStringList& tokens, const std::string& out) {
    // Input, output and title are set here and nowhere else, which is why the callers strip those
    // options from the preset's tokens beforehand.
    std::string command = "HandBrakeCLI --input " + kelvane::test::quote(source) + " --output " +
                          kelvane::test::quote(out) + " --title 1 --no-markers";
    for (const QString& a : tokens) command += ' ' + kelvane::test::quote(a.toStdString());
    return kelvane::test::run(command);
}

// Every shipped preset's arguments, assembled as the encode pipeline does, are taken by
// HandBrakeCLI and give an output file.
TEST_F(Arguments, HandBrakeAcceptsEveryShippedPreset) {
    if (!kelvane::test::haveTool("HandBrakeCLI")) GTEST_SKIP() << "HandBrakeCLI is not installed";
    const std::string source = kelvane::test::fixture(
        "device_source.mkv",
        "ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
        "-t 2 -c:v libx264 -preset ultrafast -c:a aac -ac 2 {out}");
    for (const QString& name : defaultDeviceNames()) {
        // Empty preset fields leave runs of spaces in the joined text, and splitting without this
        // flag would pass empty arguments to the transcoder.
        QStringList args = videoCmdArgs(name, false, "320x240").split(' ', Qt::SkipEmptyParts);
        removeUnsupportedArgs(args);
        QStringList audio = audioCmdArgs(name, {1}, nullptr);
        removeUnsupportedArgs(audio);
        args += audio;
        // No tracks and a burn value of 0 give "--subtitle scan", so the subtitle scan is
        // exercised with each preset too.
        args += subtitleCmdArgs({}, 0, -1);
        const std::string out = kelvane::test::scratchDir() + "/out.m4v";
        const auto result = handBrake(source, args, out);
        // The size is compared before subtracting because it is unsigned: a log of 500 characters
        // would otherwise wrap round to a huge offset, and substr would throw.
        const std::size_t tail = result.err.size() > 2000 ? result.err.size() - 2000 : 0;
        EXPECT_EQ(result.status, 0) << name.toStdString() << ": " << args.join(' ').toStdString() << "\n"
                                    << std::string_view(result.err).substr(tail);
        EXPECT_GT(QFileInfo(QString::fromStdString(out)).size(), 1000) << name.toStdString();
        // HandBrakeCLI exits with 0 after an option it does not know or an encoder
        // setting it refuses; its log tells.
        for (const char* complaint : {"unknown option", "invalid", "[error]", "not supported"})
            EXPECT_EQ(result.err.find(complaint), std::string::npos) << name.toStdString() << ": " << complaint;
        const bool hevc = device(name)->value("video encoder").toString().contains("x265");
        // The encoder is read back from the job description in the log, which shows that the
        // preset's choice reached the transcoder.
        EXPECT_NE(result.err.find(hevc ? "\"Encoder\": \"x265\"" : "\"Encoder\": \"x264\""), std::string::npos)
            << name.toStdString();
        const auto probe = kelvane::test::run("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " +
                                              kelvane::test::quote(out));
        EXPECT_NE(probe.out.find("aac"), std::string::npos) << name.toStdString() << ": " << probe.out;
    }
}

// A short progressive 1080p source: the largest picture the H.264 presets take.
std::string source1080() {
    // A quarter of a second at 30 frames a second is about eight frames, so even the slower
    // presets have little to encode.
    return kelvane::test::fixture(
        "device_source_1080.mkv",
        "ffmpeg -v error -f lavfi -i testsrc=size=1920x1080:rate=30 -f lavfi "
        "-i sine=frequency=440:sample_rate=48000 -t 0.25 -c:v libx264 -preset ultrafast -c:a aac "
        "-ac 2 {out}");
}

// Gives the last 3000 characters, or the whole text if it is shorter, to keep failure messages
// readable.
std::string tail(const std::string& text) { return text.size() > 3000 ? text.substr(text.size() - 3000) : text; }

// The shipped presets, one encode test each (each its own test entry, so that every
// encode has the test time-out to itself on a busy machine).
const char* const shippedPresets[] = {"Universal", "Apple TV 4K",   "Apple TV HD",    "iPhone",
                                      "iPad",      "Android Phone", "Android Tablet", "Chromecast",
                                      "Fire TV",   "Roku",          "HD Rendition",   "SD Rendition"};

// GoogleTest fixes the parameters before any fixture is set up, so the names stand in an array
// instead of being read from the store. This test fails when a preset is added, removed, renamed
// or moved without the array following.
TEST_F(Devices, EncodeTestsCoverEveryShippedPreset) {
    QStringList listed;
    for (const char* name : shippedPresets) listed.append(name);
    EXPECT_EQ(listed, defaultDeviceNames());
}

class PresetEncode : public MetadataTest, public ::testing::WithParamInterface<const char*> {};

// The preset at its largest picture and frame rate, with the default filters as the
// encode pipeline adds them: x264 finds the level the preset claims enough (no "MB rate
// > level limit" or "too high for level"), and the default decomb leaves the frames of
// a progressive source that show no combing alone.
TEST_P(PresetEncode, FitsItsLevelAndDecombsOnlyCombedFrames) {
    if (!kelvane::test::haveTool("HandBrakeCLI")) GTEST_SKIP() << "HandBrakeCLI is not installed";
    const QString name = GetParam();
    ASSERT_TRUE(defaultDeviceNames().contains(name));
    // Captures the number of deinterlaced frames and the total from the filter's summary in the
    // log.
    static const QRegularExpression decombLine(QStringLiteral("decomb: deinterlaced (\\d+) .*\\| total (\\d+)"));
    QStringList args = videoCmdArgs(name, false, "1920x1080").split(' ', Qt::SkipEmptyParts);
    args += filterCmdArgs();
    // Sound plays no part in the level or the filters, so it is left out of the encode.
    args += {"--audio", "none"};
    removeUnsupportedArgs(args);
    const std::string out = kelvane::test::scratchDir() + "/level.m4v";
    const auto result = handBrake(source1080(), args, out);
    ASSERT_EQ(result.status, 0) << tail(result.err);
    for (const char* complaint : {"level limit", "too high for level", "x264 [warning]", "[error]"})
        EXPECT_EQ(result.err.find(complaint), std::string::npos) << complaint << "\n" << tail(result.err);
    const QRegularExpressionMatch m = decombLine.match(QString::fromStdString(result.err));
    ASSERT_TRUE(m.hasMatch()) << tail(result.err);
    // Fewer than half of the frames may be deinterlaced: 3 of 8 passes as 6 < 8, while 4 of 8
    // fails. A total of 0 fails too, so a run that counted no frames does not slip through.
    EXPECT_LT(m.captured(1).toInt() * 2, m.captured(2).toInt()) << m.captured(0).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Shipped, PresetEncode, ::testing::ValuesIn(shippedPresets),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // GoogleTest allows letters, digits and underscores in these names,
                             // so "Apple TV 4K" becomes "Apple_TV_4K". Two presets must not end up
                             // with the same name after this.
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// The muxing tool's tests make the pass-through proxy of the shipped
// "Universal" device with the words the application gives HandBrakeCLI.
TEST_F(Arguments, TheToolsTestsMakeTheProxyAsTheApplicationDoes) {
    QStringList args = videoPassThruCmdArgs("Universal").split(' ', Qt::SkipEmptyParts);
    args += audioCmdArgs("Universal", {1}, nullptr);
    removeUnsupportedArgs(args);
    // The words are a constant shared with the other tests, so a change to the "Universal" preset
    // or to the proxy's options has to be made there as well.
    EXPECT_EQ(args.join(' ').toStdString(), kelvane::test::universalProxyWords);
}

// The pass-through proxy of every preset, made from a 1080p source, is 80 pixels wide
// with square pixels (80x46 after rounding to even), as ffprobe reads it.
TEST_F(Arguments, PassThroughProxyIsSmallForEveryPreset) {
    if (!kelvane::test::haveTool("HandBrakeCLI")) GTEST_SKIP() << "HandBrakeCLI is not installed";
    const std::string source = source1080();
    QList<QStringList> tried;  // presets that give the same options are run once
    for (const QString& name : defaultDeviceNames()) {
        QStringList args = videoPassThruCmdArgs(name).split(' ', Qt::SkipEmptyParts);
        args += audioCmdArgs(name, {1}, nullptr);
        removeUnsupportedArgs(args);
        // The proxy ignores several preset fields, so different presets often end in the same
        // arguments.
        if (tried.contains(args)) continue;
        tried.append(args);
        const std::string out = kelvane::test::scratchDir() + "/proxy.m4v";
        const auto result = handBrake(source, args, out);
        ASSERT_EQ(result.status, 0) << name.toStdString() << "\n" << tail(result.err);
        const std::string size = kelvane::test::tool(
            "ffprobe -v error -select_streams v:0 -show_entries stream=width,height,sample_aspect_ratio -of csv=p=0 " +
            kelvane::test::quote(out));
        // 1080 * 80 / 1920 is 45, and the next even height is 46. ffprobe prints N/A when the
        // stream records no aspect ratio, which also means square pixels here.
        EXPECT_TRUE(size == "80,46,1:1\n" || size == "80,46,N/A\n") << name.toStdString() << ": " << size;
    }
}

}  // namespace
