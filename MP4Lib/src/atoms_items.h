// Boxes of metadata, text and user data.
//
// * iTunes metadata: the items of 'moov.udta.meta.ilst' (MP4ItemAtom, whose
//   type is the item code), their typed values ('data', MP4DataAtom), the
//   meaning and name of a freeform '----' item ('mean', 'name'), the handler
//   box of any 'meta' (MP4ItmfHdlrAtom, handler type "mdir"), and the single
//   user-data values found directly under 'udta' (MP4UdtaElementAtom).
// * Text: the 3GPP timed-text entry 'tx3g' with its font table 'ftab', the
//   QuickTime 'text' box (a sample entry in 'stsd', the text media information
//   in 'gmhd'), the closed-caption entry 'c608' and the generic media
//   information 'gmin'.
// * The Nero chapter list 'chpl', the edit list 'elst' and the user-data
//   container 'udta'.
//
// The factory (atom_factory.cpp) picks the metadata classes by context: any
// direct child of 'ilst' is an item, 'data' anywhere below 'ilst' a data box,
// 'mean' and 'name' only inside '----', 'hdlr' inside 'meta' the metadata
// handler, and the listed element types inside 'udta' (compared byte for
// byte) user-data elements. The other classes here are picked by type alone.
//
// The classes with a last field that runs to the end of the box size it from
// the payload before the fields are read; a box too short for its fixed fields
// raises the overrun failure of the property reader without that field being
// sized, so no wrapped-around size is ever allocated. Bytes that a class does
// not read (whatever follows the name of a 'text' entry, the whole payload of a
// 'text' box under an unexpected parent, a surplus after fixed fields) stay
// with the box as the atom base's unread tail and are written back unchanged.
#pragma once

#include "atoms_headers.h"
#include "mp4atom.h"
#include "mp4property.h"

namespace mp4lib {
namespace impl {

// Sizes `property`, the last field of the atom, to the payload bytes behind
// the `fixedBytes` of the fields in front of it, before the atom's fields are
// read. A payload shorter than the fixed fields leaves it empty, so that
// reading the fixed fields raises the overrun failure without a wrapped-around
// size ever being allocated; a value beyond 32 bits raises a failure as well.
void SizeTrailingBytes(MP4Atom& atom, MP4BytesProperty& property, uint64_t fixedBytes);

// ---- iTunes metadata ----------------------------------------------------------

// One item of an iTunes item list; its type is the item code ("\251nam",
// "trkn", "covr", "----", ...). Holds 'data' children, and for '----' also
// 'mean' and 'name'.
class MP4ItemAtom : public MP4Atom {
public:
    MP4ItemAtom(MP4File& file, const char* type);
    ~MP4ItemAtom() override;
};

// One typed value of an item: 8 fixed bytes (a 32-bit type word whose low byte
// is the basic type, then the locale) and the value.
class MP4DataAtom : public MP4Atom {
public:
    explicit MP4DataAtom(MP4File& file);
    ~MP4DataAtom() override;

    void Read() override;

    MP4Integer16Property& typeReserved;
    MP4Integer8Property& typeSetIdentifier;
    MP4BasicTypeProperty& typeCode;  // itmf::BT_UNDEFINED in a new box
    MP4Integer32Property& locale;
    MP4BytesProperty& metadata;  // every payload byte after the first 8
};

// The meaning (domain, e.g. "com.apple.iTunes") of a freeform item: its text
// without a terminating zero byte.
class MP4MeanAtom : public MP4FullAtom {
public:
    explicit MP4MeanAtom(MP4File& file);
    ~MP4MeanAtom() override;

    void Read() override;

    MP4BytesProperty& value;
};

// The name of a freeform item: its text without a terminating zero byte.
class MP4NameAtom : public MP4FullAtom {
public:
    explicit MP4NameAtom(MP4File& file);
    ~MP4NameAtom() override;

    void Read() override;

    MP4BytesProperty& value;
};

// The handler box of a 'meta' box, handler type "mdir" when created.
class MP4ItmfHdlrAtom : public MP4FullAtom {
public:
    explicit MP4ItmfHdlrAtom(MP4File& file);
    ~MP4ItmfHdlrAtom() override;

