// The requests of one look-up; see MDB_WebSession.h.
#include "MDB_WebSession.h"

#include "MDB_Common.h"
#include "MDB_Log.h"
#include "MDB_Utility.h"

#include <QJsonDocument>

namespace MDB_WebLookup {

// The state must not be null: fetch reads it without a test. The settings are the session's own
// copy, so a change made meanwhile does not reach a running look-up.
Session::Session(MDB_WebSettings settings, std::shared_ptr<CancelState> state)
    : _settings(std::move(settings)), _state(std::move(state)) {}

// The path must begin with a slash: base paths "/3" and "/3/" both give "/3/configuration". Strict
// mode takes path and query as already escaped, so escaped values are not escaped twice. A null
// query removes the "?" and any query the base had.
QUrl Session::address(const QString& path, const QString& query) const {
    QUrl url = _settings.base;
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/'))) basePath.chop(1);
    url.setPath(basePath + path, QUrl::StrictMode);
    url.setQuery(query.isEmpty() ? QString() : query, QUrl::StrictMode);
    return url;
}

// The first failure wins: a later one is often only its consequence, and the user is told of one.
// The texts are copied and scrubbed here, so the failure can outlive the session when it is handed
// to the main thread.
void Session::fail(MDB_LookupFailure::Kind kind) {
    if (_failure.kind != MDB_LookupFailure::None) return;
    _failure.kind = kind;
    _failure.service = QLatin1String(_settings.service->name);
    _failure.address = _settings.scrubbed(_settings.base.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
    _failure.setting = _settings.service->keySetting;
    _failure.inPreferences = _settings.service->inPreferences;
}

// Every service request passes through here. "Keyed" means bound to the service's settings, even
// where load adds no key itself; pictures pass false and skip the check of key and base address.
std::optional<QByteArray> Session::fetch(const QUrl& url, bool keyed) {
    if (const auto problem = keyed ? _settings.problem() : std::nullopt) {
        if (!_reported) qCWarning(lcMetadata).noquote() << *problem;
        _reported = true;
        // A refused address is one the service cannot be reached at.
        fail(_settings.keyUsable() ? MDB_LookupFailure::Unreachable : MDB_LookupFailure::NoKey);
        return std::nullopt;
    }
    // A cancelled look-up makes no further requests and records no failure.
    if (_state->cancelled()) return std::nullopt;
    // The time-outs come from the session's copy, so the settings are not read again for each
    // request.
    MDB_WebRequest request;
    request.url = url;
    request.connectTimeoutMs = _settings.connectTimeoutMs;
    request.requestTimeoutMs = _settings.requestTimeoutMs;
    // A bare pointer is enough: the session shares ownership of the state for as long as the load
    // runs.
    request.cancel = _state.get();
    if (!keyed) {
        request.maxSize = MDB_Utility::maxResourceSize;
        request.secure = false;
    }
    QString failure;
    int status = 0;
    // The status decides the kind below: 401 gives NoKey, 404 NotDatabase, and 0, as when
    // connecting times out, Unreachable. An answer that began with 200 but grew too large is
    // NotDatabase too. A cancel leaves the reason empty and records nothing.
    std::optional<QByteArray> bytes = request.load(&failure, &status);
    // A picture that cannot be had is only missing, as when the main thread reads one.
    if (!bytes && !failure.isEmpty() && keyed) {
        // The service refuses a wrong key with 401; any other answer but 200 is not the
        // database's (an error page of a proxy or of another server).
        fail(status == 401 ? MDB_LookupFailure::NoKey
             : status != 0 ? MDB_LookupFailure::NotDatabase
                           : MDB_LookupFailure::Unreachable);
        qCWarning(lcMetadata).noquote() << QStringLiteral("The %1 request").arg(QLatin1String(_settings.service->name))
                                        << _settings.scrubbed(url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo))
                                        << "failed:" << _settings.scrubbed(failure);
    }
    return bytes;
}

// Values are escaped, so a "&" or "=" in a title cannot split the query; names go in as they are
// and must need no escaping.
std::optional<QByteArray> Session::load(const QString& path, const Query& query) {
    QString text;
    for (const auto& [key, value] : query) {
        if (!text.isEmpty()) text += QLatin1Char('&');
        text += key + QLatin1Char('=') + MDB_Common::urlEncode(value);
    }
    return fetch(address(path, text));
}

// Other schemes, such as file, give nothing. A missing picture never becomes the session's
// failure, so it cannot make a search count as failed.
std::optional<QByteArray> Session::picture(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    return fetch(url, false);
}

Session::Answer Session::request(const QString& path, const Query& query) {
    // The key is the first parameter, as the service expects.
    QString text = QStringLiteral("api_key=") + MDB_Common::urlEncode(_settings.apiKey);
    for (const auto& [key, value] : query)
        text += QLatin1Char('&') + key + QLatin1Char('=') + MDB_Common::urlEncode(value);
    // Three results are possible: a failed request leaves loaded false; "[]" sets loaded but gives
    // no record and marks the session NotDatabase; "{}" gives a record that is empty.
    Answer answer;
    const std::optional<QByteArray> bytes = fetch(address(path, text));
    if (!bytes) return answer;
    answer.loaded = true;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        reportUnreadable(path, QStringLiteral("not a JSON object"));
    else
        answer.record = document.object();
    return answer;
}

// For answers that arrived with status 200 but do not parse. The address is rebuilt without a
// query, which leaves out api_key; scrubbing covers a key inside the path.
void Session::reportUnreadable(const QString& path, const QString& why) {
    fail(MDB_LookupFailure::NotDatabase);
    qCWarning(lcMetadata).noquote()
        << QStringLiteral("The %1's answer from").arg(QLatin1String(_settings.service->name))
        << _settings.scrubbed(address(path, QString()).toString(QUrl::RemoveUserInfo))
        << "cannot be read:" << _settings.scrubbed(why);
}

}  // namespace MDB_WebLookup

