/*
 * Builds the library's failure objects and renders each as a single line of text. The constructors
 * store the message and source position in const members, and the msg() overrides format them only
 * when a handler asks.
 */
#include "impl.h"

#include <sstream>

namespace mp4lib {
namespace impl {

// A null file_ or function_ is first replaced by an empty text, because a std::string must not be
// built from null; only then does the assertion in the body throw.
Exception::Exception(const std::string& what, const char* file_, int line_, const char* function_)
    : message(what), file(file_ ? file_ : ""), line(line_), function(function_ ? function_ : "") {
    ASSERT(file_);
    ASSERT(function_);
}

Exception::~Exception() = default;

std::string Exception::msg() const {
    std::ostringstream out;
    out << function << ": " << message << " (" << file << "," << line << ")";
    return out.str();
}

PlatformException::PlatformException(const std::string& what, int errnum, const char* file_, int line_,
                                     const char* function_)
    : Exception(what, file_, line_, function_), errno_(errnum) {}

PlatformException::~PlatformException() = default;

std::string PlatformException::msg() const {
    std::ostringstream out;
    out << function << ": " << message << ": errno: " << errno_ << " (" << file << "," << line << ")";
    return out.str();
}

StopException::StopException(const char* file_, int line_, const char* function_)
    : Exception("stopped", file_, line_, function_) {}

StopException::~StopException() = default;

}  // namespace impl
}  // namespace mp4lib
