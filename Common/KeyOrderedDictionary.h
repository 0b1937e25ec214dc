// The common base of the ordered and sorted dictionaries: a key-to-value map that also
// keeps an order of its keys, so that menus, tag lists and tables address entries by
// position.
//
// Failures: a position at or beyond count() throws std::out_of_range and changes
// nothing; a null value (an invalid QVariant, a null pointer) given to a setter throws
// std::invalid_argument before anything changes; building an immutable dictionary
// from pairs with a repeated key throws std::logic_error with the text
// "Invalid parameter not satisfying: <condition>". Keys must be hashable (qHash) and
// comparable with ==; value enumerators are deliberately absent: walk the keys.
#pragma once

#include "PropertyList.h"

#include <QDataStream>
#include <QHash>
#include <QList>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

// The position reported for a key that is absent, and the first and last positions
// of an empty dictionary.
inline constexpr qsizetype NotFound = std::numeric_limits<qint64>::max();

template <typename K, typename V>
class KeyOrderedDictionary {
public:
    using Key = K;
    using Value = V;
    using const_iterator = typename QList<K>::const_iterator;
    using const_reverse_iterator = typename QList<K>::const_reverse_iterator;

    KeyOrderedDictionary() = default;

    qsizetype count() const { return _keys.size(); }
    bool isEmpty() const { return _keys.isEmpty(); }

    // The key list itself, in order.
    const QList<K>& allKeys() const { return _keys; }
    QList<V> allValues() const {
        QList<V> values;
        values.reserve(_keys.size());
        for (const K& key : _keys) values.append(_valuesDictionary.value(key));
        return values;
    }

    std::optional<V> objectForKey(const K& key) const {
        auto it = _valuesDictionary.constFind(key);
        if (it == _valuesDictionary.cend()) return std::nullopt;
        return *it;
    }
    // The value, or a default-made one when the key is absent.
    V value(const K& key, const V& fallback = V()) const { return _valuesDictionary.value(key, fallback); }
    bool contains(const K& key) const { return _valuesDictionary.contains(key); }

    qsizetype indexOfKey(const K& key) const {
        const qsizetype i = _keys.indexOf(key);
        return i < 0 ? NotFound : i;
    }
    const K& keyAtIndex(qsizetype index) const { return _keys.at(checked(index)); }
    V objectAtIndex(qsizetype index) const { return _valuesDictionary.value(keyAtIndex(index)); }
    V operator[](qsizetype index) const { return objectAtIndex(index); }

    std::optional<K> firstKey() const { return isEmpty() ? std::nullopt : std::optional<K>(_keys.first()); }
    std::optional<K> lastKey() const { return isEmpty() ? std::nullopt : std::optional<K>(_keys.last()); }
    std::optional<V> firstObject() const { return isEmpty() ? std::nullopt : objectForKey(_keys.first()); }
    std::optional<V> lastObject() const { return isEmpty() ? std::nullopt : objectForKey(_keys.last()); }
    qsizetype firstIndex() const { return isEmpty() ? NotFound : 0; }
    qsizetype lastIndex() const { return isEmpty() ? NotFound : _keys.size() - 1; }

    // Walking yields the keys in order.
    const_iterator begin() const { return _keys.cbegin(); }
    const_iterator end() const { return _keys.cend(); }
    const_reverse_iterator rbegin() const { return _keys.crbegin(); }
    const_reverse_iterator rend() const { return _keys.crend(); }

    // Calls `block` with (key, value, position, stop) for every key in order; setting
    // stop ends the walk.
    void enumerateKeysAndObjectsWithIndex(
        const std::function<void(const K&, const V&, qsizetype, bool&)>& block) const {
        bool stop = false;
        for (qsizetype i = 0; i < _keys.size() && !stop; ++i)
            block(_keys.at(i), _valuesDictionary.value(_keys.at(i)), i, stop);
    }

    friend bool operator==(const KeyOrderedDictionary& a, const KeyOrderedDictionary& b) {
        return a._keys == b._keys && a._valuesDictionary == b._valuesDictionary;
    }

