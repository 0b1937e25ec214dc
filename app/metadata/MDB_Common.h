// Text helpers of the web look-ups: percent-escaping of search texts for URLs, and a
// movie-file-name parser that recognises nothing yet. Nothing here fails; any text,
// including empty text, has an escaped form.
#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace MDB_Common {

// Every character but the ASCII letters and digits and "-", ".", "_", "~" becomes its
// UTF-8 bytes, each written "%" and two upper-case hexadecimal digits.
QString urlEncode(const QString& text);

// What a movie file's name tells (title, year and the like): nothing for any name, so
// the callers fall back on their own guesses (MDB_Utility::ExtractName).
std::optional<QVariantMap> parseMovieFileName(const QString& fileName);

}  // namespace MDB_Common
