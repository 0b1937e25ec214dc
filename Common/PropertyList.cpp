/*
 * Translates between libplist's node trees and Qt variants, and carries the result from and to
 * disk. Reading runs from readDictionary through readFile and fromData to toVariant, which walks
 * the tree recursively; writing runs from writeFileAtomically through toXml to fromVariant. An
 * invalid QVariant is the failure signal while reading, so one unreadable node deep in the tree
 * rejects the whole document. Nothing is kept between calls.
 */
#include "PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimeZone>

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

namespace PropertyList {
namespace {

// Freeing a root releases its children too, so one owner at the root is enough. unique_ptr skips
// the deleter for a null pointer, which covers a failed parse.
struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Seconds between the Unix epoch and the property-list epoch, 2001-01-01.
constexpr qint64 appleEpochOffset = 978307200;

// Nesting beyond this depth is refused: real files nest a few levels, and a hostile
// one must not exhaust the stack.
constexpr int maxDepth = 64;

// Takes ownership of a string allocated by libplist, so the caller must not use `text` afterwards.
// Null gives a null QString.
QString takeString(char* text) {
    QString result = text ? QString::fromUtf8(text) : QString();
    std::free(text);
    return result;
}

// Leaves the node owned by its tree. The root has depth 0, so a node at depth 64 is still
// converted and one at 65 gives an invalid variant, which its containers pass upwards. An empty
// array or dictionary is still a valid variant, so it is not mistaken for failure.
QVariant toVariant(plist_t node, int depth) {
    if (!node || depth > maxDepth) return {};
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        // Without the cast the variant would hold a small integer, and fromVariant would write it
        // back as a number.
        return bool(v);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return qint64(v);  // signed integers are stored in two's complement
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return v;
    }
    case PLIST_STRING: {
        char* v = nullptr;
        plist_get_string_val(node, &v);
        return takeString(v);
    }
    case PLIST_DATA: {
        char* v = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &v, &length);
        QByteArray bytes(v, qsizetype(length));
        std::free(v);
        return bytes;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // The 64-bit offset makes the whole sum 64-bit. For example, sec 1 and usec 500000 give
        // 978307201500 ms.
        return QDateTime::fromMSecsSinceEpoch((appleEpochOffset + sec) * 1000 + usec / 1000, QTimeZone::utc());
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            QVariant item = toVariant(plist_array_get_item(node, i), depth + 1);
            if (!item.isValid()) return {};
            list.append(item);
        }
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // A null key marks the end of the entries. Otherwise the key is a copy that takeString
            // frees, while the value still belongs to the tree.
            if (!key) break;
            QString name = takeString(key);
            QVariant item = toVariant(value, depth + 1);
            if (!item.isValid()) {
                std::free(it);
                return {};
            }
            // QVariantMap sorts by key, so the order of entries in the file is lost here.
            map.insert(name, item);
        }
        std::free(it);
        return map;
    }
    default: return {};
    }
}

// Returns a new node that the caller owns. Appending or setting a child hands it to its container,
// so the children built here need no freeing of their own.
plist_t fromVariant(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool: return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::SChar:
    case QMetaType::Char: return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float: return plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch() - appleEpochOffset * 1000;
        // The remainder is in milliseconds and the library wants microseconds: 1500 ms after the
        // epoch becomes 1 and 500000.
        return plist_new_date(int32_t(ms / 1000), int32_t((ms % 1000) * 1000));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList()) plist_array_append_item(array, fromVariant(item));
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            plist_dict_set_item(dict, it.key().toUtf8().constData(), fromVariant(it.value()));
        return dict;
    }
    default: return plist_new_string(value.toString().toUtf8().constData());
    }
}

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

}  // namespace

QVariant fromData(const QByteArray& data, QString* error) {
    if (data.isEmpty()) {
        setError(error, QStringLiteral("empty property list"));
        return {};
    }
    // The limit also keeps the size within the uint32_t that the parser takes.
    if (data.size() > maxFileSize) {
        setError(error, QStringLiteral("property list too large"));
        return {};
    }
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    PlistPtr owner(root);
    QVariant value = toVariant(root, 0);
    // A failed parse leaves root null, which toVariant turns into an invalid variant, so this one
    // test covers both steps.
    if (!value.isValid()) setError(error, QStringLiteral("not a well-formed property list"));
    return value;
}

QVariant readFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return {};
    }
    // Checked before readAll so that an oversized file is not loaded; fromData repeats the test
    // for callers that bring their own bytes.
    if (file.size() > maxFileSize) {
        setError(error, QStringLiteral("property list too large"));
        return {};
    }
    return fromData(file.readAll(), error);
}

QVariantMap readDictionary(const QString& path, QString* error) {
    const QVariant value = readFile(path, error);
    // readFile has already set the reason, so it is left as it is.
    if (!value.isValid()) return {};
    if (value.typeId() != QMetaType::QVariantMap) {
        setError(error, QStringLiteral("the property list does not hold a dictionary"));
        return {};
    }
    return value.toMap();
}

QByteArray toXml(const QVariant& value) {
    PlistPtr root(fromVariant(value));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(root.get()), &xml, &length);
    QByteArray bytes(xml, qsizetype(length));
    plist_to_xml_free(xml);
    return bytes;
}

bool writeFileAtomically(const QString& path, const QVariant& value, QString* error) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, file.errorString());
        return false;
    }
    const QByteArray xml = toXml(value);
    // A short write skips commit, and QSaveFile then discards its temporary file when it is
    // destroyed.
    if (file.write(xml) != xml.size() || !file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

}  // namespace PropertyList
