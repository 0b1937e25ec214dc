// The movie, track and media header boxes, the sample table boxes, and the
// track and data reference boxes.
//
// Each class lists its fields as properties in file order; the property names
// are the keys of the dotted paths through which the file and track code
// reach them ("moov.mvhd.timeScale", "trak.mdia.mdhd.language",
// "mdia.minf.stbl.stsz.sampleCount", "tref.chap.entries.trackId", ...).
// Versioned headers ('mvhd', 'tkhd', 'mdhd') hold only "version" and "flags"
// until Generate or Read knows the version: 1 selects 64-bit times and
// durations, every other value 32-bit ones. Counts that tie a table to its
// rows, or a list box to its children, are read-only; code that appends rows
// or entries raises them with IncrementValue.
//
// 'free'/'skip' (MP4FreeAtom) and 'mdat' (MP4MdatAtom) belong to the same
// group and have headers of their own (atom_free.h, atom_mdat.h).
#pragma once

#include <vector>

#include "mp4atom.h"
#include "mp4property.h"

namespace mp4lib {
namespace impl {

// ---- Full boxes -----------------------------------------------------------------

// A box that begins with an 8-bit "version" and a 24-bit "flags"; subclasses
// add their fields after these two.
class MP4FullAtom : public MP4Atom {
public:
    MP4FullAtom(MP4File& file, const char* type);

    MP4Integer8Property& version;
    MP4Integer24Property& flags;
};

// ---- File type ------------------------------------------------------------------

// 'ftyp': "majorBrand" (4 bytes), "minorVersion" (32 bits), "compatibleBrands"
// (4 bytes each, as many as the payload holds).
class MP4FtypAtom : public MP4Atom {
public:
    explicit MP4FtypAtom(MP4File& file);

    // "mp42", 0, and the compatible brands "mp42" and "isom".
    void Generate() override;
    // A payload under 8 bytes fails with the overrun error at the field that
    // does not fit.
    void Read() override;

    MP4StringProperty& majorBrand;
    MP4Integer32Property& minorVersion;
    MP4StringProperty& compatibleBrands;
};

// ---- Movie, track and media headers -----------------------------------------------

// The common frame of 'mvhd', 'tkhd' and 'mdhd': "version" and "flags" alone
// until Generate or Read knows the version, then the fields of that version's
// layout (AddProperties). Times and durations take 64 bits in version 1, else
// 32 (AddTimeProperty). A box of 32-bit times is widened to version 1 in
// place when one of them is to hold a value past 32 bits (WidenTimes).
class MP4VersionedHeaderAtom : public MP4Atom {
public:
    // Version 1 when the file uses 64-bit times; the fields, their defaults,
    // and "creationTime" and "modificationTime" now (the 32-bit layout keeps
    // the low 32 bits).
    void Generate() override;
    // Version and flags, then the rest in that version's layout.
    void Read() override;

    // Appends the fields after "flags" in the layout of the version.
    virtual void AddProperties(uint8_t version) = 0;

    // Whether the property is one of the box's time or duration fields.
    bool IsTimeField(const MP4Property* pProperty) const;
    // Makes the box version 1: every time and duration field that holds 32
    // bits is replaced by a 64-bit one of the same name and value, and the
    // old one is deleted, so a pointer kept to it must be looked up again
    // (MP4File::FitTimeField does that for the file's and the tracks' own).
    // The other fields stay as they are. False when there was nothing to
    // widen.
    bool WidenTimes();

protected:
    MP4VersionedHeaderAtom(MP4File& file, const char* type);

    // A time or duration field: 64 bits in version 1, else 32.
    void AddTimeProperty(uint8_t version, const char* name);

private:
    // Where the time and duration fields stand among the properties.
    std::vector<uint32_t> m_timeFields;
};

// 'mvhd': times, "timeScale", "duration", "rate" (16.16), "volume" (8.8), a
// 70-byte "reserved1" that holds the matrix, "nextTrackId".
class MP4MvhdAtom : public MP4VersionedHeaderAtom {
public:
    explicit MP4MvhdAtom(MP4File& file);

    // Time scale 1000, rate and volume 1.0, the identity matrix, next track
    // id 1, times now.
    void Generate() override;

    void AddProperties(uint8_t version) override;
};

// 'tkhd': times, "trackId", "duration", "layer", "alternate_group", "volume"
// (8.8), "matrix" (36 bytes), "width" and "height" (16.16).
class MP4TkhdAtom : public MP4VersionedHeaderAtom {
public:
    explicit MP4TkhdAtom(MP4File& file);

    // The identity matrix, times now.
    void Generate() override;

    void AddProperties(uint8_t version) override;
};

// 'mdhd': times, "timeScale", "duration", "language" (packed ISO 639-2,
// "und" when new).
class MP4MdhdAtom : public MP4VersionedHeaderAtom {
public:
    explicit MP4MdhdAtom(MP4File& file);

