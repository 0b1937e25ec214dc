// The windows' picture cache: local files and web pictures arrive on the main thread
// after the asking call has returned; every kind of bad answer (broken bytes, a huge
// answer, a web page, a dropped connection, a picture claiming enormous dimensions, a
// server that never answers) gives a null picture, never a crash or a wait on the main
// thread; pictures are read once per address; local copies are named without any text
// of the address.
#include "ImageCache.h"
#include "TestWebServer.h"
#include "eventLoop.h"
#include "mediatest.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>

namespace {

QByteArray encoded(QSize size, const char* format, QColor colour = Qt::red) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBigEndian(QByteArray& bytes, int at, quint32 value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
}

// A well-formed PNG whose header claims `side` x `side` pixels but holds almost nothing.
QByteArray claimingPng(quint32 side) {
    QByteArray png = encoded(QSize(4, 4), "PNG");
    putBigEndian(png, 16, side);
    putBigEndian(png, 20, side);
    putBigEndian(png, 29, crc32(png.mid(12, 17)));
    return png;
}

class ImageCacheTest : public MediaTest {
protected:
    TestWebServer web;
    ImageCache cache;
    QImage loadNow(const QUrl& url, QSize bound = QSize()) {
        QImage result;
        bool answered = false;
        QObject context;
        cache.load(url, bound, &context, [&](const QImage& image) {
            result = image;
            answered = true;
        });
        // Never from inside the call.
        EXPECT_FALSE(answered);
        cache.waitForIdle();
        EXPECT_TRUE(answered);
        return result;
    }
};

TEST_F(ImageCacheTest, PicturesFromFilesAndTheWebWithinTheirBound) {
    web.set("/poster.jpg", {200, encoded(QSize(600, 900), "JPEG"), TestWebServer::Kind::Normal});
    const QImage full = loadNow(web.url("/poster.jpg"));
    EXPECT_EQ(full.size(), QSize(600, 900));
    const QImage fitted = loadNow(web.url("/poster.jpg"), QSize(120, 170));
    EXPECT_EQ(fitted.size(), QSize(113, 170));
    // Known now: no new request, and the picture is at hand.
    ImageCache::State state = ImageCache::State::Loading;
    EXPECT_FALSE(cache.image(web.url("/poster.jpg"), QSize(120, 170), 0, &state).isNull());
    EXPECT_EQ(state, ImageCache::State::Ready);
    EXPECT_EQ(web.count("/poster.jpg"), 2);

    const QString file = path("cover.png");
    QImage(QSize(30, 20), QImage::Format_RGB32).save(file);
    EXPECT_EQ(loadNow(QUrl::fromLocalFile(file)).size(), QSize(30, 20));
    // A new version of the same address is read again.
    QImage(QSize(40, 20), QImage::Format_RGB32).save(file);
    EXPECT_EQ(loadNow(QUrl::fromLocalFile(file)).size(), QSize(30, 20));
    QImage shown = cache.image(QUrl::fromLocalFile(file), QSize(), 2, &state);
    EXPECT_TRUE(shown.isNull());
    EXPECT_EQ(state, ImageCache::State::Loading);
    cache.waitForIdle();
    EXPECT_EQ(cache.image(QUrl::fromLocalFile(file), QSize(), 2, &state).size(), QSize(40, 20));
}

TEST_F(ImageCacheTest, BadAnswersGiveNoPicture) {
    using Kind = TestWebServer::Kind;
    const QByteArray png = encoded(QSize(200, 300), "PNG");
    struct Case {
        const char* what;
        TestWebServer::Answer answer;
    } cases[] = {
        {"broken", {200, png.left(png.size() / 3), Kind::Normal}},
        {"huge", {200, QByteArray(50 * 1024 * 1024, 'x'), Kind::Normal}},
        {"huge picture", {200, png + QByteArray(50 * 1024 * 1024, '\0'), Kind::Normal}},
        {"web page", {200, "<html><body>Not found</body></html>", Kind::Normal}},
        {"empty", {200, "", Kind::Normal}},
        {"dropped", {200, "", Kind::Drop}},
        {"missing", {404, "", Kind::Normal}},
        {"enormous dimensions", {200, claimingPng(100000), Kind::Normal}},
    };
    for (const Case& c : cases) {
        const QString where = QStringLiteral("/") + QString::fromLatin1(c.what).replace(u' ', u'-');
        web.set(where, c.answer);
        EXPECT_TRUE(loadNow(web.url(where)).isNull()) << c.what;
        ImageCache::State state = ImageCache::State::Loading;
        cache.image(web.url(where), QSize(), 0, &state);
        EXPECT_EQ(state, ImageCache::State::Failed) << c.what;
        bool answered = false;
        QObject context;
        cache.localCopy(web.url(where), &context, [&](const std::optional<QString>& local) {
            EXPECT_FALSE(local) << c.what;
            answered = true;
        });
        cache.waitForIdle();
        EXPECT_TRUE(answered) << c.what;
    }
    // A local file that is no picture (a video source, say) and one that is too large.
    const QString video = path("episode.mkv");
    QFile f(video);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'v'));
    f.close();
    EXPECT_TRUE(loadNow(QUrl::fromLocalFile(video)).isNull());
    cache.setMaxBytes(200);
    const QString big = path("big.png");
    QImage(QSize(400, 400), QImage::Format_RGB32).save(big);
    ASSERT_GT(QFileInfo(big).size(), 200);
    EXPECT_TRUE(loadNow(QUrl::fromLocalFile(big)).isNull());
}

