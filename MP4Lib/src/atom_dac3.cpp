// 'dac3', the AC-3 specific box: MP4DAc3Atom, declared in atoms_codecs.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {

// Indexed by the 2-bit fscod, so the four entries cover its range, code 3 included.
const char* const kSampleRates[] = {"48", "44.1", "32", "Reserved"};

// Eight entries for the 3-bit bsmod. The lookup takes bsmod alone, so the text for 7 names both
// services it can mean.
const char* const kBitStreamModes[] = {
    "Main audio service: complete main (CM)",     "Main audio srrvice: music and effects (ME)",
    "Associated service: visually impaired (VI)", "Associated service: hearing impaired (HI)",
    "Associated service: dialogue (D)",           "Associated service: commentary (C)",
    "Associated service: emergency (E)",          "Associated service: voice over (VO) or Main audio service: karaoke",
};

const char* const kAudioCodingModes[] = {
    "1 + 1 (Ch1, Ch2)", "1/0 (C)",          "2/0 (L, R)",         "3/0 (L, C, R)",
    "2/1 (L, R, S)",    "3/1 (L, C, R, S)", "2/2 (L, R, SL, SR)", "3/2 (L, C, R, SL, SR)",
};

// Nominal bit rates in kbit/s of the AC-3 bit-rate codes 0 to 18.
const unsigned kBitRates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};

constexpr const char* kInvalid = "Invalid value";

// The array's length is deduced as N, so the bound follows the table when entries are added; a
// value past the end gives kInvalid instead of a read outside the array.
template <size_t N>
const char* nameOf(const char* const (&names)[N], uint64_t value) {
    return value < N ? names[value] : kInvalid;
}

// Hex digits of a field: a digit per 4 bits, one more for a remainder, at least one.
int hexWidth(uint8_t numBits) {
    // 2 bits give 0 + 1 = 1 digit, 4 bits give 1, and 5 bits give 1 + 1 = 2.
    const int quotient = numBits / 4;
    return quotient + ((quotient == 0 || numBits % 4 != 0) ? 1 : 0);
}

}  // namespace

// The widths add up to 24 bits, 2 + 5 + 3 + 3 + 1 + 5 + 5, so the fields fill three whole bytes in
// this order.
MP4DAc3Atom::MP4DAc3Atom(MP4File& file) : MP4Atom(file, "dac3") {
    AddProperty(new MP4BitfieldProperty(*this, "fscod", 2));
    AddProperty(new MP4BitfieldProperty(*this, "bsid", 5));
    AddProperty(new MP4BitfieldProperty(*this, "bsmod", 3));
    AddProperty(new MP4BitfieldProperty(*this, "acmod", 3));
    AddProperty(new MP4BitfieldProperty(*this, "lfeon", 1));
    AddProperty(new MP4BitfieldProperty(*this, "bit_rate_code", 5));
    MP4BitfieldProperty* reserved = new MP4BitfieldProperty(*this, "reserved", 5);
    reserved->SetReadOnly(true);
    AddProperty(reserved);
}

MP4DAc3Atom::~MP4DAc3Atom() {}

void MP4DAc3Atom::Generate() { MP4Atom::Generate(); }

// Prints the box without calling the base dump, so that coded fields can carry their meaning in
// brackets. A field that is not found is left out and the others still print; bsid and reserved
// have no text here and use the property's own Dump.
void MP4DAc3Atom::Dump(uint8_t indent, bool dumpImplicits) {
    log.dump(indent, MP4_LOG_VERBOSE2, "type = dac3");
    const uint8_t inner = static_cast<uint8_t>(indent + 1);

    // The field of that name, or null when the box lacks it.
    auto field = [this](const char* name) -> MP4BitfieldProperty* {
        for (uint32_t i = 0; i < m_pProperties.Size(); i++) {
            MP4Property* property = m_pProperties[i];
            // The type test guards the cast: a bit field reports Integer64Property, while a name
            // alone could match a property of another kind.
            if (property->GetName() && std::strcmp(property->GetName(), name) == 0 &&
                property->GetType() == Integer64Property)
                return static_cast<MP4BitfieldProperty*>(property);
        }
        return nullptr;
    };
    // The lambdas return the exact types the variadic call needs: unsigned long long for %llu and
    // %llx, int for the * width.
    auto value = [](MP4BitfieldProperty* f) -> unsigned long long { return f->GetValue(); };
    auto bits = [](MP4BitfieldProperty* f) -> unsigned { return f->GetNumBits(); };
    auto width = [](MP4BitfieldProperty* f) -> int { return hexWidth(f->GetNumBits()); };

    if (MP4BitfieldProperty* f = field("fscod")) {
        log.dump(inner, MP4_LOG_VERBOSE2, "fscod = %llu (0x%0*llx) <%u bits> [%s kHz]", value(f), width(f), value(f),
                 bits(f), nameOf(kSampleRates, value(f)));
    }
    if (MP4BitfieldProperty* f = field("bsid")) f->Dump(inner, dumpImplicits, 0);
    if (MP4BitfieldProperty* f = field("bsmod")) {
        log.dump(inner, MP4_LOG_VERBOSE2, "bsmod = %llu (0x%0*llx) <%u bits> [%s]", value(f), width(f), value(f),
                 bits(f), nameOf(kBitStreamModes, value(f)));
    }
    if (MP4BitfieldProperty* f = field("acmod")) {
        log.dump(inner, MP4_LOG_VERBOSE2, "acmod = %llu (0x%0*llx) <%u bits> [%s]", value(f), width(f), value(f),
                 bits(f), nameOf(kAudioCodingModes, value(f)));
    }
    if (MP4BitfieldProperty* f = field("lfeon")) {
        log.dump(inner, MP4_LOG_VERBOSE2, "lfeon = %llu (0x%0*llx) <%u bits> [%s]", value(f), width(f), value(f),
                 bits(f), value(f) ? "ENABLED" : "DISABLED");
    }
    if (MP4BitfieldProperty* f = field("bit_rate_code")) {
        const uint64_t code = value(f);
        // The 5-bit code reaches 31 but the table ends at 18, so 19 to 31 print 0 kbit/s. Code 10
        // prints as 10, 0x0a and 192 kbit/s.
        const unsigned rate = code < sizeof(kBitRates) / sizeof(kBitRates[0]) ? kBitRates[code] : 0;
        log.dump(inner, MP4_LOG_VERBOSE2, "bit_rate_code = %llu (0x%0*llx) <%u bits> [%u kbit/s]", value(f), width(f),
                 value(f), bits(f), rate);
    }
    if (MP4BitfieldProperty* f = field("reserved")) f->Dump(inner, dumpImplicits, 0);
}

}  // namespace impl
}  // namespace mp4lib
