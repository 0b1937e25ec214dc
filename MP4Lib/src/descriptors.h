// The descriptors of a movie's object and its elementary streams, and the two
// generic descriptor classes.
//
//   MP4IODescriptor          0x10 (0x02)  initial object descriptor ('iods')
//   MP4ODescriptor           0x11 (0x01)  object descriptor
//   MP4ESDescriptor          0x03         elementary stream descriptor ('esds')
//   MP4DecConfigDescriptor   0x04         decoder configuration
//   MP4SLConfigDescriptor    0x06         sync-layer configuration
//   MP4ContentIdDescriptor   0x07         content identification
//   MP4BaseDescriptor        0x08, 0x09, 0x0A, 0x0E, 0x0F, 0x13: small fixed field sets
//   MP4BytesDescriptor       0x05, 0x0B, 0x0D, 0x80-0xFE: a payload kept as raw bytes
//                            after a fixed prefix
//
// MP4DescriptorProperty::CreateDescriptor (descriptors.cpp) maps a tag to its
// class. The property names are the keys of the library's dotted paths, such
// as "mdia.minf.stbl.stsd.*[0].esds.decConfigDescr.decSpecificInfo[0].info" or
// "moov.iods.audioProfileLevelId".
#pragma once

#include "mp4descriptor.h"

namespace mp4lib {
namespace impl {

// A fixed field set chosen by the tag (supplementary content identification,
// IPI and IPMP descriptor pointers, ES identifier inclusion and reference,
// extension profile level). Another tag gets no fields and logs an error.
class MP4BaseDescriptor : public MP4Descriptor {
public:
    MP4BaseDescriptor(MP4Atom& parentAtom, uint8_t tag);
};

// A payload held as raw bytes after a fixed prefix: decoder specific
// information ("info"), registration ("formatIdentifier",
// "additionalIdentificationInfo"), IPMP descriptor ("IPMPDescriptorId",
// "IPMPSType", "IPMPData") and the extension tags ("data"). The raw bytes run
// exactly to the payload's end; a payload shorter than the prefix is the
// overrun failure.
class MP4BytesDescriptor : public MP4Descriptor {
public:
    MP4BytesDescriptor(MP4Atom& parentAtom, uint8_t tag);

    void Read(MP4File& file) override;

protected:
    uint32_t m_size0;            // bytes of the fixed prefix
    uint32_t m_bytes2ReadIndex;  // index of the raw-bytes property
};

// Initial object descriptor: the constructor's tag is 0x10; the factory sets
// the tag it was asked for. With "URLFlag" set only "URL" and the extension
// descriptors follow the flags.
class MP4IODescriptor : public MP4Descriptor {
public:
    explicit MP4IODescriptor(MP4Atom& parentAtom);
    // Identifier 1, reserved bits set, the five profile levels 0xFF.
    void Generate() override;
    void Mutate() override;
};

// Object descriptor: the constructor's tag is 0x11; the factory sets the tag
// it was asked for.
class MP4ODescriptor : public MP4Descriptor {
public:
    explicit MP4ODescriptor(MP4Atom& parentAtom);
    // Reserved bits set.
    void Generate() override;
    void Mutate() override;
};

// Elementary stream descriptor: its stream dependence, URL and OCR flags
// decide whether "dependsOnESID", "URL" and "OCRESID" are present.
class MP4ESDescriptor : public MP4Descriptor {
public:
    explicit MP4ESDescriptor(MP4Atom& parentAtom);
    void Mutate() override;
};

// Decoder configuration. Its profile-level list takes tag 0x13 only.
class MP4DecConfigDescriptor : public MP4Descriptor {
public:
    explicit MP4DecConfigDescriptor(MP4Atom& parentAtom);
    // The 1-bit "reserved" set.
    void Generate() override;
};

// Sync-layer configuration: "predefined" 0 spells every field out; 1 and 2
// stand for preset configurations.
class MP4SLConfigDescriptor : public MP4Descriptor {
public:
    explicit MP4SLConfigDescriptor(MP4Atom& parentAtom);
    // "predefined" 2, with its time stamps flag and the reserved bits set.
    void Generate() override;
    void Read(MP4File& file) override;
    void Mutate() override;
};

// Content identification. A descriptor of another "compatibility" than 0 is
// not understood: only its first byte is read, the rest is kept as it is.
class MP4ContentIdDescriptor : public MP4Descriptor {
public:
    explicit MP4ContentIdDescriptor(MP4Atom& parentAtom);
    void Read(MP4File& file) override;
    void Mutate() override;
};

}  // namespace impl
}  // namespace mp4lib
