#include "ExtraMetadataModel.h"

#include "MDI_Media.h"

namespace {
enum Column { Include, Tag, Description, Columns };
}

ExtraMetadataModel::ExtraMetadataModel(QObject* parent) : QAbstractTableModel(parent) {}

void ExtraMetadataModel::setItem(const std::shared_ptr<MDI_Media>& item) {
    beginResetModel();
    m_item = item;
    endResetModel();
}

void ExtraMetadataModel::reload() {
    beginResetModel();
    endResetModel();
}

int ExtraMetadataModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_item ? 0 : int(m_item->tagStates().count());
}

int ExtraMetadataModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Columns; }

QVariant ExtraMetadataModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Include: return QStringLiteral("Include");
    case Tag: return QStringLiteral("Tag");
    case Description: return QStringLiteral("Description");
    default: return {};
    }
}

QString ExtraMetadataModel::tagAt(int row) const {
    const auto states = m_item->tagStates();
    return row >= 0 && row < states.count() ? states.allKeys().at(row) : QString();
}

Qt::ItemFlags ExtraMetadataModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || !m_item || index.row() >= rowCount()) return Qt::NoItemFlags;
    const Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == Include) return f | Qt::ItemIsUserCheckable;
    if (index.column() == Description) return f | Qt::ItemIsEditable;
    return f;
}

QVariant ExtraMetadataModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !m_item || index.row() >= rowCount()) return {};
    const QString tag = tagAt(index.row());
    switch (index.column()) {
    case Include:
        if (role == Qt::CheckStateRole) return m_item->tagStates().value(tag) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Tag: return role == Qt::DisplayRole ? QVariant(tag) : QVariant();
    case Description:
        // Where the item keeps it: a web answer's value stays in the metadata until it is written.
        if (role == Qt::DisplayRole || role == Qt::EditRole) {
            const std::optional<TagName> name = tagNamed(tag);
            return name ? m_item->tag(*name) : m_item->extraTags().value(tag);
        }
        return {};
    default: return {};
    }
}

bool ExtraMetadataModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || !m_item || index.row() >= rowCount()) return false;
    const QString tag = tagAt(index.row());
    if (index.column() == Include && role == Qt::CheckStateRole)
        m_item->includeExtraTag(tag, !m_item->tagStates().value(tag));
    else if (index.column() != Description || role != Qt::EditRole || !m_item->describeExtraTag(tag, value.toString()))
        return false;
    reload();
    return true;
}
