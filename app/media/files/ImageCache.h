// Pictures for the windows (the browsers' cells, posters, poster thumbnails, backdrops),
// read away from the main thread from local files or the web and kept by address, so
// that a slow, broken or hostile answer never holds up the interface.
//
// Every read is bounded: at most maxBytes() of encoded bytes (a larger file is not read,
// a larger web answer is cut off), at most MaxPixels decoded pixels, and a picture asked
// for within a bound is decoded at that size. Web reads use the settings' time-outs
// (MDB_WebRequest); artwork carries no key, so plain HTTP is allowed.
//
// Failures are not thrown: an address that cannot be read, an answer past the limits,
// anything that does not decode as a picture, all give a null image (callers show the
// "MovieTicket" placeholder) or no local copy. A failure is remembered like a picture;
// a new version of an address reads it again.
//
// Threads: the interface is for the main thread; the answers (callbacks and the
// the listeners) come on the main thread from its event loop, never from inside
// the call that asked. Reads run on the cache's own pool of threads.
#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace MDB_WebLookup {
class CancelState;
}

class ImageCache : public QObject {
public:
    enum class State { Loading, Ready, Failed };
    static constexpr qint64 DefaultMaxBytes = qint64(20) << 20;
    static constexpr qint64 MaxPixels = 40'000'000;

    // The process-wide cache.
    static ImageCache& shared();

    explicit ImageCache(QObject* parent = nullptr);
    ~ImageCache() override;

    qint64 maxBytes() const { return m_maxBytes; }
    void setMaxBytes(qint64 bytes) { m_maxBytes = bytes; }

    // The key of a picture: its address, the bound it is decoded within and a version.
    static QString key(const QUrl& url, QSize bound = QSize(), quint64 version = 0);

    // The picture at `url` fitted within `bound` (an empty bound: its own size), when it
    // has been read; else a null image, and a read starts unless one runs. `state` tells
    // loading from failed.
    QImage image(const QUrl& url, QSize bound = QSize(), quint64 version = 0, State* state = nullptr);
    // Calls `done` on the main thread with the picture (null when it failed), after the
    // caller has returned even when the picture is known. Skipped when `context` is gone
    // (a null context counts as gone: give the object the answer belongs to).
    void load(const QUrl& url, QSize bound, QObject* context, std::function<void(const QImage&)> done,
              quint64 version = 0);
    // A local file with the encoded bytes of the picture at `url`: a local picture file
    // as it is, a web picture copied once into the temporary folder under a name made
    // from a hash of its address. Nothing when it cannot be read or does not decode.
    void localCopy(const QUrl& url, QObject* context, std::function<void(const std::optional<QString>&)> done);

    // Serves the event loop until no read runs and every answer has been handed out.
    void waitForIdle();
    // Forgets every picture and copy (reads that run still answer their callers).
    void clear();
    // Cancels the web reads that run, waits for every read to end and answers no more.
    // The shared cache does so when the application is about to quit; a program that
    // ends without the event loop's quit calls it before its application object goes.
    void shutdown();

    // Calls `arrived` on the main thread with the key of every picture (or failure)
    // that arrives from now on, until `context` is gone.
    void addListener(QObject* context, std::function<void(const QString& key)> arrived);

private:
    struct Entry {
        State state = State::Loading;
        QImage image;
    };
    void start(const QUrl& url, QSize bound, const QString& key);
    // Runs `read` on the pool with a cancel flag of its own, which shutdown() raises.
    void run(std::function<void(MDB_WebLookup::CancelState*)> read);
    void finished(const QString& key, const QImage& image);

    qint64 m_maxBytes = DefaultMaxBytes;
    QThreadPool m_pool;
    QCache<QString, Entry> m_images;
    QHash<QString, bool> m_loading;  // keys being read
    QHash<QString, QList<std::pair<QPointer<QObject>, std::function<void(const QImage&)>>>> m_waiting;
    QHash<QString, QString> m_copies;  // address -> local file
    QList<std::pair<QPointer<QObject>, std::function<void(const QString&)>>> m_listeners;
    int m_running = 0;
    std::atomic<bool> m_closing{false};
    std::mutex m_cancelMutex;
    std::set<std::shared_ptr<MDB_WebLookup::CancelState>> m_cancels;
};
