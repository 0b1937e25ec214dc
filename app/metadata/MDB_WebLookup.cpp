#include "MDB_WebLookup.h"

#include "MDB_Certifications.h"
#include "MDB_Common.h"
#include "MDB_Defaults.h"
#include "MDB_Log.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>
#include <QTimer>

namespace {

constexpr qsizetype maxAnswerSize = 16 * 1024 * 1024;
const char* const defaultBase = "https://api.themoviedb.org/3";

int timeoutSetting(const char* key, int fallback) {
    bool ok = false;
    const int value = MDB_Defaults::value(QLatin1String(key)).toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

bool isLoopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Plain HTTP would show the key to the network: only to this machine.
bool isSafeAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopback(url.host())));
}

}  // namespace

MDB_WebSettings MDB_WebSettings::current() {
    MDB_WebSettings settings;
    const QString base = MDB_Defaults::stringValue(QStringLiteral("TMDb Base URL"));
    settings.base = QUrl(base.isEmpty() ? QString::fromLatin1(defaultBase) : base);
    settings.apiKey = qEnvironmentVariable("KELVANE_TMDB_API_KEY");
    if (settings.apiKey.isEmpty()) settings.apiKey = MDB_Defaults::stringValue(QStringLiteral("TMDb API Key"));
    settings.connectTimeoutMs = timeoutSetting("Web Connect Timeout", settings.connectTimeoutMs);
    settings.requestTimeoutMs = timeoutSetting("Web Request Timeout", settings.requestTimeoutMs);
    return settings;
}

std::optional<QString> MDB_WebSettings::problem() const {
    if (apiKey.trimmed().isEmpty())
        return QStringLiteral("No API key for the movie database: set \"TMDb API Key\" in the defaults or "
                              "KELVANE_TMDB_API_KEY in the environment.");
    if (!isSafeAddress(base))
        return QStringLiteral("The movie database address %1 is refused: only HTTPS, or HTTP to this machine.")
            .arg(base.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
    return std::nullopt;
}

namespace MDB_WebLookup {

void CancelState::cancel() {
    _cancelled.store(true);
    std::lock_guard<std::mutex> lock(_mutex);
    // The reply lives on its look-up thread: it is aborted there.
    if (_reply) QMetaObject::invokeMethod(_reply, [reply = _reply] { reply->abort(); }, Qt::QueuedConnection);
}

bool CancelState::track(QNetworkReply* reply) {
    std::lock_guard<std::mutex> lock(_mutex);
    _reply = _cancelled.load() ? nullptr : reply;
    return _reply != nullptr;
}

void CancelState::untrack() {
    std::lock_guard<std::mutex> lock(_mutex);
    _reply = nullptr;
}

Session::Session(MDB_WebSettings settings, std::shared_ptr<CancelState> state)
    : _settings(std::move(settings)), _state(std::move(state)) {}

std::optional<QJsonObject> Session::get(const QString& path, const Query& query) {
    if (const auto problem = _settings.problem()) {
        if (!_reported) qCWarning(lcMetadata).noquote() << *problem;
        _reported = true;
        return std::nullopt;
    }
    if (_state->cancelled()) return std::nullopt;
    QUrl url = _settings.base;
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/'))) basePath.chop(1);
    url.setPath(basePath + path, QUrl::StrictMode);
    // The key is the first parameter, as the service expects.
    QString text = QStringLiteral("api_key=") + MDB_Common::urlEncode(_settings.apiKey);
    for (const auto& [key, value] : query) text += QLatin1Char('&') + key + QLatin1Char('=') + MDB_Common::urlEncode(value);
    url.setQuery(text, QUrl::StrictMode);
    const QString what = url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);

    const std::optional<QByteArray> bytes = load(url, what);
    if (!bytes) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCWarning(lcMetadata).noquote() << "The movie database's answer from" << what << "is not a JSON object.";
        return std::nullopt;
    }
    return document.object();
}

