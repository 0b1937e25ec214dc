// What the web look-ups of the movie database share: their settings, the requests with
// their time-outs, the bounded pool of look-up threads, the hand-over of results to the
// main thread, the controller interface that receives them, the stored service
// configuration, the translation check, the genre lists and the reading of records.
//
// Settings (user defaults, the environment first where named): "TMDb Base URL" (the
// service's version-3 address), "TMDb API Key" or KELVANE_TMDB_API_KEY (no key is built
// in), "Web Connect Timeout" (ms a request may make no progress, connecting included;
// 15000) and "Web Request Timeout" (ms for a whole request; 60000). Only HTTPS is
// spoken, plain HTTP only to loopback hosts, redirects only under the same rule.
//
// Failures are never thrown: a request that cannot be made (no key, a refused address),
// times out, is cancelled, answers other than 200, grows past 16 MiB or is not a JSON
// object gives no record, and a warning line in the log (category kelvane.metadata).
// The API key never appears in a log line: addresses are logged without their query and
// error texts are scrubbed of the key.
#pragma once

#include "MDB_Metadata.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class QNetworkReply;

// Receives the answers of a look-up, always on the main thread. A controller that starts
// a search implements searchComplete, one that starts a query queryComplete.
class MDB_TheMovieDbTvController {
public:
    virtual ~MDB_TheMovieDbTvController() = default;
    // One object per candidate in the service's order; empty when nothing was found or a
    // request failed.
    virtual void searchComplete(const std::vector<std::shared_ptr<MDB_Metadata>>& results) {}
    // The filled copy of the metadata handed to the query (unchanged when the query
    // failed); the caller applies it to its own object.
    virtual void queryComplete(MDB_Metadata& metadata) {}
    virtual void loadArtworkComplete() {}
};

struct MDB_WebSettings {
    QUrl base;
    QString apiKey;
    int connectTimeoutMs = 15000;
    int requestTimeoutMs = 60000;

    // Read from the environment and the user defaults.
    static MDB_WebSettings current();
    // Why no request can be made with these settings; nothing when they are usable.
    std::optional<QString> problem() const;
};

namespace MDB_WebLookup {

// The cancel flag of a client, shared with its running look-ups; cancelling also aborts
// the request in flight.
class CancelState {
public:
    bool cancelled() const { return _cancelled.load(); }
    void cancel();
    // Makes `reply` (of the calling look-up thread) the request that cancel aborts;
    // false when cancelled already.
    bool track(QNetworkReply* reply);
    void untrack();

private:
    std::atomic<bool> _cancelled{false};
    std::mutex _mutex;
    QNetworkReply* _reply = nullptr;
};

using Query = std::vector<std::pair<QString, QString>>;

// The requests of one look-up, made one after another on the calling thread.
class Session {
public:
    Session(MDB_WebSettings settings, std::shared_ptr<CancelState> state);
    // The JSON object answered for GET <base><path>?api_key=…&<query>; query values go
    // in percent-escaped. Nothing when the request fails.
    std::optional<QJsonObject> get(const QString& path, const Query& query = {});
    const QUrl& base() const { return _settings.base; }

private:
    std::optional<QByteArray> load(const QUrl& url, const QString& what);
    MDB_WebSettings _settings;
    std::shared_ptr<CancelState> _state;
    bool _reported = false;
};

// The stored configuration of a client class (the configuration request's answer),
// fetched by the first look-up of that class that finds none for the current base
// address; a failed fetch stores nothing, so the next look-up tries again.
std::optional<QJsonObject> configuration(const QString& className, Session& session);

// Image addresses from the configuration's "images": base + size name + path.
class ImageUrls {
public:
    explicit ImageUrls(const std::optional<QJsonObject>& configuration);
    std::optional<QUrl> poster(const QJsonValue& path, bool fullSize) const;
    std::optional<QUrl> backdrop(const QJsonValue& path, bool fullSize) const;

private:
    std::optional<QUrl> make(const QStringList& sizes, const QJsonValue& path, bool fullSize) const;
    QString _base;
    QStringList _posterSizes, _backdropSizes;
};

// The language to ask for when fetching a record ("tv" or "movie" with its id): the
// asked code when translated, else "en" when translated into English, else "".
QString translationAvailable(Session& session, const QString& kind, const QString& id, const QString& language);
// The genre names of "tv" or "movie" in a language; empty when the request fails.
QStringList getGenres(Session& session, const QString& kind, const QString& language);

// Record ids from files and tags go into request paths: only decimal digits pass.
bool isRecordId(const QString& text);
// A key with a value other than JSON null.
bool present(const QJsonObject& record, const QString& key);
// A record id as decimal text; nothing for anything but a whole number.
std::optional<QString> idText(const QJsonValue& value);
// The "name" of each element, in order.
QStringList names(const QJsonValue& list);

// Sets "Rating" from a record's rating list (`container` then `listKey`, each entry with
// "iso_3166_1" and `ratingKey`): the wanted country's rating when it has a code there,
// else the first rated entry translated into the wanted country.
void chooseRating(MDB_Metadata& metadata, const QJsonObject& record, const QString& container, const QString& listKey,
                  const QString& ratingKey, const QString& country, bool tvRatings);

// Runs `work` on the bounded pool of look-up threads; the function it returns runs on
// the main thread unless the state is cancelled by then.
void start(std::shared_ptr<CancelState> state, std::function<std::function<void()>(Session&)> work);
// Waits until no look-up thread is busy (their hand-overs may still be queued).
void waitForIdle();

}  // namespace MDB_WebLookup
