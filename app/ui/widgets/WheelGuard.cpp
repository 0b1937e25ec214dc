#include "WheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QTabBar>
#include <QWidget>

#include <memory>

namespace {

// Set on a guarded widget; looked up through a field's parents.
constexpr const char* guardedProperty = "kelvaneWheelGuarded";

bool isValueField(const QObject* object) {
    return qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSpinBox*>(object);
}

}  // namespace

WheelGuard::WheelGuard(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("wheelGuard")); }

WheelGuard* WheelGuard::instance() {
    // One filter for the application, made with the first guarded widget.
    static QPointer<WheelGuard> guard;
    if (!guard && qApp) {
        guard = new WheelGuard(qApp);
        qApp->installEventFilter(guard);
    }
    return guard;
}

void WheelGuard::keepWheelFocus(QWidget* field) {
    if (field->focusPolicy() == Qt::WheelFocus) field->setFocusPolicy(Qt::StrongFocus);
}

void WheelGuard::guard(QWidget* root) {
    if (!root || !instance()) return;
    root->setProperty(guardedProperty, true);
    if (isValueField(root)) keepWheelFocus(root);
    for (QComboBox* popup : root->findChildren<QComboBox*>()) keepWheelFocus(popup);
    for (QAbstractSpinBox* box : root->findChildren<QAbstractSpinBox*>()) keepWheelFocus(box);
}

bool WheelGuard::isGuarded(const QWidget* widget) {
    for (; widget; widget = widget->parentWidget())
        if (widget->property(guardedProperty).toBool()) return true;
    return false;
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Wheel && type != QEvent::Polish) return false;
    const bool field = isValueField(watched);
    const bool tabs = !field && qobject_cast<QTabBar*>(watched);
    if (!field && !tabs) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!isGuarded(widget)) return false;
    if (type == QEvent::Polish) {
        // A field made after its page was guarded (a table's cell editor).
        if (field) keepWheelFocus(widget);
        return false;
    }
    if (field && widget->hasFocus()) return false;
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
    // Not taken: the event goes on to the widget's parents, which scroll.
    event->ignore();
    return true;
}