std::optional<QByteArray> Session::load(const QUrl& url, const QString& what) {
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(_settings.connectTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QByteArray bytes;
    bool tooLarge = false;
    bool timedOut = false;
    QEventLoop loop;
    QTimer whole;
    whole.setSingleShot(true);
    QObject::connect(&whole, &QTimer::timeout, reply.get(), [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&](const QUrl& target) {
        if (isSafeAddress(target))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        bytes += reply->readAll();
        if (bytes.size() > maxAnswerSize) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (_state->track(reply.get())) {
        whole.start(_settings.requestTimeoutMs);
        if (!reply->isFinished()) loop.exec();
        _state->untrack();
    } else {
        reply->abort();
    }
    if (!tooLarge) bytes += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (_state->cancelled()) return std::nullopt;
    QString failure;
    if (tooLarge)
        failure = QStringLiteral("answer larger than %1 bytes").arg(maxAnswerSize);
    else if (timedOut)
        failure = QStringLiteral("no answer within %1 ms").arg(_settings.requestTimeoutMs);
    else if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
        failure = QStringLiteral("no progress within %1 ms").arg(_settings.connectTimeoutMs);
    else if (status != 200 && status != 0)
        failure = QStringLiteral("HTTP status %1").arg(status);
    else if (reply->error() != QNetworkReply::NoError)
        failure = reply->errorString();
    if (failure.isEmpty()) return bytes;
    // Error texts may quote the address with its key.
    failure.replace(_settings.apiKey, QStringLiteral("<key>"));
    failure.replace(MDB_Common::urlEncode(_settings.apiKey), QStringLiteral("<key>"));
    qCWarning(lcMetadata).noquote() << "The movie database request" << what << "failed:" << failure;
    return std::nullopt;
}

std::optional<QJsonObject> configuration(const QString& className, Session& session) {
    static std::mutex mutex;
    static QMap<QString, QJsonObject> stored;
    // One fetch at a time, so that look-ups starting together ask once.
    std::lock_guard<std::mutex> lock(mutex);
    const QString key = className + QLatin1Char(' ') + session.base().toString();
    if (auto it = stored.constFind(key); it != stored.cend()) return *it;
    std::optional<QJsonObject> answer = session.get(QStringLiteral("/configuration"));
    if (answer) stored.insert(key, *answer);
    return answer;
}

ImageUrls::ImageUrls(const std::optional<QJsonObject>& configuration) {
    if (!configuration) return;
    const QJsonObject images = configuration->value(QLatin1String("images")).toObject();
    _base = images.value(QLatin1String("secure_base_url")).toString();
    for (const QJsonValue& v : images.value(QLatin1String("poster_sizes")).toArray())
        if (v.isString()) _posterSizes.append(v.toString());
    for (const QJsonValue& v : images.value(QLatin1String("backdrop_sizes")).toArray())
        if (v.isString()) _backdropSizes.append(v.toString());
}

std::optional<QUrl> ImageUrls::make(const QStringList& sizes, const QJsonValue& path, bool fullSize) const {
    if (_base.isEmpty() || sizes.isEmpty() || !path.isString()) return std::nullopt;
    return QUrl(_base + (fullSize ? sizes.last() : sizes.first()) + path.toString());
}

std::optional<QUrl> ImageUrls::poster(const QJsonValue& path, bool fullSize) const {
    return make(_posterSizes, path, fullSize);
}

std::optional<QUrl> ImageUrls::backdrop(const QJsonValue& path, bool fullSize) const {
    return make(_backdropSizes, path, fullSize);
}

QString translationAvailable(Session& session, const QString& kind, const QString& id, const QString& language) {
    if (!isRecordId(id)) return QString();
    const std::optional<QJsonObject> answer = session.get(QStringLiteral("/%1/%2/translations").arg(kind, id));
    if (!answer) return QString();
    bool english = false;
    for (const QJsonValue& entry : answer->value(QLatin1String("translations")).toArray()) {
        const QString code = entry.toObject().value(QLatin1String("iso_639_1")).toString();
        if (code == language) return language;
        english = english || code == QLatin1String("en");
    }
    return english ? QStringLiteral("en") : QString();
}

QStringList getGenres(Session& session, const QString& kind, const QString& language) {
    const std::optional<QJsonObject> answer =
        session.get(QStringLiteral("/genre/%1/list").arg(kind), {{QStringLiteral("language"), language}});
    return answer ? names(answer->value(QLatin1String("genres"))) : QStringList();
}

bool isRecordId(const QString& text) {
    if (text.isEmpty() || text.size() > 18) return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

bool present(const QJsonObject& record, const QString& key) {
    auto it = record.constFind(key);
    return it != record.constEnd() && !it->isNull() && !it->isUndefined();
}

std::optional<QString> idText(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    if (d < 0 || d > 9.0e15 || d != static_cast<double>(static_cast<qint64>(d))) return std::nullopt;
    return QString::number(static_cast<qint64>(d));
}

QStringList names(const QJsonValue& list) {
    QStringList result;
    for (const QJsonValue& element : list.toArray()) {
        const QJsonValue name = element.toObject().value(QLatin1String("name"));
        if (name.isString()) result.append(name.toString());
    }
    return result;
}

void chooseRating(MDB_Metadata& metadata, const QJsonObject& record, const QString& container, const QString& listKey,
                  const QString& ratingKey, const QString& country, bool tvRatings) {
    if (!present(record, container)) return;
    const QJsonObject ratings = record.value(container).toObject();
    if (!present(ratings, listKey)) {
        metadata.setTag(QStringLiteral(""), QStringLiteral("Rating"));
        return;
    }
    const QJsonArray entries = ratings.value(listKey).toArray();
    auto countryOf = [](const QJsonValue& entry) { return entry.toObject().value(QLatin1String("iso_3166_1")).toString(); };
    auto ratingOf = [&](const QJsonValue& entry) -> std::optional<QString> {
        const QJsonValue rating = entry.toObject().value(ratingKey);
        if (!rating.isString()) return std::nullopt;
        return rating.toString();
    };
    for (const QJsonValue& entry : entries) {
        if (countryOf(entry) != country) continue;
        if (const auto rating = ratingOf(entry))
            if (const auto code = MDB_Certifications::ratingCode(*rating, country)) {
                metadata.setTag(*code, QStringLiteral("Rating"));
                return;
            }
        break;
    }
    for (const QJsonValue& entry : entries) {
        const auto rating = ratingOf(entry);
        if (!rating) continue;
        if (const auto code = MDB_Certifications::ratingTranslate(*rating, countryOf(entry), country, tvRatings))
            metadata.setTag(*code, QStringLiteral("Rating"));
        return;
    }
}

namespace {

// A bounded pool: look-ups beyond its size wait their turn instead of each taking a thread.
QThreadPool& pool() {
    static QThreadPool* threads = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return *threads;
}

}  // namespace

void start(std::shared_ptr<CancelState> state, std::function<std::function<void()>(Session&)> work) {
    MDB_WebSettings settings = MDB_WebSettings::current();
    pool().start([state = std::move(state), settings = std::move(settings), work = std::move(work)] {
        Session session(settings, state);
        std::function<void()> deliver = work(session);
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        // The flag is read on the main thread, where cancel is called: after cancel
        // nothing arrives, even when the hand-over was queued already.
        QMetaObject::invokeMethod(
            app, [state, deliver = std::move(deliver)] {
                if (!state->cancelled()) deliver();
            },
            Qt::QueuedConnection);
    });
}

void waitForIdle() { pool().waitForDone(); }

}  // namespace MDB_WebLookup
