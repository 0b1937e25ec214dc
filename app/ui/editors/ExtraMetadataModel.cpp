/*
 * Serves one item's extra tags to a Qt table view as rows of checkbox, tag and description. The
 * rows are a snapshot of tag names taken by setItem and reload, while check states and
 * descriptions are read from the item whenever the view asks. An accepted edit goes into the item
 * first and then retakes the snapshot, so the rows follow whatever the edit changed.
 */
#include "ExtraMetadataModel.h"

#include "MDB_Defaults.h"
#include "MDB_SettingsKeys.h"
#include "MDI_TvShow.h"

namespace {
enum Column { Include, Tag, Description, Columns };
}

ExtraMetadataModel::ExtraMetadataModel(QObject* parent) : QAbstractTableModel(parent) {}

void ExtraMetadataModel::setItem(const std::shared_ptr<MDI_Media>& item) {
    beginResetModel();
    m_item = item;
    // Must follow the assignment above, because shownTags reads m_item. Both steps sit inside the
    // reset so that no view sees the new item with the old rows.
    m_tags = shownTags();
    endResetModel();
}

void ExtraMetadataModel::reload() {
    beginResetModel();
    m_tags = shownTags();
    endResetModel();
}

QStringList ExtraMetadataModel::shownTags() const {
    // An item that failed has no kind to speak of: nothing to include.
    if (!m_item || !m_item->isValid()) return {};
    // The order of these keys becomes the row order: a row number is an index into this list.
    QStringList tags = m_item->tagStates().allKeys();
    // The tags of the TV list belong to episodes.
    if (!std::dynamic_pointer_cast<MDI_TvShow>(m_item)) {
        const QVariantMap tv = MDB_Defaults::dictionaryValue(MDB_SettingsKeys::TVMetadataList);
        tags.removeIf([&](const QString& tag) { return tv.contains(tag); });
    }
    return tags;
}

int ExtraMetadataModel::rowCount(const QModelIndex& parent) const {
    // The table is flat, so a valid parent, meaning a cell, has no children.
    return parent.isValid() || !m_item ? 0 : int(m_tags.size());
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

QString ExtraMetadataModel::tagAt(int row) const { return m_tags.value(row); }

Qt::ItemFlags ExtraMetadataModel::flags(const QModelIndex& index) const {
    // The row check turns away an index kept from before a reload that left fewer rows; tagAt
    // would give an empty tag for it.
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
    // A full reset rather than dataChanged, because an edit can alter more than its own cell. The
    // caller's index is no longer valid afterwards.
    reload();
    return true;
}
