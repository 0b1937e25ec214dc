// The pipeline tests' fixture: every test runs with the source tree's resources, a fresh
// scratch home (so the user's defaults start as registered) and a temporary folder of
// its own under "Temp Directory".
#pragma once

// Readable failure messages for Qt's strings come with the metadata tests' fixture.
#include "metadatatest.h"
#include "scratchHome.h"

#include <gtest/gtest.h>

#include <QString>
#include <QVariant>

class MediaTest : public ::testing::Test {
protected:
    void SetUp() override;

    kelvane::test::ScratchHome scratch;
    QString home = QString::fromStdString(scratch.path());  // the scratch home folder
    QString tempDir;                                        // the application's temporary folder
    QString path(const QString& relative) const { return home + QLatin1Char('/') + relative; }
    // Sets a user default.
    static void set(const char* key, const QVariant& value);
};
