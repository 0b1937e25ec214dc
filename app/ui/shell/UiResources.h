// The windows' own images (status icons, toolbar icons, posters, tiles, drop boxes),
// drawn as SVG and kept in the resource file ui.qrc under ":/images/<name>".
// A name without an image gives a null image or icon, never a failure.
#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>

namespace UiResources {

// Makes the resource file known; the accessors below call it themselves.
void initialize();
// The image `name` at its own size, or at `size` when one is given.
QImage image(const QString& name, QSize size = QSize());
QIcon icon(const QString& name);

}  // namespace UiResources
