// The editors' notifications packed into and unpacked from user info; see
// EditorNotifications.h.
#include "EditorNotifications.h"

namespace EditorNotifications {

namespace {

// Packing and unpacking read the same constants, so the two directions cannot drift apart;
// observers and tests that spell a key themselves would still break on a change.
const QString kSearch = QStringLiteral("search");
const QString kEpisode = QStringLiteral("episode");
const QString kUrl = QStringLiteral("url");
const QString kSeries = QStringLiteral("series");
const QString kSeason = QStringLiteral("season");
const QString kName = QStringLiteral("name");

// A missing key arrives as an invalid QVariant, whose text is empty, and so ends as an empty QUrl,
// which the browser's handlers skip with isEmpty().
QUrl urlValue(const QVariant& value) {
    if (value.typeId() == QMetaType::QUrl) return value.toUrl();
    const QString text = value.toString();
    if (text.isEmpty()) return QUrl();
    const QUrl url(text);
    return url.scheme().isEmpty() ? QUrl::fromLocalFile(text) : url;
}

// Keeps an absent key apart from an empty text: only the first gives nullopt, so an empty title
// still replaces a cell's name.
std::optional<QString> optionalText(const QVariantMap& userInfo, const QString& key) {
    const auto found = userInfo.constFind(key);
    if (found == userInfo.constEnd()) return std::nullopt;
    return found->toString();
}

}  // namespace

QVariantMap SearchUpdate::userInfo() const { return {{kSearch, row}, {kEpisode, episode}}; }

SearchUpdate SearchUpdate::from(const QVariantMap& userInfo) {
    // The explicit -1 matters: a missing row would otherwise convert to 0, which is not "none".
    return {userInfo.value(kSearch, -1).toLongLong(), userInfo.value(kEpisode).toString()};
}

QVariantMap ViewUpdate::userInfo() const {
    QVariantMap info{{kUrl, url}};
    if (series) info.insert(kSeries, *series);
    return info;
}

ViewUpdate ViewUpdate::from(const QVariantMap& userInfo) {
    return {urlValue(userInfo.value(kUrl)), optionalText(userInfo, kSeries)};
}

QVariantMap NameUpdate::userInfo() const {
    if (!title) return {};
    return {{kName, *title}};
}

NameUpdate NameUpdate::from(const QVariantMap& userInfo) { return {optionalText(userInfo, kName)}; }

QVariantMap SeriesUpdate::userInfo() const {
    // The pairs end at the first absent value.
    QVariantMap info{{kName, title}};
    // Without a series, a set address and season are dropped too: season 2 comes back as -1.
    if (series) {
        info.insert(kUrl, url);
        info.insert(kSeries, *series);
        info.insert(kSeason, season);
    }
    return info;
}

SeriesUpdate SeriesUpdate::from(const QVariantMap& userInfo) {
    return {userInfo.value(kName).toString(), urlValue(userInfo.value(kUrl)), optionalText(userInfo, kSeries),
            userInfo.value(kSeason, -1).toInt()};
}

QVariantMap SeriesViewUpdate::userInfo() const {
    QVariantMap info{{kUrl, url}};
    // Unlike SeriesUpdate, the address is packed even without a series.
    if (series) {
        info.insert(kSeries, *series);
        info.insert(kSeason, season);
    }
    return info;
}

SeriesViewUpdate SeriesViewUpdate::from(const QVariantMap& userInfo) {
    // A missing season must read as -1, every season; 0 would match season 0 alone, the number
    // walkSeries gives to "Specials" folders.
    return {urlValue(userInfo.value(kUrl)), optionalText(userInfo, kSeries), userInfo.value(kSeason, -1).toInt()};
}

}  // namespace EditorNotifications
