// Files of the MP4 library: a File keeps name, mode, open state, size and
// position, and forwards the byte operations to a FileProvider.
//
// Every operation of this layer returns true on FAILURE and false on success;
// none throws (only an exhausted heap can raise from the text copies).
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <string>

namespace mp4lib {
namespace platform {
namespace io {

class FileProvider {
public:
    enum Mode : int {
        MODE_UNDEFINED = 0,  // as an argument of File::open: keep the stored mode
        MODE_READ = 1,       // an existing file, read only
        MODE_MODIFY = 2,     // an existing file, read and write
        MODE_CREATE = 3,     // a new or emptied file, read and write
    };

    typedef int64_t Size;

    // A new StandardFileProvider; the caller owns it.
    static FileProvider* standard();

    virtual ~FileProvider() {}

    virtual bool open(const std::string& name, Mode mode) = 0;
    virtual bool seek(Size pos) = 0;
    // maxChunkSize is a hint passed through unchanged (the library passes 0).
    virtual bool read(void* buffer, Size size, Size& nin, Size maxChunkSize) = 0;
    virtual bool write(const void* buffer, Size size, Size& nout, Size maxChunkSize) = 0;
    // Writes the `size` bytes that the open file `source` holds at `sourcePos`
    // at the position, as write would write them (nout the count written).
    // This one reads them through a buffer and hands them to write; the
    // standard provider copies them inside the kernel where it can. A source
    // that ends before the bytes fails with errno ENODATA.
    virtual bool copyFrom(int source, Size sourcePos, Size size, Size& nout);
    // Writes the `count` parts one after the other at the position, as one
    // write of their bytes together would (nout the count written): the
    // parts of a chunk from the buffers they stand in, without gathering
    // them first. This one hands each part to write.
    virtual bool writeGather(const iovec* parts, int count, Size& nout);
    virtual bool close() = 0;
    // The length in bytes of the open file. The File asks once, right after
    // its provider opened the file; a failure makes the open fail.
    virtual bool getSize(Size& size) = 0;
    // Clears a failed state that an earlier operation left behind, so that
    // later operations are tried again; where the provider then stands is
    // undefined until the next seek. Providers without such a state succeed
    // without doing anything. The layers above call it after a failure they
    // have turned into an exception.
    virtual bool recover() { return false; }
    // Whether truncate can shorten the file at all. Providers that cannot
    // leave space a file no longer needs in place (as a 'free' box).
    virtual bool canTruncate() { return false; }
    // Cuts the file to `size` bytes; the position is undefined until the next
    // seek. Fails when the provider cannot do it.
    virtual bool truncate(Size /*size*/) { return true; }
    // Makes every byte written so far durable (flushed to the file and from
    // there to the disk) before anything written later: the barrier between
    // steps whose order keeps a file readable after a crash. Providers that
    // cannot do it succeed without doing anything (their order of writes is
    // then all the safety there is).
    virtual bool sync() { return false; }
};

class File : public FileProvider {
public:
    // Stores name and mode without opening; a null provider means a new
    // standard one. The File owns its provider.
    explicit File(std::string name = "", Mode mode = MODE_UNDEFINED, FileProvider* provider = nullptr);
    // Closes the file (ignoring the result) and deletes the provider.
    ~File() override;

    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Fails when already open. A non-empty name and a mode other than
    // MODE_UNDEFINED replace the stored ones (kept even when the open fails).
    // On success the size is what the provider's getSize reports; when that
    // fails the provider is closed again and the open fails. The position is
    // left as it was.
    bool open(const std::string& name = "", Mode mode = MODE_UNDEFINED) override;
    bool seek(Size pos) override;
    // nin/nout are set to 0 first; on success the position advances by the
    // count and the size grows to the position when it passed the end.
    bool read(void* buffer, Size size, Size& nin, Size maxChunkSize = 0) override;
    bool write(const void* buffer, Size size, Size& nout, Size maxChunkSize = 0) override;
    bool copyFrom(int source, Size sourcePos, Size size, Size& nout) override;
    bool writeGather(const iovec* parts, int count, Size& nout) override;
    // Success with nothing to do when closed; a failed close leaves it open.
    bool close() override;
    // The provider's answer; a closed file fails without asking the provider
    // and leaves the size as it was.
    bool getSize(Size& size) override;
    // After a failed operation: lets the provider recover and seeks it back to
    // the position this File keeps, so both agree again. Fails when the file is
    // not open or either step fails.
    bool recover() override;
    bool canTruncate() override;
    // On success the size is `size` and the provider stands at the position
    // this File keeps.
    bool truncate(Size size) override;
    // The provider's sync; fails when the file is not open.
    bool sync() override;

    void setName(const std::string& name);
    void setMode(Mode mode);

    // Read-only views of the state.
    const std::string& name;
    const bool& isOpen;
    const Mode& mode;
    const Size& size;
    const Size& position;

private:
    std::string _name;
    bool _isOpen;
    Mode _mode;
    Size _size;
    Size _position;
    FileProvider* _provider;
};

}  // namespace io
}  // namespace platform
}  // namespace mp4lib
