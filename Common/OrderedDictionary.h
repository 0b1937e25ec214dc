// A dictionary that keeps its keys in the order in which they were given and
// addresses them by position.
//
// Failures are those of KeyOrderedDictionary.
#pragma once

#include "KeyOrderedDictionary.h"

template <typename K, typename V>
class MutableOrderedDictionary;

template <typename K = QString, typename V = QVariant>
class OrderedDictionary : public KeyOrderedDictionary<K, V> {
public:
    KELVANE_KEY_ORDERED_FACTORIES(OrderedDictionary, true)
    MutableOrderedDictionary<K, V> mutableCopy() const;
};

// Defines the mutable twin and mutableCopy().
#include "MutableOrderedDictionary.h"
