/*
 * Keeps the list of files still to be removed and copies it to RunFolder after changes; what is
 * still listed at destruction is removed too.
 */
#include "FileLedger.h"

#include "MediaLog.h"

#include "RunFolder.h"

#include <utility>

FileLedger::~FileLedger() {
    if (!_files.isEmpty()) playBack("unfinished run's file");
}

void FileLedger::made(const QString& path) {
    if (path.isEmpty() || _files.contains(path)) return;
    _files << path;
    mirror();
}

void FileLedger::renamed(const QString& from, const QString& to) {
    _files.removeAll(from);
    if (!_files.contains(to)) _files << to;
    mirror();
}

void FileLedger::keep(const QString& path) {
    if (_files.removeAll(path) > 0) mirror();
}

void FileLedger::playBack(const char* why) {
    if (_files.isEmpty()) return;
    // Emptied before the removals but mirrored after them, so a kill midway leaves the full list
    // on record.
    const QStringList files = std::exchange(_files, QStringList());
    for (const QString& file : files) removeLeftover(file, why);
    mirror();
}

void FileLedger::mirror() const { RunFolder::setPartialFiles(_files); }
