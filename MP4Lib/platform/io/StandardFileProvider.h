#pragma once

#include <sys/types.h>

#include <cstddef>
#include <fstream>

#include "platform/io/File.h"
#include "platform/io/FileCopy.h"

namespace mp4lib {
namespace platform {
namespace io {

// The default provider: a standard-library file stream in binary mode. Once
// the stream has failed (a short read at the end of the file included) it stays
// failed, and every later operation of this provider reports failure, until
// recover() clears the failed state.
class StandardFileProvider : public FileProvider {
public:
    StandardFileProvider();
    ~StandardFileProvider() override;

    // Modify: read and write, the file must exist. Create: read and write, the
    // file is created or emptied. Anything else: read only.
    bool open(const std::string& name, Mode mode) override;
    bool seek(Size pos) override;
    // Reading fewer bytes than asked is a failure; the count is then not stored.
    bool read(void* buffer, Size size, Size& nin, Size maxChunkSize) override;
    bool write(const void* buffer, Size size, Size& nout, Size maxChunkSize) override;
    // In the kernel (FileCopy, through a descriptor of its own on the file,
    // after the stream's own bytes): no pass through this process's memory.
    // What the kernel does not copy (it refuses, or stops short) goes through
    // the buffer; after a refusal every later copy of this provider does.
    bool copyFrom(int source, Size sourcePos, Size size, Size& nout) override;
    bool close() override;
    // The length the file system reports for the name given to open; 0 and
    // failure when it cannot tell.
    bool getSize(Size& size) override;
    // Clears the stream's failed state; fails when the stream is not open.
    bool recover() override;
    // Flushes the stream, then cuts the file under the name given to open.
    bool canTruncate() override;
    bool truncate(Size size) override;
    // Flushes the stream, then has the system write the file to the disk.
    bool sync() override;

private:
    std::fstream _fstream;
    // Moves the stream to where the last kernel copy ended, if it is not there yet.
    bool settle();

    int _copyFd = -1;     // the file opened for the kernel's copies, once one is asked for
    off_t _copyEnd = -1;  // where the last kernel copy ended, while the stream is not there
    FileCopy _copy;
    std::string _name;
    bool _seekg;
    bool _seekp;
};

}  // namespace io
}  // namespace platform
}  // namespace mp4lib
