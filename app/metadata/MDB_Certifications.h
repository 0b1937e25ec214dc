// Content ratings by country: the ratings of a country as names and as rating codes
// ("system|rating|rank|", the first fields of the iTunEXTC item), the code for a name,
// and the translation of a code into another country's system by the youngest age each
// rating admits (the "age" of each entry), never to a lower age.
//
// The tables are the shipped "Certifications.plist", parsed again whenever the file
// changes (path, size or time); safe on several threads. A missing
// or damaged file behaves as an empty table (a warning is logged): look-ups give
// nothing, except that translating a code into its own country returns the code.
// Malformed codes (fewer than three fields, a system of fewer than two letters) give
// nothing.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace MDB_Certifications {

QStringList countries();
// Codes and names of a country's ratings, parallel and in table order; a country
// without a table gives those of "US".
QStringList certificationCodes(const QString& country);
QStringList certificationNames(const QString& country);
std::optional<QString> certification(const QString& country, qsizetype index);

// The code of the rating called `name` in the country: an exact match, else a rating
// with that spelling among its aliases (the rating bodies' and the movie database's
// spellings), else one whose name or alias equals it with blanks, hyphens and case set
// aside, else the first rating whose name contains it, else (and for an empty name) the
// country's first rating; nothing for a country without a table.
std::optional<QString> ratingCode(const QString& name, const QString& country);

// The country a code belongs to: "mpaa" is "US", "uk…" systems "GB", any other its
// first two letters in upper case.
std::optional<QString> countryOfCode(const QString& code);

// The code translated into `country`: among the target's ratings of the kind asked (TV
// systems when `tvCert`, film systems otherwise) those whose age is at least the code's,
// the youngest age; of that age the first rating ranked at least as high as the code,
// else the highest ranked. An unrated code takes the target's unrated entry of the kind.
// When nothing fits (no rating of the kind, all younger), or the code is not one of the
// shipped ratings, the code comes back unchanged, as it does for a code of the country
// itself or an empty target. Nothing for a target without a table.
std::optional<QString> certificationTranslate(const QString& code, const QString& country, bool tvCert);
std::optional<QString> ratingTranslate(const QString& name, const QString& country, const QString& newCountry,
                                       bool tvCert);

}  // namespace MDB_Certifications
