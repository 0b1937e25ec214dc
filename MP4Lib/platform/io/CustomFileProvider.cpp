/*
 * Adapts a record of C callbacks to the provider interface, in which true means failure: a nonzero
 * callback result becomes true, and an open callback that yields null counts as failed. The handle
 * from open is passed to the later callbacks, so open has to come first.
 */
#include "platform/io/CustomFileProvider.h"

#include "platform/io/FileSystem.h"

namespace mp4lib {
namespace platform {
namespace io {

CustomFileProvider::CustomFileProvider(const MP4FileProvider_s& provider) : _call(provider), _handle(nullptr) {}

CustomFileProvider::~CustomFileProvider() {}

bool CustomFileProvider::open(const std::string& name, Mode mode) {
    if (!_call.open) return true;
    MP4FileMode fm;
    switch (mode) {
    case MODE_READ: fm = MP4_FILEMODE_READ; break;
    case MODE_MODIFY: fm = MP4_FILEMODE_MODIFY; break;
    case MODE_CREATE: fm = MP4_FILEMODE_CREATE; break;
    default: fm = MP4_FILEMODE_UNDEFINED; break;
    }
    // Kept before the callback runs, because getSize may have to look the file up by this name.
    _name = name;
    _handle = _call.open(name.c_str(), fm);
    return _handle == nullptr;
}

bool CustomFileProvider::seek(Size pos) { return !_call.seek || _call.seek(_handle, pos) != 0; }

bool CustomFileProvider::read(void* buffer, Size size, Size& nin, Size maxChunkSize) {
    return !_call.read || _call.read(_handle, buffer, size, &nin, maxChunkSize) != 0;
}

bool CustomFileProvider::write(const void* buffer, Size size, Size& nout, Size maxChunkSize) {
    return !_call.write || _call.write(_handle, buffer, size, &nout, maxChunkSize) != 0;
}

bool CustomFileProvider::close() { return !_call.close || _call.close(_handle) != 0; }

bool CustomFileProvider::canTruncate() { return _call.truncate != nullptr; }

bool CustomFileProvider::truncate(Size size) {
    // A negative size fails here, before the callback can see it.
    return !_call.truncate || size < 0 || _call.truncate(_handle, size) != 0;
}

bool CustomFileProvider::getSize(Size& size) {
    if (!_call.getSize) {
        // The lookup's result is dropped on purpose: a name the file system does not know still
        // counts as success.
        FileSystem::getFileSize(_name, size);
        return false;
    }
    Size length = 0;
    // A negative length is no length.
    if (_call.getSize(_handle, &length) != 0 || length < 0) return true;
    size = length;
    return false;
}

}  // namespace io
}  // namespace platform
}  // namespace mp4lib
