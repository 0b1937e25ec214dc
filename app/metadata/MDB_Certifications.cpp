#include "MDB_Certifications.h"

#include "MDB_Log.h"
#include "MDB_Resources.h"
#include "PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace MDB_Certifications {
namespace {

struct Entry {
    QString type;
    QString rating;
    QString rank;
    double rankValue = 0;
    int age = 0;
    QStringList aliases;

    bool isTV() const { return type.contains(QLatin1String("tv")); }
    bool isUnrated() const { return rankValue <= 0; }

    QString code() const { return type + QLatin1Char('|') + rating + QLatin1Char('|') + rank + QLatin1Char('|'); }
};

using Table = QHash<QString, QList<Entry>>;

// Entries that lack a system or a name, or whose rank or age is not a number, are skipped.
Table parse(const QString& path) {
    QString error;
    const QVariantMap root = PropertyList::readDictionary(path, &error);
    if (!error.isEmpty()) qCWarning(lcMetadata).noquote() << "The rating tables" << path << "cannot be read:" << error;
    Table table;
    for (auto it = root.cbegin(); it != root.cend(); ++it) {
        QList<Entry> entries;
        for (const QVariant& item : it.value().toList()) {
            const QVariantMap map = item.toMap();
            Entry e;
            e.type = map.value("type").toString();
            e.rating = map.value("rating").toString();
            e.rank = map.value("rank").toString();
            bool rankOk = false, ageOk = false;
            e.rankValue = e.rank.toDouble(&rankOk);
            e.age = map.value("age").toString().toInt(&ageOk);
            for (const QVariant& alias : map.value("aliases").toList())
                if (alias.typeId() == QMetaType::QString && !alias.toString().isEmpty())
                    e.aliases.append(alias.toString());
            if (rankOk && ageOk && e.age >= 0 && !e.type.isEmpty() && !e.rating.isEmpty()) entries.append(e);
        }
        table.insert(it.key(), entries);
    }
    return table;
}

// The list as last parsed, parsed again whenever its path, size or time changes.
Table load() {
    const QString path = MDB_Resources::pathForResource(QStringLiteral("Certifications"), QStringLiteral("plist"));
    const QFileInfo info(path);
    const QString stamp = QStringLiteral("%1|%2|%3")
                              .arg(path)
                              .arg(info.size())
                              .arg(info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1);
    static QMutex mutex;
    static QString parsedStamp;
    static Table parsed;
    QMutexLocker lock(&mutex);
    if (stamp != parsedStamp || !info.exists()) {
        parsed = parse(path);
        parsedStamp = stamp;
    }
    return parsed;
}

QList<Entry> entriesWithFallback(const QString& country) {
    const Table table = load();
    auto it = table.constFind(country);
    return it != table.cend() ? *it : table.value(QStringLiteral("US"));
}

// A rating name without blanks and hyphens, in upper case.
QString folded(const QString& name) {
    QString out;
    for (const QChar c : name)
        if (!c.isSpace() && c != QLatin1Char('-')) out.append(c.toUpper());
    return out;
}

// The entry a code stands for in its own country's table: same system and name (or
// alias), else same system and rank.
const Entry* entryOfCode(const Table& table, const QString& country, const QString& type, const QString& rating,
                         double rank) {
    auto it = table.constFind(country);
    if (it == table.cend()) return nullptr;
    for (const Entry& e : *it)
        if (e.type == type && (e.rating == rating || e.aliases.contains(rating))) return &e;
    for (const Entry& e : *it)
        if (e.type == type && e.rankValue == rank) return &e;
    return nullptr;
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
        // The spellings of the rating bodies and the movie database ("MA 15+", "14A"),
        // then the name with blanks, hyphens and case set aside ("PG12" for "PG-12").
        for (const Entry& e : entries)
            if (e.aliases.contains(name)) return e.code();
        const QString wanted = folded(name);
        if (!wanted.isEmpty()) {
            for (const Entry& e : entries) {
                if (folded(e.rating) == wanted) return e.code();
                for (const QString& alias : e.aliases)
                    if (folded(alias) == wanted) return e.code();
            }
        }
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
    const QStringList fields = code.split(QLatin1Char('|'));
    bool ok = false;
    const double rank = fields.at(2).toDouble(&ok);
    if (!ok) return std::nullopt;

    const Table table = load();
    auto it = table.constFind(country);
    if (it == table.cend() || it->isEmpty()) return std::nullopt;
    // A rating whose meaning is not known, or that nothing of the target fits, stays as
    // it is: a wrong rating is worse than a foreign one.
    const Entry* source = entryOfCode(table, *own, fields.at(0), fields.at(1), rank);
    if (!source) return code;
    auto ofKind = [&](const Entry& e) { return e.isTV() == tvCert; };
    if (source->isUnrated()) {
        for (const Entry& e : *it)
            if (ofKind(e) && e.isUnrated()) return e.code();
        return code;
    }
    // The youngest age of the target's kind that is not below the source's; among the
    // ratings of that age the first ranked at least as high, else the highest.
    auto fits = [&](const Entry& e) { return ofKind(e) && !e.isUnrated() && e.age >= source->age; };
    int age = -1;
    for (const Entry& e : *it)
        if (fits(e) && (age < 0 || e.age < age)) age = e.age;
    const Entry* best = nullptr;
    for (const Entry& e : *it) {
        if (!fits(e) || e.age != age) continue;
        if (e.rankValue >= rank) return e.code();
        if (!best || e.rankValue > best->rankValue) best = &e;
    }
    return best ? best->code() : code;
}

std::optional<QString> ratingTranslate(const QString& name, const QString& country, const QString& newCountry,
                                       bool tvCert) {
    const std::optional<QString> code = ratingCode(name, country);
    if (!code) return std::nullopt;
    return certificationTranslate(*code, newCountry, tvCert);
}

}  // namespace MDB_Certifications
