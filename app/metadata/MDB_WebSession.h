// The requests of one web look-up, made one after another on the calling thread with
// the settings of one service (MDB_WebSettings). Only HTTPS is spoken, plain HTTP only
// to loopback hosts (MDB_WebRequest's rules).
//
// Failures are never thrown: a request that cannot be made (no key, a refused address),
// times out, is cancelled, answers other than 200 or grows past 16 MiB yields no data;
// an answer that is not a JSON object gives no record; both leave a warning line in the
// log (category kelvane.metadata), the settings' problem only once per session. A key
// never appears in a log line: addresses are logged without their query and every text
// is scrubbed of the key.
#pragma once

#include "MDB_LookupListener.h"
#include "MDB_WebRequest.h"
#include "MDB_WebSettings.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace MDB_WebLookup {

using Query = std::vector<std::pair<QString, QString>>;

// The requests of one look-up, made one after another on the calling thread.
class Session {
public:
    Session(MDB_WebSettings settings, std::shared_ptr<CancelState> state);

    // What a JSON request gave: whether it yielded data at all (a failed request does
    // not), and the record when the data is a JSON object.
    struct Answer {
        bool loaded = false;
        std::optional<QJsonObject> record;
    };
    // GET <base><path>?api_key=…&<query>; query values go in percent-escaped.
    Answer request(const QString& path, const Query& query = {});
    // The record alone: nothing when the request failed or its answer does not parse.
    std::optional<QJsonObject> get(const QString& path, const Query& query = {}) { return request(path, query).record; }
    // The bytes answered for GET <base><path>?<query> (no key is added; a service that
    // wants it in the path puts key() there). Nothing when the request fails.
    std::optional<QByteArray> load(const QString& path, const Query& query = {});
    // The bytes of a picture at a full http(s) address (no key is added; plain HTTP is
    // allowed, as artwork carries none), within the session's time-outs and the size
    // limit of MDB_Utility::readResource. Nothing when the request fails (not logged).
    std::optional<QByteArray> picture(const QUrl& url);
    // A warning line that the answer from `path` cannot be read, and why; the session's
    // failure becomes "not the database's answer" unless it has one already.
    void reportUnreadable(const QString& path, const QString& why);
    // Why the first failed request of the session failed (kind None when none did, or
    // when it was cancelled): what the user is told of a search that found nothing.
    const MDB_LookupFailure& failure() const { return _failure; }

    const QUrl& base() const { return _settings.base; }
    const QString& key() const { return _settings.apiKey; }

private:
    QUrl address(const QString& path, const QString& query) const;
    std::optional<QByteArray> fetch(const QUrl& url, bool keyed = true);
    void fail(MDB_LookupFailure::Kind kind);
    MDB_WebSettings _settings;
    MDB_LookupFailure _failure;
    std::shared_ptr<CancelState> _state;
    bool _reported = false;
};

// Record ids from files and tags go into request paths: only decimal digits pass.
bool isRecordId(const QString& text);

}  // namespace MDB_WebLookup
