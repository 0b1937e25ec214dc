/*
 * Points the look-up settings at a local web server before each test and checks the log for the
 * test key afterwards. Between the two, a test starts look-ups and calls settle() before reading
 * what its listener recorded. The free functions supply hostile input: altered JSON records and
 * failing search answers.
 */
#include "webLookupTest.h"

#include <QJsonArray>

void WebLookupTest::SetUp() {
    MetadataTest::SetUp();
    qunsetenv("KELVANE_TMDB_API_KEY");
    qunsetenv("KELVANE_TVDB_API_KEY");
    MDB_Defaults::setValue("TMDb Base URL", web.url("/3").toString());
    MDB_Defaults::setValue("TMDb API Key", webTestKey);
    web.json("/3/configuration", webTestConfigurationOf(web));
}

void WebLookupTest::TearDown() {
    // Read before the base class tears down; EXPECT rather than ASSERT reports each leaking line
    // and still lets that teardown run.
    for (const QString& line : logLines()) EXPECT_FALSE(line.contains(webTestKey)) << line.toStdString();
    MetadataTest::TearDown();
}

void WebLookupTest::settle() {
    // The wait comes first, so that hand-overs posted by finishing look-ups are already queued
    // when the events below are delivered.
    MDB_WebLookup::waitForIdle();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QString tag(const MDB_Metadata& m, const char* name) { return m.getTag(name).value_or("<none>"); }

std::vector<QJsonObject> typeConfusions(const QJsonObject& record) {
    const QJsonValue confusions[] = {QJsonValue::Null,
                                     1,
                                     -2.5,
                                     "x",
                                     true,
                                     QJsonArray(),
                                     QJsonObject(),
                                     QJsonArray{1, "y"},
                                     QJsonArray{QJsonObject()},
                                     QJsonObject{{"name", 3}}};
    std::vector<QJsonObject> variants;
    for (const QString& key : record.keys()) {
        for (const QJsonValue& value : confusions) {
            QJsonObject changed = record;
            changed.insert(key, value);
            variants.push_back(changed);
            // Only objects are entered, not lists. {"id": 1, "images": {"a": 1, "b": 2}} gives 2 x
            // 10 outer and 2 x 10 inner variants, 40 in all. Some keep the original type, as "x"
            // does for a text, so not every variant is malformed.
            if (record.value(key).isObject()) {
                QJsonObject inner = record.value(key).toObject();
                for (const QString& innerKey : inner.keys()) {
                    QJsonObject deeper = inner;
                    deeper.insert(innerKey, value);
                    QJsonObject outer = record;
                    outer.insert(key, deeper);
                    variants.push_back(outer);
                }
            }
        }
    }
    return variants;
}

std::vector<TestWebServer::Answer> failingAnswers() {
    using Kind = TestWebServer::Kind;
    return {
        {500, "{}", Kind::Normal},
        {404, R"({"status_code": 34})", Kind::Normal},
        {200, R"({"results": [)", Kind::Normal},
        {200, "[1, 2]", Kind::Normal},
        {200, "", Kind::Normal},
        {200, R"({"results": {"id": 1}})", Kind::Normal},
        {200, R"({"results": [1, "x", null, []]})", Kind::Normal},
        {200, "", Kind::Drop},
        {200, QByteArray(17 * 1024 * 1024, ' '), Kind::Normal},
    };
}
