// One box read or made below a parent of a chosen type, as the file layer
// would: BoxUnder and BoxInContext read crafted bytes (BoxInContext with a
// factory-made parent, and a grandparent when given, within a read limit);
// NewBox and GeneratedBox make a new box by the factory and generate it. A
// failure of the read or of the generation is kept as its message.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bytes.h"
#include "failureOf.h"
#include "libraryFile.h"

namespace kelvane::test {

// A file holding one box, read below a detached parent of the given type (the
// parent owns the box). Read failures are kept as their message.
class BoxUnder {
public:
    BoxUnder(const std::string& parentType, const Bytes& boxBytes) {
        // Bytes follow the parent in the file, as in a real file, so that a
        // box too short for its fields meets its own end, not the file's.
        tf = TreeFile::fromBytes(cat({boxBytes, fill(16, 0xEE)}));
        parent = std::make_unique<mp4lib::impl::MP4Atom>(tf->file, parentType.c_str());
        parent->SetStart(0);
        parent->SetEnd(boxBytes.size());
        parent->SetSize(boxBytes.size());
        failure = failureOf([&] {
            tf->file.SetPosition(0);
            mp4lib::impl::MP4Atom* read = mp4lib::impl::MP4Atom::ReadAtom(tf->file, parent.get());
            if (read) parent->AddChildAtom(read);
            atom = read;
        });
    }

    // The box written alone into memory.
    Bytes write() { return writeToMemory(tf->file, atom); }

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
        if (!atom || !atom->FindProperty(path.c_str(), &p)) return nullptr;
        return p;
    }

    std::unique_ptr<TreeFile> tf;
    std::unique_ptr<mp4lib::impl::MP4Atom> parent;
    mp4lib::impl::MP4Atom* atom = nullptr;
    std::string failure;
};

// A new box of the type made by the factory below a parent of the given type
// and generated, as the file layer adds boxes to a new track.
class NewBox {
public:
    NewBox(const std::string& parentType, const std::string& type) {
        tf = TreeFile::create();
        parent = std::make_unique<mp4lib::impl::MP4Atom>(tf->file, parentType.c_str());
        atom = mp4lib::impl::MP4Atom::CreateAtom(tf->file, parent.get(), type.c_str());
        parent->AddChildAtom(atom);
        atom->Generate();
    }

    Bytes write() { return writeToMemory(tf->file, atom); }

    template <typename T>
    T* as() {
        return dynamic_cast<T*>(atom);
    }

    mp4lib::impl::MP4Property* property(const std::string& path) {
        mp4lib::impl::MP4Property* p = nullptr;
        if (!atom->FindProperty(path.c_str(), &p)) return nullptr;
        return p;
    }

    std::unique_ptr<TreeFile> tf;
    std::unique_ptr<mp4lib::impl::MP4Atom> parent;
    mp4lib::impl::MP4Atom* atom = nullptr;
};

// A box read by the library's box reader from a file holding its bytes, with
// a stand-in parent of the given type (made by the factory, so a context rule
// that looks at the parent sees that type). `grandparentType`, when given,
// stands above the parent.
class BoxInContext {
public:
    BoxInContext(const Bytes& boxBytes, const std::string& parentType, const std::string& grandparentType = "") {
        using namespace mp4lib::impl;
        m_tf = TreeFile::fromBytes(boxBytes);
        MP4File& file = m_tf->file;
        if (!grandparentType.empty()) m_grandparent.reset(MP4Atom::CreateAtom(file, nullptr, grandparentType.c_str()));
        m_parent.reset(MP4Atom::CreateAtom(file, m_grandparent.get(), parentType.c_str()));
        m_parent->SetParentAtom(m_grandparent.get());
        m_parent->SetStart(0);
        m_parent->SetEnd(boxBytes.size());
        m_failure = failureOf([&] {
            file.SetPosition(0);
            MP4File::ReadLimitScope limit(file, boxBytes.size());
            m_atom.reset(MP4Atom::ReadAtom(file, m_parent.get()));
        });
        if (m_atom) m_atom->SetParentAtom(m_parent.get());
    }

    // The failure of the read ("" when it succeeded).
    const std::string& failure() const { return m_failure; }
    mp4lib::impl::MP4Atom* atom() { return m_atom.get(); }
    mp4lib::impl::MP4File& file() { return m_tf->file; }
    Bytes written() { return writeToMemory(m_tf->file, m_atom.get()); }

    mp4lib::impl::MP4Property* property(const std::string& name) {
        mp4lib::impl::MP4Property* p = nullptr;
        const std::string path = std::string(m_atom->GetType()) + "." + name;
        return m_atom->FindProperty(path.c_str(), &p) ? p : nullptr;
    }
    uint64_t integer(const std::string& name) {
        auto* p = dynamic_cast<mp4lib::impl::MP4IntegerProperty*>(property(name));
        EXPECT_NE(p, nullptr) << name;
        return p ? p->GetValue(0) : ~uint64_t(0);
    }

private:
    std::unique_ptr<TreeFile> m_tf;
    std::unique_ptr<mp4lib::impl::MP4Atom> m_grandparent;
    std::unique_ptr<mp4lib::impl::MP4Atom> m_parent;
    std::unique_ptr<mp4lib::impl::MP4Atom> m_atom;
    std::string m_failure;
};

// A new atom made by the factory below a parent of the given type (set as its
// parent, as the file object does) and generated, in a file with the given
// create flags.
class GeneratedBox {
public:
    GeneratedBox(const std::string& type, const std::string& parentType, uint32_t createFlags = 0) {
        using namespace mp4lib::impl;
        file.SetCreateFlags(createFlags);
        if (!parentType.empty()) m_parent.reset(MP4Atom::CreateAtom(file, nullptr, parentType.c_str()));
        m_atom = MP4Atom::CreateAtom(file, m_parent.get(), type.c_str());
        if (m_parent)
            m_parent->AddChildAtom(m_atom);
        else
            m_orphan.reset(m_atom);
        m_failure = failureOf([&] { m_atom->Generate(); });
    }

    const std::string& failure() const { return m_failure; }
    mp4lib::impl::MP4Atom* atom() { return m_atom; }
    Bytes written() { return writeToMemory(file, m_atom); }

    mp4lib::impl::MP4File file;

private:
    std::unique_ptr<mp4lib::impl::MP4Atom> m_parent;
    std::unique_ptr<mp4lib::impl::MP4Atom> m_orphan;
    mp4lib::impl::MP4Atom* m_atom;
    std::string m_failure;
};

}  // namespace kelvane::test