    void Read() override;

    MP4Integer32Property& reserved1;
    MP4BytesProperty& handlerType;
    MP4BytesProperty& reserved2;
    MP4BytesProperty& name;  // raw bytes, one zero byte when created
};

// A single user-data value ("\251nam", "name", ...) directly under 'udta',
// held whole as raw bytes.
class MP4UdtaElementAtom : public MP4Atom {
public:
    MP4UdtaElementAtom(MP4File& file, const char* type);
    ~MP4UdtaElementAtom() override;

    void Read() override;

    MP4BytesProperty& value;
};

// ---- Text, subtitle and caption entries -------------------------------------

// 3GPP timed-text sample entry.
class MP4Tx3gAtom : public MP4Atom {
public:
    explicit MP4Tx3gAtom(MP4File& file);
    ~MP4Tx3gAtom() override;

    void Generate() override;
};

// Font table of a 'tx3g' entry: font identifiers and counted names.
class MP4FtabAtom : public MP4Atom {
public:
    explicit MP4FtabAtom(MP4File& file);
    ~MP4FtabAtom() override;
};

// QuickTime 'text': in 'stsd' the text sample description, in 'gmhd' the text
// media information (a 3x3 matrix). The fields come with the first Read or
// Generate, from the parent's type; under any other parent the box has no
// fields and its payload is kept as it was read.
class MP4TextAtom : public MP4Atom {
public:
    explicit MP4TextAtom(MP4File& file);
    ~MP4TextAtom() override;

    void Generate() override;
    void Read() override;

protected:
    void AddPropertiesStsdType();
    void AddPropertiesGmhdType();
    void GenerateStsdType();
    void GenerateGmhdType();
    void ReadStsdType();
};

// Closed-caption (CEA-608) sample entry: the sample-entry opening only.
class MP4C608Atom : public MP4Atom {
public:
    explicit MP4C608Atom(MP4File& file);
    ~MP4C608Atom() override;

    void Generate() override;
};

// Generic media information of a QuickTime 'gmhd'.
class MP4GminAtom : public MP4Atom {
public:
    explicit MP4GminAtom(MP4File& file);
    ~MP4GminAtom() override;

    void Generate() override;
};

// ---- Chapters, edits, user data ---------------------------------------------

// Nero chapter list: start times in 100 ns units and counted titles.
class MP4ChplAtom : public MP4Atom {
public:
    explicit MP4ChplAtom(MP4File& file);
    ~MP4ChplAtom() override;

    // Version 1.
    void Generate() override;
};

// Edit list; version 1 has 64-bit durations and media times, any other
// version 32-bit ones. A generated list is version 0 until a value it is to
// hold needs version 1 (NeedsWideTimes, WidenTimes).
class MP4ElstAtom : public MP4Atom {
public:
    explicit MP4ElstAtom(MP4File& file);
    ~MP4ElstAtom() override;

    void Generate() override;
    void Read() override;

    // Whether the column property of the list ("segmentDuration" or
    // "mediaTime") takes the value only in version 1: a segment duration past
    // 32 bits, a media time past 31 (the field is signed) other than an empty
    // edit's (all ones, 32 or 64 bits). False for any other property.
    bool NeedsWideTimes(const MP4Property* pProperty, uint64_t value);
    // Makes a list of 32-bit values version 1: both columns become 64-bit,
    // every value kept (an empty edit's media time becomes all ones in 64
    // bits), and the old columns are deleted, so a pointer kept to one must
    // be looked up again (MP4File::FitTimeField does that for the tracks').
    // False when the list was version 1 already.
    bool WidenTimes();

protected:
    // Appends the columns of "entries" for the version.
    void AddProperties(uint8_t version);
};

// User-data container of the movie or of a track.
class MP4UdtaAtom : public MP4Atom {
public:
    explicit MP4UdtaAtom(MP4File& file);
    ~MP4UdtaAtom() override;

    void Read() override;
};

}  // namespace impl
}  // namespace mp4lib
