// The mutable twin of SortedDictionary: adds no data, only the operations that change it.
//
// Failures are those of KeyOrderedDictionary.
#pragma once

#include "SortedDictionary.h"

template <typename K = QString, typename V = QVariant>
class MutableSortedDictionary : public SortedDictionary<K, V> {
    using Base = KeyOrderedDictionary<K, V>;

public:
    KELVANE_KEY_ORDERED_FACTORIES(MutableSortedDictionary, false)
    KELVANE_KEY_ORDERED_MUTATIONS

    // Adds or moves the key to the end, stores the value, then sorts every key by the
    // keys' own ordering.
    void insertObject(const V& value, const K& key) { this->insertObjectSorted(value, key); }
};

template <typename K, typename V>
MutableSortedDictionary<K, V> SortedDictionary<K, V>::mutableCopy() const {
    return MutableSortedDictionary<K, V>::fromDictionary(*this);
}
