// The mapping of a web genre text onto one genre of the user's own list ("Genre List"),
// which becomes the "Genre" tag of a finished file, and the movie database's TV genre
// lists that translate a genre name of the user's language into English.
//
// The lists are part of a look-up: the look-up thread that runs a query fetches them
// through its session, translates the answer's genre and hands the user's genre over
// with the answer (MDB_TheMovieDbTV). They are kept for the database they came from
// (its address and key): the English list once, the list in one language until another
// language is asked for; a look-up that finds other database settings than the kept
// lists' drops them, and a failed fetch keeps nothing, so the next look-up asks again.
// No lock is held while a list is fetched: two look-ups may fetch the same list at
// once, and the later answer is kept.
//
// Threads: the lists are fetched on the calling thread, which must be a look-up thread
// (a web request refuses the main thread); the cache and `assign` may be used from any
// thread. Nothing fails: a list that cannot be fetched translates nothing, and a text
// that maps onto no genre of the user's list gives "Unknown".
#pragma once

#include "MDB_WebSession.h"

#include <QString>
#include <QStringList>

#include <optional>

class MDB_Metadata;

namespace MDB_Genres {

// The TV genre names in English, and in `language` (a two-letter code), from the cache
// or fetched through `session`; nothing when the fetch fails.
std::optional<QStringList> english(MDB_WebLookup::Session& session);
std::optional<QStringList> native(MDB_WebLookup::Session& session, const QString& language);
// Forgets the kept lists.
void reset();

// The genres of a text such as "Action, Drama": unless "Genre Native" is set, each name
// of `nativeList` (the list of the user's "Language Region") becomes the name at its
// position in `englishList`; each name then goes through "Genre Map"; the first entry of
// "Genre List" that any mapped name equals is the answer, else "Unknown".
QString assign(const QString& genre, const QStringList& nativeList, const QStringList& englishList);

// On a look-up thread: the answer's genre text becomes the user's genre, through the
// lists of the session's database when "Genre Native" is not set. An answer without a
// genre gets none (an empty text), not a placeholder.
void assignTo(MDB_WebLookup::Session& session, MDB_Metadata& answer);

}  // namespace MDB_Genres
