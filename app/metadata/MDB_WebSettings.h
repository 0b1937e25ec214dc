// The web services of the look-ups and the settings a look-up reads for one of them
// (user defaults, the environment first where named): for the movie database
// "TMDb Base URL" (the service's version-3 address) and "TMDb API Key" or
// KELVANE_TMDB_API_KEY; for the XML TV database "TVDb Base URL" (the service's host) and
// "TVDb API Key" or KELVANE_TVDB_API_KEY; the time-outs of MDB_WebRequest. No key is
// built in, and a key is letters and digits only. Nothing here fails: problem() says
// why settings cannot be used, and scrubbed() keeps the key out of every logged text.
#pragma once

#include <QLatin1String>
#include <QString>
#include <QUrl>

#include <optional>

// A web service of the look-ups: its name in messages, the settings of its address and
// key, and whether the Preferences offer them (the movie database's, which every look-up
// asks; messages about another service name its settings instead).
struct MDB_WebService {
    const char* name;
    QLatin1String baseSetting;
    const char* defaultBase;
    QLatin1String keySetting;
    const char* keyVariable;
    bool inPreferences;

    static const MDB_WebService movieDatabase;
    static const MDB_WebService tvDatabase;
};

struct MDB_WebSettings {
    const MDB_WebService* service = &MDB_WebService::movieDatabase;
    QUrl base;
    QString apiKey;
    int connectTimeoutMs = 15000;
    int requestTimeoutMs = 60000;

    // Read from the environment and the user defaults.
    static MDB_WebSettings current(const MDB_WebService& service = MDB_WebService::movieDatabase);
    // A key is set and made of letters and digits only.
    bool keyUsable() const;
    // Why no request can be made with these settings; nothing when they are usable.
    std::optional<QString> problem() const;
    // `text` with the key, plain or escaped, replaced by "<key>".
    QString scrubbed(QString text) const;
};
