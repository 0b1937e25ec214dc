// The rating ("iTunEXTC") and cast-and-crew ("iTunMOVI") item values: rating
// texts read into rows and written back, and cast lists written as XML
// property lists that plistutil reads, keeping keys of the list they replace.
#include "ratingCastItems.h"

#include "testsupport.h"

#include <gtest/gtest.h>

using namespace kelvane::muxer;
using namespace kelvane::test;

namespace {

// The annotation tells two kinds of unknown apart. "xx|Z|1|" has all its fields but no known row,
// so it gives row 95 with an empty annotation; "PG", "mpaa|PG" and the empty value lack fields and
// give row 95 with none at all. A fifth field is dropped: "one|two" reads as "one".
TEST(RatingItem, ReadIntoRowsAndAnnotations) {
    const struct {
        const char* value;
        int row;
        std::optional<std::string> annotation;
    } cases[] = {{"mpaa|PG-13|300|", 4, ""},    {"mpaa|R|400|Violence and language", 5, "Violence and language"},
                 {"us-tv|TV-14|500|", 13, ""},  {"de-tv|ab 12 Jahren|200|", 39, ""},
                 {"xx|Z|1|", 95, ""},           {"PG", 95, std::nullopt},
                 {"mpaa|PG", 95, std::nullopt}, {"mpaa|R|400|one|two", 5, "one"},
                 {"", 95, std::nullopt}};
    for (const auto& c : cases) {
        const RatingReading reading = readRatingValue(c.value);
        EXPECT_EQ(reading.row, c.row) << c.value;
        EXPECT_EQ(reading.annotation, c.annotation) << c.value;
    }
}

TEST(RatingItem, WrittenBackAsItWasRead) {
    // The last value belongs to no known row, so it can only come back unchanged because the raw
    // text is kept in m.rating beside the tags.
    for (const char* value : {"mpaa|PG-13|300|", "mpaa|R|400|Violence", "xx-tv|Z|999|note"}) {
        VXMetadata m;
        applyRatingValue(m, value);
        EXPECT_EQ(m.rating, value);
        EXPECT_EQ(ratingItemValue(m), value);
    }
    VXMetadata none;
    EXPECT_FALSE(ratingItemValue(none).has_value());  // no "Rating": every item goes
    none.setTag(int64_t(95), "Rating");
    EXPECT_FALSE(ratingItemValue(none).has_value());  // unknown without a raw value
    VXMetadata chosen;
    // Here no raw value was ever read, so the whole item is built from the tags: the label "TV-MA"
    // supplies "us-tv" and 600, and the annotation fills the last field.
    chosen.setTag(std::string("TV-MA"), "Rating");
    chosen.setTag(std::string("Strong language"), "Rating Annotation");
    EXPECT_EQ(ratingItemValue(chosen), "us-tv|TV-MA|600|Strong language");
    // Only "Rating" is replaced; the annotation set above stays and follows the "--" of row 0
    // directly, without any "|" separators.
    chosen.setTag(int64_t(0), "Rating");
    EXPECT_EQ(ratingItemValue(chosen), "--Strong language");
}

TEST(CastCrewItem, NamesSplitAtCommasFollowedByBlanks) {
    // Only a comma with a blank after it separates names, so "B,C" stays one name and joining with
    // ", " restores the same text.
    EXPECT_EQ(namesFromString("A, B,C"), (std::vector<std::string>{"A", "B,C"}));
    EXPECT_EQ(stringFromArray({"A", "B,C"}), "A, B,C");
    EXPECT_EQ(stringFromArray({}), "");
}

// The XML through plistutil to binary and back: what another reader makes of it.
std::string throughPlistutil(const std::string& xml) {
    const std::string dir = scratchDir();
    writeFile(dir + "/in.plist", xml);
    // The detour through the binary form makes plistutil parse the XML and write it anew, so the
    // returned text is its own formatting and not an echo of the input.
    auto toBinary = run("plistutil -i " + quote(dir + "/in.plist") + " -o " + quote(dir + "/bin.plist") + " -f bin");
    EXPECT_EQ(toBinary.status, 0) << toBinary.err;
    auto back = run("plistutil -i " + quote(dir + "/bin.plist") + " -f xml");
    EXPECT_EQ(back.status, 0) << back.err;
    return back.out;
}

TEST(CastCrewItem, WrittenAsAPropertyListThatPlistutilReads) {
    VXMetadata m;
    // "Ben Ćosić,Jr." has a comma without a blank and must end up as a single cast entry, with its
    // non-ASCII letters intact.
    m.setTag(std::string("Anna Berg, Ben Ćosić,Jr."), "Cast");
    m.setTag(std::string("Dora Director"), "Director");
    m.setTag(std::string("Big Studio"), "Studio");
    const auto xml = castCrewItemValue(m, std::nullopt);
    ASSERT_TRUE(xml.has_value());
    // rfind with position 0 can only match at the very start, which makes this a prefix test.
    EXPECT_EQ(xml->rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    EXPECT_NE(xml->find("<plist version=\"1.0\">"), std::string::npos);
    // Compared as one string, so the order of the keys, the tabs and the line breaks are all
    // fixed, and a key for a tag that is not set, such as producers, cannot slip in between.
    const std::string expectedBody =
        "<dict>\n"
        "\t<key>cast</key>\n\t<array>\n"
        "\t\t<dict>\n\t\t\t<key>name</key>\n\t\t\t<string>Anna Berg</string>\n\t\t</dict>\n"
        "\t\t<dict>\n\t\t\t<key>name</key>\n\t\t\t<string>Ben Ćosić,Jr.</string>\n\t\t</dict>\n"
        "\t</array>\n"
        "\t<key>directors</key>\n\t<array>\n"
        "\t\t<dict>\n\t\t\t<key>name</key>\n\t\t\t<string>Dora Director</string>\n\t\t</dict>\n"
        "\t</array>\n"
        "\t<key>studio</key>\n\t<string>Big Studio</string>\n"
        "</dict>\n";
    EXPECT_NE(xml->find(expectedBody), std::string::npos) << *xml;
    // The output must equal plistutil's own formatting byte for byte, so a change of indentation
    // or line breaks in the writer fails here even if the list still parses.
    EXPECT_EQ(throughPlistutil(*xml), *xml);

    // Read back into tags.
    VXMetadata read;
    ASSERT_TRUE(applyCastCrewValue(read, *xml));
    EXPECT_EQ(read.textForKey("Cast"), "Anna Berg, Ben Ćosić,Jr.");
    EXPECT_EQ(read.textForKey("Director"), "Dora Director");
    EXPECT_EQ(read.textForKey("Studio"), "Big Studio");
    // A key missing from the list must leave its tag unset, not set to an empty text.
    EXPECT_FALSE(read.tagsDict().contains("Producers"));
}

TEST(CastCrewItem, RewriteKeepsOtherKeysAndRemovesMissingOnes) {
    const std::string previous =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>producers</key><array><dict><key>name</key><string>Old Producer</string></dict></array>"
        "<key>studio</key><string>Old Studio</string>"
        "<key>asset-info</key><dict><key>flavor</key><string>hd</string></dict>"
        "</dict></plist>";
    VXMetadata m;
    // The only tag set, so the previous list's producers and studio have no tag behind them and
    // must go, while asset-info, which no tag stands for, is carried over.
    m.setTag(std::string("New Writer"), "Screenwriters");
    const auto xml = castCrewItemValue(m, std::string_view(previous));
    ASSERT_TRUE(xml.has_value());
    EXPECT_EQ(xml->find("producers"), std::string::npos);
    EXPECT_EQ(xml->find("Old Studio"), std::string::npos);
    EXPECT_NE(xml->find("<key>asset-info</key>"), std::string::npos);
    EXPECT_NE(xml->find("<string>New Writer</string>"), std::string::npos);
    EXPECT_EQ(throughPlistutil(*xml), *xml);

    // A previous value that does not parse: the file's items are left alone.
    EXPECT_FALSE(castCrewItemValue(m, std::string_view("<plist><dict><key>x")).has_value());
    // Nothing left: the items are removed.
    VXMetadata empty;
    // An empty string asks for removal and is not the same as no value, which leaves the items
    // alone; a result of nullopt would fail this comparison.
    EXPECT_EQ(castCrewItemValue(empty, std::nullopt), std::string());

    // One object takes both rejected inputs, so the last check shows that neither a malformed nor
    // an empty value left any tag behind.
    VXMetadata ignored;
    EXPECT_FALSE(applyCastCrewValue(ignored, "garbage"));
    EXPECT_FALSE(applyCastCrewValue(ignored, ""));
    EXPECT_TRUE(ignored.tagsDict().empty());
}

}  // namespace
