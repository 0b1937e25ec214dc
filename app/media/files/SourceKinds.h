// What the encode browser takes as a source, by name: the video files and disc images
// that the Open panel offers under "Videos and discs", and that a folder walked as a
// series is searched for. One list, so that the panel and the walk agree. Pure functions
// for any thread; nothing fails.
#pragma once

#include <QString>
#include <QStringList>

namespace SourceKinds {

// The extensions of video files and of disc images, lower case, without the dot.
const QStringList& videoExtensions();
const QStringList& discImageExtensions();

// Whether the file name (or path) ends in one of those extensions, in any case.
bool isSourceFileName(const QString& name);

}  // namespace SourceKinds
