// A value that several threads may read and replace whole: every access takes the
// value's own lock, getters hand out copies. The item fields that a look-up or scan
// thread reads (strings, lists, dictionaries) are kept in one of these; composite
// changes of a list go through `with`, which holds the lock for the whole change.
#pragma once

#include <QMutex>
#include <QMutexLocker>

#include <utility>

template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : _value(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    T get() const {
        QMutexLocker locker(&_mutex);
        return _value;
    }
    void set(T value) {
        QMutexLocker locker(&_mutex);
        _value = std::move(value);
    }
    // Runs `change` on the value under the lock and returns what it returns. `change`
    // must not reach this value again (the lock is not recursive).
    template <class F>
    decltype(auto) with(F&& change) {
        QMutexLocker locker(&_mutex);
        return std::forward<F>(change)(_value);
    }
    template <class F>
    decltype(auto) with(F&& read) const {
        QMutexLocker locker(&_mutex);
        return std::forward<F>(read)(std::as_const(_value));
    }

private:
    mutable QMutex _mutex;
    T _value{};
};

// A field kept in a Guarded, with a getter and a setter of the given names.
#define MDI_GUARDED_FIELD(Type, name, setter)              \
public:                                                    \
    Type name() const { return _##name.get(); }            \
    void setter(const Type& value) { _##name.set(value); } \
                                                           \
private:                                                   \
    Guarded<Type> _##name;

// A scalar field, stored as an atomic so that a background reader sees a whole value.
#define MDI_ATOMIC_FIELD(Type, name, setter, initial) \
public:                                               \
    Type name() const { return _##name.load(); }      \
    void setter(Type value) { _##name.store(value); } \
                                                      \
private:                                              \
    std::atomic<Type> _##name{initial};