    // Keyed archive: the values under "valuesDictionary" (as pairs, since keys need
    // not be strings) and the key order under "keys"; decoding restores both, so the
    // order survives.
    QVariantMap encode() const {
        QVariantList values;
        for (const K& key : _keys) values.append(QVariant::fromValue(_valuesDictionary.value(key)));
        QVariantList keys;
        for (const K& key : _keys) keys.append(QVariant::fromValue(key));
        return {{QStringLiteral("valuesDictionary"), values}, {QStringLiteral("keys"), keys}};
    }
    // False, leaving the dictionary empty, when the archive is not one of ours.
    bool decode(const QVariantMap& archive) {
        _keys.clear();
        _valuesDictionary.clear();
        const QVariantList keys = archive.value(QStringLiteral("keys")).toList();
        const QVariantList values = archive.value(QStringLiteral("valuesDictionary")).toList();
        if (keys.size() != values.size()) return false;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const std::optional<K> key = fromArchived<K>(keys[i]);
            const std::optional<V> value = fromArchived<V>(values[i]);
            if (!key || !value || isNull(*value) || _valuesDictionary.contains(*key)) break;
            _keys.append(*key);
            _valuesDictionary.insert(*key, *value);
        }
        if (_keys.size() == keys.size()) return true;
        _keys.clear();
        _valuesDictionary.clear();
        return false;
    }

protected:
    // Builds from parallel lists in the order of `keys`. `checkInvariant` is what the
    // immutable classes ask for.
    void assign(const QList<V>& values, const QList<K>& keys, bool checkInvariant) {
        if (values.size() != keys.size()) throw std::invalid_argument("the value and key lists differ in length");
        for (const V& v : values) refuseNull(v);
        QHash<K, V> dictionary;
        for (qsizetype i = 0; i < keys.size(); ++i) dictionary.insert(keys[i], values[i]);
        if (checkInvariant && keys.size() != dictionary.size())
            throw std::logic_error("Invalid parameter not satisfying: [_keys count] == [_valuesDictionary count]");
        _valuesDictionary = std::move(dictionary);
        _keys.clear();
        for (const K& key : keys)
            if (!_keys.contains(key)) _keys.append(key);
    }

    // The pairs of another dictionary in its enumeration order: an ordered or sorted
    // one gives its key order, a Qt map or hash its own.
    template <typename Other>
    static QList<std::pair<K, V>> pairsOf(const Other& other) {
        QList<std::pair<K, V>> pairs;
        if constexpr (std::is_base_of_v<KeyOrderedDictionary, Other>) {
            for (const K& key : other.allKeys()) pairs.append({key, other.value(key)});
        } else {
            for (auto it = other.keyValueBegin(); it != other.keyValueEnd(); ++it)
                pairs.append({K(it->first), V(it->second)});
        }
        return pairs;
    }

    template <typename Other>
    void assignFrom(const Other& other, bool checkInvariant) {
        QList<V> values;
        QList<K> keys;
        for (const auto& [key, value] : pairsOf(other)) {
            keys.append(key);
            values.append(value);
        }
        assign(values, keys, checkInvariant);
    }

    // Mutations, made public by the mutable classes.
    void setObject(const V& value, const K& key) {
        refuseNull(value);
        if (!_valuesDictionary.contains(key)) _keys.append(key);
        _valuesDictionary.insert(key, value);
    }
    void setValue(const std::optional<V>& value, const K& key) {
        if (!value || isNull(*value))
            removeObjectForKey(key);
        else
            setObject(*value, key);
    }
    template <typename Other>
    void addEntriesFromDictionary(const Other& other) {
        const auto pairs = pairsOf(other);
        for (const auto& pair : pairs) refuseNull(pair.second);
        for (const auto& [key, value] : pairs) setObject(value, key);
    }
    void replaceObjectAtIndex(qsizetype index, const V& value) {
        refuseNull(value);
        _valuesDictionary.insert(_keys.at(checked(index)), value);
    }
    void exchangeObjectAtIndex(qsizetype a, qsizetype b) {
        checked(a);
        checked(b);
        _keys.swapItemsAt(a, b);
    }
    void removeObjectAtIndex(qsizetype index) {
        const K key = _keys.at(checked(index));
        _valuesDictionary.remove(key);
        _keys.removeAt(index);
    }
    void removeObjectForKey(const K& key) {
        if (_valuesDictionary.remove(key)) _keys.removeOne(key);
    }
    void removeObjectsForKeys(const QList<K>& keys) {
        for (const K& key : keys) removeObjectForKey(key);
    }
    void removeAllObjects() {
        _keys.clear();
        _valuesDictionary.clear();
    }
    template <typename Other>
    void setDictionary(const Other& other) {
        const auto pairs = pairsOf(other);
        for (const auto& pair : pairs) refuseNull(pair.second);
        removeAllObjects();
        for (const auto& [key, value] : pairs) setObject(value, key);
    }
    void insertObjectAtIndex(const V& value, const K& key, qsizetype index) {
        refuseNull(value);
        const qsizetype present = _keys.indexOf(key);
        const qsizetype size = _keys.size() - (present >= 0 ? 1 : 0);
        if (index < 0 || index > size) throw std::out_of_range("position " + std::to_string(index) + " beyond the end");
        if (present >= 0) _keys.removeAt(present);
        _keys.insert(index, key);
        _valuesDictionary.insert(key, value);
    }
    void insertObjectSorted(const V& value, const K& key) {
        refuseNull(value);
        if (_valuesDictionary.contains(key)) _keys.removeOne(key);
        _keys.append(key);
        _valuesDictionary.insert(key, value);
        sortKeys();
    }
    // Sorting: by the keys' own ordering, or by a "less than" comparison; values stay
    // with their keys. The stable variant keeps equal keys in their order.
    void sortKeys() { std::sort(_keys.begin(), _keys.end()); }
    void sortKeys(const std::function<bool(const K&, const K&)>& less) { std::sort(_keys.begin(), _keys.end(), less); }
    void sortKeysStable(const std::function<bool(const K&, const K&)>& less) {
        std::stable_sort(_keys.begin(), _keys.end(), less);
    }

