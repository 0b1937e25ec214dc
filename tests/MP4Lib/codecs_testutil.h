// Helpers of the tests of the sample-entry and codec-configuration boxes:
// crafted boxes read below a parent of a chosen type, new boxes generated
// below one, and big-endian pieces for building payloads.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "atom_testutil.h"

namespace codecstest {

using atomtest::Bytes;

inline Bytes u8s(std::initializer_list<uint8_t> values) {
    return Bytes(values);
}

inline Bytes u16(uint16_t v) {
    return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

inline Bytes u32(uint32_t v) {
    return atomtest::u32s({v});
}

inline Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A sequence of n bytes counting up from `first`.
inline Bytes ramp(size_t n, uint8_t first = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(first + i);
    return b;
}

// A file holding one box, read below a detached parent of the given type (the
// parent owns the box). Read failures are kept as their message.
class BoxUnder {
public:
    BoxUnder(const std::string& parentType, const Bytes& boxBytes) {
        tf = atomtest::TreeFile::fromBytes(boxBytes);
        parent = std::make_unique<mp4lib::impl::MP4Atom>(tf->file, parentType.c_str());
        parent->SetStart(0);
        parent->SetEnd(boxBytes.size());
        parent->SetSize(boxBytes.size());
        failure = atomtest::failureOf([&] {
            tf->file.SetPosition(0);
            mp4lib::impl::MP4Atom* read = mp4lib::impl::MP4Atom::ReadAtom(tf->file, parent.get());
            if (read)
                parent->AddChildAtom(read);
            atom = read;
        });
    }

    // The box written alone into memory.
    Bytes write() { return atomtest::writeToMemory(tf->file, atom); }

    template <typename T>
    T* as() {
        return dynamic_cast<T*>(atom);
    }

    // An integer field by path below the box ("avcC.AVCProfileIndication").
    uint64_t integer(const std::string& path, uint32_t index = 0) {
        mp4lib::impl::MP4Property* p = property(path);
        if (!p || p->GetType() > mp4lib::impl::Integer64Property) {
            ADD_FAILURE() << "no integer property " << path;
            return UINT64_MAX;
        }
        return static_cast<mp4lib::impl::MP4IntegerProperty*>(p)->GetValue(index);
    }

    mp4lib::impl::MP4Property* property(const std::string& path) {
        mp4lib::impl::MP4Property* p = nullptr;
        if (!atom || !atom->FindProperty(path.c_str(), &p))
            return nullptr;
        return p;
    }

    std::unique_ptr<atomtest::TreeFile> tf;
    std::unique_ptr<mp4lib::impl::MP4Atom> parent;
    mp4lib::impl::MP4Atom* atom = nullptr;
    std::string failure;
};

// A new box of the type made by the factory below a parent of the given type
// and generated, as the file layer adds boxes to a new track.
class NewBox {
public:
    NewBox(const std::string& parentType, const std::string& type) {
        tf = atomtest::TreeFile::create();
        parent = std::make_unique<mp4lib::impl::MP4Atom>(tf->file, parentType.c_str());
        atom = mp4lib::impl::MP4Atom::CreateAtom(tf->file, parent.get(), type.c_str());
        parent->AddChildAtom(atom);
        atom->Generate();
    }

    Bytes write() { return atomtest::writeToMemory(tf->file, atom); }

    template <typename T>
    T* as() {
        return dynamic_cast<T*>(atom);
    }

    mp4lib::impl::MP4Property* property(const std::string& path) {
        mp4lib::impl::MP4Property* p = nullptr;
        if (!atom->FindProperty(path.c_str(), &p))
            return nullptr;
        return p;
    }

    std::unique_ptr<atomtest::TreeFile> tf;
    std::unique_ptr<mp4lib::impl::MP4Atom> parent;
    mp4lib::impl::MP4Atom* atom = nullptr;
};

// Hex of a byte string, for readable failures.
inline std::string hex(const Bytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace codecstest
