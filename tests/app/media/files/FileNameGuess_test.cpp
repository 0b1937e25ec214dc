// The series a file directly in a dropped folder is given: the folder's name whenever
// the file's own name agrees with it (case, blanks, punctuation and a trailing year set
// aside, or one holding the other), the file's own only where the two plainly differ
// (a folder of unrelated downloads).
#include "EncodeBrowserController.h"
#include "FileNameGuess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace filenameguesstest {

TEST(FileNameGuessSeries, AFileInAFolderKeepsTheFoldersNameUnlessTheyPlainlyDiffer) {
    const struct Case {
        const char* folder;
        const char* file;
        const char* series;  // the walk's series: the folder's name or the file's own
    } cases[] = {
        {"Doctor Who (2005)", "Doctor.Who.S01E01.mkv", "Doctor Who (2005)"},
        {"Harbour Lights", "HarbourLights.S01E02.mkv", "Harbour Lights"},
        {"Harbour Lights", "harbour_lights_s01e03.mkv", "Harbour Lights"},
        {"Harbour Lights", "Harbour.Lights.2014.S01E04.mkv", "Harbour Lights"},
        {"The Wire", "Wire.S02E01.mkv", "The Wire"},
        {"Doctor Who", "Doctor Who (2005) S02E02.mkv", "Doctor Who"},
        {"Downloads", "Harbour.Lights.S01E05.mkv", "Harbour Lights"},
        {"Harbour Lights", "Blue.Harbour.S01E06.mkv", "Blue Harbour"},
        {"Doctor Who (2005)", "Torchwood.S01E01.mkv", "Torchwood"},
        {"2005", "Doctor.Who.S01E01.mkv", "Doctor Who"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + "/" + c.file);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString folder = home.path() + "/" + c.folder;
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + "/" + c.file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        const auto walked = EncodeBrowserController::walkSeries(folder);
        ASSERT_EQ(walked.size(), 1);
        const QString series = walked[0].series.isEmpty() ? QString(c.folder) : walked[0].series;
        EXPECT_EQ(series, QString(c.series));
    }
}

}  // namespace filenameguesstest
