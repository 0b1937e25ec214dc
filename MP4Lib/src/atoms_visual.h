// Visual sample entries other than H.264 ('mp4v', 's263' and the QuickTime
// image descriptions), the AMR speech entries, the protected entries ('enca',
// 'encv'), the boxes that configure them, and the boxes of hint tracks.
//
// The visual entries share the 78-byte layout of the visual sample entry:
// 6 reserved bytes, "dataReferenceIndex", 16 reserved bytes, "width" and
// "height", 14 bytes of resolution and frame count, a 32-byte counted
// compressor name, the depth and the colour-table id. Each class splits those
// bytes into fields of its own; the property names are the keys of the dotted
// paths ("mdia.minf.stbl.stsd.mp4v.width", "mdia.minf.stbl.stsd.s263.d263.
// h263Level", "mdia.minf.stbl.stsd.*.damr.modeSet").
#pragma once

#include "mp4atom.h"

namespace mp4lib {
namespace impl {

// ---- Visual ---------------------------------------------------------------------

// The QuickTime-style image descriptions "SVQ3", "h263", "jpeg", "raw " and
// "yuv2": the visual entry with "depth" and "colorTableId" as fields of their
// own, and an optional 'SMI ' child (Sorenson entries).
class MP4VideoAtom : public MP4Atom {
public:
    MP4VideoAtom(MP4File& file, const char* type);
    ~MP4VideoAtom() override;

    // Data reference index 1, the template bytes, depth 24, no colour table.
    void Generate() override;
};

// 'mp4v': the MPEG-4 visual entry; the decoder configuration is in 'esds'
// (mandatory), 'colr' and 'pasp' may follow.
class MP4Mp4vAtom : public MP4VisualEntryAtom {
public:
    explicit MP4Mp4vAtom(MP4File& file);
    ~MP4Mp4vAtom() override;
};

// 's263': the 3GPP H.263 entry. Everything after the size is one reserved
// field of 50 bytes; the configuration is in 'd263' (mandatory).
class MP4S263Atom : public MP4Atom {
public:
    explicit MP4S263Atom(MP4File& file);
    ~MP4S263Atom() override;

    void Generate() override;
};

// 'd263': the H.263 specific box: "vendor", "decoderVersion", "h263Level",
// "h263Profile", and an optional 'bitr' with the two bit rates.
class MP4D263Atom : public MP4Atom {
public:
    explicit MP4D263Atom(MP4File& file);
    ~MP4D263Atom() override;

    // Vendor "zavo", decoder version 1.
    void Generate() override;
    // A 'bitr' whose two rates are both 0 says nothing: it is detached (and
    // destroyed) before the box is written, and stays gone.
    void Write() override;
};

// 'SMI ': the Sorenson image description of "SVQ3" entries, held as the
// opaque bytes "metadata" (the whole payload).
class MP4SmiAtom : public MP4Atom {
public:
    explicit MP4SmiAtom(MP4File& file);
    ~MP4SmiAtom() override;

    void Read() override;
};

// ---- AMR ------------------------------------------------------------------------

// "samr" (narrow-band) and "sawb" (wide-band): the audio sample entry laid out
// as reserved bytes around a 16-bit "timeScale" holding the plain rate in Hz;
// 'damr' (mandatory) configures the stream.
class MP4AmrAtom : public MP4Atom {
public:
    MP4AmrAtom(MP4File& file, const char* type);
    ~MP4AmrAtom() override;

    // Data reference index 1; the reserved words say 2 channels of 16 bits to
    // a reader of the plain sound entry.
    void Generate() override;
};

// 'damr': "vendor", "decoderVersion", "modeSet", "modeChangePeriod",
// "framesPerSample".
class MP4DamrAtom : public MP4Atom {
public:
    explicit MP4DamrAtom(MP4File& file);
    ~MP4DamrAtom() override;

    // Vendor "zavo", decoder version 1.
    void Generate() override;
};

// ---- Protected entries --------------------------------------------------------------

// 'enca': the protected audio entry, laid out like the AMR entries (a 16-bit
// "timeScale" with the plain rate between reserved bytes), with 'esds' and
// 'sinf' (both mandatory).
class MP4EncaAtom : public MP4Atom {
public:
    explicit MP4EncaAtom(MP4File& file);
    ~MP4EncaAtom() override;

