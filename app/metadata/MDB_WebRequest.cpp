/*
 * Makes one GET block its calling thread while still being bounded and cancellable. The load
 * checks thread and address, starts the request and waits in a nested event loop until the reply
 * finishes; timers, redirects, the size limit and a cancel end it early by aborting the reply,
 * which also finishes it. Flags set before each abort tell the reasons apart afterwards.
 * CancelState is the one object shared between threads: its mutex covers the pointer to the
 * running reply, which must be untracked before the reply is destroyed.
 */
#include "MDB_WebRequest.h"

#include "MDB_Defaults.h"
#include "MDB_Log.h"
#include "MDB_SettingsKeys.h"
#include "ThreadHandOver.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// A setting that is no number, zero or negative gives the fallback, so a bad entry cannot make
// requests end at once.
int timeoutSetting(QLatin1String key, int fallback) {
    bool ok = false;
    const int value = MDB_Defaults::value(key).toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

std::atomic<int> mainLoads{0};

// A load would wait for the network inside a nested event loop of the window's thread,
// which delivers other answers meanwhile: refused, and counted.
bool refusedOnMainThread(const QUrl& url) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return false;
    ++mainLoads;
    // The host alone: a path may carry a key.
    qCWarning(lcMetadata).noquote() << "A web request to" << url.host() << "on the main thread is refused.";
    Q_ASSERT_X(false, "MDB_WebRequest::load", "a web request on the main thread");
    return true;
}

bool isLoopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

namespace MDB_WebLookup {

// The flag is set before the lock is taken, and track reads it under the lock: either track sees
// the flag, or this call sees the reply. Posting under the lock holds up untrack, so the reply
// still exists when the abort is queued.
void CancelState::cancel() {
    _cancelled.store(true);
    std::lock_guard<std::mutex> lock(_mutex);
    // The reply lives on its look-up thread: it is aborted there.
    if (_reply) ThreadHandOver::post(_reply, [reply = _reply] { reply->abort(); });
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

}  // namespace MDB_WebLookup

MDB_WebRequest MDB_WebRequest::withSettings(const QUrl& url) {
    MDB_WebRequest request;
    request.url = url;
    request.connectTimeoutMs = timeoutSetting(MDB_SettingsKeys::WebConnectTimeout, request.connectTimeoutMs);
    request.requestTimeoutMs = timeoutSetting(MDB_SettingsKeys::WebRequestTimeout, request.requestTimeoutMs);
    return request;
}

// Plain HTTP would show keys and searches to the network: only to this machine.
bool MDB_WebRequest::isSafeAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopback(url.host())));
}

int MDB_WebRequest::mainThreadLoads() { return mainLoads.load(); }

std::optional<QByteArray> MDB_WebRequest::load(QString* failure, int* httpStatus) const {
    if (httpStatus) *httpStatus = 0;
    QString ignored;
    QString& why = failure ? *failure : ignored;
    why.clear();
    if (refusedOnMainThread(url)) {
        why = QStringLiteral("a web request on the main thread is refused");
        return std::nullopt;
    }
    // With secure off only the scheme is checked, so plain HTTP to any host passes.
    const QString scheme = url.scheme().toLower();
    if (secure ? !isSafeAddress(url) : (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        why = QStringLiteral("the address is refused");
        return std::nullopt;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // This time-out starts again with progress. A server sending a little every 10 s never reaches
    // 15000 ms; the timer below ends it at 60000 ms.
    request.setTransferTimeout(connectTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, secure ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                                          : QNetworkRequest::NoLessSafeRedirectPolicy);
    // Declared after the manager, so it is destroyed first: the manager owns its replies and would
    // otherwise delete this one a second time.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QByteArray bytes;
    bool tooLarge = false;
    bool timedOut = false;
    bool unsafeRedirect = false;
    QEventLoop loop;
    QTimer whole;
    whole.setSingleShot(true);
    QObject::connect(&whole, &QTimer::timeout, reply.get(), [&] {
        // Set before the abort, which finishes the reply with the same error as a cancel.
        timedOut = true;
        reply->abort();
    });
    if (secure) {
        // Under the user-verified policy a redirect waits for redirectAllowed, so each hop is
        // checked before it is followed.
        QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&](const QUrl& target) {
            if (isSafeAddress(target)) {
                emit reply->redirectAllowed();
            } else {
                unsafeRedirect = true;
                reply->abort();
            }
        });
    }
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        bytes += reply->readAll();
        // Checked per chunk, so an endless answer is cut off soon after the limit; exactly maxSize
        // bytes still pass.
        if (bytes.size() > maxSize) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!cancel || cancel->track(reply.get())) {
        whole.start(requestTimeoutMs);
        // A quit before exec has no effect: without this test a reply already finished would leave
        // the loop waiting.
        if (!reply->isFinished()) loop.exec();
        if (cancel) cancel->untrack();
    } else {
        reply->abort();
    }
    // An aborted or failed reply is closed: there is nothing left to read from it.
    if (!tooLarge && reply->isOpen()) bytes += reply->readAll();
    if (bytes.size() > maxSize) tooLarge = true;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (httpStatus) *httpStatus = status;
    // The reason stays empty here, which is how callers tell a cancel from a failure.
    if (cancel && cancel->cancelled()) return std::nullopt;
    // The flags come before the reply's error, since each abort looks like a cancelled operation.
    // The status comes before the error text: a 404 reads "HTTP status 404".
    if (tooLarge)
        why = QStringLiteral("answer larger than %1 bytes").arg(maxSize);
    else if (unsafeRedirect)
        why = QStringLiteral("redirected to a refused address");
    else if (timedOut)
        why = QStringLiteral("no answer within %1 ms").arg(requestTimeoutMs);
    else if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
        why = QStringLiteral("no progress within %1 ms").arg(connectTimeoutMs);
    else if (status != 200 && status != 0)
        why = QStringLiteral("HTTP status %1").arg(status);
    else if (reply->error() != QNetworkReply::NoError)
        why = reply->errorString();
    if (!why.isEmpty()) return std::nullopt;
    return bytes;
}
