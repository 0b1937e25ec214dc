// The look-ups' services and settings; see MDB_WebSettings.h.
#include "MDB_WebSettings.h"

#include "MDB_Common.h"
#include "MDB_Defaults.h"
#include "MDB_SettingsKeys.h"
#include "MDB_WebRequest.h"

// Settings keep a pointer to these objects, and testService recognises the TV database by its
// address: pass the objects themselves, not copies.
const MDB_WebService MDB_WebService::movieDatabase{.name = "movie database",
                                                   .baseSetting = MDB_SettingsKeys::TMDbBaseURL,
                                                   .defaultBase = "https://api.themoviedb.org/3",
                                                   .keySetting = MDB_SettingsKeys::TMDbAPIKey,
                                                   .keyVariable = "KELVANE_TMDB_API_KEY",
                                                   .inPreferences = true};
// With inPreferences false, messages name the setting instead of a field in the Preferences.
const MDB_WebService MDB_WebService::tvDatabase{.name = "TV database",
                                                .baseSetting = MDB_SettingsKeys::TVDbBaseURL,
                                                .defaultBase = "https://thetvdb.com",
                                                .keySetting = MDB_SettingsKeys::TVDbAPIKey,
                                                .keyVariable = "KELVANE_TVDB_API_KEY",
                                                .inPreferences = false};

// Takes a snapshot for one look-up; start calls it before the work goes to the pool. Nothing is
// checked here: an unusable key or address is kept and reported by problem when the first request
// is made.
MDB_WebSettings MDB_WebSettings::current(const MDB_WebService& service) {
    MDB_WebSettings settings;
    settings.service = &service;
    const QString base = MDB_Defaults::stringValue(service.baseSetting);
    settings.base = QUrl(base.isEmpty() ? QString::fromLatin1(service.defaultBase) : base);
    // The environment wins over the stored setting. A variable set to nothing falls back to the
    // setting, but one holding a single blank does not, and is then reported as no key.
    settings.apiKey = qEnvironmentVariable(service.keyVariable);
    if (settings.apiKey.isEmpty()) settings.apiKey = MDB_Defaults::stringValue(service.keySetting);
    // Built only to read the two time-outs with their fallbacks; it is never sent.
    const MDB_WebRequest request = MDB_WebRequest::withSettings(settings.base);
    settings.connectTimeoutMs = request.connectTimeoutMs;
    settings.requestTimeoutMs = request.requestTimeoutMs;
    return settings;
}

// Must accept the same keys as problem: fetch concludes from a usable key that the address was
// what problem refused. Trimming serves the empty test only, so "abc1 " with its trailing blank is
// refused.
bool MDB_WebSettings::keyUsable() const {
    if (apiKey.trimmed().isEmpty()) return false;
    for (QChar c : apiKey)
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return false;
    return true;
}

// The key is judged before the address, so with both wrong the key is reported. Nothing returned
// means requests may go out.
std::optional<QString> MDB_WebSettings::problem() const {
    // Where the key is set: the field as the Preferences label it, else the setting.
    const QString where = service->inPreferences ? QStringLiteral("its \"API key\" in the Preferences (Web database)")
                                                 : QStringLiteral("\"%1\" in the defaults").arg(service->keySetting);
    if (apiKey.trimmed().isEmpty())
        return QStringLiteral("No API key for the %1: set %2 or %3 in the environment.")
            .arg(QLatin1String(service->name), where, QLatin1String(service->keyVariable));
    // The key goes into addresses, some services put it in the path.
    for (QChar c : apiKey)
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return QStringLiteral("The API key for the %1 is refused (only letters and digits): mend %2.")
                .arg(QLatin1String(service->name), where);
    if (!MDB_WebRequest::isSafeAddress(base))
        return QStringLiteral("The %1 address %2 is refused: only HTTPS, or HTTP to this machine.")
            .arg(QLatin1String(service->name), scrubbed(base.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
    return std::nullopt;
}

QString MDB_WebSettings::scrubbed(QString text) const {
    // An empty search text would match at every position and fill the line with marks.
    if (apiKey.isEmpty()) return text;
    text.replace(apiKey, QStringLiteral("<key>"));
    // The escaped form differs only for keys with characters outside letters and digits. Such keys
    // are refused, but can still stand in a configured address that gets logged.
    text.replace(MDB_Common::urlEncode(apiKey), QStringLiteral("<key>"));
    return text;
}