    void AddProperties(uint8_t version) override;
};

// 'hdlr' (outside 'meta'): "handlerType" (4 bytes) between reserved fields,
// then "name". The name is NUL-terminated, or a counted string when its first
// byte counts exactly the bytes up to the box's end (QuickTime's form); a
// name read in the counted form is written back in it, so the box keeps its
// bytes.
class MP4HdlrAtom : public MP4Atom {
public:
    explicit MP4HdlrAtom(MP4File& file);

    void Read() override;
};

// 'vmhd': version, flags (1 when generated) and 8 reserved bytes (graphics
// mode and colour).
class MP4VmhdAtom : public MP4Atom {
public:
    explicit MP4VmhdAtom(MP4File& file);

    void Generate() override;
};

// 'nmhd': version and flags.
class MP4NmhdAtom : public MP4Atom {
public:
    explicit MP4NmhdAtom(MP4File& file);
};

// ---- Sample tables --------------------------------------------------------------------

// 'stbl': the sample table container. A new one gets 'stsd', 'stts', 'stsz',
// 'stsc' and then 'co64' when the file uses 64-bit data, else 'stco'.
class MP4StblAtom : public MP4Atom {
public:
    explicit MP4StblAtom(MP4File& file);

    void Generate() override;
};

// 'stsd': the sample entries as children, counted by the read-only
// "entryCount"; a count that disagrees with the children is corrected on read.
class MP4StsdAtom : public MP4Atom {
public:
    explicit MP4StsdAtom(MP4File& file);

    void Read() override;
};

// 'stsc': runs of chunks ("firstChunk", "samplesPerChunk",
// "sampleDescriptionIndex"), and the derived, never stored "firstSample".
class MP4StscAtom : public MP4Atom {
public:
    explicit MP4StscAtom(MP4File& file);

    // Reads the table and computes "firstSample" of every run.
    void Read() override;
};

// 'stsz': "sampleSize" common to all samples, or 0 and one "entrySize" per
// sample; "sampleCount" is stored either way.
class MP4StszAtom : public MP4Atom {
public:
    explicit MP4StszAtom(MP4File& file);

    void Read() override;
    // The table is written only when "sampleSize" is 0.
    void Write() override;
};

// 'stz2': compact sample sizes of "fieldSize" bits (4, 8 or 16). Reading adds
// the table "entries" with one column "entrySize"; with 4-bit fields every
// row is a byte holding two sizes (the earlier in the high bits).
class MP4Stz2Atom : public MP4Atom {
public:
    explicit MP4Stz2Atom(MP4File& file);

    void Read() override;
};

// 'sdtp': one dependency byte per sample in "data".
class MP4SdtpAtom : public MP4FullAtom {
public:
    explicit MP4SdtpAtom(MP4File& file);

    // "data" takes the payload after version and flags; a payload under 4
    // bytes fails with the overrun error.
    void Read() override;

    MP4BytesProperty& data;
};

// 'stdp': one 16-bit "priority" per sample; the count is derived from the
// box size and never stored.
class MP4StdpAtom : public MP4Atom {
public:
    explicit MP4StdpAtom(MP4File& file);

    // A payload under 4 bytes fails with the overrun error.
    void Read() override;
};

// ---- Track and data references ----------------------------------------------------------

// A track reference list inside 'tref' ("chap", "hint", "mpod", "tmcd", ...;
// every child of 'tref' is one): "entries.trackId", counted by an
// "entryCount" derived from the box size and never stored.
class MP4TrefTypeAtom : public MP4Atom {
public:
    MP4TrefTypeAtom(MP4File& file, const char* type);

    void Read() override;

    // The entries, never more than the list holds ids for.
    uint32_t GetEntryCount();
    // Takes out every entry naming the track; returns how many went.
    uint32_t RemoveTrackId(uint32_t trackId);
};

// 'dref': the data entries as children, counted by the read-only
// "entryCount"; a count that disagrees with the children is corrected on read.
class MP4DrefAtom : public MP4Atom {
public:
    explicit MP4DrefAtom(MP4File& file);

    void Read() override;
};

// 'url ' and 'alis': a "location", or flag bit 0 set and no location when the
// media data is in this same file. Writing sets the flag from whether the
// location has a value.
class MP4UrlAtom : public MP4Atom {
public:
    MP4UrlAtom(MP4File& file, const char* type);

    void Read() override;
    void Write() override;
};

// 'urn ': "name" and "location"; a box that ends after the name reads without
// a location.
class MP4UrnAtom : public MP4Atom {
public:
    explicit MP4UrnAtom(MP4File& file);

    void Read() override;
};

}  // namespace impl
}  // namespace mp4lib
