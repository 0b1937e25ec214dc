#include "MDB_Common.h"

#include <QByteArray>

namespace MDB_Common {

QString urlEncode(const QString& text) {
    // QByteArray's escaping leaves exactly the unreserved characters as they are.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

std::optional<QVariantMap> parseMovieFileName(const QString& /*fileName*/) { return std::nullopt; }

}  // namespace MDB_Common
