// The flat interface's file lifecycle: opening for reading, creating,
// opening for modification, closing, optimizing, dumping and the file name.
#include "flat_frame.h"

using mp4lib::impl::Exception;
using mp4lib::impl::MP4File;
using mp4lib::impl::flat::fileOf;
using mp4lib::impl::flat::handleOf;

namespace mp4lib {
namespace impl {
namespace flat {

// Keeps a failing constructor from reaching the flat interface's callers: each handler logs and
// falls through to the null return. If the constructor throws, the new expression has already
// released the memory, so nothing is left to delete. The library's failures need their own handler
// because they are thrown as pointers, which the std::bad_alloc handler cannot match.
MP4File* ConstructMP4File() {
    try {
        return new MP4File();
    } catch (const std::bad_alloc&) {
        log.errorf("%s: unable to allocate MP4File", "ConstructMP4File");
    } catch (Exception* x) {
        logFailure(x);
    } catch (...) {
        log.errorf("%s: unknown exception constructing MP4File", "ConstructMP4File");
    }
    return nullptr;
}

}  // namespace flat
}  // namespace impl
}  // namespace mp4lib

namespace {

using mp4lib::impl::flat::ConstructMP4File;
using mp4lib::impl::flat::guardWith;

// The openers' steps: a file object of their own, the opening operation in the
// guard, and on any failure the object destroyed and null returned. Failures
// that are not the library's are logged as "<function>: "<name>": failed".
// `open` returns false for a refusal that its own line already explained.
template <typename Open>
MP4FileRef openWith(const char* function, const char* fileName, Open&& open) {
    // A null name is refused silently and before anything is allocated; the failure line below
    // also needs a name to print.
    if (!fileName) return nullptr;
    MP4File* file = ConstructMP4File();
    if (!file) return nullptr;
    // A throw from open becomes false here, so a refusal and a failure share the cleanup below and
    // the object is deleted once in both cases.
    const bool opened = guardWith(
        false, [&] { return open(*file); },
        [&] { mp4lib::impl::log.errorf("%s: \"%s\": failed", function, fileName); });
    if (!opened) {
        delete file;
        return nullptr;
    }
    // The object now belongs to the caller through its handle, until MP4Close deletes it.
    return handleOf(file);
}

// Common body of the two Ex creators, which differ only in the provider and in the function name
// used for the failure line. Create signals failure only by throwing here, so the step returns
// true once it comes back.
MP4FileRef createWith(const char* function, const char* fileName, uint32_t flags, const MP4FileProvider* fileProvider,
                      int addFtyp, int addIods, const char* majorBrand, uint32_t minorVersion,
                      const char* const* compatibleBrands, uint32_t compatibleBrandsCount) {
    return openWith(function, fileName, [&](MP4File& file) {
        file.Create(fileName, flags, fileProvider, addFtyp, addIods, majorBrand, minorVersion, compatibleBrands,
                    compatibleBrandsCount);
        return true;
    });
}

}  // namespace

MP4FileRef MP4Read(const char* fileName) {
    return openWith("MP4Read", fileName, [&](MP4File& file) {
        file.Read(fileName, nullptr);
        return true;
    });
}

MP4FileRef MP4ReadProvider(const char* fileName, const MP4FileProvider* fileProvider) {
    return openWith("MP4ReadProvider", fileName, [&](MP4File& file) {
        file.Read(fileName, fileProvider);
        return true;
    });
}

MP4FileRef MP4Modify(const char* fileName, uint32_t flags) { return MP4ModifyProvider(fileName, flags, nullptr); }

MP4FileRef MP4ModifyProvider(const char* fileName, uint32_t flags, const MP4FileProvider* fileProvider) {
    // A file without a movie box is refused by Modify after its own warning.
    return openWith("MP4Modify", fileName, [&](MP4File& file) {
        // Only the MP4_MODIFY_NAMED_FILE bit of flags is looked at; it reaches Modify as a bool.
        // Modify's own result is returned, so a refusal without an exception also ends in a null
        // handle.
        return file.Modify(fileName, fileProvider, (flags & MP4_MODIFY_NAMED_FILE) != 0);
    });
}

MP4FileRef MP4CreateEx(const char* fileName, uint32_t flags, int addFtyp, int addIods, const char* majorBrand,
                       uint32_t minorVersion, const char* const* compatibleBrands, uint32_t compatibleBrandsCount) {
    return createWith("MP4CreateEx", fileName, flags, nullptr, addFtyp, addIods, majorBrand, minorVersion,
                      compatibleBrands, compatibleBrandsCount);
}

