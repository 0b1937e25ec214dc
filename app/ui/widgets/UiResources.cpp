/*
 * Turns names into images, icons and texts read from the compiled-in resources. The accessors make
 * sure these are registered before looking a name up, and an icon is built by running the image
 * renderer once per size.
 */
#include "UiResources.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

// Stands outside the namespace because Q_INIT_RESOURCE declares a function that must be found at
// global scope.
static void initUiResources() { Q_INIT_RESOURCE(ui); }

namespace UiResources {

void initialize() {
    static const bool done = (initUiResources(), true);
    (void)done;
}

QImage image(const QString& name, QSize size) {
    initialize();
    const QString path = QStringLiteral(":/images/") + name;
    if (name.isEmpty() || !QFile::exists(path)) return QImage();
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return QImage();
    // Without a usable size, such as the default QSize() of -1 by -1, the drawing's own size is
    // taken.
    if (!size.isValid() || size.isEmpty()) size = renderer.defaultSize();
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, which would show wherever the drawing paints
    // nothing.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    renderer.render(&painter);
    return result;
}

QIcon icon(const QString& name) {
    initialize();
    const QString path = QStringLiteral(":/images/") + name;
    if (name.isEmpty() || !QFile::exists(path)) return QIcon();
    QIcon result;
    for (int side : {16, 24, 32, 48, 64}) result.addPixmap(QPixmap::fromImage(image(name, QSize(side, side))));
    return result;
}

QIcon applicationIcon() {
    static const QIcon program = [] {
        QIcon drawn = icon(QStringLiteral("Kelvane"));
        // Large sizes too, for the About box and the desktop's window switcher.
        for (int side : {128, 256})
            drawn.addPixmap(QPixmap::fromImage(image(QStringLiteral("Kelvane"), QSize(side, side))));
        return drawn;
    }();
    return program;
}

QString text(const QString& name) {
    initialize();
    QFile file(QStringLiteral(":/text/") + name);
    if (name.isEmpty() || !file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

}  // namespace UiResources
