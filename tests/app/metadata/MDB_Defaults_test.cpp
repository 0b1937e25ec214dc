/*
 * Checks how settings are layered and stored: a value comes from the user's property list if it
 * stands there, otherwise from the registered defaults. The tests write through setValue or
 * replace the file directly, then compare what the getters, the file on disk and the log say.
 * Further cases cover a snapshot that shields its thread from outside changes until it is reread,
 * a damaged file, a refused write and a configuration folder named in the environment.
 */
#include "MDB_Defaults.h"
#include "MDB_Resources.h"
#include "PropertyList.h"
#include "metadatatest.h"

#include <QDir>
#include <QFile>

#include <thread>

namespace {

class Defaults : public MetadataTest {};

TEST_F(Defaults, RegisteredValuesUntilTheUserSetsHisOwn) {
    EXPECT_EQ(MDB_Defaults::userFilePath(), path(".config/Kelvane/defaults.plist"));
    EXPECT_EQ(MDB_Defaults::stringValue("Language Region"), "en-US");
    EXPECT_TRUE(MDB_Defaults::boolValue("Decomb"));
    // Reading must not create the file; it appears with the first write.
    EXPECT_FALSE(QFile::exists(MDB_Defaults::userFilePath()));

    ASSERT_TRUE(MDB_Defaults::setValue("Language Region", "fr-FR"));
    ASSERT_TRUE(MDB_Defaults::setValue("Decomb", false));
    EXPECT_EQ(MDB_Defaults::stringValue("Language Region"), "fr-FR");
    EXPECT_FALSE(MDB_Defaults::boolValue("Decomb"));
    // The file holds the user's values only, as a property list others can read.
    const QVariantMap file = PropertyList::readDictionary(MDB_Defaults::userFilePath());
    // QVariantMap returns its keys sorted, so this order does not depend on the order of the two
    // writes.
    EXPECT_EQ(file.keys(), QStringList({"Decomb", "Language Region"}));
    EXPECT_EQ(QDir(path(".config/Kelvane")).entryList(QDir::Files), QStringList({"defaults.plist"}));

    // An invalid QVariant removes the user's entry, so the registered en-US shows through again.
    ASSERT_TRUE(MDB_Defaults::setValue("Language Region", QVariant()));
    EXPECT_EQ(MDB_Defaults::stringValue("Language Region"), "en-US");
}

TEST_F(Defaults, SnapshotAnswersForItsThreadOnly) {
    ASSERT_TRUE(MDB_Defaults::setValue("Language Region", "fr-FR"));
    {
        MDB_Defaults::Snapshot snapshot;
        // Another writer of the file (here: the file replaced behind the snapshot's back).
        ASSERT_TRUE(PropertyList::writeFileAtomically(MDB_Defaults::userFilePath(),
                                                      QVariantMap{{"Language Region", "de-DE"}}, nullptr));
        EXPECT_EQ(MDB_Defaults::stringValue("Language Region"), "fr-FR");
        EXPECT_TRUE(MDB_Defaults::boolValue("Decomb"));  // registered values too
        QString elsewhere;
        // The new thread holds no snapshot and so reads de-DE from the file. Joining it first
        // makes the string safe to compare on this thread.
        std::thread([&] { elsewhere = MDB_Defaults::stringValue("Language Region"); }).join();
        EXPECT_EQ(elsewhere, "de-DE");
        // Its own thread's writes are seen at once, in the file and in every snapshot.
        {
            // Snapshots nest on one thread. The writes made under the inner one must still be
            // visible through the outer one after the inner has gone.
            MDB_Defaults::Snapshot inner;
            ASSERT_TRUE(MDB_Defaults::setValue("Decomb", false));
            ASSERT_TRUE(MDB_Defaults::setValue("Language Region", QVariant()));
            EXPECT_FALSE(MDB_Defaults::boolValue("Decomb"));
        }
        EXPECT_FALSE(MDB_Defaults::boolValue("Decomb"));
        EXPECT_EQ(MDB_Defaults::stringValue("Language Region"), "en-US");
        ASSERT_TRUE(PropertyList::writeFileAtomically(MDB_Defaults::userFilePath(),
                                                      QVariantMap{{"Language Region", "it-IT"}}, nullptr));
        // The replaced file holds the language alone, so after the reread Decomb falls back to its
        // registered true, although false was written above.
        snapshot.reread();
        EXPECT_EQ(MDB_Defaults::stringValue("Language Region"), "it-IT");
        EXPECT_TRUE(MDB_Defaults::boolValue("Decomb"));
    }
    ASSERT_TRUE(PropertyList::writeFileAtomically(MDB_Defaults::userFilePath(),
                                                  QVariantMap{{"Language Region", "es-ES"}}, nullptr));
    EXPECT_EQ(MDB_Defaults::stringValue("Language Region"), "es-ES");
}

TEST_F(Defaults, ConfigFolderCanBeNamed) {
    qputenv("KELVANE_CONFIG_DIR", path("elsewhere").toUtf8());
    ASSERT_TRUE(MDB_Defaults::setValue("Denoise", true));
    // The named folder is used as it stands, with no application subfolder below it.
    EXPECT_TRUE(QFile::exists(path("elsewhere/defaults.plist")));
    EXPECT_TRUE(MDB_Defaults::boolValue("Denoise"));
}

TEST_F(Defaults, DamagedFileGivesTheDefaultsAndALogLine) {
    // In turn: XML cut off in the middle, a binary header with nothing usable after it, a
    // well-formed list whose root is not a dictionary, and 65536 zero bytes.
    const QByteArray damaged[] = {
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Decomb</key><false/>",
        "bplist00\x01\x02\x03",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>no dictionary</string></plist>",
        QByteArray(1 << 16, '\0'),
    };
    for (const QByteArray& bytes : damaged) {
        writeFile(MDB_Defaults::userFilePath(), bytes);
        EXPECT_TRUE(MDB_Defaults::boolValue("Decomb"));
        EXPECT_EQ(MDB_Defaults::stringValue("Language Region"), "en-US");
        ASSERT_FALSE(logLines().isEmpty());
        EXPECT_TRUE(logLines().last().contains("damaged")) << logLines().last().toStdString();
    }
    // Writing keeps the damaged file aside instead of losing it.
    const QByteArray last = readFile(MDB_Defaults::userFilePath());
    ASSERT_TRUE(MDB_Defaults::setValue("Deblock", true));
    EXPECT_EQ(readFile(MDB_Defaults::userFilePath() + ".damaged"), last);
    EXPECT_TRUE(MDB_Defaults::boolValue("Deblock"));
    EXPECT_TRUE(MDB_Defaults::boolValue("Decomb"));
}

TEST_F(Defaults, FailedWriteLeavesTheOldFile) {
    ASSERT_TRUE(MDB_Defaults::setValue("Deblock", true));
    const QByteArray before = readFile(MDB_Defaults::userFilePath());
    // A file system that refuses every write, whoever runs the test.
    QStringList attempts;
    // A writer reports failure by returning false and filling in the error text, which has to turn
    // up in the log line checked below.
    MDB_Defaults::setFileWriter([&](const QString& path, const QVariant&, QString* error) {
        attempts.append(path);
        *error = QStringLiteral("Read-only file system");
        return false;
    });
    const bool written = MDB_Defaults::setValue("Deblock", false);
    // The writer refers to the local list of attempts, so it is taken out before any assertion can
    // leave the test early; left in place it would outlive that list.
    MDB_Defaults::setFileWriter({});
    EXPECT_FALSE(written);
    EXPECT_EQ(attempts, QStringList{MDB_Defaults::userFilePath()});
    EXPECT_EQ(readFile(MDB_Defaults::userFilePath()), before);
    EXPECT_TRUE(MDB_Defaults::boolValue("Deblock"));
    ASSERT_FALSE(logLines().isEmpty());
    EXPECT_TRUE(logLines().last().contains(MDB_Defaults::userFilePath())) << logLines().last().toStdString();
    EXPECT_TRUE(logLines().last().contains("Read-only file system")) << logLines().last().toStdString();

    // The default writer is back.
    ASSERT_TRUE(MDB_Defaults::setValue("Deblock", false));
    EXPECT_FALSE(MDB_Defaults::boolValue("Deblock"));
}

}  // namespace
