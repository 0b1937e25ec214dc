// 'url ' and 'alis', data entries of 'dref': MP4UrlAtom, declared in atoms_headers.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {
// Set: the media data is in this same file and no location follows.
constexpr uint32_t kSelfContained = 0x000001;
}  // namespace

MP4UrlAtom::MP4UrlAtom(MP4File& file, const char* type) : MP4Atom(file, type) {
    AddVersionAndFlags();
    MP4StringProperty* location = new MP4StringProperty(*this, "location");
    // No value yet: nothing to store.
    location->SetImplicit(true);
    AddProperty(location);
}

void MP4UrlAtom::Read() {
    ReadProperties(0, 2);
    if ((GetFlags() & kSelfContained) == 0) {
        m_pProperties[2]->SetImplicit(false);
        ReadProperties(2);
    }
    // Bytes after a self-contained entry are kept as its unread tail.
    Skip();
}

void MP4UrlAtom::Write() {
    MP4StringProperty* location = static_cast<MP4StringProperty*>(m_pProperties[2]);
    const uint32_t flags = GetFlags();
    if (location->GetValue() == nullptr) {
        SetFlags(flags | kSelfContained);
        location->SetImplicit(true);
    } else {
        // Bytes kept after a self-contained entry do not belong behind a location.
        if (flags & kSelfContained) DiscardUnreadTail();
        SetFlags(flags & 0xFFFFFE);
        location->SetImplicit(false);
    }
    MP4Atom::Write();
}

}  // namespace impl
}  // namespace mp4lib
