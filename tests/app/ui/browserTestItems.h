// A small list of browser items for the windows' tests, standing in for the media
// items: titles, poster files made at test time, and item statuses.
#pragma once

#include "MovieBrowserItem.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTemporaryDir>

#include <vector>

namespace kelvane::uitest {

struct TestItem : MovieBrowserItem {
    QString title;
    QString path;
    quint64 version = 1;
    int status = -1;  // the media item's status; -1: none
    QString imageTitle() const override { return title; }
    QString imagePath() const override { return path; }
    quint64 imageVersion() const override { return version; }
};

struct TestItems : MovieBrowserSource {
    std::vector<TestItem> items;
    int count() const override { return int(items.size()); }
    const MovieBrowserItem* itemAt(int i) const override { return &items.at(size_t(i)); }
    std::optional<MDI_Media::Status> statusAt(int i) const override {
        const int status = items.at(size_t(i)).status;
        return status < 0 ? NoStatus : std::optional(MDI_Media::Status(status));
    }
    bool moveItems(const QList<int>& rows, int destination) override {
        std::vector<TestItem> moving, rest;
        int before = 0;
        for (int i = 0; i < count(); ++i) {
            if (rows.contains(i)) {
                moving.push_back(items[size_t(i)]);
                if (i < destination) ++before;
            } else {
                rest.push_back(items[size_t(i)]);
            }
        }
        rest.insert(rest.begin() + (destination - before), moving.begin(), moving.end());
        items = rest;
        return true;
    }
    std::vector<QString> titles() const {
        std::vector<QString> t;
        for (const auto& i : items) t.push_back(i.title);
        return t;
    }
};

// A poster of `size` in `dir`: a colour, a frame and the number, as PNG.
inline QString makePoster(const QTemporaryDir& dir, int number, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(number * 29 % 360, 150, 200));
    QPainter p(&image);
    p.setPen(QPen(Qt::white, 6));
    p.drawRect(image.rect().adjusted(8, 8, -8, -8));
    p.setFont(QFont(QStringLiteral("Sans"), size.height() / 5, QFont::Bold));
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(number));
    p.end();
    const QString path = dir.filePath(QStringLiteral("poster-%1.png").arg(number));
    image.save(path);
    return path;
}

}  // namespace kelvane::uitest
