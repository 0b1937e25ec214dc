// What the poster tests share: a scratch home with a temporary folder, a TV item whose
// poster candidates are served by our web server on 127.0.0.1, posters made at test
// time, a poster chosen in an editor's poster chooser as the user does, and the cover art that AtomicParsley finds in
// an .m4v made with ffmpeg after the pipeline has written the item's tags into it.
#pragma once

#include "EditorSheets.h"
#include "ImageCache.h"
#include "MDB_Defaults.h"
#include "MDI_TvShow.h"
#include "PipelineTagWriter.h"
#include "PosterPanelController.h"
#include "TestWebServer.h"
#include "UiResources.h"
#include "scratchHome.h"
#include "testsupport.h"
#include "uiTestSupport.h"
#include "ui_PosterPanelController.h"

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace kelvane::uitest {

// A poster of `size`: a colour and a number, encoded as `format`.
inline QByteArray posterBytes(int number, QSize size, const char* format) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(number * 47 % 360, 170, 210));
    QPainter p(&image);
    p.setPen(QPen(Qt::white, 4));
    p.drawRect(image.rect().adjusted(6, 6, -6, -6));
    p.setFont(QFont(QStringLiteral("Sans"), size.height() / 4, QFont::Bold));
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(number));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Clicks an editor's poster well and, in the poster chooser of `sheets` that opens,
// the poster at `index` (-1: none) once the thumbnails are read, then Close; a picture
// of the chooser is saved as `shot` when named. True when the chooser is what opened;
// the chosen poster has been read when this returns.
inline bool choosePoster(EditorSheets& sheets, QWidget* well, int index, const QString& shot = {}) {
    bool opened = false;
    whenModalOpens([&](QWidget* modal) {
        PosterPanelController* panel = sheets.posterPanel();
        opened = modal == panel;
        if (index >= 0) {
            ImageCache::shared().waitForIdle();
            QApplication::processEvents();
            const QRect cell = panel->ui->imageBrowser->rectForCellAtIndex(index).toRect();
            QTest::mouseClick(panel->ui->imageBrowser->viewport(), Qt::LeftButton, {}, cell.center());
        }
        if (!shot.isEmpty()) screenshot(panel, shot);
        QTest::mouseClick(panel->ui->closeBtn, Qt::LeftButton);
    });
    QTest::mouseClick(well, Qt::LeftButton);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    ImageCache::shared().waitForIdle();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    return opened;
}

class PosterTest : public ::testing::Test {
protected:
    std::optional<kelvane::test::ScratchHome> scratch;
    QString home;
    TestWebServer web;
    void SetUp() override {
        scratch.emplace();
        home = QString::fromStdString(scratch->path());
        QDir().mkpath(home + "/tmp");
        MDB_Defaults::setValue("Temp Directory", home + "/tmp");
        ImageCache::shared().clear();
    }
    void TearDown() override { ImageCache::shared().waitForIdle(); }

    // A TV item offering `count` posters from the server: thumbnails "/w92/<n>.jpg",
    // full size "/original/<n>.jpg" (n from 1); `answers` replaces a thumbnail's answer.
    std::shared_ptr<MDI_TvShow> itemWithPosters(int count, const QMap<int, TestWebServer::Answer>& answers = {}) {
        auto item = std::make_shared<MDI_TvShow>();
        item->setName("Poster Show");
        QList<QUrl> thumbs, full;
        for (int n = 1; n <= count; ++n) {
            const QString thumb = QStringLiteral("/w92/%1.jpg").arg(n),
                          original = QStringLiteral("/original/%1.jpg").arg(n);
            web.set(thumb,
                    answers.value(n, {200, posterBytes(n, QSize(92, 138), "JPEG"), TestWebServer::Kind::Normal}));
            web.set(original, {200, posterBytes(n, QSize(400, 600), "JPEG"), TestWebServer::Kind::Normal});
            thumbs << web.url(thumb);
            full << web.url(original);
        }
        item->getMetadata().setArtworkThumbURLs(thumbs);
        item->getMetadata().setArtworkFullsizeURLs(full);
        item->getMetadata().setArtworkFromIndex(-1);
        return item;
    }

    // Writes the item's tags into a fresh copy of an ffmpeg-made .m4v and answers what
    // AtomicParsley says of its cover art, and the extracted picture.
    struct Cover {
        std::string listing;
        QImage picture;
    };
    Cover writeAndReadCover(MDI_Media& item, const QString& name) {
        const QString source = QString::fromStdString(
            kelvane::test::fixture("poster_cover_episode.m4v",
                                   "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=1 "
                                   "-c:v libx264 -preset ultrafast -f mp4 {out}"));
        const QString out = home + "/" + name + ".m4v";
        QFile::remove(out);
        EXPECT_TRUE(QFile::copy(source, out));
        QFile::setPermissions(out, QFile::ReadOwner | QFile::WriteOwner);
        item.setOutPath(out);
        PipelineTagWriter::write(item, true);
        EXPECT_EQ(item.status(), MDI_Media::TagsWritten) << item.warnings().toStdString();
        Cover cover;
        cover.listing = kelvane::test::run("AtomicParsley " + kelvane::test::quote(out.toStdString()) + " -t").out;
        // AtomicParsley writes "<name>_artwork_1.<type>" beside the file.
        const QString extracted = home + "/" + name;
        kelvane::test::run("cd " + kelvane::test::quote(home.toStdString()) + " && AtomicParsley " +
                           kelvane::test::quote((name + ".m4v").toStdString()) + " -E");
        for (const char* ext : {"_artwork_1.jpg", "_artwork_1.png"})
            if (QFile::exists(extracted + ext)) cover.picture = QImage(extracted + ext);
        return cover;
    }
};

}  // namespace kelvane::uitest
