// Tags written into a test's input file the plain way: the metadata library's writer on
// the file opened for modification, then the close that writes. The application's own
// saves go through TagFileWriter (stamp check, journal); tests use this to make tagged
// inputs and to check the writer itself. False when the file does not open or the close
// fails.
#pragma once

#include <MDB_Metadata.h>
#include <mp4lib/mp4lib.h>

#include <QFile>
#include <QString>

namespace kelvane::test {

inline bool writeTags(const MDB_Metadata& metadata, const QString& path, bool isTV) {
    MP4FileRef file = MP4Modify(QFile::encodeName(path).constData(), 0);
    if (!file) return false;
    metadata.writeMetadataToFile(file, isTV);
    return MP4Close(file, 0);
}

}  // namespace kelvane::test
