#include "InfoPage.h"

#include "WheelGuard.h"

#include <QEvent>

InfoPage::InfoPage(QWidget* parent) : QWidget(parent) { QWidget::setHidden(true); }

bool InfoPage::event(QEvent* event) {
    // Polished once before it first shows, when the page's fields (and a hosted
    // editor's) are all there.
    if (event->type() == QEvent::Polish) WheelGuard::guard(this);
    return QWidget::event(event);
}
