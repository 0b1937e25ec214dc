#include "platform/io/StandardFileProvider.h"

#include <unistd.h>

#include "platform/io/FileSystem.h"

namespace mp4lib {
namespace platform {
namespace io {

StandardFileProvider::StandardFileProvider() : _seekg(false), _seekp(false) {}

StandardFileProvider::~StandardFileProvider() {
    if (_fstream.is_open()) _fstream.close();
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

bool StandardFileProvider::seek(Size pos) {
    if (_seekg) _fstream.seekg(pos, std::ios::beg);
    if (_seekp) _fstream.seekp(pos, std::ios::beg);
    return _fstream.fail();
}

bool StandardFileProvider::read(void* buffer, Size size, Size& nin, Size /*maxChunkSize*/) {
    _fstream.read(static_cast<char*>(buffer), size);
    if (_fstream.fail()) return true;
    nin = _fstream.gcount();
    return false;
}

bool StandardFileProvider::write(const void* buffer, Size size, Size& nout, Size /*maxChunkSize*/) {
    _fstream.write(static_cast<const char*>(buffer), size);
    if (_fstream.fail()) return true;
    nout = size;
    return false;
}

bool StandardFileProvider::getSize(Size& size) { return FileSystem::getFileSize(_name, size); }

bool StandardFileProvider::recover() {
    _fstream.clear();
    return !_fstream.is_open();
}

bool StandardFileProvider::canTruncate() { return _fstream.is_open() && _seekp; }

bool StandardFileProvider::truncate(Size size) {
    if (!canTruncate()) return true;
    // The stream may still hold bytes for the part that is cut off.
    _fstream.flush();
    if (_fstream.fail()) return true;
    return ::truncate(_name.c_str(), static_cast<off_t>(size)) != 0;
}

bool StandardFileProvider::sync() {
    if (!_fstream.is_open()) return true;
    _fstream.flush();
    if (_fstream.fail()) return true;
    return FileSystem::syncFile(_name);
}

bool StandardFileProvider::close() {
    _fstream.close();
    return _fstream.fail();
}

}  // namespace io
}  // namespace platform
}  // namespace mp4lib
