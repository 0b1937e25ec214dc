// Content ratings by country: the ratings of a country as names and as rating codes
// ("system|rating|rank|", the first fields of the iTunEXTC item), the code for a name,
// and the translation of a code into another country's system by rank.
//
// The tables are the shipped "Certifications.plist", read anew on every call. A missing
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

// The code of the rating called `name` in the country: an exact match, else the first
// rating whose name contains it, else (and for an empty name) the country's first
// rating; nothing for a country without a table.
std::optional<QString> ratingCode(const QString& name, const QString& country);

// The country a code belongs to: "mpaa" is "US", "uk…" systems "GB", any other its
// first two letters in upper case.
std::optional<QString> countryOfCode(const QString& code);

// The code translated into `country`: the first of its ratings (TV systems only when
// `tvCert`) whose rank is at least the code's; a code stricter than all of them takes
// the strictest rating of that kind. A code of the country itself, or an empty target,
// comes back unchanged.
std::optional<QString> certificationTranslate(const QString& code, const QString& country, bool tvCert);
std::optional<QString> ratingTranslate(const QString& name, const QString& country, const QString& newCountry,
                                       bool tvCert);

}  // namespace MDB_Certifications
