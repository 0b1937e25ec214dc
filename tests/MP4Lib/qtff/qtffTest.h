// Shared by the picture-box tests: what a routine threw, as "<routine>: <message>".
#pragma once

#include <string>

#include "impl.h"

namespace qtfftest {

template <typename F>
std::string raised(F&& f) {
    try {
        f();
    } catch (mp4lib::impl::Exception* x) {
        std::string m = x->function + ": " + x->message;
        delete x;
        return m;
    }
    return "";
}

}  // namespace qtfftest