// The texts use %1 for the service and %2 for the address in either order. Both go in through one
// arg call, so a "%1" inside an address is not replaced in turn. None falls through both switches
// to the last line, the case where requests worked but nothing matched.
QString MDB_LookupFailure::text() const {
    // A service the Preferences do not offer is told by its settings.
    if (!inPreferences) {
        switch (kind) {
        case NoKey: return QStringLiteral("The %1 has no usable API key (\"%2\").").arg(service, setting);
        case Unreachable:
            return QStringLiteral(
                       "The %1 at %2 cannot be reached or does not answer: check its address and the network.")
                .arg(service, address);
        case NotDatabase:
            return QStringLiteral("The server at %2 does not answer as the %1 does: check its address.")
                .arg(service, address);
        case None: break;
        }
    }
    switch (kind) {
    case NoKey:
        // The field as the Preferences label it, on the service's row.
        return QStringLiteral("The %1 has no usable API key: set its \"API key\" in the Preferences (Web database).")
            .arg(service);
    case Unreachable:
        return QStringLiteral(
                   "The %1 at %2 cannot be reached or does not answer: check its address in the "
                   "Preferences (Web database) and the network.")
            .arg(service, address);
    case NotDatabase:
        return QStringLiteral(
                   "The server at %2 does not answer as the %1 does: check its address in the "
                   "Preferences (Web database).")
            .arg(service, address);
    case None: break;
    }
    return QStringLiteral("The web database found nothing under this name.");
}

namespace MDB_WebLookup {

// At most 18 digits, so an accepted id fits a signed 64-bit integer, whose largest value has 19.
// Signs, slashes and digits of other scripts are refused, so an id cannot add a path segment;
// leading zeros pass.
bool isRecordId(const QString& text) {
    if (text.isEmpty() || text.size() > 18) return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

}  // namespace MDB_WebLookup
