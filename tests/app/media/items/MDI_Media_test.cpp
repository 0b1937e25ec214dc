#include "MDI_Movie.h"
#include "MDI_TvShow.h"

#include "MDB_Certifications.h"
#include "MDB_Utility.h"
#include "mediatest.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <tuple>

namespace {

std::shared_ptr<Title> title(qint64 number, const char* duration, const char* size = "1920x1080") {
    auto t = std::make_shared<Title>();
    t->setID(number);
    t->setDuration(duration);
    t->setSize(size);
    t->setCodec("h264");
    t->setIsStreaming(true);
    t->setStream("/media/Source.mkv");
    return t;
}

using MediaItem = MediaTest;

TEST_F(MediaItem, NewItem) {
    MDI_TvShow item;
    EXPECT_EQ(item.status(), 3);
    EXPECT_TRUE(item.isValid());
    EXPECT_EQ(item.sourceType(), 0);
    EXPECT_EQ(item.mainTitle(), 0);
    EXPECT_TRUE(item.getTitles().isEmpty());
    EXPECT_TRUE(item.getThumbnails().isEmpty());
    EXPECT_FALSE(item.getMainTitle());
    EXPECT_EQ(item.getMainTitleID(), 0);
    EXPECT_EQ(item.queryMetadata(), nullptr);
    EXPECT_EQ(item.getMetadata().mediaKind(), 10);  // TV Show
    item.setStatus(0);
    EXPECT_FALSE(item.isValid());
}

TEST_F(MediaItem, MainTitleIsTheLastLongestButTheFilmTakesTheFirst) {
    struct Case {
        std::vector<const char*> durations;
        qint64 determined, film;
    };
    const Case cases[] = {
        {{}, 0, 0},
        {{"00:10:00"}, 0, 0},
        {{"00:10:00", "01:30:00", "00:20:00"}, 1, 1},
        {{"01:30:00", "00:10:00", "01:30:00", "00:05:00"}, 2, 0},
        {{"00:00:00", "00:00:00"}, 1, 0},
        {{"90", "1:00:00"}, 1, 1},
        {{"garbage", "nothing"}, 1, 0},
    };
    for (const Case& c : cases) {
        MDI_Movie item;
        item.setMainTitle(7);
        qint64 number = 1;
        for (const char* d : c.durations) item.AddTitle(title(number++, d));
        item.determineMainTitle();
        EXPECT_EQ(item.mainTitle(), c.determined) << c.durations.size();
        item.autoFindMainTitle();
        EXPECT_EQ(item.mainTitle(), c.film) << c.durations.size();
    }
}

TEST_F(MediaItem, TitlesByNumberAndRemoval) {
    MDI_TvShow item;
    EXPECT_EQ(item.getTitleIndexFromID(1), -1);
    for (qint64 n : {4, 7, 7, 9}) item.AddTitle(title(n, "00:01:00"));
    EXPECT_EQ(item.getTitleIndexFromID(7), 1);
    EXPECT_EQ(item.getTitleIndexFromID(5), -1);
    item.RemoveTitles({0, 2, 2, -1, 99});
    QList<qint64> left;
    for (const auto& t : item.getTitles()) left << t->ID();
    EXPECT_EQ(left, (QList<qint64>{7, 9}));
    // A main title index beyond the list gives no main title.
    item.setMainTitle(5);
    EXPECT_FALSE(item.getMainTitle());
    EXPECT_EQ(item.getMainTitleID(), 0);
    item.setMainTitle(1);
    EXPECT_EQ(item.getMainTitleID(), 9);
}

TEST_F(MediaItem, PassthroughNeedsAnUntouchedH264StreamThatFitsTheDevice) {
    set("HD-SD", false);
    struct Case {
        const char* what;
        const char* size;
        std::function<void(MDI_Media&, Title&)> change;
        bool expected;
    };
    const auto none = [](MDI_Media&, Title&) {};
    const Case cases[] = {
        {"as wide as the device", "1920x1080", none, true},
        {"one pixel wider", "1921x1080", none, false},
        {"narrower", "720x480", none, true},
        {"no stream", "1920x1080", [](MDI_Media&, Title& t) { t.setIsStreaming(false); }, false},
        {"other codec", "1920x1080", [](MDI_Media&, Title& t) { t.setCodec("mpeg2video"); }, false},
        {"decomb", "1920x1080", [](MDI_Media& m, Title&) { m.setDecomb(true); }, false},
        {"deblock", "1920x1080", [](MDI_Media& m, Title&) { m.setDeblock(true); }, false},
        {"denoise", "1920x1080", [](MDI_Media& m, Title&) { m.setDenoise(true); }, false},
        {"detelecine", "1920x1080", [](MDI_Media& m, Title&) { m.setDetelecine(true); }, false},
        {"foreign search", "1920x1080", [](MDI_Media& m, Title&) { m.setSearchForeign(true); }, false},
        {"burned subtitle", "1920x1080",
         [](MDI_Media&, Title& t) {
             t.addSubtitleTrack(std::make_shared<SubtitleTrack>());
             t.addSubtitleTrack(std::make_shared<SubtitleTrack>());
             t.setSubtitleBurnState(1, true);
         },
         false},
        {"unburned subtitle", "1920x1080",
         [](MDI_Media&, Title& t) { t.addSubtitleTrack(std::make_shared<SubtitleTrack>()); }, true},
        {"unknown device", "1920x1080", [](MDI_Media& m, Title&) { m.setPrimaryDevice("No Such Device"); }, false},
        // The SD rendition of two is made with the secondary device (854 wide).
        {"SD rendition, HD source", "1920x1080",
         [](MDI_Media& m, Title&) {
             m.setCreateHDSD(true);
             m.setCreatedHD(true);
         },
         false},
        {"SD rendition, SD source", "854x480",
         [](MDI_Media& m, Title&) {
             m.setCreateHDSD(true);
             m.setCreatedHD(true);
         },
         true},
        {"both renditions made", "854x480",
         [](MDI_Media& m, Title&) {
             m.setCreateHDSD(true);
             m.setCreatedHD(true);
             m.setCreatedSD(true);
         },
         false},
        {"one rendition, HD made", "1920x1080", [](MDI_Media& m, Title&) { m.setCreatedHD(true); }, true},
    };
    for (const Case& c : cases) {
        MDI_TvShow item;
        item.setPrimaryDevice("HD Rendition");
        item.setSecondaryDevice("SD Rendition");
        auto t = title(1, "00:40:00", c.size);
        item.AddTitle(t);
        c.change(item, *t);
        EXPECT_EQ(item.canPassthru(), c.expected) << c.what;
    }
    MDI_TvShow empty;
    empty.setPrimaryDevice("HD Rendition");
    EXPECT_FALSE(empty.canPassthru());
}

// The muxing tool keeps the video of a file it reads only (by the file's extension, as
// the tool judges it): for any other source pass-through is not offered, and the item
// says why in words that name the extension. The file is the one the tool would get as
// its "-video": the main title's stream file, else the item's source. The real tool,
// handed each file, refuses by its extension exactly the files said to be unreadable.
TEST_F(MediaItem, PassthroughOnlyFromAFileTheMuxingToolReads) {
    const QString unreadable = "The muxing tool cannot read .%1 files, so the source's video cannot be kept.";
    struct Case {
        QString stream;  // the main title's stream file; empty: the item's source is handed
        QString source;
        QString why;  // empty: pass-through is offered
    };
    const Case cases[] = {
        {"Recording.ts", "", unreadable.arg("ts")},
        {"Film.avi", "", unreadable.arg("avi")},
        {"Clip.flv", "", unreadable.arg("flv")},
        {"Phone.3gp", "", unreadable.arg("3gp")},
        {"RECORDING.TS", "", unreadable.arg("ts")},
        {"Show.aac", "", "The muxing tool takes no video from .aac files, so the source's video cannot be kept."},
        {"Show.d/Show", "",
         "The muxing tool cannot read a file without an extension, so the source's video cannot be kept."},
        {"Show.mkv", "", ""},
        {"Show.mp4", "", ""},
        {"Show.m4v", "", ""},
        {"Show.mov", "", ""},
        {"Show.m2ts", "", ""},
        {"Show.MTS", "", ""},
        {"Show.264", "", ""},
        // A disc's title is a stream file of its own: its stream is handed, whatever the
        // source is.
        {"BDMV/STREAM/00001.m2ts", "Disc.iso", ""},
        {"VIDEO_TS/VTS_01_1.VOB", "Disc.iso", unreadable.arg("vob")},
        // A title without a stream file: the source is handed.
        {"", "Recording.ts", unreadable.arg("ts")},
        {"", "Show.mkv", ""},
    };
    const QString tool = QStringLiteral(KELVANE_BUILD_LIBEXEC_DIR "/Kelvane_Zorv_Muxer");
    QDir().mkpath(path("media/Show.d"));
    QDir().mkpath(path("media/BDMV/STREAM"));
    QDir().mkpath(path("media/VIDEO_TS"));
    for (const Case& c : cases) {
        const QString stream = c.stream.isEmpty() ? QString() : path("media/" + c.stream);
        const QString source = c.source.isEmpty() ? stream : path("media/" + c.source);
        MDI_TvShow item;
        item.setPrimaryDevice("HD Rendition");
        item.setInPath(source);
        auto t = title(1, "00:40:00");
        t->setStream(stream);
        item.AddTitle(t);
        const QString handed = stream.isEmpty() ? source : stream;
        EXPECT_EQ(item.passthruSource(), handed);
        EXPECT_EQ(item.whyNoPassthru(), c.why) << handed.toStdString();

        QFile file(handed);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << handed.toStdString();
        file.write("not a film\n");
        file.close();
        const auto muxed = kelvane::test::run(kelvane::test::quote(tool.toStdString()) + " -dest " +
                                              kelvane::test::quote(path("out.m4v").toStdString()) + " -source " +
                                              kelvane::test::quote(handed.toStdString()) + " -video " +
                                              kelvane::test::quote(handed.toStdString()));
        EXPECT_NE(muxed.status, 0) << handed.toStdString();
        EXPECT_EQ(muxed.out.find("the tool reads no files of this kind") != std::string::npos,
                  c.why.startsWith("The muxing tool cannot read"))
            << handed.toStdString() << ": " << muxed.out;
    }
    // The source's kind, which no other choice of the user's mends, is told before the
    // choices that would also refuse it (a filter, a narrow device).
    MDI_TvShow item;
    item.setPrimaryDevice("SD Rendition");
    item.setDecomb(true);
    auto t = title(1, "00:40:00");
    t->setStream(path("media/Recording.ts"));
    item.AddTitle(t);
    EXPECT_EQ(item.whyNoPassthru(), unreadable.arg("ts"));
}

TEST_F(MediaItem, HDDecisionAndRenditions) {
    const std::tuple<const char*, bool, bool> cases[] = {
        {"1920x1080", true, true},  {"1280x720", true, false}, {"1280x544", true, false}, {"1025x481", true, false},
        {"1024x576", false, false}, {"720x480", false, false}, {"1440x1080", true, true}, {"1920x800", true, true},
        {"1281x801", true, true},   {"1280x801", true, false}, {"", false, false},        {"x", false, false},
    };
    for (bool hdsd : {false, true}) {
        set("HD-SD", hdsd);
        for (const auto& [size, hd, fullHD] : cases) {
            MDI_TvShow item;
            item.AddTitle(title(1, "00:40:00", size));
            item.setCreateHDSD(!hdsd);
            item.setCreatedHD(true);
            item.setCreatedSD(true);
            item.assignIfHD();
            EXPECT_EQ(item.getMetadata().hdVideo(), hd ? 1 : 0) << size;
            EXPECT_EQ(item.createHDSD(), hd && hdsd) << size;
            // Planning two renditions starts both afresh.
            EXPECT_EQ(item.createdHD(), !(hd && hdsd)) << size;
            EXPECT_EQ(MDB_Utility::is1080p(size), fullHD) << size;
        }
    }
    // Without titles nothing changes.
    MDI_TvShow item;
    item.setCreateHDSD(true);
    item.getMetadata().setHdVideo(2);
    item.assignIfHD();
    EXPECT_TRUE(item.createHDSD());
    EXPECT_EQ(item.getMetadata().hdVideo(), 2);
}

TEST_F(MediaItem, OutputNamesChangeOnlyTheFileName) {
    struct Case {
        const char* path;
        const char* name;
        const char* expected;
        bool changed;
    };
    const Case cases[] = {
        {"/out/Show.m4v", "Other", "/out/Other.m4v", true},
        // Folders with the name, or named like the file, stay.
        {"/out/Show/Show.m4v", "Other", "/out/Show/Other.m4v", true},
        {"/out/Show.m4v/Show.m4v", "Other", "/out/Show.m4v/Other.m4v", true},
        {"/Show/Show.s01e01.m4v", "Show.s01e02", "/Show/Show.s01e02.m4v", true},
        {"/out/m.m4v", "x", "/out/x.m4v", true},
        // Names from the web or the user never leave the folder.
        {"/out/Show.m4v", "Face/Off", "/out/Face-Off.m4v", true},
        {"/out/Show.m4v", "../../etc/passwd", "/out/..-..-etc-passwd.m4v", true},
        {"/out/Show.m4v", "..", "/out/Show.m4v", false},
        {"/out/Show.m4v", ".", "/out/Show.m4v", false},
        {"/out/Show.m4v", "", "/out/Show.m4v", false},
        {"/out/Show.m4v", "/", "/out/-.m4v", true},
        {"", "Other", "", false},
    };
    for (const Case& c : cases) {
        MDI_TvShow item;
        item.setOutPath(c.path);
        EXPECT_EQ(item.replaceNameInOutPath(c.name), c.changed) << c.path << " " << c.name;
        EXPECT_EQ(item.outPath(), c.expected) << c.path << " " << c.name;
    }
    MDI_TvShow item;
    item.setOutPath("/out/Show.m4v");
    EXPECT_TRUE(item.replaceNameInOutPath(QString("a") + QChar(0) + "b"));
    EXPECT_EQ(item.outPath(), "/out/a-b.m4v");
    item.setOutPath("/out/Show.s01e02.m4v");
    EXPECT_EQ(item.getOutPathName(), "Show.s01e02");

    const std::tuple<const char*, const char*, const char*> suffixes[] = {
        {"/out/Show.m4v", ".markers.csv", "/out/Show.markers.csv"},
        {"/Show.m4v/Show.m4v", ".tmp.m4v", "/Show.m4v/Show.tmp.m4v"},
        {"/a.m4v.b/Show.M4V", "(HD).m4v", "/a.m4v.b/Show(HD).m4v"},
        {"/a.m4v/Show", ".markers.csv", "/a.m4v/Show.markers.csv"},
    };
    for (const auto& [path, suffix, expected] : suffixes)
        EXPECT_EQ(MDI_Media::replaceM4vSuffix(path, suffix), expected);
}

TEST_F(MediaItem, SearchResultChoice) {
    MDI_TvShow item;
    EXPECT_FALSE(item.assignSearchResults(0));
    EXPECT_FALSE(item.getSearchResults());
    MDI_Media::MetadataList list;
    for (int i = 0; i < 3; ++i) list.append(std::make_shared<MDB_TvMetadata>());
    item.setSearchList(list);
    EXPECT_EQ(item.assignSearchResults(2), list[2]);
    EXPECT_EQ(item.getSearchIndex(), 2u);
    EXPECT_FALSE(item.assignSearchResults(3));
    EXPECT_EQ(item.getSearchIndex(), 2u);
    EXPECT_EQ(item.getSearchResults(), list[2]);
    item.resetSearchIndex();
    EXPECT_EQ(item.getSearchResults(), list[0]);
    // A shorter list after a new search does not hand out a stale index.
    item.assignSearchResults(2);
    item.setSearchList({list[0]});
    EXPECT_FALSE(item.getSearchResults());
}

TEST_F(MediaItem, Ratings) {
    MDI_TvShow item;
    const QStringList names = MDB_Certifications::certificationNames("US");
    const QStringList codes = MDB_Certifications::certificationCodes("US");
    ASSERT_GE(names.size(), 3);

    item.setRating("en-US");
    EXPECT_EQ(item.ratingCountry(), "US");
    EXPECT_EQ(item.ratingNames(), names);
    EXPECT_EQ(item.ratings(), codes);
    EXPECT_EQ(item.ratingCode(), codes.first());  // no rating yet
    item.setTag(codes[2], tag::rating);
    item.setRating("en-US");
    EXPECT_EQ(item.ratingCode(), codes[2]);

    // The search goes by display name.
    item.setTag(names[1], tag::rating);
    item.searchRatingCode("en-US");
    EXPECT_EQ(item.ratingCode(), codes[1]);
    item.setTag("No such rating", tag::rating);
    item.searchRatingCode("en-US");
    EXPECT_EQ(item.ratingCode(), codes.first());

    item.setRatingForCountry("US", codes[2]);
    EXPECT_EQ(item.ratingCode(), codes[2]);
    EXPECT_EQ(item.getMetadata().getTag("Rating"), codes[2]);

    // A country without ratings (here: no rating tables at all) leaves the code empty.
    const QString empty = path("no-resources");
    QDir().mkpath(empty);
    qputenv("KELVANE_RESOURCE_DIR", empty.toUtf8());
    item.searchRatingCode("en-US");
    EXPECT_TRUE(item.ratings().isEmpty());
    EXPECT_EQ(item.ratingCode(), "");
    qputenv("KELVANE_RESOURCE_DIR", KELVANE_SOURCE_RESOURCE_DIR);
}

TEST_F(MediaItem, ExtraTagsLiveApartFromTheMetadata) {
    set("Metadata List", QVariantMap{{"TV Metadata List", false},
                                     {"Music Metadata List", false},
                                     {"Extra Metadata List", true},
                                     {"Misc Metadata List", true}});
    set("Extra Metadata List", QVariantMap{{"Studio", true}, {"Copyright", false}, {"Cast", true}});
    set("Misc Metadata List", QVariantMap{{"Encoding Tool", true}, {"Comments", true}});
    set("Default Metadata List", QVariantMap{{"Studio", "Studio X"}, {"Copyright", "(c) Y"}});

    MDI_TvShow item;
    const auto states = item.tagStates();
    EXPECT_EQ(states.allKeys(), (QStringList{"Cast", "Copyright", "Studio", "Comments", "Encoding Tool"}));
    EXPECT_FALSE(states.value("Copyright"));
    EXPECT_TRUE(states.value("Studio"));
    // Only tags in use get their default.
    EXPECT_EQ(item.extraTags().allKeys(), QStringList{"Studio"});
    EXPECT_EQ(item.extraTags().value("Studio"), "Studio X");

    item.assignExtraMetadata();
    EXPECT_EQ(item.getMetadata().getTag("Studio"), "Studio X");
    item.getMetadata().deleteTag("Cast");
    item.setTag("A comment", tag::comments);
    item.extractExtraMetadata();
    EXPECT_EQ(item.extraTags().allKeys(), (QStringList{"Studio", "Comments"}));
    EXPECT_FALSE(item.getMetadata().getTag("Studio"));
    EXPECT_FALSE(item.getMetadata().getTag("Comments"));
    // A ticked tag without a value keeps its tick; a tag with a value is ticked.
    EXPECT_TRUE(item.tagStates().value("Cast"));
    EXPECT_FALSE(item.tagStates().value("Copyright"));
    EXPECT_TRUE(item.tagStates().value("Comments"));
    // The user's ticks outlast the writing of the tags (put into the metadata and taken
    // out again), values or none.
    item.includeExtraTag("Copyright", true);
    item.includeExtraTag("Cast", false);
    item.assignExtraMetadata();
    item.extractExtraMetadata();
    EXPECT_TRUE(item.tagStates().value("Copyright"));
    EXPECT_EQ(item.extraTags().value("Copyright"), "(c) Y");
    EXPECT_FALSE(item.tagStates().value("Cast"));
    // "Encoding Tool" always stays with the metadata.
    EXPECT_TRUE(item.getMetadata().getTag("Encoding Tool"));
    EXPECT_FALSE(item.extraTags().contains("Encoding Tool"));
}

// The editors change tags through the item: an extra tag where the item keeps it apart,
// any other in the metadata; a cleared tag is removed and marks the item edited, and a
// value that does not change leaves the item as it was.
TEST_F(MediaItem, EditorsTagsGoWhereTheItemKeepsThemAndAClearedTagIsRemoved) {
    set("Metadata List", QVariantMap{{"Extra Metadata List", true}});
    set("Extra Metadata List", QVariantMap{{"Studio", true}, {"Cast", true}, {"Copyright", false}});
    set("Default Metadata List", QVariantMap{{"Copyright", "(c) Y"}});
    MDI_Movie item;
    item.getMetadata().setTag("Studio X", "Studio");
    item.getMetadata().setTag("A Name", "Name");
    item.extractExtraMetadata();
    MDB_Metadata& m = item.getMetadata();
    m.setIsEdited(false);

    struct Case {
        TagName key;
        const char* value;
        bool changed;
        const char* extra;     // the extra tag's value afterwards; null: not an extra
        const char* metadata;  // the metadata's value afterwards; null: none
    };
    const Case cases[] = {
        {tag::studio, "Studio X", false, "Studio X", nullptr},  // unchanged
        {tag::studio, "Studio Y", true, "Studio Y", nullptr},   // kept apart
        {tag::studio, "", true, nullptr, nullptr},              // cleared: removed
        {tag::name, "A Name", false, nullptr, "A Name"},
        {tag::name, "B Name", true, nullptr, "B Name"},
        {tag::name, "", true, nullptr, nullptr},
        {tag::name, "", false, nullptr, nullptr},  // nothing left to clear
    };
    // What the web answer put there is no edit of the user's.
    EXPECT_FALSE(item.editedByUser());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key.text()) + "=" + c.value);
        m.setIsEdited(false);
        item.setEditedByUser(false);
        EXPECT_EQ(item.setTag(c.value, c.key), c.changed);
        EXPECT_EQ(m.isEdited(), c.changed);
        EXPECT_EQ(item.editedByUser(), c.changed);
        EXPECT_EQ(item.extraTags().contains(tagKey(c.key)), c.extra != nullptr);
        if (c.extra) {
            EXPECT_EQ(item.extraTags().value(tagKey(c.key)), c.extra);
        }
        EXPECT_EQ(m.getTag(c.key), c.metadata ? std::optional<QString>(c.metadata) : std::nullopt);
        EXPECT_EQ(item.tag(c.key), c.extra ? c.extra : c.metadata ? c.metadata : "");
    }

    // The list of extra tags: included, a tag takes its default; left out, its value goes;
    // described, it is included with the value; an empty description changes nothing.
    m.setIsEdited(false);
    item.includeExtraTag("Copyright", true);
    EXPECT_TRUE(m.isEdited());
    EXPECT_TRUE(item.tagStates().value("Copyright"));
    EXPECT_EQ(item.tag(tag::copyright), "(c) Y");
    item.includeExtraTag("Copyright", false);
    EXPECT_FALSE(item.tagStates().value("Copyright"));
    EXPECT_FALSE(item.extraTags().contains("Copyright"));
    EXPECT_FALSE(item.describeExtraTag("Cast", ""));
    EXPECT_TRUE(item.describeExtraTag("Cast", "Ann Actor"));
    EXPECT_TRUE(item.tagStates().value("Cast"));
    EXPECT_EQ(item.tag(tag::cast), "Ann Actor");
    // A web answer's value stays in the metadata: included, it keeps it over the default;
    // left out, it goes from there too; described, it is kept apart.
    for (const TagName name : {tag::copyright, tag::seriesDescription}) {
        const QString key = tagKey(name);
        SCOPED_TRACE(name.text());
        m.setTag("From the web.", key);
        item.includeExtraTag(key, true);
        EXPECT_EQ(item.tag(name), "From the web.");
        item.includeExtraTag(key, false);
        EXPECT_EQ(item.tag(name), "");
        EXPECT_EQ(m.getTag(key), std::nullopt);
        m.setTag("From the web.", key);
        EXPECT_TRUE(item.describeExtraTag(key, "Typed."));
        EXPECT_EQ(m.getTag(key), std::nullopt);
        EXPECT_EQ(item.tag(name), "Typed.");
    }

    // What the editors set reaches the metadata that a save writes, and leaves it after.
    item.assignExtraMetadata();
    EXPECT_EQ(m.getTag("Cast"), "Ann Actor");
    EXPECT_EQ(m.getTag("Studio"), std::nullopt);
}

