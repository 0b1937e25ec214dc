// 'alac', the Apple Lossless configuration inside an 'alac' sample entry: MP4ALACAtom, declared in
// atoms_codecs.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {

// The size of the cookie of a new configuration box.
constexpr uint32_t kGeneratedCookieSize = 48;

}  // namespace

MP4ALACAtom::MP4ALACAtom(MP4File& file) : MP4Atom(file, "alac") {
    AddProperty(new MP4Integer32Property(*this, "VersionFlags"));
}

MP4ALACAtom::~MP4ALACAtom() {}

void MP4ALACAtom::Generate() {
    AddProperty(new MP4BytesProperty(*this, "AppleLosslessMagicCookie", kGeneratedCookieSize));
    MP4Atom::Generate();
}

void MP4ALACAtom::Read() {
    // A payload too short for "VersionFlags" gets an empty cookie; reading the
    // flags then raises the overrun failure.
    const uint64_t cookieSize = m_size > 4 ? m_size - 4 : 0;
    if (cookieSize > UINT32_MAX)
        THROW_EXCEPTION(std::string("atom 'alac': magic cookie of ") + std::to_string(cookieSize) +
                        " bytes is too large");
    MP4BytesProperty* cookie = new MP4BytesProperty(*this, "AppleLosslessMagicCookie", 0);
    AddProperty(cookie);
    cookie->SetValueSize(static_cast<uint32_t>(cookieSize));

    MP4Atom::Read();
}

}  // namespace impl
}  // namespace mp4lib
