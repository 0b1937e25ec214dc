// The atom and descriptor classes as the property code and its tests see them.
//
// When the atom header ("mp4atom.h") exists it is used; until then this header
// declares a minimal stand-in with the same name and the same interface
// subset. The descriptor classes are the real ones ("mp4descriptor.h").
//
// Included by mp4property_atomdeps.cpp and by tests; never by other headers.
#pragma once

#include "impl.h"

#if __has_include("mp4atom.h")
#include "mp4atom.h"
#else
namespace mp4lib {
namespace impl {

// Stand-in for the atom base: a type, a parent and a file; nothing else.
class MP4Atom {
public:
    explicit MP4Atom(MP4File& file, const char* type = nullptr) : m_File(file), m_pParentAtom(nullptr) {
        SetType(type);
    }
    virtual ~MP4Atom() {}

    MP4Atom(const MP4Atom&) = delete;
    MP4Atom& operator=(const MP4Atom&) = delete;

    MP4File& GetFile() { return m_File; }
    const char* GetType() { return m_type; }
    void SetType(const char* type) {
        std::memset(m_type, 0, sizeof(m_type));
        for (int i = 0; type && i < 4 && type[i]; i++) m_type[i] = type[i];
    }
    MP4Atom* GetParentAtom() { return m_pParentAtom; }
    void SetParentAtom(MP4Atom* pParentAtom) { m_pParentAtom = pParentAtom; }

private:
    MP4File& m_File;
    char m_type[5];
    MP4Atom* m_pParentAtom;
};

}  // namespace impl
}  // namespace mp4lib
#endif

#include "mp4descriptor.h"
