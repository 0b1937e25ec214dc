// The plain, table-driven boxes (every type its table holds): MP4StandardAtom, declared in atom_standard.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {

// ---- Building blocks -------------------------------------------------------------

void add8(MP4Atom& a, const char* name) { a.AddProperty(new MP4Integer8Property(a, name)); }
void add16(MP4Atom& a, const char* name) { a.AddProperty(new MP4Integer16Property(a, name)); }
void add32(MP4Atom& a, const char* name) { a.AddProperty(new MP4Integer32Property(a, name)); }
void add64(MP4Atom& a, const char* name) { a.AddProperty(new MP4Integer64Property(a, name)); }
// Widths of neighbouring bit fields should add up to whole bytes before a byte-sized field
// follows, as the 1 and 7 bits in 'iSFM' do.
void addBits(MP4Atom& a, const char* name, uint8_t numBits) {
    a.AddProperty(new MP4BitfieldProperty(a, name, numBits));
}
// A counted string is stored behind its length; otherwise it ends at a zero byte.
void addString(MP4Atom& a, const char* name, bool counted = false) {
    a.AddProperty(new MP4StringProperty(a, name, counted));
}

// "entryCount" (32 bits), then the table "entries" whose columns the caller adds.
MP4TableProperty* addTable(MP4Atom& a) {
    // The count is added before the table because it precedes the rows in the file, and the table
    // is handed the same property to know how many rows it has.
    MP4Integer32Property* count = new MP4Integer32Property(a, "entryCount");
    a.AddProperty(count);
    MP4TableProperty* table = new MP4TableProperty(a, "entries", count);
    a.AddProperty(table);
    // The table still has no columns. The order in which the caller adds them is the order of the
    // values within a row.
    return table;
}

void addColumn32(MP4Atom& a, MP4TableProperty* table, const char* name) {
    table->AddProperty(new MP4Integer32Property(a, name));
}

// Accepts descriptors with tags from tagsStart to tagsEnd; callers that want a single tag pass 0
// as tagsEnd. The two flags mean the same as for child boxes: whether one must be present, and
// whether there may be no more than one.
void addDescriptors(MP4Atom& a, const char* name, uint8_t tagsStart, uint8_t tagsEnd, bool mandatory, bool onlyOne) {
    a.AddProperty(new MP4DescriptorProperty(a, name, tagsStart, tagsEnd, mandatory, onlyOne));
}

// The item codes an iTunes item list expects ("\251" is the byte 0xA9, the
// copyright sign); every one optional, each once but for the freeform item '----'.
const char* const kItemCodes[] = {
    "\251nam", "\251ART", "\251wrt", "\251alb", "\251day", "\251too", "\251cmt", "\251gen", "trkn",
    "disk",    "gnre",    "cpil",    "tmpo",    "covr",    "aART",    "----",    "pgap",    "tvsh",
    "tvsn",    "tven",    "tvnn",    "tves",    "desc",    "ldes",    "soal",    "soar",    "soaa",
    "sonm",    "soco",    "sosn",    "hdvd",    "\251enc", "itnu",    "pcst",    "keyw",    "catg",
    "purl",    "egid",    "rtng",    "stik",    "\251grp", "\251lyr", "cprt",    "apID",    "akID",
    "sfID",    "cnID",    "atID",    "plID",    "geID",    "cmID",    "xid ",
};
// The array takes its length from the initializer, so a lost comma would silently join two
// neighbours into one string, such as "diskgnre". The count would then be 51 and the build stops
// here. Adding a code means raising the number too.
static_assert(sizeof(kItemCodes) / sizeof(kItemCodes[0]) == 52, "the item list expects 52 codes");

// ---- The table ---------------------------------------------------------------------

struct StandardType {
    // Four-character code, compared through ATOMID, and so unique within the table: the search
    // stops at the first match.
    const char* type;
    // Run once by the constructor on the new box, to add its fields and expected children. It sees
    // the box only as an MP4Atom, so the lambdas need no captures and convert to a plain function
    // pointer.
    void (*build)(MP4Atom& a);
};

