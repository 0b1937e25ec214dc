// The output paths of the encode queue's ready items, settled at Start: two queue items
// never write the same file, and a file already on the disk is replaced only when the
// user agreed.
//
// An item's run writes one file (its output path) or, with an HD and an SD rendition,
// two: "<name>(HD).m4v" and "<name>.m4v" (only those not made yet). A free name puts
// " (2)", " (3)", ... before ".m4v" (before "(HD).m4v" for an HD rendition), so that an
// item's renditions stay a pair: "Show (2)(HD).m4v" and "Show (2).m4v".
//
// Nothing here touches a file; `separate` and `keepBoth` change items' output paths.
// Threads: main thread (the items are the queue's).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class MDI_Media;

namespace OutputPlan {

using Items = QList<std::shared_ptr<MDI_Media>>;
using Taken = std::function<bool(const QString&)>;

// `path` with " (n)" in its name as said above.
QString numbered(const QString& path, int n);
// `path` when `taken` says it is free, else the first free numbered name.
QString freePath(const QString& path, const Taken& taken);

// The files a ready item's run writes, in the order it writes them.
QStringList renditionPaths(const MDI_Media& item);

// `library`, when not empty, is the folder the finished files are moved into (the iTunes
// automatic-import folder), under their own names: a file of that name there is met as
// one beside the output is.

// Each ready item whose files meet those of a ready item before it in the list gets the
// first numbered name that meets neither another item's files nor a file on the disk.
// Returns the items whose path changed.
Items separate(const Items& items, const QString& library = {});
// The files on the disk that the ready items' runs would replace, in list order: beside
// the output, then in `library`.
QStringList existingFiles(const Items& items, const QString& library = {});
// Keep Both: each ready item whose run would replace a file on the disk gets the first
// numbered name that meets no file and no other item's files. Returns the changed items.
Items keepBoth(const Items& items, const QString& library = {});

}  // namespace OutputPlan
