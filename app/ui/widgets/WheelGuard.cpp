#include "WheelGuard.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

WheelGuard::WheelGuard(QWidget* root) : QObject(root) { setObjectName(QStringLiteral("wheelGuard")); }

void WheelGuard::guard(QWidget* root) {
    if (!root) return;
    auto* guard = root->findChild<WheelGuard*>(QStringLiteral("wheelGuard"), Qt::FindDirectChildrenOnly);
    if (!guard) guard = new WheelGuard(root);
    QList<QWidget*> fields;
    for (QComboBox* popup : root->findChildren<QComboBox*>()) fields << popup;
    // Spin boxes, date and time fields.
    for (QAbstractSpinBox* box : root->findChildren<QAbstractSpinBox*>()) fields << box;
    for (QWidget* field : fields) {
        // The wheel gives no focus: a turn over the field is no choice of it.
        if (field->focusPolicy() == Qt::WheelFocus) field->setFocusPolicy(Qt::StrongFocus);
        // Installing again moves the filter to the front; it runs once all the same.
        field->removeEventFilter(guard);
        field->installEventFilter(guard);
    }
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel) return false;
    const auto* field = qobject_cast<QWidget*>(watched);
    if (!field || field->hasFocus()) return false;
    // Not taken: the event goes on to the field's parents, which scroll.
    event->ignore();
    return true;
}
