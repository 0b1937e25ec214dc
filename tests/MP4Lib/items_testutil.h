// Helpers of the tests of the metadata, text, chapter, edit-list and user-data
// boxes: byte builders and reading one box below a parent of a chosen type.
#pragma once

#include <memory>
#include <string>

#include "atom_testutil.h"

namespace itemstest {

using atomtest::Bytes;

inline Bytes u8s(std::initializer_list<unsigned> values) {
    Bytes b;
    for (unsigned v : values) b.push_back(static_cast<uint8_t>(v));
    return b;
}

inline Bytes u16s(std::initializer_list<unsigned> values) {
    Bytes b;
    for (unsigned v : values) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    }
    return b;
}

inline Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A QuickTime movie with a CEA-608 caption track ('c608' entry) muxed by
// ffmpeg from an SCC file, 3 s.
inline std::string captionsMov() {
    return kelvane::test::fixture(
        "captions_c608.mov",
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=3 -i " +
            kelvane::test::quote(kelvane::test::dataDir() + "/captions.scc") +
            " -map 0 -map 1 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:s copy -f mov {out}");
}

// A box read by the library's box reader from a file holding its bytes, with
// a stand-in parent of the given type (made by the factory, so a context rule
// that looks at the parent sees that type). `grandparentType`, when given,
// stands above the parent.
class BoxInContext {
public:
    BoxInContext(const Bytes& boxBytes, const std::string& parentType,
                 const std::string& grandparentType = "") {
        using namespace mp4lib::impl;
        m_tf = atomtest::TreeFile::fromBytes(boxBytes);
        MP4File& file = m_tf->file;
        if (!grandparentType.empty())
            m_grandparent.reset(MP4Atom::CreateAtom(file, nullptr, grandparentType.c_str()));
        m_parent.reset(MP4Atom::CreateAtom(file, m_grandparent.get(), parentType.c_str()));
        m_parent->SetParentAtom(m_grandparent.get());
        m_parent->SetStart(0);
        m_parent->SetEnd(boxBytes.size());
        m_failure = atomtest::failureOf([&] {
            file.SetPosition(0);
            MP4File::ReadLimitScope limit(file, boxBytes.size());
            m_atom.reset(MP4Atom::ReadAtom(file, m_parent.get()));
        });
        if (m_atom)
            m_atom->SetParentAtom(m_parent.get());
    }

    // The failure of the read ("" when it succeeded).
    const std::string& failure() const { return m_failure; }
    mp4lib::impl::MP4Atom* atom() { return m_atom.get(); }
    mp4lib::impl::MP4File& file() { return m_tf->file; }
    Bytes written() { return atomtest::writeToMemory(m_tf->file, m_atom.get()); }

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
    std::unique_ptr<atomtest::TreeFile> m_tf;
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
        if (!parentType.empty())
            m_parent.reset(MP4Atom::CreateAtom(file, nullptr, parentType.c_str()));
        m_atom = MP4Atom::CreateAtom(file, m_parent.get(), type.c_str());
        if (m_parent)
            m_parent->AddChildAtom(m_atom);
        else
            m_orphan.reset(m_atom);
        m_failure = atomtest::failureOf([&] { m_atom->Generate(); });
    }

    const std::string& failure() const { return m_failure; }
    mp4lib::impl::MP4Atom* atom() { return m_atom; }
    Bytes written() { return atomtest::writeToMemory(file, m_atom); }

    mp4lib::impl::MP4File file;

private:
    std::unique_ptr<mp4lib::impl::MP4Atom> m_parent;
    std::unique_ptr<mp4lib::impl::MP4Atom> m_orphan;
    mp4lib::impl::MP4Atom* m_atom;
    std::string m_failure;
};

}  // namespace itemstest
