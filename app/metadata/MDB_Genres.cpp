// The genre mapping and the kept genre lists; see MDB_Genres.h.
#include "MDB_Genres.h"

#include "MDB_Defaults.h"
#include "MDB_Metadata.h"
#include "MDB_SettingsKeys.h"
#include "MDB_Utility.h"
#include "MDB_WebLookup.h"

#include <mutex>

namespace {

// The mutex guards the other fields; list and reset take it before they touch them.
struct Kept {
    std::mutex mutex;
    // The database the lists came from: its address and key.
    QString database;
    // No value means not kept; an empty list that was fetched counts as kept.
    std::optional<QStringList> english;
    std::optional<QStringList> native;
    QString nativeLanguage;
    // Raised by every drop: a list fetched before it is not kept.
    quint64 generation = 0;
};

// The single cache of the process, built on first use.
Kept& kept() {
    static Kept k;
    return k;
}

// The line break keeps address and key apart, so that two different pairs do not run together into
// the same text.
QString databaseOf(const MDB_WebLookup::Session& session) {
    return session.base().toString() + QLatin1Char('\n') + session.key();
}

// The caller must hold the mutex. The database text stays, and the caller sets or clears it.
void drop(Kept& k) {
    k.english.reset();
    k.native.reset();
    k.nativeLanguage.clear();
    ++k.generation;
}

// The list `slot` of `k` for the session's database (and `language` for the native
// list); fetched outside the lock when it is not kept, and kept when the fetch gave one.
std::optional<QStringList> list(MDB_WebLookup::Session& session, const QString& language, bool isNative) {
    Kept& k = kept();
    const QString database = databaseOf(session);
    quint64 generation = 0;
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        if (k.database != database) {
            drop(k);
            k.database = database;
        }
        if (!isNative && k.english) return k.english;
        if (isNative && k.native && k.nativeLanguage == language) return k.native;
        // Noted under the lock, so that the check after the fetch can tell whether a drop came in
        // between.
        generation = k.generation;
    }
    const QString asked = isNative ? language : QStringLiteral("en");
    std::optional<QStringList> fetched = MDB_WebLookup::getGenres(session, QStringLiteral("tv"), asked);
    if (!fetched) return std::nullopt;
    std::lock_guard<std::mutex> lock(k.mutex);
    // Comparing the database alone would not do: after a reset another look-up may have set the
    // same database again, and only the generation shows that this list is older than the drop.
    if (k.generation == generation && k.database == database) {
        if (isNative) {
            k.native = fetched;
            k.nativeLanguage = language;
        } else {
            k.english = fetched;
        }
    }
    return fetched;
}

}  // namespace

namespace MDB_Genres {

std::optional<QStringList> english(MDB_WebLookup::Session& session) { return list(session, QString(), false); }

std::optional<QStringList> native(MDB_WebLookup::Session& session, const QString& language) {
    return list(session, language, true);
}

void reset() {
    Kept& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    drop(k);
    k.database.clear();
}

QString assign(const QString& genre, const QStringList& nativeList, const QStringList& englishList) {
    QStringList names = genre.split(QStringLiteral(", "));
    if (!MDB_Defaults::boolValue(MDB_SettingsKeys::GenreNative)) {
        for (QString& name : names) {
            // The two lists are matched by position: if "Komödie" is second in nativeList, it
            // becomes the second name of englishList. A name that is not found, or lies beyond the
            // English list, stays as it is.
            const qsizetype at = nativeList.indexOf(name);
            if (at >= 0 && at < englishList.size()) name = englishList[at];
        }
    }
    const QVariantMap map = MDB_Defaults::dictionaryValue(MDB_SettingsKeys::GenreMap);
    QStringList mapped;
    for (const QString& name : names) {
        // A name without an entry in the map is left out, not passed on unchanged.
        const auto entry = map.constFind(name);
        if (entry != map.cend()) mapped.append(entry->toString());
    }
    const QStringList userGenres = MDB_Defaults::value(MDB_SettingsKeys::GenreList).toStringList();
    // The order of the user's list decides, not that of the text: with "Comedy" before "Drama" in
    // the list, a text mapped to both gives "Comedy".
    for (const QString& userGenre : userGenres)
        if (mapped.contains(userGenre)) return QString(userGenre);
    return QStringLiteral("Unknown");
}

void assignTo(MDB_WebLookup::Session& session, MDB_Metadata& answer) {
    const QString genre = answer.getTag(tag::genre).value_or(QString());
    if (genre.trimmed().isEmpty()) {
        answer.setTag(QString(QStringLiteral("")), tag::genre);
        return;
    }
    QStringList nativeList, englishList;
    // With native genres set, no list is needed and no request is made. If a fetch fails its list
    // is empty, and assign leaves the names untranslated.
    if (!MDB_Defaults::boolValue(MDB_SettingsKeys::GenreNative)) {
        const QString language = MDB_Utility::languageCode(MDB_Defaults::stringValue(MDB_SettingsKeys::LanguageRegion));
        nativeList = native(session, language).value_or(QStringList());
        englishList = english(session).value_or(QStringList());
    }
    answer.setTag(assign(genre, nativeList, englishList), tag::genre);
}

}  // namespace MDB_Genres
