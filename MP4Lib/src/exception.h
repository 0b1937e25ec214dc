// Failure objects of the MP4 library and the macros that raise them.
//
// Every failure is thrown as a pointer to a heap-allocated Exception (or the
// derived PlatformException for a failed system service). The handler that
// ends the failure's travel logs it (log.errorf(*x)) and deletes it; a handler
// that only cleans up rethrows the same pointer. Never throw these by value.
//
// Raising macros (use them rather than writing `throw new ...` by hand, so the
// source position and the unqualified function name are always right):
//
//   ASSERT(condition)
//       When the condition is false, throws an Exception whose message is
//       "assert failure: (" + the condition's text + ")". The text is taken
//       after macro expansion, so a condition written `p != NULL` reads
//       "(p != __null)" with GCC and Clang.
//   THROW_EXCEPTION(message)
//       Throws an Exception with a plain message (a std::string or a C text).
//   THROW_PLATFORM_EXCEPTION(message, errnum)
//       Throws a PlatformException carrying the system error number errnum.
//   THROW_STOP()
//       Throws a StopException: the work ends because its caller asked it to
//       stop. It travels and cleans up like a failure, but the handler that
//       ends its travel logs nothing: a stop is the caller's own choice.
//
// WARNING(condition), the non-fatal check, lives in log.h.
#pragma once

#include <string>

namespace mp4lib {
namespace impl {

class Exception {
public:
    // file_ and function_ must not be null: a null one raises
    // "assert failure: (file_)" or "assert failure: (function_)".
    Exception(const std::string& what, const char* file_, int line_, const char* function_);
    virtual ~Exception();

    // "<function>: <message> (<file>,<line>)"
    virtual std::string msg() const;

    const std::string message;
    const std::string file;
    const int line;
    const std::string function;
};

class PlatformException : public Exception {
public:
    // Note the error number comes before the source position.
    PlatformException(const std::string& what, int errno_, const char* file_, int line_, const char* function_);
    ~PlatformException() override;

    // "<function>: <message>: errno: <errno> (<file>,<line>)"
    std::string msg() const override;

    const int errno_;
};

class StopException : public Exception {
public:
    StopException(const char* file_, int line_, const char* function_);
    ~StopException() override;
};

}  // namespace impl
}  // namespace mp4lib

#define MP4LIB_STRINGIFY_(x) #x
// Two levels, so that macros inside the argument are expanded first.
#define MP4LIB_STRINGIFY(x) MP4LIB_STRINGIFY_(x)

#define ASSERT(expr)                                                                                             \
    do {                                                                                                         \
        if (!(expr))                                                                                             \
            throw new ::mp4lib::impl::Exception("assert failure: " MP4LIB_STRINGIFY((expr)), __FILE__, __LINE__, \
                                                __FUNCTION__);                                                   \
    } while (0)

#define THROW_EXCEPTION(message) throw new ::mp4lib::impl::Exception((message), __FILE__, __LINE__, __FUNCTION__)

#define THROW_PLATFORM_EXCEPTION(message, errnum) \
    throw new ::mp4lib::impl::PlatformException((message), (errnum), __FILE__, __LINE__, __FUNCTION__)

#define THROW_STOP() throw new ::mp4lib::impl::StopException(__FILE__, __LINE__, __FUNCTION__)
