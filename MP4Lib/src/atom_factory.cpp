// The atom factory: the one place where atoms are made.
//
// The class of a new atom comes from its type and from the parent it will
// have. First the parent gives a context (items below an iTunes item list, the
// metadata handler inside 'meta', user-data elements and hint containers
// inside 'udta', the Apple Lossless configuration inside an 'alac' sample
// entry, every track reference list inside 'tref'); then the type alone picks one of the specialised classes
// (kAtomClasses); every other type becomes an MP4StandardAtom, whose own table
// gives the plain boxes their fields and marks the rest unknown.
//
// A class is added by one line in kAtomClasses (or by setting its maker in
// kContextClasses) and the include of its header. Until a class is there, its
// types fall back to MP4StandardAtom, which holds such a box as raw bytes, so
// every file still reads and writes back unchanged.
#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {

typedef MP4Atom* (*AtomMaker)(MP4File& file, const char* type);

// A class whose constructor takes the file only and sets its own type.
template <class T>
MP4Atom* fixedType(MP4File& file, const char* /*type*/) {
    return new T(file);
}

// A class that takes the box type as its second constructor argument.
template <class T>
MP4Atom* givenType(MP4File& file, const char* type) {
    return new T(file, type);
}

MP4Atom* standard(MP4File& file, const char* type) { return new MP4StandardAtom(file, type); }

// 'free' and 'skip' boxes; a null type gives 'free'.
MP4Atom* freeSpace(MP4File& file, const char* type) { return new MP4FreeAtom(file, type); }

struct AtomClass {
    const char* type;
    AtomMaker make;
};

// ---- Classes by type --------------------------------------------------------------
// One line per box type. A type listed here gets its class under any parent;
// only the context rules below take precedence. Lines still commented out name
// classes of the box catalogue that do not exist yet: uncomment the line and
// include the class's header in impl.h when the class arrives.
const AtomClass kAtomClasses[] = {
    {"free", freeSpace},
    {"skip", freeSpace},
    {"mdat", fixedType<MP4MdatAtom>},
    // clang-format off
    // movie, track and media headers, sample tables, track and data references
    {"ftyp", fixedType<MP4FtypAtom>},
    {"mvhd", fixedType<MP4MvhdAtom>},
    {"tkhd", fixedType<MP4TkhdAtom>},
    {"mdhd", fixedType<MP4MdhdAtom>},
    {"hdlr", fixedType<MP4HdlrAtom>},
    {"vmhd", fixedType<MP4VmhdAtom>},
    {"nmhd", fixedType<MP4NmhdAtom>},
    {"stbl", fixedType<MP4StblAtom>},
    {"stsd", fixedType<MP4StsdAtom>},
    {"stsc", fixedType<MP4StscAtom>},
    {"stsz", fixedType<MP4StszAtom>},
    {"stz2", fixedType<MP4Stz2Atom>},
    {"sdtp", fixedType<MP4SdtpAtom>},
    {"stdp", fixedType<MP4StdpAtom>},
    {"chap", givenType<MP4TrefTypeAtom>},
    {"dpnd", givenType<MP4TrefTypeAtom>},
    {"fall", givenType<MP4TrefTypeAtom>},
    {"folw", givenType<MP4TrefTypeAtom>},
    {"forc", givenType<MP4TrefTypeAtom>},
    {"hint", givenType<MP4TrefTypeAtom>},
    {"ipir", givenType<MP4TrefTypeAtom>},
    {"mpod", givenType<MP4TrefTypeAtom>},
    {"sync", givenType<MP4TrefTypeAtom>},
    {"dref", fixedType<MP4DrefAtom>},
    {"url ", givenType<MP4UrlAtom>},
    {"alis", givenType<MP4UrlAtom>},
    {"urn ", fixedType<MP4UrnAtom>},
    // sample entries of H.264, sound and systems, and their configuration boxes
    // (the inner 'alac' is a context rule)
    {"avc1", fixedType<MP4Avc1Atom>},
    {"avcC", fixedType<MP4AvcCAtom>},
    {"colr", fixedType<MP4ColrAtom>},
    {"pasp", fixedType<MP4PaspAtom>},
    {"mp4a", givenType<MP4SoundAtom>},
    {"alac", givenType<MP4SoundAtom>},
    {"twos", givenType<MP4SoundAtom>},
    {"sowt", givenType<MP4SoundAtom>},
    {"ulaw", givenType<MP4SoundAtom>},
    {"alaw", givenType<MP4SoundAtom>},
    {"ima4", givenType<MP4SoundAtom>},
    {"ac-3", fixedType<MP4Ac3Atom>},
    {"dac3", fixedType<MP4DAc3Atom>},
    {"mp4s", fixedType<MP4Mp4sAtom>},
    {"href", fixedType<MP4HrefAtom>},
    // other visual entries, AMR entries, and the hint entry and SDP texts
    {"mp4v", fixedType<MP4Mp4vAtom>},
    {"s263", fixedType<MP4S263Atom>},
    {"d263", fixedType<MP4D263Atom>},
    {"SMI ", fixedType<MP4SmiAtom>},
    {"SVQ3", givenType<MP4VideoAtom>},
    {"h263", givenType<MP4VideoAtom>},
    {"jpeg", givenType<MP4VideoAtom>},
    {"raw ", givenType<MP4VideoAtom>},
    {"yuv2", givenType<MP4VideoAtom>},
    {"samr", givenType<MP4AmrAtom>},
    {"sawb", givenType<MP4AmrAtom>},
    {"damr", fixedType<MP4DamrAtom>},
    {"rtp ", fixedType<MP4RtpAtom>},
    {"sdp ", fixedType<MP4SdpAtom>},
    {"enca", fixedType<MP4EncaAtom>},
    {"encv", fixedType<MP4EncvAtom>},
    {"ohdr", fixedType<MP4OhdrAtom>},
    // movie fragments
    {"tfhd", fixedType<MP4TfhdAtom>},
    {"trun", fixedType<MP4TrunAtom>},
    // text, subtitle and caption entries, chapter list, edit list and user data
    {"c608", fixedType<MP4C608Atom>},
    {"chpl", fixedType<MP4ChplAtom>},
    {"elst", fixedType<MP4ElstAtom>},
    {"ftab", fixedType<MP4FtabAtom>},
    {"gmin", fixedType<MP4GminAtom>},
    {"text", fixedType<MP4TextAtom>},
    {"tx3g", fixedType<MP4Tx3gAtom>},
    {"udta", fixedType<MP4UdtaAtom>},
    // clang-format on
};

