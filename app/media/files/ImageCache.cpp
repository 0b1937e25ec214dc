/*
 * Reads encoded pictures on a thread pool, decodes them within limits and hands the results to the
 * main thread. image() and load() share one path: start() marks the key as loading, run() gives
 * the read its cancel flag, and finished() stores the result, then answers the waiters and the
 * listeners. localCopy() also goes through run(), but keeps file paths instead of pictures. The
 * maps and m_running belong to the main thread; the pool's tasks touch only m_closing and, under
 * m_cancelMutex, m_cancels.
 */
#include "ImageCache.h"

#include "MDB_Utility.h"
#include "MDB_WebRequest.h"
#include "ThreadHandOver.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

namespace {

// The encoded bytes at `url`, at most `limit` of them; nothing when they cannot be read.
std::optional<QByteArray> readBounded(const QUrl& url, qint64 limit, MDB_WebLookup::CancelState* cancel) {
    if (MDB_Utility::isWebAddress(url)) {
        MDB_WebRequest request = MDB_WebRequest::withSettings(url);
        request.maxSize = limit;
        request.secure = false;
        request.cancel = cancel;
        return request.load(nullptr);
    }
    // An address without a scheme counts as a plain file path; another scheme leaves the path
    // empty and reads nothing.
    const QString path = url.isLocalFile() ? url.toLocalFile() : (url.scheme().isEmpty() ? url.path() : QString());
    if (path.isEmpty()) return std::nullopt;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > limit) return std::nullopt;
    // One byte more than the limit is asked for, so a file that grew after the size check is
    // noticed and refused rather than cut short.
    QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > limit) return std::nullopt;
    return bytes;
}

// The picture of `bytes` within `bound`, decoded only when its size is known and no
// larger than `maxPixels`; also its format name.
QImage decodeBounded(const QByteArray& bytes, QSize bound, QByteArray* format = nullptr) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // The size is asked for before the pixels are decoded, so an oversized picture costs no pixel
    // memory. The product is taken in 64 bits: 50000 x 50000 would overflow an int. 8000 x 5000 is
    // exactly the limit and still passes.
    if (!full.isValid() || full.isEmpty() || qint64(full.width()) * full.height() > ImageCache::MaxPixels)
        return QImage();
    if (format) *format = reader.format();
    // Pictures are only ever made smaller. A very flat one can round to nothing: 4000 x 10 within
    // 100 x 100 scales to 100 x 0, which expandedTo lifts to 100 x 1.
    if (bound.isValid() && !bound.isEmpty() && (full.width() > bound.width() || full.height() > bound.height()))
        reader.setScaledSize(full.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

}  // namespace

ImageCache& ImageCache::shared() {
    static ImageCache cache;
    // Set up once, on the first call; without an application object at that moment, no quit hook
    // is made later either.
    static const bool bound = [] {
        if (QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &cache,
                             [] { cache.shutdown(); });
        return true;
    }();
    (void)bound;
    return cache;
}

// Costs are counted in KiB, as in finished(): 128 << 10 is 131072 KiB, or 128 MiB of decoded
// pictures.
ImageCache::ImageCache(QObject* parent) : QObject(parent), m_images(128 << 10) { m_pool.setMaxThreadCount(4); }

ImageCache::~ImageCache() { shutdown(); }

void ImageCache::shutdown() {
    // Raised before the flags are walked. A task that registers after the walk sees m_closing in
    // run() and cancels itself; one that registered earlier is in the set. The lock is released
    // before the wait, because ending tasks need it to remove their flags.
    m_closing = true;
    {
        std::lock_guard<std::mutex> lock(m_cancelMutex);
        for (const auto& cancel : m_cancels) cancel->cancel();
    }
    ThreadHandOver::waitForDone(m_pool);
}

void ImageCache::run(std::function<void(MDB_WebLookup::CancelState*)> read) {
    auto cancel = std::make_shared<MDB_WebLookup::CancelState>();
    {
        std::lock_guard<std::mutex> lock(m_cancelMutex);
        if (m_closing) cancel->cancel();
        m_cancels.insert(cancel);
    }
    ThreadHandOver::start(m_pool, [this, cancel, read = std::move(read)] {
        read(cancel.get());
        std::lock_guard<std::mutex> lock(m_cancelMutex);
        m_cancels.erase(cancel);
    });
}

QString ImageCache::key(const QUrl& url, QSize bound, quint64 version) {
    return url.toString(QUrl::FullyEncoded) + QLatin1Char('\n') + QString::number(bound.width()) + QLatin1Char('x') +
           QString::number(bound.height()) + QLatin1Char('\n') + QString::number(version);
}

QImage ImageCache::image(const QUrl& url, QSize bound, quint64 version, State* state) {
    const QString k = key(url, bound, version);
    // A remembered failure is found here too, so asking again for a broken address starts no new
    // read while its entry is kept.
    if (const Entry* entry = m_images.object(k)) {
        if (state) *state = entry->state;
        return entry->image;
    }
    if (state) *state = State::Loading;
    if (!m_loading.contains(k)) start(url, bound, k);
    return QImage();
}