MP4FileRef MP4Create(const char* fileName, uint32_t flags) {
    // The defaults ask for both the ftyp and iods additions and name no brands: a null major
    // brand, minor version 0 and an empty compatible list. Failures are logged under MP4CreateEx,
    // the function that does the work.
    return MP4CreateEx(fileName, flags, 1, 1, nullptr, 0, nullptr, 0);
}

MP4FileRef MP4CreateProviderEx(const char* fileName, uint32_t flags, const MP4FileProvider* fileProvider, int addFtyp,
                               int addIods, const char* majorBrand, uint32_t minorVersion,
                               const char* const* compatibleBrands, uint32_t compatibleBrandsCount) {
    return createWith("MP4CreateProviderEx", fileName, flags, fileProvider, addFtyp, addIods, majorBrand, minorVersion,
                      compatibleBrands, compatibleBrandsCount);
}

MP4FileRef MP4CreateProvider(const char* fileName, uint32_t flags, const MP4FileProvider* fileProvider) {
    return MP4CreateProviderEx(fileName, flags, fileProvider, 1, 1, nullptr, 0, nullptr, 0);
}

bool MP4Close(MP4FileRef hFile, uint32_t flags) {
    if (!hFile) return false;
    MP4File* file = fileOf(hFile);
    // The guard keeps a failing Close from skipping the delete below. A false result for a
    // non-null handle therefore means that finishing failed, not that the call can be repeated:
    // the handle must not be used again.
    const bool closed = mp4lib::impl::flat::guard(__func__, false, [&] {
        file->Close(flags);
        return true;
    });
    // The handle ends here whether finishing the file worked or not.
    delete file;
    return closed;
}

bool MP4Optimize(const char* fileName, const char* newFileName) {
    return MP4OptimizeStoppable(fileName, newFileName, nullptr, nullptr);
}

// Works on a file object of its own that lives only for this call, so no handle is involved. A
// null newFileName is passed on to Optimize as it is and appears as "(null)" in the failure line.
bool MP4OptimizeStoppable(const char* fileName, const char* newFileName, MP4StopFunction stop, void* context) {
    if (!fileName) return false;
    MP4File* file = ConstructMP4File();
    if (!file) return false;
    const bool done = guardWith(
        false,
        [&] {
            // The stop function must be in place before Optimize starts, since the whole job runs
            // inside that one call. The lambda binds the context, turning the C function and its
            // pointer into a callable without arguments.
            if (stop) file->SetStop([stop, context] { return stop(context); });
            file->Optimize(fileName, newFileName);
            return true;
        },
        [&] {
            mp4lib::impl::log.errorf("%s(%s,%s) failed", "MP4Optimize", fileName, newFileName ? newFileName : "(null)");
        });
    delete file;
    return done;
}

bool MP4SetStop(MP4FileRef hFile, MP4StopFunction stop, void* context) {
    // A null stop must take the other branch: wrapped in the lambda it would look like a real stop
    // function and be called through a null pointer. The context is captured as a bare pointer, so
    // what it points to must stay alive for as long as the stop function can be called.
    return mp4lib::impl::flat::call(hFile, __func__, false, [&](MP4File& file) {
        if (stop)
            file.SetStop([stop, context] { return stop(context); });
        else
            file.SetStop(nullptr);
        return true;
    });
}

bool MP4ReserveMovieBoxRoom(MP4FileRef hFile, uint64_t bytes) {
    return mp4lib::impl::flat::call(hFile, __func__, false, [&](MP4File& file) {
        file.ReserveMovieBoxRoom(bytes);
        return true;
    });
}

bool MP4Dump(MP4FileRef hFile, bool dumpImplicits) {
    return mp4lib::impl::flat::call(hFile, __func__, false, [&](MP4File& file) {
        file.Dump(dumpImplicits);
        return true;
    });
}

namespace {

// The name of the main file; a handle without one is a failure.
const char* GetFilename(MP4File& file) {
    // Without a main file this throws a library failure, so the log line carries the name
    // GetFilename and the assertion's text, and MP4GetFilename returns null.
    ASSERT(file.GetMainFile());
    return file.GetFilename();
}

}  // namespace

const char* MP4GetFilename(MP4FileRef hFile) {
    if (!hFile) return nullptr;
    MP4File& file = *fileOf(hFile);
    // Uses guardWith directly because its line for other failures differs from the usual one;
    // call() would also have made the null-handle check, which is therefore written out above.
    return guardWith(
        static_cast<const char*>(nullptr), [&] { return GetFilename(file); },
        [] { mp4lib::impl::log.errorf("%s: unknown exception accessing MP4File filename", "MP4GetFilename"); });
}
