// The kinds of sources by name; see SourceKinds.h.
#include "SourceKinds.h"

namespace SourceKinds {

// Built on the first call, which C++ makes safe between threads, and kept until the program ends,
// so the returned reference stays valid.
const QStringList& videoExtensions() {
    static const QStringList extensions{"mkv",  "mp4", "m4v", "mov", "avi", "mpg",  "mpeg", "m2v", "vob", "ts",
                                        "m2ts", "mts", "wmv", "asf", "flv", "webm", "ogm",  "ogv", "3gp", "dv"};
    return extensions;
}

const QStringList& discImageExtensions() {
    static const QStringList extensions{"iso", "img"};
    return extensions;
}

bool isSourceFileName(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // A slash after the last dot puts that dot in a folder's name: "/a.mkv/notes" has no extension
    // and is refused.
    if (dot < 0 || name.indexOf(u'/', dot) >= 0) return false;
    const QString extension = name.mid(dot + 1).toLower();
    return videoExtensions().contains(extension) || discImageExtensions().contains(extension);
}

}  // namespace SourceKinds
