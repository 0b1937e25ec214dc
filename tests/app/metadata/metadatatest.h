// The metadata tests' fixture: every test runs with the source tree's resources and a
// fresh scratch home, so the user's files (defaults, device presets) start absent, and
// captures the library's log lines.
#pragma once

#include "scratchHome.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// A PNG picture of one colour, as a web server would answer it.
inline QByteArray pngOfColor(int width, int height, Qt::GlobalColor color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class MetadataTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    kelvane::test::ScratchHome scratch;
    QString home = QString::fromStdString(scratch.path());  // the scratch home folder
    QString path(const QString& relative) const { return home + QLatin1Char('/') + relative; }
    static void writeFile(const QString& path, const QByteArray& bytes);
    static QByteArray readFile(const QString& path);

    // Log lines of the category kelvane.metadata since the test began.
    static QStringList logLines();
};
