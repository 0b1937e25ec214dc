// The library's file object over files of the test's making: opened for
// reading, modifying or creating by path; over a scratch file holding given
// bytes (TreeFile for box trees, ScratchFile for the byte layer, with a
// stand-in atom that owns properties); and a box written alone into memory.
// A file that cannot be opened throws std::runtime_error (or fails the test,
// where noted); library failures pass through as its `Exception*`.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bytes.h"
#include "impl.h"
#include "platform/io/File.h"
#include "testsupport.h"

namespace kelvane::test {

inline std::unique_ptr<mp4lib::impl::MP4File> openRead(const std::string& path) {
    auto file = std::make_unique<mp4lib::impl::MP4File>();
    file->Read(path.c_str());
    return file;
}

inline std::unique_ptr<mp4lib::impl::MP4File> openModify(const std::string& path) {
    auto file = std::make_unique<mp4lib::impl::MP4File>();
    if (!file->Modify(path.c_str())) throw std::runtime_error("cannot modify " + path);
    return file;
}

inline std::unique_ptr<mp4lib::impl::MP4File> createFile(const std::string& path, uint32_t flags = 0,
                                                         bool iods = false) {
    auto file = std::make_unique<mp4lib::impl::MP4File>();
    file->Create(path.c_str(), flags, 1, iods ? 1 : 0);
    return file;
}

// A file object whose main file is a scratch file holding `bytes`, opened for
// reading.
inline std::unique_ptr<mp4lib::impl::MP4File> fileWithBytes(const Bytes& bytes, const std::string& name = "media.bin") {
    const std::string path = scratchPath(name);
    writeFile(path, bytes);
    auto* f = new mp4lib::platform::io::File(path, mp4lib::platform::io::FileProvider::MODE_READ);
    if (f->open()) {
        delete f;
        throw std::runtime_error("cannot open " + path);
    }
    auto file = std::make_unique<mp4lib::impl::MP4File>();
    file->AttachFile(f);
    return file;
}

// A file object whose main file is a file on disk (given, or written from bytes
// into a scratch folder).
class TreeFile {
public:
    using Mode = mp4lib::platform::io::FileProvider::Mode;

    explicit TreeFile(const std::string& path, Mode mode = mp4lib::platform::io::FileProvider::MODE_READ)
        : m_path(path) {
        auto* f = new mp4lib::platform::io::File(path, mode);
        if (f->open()) {
            delete f;
            throw std::runtime_error("cannot open " + path);
        }
        file.AttachFile(f);
    }

    static std::unique_ptr<TreeFile> fromBytes(const Bytes& bytes, const std::string& name = "input.mp4") {
        const std::string path = scratchPath(name);
        writeFile(path, bytes);
        return std::make_unique<TreeFile>(path);
    }

    // A new, empty file for writing.
    static std::unique_ptr<TreeFile> create(const std::string& name = "output.mp4") {
        return std::make_unique<TreeFile>(scratchPath(name), mp4lib::platform::io::FileProvider::MODE_CREATE);
    }

    // Reads the tree; a library failure becomes its message (empty on success).
    std::string read() {
        try {
            file.ReadAtomTree();
        } catch (mp4lib::impl::Exception* x) {
            std::string m = x->message;
            delete x;
            return m;
        }
        return "";
    }

    mp4lib::impl::MP4RootAtom* root() { return file.GetRootAtom(); }
    const std::string& path() const { return m_path; }

    mp4lib::impl::MP4File file;

private:
    std::string m_path;
};

// An MP4File whose main file is a new scratch file holding `initial`, opened
// in the given mode at position 0, and an atom of type "test" to own
// properties.
class ScratchFile {
public:
    explicit ScratchFile(const Bytes& initial = {},
                         mp4lib::platform::io::FileProvider::Mode mode = mp4lib::platform::io::File::MODE_MODIFY)
        : path(scratchPath("scratch.bin")) {
        writeFile(path, initial);
        auto* f = new mp4lib::platform::io::File(path, mode);
        EXPECT_FALSE(f->open()) << path;
        file.AttachFile(f);
    }

    // The whole file as the MP4File sees it; the position is kept.
    Bytes contents() {
        const uint64_t pos = file.GetPosition();
        Bytes bytes(file.GetSize());
        file.SetPosition(0);
        file.ReadBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
        file.SetPosition(pos);
        return bytes;
    }

    std::string path;
    mp4lib::impl::MP4File file;
    mp4lib::impl::MP4Atom atom{file, "test"};
};

// Writes an atom into memory and returns its bytes.
inline Bytes writeToMemory(mp4lib::impl::MP4File& file, mp4lib::impl::MP4Atom* atom, uint64_t capacity = 1 << 20) {
    file.EnableMemoryBuffer(nullptr, capacity);
    try {
        atom->Write();
    } catch (mp4lib::impl::Exception*) {
        file.DisableMemoryBuffer();
        throw;
    }
    uint8_t* buf = nullptr;
    uint64_t n = 0;
    file.DisableMemoryBuffer(&buf, &n);
    Bytes out(buf, buf + n);
    MP4Free(buf);
    return out;
}

// The types of an atom's children, in order.
inline std::vector<std::string> childTypes(mp4lib::impl::MP4Atom* atom) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < atom->GetNumberOfChildAtoms(); i++) out.push_back(atom->GetChildAtom(i)->GetType());
    return out;
}

}  // namespace kelvane::test
