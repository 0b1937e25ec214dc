// Helpers of the box-tree tests: crafted boxes, files read into a tree, and a
// capture of the library's log lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "impl.h"
#include "platform/io/File.h"
#include "testsupport.h"

namespace atomtest {

using Bytes = std::vector<uint8_t>;

inline void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

inline void put64(Bytes& b, uint64_t v) {
    for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

inline void putType(Bytes& b, const std::string& type) {
    for (int i = 0; i < 4; i++) b.push_back(i < int(type.size()) ? static_cast<uint8_t>(type[i]) : 0);
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A box with a 32-bit size; `size` overrides the size field when given.
inline Bytes box(const std::string& type, const Bytes& payload, int64_t size = -1) {
    Bytes b;
    put32(b, size >= 0 ? static_cast<uint32_t>(size) : static_cast<uint32_t>(8 + payload.size()));
    putType(b, type);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// A box with the 64-bit size form (size field 1).
inline Bytes box64(const std::string& type, const Bytes& payload, int64_t size = -1) {
    Bytes b;
    put32(b, 1);
    putType(b, type);
    put64(b, size >= 0 ? static_cast<uint64_t>(size) : 16 + payload.size());
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

inline Bytes uuidBox(const Bytes& extendedType, const Bytes& payload) {
    Bytes b;
    put32(b, static_cast<uint32_t>(24 + payload.size()));
    putType(b, "uuid");
    b.insert(b.end(), extendedType.begin(), extendedType.end());
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

inline Bytes u32s(std::initializer_list<uint32_t> values) {
    Bytes b;
    for (uint32_t v : values) put32(b, v);
    return b;
}

inline Bytes fill(size_t n, uint8_t value = 0) {
    return Bytes(n, value);
}

// Records every line the library logs (level and formatted text) while it lives.
class LogCapture {
public:
    struct Line {
        MP4LogLevel level;
        std::string text;
    };

    explicit LogCapture(MP4LogLevel level = MP4_LOG_WARNING) {
        s_current = this;
        m_oldLevel = mp4lib::impl::log.verbosity();
        mp4lib::impl::log.setVerbosity(level);
        MP4SetLogCallback(&LogCapture::callback);
    }
    ~LogCapture() {
        MP4SetLogCallback(nullptr);
        mp4lib::impl::log.setVerbosity(m_oldLevel);
        s_current = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<Line>& lines() const { return m_lines; }
    void clear() { m_lines.clear(); }

    // Lines at that level or more important.
    std::vector<std::string> atMost(MP4LogLevel level) const {
        std::vector<std::string> out;
        for (const Line& l : m_lines)
            if (l.level <= level)
                out.push_back(l.text);
        return out;
    }
    std::vector<std::string> errors() const { return atMost(MP4_LOG_ERROR); }
    // Lines of exactly that level that contain the text.
    size_t count(MP4LogLevel level, const std::string& text) const {
        size_t n = 0;
        for (const Line& l : m_lines)
            if (l.level == level && l.text.find(text) != std::string::npos)
                n++;
        return n;
    }
    std::string all() const {
        std::string out;
        for (const Line& l : m_lines) out += std::to_string(int(l.level)) + ": " + l.text + "\n";
        return out;
    }

private:
    static void callback(MP4LogLevel level, const char* fmt, va_list ap) {
        char buf[4096];
        vsnprintf(buf, sizeof(buf), fmt, ap);
        if (s_current)
            s_current->m_lines.push_back({level, buf});
    }

    static inline LogCapture* s_current = nullptr;
    MP4LogLevel m_oldLevel;
    std::vector<Line> m_lines;
};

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
        const std::string path = kelvane::test::scratchDir() + "/" + name;
        kelvane::test::writeFile(path, bytes);
        return std::make_unique<TreeFile>(path);
    }

    // A new, empty file for writing.
    static std::unique_ptr<TreeFile> create(const std::string& name = "output.mp4") {
        const std::string path = kelvane::test::scratchDir() + "/" + name;
        return std::make_unique<TreeFile>(path, mp4lib::platform::io::FileProvider::MODE_CREATE);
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

// Writes an atom into memory and returns its bytes.
inline Bytes writeToMemory(mp4lib::impl::MP4File& file, mp4lib::impl::MP4Atom* atom,
                           uint64_t capacity = 1 << 20) {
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

// Runs a library call and returns the message of the exception it raised
// ("" when it raised none).
template <typename F>
std::string failureOf(F&& f) {
    try {
        f();
    } catch (mp4lib::impl::Exception* x) {
        std::string m = x->message;
        delete x;
        return m;
    }
    return "";
}

// The types of an atom's children, in order.
inline std::vector<std::string> childTypes(mp4lib::impl::MP4Atom* atom) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < atom->GetNumberOfChildAtoms(); i++)
        out.push_back(atom->GetChildAtom(i)->GetType());
    return out;
}

}  // namespace atomtest
