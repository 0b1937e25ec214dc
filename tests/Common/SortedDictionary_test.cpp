/*
 * Checks that a SortedDictionary, despite its name, keeps the order it was given, and that in the
 * mutable one only insertObject() sorts, while setObject() appends. An archive therefore has to
 * bring back the stored order, not a sorted one.
 */
#include "SortedDictionary.h"

#include <gtest/gtest.h>

namespace {

QStringList sortedKeysOf(const KeyOrderedDictionary<QString, QVariant>& d) {
    return QStringList(d.allKeys().cbegin(), d.allKeys().cend());
}

TEST(SortedDictionary, KeepsTheGivenOrderUntilAskedToSort) {
    SortedDictionary<> d({3, 1, 2}, {"c", "a", "b"});
    EXPECT_EQ(sortedKeysOf(d), QStringList({"c", "a", "b"}));
    EXPECT_THROW(SortedDictionary<>({1, 2}, {"a", "a"}), std::logic_error);
}

TEST(MutableSortedDictionary, InsertionSortsEveryKey) {
    MutableSortedDictionary<> d = SortedDictionary<>({3, 1}, {"c", "a"}).mutableCopy();
    d.setObject(9, "z");
    d.setObject(2, "b");
    EXPECT_EQ(sortedKeysOf(d), QStringList({"c", "a", "z", "b"}));
    // One insertion sorts the whole dictionary, not just the new key: c, a, z, b becomes a, b, c,
    // d, z.
    d.insertObject(4, "d");
    EXPECT_EQ(sortedKeysOf(d), QStringList({"a", "b", "c", "d", "z"}));
    d.insertObject(5, "a");  // present: moved, stored, sorted again
    EXPECT_EQ(sortedKeysOf(d), QStringList({"a", "b", "c", "d", "z"}));
    EXPECT_EQ(*d.objectForKey("a"), 5);
    EXPECT_THROW(d.insertObject(QVariant(), "q"), std::invalid_argument);

    d.setValue(std::nullopt, "z");
    EXPECT_FALSE(d.contains("z"));
    EXPECT_EQ(d.count(), 4);
}

TEST(MutableSortedDictionary, ArchiveKeepsTheOrder) {
    MutableSortedDictionary<> d;
    d.setObject("x", "m");
    d.setObject("y", "b");
    auto restored = MutableSortedDictionary<>::fromArchive(d.encode());
    // setObject() left "m" before "b"; sorting while restoring would turn them round.
    EXPECT_EQ(sortedKeysOf(restored), QStringList({"m", "b"}));
}

}  // namespace
