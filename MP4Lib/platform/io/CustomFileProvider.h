#pragma once

#include "mp4lib/general.h"
#include "platform/io/File.h"

namespace mp4lib {
namespace platform {
namespace io {

// Forwards every operation to the callbacks of a caller's MP4FileProvider_s.
// The record is copied, so the caller's copy need not outlive this object. A
// callback left null in the record makes its operation fail, except getSize:
// records written for the five-callback form leave it null, and their files
// get the length the file system reports for the name (0 when it knows none).
class CustomFileProvider : public FileProvider {
public:
    explicit CustomFileProvider(const MP4FileProvider_s& provider);
    // Leaves the handle alone: closing is the File's business.
    ~CustomFileProvider() override;

    // Modes 1, 2 and 3 are passed as they are, any other value as 0.
    bool open(const std::string& name, Mode mode) override;
    bool seek(Size pos) override;
    bool read(void* buffer, Size size, Size& nin, Size maxChunkSize) override;
    bool write(const void* buffer, Size size, Size& nout, Size maxChunkSize) override;
    // Does not forget the handle.
    bool close() override;
    bool getSize(Size& size) override;
    // Through the record's truncate callback; a record without one cannot.
    bool canTruncate() override;
    bool truncate(Size size) override;

private:
    MP4FileProvider_s _call;
    void* _handle;
    std::string _name;  // as given to open, for the fallback of getSize
};

}  // namespace io
}  // namespace platform
}  // namespace mp4lib
