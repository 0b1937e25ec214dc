// One GET over the network, made on the calling thread while it waits in a local event
// loop: the request code that the web look-ups and the reading of web artwork share.
//
// A request is bounded: a time-out without progress (connecting included) and one for
// the whole request, both from the settings "Web Connect Timeout" and "Web Request
// Timeout" (ms; 15000 and 60000), and a size limit on the answer. A secure request goes
// only to HTTPS addresses, or plain HTTP to loopback hosts, and follows redirects only
// under the same rule; any other request follows redirects that are no less safe.
//
// Failures are not thrown: a refused address, a time-out, a cancel, a network error, an
// HTTP status other than 200 or an answer past the limit give no body and, for the
// caller's log line, a short reason (which may quote the address: callers scrub it).
//
// A load waits for the network: it runs on worker threads only (the look-up threads,
// the picture readers). On the application's main thread it is refused: an assertion in
// debug builds, else a failure ("a web request on the main thread is refused"), counted
// and logged, so that no path that would freeze the window goes unnoticed.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <mutex>
#include <optional>

class QNetworkReply;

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

}  // namespace MDB_WebLookup

struct MDB_WebRequest {
    QUrl url;
    int connectTimeoutMs = 15000;
    int requestTimeoutMs = 60000;
    qint64 maxSize = 16 * 1024 * 1024;
    bool secure = true;
    MDB_WebLookup::CancelState* cancel = nullptr;

    // A request for `url` with the time-outs of the settings.
    static MDB_WebRequest withSettings(const QUrl& url);
    // HTTPS, or plain HTTP to this machine.
    static bool isSafeAddress(const QUrl& url);

    // The body of a 200 answer; nothing when the request failed, with the reason in
    // `failure` (left empty when the request was cancelled) and the HTTP status that
    // came back in `status` (0 when no answer came).
    std::optional<QByteArray> load(QString* failure, int* status = nullptr) const;

    // The loads refused on the application's main thread since the program started.
    static int mainThreadLoads();
};
