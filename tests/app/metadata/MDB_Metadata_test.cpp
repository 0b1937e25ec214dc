#include "MDB_Defaults.h"
#include "MDB_Metadata.h"
#include "metadatatest.h"

namespace {

class MetadataLists : public MetadataTest {};

QStringList keysOf(const OrderedDictionary<QString, bool>& d) { return QStringList(d.begin(), d.end()); }

TEST_F(MetadataLists, OrderedListWalksTheEnabledGroupsInTheirOrder) {
    MDB_Defaults::setValue("Metadata List", QVariantMap{{"Misc Metadata List", true}});
    MDB_Defaults::setValue("Misc Metadata List", QVariantMap{{"b", true}, {"B", false}, {"a", true}});
    auto list = MDB_Metadata::orderedMetadataList();
    EXPECT_EQ(keysOf(list), QStringList({"B", "a", "b"}));
    EXPECT_FALSE(list.value("B"));

    MDB_Defaults::setValue("Metadata List", QVariantMap{{"TV Metadata List", true}, {"Music Metadata List", true},
                                                        {"Extra Metadata List", true}, {"Misc Metadata List", true}});
    MDB_Defaults::setValue("TV Metadata List", QVariantMap{{"zzz", true}, {"TV Show", true}});
    list = MDB_Metadata::orderedMetadataList();
    ASSERT_GE(list.count(), 3);
    EXPECT_EQ(list.keyAtIndex(0), "TV Show");
    EXPECT_EQ(list.keyAtIndex(1), "zzz");
    EXPECT_TRUE(list.contains("Artist"));  // the shipped Music group
    EXPECT_EQ(list.keyAtIndex(list.count() - 1), "b");

    MDB_Defaults::setValue("Metadata List", QVariantMap{{"Music Metadata List", true}});
    MDB_Defaults::setValue("Music Metadata List", QVariant(QStringLiteral("not a dictionary")));
    EXPECT_EQ(MDB_Metadata::orderedMetadataList().count(), 0);
}

TEST_F(MetadataLists, SettingAFlagChangesTheFirstGroupThatHoldsTheTag) {
    MDB_Defaults::setValue("TV Metadata List", QVariantMap{{"Shared", false}});
    MDB_Defaults::setValue("Misc Metadata List", QVariantMap{{"Shared", false}, {"Other", false}});
    MDB_Metadata::setMetadataListValue(true, "Shared");
    EXPECT_TRUE(MDB_Defaults::dictionaryValue("TV Metadata List").value("Shared").toBool());
    EXPECT_FALSE(MDB_Defaults::dictionaryValue("Misc Metadata List").value("Shared").toBool());
    MDB_Metadata::setMetadataListValue(true, "Other");
    EXPECT_TRUE(MDB_Defaults::dictionaryValue("Misc Metadata List").value("Other").toBool());
    const QVariantMap before = MDB_Defaults::userValues();
    MDB_Metadata::setMetadataListValue(true, "Nowhere");
    EXPECT_EQ(MDB_Defaults::userValues(), before);
}

TEST_F(MetadataLists, MediaKindsRatingsAndGenres) {
    const auto& kinds = MDB_Metadata::mediaTypes();
    EXPECT_EQ(kinds.allKeys(), QList<quint8>({0, 1, 2, 6, 9, 10, 11, 14, 21, 23}));
    EXPECT_EQ(kinds.value(23), "iTunes U");
    EXPECT_EQ(kinds.value(10), "TV Show");
    EXPECT_EQ(MDB_Metadata::contentRatings().allValues(), QList<QString>({"None", "Clean", "Explicit"}));
    EXPECT_EQ(MDB_Metadata::contentRatings().value(4), "Explicit");

    EXPECT_EQ(MDB_Metadata::getGenreFromID(1), "Blues");
    EXPECT_EQ(MDB_Metadata::getGenreFromID(8), "Hop-Hop");
    EXPECT_EQ(MDB_Metadata::getGenreFromID(95), "SYMPHONIC_ROCK");
    EXPECT_EQ(MDB_Metadata::getGenreFromID(126), "Dance Hall");
    EXPECT_EQ(MDB_Metadata::getGenreFromID(255), "none");
    for (qint32 none : {0, 127, 254, 256, -1})
        EXPECT_FALSE(MDB_Metadata::getGenreFromID(none)) << none;
}

}  // namespace
