/*
 * Writes property lists to scratch files, or builds them in memory, and checks what PropertyList
 * makes of them. Good values must come back with their content and kind, while damaged, missing or
 * too deeply nested input must give an empty or invalid result instead of an exception. The last
 * case passes a file on to OrderedDictionary, whose order then comes from the parsed map.
 */
#include "OrderedDictionary.h"
#include "PropertyList.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>

namespace {

QString scratch(const char* name) { return QDir(QString::fromStdString(kelvane::test::scratchDir())).filePath(name); }

// Returns void because ASSERT_TRUE requires it. A failed assertion leaves only this helper, not
// the test that called it.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(PropertyList, RoundTripsEveryKindOfValue) {
    const QString path = scratch("all.plist");
    QVariantMap nested{{"flag", true}, {"list", QVariantList{1, "two", 3.5}}};
    // Some values are picked for their edges: "big" is 2 to the power of 40 and does not fit 32
    // bits, and "data" contains a zero byte, so its length of 3 is given explicitly.
    QVariantMap value{{"string", "Grüße"},
                      {"int", qint64(-42)},
                      {"big", qint64(1) << 40},
                      {"real", 0.25},
                      {"bool", false},
                      {"data", QByteArray("\x00\x01\xff", 3)},
                      {"date", QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc())},
                      {"nested", nested}};
    ASSERT_TRUE(PropertyList::writeFileAtomically(path, value));
    QString error;
    const QVariantMap back = PropertyList::readDictionary(path, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(back.value("string").toString(), "Grüße");
    EXPECT_EQ(back.value("int").toLongLong(), -42);
    EXPECT_EQ(back.value("big").toLongLong(), qint64(1) << 40);
    EXPECT_EQ(back.value("real").toDouble(), 0.25);
    // The type is checked, not the value, because a false stored as the integer 0 would also
    // convert to false.
    EXPECT_EQ(back.value("bool").typeId(), QMetaType::Bool);
    EXPECT_EQ(back.value("data").toByteArray(), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(back.value("date").toDateTime().toSecsSinceEpoch(), 1700000000);
    EXPECT_EQ(back.value("nested").toMap().value("list").toList().value(1).toString(), "two");
    // No temporary file is left beside the target.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList({"all.plist"}));
}

TEST(PropertyList, DamagedOrMissingFilesReadAsNothing) {
    const QString path = scratch("bad.plist");
    const QByteArray cases[] = {
        "",
        "not a plist at all",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>",
        "bplist00\xff\xff\xff",
        QByteArray(200000, '<'),
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>",
    };
    // The same path is rewritten for each case; opening with WriteOnly empties the file first. The
    // last case is well-formed and fails only because its root is an array, not a dictionary.
    for (const QByteArray& bytes : cases) {
        writeBytes(path, bytes);
        QString error;
        EXPECT_TRUE(PropertyList::readDictionary(path, &error).isEmpty());
        // The message is cut to 40 bytes because one case is 200000 bytes long.
        EXPECT_FALSE(error.isEmpty()) << bytes.left(40).toStdString();
    }
    QString error;
    EXPECT_FALSE(PropertyList::readFile(scratch("missing.plist"), &error).isValid());
    EXPECT_FALSE(error.isEmpty());
}

TEST(PropertyList, DeepNestingIsRefused) {
    QByteArray xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    // The 100 opening and closing tags balance, so the depth is the only reason to refuse this
    // text.
    for (int i = 0; i < 100; ++i) xml += "<array>";
    for (int i = 0; i < 100; ++i) xml += "</array>";
    xml += "</plist>";
    EXPECT_FALSE(PropertyList::fromData(xml).isValid());
}

TEST(PropertyList, DictionaryFromFileTakesTheParsedOrder) {
    const QString path = scratch("order.plist");
    writeBytes(path,
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
               "<key>zz</key><integer>1</integer><key>aa</key><integer>2</integer></dict></plist>");
    auto d = OrderedDictionary<>::fromFile(path);
    // The file lists "zz" before "aa", but the result is sorted by key: the order written in the
    // file does not survive parsing.
    EXPECT_EQ(d.allKeys(), QList<QString>({"aa", "zz"}));
    EXPECT_TRUE(OrderedDictionary<>::fromFile(scratch("missing.plist")).isEmpty());
}

}  // namespace