using namespace expected;

// In each entry the order of the field calls is the byte layout of the box, so reordering them
// changes how files are read and written. For children, M or opt says whether the box is required,
// and one or many whether it may repeat. MP4Atom::Generate creates required single children, so
// these flags also shape newly generated boxes.
const StandardType kStandardTypes[] = {
    // Containers.
    {"moov",
     [](MP4Atom& a) {
         a.ExpectChildAtom("mvhd", M, one);
         a.ExpectChildAtom("iods", opt, one);
         a.ExpectChildAtom("trak", M, many);
         a.ExpectChildAtom("udta", opt, many);
         a.ExpectChildAtom("mvex", opt, one);
     }},
    {"trak",
     [](MP4Atom& a) {
         a.ExpectChildAtom("tkhd", M, one);
         a.ExpectChildAtom("tref", opt, one);
         a.ExpectChildAtom("edts", opt, one);
         a.ExpectChildAtom("mdia", M, one);
         a.ExpectChildAtom("udta", opt, many);
     }},
    {"mdia",
     [](MP4Atom& a) {
         a.ExpectChildAtom("mdhd", M, one);
         a.ExpectChildAtom("hdlr", M, one);
         a.ExpectChildAtom("minf", M, one);
     }},
    {"minf",
     [](MP4Atom& a) {
         // Which media header applies depends on the kind of track, which is not known here. All
         // five are therefore optional, and whoever builds a track has to add the right one.
         a.ExpectChildAtom("vmhd", opt, one);
         a.ExpectChildAtom("smhd", opt, one);
         a.ExpectChildAtom("hmhd", opt, one);
         a.ExpectChildAtom("nmhd", opt, one);
         a.ExpectChildAtom("gmhd", opt, one);
         a.ExpectChildAtom("dinf", M, one);
         a.ExpectChildAtom("stbl", M, one);
     }},
    {"dinf", [](MP4Atom& a) { a.ExpectChildAtom("dref", M, one); }},
    {"edts", [](MP4Atom& a) { a.ExpectChildAtom("elst", M, one); }},
    {"gmhd",
     [](MP4Atom& a) {
         a.ExpectChildAtom("gmin", M, one);
         a.ExpectChildAtom("tmcd", opt, one);
         a.ExpectChildAtom("text", opt, one);
     }},
    {"tref",
     [](MP4Atom& a) {
         a.ExpectChildAtom("chap", opt, one);
         a.ExpectChildAtom("fall", opt, one);
         a.ExpectChildAtom("dpnd", opt, one);
         a.ExpectChildAtom("hint", opt, one);
         a.ExpectChildAtom("ipir", opt, one);
         a.ExpectChildAtom("mpod", opt, one);
         a.ExpectChildAtom("sync", opt, one);
     }},
    {"mvex", [](MP4Atom& a) { a.ExpectChildAtom("trex", M, many); }},
    {"moof",
     [](MP4Atom& a) {
         a.ExpectChildAtom("mfhd", M, one);
         a.ExpectChildAtom("traf", opt, many);
     }},
    {"traf",
     [](MP4Atom& a) {
         a.ExpectChildAtom("tfhd", M, one);
         a.ExpectChildAtom("trun", opt, many);
     }},
    {"sinf",
     [](MP4Atom& a) {
         a.ExpectChildAtom("frma", M, one);
         a.ExpectChildAtom("imif", opt, one);
         a.ExpectChildAtom("schm", opt, one);
         a.ExpectChildAtom("schi", opt, one);
     }},
    {"schi",
     [](MP4Atom& a) {
         a.ExpectChildAtom("odkm", opt, one);
         a.ExpectChildAtom("iKMS", opt, one);
         a.ExpectChildAtom("iSFM", opt, one);
     }},
    {"pinf", [](MP4Atom& a) { a.ExpectChildAtom("frma", M, one); }},
    {"wave", [](MP4Atom& a) { a.ExpectChildAtom("esds", M, one); }},
    {"ilst",
     [](MP4Atom& a) {
         for (const char* code : kItemCodes) a.ExpectChildAtom(code, opt, ATOMID(code) != ATOMID("----"));
     }},

    // Containers with version and flags.
    {"meta",
     [](MP4Atom& a) {
         // These four bytes stand before the first child. Without them the child's header would be
         // looked for four bytes too early.
         a.AddVersionAndFlags();
         a.ExpectChildAtom("hdlr", M, one);
         a.ExpectChildAtom("ilst", M, one);
     }},
    {"odkm",
     [](MP4Atom& a) {
         a.AddVersionAndFlags();
         a.ExpectChildAtom("ohdr", M, one);
     }},

    // Sample tables.
    {"stco",
     [](MP4Atom& a) {
         a.AddVersionAndFlags();
         // 32-bit offsets, enough for chunks that start below 4 GiB; 'co64' is the form for those
         // beyond.
         addColumn32(a, addTable(a), "chunkOffset");
     }},
    {"co64",
     [](MP4Atom& a) {
         a.AddVersionAndFlags();
         // Same column name as in 'stco', so the two tables differ in the width of the offset, not
         // in how it is named.
         addTable(a)->AddProperty(new MP4Integer64Property(a, "chunkOffset"));
     }},
    {"stss",
     [](MP4Atom& a) {
         a.AddVersionAndFlags();
         addColumn32(a, addTable(a), "sampleNumber");
     }},
    {"stts",
     [](MP4Atom& a) {
         a.AddVersionAndFlags();
         MP4TableProperty* t = addTable(a);
         // Rows are runs of samples with equal duration: (3, 1024) and (1, 512) describe four
         // samples lasting 3584 units together.
         addColumn32(a, t, "sampleCount");
         addColumn32(a, t, "sampleDelta");
     }},
    {"ctts",
     [](MP4Atom& a) {
         a.AddVersionAndFlags();
         MP4TableProperty* t = addTable(a);
         // Runs as in 'stts', but the second value is the distance from decoding to composition
         // time.
         addColumn32(a, t, "sampleCount");
         addColumn32(a, t, "sampleOffset");
     }},
    {"stsh",
     [](MP4Atom& a) {
         a.AddVersionAndFlags();
         MP4TableProperty* t = addTable(a);
         addColumn32(a, t, "shadowedSampleNumber");
         addColumn32(a, t, "syncSampleNumber");
     }},

    // Other boxes with fields.
    {"hmhd",
     [](MP4Atom& a) {
         a.AddVersionAndFlags();
         add16(a, "maxPduSize");
         add16(a, "avgPduSize");
         add32(a, "maxBitRate");
         add32(a, "avgBitRate");
         add32(a, "slidingAvgBitRate");
     }},
    {"smhd",
     [](MP4Atom& a) {
         a.AddVersionAndFlags();
         // Holds the sound balance and its padding as one reserved block, so the balance cannot be
         // reached as a field of its own.
         a.AddReserved(a, "reserved", 4);
     }},
    {"mfhd",
     [](MP4Atom& a) {
         a.AddVersionAndFlags();
         add32(a, "sequenceNumber");
     }},
    {"trex",
     [](MP4Atom& a) {
         a.AddVersionAndFlags();
         add32(a, "trackId");
         add32(a, "defaultSampleDesriptionIndex");
         add32(a, "defaultSampleDuration");
         add32(a, "defaultSampleSize");
         add32(a, "defaultSampleFlags");
     }},
    {"esds",
     [](MP4Atom& a) {
         a.AddVersionAndFlags();
         // Exactly one ES descriptor, tag 0x03.
         addDescriptors(a, nullptr, 0x03, 0, true, true);
     }},
    {"iods",
     [](MP4Atom& a) {
         a.AddVersionAndFlags();
         // Either of two tags, 0x10 or 0x11, will do, but just one descriptor.
         addDescriptors(a, nullptr, 0x10, 0x11, true, true);
     }},
    {"imif",
     [](MP4Atom& a) {
         a.AddVersionAndFlags();
         // At least one descriptor of tag 0x0B; unlike in 'esds', several may follow one another.
         addDescriptors(a, "ipmp_desc", 0x0B, 0, true, false);
     }},
    {"bitr",
     [](MP4Atom& a) {
         add32(a, "avgBitrate");
         add32(a, "maxBitrate");
     }},
    {"btrt",
     [](MP4Atom& a) {
         // The maximum comes before the average here, the reverse of 'bitr'.
         add32(a, "bufferSizeDB");
         add32(a, "maxBitrate");
         add32(a, "avgBitrate");
     }},
    {"frma", [](MP4Atom& a) { add32(a, "data-format"); }},
    {"schm",
     [](MP4Atom& a) {
         a.AddVersionAndFlags();
         add32(a, "scheme_type");
         add32(a, "scheme_version");
     }},
    {"iKMS",
     [](MP4Atom& a) {
         a.AddVersionAndFlags();
         addString(a, "kms_URI");
     }},
    {"iSFM",
     [](MP4Atom& a) {
         a.AddVersionAndFlags();
         // One flag bit and seven reserved bits share a byte, the flag being the highest: 0x80
         // reads as 1 and 0.
         addBits(a, "selective-encryption", 1);
         addBits(a, "reserved", 7);
         add8(a, "key-indicator-length");
         add8(a, "IV-length");
     }},
    {"burl", [](MP4Atom& a) { addString(a, "base_url"); }},
    {"trpy", [](MP4Atom& a) { add64(a, "bytes"); }},
    {"tpyl", [](MP4Atom& a) { add64(a, "bytes"); }},
    {"nump", [](MP4Atom& a) { add64(a, "packets"); }},
    {"dimm", [](MP4Atom& a) { add64(a, "bytes"); }},
    {"dmed", [](MP4Atom& a) { add64(a, "bytes"); }},
    {"drep", [](MP4Atom& a) { add64(a, "bytes"); }},
    {"pmax", [](MP4Atom& a) { add32(a, "bytes"); }},
    {"tmin", [](MP4Atom& a) { add32(a, "milliSecs"); }},
    {"tmax", [](MP4Atom& a) { add32(a, "milliSecs"); }},
    {"dmax", [](MP4Atom& a) { add32(a, "milliSecs"); }},
    {"maxr",
     [](MP4Atom& a) {
         add32(a, "granularity");
         add32(a, "bytes");
     }},
    {"payt",
     [](MP4Atom& a) {
         add32(a, "payloadNumber");
         // Counted, so a map such as "H264/90000" is preceded by its length, 10.
         addString(a, "rtpMap", true);
     }},
    {"tims", [](MP4Atom& a) { add32(a, "timeScale"); }},
    {"tsro", [](MP4Atom& a) { add32(a, "offset"); }},
    {"snro", [](MP4Atom& a) { add32(a, "offset"); }},
};

const StandardType* findStandardType(const char* type) {
    // Codes are compared as integers, not as strings. There is no null check at this point;
    // IsStandardType makes it before calling. The result points into the static table and stays
    // valid.
    const uint32_t id = ATOMID(type);
    for (const StandardType& entry : kStandardTypes) {
        if (ATOMID(entry.type) == id) return &entry;
    }
    return nullptr;
}

}  // namespace

MP4StandardAtom::MP4StandardAtom(MP4File& file, const char* type) : MP4Atom(file, type) {
    // The base already holds the type; the lookup decides what else the box gets. A type outside
    // the table gets no fields or children and is marked unknown instead.
    const StandardType* entry = findStandardType(type);
    if (entry)
        entry->build(*this);
    else
        SetUnknownType(true);
}

MP4StandardAtom::~MP4StandardAtom() {}

// Uses the same lookup as the constructor, so true means a box of this type will not be marked
// unknown. A null type gives false.
bool MP4StandardAtom::IsStandardType(const char* type) { return type && findStandardType(type) != nullptr; }

}  // namespace impl
}  // namespace mp4lib
