/*
 * Tracks the name, mode, size and position of one file and leaves the actual I/O to a provider.
 * Reads, writes and copies refuse a closed file, and they move the position and grow the size only
 * after the provider succeeds; true means failure. The provider base class builds its gathered
 * write and its copy from plain writes, for providers without something better.
 */
#include "platform/io/File.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/io/FileCopy.h"
#include "platform/io/StandardFileProvider.h"

namespace mp4lib {
namespace platform {
namespace io {

FileProvider* FileProvider::standard() { return new StandardFileProvider(); }

// Takes ownership of the provider, given or standard; the destructor deletes it.
File::File(std::string name_, Mode mode_, FileProvider* provider)
    : name(_name), isOpen(_isOpen), mode(_mode), size(_size), position(_position), _name(std::move(name_)),
      _isOpen(false), _mode(mode_), _size(0), _position(0), _provider(provider ? provider : FileProvider::standard()) {}

File::~File() {
    // Must precede the delete, because closing goes through the provider.
    close();
    delete _provider;
}

void File::setName(const std::string& name_) { _name = name_; }

void File::setMode(Mode mode_) { _mode = mode_; }

bool File::open(const std::string& name_, Mode mode_) {
    if (_isOpen) return true;
    // An empty name or MODE_UNDEFINED keeps the value already set.
    if (!name_.empty()) setName(name_);
    if (mode_ != MODE_UNDEFINED) setMode(mode_);
    if (_provider->open(_name, _mode)) return true;
    Size length = 0;
    if (_provider->getSize(length)) {
        // The provider is open but _isOpen is still false, so File::close would do nothing here.
        _provider->close();
        return true;
    }
    _size = length;
    _isOpen = true;
    return false;
}

bool File::seek(Size pos) {
    if (!_isOpen) return true;
    if (_provider->seek(pos)) return true;
    _position = pos;
    return false;
}

bool File::read(void* buffer, Size size_, Size& nin, Size maxChunkSize) {
    nin = 0;
    if (!_isOpen) return true;
    if (_provider->read(buffer, size_, nin, maxChunkSize)) return true;
    _position += nin;
    // The size was taken at open; reading past it shows that the file is longer.
    if (_position > _size) _size = _position;
    return false;
}

bool File::write(const void* buffer, Size size_, Size& nout, Size maxChunkSize) {
    nout = 0;
    if (!_isOpen) return true;
    if (_provider->write(buffer, size_, nout, maxChunkSize)) return true;
    _position += nout;
    if (_position > _size) _size = _position;
    return false;
}

bool File::copyFrom(int source, Size sourcePos, Size size_, Size& nout) {
    nout = 0;
    if (!_isOpen) return true;
    if (_provider->copyFrom(source, sourcePos, size_, nout)) return true;
    _position += nout;
    if (_position > _size) _size = _position;
    return false;
}

bool File::writeGather(const iovec* parts, int count, Size& nout) {
    nout = 0;
    if (!_isOpen) return true;
    if (_provider->writeGather(parts, count, nout)) return true;
    _position += nout;
    if (_position > _size) _size = _position;
    return false;
}

// Stops at the first short part, with nout counting what was written: parts of 10 and 20 bytes,
// the second cut at 5, give 15 and failure.
bool FileProvider::writeGather(const iovec* parts, int count, Size& nout) {
    nout = 0;
    for (int i = 0; i < count; ++i) {
        const Size size = static_cast<Size>(parts[i].iov_len);
        Size written = 0;
        if (size > 0 && write(parts[i].iov_base, size, written, 0)) return true;
        nout += written;
        if (written != size) return true;
    }
    return false;
}

bool FileProvider::copyFrom(int source, Size sourcePos, Size size, Size& nout) {
    nout = 0;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<Size>(size, Size(1) << 20)));
    while (nout < size) {
        // With a buffer of at most 1 MiB, a copy of 2.5 MiB takes steps of 1, 1 and 0.5 MiB.
        const size_t step = static_cast<size_t>(std::min<Size>(size - nout, static_cast<Size>(buffer.size())));
        const ssize_t n = FileCopy::readAt(source, static_cast<uint64_t>(sourcePos + nout), buffer.data(), step);
        if (n <= 0) {
            // A source that ends before size bytes are copied is a failure, reported as ENODATA.
            if (n == 0) errno = ENODATA;
            return true;
        }
        Size written = 0;
        if (write(buffer.data(), n, written, 0)) return true;
        nout += written;
        if (written != n) return true;
    }
    return false;
}

bool File::recover() {
    if (!_isOpen) return true;
    if (_provider->recover()) return true;
    // Failed transfers leave _position alone, so this returns the provider to where the last
    // successful call ended.
    return _provider->seek(_position);
}

// Here true means yes, and a closed file answers no.
bool File::canTruncate() { return _isOpen && _provider->canTruncate(); }

bool File::truncate(Size size_) {
    // The provider is put back at the old position after the cut, and _size changes only when both
    // steps succeed.
    if (!_isOpen || _provider->truncate(size_) || _provider->seek(_position)) return true;
    _size = size_;
    return false;
}

bool File::sync() { return !_isOpen || _provider->sync(); }

bool File::getSize(Size& size_) {
    // A closed file has no size to give; success here would leave the
    // caller's size unset.
    if (!_isOpen) return true;
    return _provider->getSize(size_);
}

bool File::close() {
    // Closing a closed file succeeds, so the destructor may follow an explicit close. If the
    // provider fails, the file stays marked open and a later close asks it again.
    if (!_isOpen) return false;
    if (_provider->close()) return true;
    _isOpen = false;
    return false;
}

}  // namespace io
}  // namespace platform
}  // namespace mp4lib
