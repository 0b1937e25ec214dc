// A small HTTP/1.1 server on 127.0.0.1 for the web look-up tests, running on a thread of
// its own so that it answers whatever the test's main thread is doing. Answers are set
// per path (the query is ignored); an unknown path answers 404. Hooks make a path never
// answer, drop the connection, send a long body a byte at a time forever, redirect to
// the address given as the body, or hold the answer until the test releases it. Every request target (path and query)
// is recorded, and a test can wait for one to come in.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QMultiMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <mutex>

#include "eventLoop.h"

class QTcpServer;
class QTcpSocket;

class TestWebServer {
public:
    enum class Kind { Normal, Hang, Drop, Trickle, Redirect, Held };
    struct Answer {
        int status = 200;
        QByteArray body;
        Kind kind = Kind::Normal;
    };

    TestWebServer();
    ~TestWebServer();
    TestWebServer(const TestWebServer&) = delete;
    TestWebServer& operator=(const TestWebServer&) = delete;

    void set(const QString& path, Answer answer);
    void json(const QString& path, const QByteArray& body) { set(path, {200, body, Kind::Normal}); }
    // "http://127.0.0.1:<port>" followed by `path`.
    QUrl url(const QString& path = QString()) const;
    QStringList requests() const;
    int count(const QString& path) const;
    // Waits until a request for `path` came in, serving the event loop meanwhile (the
    // tests' one wait, tests/support/eventLoop.h); false, with a test failure, when the
    // wait's hang guard ends it.
    bool waitForRequest(const QString& path) const {
        return kelvane::test::waitUntil([&] { return count(path) > 0; }, "a request for " + path.toStdString());
    }
    // Answers the requests for `path` that are held (Kind::Held) and every later one
    // with the path's answer.
    void release(const QString& path);

private:
    void serve(class QTcpSocket* socket, const QByteArray& head);
    static void answer(class QTcpSocket* socket, const Answer& answer);

    QThread _thread;
    QObject* _context = nullptr;
    QTcpServer* _server = nullptr;
    quint16 _port = 0;
    // A standard one, not Qt's: ThreadSanitizer sees it whole.
    mutable std::mutex _mutex;
    QMap<QString, Answer> _answers;
    QStringList _requests;
    QMultiMap<QString, QPointer<QTcpSocket>> _held;  // only on the server's thread
};
