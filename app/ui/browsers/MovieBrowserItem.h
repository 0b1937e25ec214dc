// What a cell of the browsers' grid needs from the item it shows, and what the grid
// needs from the browser's list. The encode and retag lists bind their items here
// (the title, the picture's file and its version, and the item status that picks the
// status icon); the movies browser's items show no status.
#pragma once

#include "MDI_Media.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class MovieBrowserItem {
public:
    virtual ~MovieBrowserItem() = default;
    // The title under the picture.
    virtual QString imageTitle() const = 0;
    // The file whose picture the cell shows; empty or unreadable shows the placeholder.
    virtual QString imagePath() const = 0;
    // The picture's address: a local file or a web address (by default the file of imagePath()).
    virtual QUrl imageURL() const {
        const QString path = imagePath();
        return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
    }
    // Changes whenever the picture changes (the cache of pictures is keyed by path and version).
    virtual quint64 imageVersion() const = 0;
};

class MovieBrowserSource {
public:
    // An item without a status (the movies browser's items show none).
    static constexpr std::optional<MDI_Media::Status> NoStatus = std::nullopt;
    virtual ~MovieBrowserSource() = default;
    virtual int count() const = 0;
    // The item at `index` (0 <= index < count()), owned by the list.
    virtual const MovieBrowserItem* itemAt(int index) const = 0;
    // The item status of the item at `index` (the media item's status), or NoStatus.
    virtual std::optional<MDI_Media::Status> statusAt(int index) const = 0;
    // Whether the item at `index` carries warnings (a finished item then shows the
    // warning badge).
    virtual bool hasWarningsAt(int /*index*/) const { return false; }
    // Moves the items at `rows` (ascending, each once) so that they stand together, in
    // their order, before the item that was at `destination` (count() for the end).
    // False when the list refuses; then nothing moved.
    virtual bool moveItems(const QList<int>& rows, int destination) = 0;
};
