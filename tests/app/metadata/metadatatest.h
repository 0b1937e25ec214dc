// The metadata tests' fixture: every test runs with the source tree's resources and a
// fresh scratch home, so the user's files (defaults, device presets) start absent, and
// captures the library's log lines.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class MetadataTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString home;              // the scratch home folder
    QString path(const QString& relative) const { return home + QLatin1Char('/') + relative; }
    static void writeFile(const QString& path, const QByteArray& bytes);
    static QByteArray readFile(const QString& path);

    // Log lines of the category kelvane.metadata since the test began.
    static QStringList logLines();
};
