// The mutable twin of OrderedDictionary: adds no data, only the operations that change it.
//
// Failures are those of KeyOrderedDictionary.
#pragma once

#include "OrderedDictionary.h"

template <typename K = QString, typename V = QVariant>
class MutableOrderedDictionary : public OrderedDictionary<K, V> {
    using Base = KeyOrderedDictionary<K, V>;

public:
    KELVANE_KEY_ORDERED_FACTORIES(MutableOrderedDictionary, false)
    KELVANE_KEY_ORDERED_MUTATIONS
    using Base::removeObjectAtIndex;

    // Moves or adds the key to the position, counted after the key's removal when it
    // was present (count() appends).
    void insertObject(const V& value, const K& key, qsizetype index) { this->insertObjectAtIndex(value, key, index); }
};

template <typename K, typename V>
MutableOrderedDictionary<K, V> OrderedDictionary<K, V>::mutableCopy() const {
    return MutableOrderedDictionary<K, V>::fromDictionary(*this);
}
