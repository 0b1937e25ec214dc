/*
 * Serves canned HTTP answers from a QTcpServer that lives on its own thread. Each socket gathers
 * bytes until a request head is complete, then serve() records the target, looks up the answer by
 * path and acts on its kind. Answers and recorded requests are shared with the test's thread under
 * _mutex. The server, its sockets and _held are touched on the server's thread alone, which other
 * threads reach through postAndWait.
 */
#include "TestWebServer.h"

#include "ThreadHandOver.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

TestWebServer::TestWebServer() {
    _context = new QObject;
    _context->moveToThread(&_thread);
    _thread.start();
    // Waiting here means _port is set before the constructor returns, so url() can read it without
    // the lock.
    ThreadHandOver::postAndWait(_context, [this] {
        _server = new QTcpServer(_context);
        _server->listen(QHostAddress::LocalHost);
        _port = _server->serverPort();
        QObject::connect(_server, &QTcpServer::newConnection, _server, [this] {
            while (QTcpSocket* socket = _server->nextPendingConnection()) {
                auto* head = new QByteArray;
                QObject::connect(socket, &QObject::destroyed, [head] { delete head; });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                    *head += socket->readAll();
                    // TCP may deliver the head in pieces; nothing is served until the blank line
                    // that ends it has come.
                    if (!head->contains("\r\n\r\n")) return;
                    const QByteArray request = *head;
                    head->clear();
                    serve(socket, request);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    });
}

TestWebServer::~TestWebServer() {
    // The server and its sockets go on their own thread; the bare context after it ends.
    ThreadHandOver::postAndWait(_context, [this] { delete _server; });
    _thread.quit();
    _thread.wait();
    delete _context;
}

void TestWebServer::set(const QString& path, Answer answer) {
    std::lock_guard<std::mutex> lock(_mutex);
    _answers.insert(path, std::move(answer));
}

QUrl TestWebServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_port).arg(path));
}

QStringList TestWebServer::requests() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests;
}

namespace {

int countOf(const QStringList& requests, const QString& path) {
    int n = 0;
    for (const QString& target : requests)
        if (target.section(QLatin1Char('?'), 0, 0) == path) ++n;
    return n;
}

}  // namespace

int TestWebServer::count(const QString& path) const { return countOf(requests(), path); }

void TestWebServer::serve(QTcpSocket* socket, const QByteArray& head) {
    // The second word of "GET /a?x=1 HTTP/1.1" is "/a?x=1", which is recorded whole, while the
    // answer is looked up under "/a".
    const QString target = QString::fromLatin1(head.split(' ').value(1));
    const QString path = target.section(QLatin1Char('?'), 0, 0);
    Answer answer{404, "{\"status_code\":34}", Kind::Normal};
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _requests.append(target);
        answer = _answers.value(path, answer);
    }
    switch (answer.kind) {
    case Kind::Hang: return;
    case Kind::Held: _held.insert(path, socket); return;
    case Kind::Drop: socket->abort(); return;
    case Kind::Trickle: {
        // At one byte every 20 ms the announced 100000000 would take some 23 days.
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n");
        auto* timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
        timer->start(20);
        return;
    }
    case Kind::Redirect:
        socket->write("HTTP/1.1 302 Found\r\nLocation: " + answer.body +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    case Kind::Normal: break;
    }
    TestWebServer::answer(socket, answer);
}

void TestWebServer::answer(QTcpSocket* socket, const Answer& answer) {
    socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\nContent-Type: application/json\r\n" +
                  "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" +
                  answer.body);
    socket->disconnectFromHost();
}

void TestWebServer::release(const QString& path) {
    Answer released;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        released = _answers.value(path);
        released.kind = Kind::Normal;
        _answers.insert(path, released);
    }
    // The answer is already Normal by now, so new requests are served directly. A request that
    // read Held just before the change also enters _held before this runs, because serve()
    // finishes first on the same thread. A socket whose client has gone is null in its QPointer
    // and is skipped.
    ThreadHandOver::postAndWait(_context, [this, path, released] {
        for (const QPointer<QTcpSocket>& socket : _held.values(path))
            if (socket) answer(socket, released);
        _held.remove(path);
    });
}
