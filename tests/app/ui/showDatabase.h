// What the window tests that run the encode queue set up around it: a quick device
// preset for HandBrakeCLI, the settings that make a plain run (one SD rendition, no
// passthrough, no iTunes), and the web database on 127.0.0.1 answering for the series
// "Show Name" (id 100, genre "Drama", one poster of `posterColour`) and its season 1
// episodes 1 ("The First One") and 2 ("The Second One").
#pragma once

#include "../media/handbrake.h"
#include "TestWebServer.h"

#include <MDB_Defaults.h>
#include <MDB_Devices.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace kelvane::uitest {

inline const QColor posterColour(40, 110, 140);

// A 200x300 PNG of `posterColour`.
inline QByteArray posterPng() {
    QImage image(200, 300, QImage::Format_RGB32);
    image.fill(posterColour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The user's presets with "Test" (the quick device) added, chosen for both renditions;
// one rendition, no passthrough, no move into iTunes, no instructions.
inline void useQuickDevice() {
    QVariantMap store = MDB_Devices::defaultDevices();
    store.insert("Devices", store.value("Devices").toStringList() << "Test");
    store.insert("Test", handbrake::quickDevice());
    ASSERT_TRUE(MDB_Devices::createUserFile(store));
    MDB_Defaults::setValue("Primary Device", "Test");
    MDB_Defaults::setValue("Secondary Device", "Test");
    MDB_Defaults::setValue("HD-SD", false);
    MDB_Defaults::setValue("Passthru Video", false);
    MDB_Defaults::setValue("Add iTunes", false);
    MDB_Defaults::setValue("Hide Instructions", true);
    MDB_Defaults::setValue("Language Region", "en-US");
}

// `web` answers as the movie database for "Show Name", and the settings point at it.
inline void serveShowName(TestWebServer& web) {
    MDB_Defaults::setValue("TMDb Base URL", web.url("/3").toString());
    MDB_Defaults::setValue("TMDb API Key", "0123456789abcdef0123456789abcdef");
    web.json("/3/configuration",
             QByteArray(R"({"images": {"secure_base_url": ")") + web.url("/img/").toString().toUtf8() +
                 R"(", "poster_sizes": ["w92", "w154", "original"], "backdrop_sizes": ["original"]}})");
    for (const char* size : {"w92", "w154", "w300", "w500", "original"})
        web.set(QString("/img/%1/p1.png").arg(size), {200, posterPng(), TestWebServer::Kind::Normal});
    web.json("/3/search/tv", R"({"page": 1, "results": [
        {"id": 100, "name": "Show Name", "first_air_date": "2020-01-01", "poster_path": "/p1.png"}]})");
    web.json("/3/tv/100/translations", R"({"translations": [{"iso_639_1": "en"}]})");
    web.json("/3/tv/100", R"({"id": 100, "name": "Show Name", "first_air_date": "2020-01-01",
        "genres": [{"name": "Drama"}], "overview": "A show.", "poster_path": "/p1.png",
        "content_ratings": {"results": [{"iso_3166_1": "US", "rating": "TV-14"}]},
        "seasons": [{"season_number": 1, "episode_count": 8}],
        "images": {"posters": [{"file_path": "/p1.png"}], "backdrops": []}})");
    web.json("/3/tv/100/season/1", R"({"id": 1001})");
    web.json("/3/tv/100/season/1/episode/1",
             R"({"id": 901, "name": "The First One", "air_date": "2020-01-01", "overview": "One."})");
    web.json("/3/tv/100/season/1/episode/2",
             R"({"id": 902, "name": "The Second One", "air_date": "2020-01-08", "overview": "Two."})");
}

}  // namespace kelvane::uitest