// ---- Classes chosen by context ------------------------------------------------------
// Null until the class exists; a context rule whose class is missing falls
// back to MP4StandardAtom of the box's type.
struct ContextClasses {
    AtomMaker item;         // every direct child of 'ilst' (given the type): MP4ItemAtom
    AtomMaker data;         // 'data' anywhere below an 'ilst' item: MP4DataAtom
    AtomMaker mean;         // 'mean' in a '----' item: MP4MeanAtom
    AtomMaker name;         // 'name' in a '----' item: MP4NameAtom
    AtomMaker itmfHdlr;     // 'hdlr' in any 'meta': MP4ItmfHdlrAtom
    AtomMaker hnti;         // 'hnti' in 'udta': MP4HntiAtom
    AtomMaker hinf;         // 'hinf' in 'udta': MP4HinfAtom
    AtomMaker udtaElement;  // the types of kUdtaElements in 'udta' (given the type): MP4UdtaElementAtom
    AtomMaker alacConfig;   // 'alac' in an 'alac' sample entry or in a 'wave': MP4ALACAtom
    AtomMaker trackRefs;    // every direct child of 'tref' (given the type): MP4TrefTypeAtom
};

const ContextClasses kContextClasses = {
    /* item */ givenType<MP4ItemAtom>,
    /* data */ fixedType<MP4DataAtom>,
    /* mean */ fixedType<MP4MeanAtom>,
    /* name */ fixedType<MP4NameAtom>,
    /* itmfHdlr */ fixedType<MP4ItmfHdlrAtom>,
    /* hnti */ fixedType<MP4HntiAtom>,
    /* hinf */ fixedType<MP4HinfAtom>,
    /* udtaElement */ givenType<MP4UdtaElementAtom>,
    /* alacConfig */ fixedType<MP4ALACAtom>,
    /* trackRefs */ givenType<MP4TrefTypeAtom>,
};

