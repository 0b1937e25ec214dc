// What a library call raised: its message, or the exception itself. The
// library throws `Exception*` (owned by the catcher); these helpers take
// ownership so that no test leaks one.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "impl.h"

namespace kelvane::test {

// Runs a library call and returns the message of the exception it raised
// ("" when it raised none).
template <typename F>
std::string failureOf(F&& f) {
    try {
        f();
    } catch (mp4lib::impl::Exception* x) {
        std::string m = x->message;
        delete x;
        return m;
    }
    return "";
}

// The same, as the library's whole text of the failure: the function, the
// message and the source position ("Function: message (file,line)").
template <typename F>
std::string failureTextOf(F&& f) {
    try {
        f();
    } catch (mp4lib::impl::Exception* x) {
        std::string m = x->msg();
        delete x;
        return m;
    }
    return "";
}

// The exception a call threw (owned), or null when it threw none.
inline std::unique_ptr<mp4lib::impl::Exception> thrownBy(const std::function<void()>& fn) {
    try {
        fn();
    } catch (mp4lib::impl::Exception* x) {
        return std::unique_ptr<mp4lib::impl::Exception>(x);
    }
    return nullptr;
}

// The error number of a PlatformException, -1 for a plain Exception.
inline int errnoOf(const mp4lib::impl::Exception& x) {
    auto p = dynamic_cast<const mp4lib::impl::PlatformException*>(&x);
    return p ? p->errno_ : -1;
}

}  // namespace kelvane::test
