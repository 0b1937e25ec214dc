// What the browsers and drivers share: the file names of the two auxiliary executables
// (found through AuxiliaryExecutables when the platform layer is built), and the
// mapping of a web genre text onto one genre of the user's own list ("Genre List"),
// which becomes the "Genre" tag of a finished file.
//
// The web database's TV genre names are fetched synchronously on the calling thread:
// the English list once per process (an empty answer is kept too), the list in the
// user's language whenever its language changes. The caches are safe to use from any
// thread. Nothing fails: a failed fetch gives an empty list, and a text that maps onto
// no genre of the user's list gives "Unknown".
#pragma once

#include <QString>
#include <QStringList>

namespace Utility {

QString encoderName();
QString muxerName();

QStringList tmdbEnglishGenres();
QStringList tmdbNativeGenres(const QString& language);
// Forgets both cached lists (the web database's address changed).
void resetGenreCaches();

// The genres of a text such as "Action, Drama": unless "Genre Native" is set, each name
// of the native list of the user's language becomes the English name at its position;
// each name then goes through "Genre Map"; the first entry of "Genre List" that any
// mapped name equals is the answer, else "Unknown".
QString assignGenre(const QString& genre);

}  // namespace Utility
