/*
 * Builds dictionaries that remember the order of their keys, changes them, and compares the
 * resulting key order with an expected list. Many cases start from the three entries of abc() and
 * read the order back through keysOf(), then look values up by key to see that they stayed with
 * their keys. Refused calls are followed by a comparison with a fresh abc(), which shows that they
 * left nothing half done. The last cases send dictionaries through copies, a QDataStream and the
 * encoded map, and check the order again at the other end.
 */
#include "OrderedDictionary.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>
#include <QMap>

namespace {

using Dict = OrderedDictionary<QString, QVariant>;
using MDict = MutableOrderedDictionary<QString, QVariant>;

// Collects the keys through the range-for iterators rather than allKeys(), so iteration itself is
// tested. The parameter type lets both Dict and MDict be passed.
QStringList keysOf(const KeyOrderedDictionary<QString, QVariant>& d) {
    QStringList keys;
    for (const QString& k : d) keys.append(k);
    return keys;
}

// Relies on setObject() appending new keys: a, b and c stand at 0, 1 and 2 with the values 1, 2
// and 3.
MDict abc() {
    MDict d;
    d.setObject(1, "a");
    d.setObject(2, "b");
    d.setObject(3, "c");
    return d;
}

TEST(OrderedDictionary, KeepsTheGivenOrderAndAddressesByPosition) {
    // Values come first, then keys, paired by position: 3 belongs to "c", 1 to "a", 2 to "b".
    // Neither list is sorted, so a container that sorted its keys would fail here.
    Dict d({3, 1, 2}, {"c", "a", "b"});
    EXPECT_EQ(keysOf(d), QStringList({"c", "a", "b"}));
    EXPECT_EQ(d.count(), 3);
    EXPECT_EQ(d.keyAtIndex(1), "a");
    EXPECT_EQ(d.objectAtIndex(2), 2);
    EXPECT_EQ(d.indexOfKey("b"), 2);
    EXPECT_EQ(d.indexOfKey("z"), NotFound);
    // A missing key gives the largest qint64, not -1, so callers must compare with NotFound; a
    // test for a negative index would miss it.
    EXPECT_EQ(NotFound, std::numeric_limits<qint64>::max());
    EXPECT_EQ(d.allValues(), QList<QVariant>({3, 1, 2}));
    EXPECT_EQ(*d.objectForKey("a"), 1);
    EXPECT_FALSE(d.objectForKey("z"));
    EXPECT_EQ(*d.firstKey(), "c");
    EXPECT_EQ(*d.lastObject(), 2);
    EXPECT_EQ(d.lastIndex(), 2);
    QStringList reversed;
    for (auto it = d.rbegin(); it != d.rend(); ++it) reversed.append(*it);
    EXPECT_EQ(reversed, QStringList({"b", "a", "c"}));
}

TEST(OrderedDictionary, EmptyDictionaryHasNoEnds) {
    Dict d;
    EXPECT_FALSE(d.firstKey());
    EXPECT_FALSE(d.lastKey());
    EXPECT_FALSE(d.firstObject());
    EXPECT_FALSE(d.lastObject());
    EXPECT_EQ(d.firstIndex(), NotFound);
    EXPECT_EQ(d.lastIndex(), NotFound);
    EXPECT_TRUE(d.allValues().isEmpty());
}

TEST(OrderedDictionary, RefusesRepeatedKeysAndBadPositions) {
    try {
        Dict d({1, 2}, {"a", "a"});
        FAIL() << "a repeated key was accepted";
    } catch (const std::logic_error& e) {
        // std::invalid_argument is also a std::logic_error, so the exact text is what tells a
        // repeated key from lists of unequal length.
        EXPECT_STREQ(e.what(), "Invalid parameter not satisfying: [_keys count] == [_valuesDictionary count]");
    }
    EXPECT_THROW(Dict({1}, {"a", "b"}), std::invalid_argument);
    MDict d = abc();
    EXPECT_THROW(d.keyAtIndex(3), std::out_of_range);
    EXPECT_THROW(d.objectAtIndex(-1), std::out_of_range);
    EXPECT_THROW(d.replaceObjectAtIndex(3, 9), std::out_of_range);
    EXPECT_THROW(d.exchangeObjectAtIndex(0, 3), std::out_of_range);
    EXPECT_THROW(d.removeObjectAtIndex(3), std::out_of_range);
    // An insertion may also go right behind the last entry, so with three entries 3 is still valid
    // and 4 is the first position refused. The calls above need an existing entry and already
    // refuse 3.
    EXPECT_THROW(d.insertObject(9, "z", 4), std::out_of_range);
    // A null value is refused before anything changes.
    EXPECT_THROW(d.setObject(QVariant(), "d"), std::invalid_argument);
    EXPECT_THROW(d.replaceObjectAtIndex(0, QVariant()), std::invalid_argument);
    // The key is present, so this would be a move. Taking the old entry out before checking the
    // value would lose "a", and the comparison below would fail.
    EXPECT_THROW(d.insertObject(QVariant(), "a", 0), std::invalid_argument);
    EXPECT_EQ(d, abc());
}

TEST(MutableOrderedDictionary, SettingKeepsPlacesAndAppendsNewKeys) {
    MDict d = abc();
    d.setObject(20, "b");
    d.setObject(4, "d");
    EXPECT_EQ(keysOf(d), QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(*d.objectForKey("b"), 20);

    // Both an empty optional and a null QVariant remove the key here, whereas setObject() throws
    // on a null value.
    d.setValue(std::nullopt, "b");
    d.setValue(QVariant(), "c");
    EXPECT_EQ(keysOf(d), QStringList({"a", "d"}));
    d.setValue(QVariant(7), "e");
    EXPECT_EQ(keysOf(d), QStringList({"a", "d", "e"}));

    // Removing an absent key changes nothing and does not throw; the "x" in the list further down
    // is passed over in the same way.
    d.removeObjectForKey("zz");
    EXPECT_EQ(d.count(), 3);
    d.removeObjectForKey("a");
    EXPECT_EQ(keysOf(d), QStringList({"d", "e"}));
    d.removeObjectsForKeys({"d", "e", "x"});
    EXPECT_TRUE(d.isEmpty());
}

// The index refers to the order after the key has been taken out. Moving "a" to 2 in a, b, c first
// leaves b, c, where 2 is the end, so the result is b, c, a.
TEST(MutableOrderedDictionary, InsertingMovesAKeyToItsPositionCountedWithoutIt) {
    struct Case {
        QString key;
        qsizetype index;
        QStringList expected;
    } cases[] = {
        {"a", 2, {"b", "c", "a"}},      {"c", 0, {"c", "a", "b"}},      {"b", 1, {"a", "b", "c"}},
        {"z", 3, {"a", "b", "c", "z"}}, {"z", 0, {"z", "a", "b", "c"}},
    };
    for (const Case& c : cases) {
        MDict d = abc();
        d.insertObject(9, c.key, c.index);
        EXPECT_EQ(keysOf(d), c.expected) << c.key.toStdString() << " at " << c.index;
        EXPECT_EQ(*d.objectForKey(c.key), 9);
        // A move must not leave the old value behind as an extra entry.
        EXPECT_EQ(d.allValues().size(), d.count());
    }
}

TEST(MutableOrderedDictionary, PositionalChangesKeepValuesWithTheirKeys) {
    MDict d = abc();
    // Only the places are swapped: "a" goes to the end but still finds its value 1.
    d.exchangeObjectAtIndex(0, 2);
    EXPECT_EQ(keysOf(d), QStringList({"c", "b", "a"}));
    EXPECT_EQ(*d.objectForKey("a"), 1);
    d.replaceObjectAtIndex(1, 22);
    EXPECT_EQ(*d.objectForKey("b"), 22);
    d.removeObjectAtIndex(0);
    EXPECT_EQ(keysOf(d), QStringList({"b", "a"}));
    EXPECT_FALSE(d.contains("c"));
    d.sortKeys();
    EXPECT_EQ(keysOf(d), QStringList({"a", "b"}));
    // The function says whether x goes before y, so x > y sorts in descending order.
    d.sortKeys([](const QString& x, const QString& y) { return x > y; });
    EXPECT_EQ(keysOf(d), QStringList({"b", "a"}));
    EXPECT_EQ(d.allValues(), QList<QVariant>({22, 1}));
}

TEST(MutableOrderedDictionary, AddingAndReplacingFromOtherDictionaries) {
    MDict d = abc();
    MDict other;
    other.setObject(30, "c");
    other.setObject(5, "e");
    other.setObject(4, "d");
    // "c" is present, so it keeps position 2 and takes the value 30. "e" and "d" are new and are
    // appended in the order other holds them, not alphabetically.
    d.addEntriesFromDictionary(other);
    EXPECT_EQ(keysOf(d), QStringList({"a", "b", "c", "e", "d"}));
    EXPECT_EQ(*d.objectForKey("c"), 30);

    d.setDictionary(other);
    EXPECT_EQ(keysOf(d), QStringList({"c", "e", "d"}));

    QMap<QString, QVariant> map{{"y", 1}, {"x", 2}};
    d.setDictionary(map);  // a map gives its own (sorted) order
    EXPECT_EQ(keysOf(d), QStringList({"x", "y"}));
    d.removeAllObjects();
    EXPECT_TRUE(d.isEmpty());
}

TEST(MutableOrderedDictionary, EnumerationWithIndexStops) {
    MDict d = abc();
    QStringList seen;
    d.enumerateKeysAndObjectsWithIndex([&](const QString& key, const QVariant& value, qsizetype i, bool& stop) {
        seen.append(QString("%1=%2@%3").arg(key).arg(value.toInt()).arg(i));
        // The flag is read after the call returns: the pair at index 1 is still recorded, and "c"
        // at index 2 is not visited.
        stop = i == 1;
    });
    EXPECT_EQ(seen, QStringList({"a=1@0", "b=2@1"}));
}

TEST(MutableOrderedDictionary, CopiesAndArchivesKeepTheOrder) {
    MDict d;
    // Each value is the length of its key (4, 5, 3), and the keys are not in alphabetical order,
    // so an archive that sorted them would be noticed.
    for (const char* k : {"zeta", "alpha", "mid"}) d.setObject(QString(k).size(), k);

    Dict frozen = Dict::fromDictionary(d);
    MDict copy = frozen.mutableCopy();
    EXPECT_EQ(keysOf(copy), keysOf(d));
    copy.setObject(1, "new");
    EXPECT_EQ(frozen.count(), 3) << "a mutable copy is independent";

    // Archived through bytes and back, as a mutable dictionary.
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << d;
    }
    MDict restored;
    QDataStream in(bytes);
    in >> restored;
    EXPECT_EQ(in.status(), QDataStream::Ok);
    EXPECT_EQ(restored, d);
    // Storing under a key that came from the archive must find it and keep its place at 1, not
    // append it a second time.
    restored.setObject(0, "alpha");
    EXPECT_EQ(keysOf(restored), QStringList({"zeta", "alpha", "mid"}));

    // A damaged archive (a key repeated) is refused whole.
    QVariantMap archive = d.encode();
    // Three keys still face three values, so the repeated "a" is the only thing wrong.
    archive["keys"] = QVariantList{"a", "a", "b"};
    EXPECT_FALSE(restored.decode(archive));
    // A failed decode leaves the target empty; its earlier entries are not kept.
    EXPECT_TRUE(restored.isEmpty());
}

TEST(OrderedDictionary, NonStringKeysAndValues) {
    // With integer keys, key and position are easily confused: key 9 stands at position 2, and
    // value(9) looks up by key.
    OrderedDictionary<quint8, QString> kinds({"Home Video", "Music", "Movie"}, {0, 1, 9});
    EXPECT_EQ(kinds.value(9), "Movie");
    EXPECT_EQ(kinds.indexOfKey(1), 1);
    auto restored = OrderedDictionary<quint8, QString>::fromArchive(kinds.encode());
    EXPECT_EQ(restored, kinds);
}

}  // namespace
