// What the main window's commands ask of the encode and retag browsers: their items'
// status and name, selection, scanning, removing and loading. The browsers implement
// it over their item lists; EmptyBrowser stands in until they are bound.
#pragma once

#include "MDI_Media.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class BrowserControl {
public:
    virtual ~BrowserControl() = default;
    virtual int count() const = 0;
    // The item status (the media item's status; none outside the list) and the name of
    // the item at `index`.
    virtual std::optional<MDI_Media::Status> statusAt(int index) const = 0;
    virtual QString nameAt(int index) const = 0;
    // The output path of the item at `index` (empty for none), and whether the user
    // changed it in an editor (MDI_Media::editedByUser).
    virtual QString outPathAt(int index) const {
        (void)index;
        return {};
    }
    virtual bool editedAt(int index) const {
        (void)index;
        return false;
    }
    // The selected indexes, ascending.
    virtual QList<int> selectedIndexes() const = 0;
    virtual void selectAll() = 0;
    // Removes the items at `indexes` (ascending, each once).
    virtual void clearIndexes(const QList<int>& indexes) = 0;
    // Queues sources; `titles` holds one title number per path, or is empty for "all".
    virtual void loadFiles(const QStringList& paths, const QList<qint64>& titles) = 0;
    virtual bool isScanning() const = 0;
    virtual void initiateScan() = 0;
    virtual void stopScanning() = 0;
    // Shows every item's status again.
    virtual void statusUpdate() = 0;
    // The application is about to quit: the browser's work stops (loading, scans,
    // look-ups) and is waited for, without serving the event loop; nothing of it runs
    // afterwards.
    virtual void shutdown() {}
};

class EmptyBrowser : public BrowserControl {
public:
    int count() const override { return 0; }
    std::optional<MDI_Media::Status> statusAt(int) const override { return std::nullopt; }
    QString nameAt(int) const override { return QString(); }
    QList<int> selectedIndexes() const override { return {}; }
    void selectAll() override {}
    void clearIndexes(const QList<int>&) override {}
    void loadFiles(const QStringList&, const QList<qint64>&) override {}
    bool isScanning() const override { return false; }
    void initiateScan() override {}
    void stopScanning() override {}
    void statusUpdate() override {}
};
