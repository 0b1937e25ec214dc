// Sample entries of H.264, sound and systems streams, and the boxes that
// configure them.
//
// Each class declares its box's fields as properties in file order and the
// child boxes it expects; the atom base then reads, writes and dumps them.
// The property names are the keys of the dotted paths through which the rest
// of the library reaches the fields ("mdia.minf.stbl.stsd.avc1.width",
// "mdia.minf.stbl.stsd.avc1.avcC.AVCProfileIndication",
// "mdia.minf.stbl.stsd.mp4a.timeScale", "mdia.minf.stbl.stsd.ac-3.dac3.acmod").
//
// Bytes a class does not describe (the high-profile extension after the
// parameter sets of 'avcC', whatever follows the fields of an entry) are kept
// by the atom base as the box's unread tail and written back after the fields
// and the children, so reading and rewriting a box never loses bytes.
#pragma once

#include "mp4atom.h"

namespace mp4lib {
namespace impl {

class MP4BitfieldProperty;
class SizeTableProperty;

// ---- H.264 -----------------------------------------------------------------------

// The fields of the visual sample entries 'avc1', 'mp4v' and 'encv' (78 bytes
// after the size and type): data reference index, width, height and a
// template of resolution, frame count, compressor name (one length byte, the
// name, zero bytes up to 32), depth and colour table.
class MP4VisualEntryAtom : public MP4Atom {
public:
    MP4VisualEntryAtom(MP4File& file, const char* type, const char* compressorName = "");
    ~MP4VisualEntryAtom() override;

    // Creates the mandatory children, sets the data reference index 1 and the
    // template bytes (72 dpi, one frame, depth 24, no colour table).
    void Generate() override;
};

// 'avc1': the AVC visual sample entry. 78 bytes of fields (the visual entry
// template), then 'avcC' (mandatory), and optionally 'btrt', 'colr', 'pasp'.
class MP4Avc1Atom : public MP4VisualEntryAtom {
public:
    explicit MP4Avc1Atom(MP4File& file);
    ~MP4Avc1Atom() override;
};

// 'avcC': the AVC decoder configuration record. The two parameter-set tables
// are counted by a 5-bit field (sequence sets) and an 8-bit field (picture
// sets); a record with more rows than its count field can hold is refused when
// written, never written with a wrapped count.
class MP4AvcCAtom : public MP4Atom {
public:
    // What the count fields can hold.
    static constexpr uint32_t kMaxSequenceParameterSets = 31;
    static constexpr uint32_t kMaxPictureParameterSets = 255;
    // What the 16-bit length of one parameter set can hold.
    static constexpr uint32_t kMaxParameterSetSize = 0xFFFF;

    explicit MP4AvcCAtom(MP4File& file);
    ~MP4AvcCAtom() override;

    // Configuration version 1, the reserved bits all ones (and read-only).
    void Generate() override;
    // Checks the parameter sets (counts within their fields and equal to the
    // rows, each length equal to its bytes) before anything is written; a
    // record that fails raises an Exception naming the problem.
    void Write() override;

    // Fills pClone, a record just created for another entry: generated
    // defaults, this record's profile, compatibility, level and NAL length
    // size, every parameter set of both tables (counts equal to the rows), and
    // the bytes this record keeps after its tables (the high-profile extension).
    void Clone(MP4AvcCAtom* pClone);

private:
    // The checks of Write; raises on the first problem.
    void CheckParameterSets();
};

// 'colr': colour parameters. The layout follows the colour description kind
// read first: "nclc" (QuickTime) primaries, transfer function and matrix;
// "nclx" (ISO) the same three and the full-range flag; "prof" and "rICC" an
// ICC profile ("ICCProfile"). The box of any other kind holds only its kind,
// the rest is kept as raw bytes. A new box is "nclc" with all three indexes 1.
class MP4ColrAtom : public MP4Atom {
public:
    explicit MP4ColrAtom(MP4File& file);
    ~MP4ColrAtom() override;

    void Generate() override;
    void Read() override;
};

// 'pasp': pixel aspect ratio, "hSpacing" : "vSpacing" (1:1 when new).
class MP4PaspAtom : public MP4Atom {
public:
    explicit MP4PaspAtom(MP4File& file);
    ~MP4PaspAtom() override;

    void Generate() override;
};

// The 'uuid' box with the iPod extended type that the public interface adds
// to an 'avc1' entry: one 32-bit "value", 1. The factory never makes one.
class IPodUUIDAtom : public MP4Atom {
public:
    explicit IPodUUIDAtom(MP4File& file);
    ~IPodUUIDAtom() override;
};

// ---- Sound -------------------------------------------------------------------------

// The sound sample entry of the types "mp4a", "alac", "twos", "sowt", "ulaw",
// "alaw" and "ima4". 28 bytes of fields; a version (low 8 bits of
// "soundVersion") other than 0 adds 16 bytes, version 2 another 20. Child boxes
// follow ("esds" and "wave" of 'mp4a', the configuration 'alac' of 'alac',
// "chan" and others of any type) and are all kept. An entry read outside
// 'stsd' (an 'mp4a' inside 'wave') has no fields.
class MP4SoundAtom : public MP4Atom {
public:
    MP4SoundAtom(MP4File& file, const char* type);
    ~MP4SoundAtom() override;

    void Generate() override;
    void Read() override;

    // Appends the fields of that version (low 8 bits of "soundVersion").
    void AddProperties(uint8_t version);
};

// The Apple Lossless configuration box: the 'alac' box inside an 'alac' sample
// entry (or inside the 'wave' box of one). A 32-bit "VersionFlags", then the
// decoder's "AppleLosslessMagicCookie", all the rest of the box.
class MP4ALACAtom : public MP4Atom {
public:
    explicit MP4ALACAtom(MP4File& file);
    ~MP4ALACAtom() override;

    // Adds a cookie of 48 zero bytes.
    void Generate() override;
    // The cookie takes the payload after "VersionFlags"; a payload shorter
    // than 4 bytes is refused with the overrun failure.
    void Read() override;
};

// 'ac-3': the AC-3 audio sample entry, 28 bytes of fields and 'dac3'.
class MP4Ac3Atom : public MP4Atom {
public:
    explicit MP4Ac3Atom(MP4File& file);
    ~MP4Ac3Atom() override;

    void Generate() override;
};

// 'dac3': the AC-3 specific box, 24 bits of fields. Its dump names the values.
class MP4DAc3Atom : public MP4Atom {
public:
    explicit MP4DAc3Atom(MP4File& file);
    ~MP4DAc3Atom() override;

    void Generate() override;
    void Dump(uint8_t indent, bool dumpImplicits) override;
};

// ---- Systems and links --------------------------------------------------------------

// 'mp4s': MPEG-4 systems sample entry (object descriptor, scene description and
// DVD subpicture streams): the sample-entry opening and an 'esds'.
class MP4Mp4sAtom : public MP4Atom {
public:
    explicit MP4Mp4sAtom(MP4File& file);
    ~MP4Mp4sAtom() override;

    void Generate() override;
};

// 'href': sample entry of an href control track: the sample-entry opening and
// an optional 'burl' with the base URL.
class MP4HrefAtom : public MP4Atom {
public:
    explicit MP4HrefAtom(MP4File& file);
    ~MP4HrefAtom() override;

    void Generate() override;
};

}  // namespace impl
}  // namespace mp4lib
