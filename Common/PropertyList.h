// Property lists (XML or binary) read into Qt values and written as XML.
//
// Dictionaries become QVariantMap, arrays QVariantList, strings QString, integers
// qint64, reals double, booleans bool, data QByteArray and dates QDateTime. A file
// that is missing, larger than the limit, or not a well-formed property list reads
// as an invalid QVariant with the reason in `error`; nothing here throws. Writing
// goes to a temporary file beside the target that is renamed over it only when it
// was written whole, so a failed write leaves the old file as it was.
#pragma once

#include <QString>
#include <QVariant>

namespace PropertyList {

// Files above this size are refused unread: every property list of the application
// is a few kilobytes, and the parser holds the whole document in memory.
inline constexpr qint64 maxFileSize = 16 * 1024 * 1024;

QVariant fromData(const QByteArray& data, QString* error = nullptr);
QVariant readFile(const QString& path, QString* error = nullptr);

// The dictionary at the top of the file, or an empty map with `error` set when the
// file is missing, damaged or holds something else.
QVariantMap readDictionary(const QString& path, QString* error = nullptr);

QByteArray toXml(const QVariant& value);

// Writes `value` as an XML property list, creating the folder when needed.
bool writeFileAtomically(const QString& path, const QVariant& value, QString* error = nullptr);

}  // namespace PropertyList
