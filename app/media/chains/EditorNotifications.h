// The notifications between the editors and the encode browser, posted through the
// default NotificationCenter on the main thread: each name is spelled here once, and each
// payload is a struct that is packed into a notification's user info, and unpacked from
// it, here alone. The editors post them; EncodeBrowserController observes them, and the
// editors observe the main window's resize.
//
// The user info keeps the keys and value types observers and tests rely on. Unpacking
// reads what is there and takes the default for what is missing: an address may come as
// a QUrl or as a text (a path without a scheme is a local file). Nothing here fails.
#pragma once

#include "NotificationCenter.h"

#include <QLatin1String>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace EditorNotifications {

// The main window ended a live resize: the editors fit their layout to its height. No
// payload.
struct WindowDidResize {
    static constexpr QLatin1String name{"cWINDOW_DID_RESIZE"};
    QVariantMap userInfo() const { return {}; }
    static WindowDidResize from(const QVariantMap&) { return {}; }
};

// The episode editor's search sheet picked a result for the current item: its row (-1
// for none, a cancelled search) and the episode as "Name.s01e02".
struct SearchUpdate {
    static constexpr QLatin1String name{"metadataSearchUpdate"};
    qint64 row = -1;
    QString episode = {};
    QVariantMap userInfo() const;
    static SearchUpdate from(const QVariantMap& userInfo);
};

// A new picture for the first selected item; the series editor names its series too.
struct ViewUpdate {
    static constexpr QLatin1String name{"metadataViewUpdate"};
    QUrl url = {};
    std::optional<QString> series = {};
    QVariantMap userInfo() const;
    static ViewUpdate from(const QVariantMap& userInfo);
};

// A new title for the first selected item (none: the title stays).
struct NameUpdate {
    static constexpr QLatin1String name{"metadataNameUpdate"};
    std::optional<QString> title = {};
    QVariantMap userInfo() const;
    static NameUpdate from(const QVariantMap& userInfo);
};

// The season or series editor's update-all: the items of `series` (and of `season`; -1
// for every season) take `title` as their series name and show the picture at `url`.
// Without a series (the editor's item has no artwork address) nothing matches: the user
// info then holds the title alone.
struct SeriesUpdate {
    static constexpr QLatin1String name{"metadataSeriesUpdate"};
    QString title = {};
    QUrl url = {};
    std::optional<QString> series = {};
    int season = -1;
    QVariantMap userInfo() const;
    static SeriesUpdate from(const QVariantMap& userInfo);
};

// A picture for every item of `series` (and of `season`; -1 for every season). Without a
// series or an address nothing matches.
struct SeriesViewUpdate {
    static constexpr QLatin1String name{"metadataSeriesViewUpdate"};
    QUrl url = {};
    std::optional<QString> series = {};
    int season = -1;
    QVariantMap userInfo() const;
    static SeriesViewUpdate from(const QVariantMap& userInfo);
};

// Posts `payload` from `sender` (none: from nobody in particular) to the default centre.
template <class Payload>
void post(QObject* sender, const Payload& payload) {
    NotificationCenter::defaultCenter().post(Payload::name, sender, payload.userInfo());
}

// Calls `handler` with each unpacked `Payload` from any sender until `observer` is
// destroyed or removed from the default centre.
template <class Payload>
quint64 observe(QObject* observer, std::function<void(const Payload&)> handler) {
    return NotificationCenter::defaultCenter().addObserver(
        observer, Payload::name, nullptr,
        [handler = std::move(handler)](const Notification& n) { handler(Payload::from(n.userInfo)); });
}

}  // namespace EditorNotifications
