// The atom and descriptor classes as the property code and its tests see them.
//
// When the real class headers exist ("mp4atom.h", "mp4descriptor.h") they are
// used. Until then this header declares minimal stand-ins with the same names
// and the same interface subset, so that the property family and its tests can
// be built and exercised before the atom and descriptor layers land. Each
// stand-in disappears by itself as soon as the real header is present; then
// this file only includes the real headers and can be removed together with its
// includes.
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

#if __has_include("mp4descriptor.h")
#include "mp4descriptor.h"
#else
namespace mp4lib {
namespace impl {

// Stand-in for the descriptor base: a tag, an owned property list, and the
// generic reading and writing of an MPEG-4 descriptor (tag, expandable length,
// properties in order, byte-aligned end; written with a 4-byte length).
class MP4Descriptor {
public:
    explicit MP4Descriptor(MP4Atom& parentAtom, uint8_t tag = 0) : m_parentAtom(parentAtom), m_tag(tag) {}
    virtual ~MP4Descriptor() {
        for (uint32_t i = 0; i < m_pProperties.Size(); i++) delete m_pProperties[i];
    }

    MP4Descriptor(const MP4Descriptor&) = delete;
    MP4Descriptor& operator=(const MP4Descriptor&) = delete;

    uint8_t GetTag() { return m_tag; }
    void SetTag(uint8_t tag) { m_tag = tag; }

    void AddProperty(MP4Property* pProperty) {
        ASSERT(pProperty);
        m_pProperties.Add(pProperty);
    }
    MP4Property* GetProperty(uint32_t index) { return m_pProperties[index]; }
    uint32_t GetNumProperties() { return m_pProperties.Size(); }

    virtual void Generate() {
        for (uint32_t i = 0; i < m_pProperties.Size(); i++) m_pProperties[i]->Generate();
    }

    virtual void Read(MP4File& file) {
        ReadHeader(file);
        MP4File::ReadLimitScope limit(file, m_start + m_size);
        Mutate();
        for (uint32_t i = 0; i < m_pProperties.Size(); i++) m_pProperties[i]->Read(file);
        file.FlushReadBits();
    }

    virtual void Write(MP4File& file) {
        Mutate();
        file.WriteUInt8(m_tag);
        const uint64_t lengthPos = file.GetPosition();
        file.WriteMpegLength(0);
        const uint64_t start = file.GetPosition();
        for (uint32_t i = 0; i < m_pProperties.Size(); i++) m_pProperties[i]->Write(file);
        file.PadWriteBits(0);
        const uint64_t end = file.GetPosition();
        file.SetPosition(lengthPos);
        file.WriteMpegLength(static_cast<uint32_t>(end - start));
        file.SetPosition(end);
    }

    virtual void Dump(uint8_t indent, bool dumpImplicits) {
        Mutate();
        for (uint32_t i = 0; i < m_pProperties.Size(); i++) m_pProperties[i]->Dump(indent, dumpImplicits);
    }

    virtual void Mutate() {}

    bool FindProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex = nullptr) {
        for (uint32_t i = 0; i < m_pProperties.Size(); i++) {
            if (m_pProperties[i]->FindProperty(name, ppProperty, pIndex))
                return true;
        }
        return false;
    }

protected:
    // Tag and length; the payload must fit in the bytes left.
    void ReadHeader(MP4File& file) {
        const uint8_t tag = file.ReadUInt8();
        if (m_tag == 0)
            m_tag = tag;
        else
            ASSERT(tag == m_tag);
        m_size = file.ReadMpegLength();
        m_start = file.GetPosition();
        if (m_size > file.GetReadBytesLeft())
            THROW_EXCEPTION("overran descriptor");
    }

    MP4Atom& m_parentAtom;
    uint8_t m_tag;
    uint64_t m_start = 0;
    uint32_t m_size = 0;
    MP4PropertyArray m_pProperties;
};

}  // namespace impl
}  // namespace mp4lib
#endif
