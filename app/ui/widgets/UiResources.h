// The windows' own images (status icons, toolbar icons, posters, tiles, drop boxes, the
// program's icon), drawn as SVG and kept in the resource file ui.qrc under
// ":/images/<name>", and their texts (the About box's credits) under ":/text/<name>".
// A name without an image or text gives a null image, icon or text, never a failure.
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
// The program's icon ("Kelvane", the drawing `make install` puts in the desktop's icon
// theme), one icon for the whole run, so that every window shows the same.
QIcon applicationIcon();
// The text `name` (UTF-8), or an empty text.
QString text(const QString& name);

}  // namespace UiResources
