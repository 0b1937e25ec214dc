/*
 * Checks how a title reads its duration, marks tracks as native, decides which are included, puts
 * them in order and takes edits by index. The fixture's helpers build tracks from a code and a
 * label, and turn a title's tracks into strings such as "English+" or "English-", so one
 * comparison covers both order and inclusion. Where settings matter, a test sets them before it
 * adds tracks, because adding a track already reads the language region. Arranging is a separate
 * call, made once the tracks are in.
 */
#include "Title.h"

#include "mediatest.h"

#include <memory>
#include <tuple>

namespace {

class TitleTest : public MediaTest {
protected:
    // The code list is a parameter here, unlike in subtitle(), because the native flag depends on
    // whether the code is read as iso639-1, iso639-2 or neither.
    static std::shared_ptr<AudioTrack> audio(const char* isoType, const char* code, const char* name = "") {
        auto track = std::make_shared<AudioTrack>();
        track->setIsoType(isoType);
        track->setIsoName(code);
        track->setName(name);
        return track;
    }
    static std::shared_ptr<SubtitleTrack> subtitle(const char* code, const char* type, const char* name = "") {
        auto track = std::make_shared<SubtitleTrack>();
        track->setIsoType("iso639-2");
        track->setIsoName(code);
        track->setType(type);
        track->setName(name);
        return track;
    }
    static QStringList audioNames(const Title& title) {
        QStringList names;
        for (const auto& t : title.audioTracks()) names << t->name() + (t->include() ? "+" : "-");
        return names;
    }
    static QStringList subtitleNames(const Title& title) {
        QStringList names;
        for (const auto& t : title.subtitleTracks()) names << t->name() + (t->include() ? "+" : "-");
        return names;
    }
};

TEST_F(TitleTest, DurationInSeconds) {
    // The fields are read from the left as hours, minutes and seconds: "01:30" is 3600 + 1800 =
    // 5400, not 90 seconds. A lone number without a colon gives 0, a leading space does no harm
    // (7200 + 180 + 4 = 7384), and a fourth field is ignored (3600 + 120 + 3 = 3723).
    const std::tuple<const char*, qint64> cases[] = {
        {"01:30:05", 5405},
        {"01:30", 5400},
        {"90", 0},
        {"", 0},
        {"00:00:00", 0},
        {" 2:03:04", 7384},
        {"x:y:z", 0},
        {"1:2:3:4", 3723},
        // Outside input: a count that does not fit stops at the largest 32-bit count.
        {"99999999999999999999999:00:00", 2147483647},
        {"-99999999999999999999:00:00", -2147483648LL},
    };
    for (const auto& [text, seconds] : cases) {
        Title title;
        title.setDuration(text);
        EXPECT_EQ(title.getDuration(), seconds) << text;
    }
}

TEST_F(TitleTest, NativeLanguageFromEitherCodeList) {
    // Three answers are kept apart. A code is looked up only in the list its type names, so "fra"
    // as iso639-1 is false although it means French in iso639-2. Both three-letter forms of a
    // language count, such as "fre" and "fra". An unknown or empty code is false, while a type
    // that is neither list gives no answer at all.
    const std::tuple<const char*, const char*, const char*, std::optional<bool>> cases[] = {
        {"iso639-1", "fr", "fr-FR", true},   {"iso639-2", "fre", "fr-FR", true},
        {"iso639-2", "fra", "fr-FR", true},  {"iso639-2", "ger", "de-DE", true},
        {"iso639-2", "deu", "de-DE", true},  {"iso639-2", "eng", "fr-FR", false},
        {"iso639-1", "fra", "fr-FR", false}, {"iso639-2", "fr", "fr-FR", false},
        {"iso639-2", "zzz", "fr-FR", false}, {"iso639-2", "", "fr-FR", false},
        {"", "fr", "fr-FR", std::nullopt},   {"iso639-3", "fra", "fr-FR", std::nullopt},
    };
    for (const auto& [type, code, region, native] : cases)
        EXPECT_EQ(Title::isNative(type, code, region), native) << type << " " << code << " " << region;

    // Adding a track sets the flag from "Language Region"; another code list leaves it.
    set("Language Region", "fr-CA");
    Title title;
    auto french = audio("iso639-2", "fre");
    auto other = audio("", "fr");
    // Set to true beforehand, so that the check below can tell a flag left alone from one worked
    // out as false.
    other->setNative(true);
    title.addAudioTrack(french);
    title.addAudioTrack(other);
    EXPECT_TRUE(french->native());
    EXPECT_TRUE(other->native());
    set("Language Region", "en-US");
    // The same code is now judged by the new region, in a title that already holds tracks: the
    // setting is read at each add, not once per title.
    auto again = audio("iso639-2", "fre");
    title.addAudioTrack(again);
    EXPECT_FALSE(again->native());
}

TEST_F(TitleTest, IncludeFollowsTheLanguageSettings) {
    set("Language Region", "fr-FR");
    {
        // Each block builds a new title, so its tracks are added under the settings in force at
        // that point. The settings themselves add up from block to block.
        Title title;
        title.addAudioTrack(audio("iso639-2", "eng", "English"));
        title.addAudioTrack(audio("iso639-2", "fra", "Francais"));
        // With "Only Native" not yet set, a foreign track is included as well.
        EXPECT_EQ(audioNames(title), (QStringList{"English+", "Francais+"}));
        EXPECT_EQ(title.numberIncludedAudioTracks(), 2);
    }
    set("Only Native", true);
    {
        Title title;
        title.addAudioTrack(audio("iso639-2", "eng", "English"));
        title.addAudioTrack(audio("iso639-2", "fra", "Francais"));
        title.addSubtitleTrack(subtitle("eng", "(Text)(SSA)", "English"));
        title.addSubtitleTrack(subtitle("fre", "(Text)(SRT)", "Francais"));
        title.addSubtitleTrack(subtitle("fre", "(Bitmap)(VOBSUB)", "Francais bitmap"));
        EXPECT_EQ(audioNames(title), (QStringList{"English-", "Francais+"}));
        EXPECT_EQ(title.numberIncludedAudioTracks(), 1);
        EXPECT_EQ(subtitleNames(title), (QStringList{"English-", "Francais+", "Francais bitmap+"}));
    }
    // "Text Subtitles" drops bitmaps even in the user's language; "No Subtitles" drops all.
    set("Text Subtitles", true);
    {
        Title title;
        title.addSubtitleTrack(subtitle("fre", "(Bitmap)(VOBSUB)", "bitmap"));
        // The type is written in capitals here, yet it must count as text and be reported as
        // "Text" below.
        title.addSubtitleTrack(subtitle("fre", "(TEXT)(UTF-8)", "text"));
        EXPECT_EQ(subtitleNames(title), (QStringList{"bitmap-", "text+"}));
        EXPECT_EQ(title.subtitleTrackType(0), "Bitmap");
        EXPECT_EQ(title.subtitleTrackType(1), "Text");
    }
    set("No Subtitles", true);
    {
        Title title;
        title.addSubtitleTrack(subtitle("fre", "(Text)(SSA)", "text"));
        EXPECT_EQ(subtitleNames(title), (QStringList{"text-"}));
    }
}

TEST_F(TitleTest, ArrangingPutsNativeTracksFirstKeepingTheirOrder) {
    set("Language Region", "de-DE");
    set("Default Native", true);
    Title title;
    // Only the first entry spells out std::pair: it fixes the element type for the bare braces
    // after it.
    for (auto [code, name] : {std::pair{"eng", "e1"}, {"ger", "d1"}, {"fra", "f1"}, {"deu", "d2"}, {"eng", "e2"}})
        title.addAudioTrack(audio("iso639-2", code, name));
    for (auto [code, name] : {std::pair{"eng", "e1"}, {"deu", "d1"}, {"eng", "e2"}, {"ger", "d2"}})
        title.addSubtitleTrack(subtitle(code, "(Text)", name));
    title.arrangeAudioTracks();
    title.arrangeSubtitleTracks();
    // "ger" and "deu" are both German, so d1 and d2 move ahead in the order they were added, and
    // e1, f1, e2 follow in theirs. All stay included because "Only Native" is not set.
    EXPECT_EQ(audioNames(title), (QStringList{"d1+", "d2+", "e1+", "f1+", "e2+"}));
    EXPECT_EQ(subtitleNames(title), (QStringList{"d1+", "d2+", "e1+", "e2+"}));

    // Without "Default Native" the order stays.
    set("Default Native", false);
    Title plain;
    plain.addSubtitleTrack(subtitle("eng", "(Text)", "e1"));
    plain.addSubtitleTrack(subtitle("deu", "(Text)", "d1"));
    plain.arrangeSubtitleTracks();
    EXPECT_EQ(subtitleNames(plain), (QStringList{"e1+", "d1+"}));
}

TEST_F(TitleTest, OnlyNativeWithoutNativeAudio) {
    set("Language Region", "de-DE");
    set("Only Native", true);
    // Builds titles with English tracks alone, so that none is native under the German region. The
    // first has a name of its own, which shows which track was taken.
    const auto make = [this](int count) {
        auto title = std::make_unique<Title>();
        for (int i = 0; i < count; ++i) title->addAudioTrack(audio("iso639-2", "eng", i == 0 ? "first" : "other"));
        return title;
    };
    // "Default Native": the first track is taken when none is native.
    set("Default Native", true);
    auto withDefault = make(3);
    withDefault->arrangeAudioTracks();
    EXPECT_EQ(audioNames(*withDefault), (QStringList{"first+", "other-", "other-"}));
    // Without it nothing is taken, unless the title has a single track.
    set("Default Native", false);
    auto without = make(3);
    without->arrangeAudioTracks();
    EXPECT_EQ(without->numberIncludedAudioTracks(), 0);
    auto single = make(1);
    single->arrangeAudioTracks();
    EXPECT_EQ(audioNames(*single), (QStringList{"first+"}));
    // The fallback to a first or single track must also cope with a title that has none.
    Title empty;
    empty.arrangeAudioTracks();
    EXPECT_EQ(empty.numberAudioTracks(), 0);
}

TEST_F(TitleTest, TrackTableEdits) {
    Title title;
    for (const char* name : {"one", "two", "three"}) title.addSubtitleTrack(subtitle("eng", "(Text)", name));
    title.addAudioTrack(audio("iso639-2", "eng", "English"));

    // At most one burned track.
    title.setSubtitleBurnState(0, true);
    title.setSubtitleBurnState(1, true);
    EXPECT_FALSE(title.subtitleBurnState(0));
    EXPECT_TRUE(title.subtitleBurnState(1));
    // Clearing a track that is not burned must leave the burned one as it is; only clearing track
    // 1 itself ends its burn state.
    title.setSubtitleBurnState(2, false);
    EXPECT_TRUE(title.subtitleBurnState(1));
    title.setSubtitleBurnState(1, false);
    EXPECT_FALSE(title.subtitleBurnState(1));

    // The audio language changes the code only, the subtitle language name and code.
    title.setAudioLanguage(0, "French", "fra");
    EXPECT_EQ(title.audioTrackName(0), "English");
    EXPECT_EQ(title.audioTrackIsoName(0), "fra");
    title.setSubtitleLanguage(2, "French", "fra");
    EXPECT_EQ(title.subtitleTrackName(2), "French");
    EXPECT_EQ(title.subtitleTrackIsoName(2), "fra");

    // Held in a variable of its own because the move shifts the rows: afterwards index 2 is "two",
    // no longer this track.
    const auto third = title.subtitleTracks()[2];
    title.moveSubtitleToFront(third);
    EXPECT_EQ(subtitleNames(title), (QStringList{"French+", "one+", "two+"}));

    // Indexes from the user interface outside the table change and give nothing.
    for (qsizetype index : {qsizetype(-1), qsizetype(3), qsizetype(1) << 40}) {
        title.setSubtitleBurnState(index, true);
        title.renameSubtitleTrack("x", index);
        title.includeAudioTrack(false, index);
        EXPECT_EQ(title.subtitleTrackName(index), "");
        EXPECT_EQ(title.subtitleTrackType(index), "");
        EXPECT_FALSE(title.audioTrackIncluded(index));
    }
    // Looks at the valid rows again, where an edit with a bad index could have landed.
    EXPECT_EQ(subtitleNames(title), (QStringList{"French+", "one+", "two+"}));
    for (qsizetype i = 0; i < 3; ++i) EXPECT_FALSE(title.subtitleBurnState(i));

    title.setChapterMarkers({"Opening", "Ending"});
    title.setChapterMarkerTitle("Finale", 1);
    // Index 2 is one past the two markers: the call is ignored and the list does not grow.
    title.setChapterMarkerTitle("Nowhere", 2);
    EXPECT_EQ(title.chapterMarkers(), (QStringList{"Opening", "Finale"}));
    EXPECT_EQ(title.numberChapterMarkers(), 2);
}

}  // namespace
