// The look-ups' services and settings; see MDB_WebSettings.h.
#include "MDB_WebSettings.h"

#include "MDB_Common.h"
#include "MDB_Defaults.h"
#include "MDB_SettingsKeys.h"
#include "MDB_WebRequest.h"

const MDB_WebService MDB_WebService::movieDatabase{"movie database", MDB_SettingsKeys::TMDbBaseURL,
                                                   "https://api.themoviedb.org/3", MDB_SettingsKeys::TMDbAPIKey,
                                                   "KELVANE_TMDB_API_KEY"};
const MDB_WebService MDB_WebService::tvDatabase{"TV database", MDB_SettingsKeys::TVDbBaseURL, "https://thetvdb.com",
                                                MDB_SettingsKeys::TVDbAPIKey, "KELVANE_TVDB_API_KEY"};

MDB_WebSettings MDB_WebSettings::current(const MDB_WebService& service) {
    MDB_WebSettings settings;
    settings.service = &service;
    const QString base = MDB_Defaults::stringValue(service.baseSetting);
    settings.base = QUrl(base.isEmpty() ? QString::fromLatin1(service.defaultBase) : base);
    settings.apiKey = qEnvironmentVariable(service.keyVariable);
    if (settings.apiKey.isEmpty()) settings.apiKey = MDB_Defaults::stringValue(service.keySetting);
    const MDB_WebRequest request = MDB_WebRequest::withSettings(settings.base);
    settings.connectTimeoutMs = request.connectTimeoutMs;
    settings.requestTimeoutMs = request.requestTimeoutMs;
    return settings;
}

bool MDB_WebSettings::keyUsable() const {
    if (apiKey.trimmed().isEmpty()) return false;
    for (QChar c : apiKey)
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return false;
    return true;
}

std::optional<QString> MDB_WebSettings::problem() const {
    if (apiKey.trimmed().isEmpty())
        return QStringLiteral("No API key for the %1: set \"%2\" in the defaults or %3 in the environment.")
            .arg(QLatin1String(service->name), service->keySetting, QLatin1String(service->keyVariable));
    // The key goes into addresses, some services put it in the path.
    for (QChar c : apiKey)
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return QStringLiteral("The API key for the %1 (\"%2\") is refused: only letters and digits.")
                .arg(QLatin1String(service->name), service->keySetting);
    if (!MDB_WebRequest::isSafeAddress(base))
        return QStringLiteral("The %1 address %2 is refused: only HTTPS, or HTTP to this machine.")
            .arg(QLatin1String(service->name), scrubbed(base.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
    return std::nullopt;
}

QString MDB_WebSettings::scrubbed(QString text) const {
    if (apiKey.isEmpty()) return text;
    text.replace(apiKey, QStringLiteral("<key>"));
    text.replace(MDB_Common::urlEncode(apiKey), QStringLiteral("<key>"));
    return text;
}