TEST_F(ImageCacheTest, ASilentServerNeverHoldsTheMainThread) {
    set("Web Request Timeout", 300);
    set("Web Connect Timeout", 300);
    web.set("/hang.jpg", {200, "", TestWebServer::Kind::Hang});
    ImageCache::State state = ImageCache::State::Ready;
    // The call returns at once with nothing yet.
    EXPECT_TRUE(cache.image(web.url("/hang.jpg"), QSize(), 0, &state).isNull());
    EXPECT_EQ(state, ImageCache::State::Loading);
    cache.waitForIdle();
    cache.image(web.url("/hang.jpg"), QSize(), 0, &state);
    EXPECT_EQ(state, ImageCache::State::Failed);
    // Shutting down cancels a read in flight.
    set("Web Request Timeout", 600000);
    set("Web Connect Timeout", 600000);
    web.set("/hang2.jpg", {200, "", TestWebServer::Kind::Hang});
    ImageCache other;
    other.image(web.url("/hang2.jpg"));
    kelvane::test::waitUntil([&] { return web.count("/hang2.jpg") > 0; }, "the request for /hang2.jpg");
    other.shutdown();
}

TEST_F(ImageCacheTest, LocalCopiesAreNamedByAHashOfTheAddress) {
    web.set("/t/p/w500/odd%20name.png", {200, encoded(QSize(20, 30), "PNG"), TestWebServer::Kind::Normal});
    web.set("/a.jpg", {200, encoded(QSize(20, 30), "JPEG"), TestWebServer::Kind::Normal});
    QObject context;
    std::optional<QString> png, jpg, local;
    cache.localCopy(web.url("/t/p/w500/odd%20name.png"), &context, [&](const auto& l) { png = l; });
    cache.localCopy(web.url("/a.jpg"), &context, [&](const auto& l) { jpg = l; });
    const QString file = path("mine.png");
    QImage(QSize(5, 5), QImage::Format_RGB32).save(file);
    cache.localCopy(QUrl::fromLocalFile(file), &context, [&](const auto& l) { local = l; });
    cache.waitForIdle();
    ASSERT_TRUE(png) << web.requests().join(' ').toStdString();
    ASSERT_TRUE(jpg && local);
    EXPECT_EQ(QFileInfo(*png).path(), QFileInfo(tempDir).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(*png).fileName().startsWith("Poster-")) << png->toStdString();
    EXPECT_TRUE(png->endsWith(".png"));
    EXPECT_TRUE(jpg->endsWith(".jpeg") || jpg->endsWith(".jpg")) << jpg->toStdString();
    EXPECT_NE(*png, *jpg);
    EXPECT_EQ(QImage(*png).size(), QSize(20, 30));
    // A local picture is used where it is.
    EXPECT_EQ(*local, file);
}

}  // namespace
