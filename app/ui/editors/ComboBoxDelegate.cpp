/*
 * Edits a track table cell with a combo box whose position, not its text, travels to and from the
 * model's edit role.
 */
#include "ComboBoxDelegate.h"

#include "TrackTableModel.h"

#include <QComboBox>

ComboBoxDelegate::ComboBoxDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QWidget* ComboBoxDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    auto* box = new QComboBox(parent);
    box->addItems(index.data(TrackTableModel::ChoicesRole).toStringList());
    // activated comes only from the user's choice, so the setCurrentIndex() in setEditorData()
    // commits nothing. The value is committed before the editor is closed, since the view lets go
    // of the box on closing.
    connect(box, &QComboBox::activated, this, [this, box] {
        auto* self = const_cast<ComboBoxDelegate*>(this);
        emit self->commitData(box);
        emit self->closeEditor(box);
    });
    return box;
}

void ComboBoxDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* box = qobject_cast<QComboBox*>(editor)) box->setCurrentIndex(index.data(Qt::EditRole).toInt());
}

void ComboBoxDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    if (auto* box = qobject_cast<QComboBox*>(editor)) model->setData(index, box->currentIndex(), Qt::EditRole);
}
