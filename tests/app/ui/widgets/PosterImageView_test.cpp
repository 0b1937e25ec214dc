// The editors' poster well: clicks and drops reach its delegate (a file dropped gives
// its file address, a web link the link, plain text is refused), pictures from the web
// show when they arrive and a broken or huge answer shows the "MovieTicket" drawing; a
// PNG or JPEG dropped and taken by the item becomes the cover of the file the pipeline
// tags.
#include "PosterArtwork.h"
#include "PosterImageView.h"
#include "posterTestSupport.h"
#include "uiTestSupport.h"
#include "eventLoop.h"

#include <QMimeData>
#include <QTest>

using namespace kelvane::uitest;

namespace {

// Stands in for an editor and only takes notes: it never hands the view a picture, so a change in
// the view's image after a drop would be the view's own doing.
struct PosterRecorder : PosterImageViewDelegate {
    QList<QUrl> drops;
    int downs = 0, ups = 0;
    void imageViewMouseDown(QMouseEvent*, PosterImageView*) override { ++downs; }
    void imageViewMouseUp(QMouseEvent*, PosterImageView*) override { ++ups; }
    void imageViewDrop(const QUrl& url, PosterImageView*) override { drops << url; }
};

// Plays both halves of a drag at the middle of the view. sendEvent delivers at once, so the
// delegate has been called by the time this returns, and the events and `data` need to live no
// longer than the call.
bool drop(PosterImageView& view, const QMimeData& data) {
    const QPoint at(view.width() / 2, view.height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    // Qt sends a drop only to a widget that took the drag enter, so a refusal here ends the drag
    // and the delegate hears nothing.
    if (!enter.isAccepted()) return false;
    QDropEvent event(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
    return event.isAccepted();
}

using PosterImageViewTest = PosterTest;

TEST_F(PosterImageViewTest, ClicksAndDropsGoToTheDelegate) {
    PosterImageView view;
    PosterRecorder recorder;
    view.setDelegate(&recorder);
    view.resize(200, 300);
    view.show();
    view.assignFromResource("MovieTicket");
    const QImage ticket = view.image();
    EXPECT_FALSE(ticket.isNull());
    // An unknown name must leave the earlier picture standing, not blank the well.
    view.assignFromResource("no such image");
    EXPECT_EQ(view.image(), ticket);
    QTest::mouseClick(&view, Qt::LeftButton);
    EXPECT_EQ(recorder.downs, 1);
    EXPECT_EQ(recorder.ups, 1);

    QMimeData files;
    // The web link comes first on purpose: the delegate must still get the local file, so the
    // choice does not follow the order of the list.
    files.setUrls({QUrl("https://example.test/a.jpg"), QUrl::fromLocalFile(home + "/poster.png")});
    EXPECT_TRUE(drop(view, files));
    QMimeData link;
    link.setUrls({QUrl("http://127.0.0.1/poster.jpg")});
    EXPECT_TRUE(drop(view, link));
    QMimeData text;
    text.setText("just words");
    EXPECT_FALSE(drop(view, text));
    // Three drops, two entries: the refused text adds none.
    EXPECT_EQ(recorder.drops,
              (QList<QUrl>{QUrl::fromLocalFile(home + "/poster.png"), QUrl("http://127.0.0.1/poster.jpg")}));
    // The view leaves its picture to the delegate.
    EXPECT_EQ(view.image(), ticket);
}

TEST_F(PosterImageViewTest, WebPicturesArriveAndBadOnesShowTheTicket) {
    web.set("/good.png", {200, posterBytes(3, QSize(200, 300), "PNG"), TestWebServer::Kind::Normal});
    // 50 * 1024 * 1024 is 52,428,800 bytes of 0xFF, sent with status 200 but no picture.
    web.set("/huge.jpg", {200, QByteArray(50 * 1024 * 1024, '\xFF'), TestWebServer::Kind::Normal});
    // A real JPEG cut after 300 bytes, so its header is right but its data ends early.
    web.set("/broken.jpg", {200, posterBytes(3, QSize(200, 300), "JPEG").left(300), TestWebServer::Kind::Normal});
    web.set("/page.jpg", {200, "<html></html>", TestWebServer::Kind::Normal});
    PosterImageView view;
    view.resize(200, 300);
    view.show();
    const QImage ticket = UiResources::image("MovieTicket");
    view.assignFromURL(web.url("/good.png"));
    // Asked before any waiting: the view must count as loading as soon as assignFromURL returns.
    EXPECT_TRUE(view.isLoading());
    ImageCache::shared().waitForIdle();
    EXPECT_FALSE(view.isLoading());
    EXPECT_EQ(view.image().size(), QSize(200, 300));
    screenshot(&view, "poster-well-web");
    // The last address was never given to the server, so it stands for a failed request.
    for (const char* bad : {"/huge.jpg", "/broken.jpg", "/page.jpg", "/missing.jpg"}) {
        // Puts a 20x30 picture in the well first; otherwise the drawing left by the previous round
        // would satisfy the checks below.
        view.assignFromImage(QImage::fromData(posterBytes(1, QSize(20, 30), "PNG")));
        view.assignFromURL(web.url(bad));
        ImageCache::shared().waitForIdle();
        EXPECT_EQ(view.image().size(), ticket.size()) << bad;
        EXPECT_EQ(view.image().pixel(100, 40), ticket.pixel(100, 40)) << bad;
    }
    screenshot(&view, "poster-well-broken");
    // A picture assigned while an earlier address is read wins.
    view.assignFromURL(web.url("/good.png?again"));
    // At 30x45 it cannot be mistaken for the 200x300 picture still on its way.
    const QImage mine = QImage::fromData(posterBytes(9, QSize(30, 45), "PNG"));
    view.assignFromImage(mine);
    // Gives the overtaken request time to finish; compared earlier, the images would match even if
    // a late answer could still replace this one.
    ImageCache::shared().waitForIdle();
    EXPECT_EQ(view.image(), mine);
}

TEST_F(PosterImageViewTest, DroppedPngOrJpegBecomesTheFilesCover) {
    for (const char* format : {"PNG", "JPEG"}) {
        const QString file = home + "/dropped." + QString::fromLatin1(format).toLower();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(posterBytes(5, QSize(300, 450), format));
        // Closing flushes the bytes to disk before the drop has the file read.
        f.close();
        auto item = std::make_shared<MDI_TvShow>();
        item->setName("Dropped");
        PosterImageView view;
        // The editors' part: a drop gives the item its artwork and the well the picture.
        struct Taker : PosterImageViewDelegate {
            std::shared_ptr<MDI_TvShow> item;
            bool done = false, taken = false;
            void imageViewDrop(const QUrl& url, PosterImageView* sender) override {
                // The result comes through a callback that uses both this delegate and the view,
                // so both must live until `done` is set.
                PosterArtwork::setFromURL(item, url, sender, [this, sender](bool ok) {
                    taken = ok;
                    done = true;
                    if (ok) sender->assignFromImage(item->getPoster());
                });
            }
        } taker;
        taker.item = item;
        view.setDelegate(&taker);
        view.resize(200, 300);
        view.show();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        EXPECT_TRUE(drop(view, data));
        // Waits for `done`, not `taken`, so a refused picture ends the wait too and fails on the
        // next line.
        kelvane::test::waitUntil([&] { return taker.done; });
        EXPECT_TRUE(taker.taken) << format;
        // The picture keeps its own 300x450 although the well is 200x300.
        EXPECT_EQ(view.image().size(), QSize(300, 450));
        const Cover cover = writeAndReadCover(*item, QStringLiteral("Dropped-%1").arg(format));
        // "covr" is the MP4 atom that holds cover art.
        EXPECT_TRUE(cover.listing.find("covr") != std::string::npos) << cover.listing;
        ASSERT_FALSE(cover.picture.isNull()) << format;
        EXPECT_EQ(cover.picture.size(), QSize(300, 450));
    }
}

}  // namespace