void ImageCache::load(const QUrl& url, QSize bound, QObject* context, std::function<void(const QImage&)> done,
                      quint64 version) {
    const QString k = key(url, bound, version);
    if (const Entry* entry = m_images.object(k)) {
        // Copied now, as the cache may throw the entry away before the queued call runs.
        const QImage image = entry->image;
        QPointer<QObject> guard(context);
        QMetaObject::invokeMethod(
            this,
            [guard, image, done = std::move(done)] {
                if (guard) done(image);
            },
            Qt::QueuedConnection);
        return;
    }
    // Callers that ask for a key while it is being read join this list and share the one read.
    m_waiting[k].append({QPointer<QObject>(context), std::move(done)});
    if (!m_loading.contains(k)) start(url, bound, k);
}

void ImageCache::addListener(QObject* context, std::function<void(const QString&)> arrived) {
    m_listeners.append({QPointer<QObject>(context), std::move(arrived)});
}

void ImageCache::start(const QUrl& url, QSize bound, const QString& k) {
    m_loading.insert(k, true);
    ++m_running;
    // Copied on the main thread, because m_maxBytes is a plain integer that the pool must not read
    // while it is being set.
    const qint64 limit = m_maxBytes;
    run([this, url, bound, k, limit](MDB_WebLookup::CancelState* cancel) {
        QImage image;
        // Leaving here posts nothing, so m_running stays raised; waitForIdle() therefore also
        // stops on m_closing.
        if (m_closing) return;
        if (const auto bytes = readBounded(url, limit, cancel); bytes && !m_closing)
            image = decodeBounded(*bytes, bound);
        ThreadHandOver::post(this, [this, k, image] { finished(k, image); });
    });
}

void ImageCache::finished(const QString& k, const QImage& image) {
    --m_running;
    m_loading.remove(k);
    auto* entry = new Entry{image.isNull() ? State::Failed : State::Ready, image};
    // The cache owns the entry from here and may delete it at once to stay within its budget, so
    // the code below uses `image`, not `entry`. A 1000 x 1500 picture of 4 bytes a pixel costs
    // 5859; a failure costs 1.
    m_images.insert(k, entry, int(std::max<qint64>(1, image.sizeInBytes() >> 10)));
    // Taken out before the calls, so a callback may ask for the same key again without disturbing
    // this loop.
    const auto waiting = m_waiting.take(k);
    for (const auto& [context, done] : waiting)
        if (context) done(image);
    m_listeners.removeIf([](const auto& listener) { return listener.first.isNull(); });
    // A copy, since a listener may add another while the loop runs.
    const auto listeners = m_listeners;
    for (const auto& [context, arrived] : listeners)
        if (context) arrived(k);
}

void ImageCache::localCopy(const QUrl& url, QObject* context, std::function<void(const std::optional<QString>&)> done) {
    const QString address = url.toString(QUrl::FullyEncoded);
    QPointer<QObject> guard(context);
    auto answer = [this, guard, done = std::move(done)](std::optional<QString> local) {
        QMetaObject::invokeMethod(
            this,
            [guard, done, local] {
                if (guard) done(local);
            },
            Qt::QueuedConnection);
    };
    // The file is looked for each time, as a copy in a temporary folder may have been removed
    // since.
    if (const auto known = m_copies.constFind(address); known != m_copies.constEnd() && QFileInfo::exists(*known)) {
        answer(*known);
        return;
    }
    QString folder = MDB_Utility::temporaryDirectory();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::tempPath();
    const qint64 limit = m_maxBytes;
    ++m_running;
    run([this, url, address, folder, limit, answer](MDB_WebLookup::CancelState* cancel) {
        std::optional<QString> local;
        if (m_closing) return;
        if (const auto bytes = readBounded(url, limit, cancel); bytes && !m_closing) {
            QByteArray format;
            // Checked whole (within the bounds) before anything is kept.
            if (!decodeBounded(*bytes, QSize(), &format).isNull()) {
                if (url.isLocalFile()) {
                    local = url.toLocalFile();
                } else {
                    // No text of the address goes into the name: a hash of it and the
                    // picture's own format.
                    const QByteArray hash =
                        QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha1).toHex();
                    const QString name =
                        QStringLiteral("Poster-%1.%2")
                            .arg(QString::fromLatin1(hash.left(20)),
                                 format.isEmpty() ? QStringLiteral("img") : QString::fromLatin1(format));
                    const QString target = QDir(folder).filePath(name);
                    QSaveFile file(target);
                    // QSaveFile puts the file under its final name only on commit, so a failed
                    // write leaves no half picture there.
                    if (file.open(QIODevice::WriteOnly) && file.write(*bytes) == bytes->size() && file.commit())
                        local = target;
                }
            }
        }
        ThreadHandOver::post(this, [this, address, local, answer] {
            --m_running;
            // Only successes are remembered; after a failure the next call reads the address
            // again.
            if (local) m_copies.insert(address, *local);
            answer(local);
        });
    });
}

void ImageCache::waitForIdle() {
    // The count drops in hand-overs that run on this thread, so waiting for the pool alone would
    // never end the loop: each round waits briefly, then serves the events.
    while (m_running > 0 && !m_closing) {
        ThreadHandOver::waitForDone(m_pool, 10);
        QCoreApplication::sendPostedEvents(this);
        QCoreApplication::processEvents();
    }
    // The answers queued by the last hand-overs.
    QCoreApplication::sendPostedEvents(this);
}

// m_loading and m_waiting stay, so a read still running puts its picture into the emptied cache
// when it ends.
void ImageCache::clear() {
    m_images.clear();
    m_copies.clear();
}
