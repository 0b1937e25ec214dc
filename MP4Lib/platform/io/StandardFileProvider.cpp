#include "platform/io/StandardFileProvider.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/io/FileSystem.h"

namespace mp4lib {
namespace platform {
namespace io {

StandardFileProvider::StandardFileProvider() : _seekg(false), _seekp(false) {}

StandardFileProvider::~StandardFileProvider() {
    // As the stream writes what it holds when it closes, so an open run.
    if (_fstream.is_open()) _fstream.close();
    if (_copyFd >= 0) ::close(_copyFd);
}

bool StandardFileProvider::open(const std::string& name, Mode mode) {
    std::ios::openmode om = std::ios::binary;
    switch (mode) {
    case MODE_MODIFY:
        om |= std::ios::in | std::ios::out;
        _seekg = true;
        _seekp = true;
        break;
    case MODE_CREATE:
        om |= std::ios::in | std::ios::out | std::ios::trunc;
        _seekg = true;
        _seekp = true;
        break;
    case MODE_READ:
    case MODE_UNDEFINED:
    default:
        om |= std::ios::in;
        _seekg = true;
        _seekp = false;
        break;
    }
    _name = name;
    _fstream.open(name.c_str(), om);
    return _fstream.fail();
}

bool StandardFileProvider::settle() {
    if (_copyEnd < 0) return false;
    const Size at = static_cast<Size>(_copyEnd);
    _copyEnd = -1;
    return seek(at);
}

bool StandardFileProvider::seek(Size pos) {
    _copyEnd = -1;
    if (_seekg) _fstream.seekg(pos, std::ios::beg);
    if (_seekp) _fstream.seekp(pos, std::ios::beg);
    return _fstream.fail();
}

bool StandardFileProvider::read(void* buffer, Size size, Size& nin, Size /*maxChunkSize*/) {
    if (settle()) return true;
    _fstream.read(static_cast<char*>(buffer), size);
    if (_fstream.fail()) return true;
    nin = _fstream.gcount();
    return false;
}

bool StandardFileProvider::write(const void* buffer, Size size, Size& nout, Size /*maxChunkSize*/) {
    if (settle()) return true;
    _fstream.write(static_cast<const char*>(buffer), size);
    if (_fstream.fail()) return true;
    nout = size;
    return false;
}

bool StandardFileProvider::copyFrom(int source, Size sourcePos, Size size, Size& nout) {
    nout = 0;
    if (_copy.inKernel() && _seekp && size > 0) {
        // The stream's own bytes go first: the kernel writes after them. A
        // copy that follows a copy goes on where that one ended.
        std::streamoff at = _copyEnd;
        if (at < 0) {
            _fstream.flush();
            at = _fstream.fail() ? -1 : static_cast<std::streamoff>(_fstream.tellp());
        }
        if (at < 0) return true;
        _copyEnd = -1;
        if (_copyFd < 0) _copyFd = ::open(_name.c_str(), O_WRONLY | O_CLOEXEC);
        if (_copyFd < 0) _copy = FileCopy(false);
        // What the kernel does not copy (it refused, or stopped short where
        // the source may end) the buffer copies, and says so.
        uint64_t in = static_cast<uint64_t>(sourcePos), out = static_cast<uint64_t>(at);
        if (_copyFd >= 0)
            nout = static_cast<Size>(_copy.copyInKernel(source, in, _copyFd, out, static_cast<uint64_t>(size)));
        // The stream moves there before its next operation, not for each copy.
        _copyEnd = static_cast<off_t>(out);
        if (nout == size) return false;
        if (settle()) return true;
    }
    Size rest = 0;
    const bool failed = FileProvider::copyFrom(source, sourcePos + nout, size - nout, rest);
    nout += rest;
    return failed;
}

bool StandardFileProvider::getSize(Size& size) {
    // The size the system gives counts the bytes the stream still holds.
    if (_fstream.is_open() && _seekp) _fstream.flush();
    return FileSystem::getFileSize(_name, size);
}

bool StandardFileProvider::recover() {
    _copyEnd = -1;
    _fstream.clear();
    return !_fstream.is_open();
}

bool StandardFileProvider::canTruncate() { return _fstream.is_open() && _seekp; }

bool StandardFileProvider::truncate(Size size) {
    if (!canTruncate() || settle()) return true;
    // The stream may still hold bytes for the part that is cut off.
    _fstream.flush();
    if (_fstream.fail()) return true;
    return ::truncate(_name.c_str(), static_cast<off_t>(size)) != 0;
}

bool StandardFileProvider::sync() {
    if (!_fstream.is_open() || settle()) return true;
    _fstream.flush();
    if (_fstream.fail()) return true;
    return FileSystem::syncFile(_name);
}

bool StandardFileProvider::close() {
    _copyEnd = -1;
    if (_copyFd >= 0) ::close(_copyFd);
    _copyFd = -1;
    _fstream.close();
    return _fstream.fail();
}

}  // namespace io
}  // namespace platform
}  // namespace mp4lib
