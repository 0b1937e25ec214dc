#include "MDB_Certifications.h"

#include "MDB_Log.h"
#include "MDB_Resources.h"
#include "PropertyList.h"

#include <QFile>

namespace MDB_Certifications {
namespace {

struct Entry {
    QString type;
    QString rating;
    QString rank;
    double rankValue = 0;

    QString code() const { return type + QLatin1Char('|') + rating + QLatin1Char('|') + rank + QLatin1Char('|'); }
};

using Table = QHash<QString, QList<Entry>>;

// Entries that lack a system or a name, or whose rank is not a number, are skipped.
Table load() {
    const QString path = MDB_Resources::pathForResource(QStringLiteral("Certifications"), QStringLiteral("plist"));
    QString error;
    const QVariantMap root = PropertyList::readDictionary(path, &error);
    if (!error.isEmpty()) qCWarning(lcMetadata).noquote() << "The rating tables" << path << "cannot be read:" << error;
    Table table;
    for (auto it = root.cbegin(); it != root.cend(); ++it) {
        QList<Entry> entries;
        for (const QVariant& item : it.value().toList()) {
            const QVariantMap map = item.toMap();
            Entry e{map.value("type").toString(), map.value("rating").toString(), map.value("rank").toString()};
            bool ok = false;
            e.rankValue = e.rank.toDouble(&ok);
            if (ok && !e.type.isEmpty() && !e.rating.isEmpty()) entries.append(e);
        }
        table.insert(it.key(), entries);
    }
    return table;
}

QList<Entry> entriesWithFallback(const QString& country) {
    const Table table = load();
    auto it = table.constFind(country);
    return it != table.cend() ? *it : table.value(QStringLiteral("US"));
}

}  // namespace

QStringList countries() { return load().keys(); }

QStringList certificationCodes(const QString& country) {
    QStringList codes;
    for (const Entry& e : entriesWithFallback(country)) codes.append(e.code());
    return codes;
}

QStringList certificationNames(const QString& country) {
    QStringList names;
    for (const Entry& e : entriesWithFallback(country)) names.append(e.rating);
    return names;
}

std::optional<QString> certification(const QString& country, qsizetype index) {
    const QList<Entry> entries = entriesWithFallback(country);
    if (index < 0 || index >= entries.size()) return std::nullopt;
    return entries.at(index).code();
}

std::optional<QString> ratingCode(const QString& name, const QString& country) {
    const Table table = load();
    auto it = table.constFind(country);
    if (it == table.cend() || it->isEmpty()) return std::nullopt;
    const QList<Entry>& entries = *it;
    if (!name.isEmpty()) {
        for (const Entry& e : entries)
            if (e.rating == name) return e.code();
        for (const Entry& e : entries)
            if (e.rating.contains(name)) return e.code();
    }
    return entries.first().code();
}

std::optional<QString> countryOfCode(const QString& code) {
    const QStringList fields = code.split(QLatin1Char('|'));
    if (fields.size() < 3 || fields.at(0).size() < 2) return std::nullopt;
    const QString& type = fields.at(0);
    if (type == QLatin1String("mpaa")) return QStringLiteral("US");
    if (type.startsWith(QLatin1String("uk"))) return QStringLiteral("GB");
    return type.left(2).toUpper();
}

std::optional<QString> certificationTranslate(const QString& code, const QString& country, bool tvCert) {
    const std::optional<QString> own = countryOfCode(code);
    if (!own) return std::nullopt;
    if (country.isEmpty() || country == *own) return code;
    bool ok = false;
    const double rank = code.split(QLatin1Char('|')).at(2).toDouble(&ok);
    if (!ok) return std::nullopt;

    const Table table = load();
    auto it = table.constFind(country);
    if (it == table.cend() || it->isEmpty()) return std::nullopt;
    const Entry* strictest = nullptr;
    for (const Entry& e : *it) {
        if (tvCert && !e.type.contains(QLatin1String("tv"))) continue;
        if (e.rankValue >= rank) return e.code();
        if (!strictest || e.rankValue >= strictest->rankValue) strictest = &e;
    }
    // Stricter than every rating of the kind: the strictest of them, never the most
    // permissive (an R must not become a G).
    return strictest ? strictest->code() : it->first().code();
}

std::optional<QString> ratingTranslate(const QString& name, const QString& country, const QString& newCountry,
                                       bool tvCert) {
    const std::optional<QString> code = ratingCode(name, country);
    if (!code) return std::nullopt;
    return certificationTranslate(*code, newCountry, tvCert);
}

}  // namespace MDB_Certifications
