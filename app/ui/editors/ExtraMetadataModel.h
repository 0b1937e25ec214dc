// The list of an item's extra tags beside the information pane's pages: one row per
// entry of the item's `tagStates`, in order, for the tags of the item's kind (the tags
// of the TV list only for an episode; none for an item that failed); columns "Include" (check cell), "Tag" and
// "Description" (the item's current value, `MDI_Media::tag`: a web answer's value too,
// editable). Turning "Include" off removes the tag's value; turning it on gives it the
// default of "Default Metadata List" when it has no value yet (none when there is no
// default). A new description is stored and includes the tag. Without an item the list
// has no rows.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <memory>

class MDI_Media;

class ExtraMetadataModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ExtraMetadataModel(QObject* parent = nullptr);
    void setItem(const std::shared_ptr<MDI_Media>& item);
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString tagAt(int row) const;
    QStringList shownTags() const;
    std::shared_ptr<MDI_Media> m_item;
    // The rows, taken when the item is set or reloaded.
    QStringList m_tags;
};
