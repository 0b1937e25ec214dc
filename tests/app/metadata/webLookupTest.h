// What the web look-up tests share: our HTTP server with the movie database's
// configuration, the settings pointing at it with a test key (checked absent from every
// log line), a controller that records the answers and the thread they arrived on, and
// the type-confused variants of a JSON record.
#pragma once

#include "MDB_Defaults.h"
#include "MDB_LookupListener.h"
#include "MDB_WebPool.h"
#include "TestWebServer.h"
#include "metadatatest.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QThread>

#include <optional>
#include <vector>

inline const char* const webTestKey = "0123456789abcdef0123456789abcdef";

inline const QByteArray webTestConfiguration = R"({"images": {"secure_base_url": "https://image.test/t/p/",
    "poster_sizes": ["w92", "w154", "original"], "backdrop_sizes": ["w300", "original"]}})";
// The same sizes with the pictures on our server, as the tests' server answers the
// configuration (queries fetch pictures, and tests never leave this machine).
inline QByteArray webTestConfigurationOf(const TestWebServer& web) {
    return QByteArray(R"({"images": {"secure_base_url": ")") + web.url("/t/p/").toString().toUtf8() +
           R"(", "poster_sizes": ["w92", "w154", "original"], "backdrop_sizes": ["w300", "original"]}})";
}
// The address of a picture on our server under that configuration, like "w92/p.jpg".
inline QUrl webTestImage(const TestWebServer& web, const char* sizeAndPath) {
    return web.url(QStringLiteral("/t/p/") + QLatin1String(sizeAndPath));
}

// Records the answers and the thread they arrived on; `Queried` is the metadata class
// that the client's queries hand over.
template <class Queried>
struct Recorder : MDB_LookupListener {
    int calls = 0;
    bool onMainThread = true;
    std::vector<std::shared_ptr<MDB_Metadata>> results;
    std::optional<Queried> queried;
    MDB_LookupFailure failure;
    void note() {
        ++calls;
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    void searchComplete(const std::vector<std::shared_ptr<MDB_Metadata>>& r) override {
        note();
        results = r;
        failure = {};
    }
    void searchFailed(const MDB_LookupFailure& f) override {
        searchComplete({});
        failure = f;
    }
    void queryComplete(MDB_Metadata& m) override {
        note();
        queried = dynamic_cast<Queried&>(m);
    }
};

class WebLookupTest : public MetadataTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Lets every look-up end and its hand-over run.
    static void settle();

    TestWebServer web;
};

// A tag's text, "<none>" when absent.
QString tag(const MDB_Metadata& m, const char* name);

// The record with each key in turn, and each key one level down, given values of
// other types (null, numbers, text, lists, objects).
std::vector<QJsonObject> typeConfusions(const QJsonObject& record);

// Answers of a search that give no results: error statuses, malformed, truncated,
// empty and type-confused JSON, a dropped connection and an answer past the size limit.
std::vector<TestWebServer::Answer> failingAnswers();
