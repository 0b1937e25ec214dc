#include "OutputDecoder.h"

#include <gtest/gtest.h>

namespace {

QString decodeInPieces(const QByteArray& bytes, const std::vector<qsizetype>& cuts,
                       int encoding = OutputDecoder::UTF8) {
    OutputDecoder decoder(encoding);
    QString text;
    qsizetype at = 0;
    for (qsizetype cut : cuts) {
        text += decoder.decode(QByteArrayView(bytes).sliced(at, cut - at));
        at = cut;
    }
    text += decoder.decode(QByteArrayView(bytes).sliced(at));
    return text + decoder.finish();
}

}  // namespace

// However the bytes are cut into chunks, the text is the same as decoding them whole,
// valid or not: nothing is dropped, each bad byte is one U+FFFD.
TEST(OutputDecoder, ChunkBoundariesDoNotChangeTheText) {
    const QChar bad(0xFFFD);
    struct Case {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"Scanning title 1 of 1", "Scanning title 1 of 1"},
        {"/media/Fi\xcc\x88lm \xc3\xa9t\xc3\xa9.mkv", QString::fromUtf8("/media/Fi\xcc\x88lm \xc3\xa9t\xc3\xa9.mkv")},
        {"\xe2\x82\xac \xf0\x9f\x8e\xac\n", QString::fromUtf8("\xe2\x82\xac \xf0\x9f\x8e\xac\n")},
        {"a\xff\xfe"
         "b",
         QString("a") + bad + bad + "b"},  // never valid
        {"a\x80"
         "b",
         QString("a") + bad + "b"},  // lone continuation
        {"a\xc3"
         "b",
         QString("a") + bad + "b"},                               // lead without continuation
        {"frames 12\xe2\x82", QString("frames 12") + bad + bad},  // cut short at the end
        {"\xc0\xaf", QString(bad) + bad},                         // overlong "/"
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeInPieces(c.bytes, {}), c.text) << c.bytes.toStdString();
        for (qsizetype cut = 0; cut <= c.bytes.size(); ++cut)
            EXPECT_EQ(decodeInPieces(c.bytes, {cut}), c.text) << c.bytes.toStdString() << " cut at " << cut;
        std::vector<qsizetype> every;
        for (qsizetype i = 1; i < c.bytes.size(); ++i) every.push_back(i);
        EXPECT_EQ(decodeInPieces(c.bytes, every), c.text) << c.bytes.toStdString() << " byte by byte";
    }
}

// A character split across chunks is held back and delivered whole with the next chunk.
TEST(OutputDecoder, SplitCharacterIsHeldBack) {
    OutputDecoder decoder(OutputDecoder::ASCII);  // ASCII output decodes as UTF-8
    EXPECT_EQ(decoder.decode("a\xc3"), "a");
    EXPECT_EQ(decoder.decode("\xa9"
                             "b"),
              QString::fromUtf8("\xc3\xa9"
                                "b"));
    EXPECT_EQ(decoder.finish(), QString());
}

TEST(OutputDecoder, Latin1MapsEachByte) {
    EXPECT_EQ(decodeInPieces("caf\xe9", {3}, OutputDecoder::Latin1), QString::fromUtf8("caf\xc3\xa9"));
}
