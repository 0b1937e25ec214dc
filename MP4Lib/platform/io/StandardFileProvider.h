#pragma once

#include <fstream>

#include "platform/io/File.h"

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
    std::string _name;
    bool _seekg;
    bool _seekp;
};

}  // namespace io
}  // namespace platform
}  // namespace mp4lib