// A new name takes the sort name with it when that was the old name's own; a sort name
// the user set apart, or none, stays.
TEST_F(MediaItem, TheSortNameFollowsTheNameUnlessSetApart) {
    const struct Case {
        const char* sort;  // before
        const char* name;  // the new name
        const char* want;  // the sort name afterwards
    } cases[] = {
        {"Episode 2", "The Return", "Return, The"},
        {"Lights, The", "A Homecoming", "Homecoming, A"},
        {"My Own Order", "The Return", "My Own Order"},
        {"", "The Return", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sort);
        MDI_TvShow item;
        const QString old = QString(c.sort) == "Lights, The" ? "The Lights" : "Episode 2";
        item.getMetadata().setTag(old, "Name");
        item.getMetadata().setTag(c.sort, "Sort Name");
        EXPECT_TRUE(item.setTag(c.name, tag::name));
        EXPECT_EQ(item.tag(tag::name), c.name);
        EXPECT_EQ(item.tag(tag::sortName), c.want);
    }
}

// The fields that look-up and scan threads read are whole values under their locks:
// a reader never meets a half-replaced text or list.
TEST_F(MediaItem, FieldsReadWhileAnotherThreadReplacesThem) {
    MDI_TvShow item;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    QThread* reader = QThread::create([&] {
        while (!stop.load()) {
            const QString name = item.name();
            if (!name.isEmpty() && name != QString(200, 'a') && name != QString(300, 'b')) ++torn;
            const QStringList ratings = item.ratings();
            if (!ratings.isEmpty() && ratings.size() != 50 && ratings.size() != 70) ++torn;
            item.setWarnings(QString::number(ratings.size()));
            (void)item.status();
        }
    });
    reader->start();
    for (int i = 0; i < 20000; ++i) {
        item.setName(i % 2 ? QString(200, 'a') : QString(300, 'b'));
        item.setRatings(QStringList(i % 2 ? 50 : 70, "x"));
        item.setStatus(i % 20);
        (void)item.warnings();
    }
    stop = true;
    reader->wait();
    delete reader;
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
