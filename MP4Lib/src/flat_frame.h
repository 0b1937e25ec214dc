// The call frame of the flat interface: the one mechanism every public MP4...
// function uses to reach the file object without letting a failure escape.
//
// A function that takes a handle is written as
//
//     uint32_t MP4GetTrackTimeScale(MP4FileRef hFile, MP4TrackNumber trackId) {
//         return mp4lib::impl::flat::call(hFile, __func__, 0, [&](MP4File& file) {
//             return file.GetTrack(trackId)->GetTimeScale();
//         });
//     }
//
// and runs these steps:
//   1. a null handle returns the failure value at once, logging nothing;
//   2. the body runs inside the guard, with the file object behind the handle;
//      out-arguments are stored there, so they are written only on success;
//   3. a library failure (Exception or PlatformException, thrown by pointer) is
//      logged in its own form ("<function>: <message> (<file>,<line>)") at
//      error level and released (a StopException, the caller's own stop,
//      without a line); any other failure (std::bad_alloc, ...) is
//      logged as "<function>: failed" with the interface function's name;
//      either way the failure value is returned;
//   4. otherwise the body's result is returned.
//
// The result type is the body's; the failure value is converted to it, so a
// body returning uint64_t with failure 0 returns a uint64_t 0. Give the
// lambda an explicit return type when it returns in more than one place.
// Functions without a result use the overloads without a failure value.
//
// Functions whose "other failure" line differs (the openers, MP4Optimize,
// MP4GetFilename) use guardWith() with their own line. A failure inside the
// guard leaves the handle open and usable; nothing is undone here.
#pragma once

#include <cerrno>

#include <new>
#include <type_traits>
#include <utility>

#include "impl.h"

namespace mp4lib {
namespace impl {
namespace flat {

// The file object behind a handle, and the handle of a file object. The handle
// type is opaque to callers; it is the MP4File's address.
inline MP4File* fileOf(MP4FileRef hFile) { return reinterpret_cast<MP4File*>(hFile); }
inline MP4FileRef handleOf(MP4File* file) { return reinterpret_cast<MP4FileRef>(file); }

// Logs a caught library failure in its own form and releases it; a stop the
// caller asked for is no failure and is released without a line. A failure
// of the system leaves its error number in errno for the caller; any other
// leaves errno as the failure found it (the log line, whose output may touch
// errno, does not change it), so that a caller who cleared errno before the
// call tells the library's own refusals from the system's.
inline void logFailure(Exception* x) {
    const auto* platform = dynamic_cast<PlatformException*>(x);
    const int error = platform ? platform->errno_ : errno;
    if (!dynamic_cast<StopException*>(x)) log.errorf(*x);
    delete x;
    errno = error;
}

// Runs body(); a library failure is logged in its own form, any other failure
// by onOther(); both give `failure` converted to the body's result type.
template <typename Failure, typename Body, typename OnOther>
auto guardWith(Failure failure, Body&& body, OnOther&& onOther) -> std::invoke_result_t<Body> {
    using R = std::invoke_result_t<Body>;
    try {
        return std::forward<Body>(body)();
    } catch (Exception* x) {
        logFailure(x);
    } catch (...) {
        onOther();
    }
    return static_cast<R>(failure);
}

// The same for a body without a result.
template <typename Body, typename OnOther>
void guardVoidWith(Body&& body, OnOther&& onOther) {
    try {
        std::forward<Body>(body)();
    } catch (Exception* x) {
        logFailure(x);
    } catch (...) {
        onOther();
    }
}

// The guard with the interface's usual line for other failures:
// "<function>: failed".
template <typename Failure, typename Body>
auto guard(const char* function, Failure failure, Body&& body) -> std::invoke_result_t<Body> {
    return guardWith(failure, std::forward<Body>(body), [function] { log.errorf("%s: failed", function); });
}

template <typename Body>
void guardVoid(const char* function, Body&& body) {
    guardVoidWith(std::forward<Body>(body), [function] { log.errorf("%s: failed", function); });
}

// The whole frame for a function that takes a handle: null-handle check, then
// body(MP4File&) in the guard.
template <typename Failure, typename Body>
auto call(MP4FileRef hFile, const char* function, Failure failure, Body&& body)
    -> std::invoke_result_t<Body, MP4File&> {
    using R = std::invoke_result_t<Body, MP4File&>;
    if (!hFile) return static_cast<R>(failure);
    MP4File& file = *fileOf(hFile);
    return guard(function, failure, [&]() -> R { return std::forward<Body>(body)(file); });
}

// The frame of a function without a result: a failure reaches only the log.
template <typename Body>
void call(MP4FileRef hFile, const char* function, Body&& body) {
    if (!hFile) return;
    MP4File& file = *fileOf(hFile);
    guardVoid(function, [&] { std::forward<Body>(body)(file); });
}

// Makes a new file object for the openers, MP4Optimize and the compliance
// entry points. Returns null after logging "ConstructMP4File: unable to
// allocate MP4File" when memory runs out, the library failure in its own form,
// or "ConstructMP4File: unknown exception constructing MP4File".
MP4File* ConstructMP4File();

// MP4MakeIsmaCompliant and MP4Make3GPCompliant with the file served through a
// provider (null: plain file access); the tests of failing writes use them.
bool makeIsmaCompliant(const char* fileName, bool addIsmaComplianceSdp, const MP4FileProvider_s* provider);
bool make3GPCompliant(const char* fileName, const char* majorBrand, uint32_t minorVersion,
                      const char* const* compatibleBrands, uint32_t compatibleBrandsCount, bool deleteIodsAtom,
                      const MP4FileProvider_s* provider);

}  // namespace flat
}  // namespace impl
}  // namespace mp4lib
