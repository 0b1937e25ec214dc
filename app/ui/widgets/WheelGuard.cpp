#include "WheelGuard.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTabBar>
#include <QWidget>

#include <memory>

namespace {  // A pop-up in one of the cells of an item view (a child of the view's viewport): the
// editor a table opened in a cell, or a pop-up it shows there.
bool isCellEditor(const QWidget* field) {
    const QWidget* viewport = field->parentWidget();
    const auto* view = viewport ? qobject_cast<const QAbstractItemView*>(viewport->parentWidget()) : nullptr;
    return view && view->viewport() == viewport;
}

}  // namespace

WheelGuard::WheelGuard(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("wheelGuard")); }

void WheelGuard::install() {
    static QPointer<WheelGuard> guard;
    if (guard || !qApp) return;
    guard = new WheelGuard(qApp);
    qApp->installEventFilter(guard);
}

bool WheelGuard::isValueField(const QObject* object) {
    if (qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSpinBox*>(object)) return true;
    return qobject_cast<const QAbstractSlider*>(object) && !qobject_cast<const QScrollBar*>(object);
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Wheel && type != QEvent::Polish) return false;
    const bool field = isValueField(watched);
    const bool tabs = !field && qobject_cast<QTabBar*>(watched);
    if (!field && !tabs) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (type == QEvent::Polish) {
        // Polished once before it first shows: from then on the wheel gives it no focus
        // (the application gives the focus by the wheel before any filter sees it).
        if (field && widget->focusPolicy() == Qt::WheelFocus) widget->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (tabs) {
        // A tab bar passes no wheel on to its parents: the page that holds it scrolls.
        for (QWidget* holder = widget->parentWidget(); holder; holder = holder->parentWidget()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(holder);
            if (!area) continue;
            const std::unique_ptr<QEvent> scroll(event->clone());
            QCoreApplication::sendEvent(area->viewport(), scroll.get());
            break;
        }
        return true;
    }
    if (widget->hasFocus()) {
        if (!isCellEditor(widget)) return false;
        // Taken, and nothing moves: neither the cell's value nor the page.
        event->accept();
        return true;
    }
    // Not taken: the event goes on to the widget's parents, of which a scroll area
    // scrolls.
    event->ignore();
    return true;
}
