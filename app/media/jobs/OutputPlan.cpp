/*
 * Works out which files each ready item will write and renames items whose files would collide.
 * Paths already spoken for are gathered in a `claimed` list, and a `Taken` test combines that list
 * with what is on the disk, beside the output and in the library. An item's renditions are tested
 * together and renumbered through their common base path. Items that are null or not ready are
 * passed over and claim nothing.
 */
#include "OutputPlan.h"

#include "MDI_Media.h"
#include "Transcoder.h"

#include "FileManager.h"

namespace OutputPlan {

namespace {

const QString hdSuffix = QStringLiteral("(HD).m4v");
const QString m4vSuffix = QStringLiteral(".m4v");

bool isReady(const std::shared_ptr<MDI_Media>& item) { return item && item->status() == MDI_Media::Ready; }

// The item's files with its output path set to `base`.
QStringList pathsWith(const MDI_Media& item, const QString& base) {
    // With base "Show.m4v" and nothing made yet this gives "Show(HD).m4v", then "Show.m4v"; once
    // the HD file is made only "Show.m4v" is left, and with both made the list is empty.
    if (!item.createHDSD()) return {base};
    QStringList paths;
    if (!item.createdHD()) paths << Transcoder::hdPath(base);
    if (!item.createdSD()) paths << Transcoder::sdPath(base);
    return paths;
}

// The file `path` becomes in `library`, or none.
QString inLibrary(const QString& path, const QString& library) {
    if (library.isEmpty()) return QString();
    return library + QLatin1Char('/') + path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Something on the disk at `path`, or at its name in `library`.
Taken onDisk(const QString& library) {
    // `library` is captured by value, as the returned function outlives this call.
    return [library](const QString& path) {
        return FileManager::itemExists(path) || FileManager::itemExists(inLibrary(path, library));
    };
}

bool anyTaken(const QStringList& paths, const Taken& taken) {
    for (const QString& path : paths)
        if (taken(path)) return true;
    return false;
}

// Gives `item` the first numbered base path whose files `taken` does not hold.
void renumber(MDI_Media& item, const Taken& taken) {
    // Read once, so numbers do not pile up: after "Show (2).m4v" comes "Show (3).m4v". One number
    // serves both renditions, so if only "Show (2)(HD).m4v" is taken, both move on to 3.
    const QString base = item.outPath();
    for (int n = 2; n < 10000; ++n) {
        const QString candidate = numbered(base, n);
        if (!anyTaken(pathsWith(item, candidate), taken)) {
            item.setOutPath(candidate);
            return;
        }
    }
}

}  // namespace

QString numbered(const QString& path, int n) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    const QString number = QStringLiteral(" (%1)").arg(n);
    qsizetype at = name.size();
    // Tested before ".m4v", which an HD name also ends with: "Show(HD).m4v" must become "Show
    // (2)(HD).m4v". As "Show(HD) (2).m4v" it would no longer be known as an HD name by
    // `Transcoder::hdPath`.
    if (name.endsWith(hdSuffix))
        at = name.size() - hdSuffix.size();
    else if (name.endsWith(m4vSuffix, Qt::CaseInsensitive))
        at = name.size() - m4vSuffix.size();
    return path.left(slash + 1) + name.left(at) + number + name.mid(at);
}

QString freePath(const QString& path, const Taken& taken) {
    if (!taken(path)) return path;
    for (int n = 2; n < 10000; ++n)
        if (const QString candidate = numbered(path, n); !taken(candidate)) return candidate;
    return path;
}

QStringList renditionPaths(const MDI_Media& item) { return pathsWith(item, item.outPath()); }

Items separate(const Items& items, const QString& library) {
    const Taken exists = onDisk(library);
    Items changed;
    QStringList claimed;
    for (const auto& item : items) {
        if (!isReady(item)) continue;
        const QStringList mine = renditionPaths(*item);
        bool meets = false;
        for (const QString& path : mine) meets = meets || claimed.contains(path);
        if (meets) {
            // A file on the disk does not start a renumbering here, it only rules out candidates.
            // `claimed` holds just the items above: three items with "Show.m4v" end as "Show",
            // "Show (2)" and "Show (3)" on an empty disk.
            renumber(*item, [&](const QString& p) { return claimed.contains(p) || exists(p); });
            changed << item;
        }
        // Asked again, since `renumber` may have changed the path.
        claimed << renditionPaths(*item);
    }
    return changed;
}

QStringList existingFiles(const Items& items, const QString& library) {
    QStringList files, inFolder;
    for (const auto& item : items) {
        if (!isReady(item)) continue;
        for (const QString& path : renditionPaths(*item)) {
            if (FileManager::itemExists(path) && !files.contains(path)) files << path;
            const QString moved = inLibrary(path, library);
            if (FileManager::itemExists(moved) && !inFolder.contains(moved)) inFolder << moved;
        }
    }
    return files + inFolder;
}

Items keepBoth(const Items& items, const QString& library) {
    const Taken exists = onDisk(library);
    Items changed;
    QStringList claimed;
    // All claims are gathered before the first change, so that a new name also avoids items
    // further down the list.
    for (const auto& item : items)
        if (isReady(item)) claimed << renditionPaths(*item);
    for (const auto& item : items) {
        if (!isReady(item)) continue;
        const QStringList mine = renditionPaths(*item);
        if (!anyTaken(mine, exists)) continue;
        // Takes out one entry per path, so an equal path claimed by another item stays claimed.
        for (const QString& path : mine) claimed.removeOne(path);
        renumber(*item, [&](const QString& p) { return claimed.contains(p) || exists(p); });
        claimed << renditionPaths(*item);
        changed << item;
    }
    return changed;
}

}  // namespace OutputPlan