// The user-data element types that become MP4UdtaElementAtom directly under
// 'udta' ("\251" is the byte 0xA9).
const char* const kUdtaElements[] = {
    "\251arg", "\251ark", "\251cok", "\251com", "\251cpy", "\251day", "\251dir", "\251ed1", "\251ed2",
    "\251ed3", "\251ed4", "\251ed5", "\251ed6", "\251ed7", "\251ed8", "\251ed9", "\251fmt", "\251inf",
    "\251isr", "\251lab", "\251lal", "\251mak", "\251nak", "\251nam", "\251pdk", "\251phg", "\251prd",
    "\251prf", "\251prk", "\251prl", "\251req", "\251snk", "\251snm", "\251src", "\251swf", "\251swk",
    "\251swr", "\251wrt", "Allf",    "name",    "LOOP",    "ptv ",    "SelO",    "WLOC",
};
static_assert(sizeof(kUdtaElements) / sizeof(kUdtaElements[0]) == 44, "44 user-data element types");

bool isUdtaElement(uint32_t id) {
    for (const char* element : kUdtaElements) {
        if (ATOMID(element) == id) return true;
    }
    return false;
}

// The maker of a context rule, or the standard atom while its class is missing.
MP4Atom* byContext(AtomMaker make, MP4File& file, const char* type) {
    return make ? make(file, type) : standard(file, type);
}

}  // namespace

bool MP4Atom::descendsFrom(MP4Atom* pAtom, const char* type) {
    const uint32_t id = ATOMID(type);
    for (; pAtom; pAtom = pAtom->GetParentAtom()) {
        if (ATOMID(pAtom->GetType()) == id) return true;
    }
    return false;
}

MP4Atom* MP4Atom::factory(MP4File& file, MP4Atom* pParentAtom, const char* type) {
    if (!type) return new MP4RootAtom(file);

    const uint32_t id = ATOMID(type);

    if (pParentAtom) {
        const uint32_t parentId = ATOMID(pParentAtom->GetType());

        if (descendsFrom(pParentAtom, "ilst")) {
            if (parentId == ATOMID("ilst")) return byContext(kContextClasses.item, file, type);
            if (id == ATOMID("data")) return byContext(kContextClasses.data, file, type);
            if (parentId == ATOMID("----")) {
                if (id == ATOMID("mean")) return byContext(kContextClasses.mean, file, type);
                if (id == ATOMID("name")) return byContext(kContextClasses.name, file, type);
            }
        } else if (parentId == ATOMID("meta")) {
            if (id == ATOMID("hdlr")) return byContext(kContextClasses.itmfHdlr, file, type);
        } else if (parentId == ATOMID("udta")) {
            if (id == ATOMID("hnti")) return byContext(kContextClasses.hnti, file, type);
            if (id == ATOMID("hinf")) return byContext(kContextClasses.hinf, file, type);
            if (isUdtaElement(id)) return byContext(kContextClasses.udtaElement, file, type);
        }

        // Every kind of track reference is a list of track ids, whether this
        // library knows its type ('chap', 'hint', ...) or not ('tmcd', 'cdsc',
        // ...): the lists stay readable, and a deleted track leaves none behind.
        if (parentId == ATOMID("tref")) return byContext(kContextClasses.trackRefs, file, type);

        // The Apple Lossless configuration: directly in the 'alac' entry (MP4
        // files) or in the entry's 'wave' (QuickTime files).
        if ((parentId == ATOMID("alac") || parentId == ATOMID("wave")) && id == ATOMID("alac"))
            return byContext(kContextClasses.alacConfig, file, type);
    }

    for (const AtomClass& entry : kAtomClasses) {
        if (ATOMID(entry.type) == id) return entry.make(file, type);
    }

    if (id == 0) {
        // A box without a type is kept as padding, and written back without a type.
        MP4FreeAtom* padding = new MP4FreeAtom(file, nullptr);
        padding->SetUntyped();
        return padding;
    }

    return standard(file, type);
}

}  // namespace impl
}  // namespace mp4lib
