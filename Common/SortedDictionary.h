// The twin of OrderedDictionary for tables that are sorted on demand. It keeps
// its keys in the order in which they were given, like OrderedDictionary; only insertObject
// of the mutable class and the explicit sort operations sort.
//
// Failures are those of KeyOrderedDictionary.
#pragma once

#include "KeyOrderedDictionary.h"

template <typename K, typename V>
class MutableSortedDictionary;

template <typename K = QString, typename V = QVariant>
class SortedDictionary : public KeyOrderedDictionary<K, V> {
public:
    KELVANE_KEY_ORDERED_FACTORIES(SortedDictionary, true)
    MutableSortedDictionary<K, V> mutableCopy() const;
};

// Defines the mutable twin and mutableCopy().
#include "MutableSortedDictionary.h"