    void Generate() override;
};

// 'encv': the protected visual entry, the layout of 'mp4v', with 'esds' and
// 'sinf' (both mandatory) and, for H.264, an optional 'avcC'.
class MP4EncvAtom : public MP4VisualEntryAtom {
public:
    explicit MP4EncvAtom(MP4File& file);
    ~MP4EncvAtom() override;
};

// ---- Hint tracks ------------------------------------------------------------------

// 'rtp ': under 'stsd' the RTP hint sample entry ("dataReferenceIndex",
// "hintTrackVersion", "highestCompatibleVersion", "maxPacketSize", then
// 'tims' and optionally 'tsro', 'snro'); under 'hnti' the session's SDP text
// ("descriptionFormat", "sdpText" running to the end of the box with no
// terminator). Anywhere else it has no fields.
class MP4RtpAtom : public MP4Atom {
public:
    explicit MP4RtpAtom(MP4File& file);
    ~MP4RtpAtom() override;

    void Generate() override;
    void Read() override;
    void Write() override;

private:
    void AddPropertiesStsdType();
    void AddPropertiesHntiType();
    void GenerateStsdType();
    void GenerateHntiType();
    void ReadHntiType();
    void WriteHntiType();
};

// 'hnti' in a 'udta': the hint information of a track ('sdp ') or of the
// movie ('rtp '), chosen by where the box stands when it is read.
class MP4HntiAtom : public MP4Atom {
public:
    explicit MP4HntiAtom(MP4File& file);
    ~MP4HntiAtom() override;

    void Read() override;
};

// 'hinf' in a 'udta': the statistics of a hint track. A new one holds one of
// each of its twelve statistics boxes.
class MP4HinfAtom : public MP4Atom {
public:
    explicit MP4HinfAtom(MP4File& file);
    ~MP4HinfAtom() override;

    void Generate() override;
};

// 'ohdr': the OMA DRM common headers (in 'odkm'). Its three texts are sized
// by the length fields before them: "ContentID" and "RightsIssuerURL" are
// OhdrMP4StringProperty values of exactly their lengths, "TextualHeaders"
// raw bytes. A box whose lengths promise more than it holds fails with the
// overrun error; the length fields are written as they stand.
class MP4OhdrAtom : public MP4Atom {
public:
    explicit MP4OhdrAtom(MP4File& file);
    ~MP4OhdrAtom() override;

    void Read() override;
};

// ---- Movie fragments ---------------------------------------------------------------

// 'tfhd': "version", "flags", "trackId", then the fields the flags select in
// this order: "baseDataOffset" (64-bit, 0x01), "sampleDescriptionIndex"
// (0x02), "defaultSampleDuration" (0x08), "defaultSampleSize" (0x10),
// "defaultSampleFlags" (0x20). A generated box holds the first three only.
class MP4TfhdAtom : public MP4Atom {
public:
    explicit MP4TfhdAtom(MP4File& file);
    ~MP4TfhdAtom() override;

    void Read() override;
    // Appends the fields the flags select; only Read calls it.
    void AddProperties(uint32_t flags);
};

// 'trun': "version", "flags", "sampleCount", then "dataOffset" (0x01) and
// "firstSampleFlags" (0x04) when selected, and the table "samples" counted
// by "sampleCount" (read-only from then on) with the columns the flags select:
// "sampleDuration" (0x100), "sampleSize" (0x200), "sampleFlags" (0x400),
// "sampleCompositionTimeOffset" (0x800). All fields are unsigned 32-bit.
class MP4TrunAtom : public MP4Atom {
public:
    explicit MP4TrunAtom(MP4File& file);
    ~MP4TrunAtom() override;

    void Read() override;
    void AddProperties(uint32_t flags);
};

// 'sdp ': a hint track's SDP text, the whole payload with no terminator.
class MP4SdpAtom : public MP4Atom {
public:
    explicit MP4SdpAtom(MP4File& file);
    ~MP4SdpAtom() override;

    void Read() override;
    void Write() override;
};

}  // namespace impl
}  // namespace mp4lib
