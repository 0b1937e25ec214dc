#include "Utility.h"

#include "MDB_Defaults.h"
#include "MDB_SettingsKeys.h"
#include "MDB_TheMovieDbTV.h"
#include "MDB_Utility.h"

#include <QMutex>
#include <QMutexLocker>

#include <optional>

namespace {

struct GenreCache {
    QMutex mutex;
    std::optional<QStringList> english;
    std::optional<QStringList> native;
    QString nativeLanguage;
};

GenreCache& cache() {
    static GenreCache c;
    return c;
}

}  // namespace

namespace Utility {

QString encoderName() { return QStringLiteral("Kelvane_Zorv_Encoder"); }

QString muxerName() { return QStringLiteral("Kelvane_Zorv_Muxer"); }

QStringList tmdbEnglishGenres() {
    GenreCache& c = cache();
    QMutexLocker locker(&c.mutex);
    if (!c.english) c.english = MDB_TheMovieDbTV::getGenres(QStringLiteral("en"));
    return *c.english;
}

QStringList tmdbNativeGenres(const QString& language) {
    GenreCache& c = cache();
    QMutexLocker locker(&c.mutex);
    if (!c.native || c.nativeLanguage != language) {
        c.nativeLanguage = language;
        c.native = MDB_TheMovieDbTV::getGenres(language);
    }
    return *c.native;
}

void resetGenreCaches() {
    GenreCache& c = cache();
    QMutexLocker locker(&c.mutex);
    c.english.reset();
    c.native.reset();
    c.nativeLanguage.clear();
}

QString assignGenre(const QString& genre) {
    QStringList names = genre.split(QStringLiteral(", "));
    if (!MDB_Defaults::boolValue(MDB_SettingsKeys::GenreNative)) {
        const QString language = MDB_Utility::languageCode(MDB_Defaults::stringValue(MDB_SettingsKeys::LanguageRegion));
        const QStringList native = tmdbNativeGenres(language);
        const QStringList english = tmdbEnglishGenres();
        for (QString& name : names) {
            const qsizetype at = native.indexOf(name);
            if (at >= 0 && at < english.size()) name = english[at];
        }
    }
    const QVariantMap map = MDB_Defaults::dictionaryValue(MDB_SettingsKeys::GenreMap);
    QStringList mapped;
    for (const QString& name : names) {
        const auto entry = map.constFind(name);
        if (entry != map.cend()) mapped.append(entry->toString());
    }
    const QStringList userGenres = MDB_Defaults::value(MDB_SettingsKeys::GenreList).toStringList();
    for (const QString& userGenre : userGenres)
        if (mapped.contains(userGenre)) return QString(userGenre);
    return QStringLiteral("Unknown");
}

}  // namespace Utility