private:
    template <typename T>
    static std::optional<T> fromArchived(const QVariant& v) {
        if constexpr (std::is_same_v<T, QVariant>)
            return v;
        else if (v.template canConvert<T>())
            return v.template value<T>();
        else
            return std::nullopt;
    }
    static bool isNull(const V& value) {
        if constexpr (std::is_same_v<V, QVariant>)
            return !value.isValid();
        else if constexpr (std::is_pointer_v<V>)
            return value == nullptr;
        else
            return false;
    }
    static void refuseNull(const V& value) {
        if (isNull(value)) throw std::invalid_argument("a dictionary value may not be null");
    }
    qsizetype checked(qsizetype index) const {
        if (index < 0 || index >= _keys.size())
            throw std::out_of_range("position " + std::to_string(index) + " beyond the end");
        return index;
    }

    QHash<K, V> _valuesDictionary;
    QList<K> _keys;
};

// Keyed archiving through a data stream, for callers that archive to bytes.
template <typename K, typename V>
QDataStream& operator<<(QDataStream& out, const KeyOrderedDictionary<K, V>& d) {
    return out << d.encode();
}
template <typename K, typename V>
QDataStream& operator>>(QDataStream& in, KeyOrderedDictionary<K, V>& d) {
    QVariantMap archive;
    in >> archive;
    if (!d.decode(archive)) in.setStatus(QDataStream::ReadCorruptData);
    return in;
}

// The constructors and factories that every dictionary class offers, returning its own
// class. `checked` says whether a repeated key is refused (the immutable classes) or
// keeps its first place and last value (the mutable ones, whose callers give distinct
// keys).
#define KELVANE_KEY_ORDERED_FACTORIES(Class, checked)                                                         \
    Class() = default;                                                                                        \
    /* Values and keys as two lists of equal length, in the order of the key list. */                         \
    Class(const QList<V>& values, const QList<K>& keys) { this->assign(values, keys, checked); }              \
    /* The pairs of another dictionary in its enumeration order. */                                           \
    template <typename Other>                                                                                 \
    static Class fromDictionary(const Other& other) {                                                         \
        Class d;                                                                                              \
        d.assignFrom(other, checked);                                                                         \
        return d;                                                                                             \
    }                                                                                                         \
    /* A property-list dictionary file, in the parsed dictionary's order (not the file's); */                 \
    /* a file that cannot be read gives an empty dictionary. */                                               \
    static Class fromFile(const QString& path) { return fromDictionary(PropertyList::readDictionary(path)); } \
    static Class fromArchive(const QVariantMap& archive) {                                                    \
        Class d;                                                                                              \
        d.decode(archive);                                                                                    \
        return d;                                                                                             \
    }                                                                                                         \
    /* Copies are cheap: the containers are shared until one side changes. */                                 \
    Class copy() const { return *this; }

// The operations shared by both mutable classes.
#define KELVANE_KEY_ORDERED_MUTATIONS     \
    using Base::setObject;                \
    using Base::setValue;                 \
    using Base::addEntriesFromDictionary; \
    using Base::replaceObjectAtIndex;     \
    using Base::exchangeObjectAtIndex;    \
    using Base::removeObjectForKey;       \
    using Base::removeObjectsForKeys;     \
    using Base::removeAllObjects;         \
    using Base::setDictionary;            \
    using Base::sortKeys;                 \
    using Base::sortKeysStable;
