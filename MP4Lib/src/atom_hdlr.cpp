// 'hdlr' outside 'meta', the handler reference: MP4HdlrAtom, declared in atoms_headers.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {

// The handler name. QuickTime writes it as a counted string (a length byte,
// then the characters, no terminator) where ISO files have a NUL-terminated
// one; a name read in the counted form is written back in it, so that the box
// keeps its bytes and QuickTime readers still find a counted name.
class HdlrNameProperty : public MP4StringProperty {
public:
    HdlrNameProperty(MP4Atom& parentAtom, const char* name) : MP4StringProperty(parentAtom, name) {}

    void ReadCounted(MP4File& file) {
        SetCountedFormat(true);
        try {
            Read(file, 0);
        } catch (Exception*) {
            SetCountedFormat(false);
            throw;
        }
        SetCountedFormat(false);
        m_writeCounted = true;
    }

    void Write(MP4File& file, uint32_t index = 0) override {
        if (!m_writeCounted) {
            MP4StringProperty::Write(file, index);
            return;
        }
        SetCountedFormat(true);
        try {
            MP4StringProperty::Write(file, index);
        } catch (Exception*) {
            SetCountedFormat(false);
            throw;
        }
        SetCountedFormat(false);
    }

private:
    bool m_writeCounted = false;
};

}  // namespace

MP4HdlrAtom::MP4HdlrAtom(MP4File& file) : MP4Atom(file, "hdlr") {
    AddVersionAndFlags();
    AddReserved(*this, "reserved1", 4);

    MP4StringProperty* handlerType = new MP4StringProperty(*this, "handlerType");
    handlerType->SetFixedLength(4);
    AddProperty(handlerType);

    AddReserved(*this, "reserved2", 12);
    AddProperty(new HdlrNameProperty(*this, "name"));
}

void MP4HdlrAtom::Read() {
    // version, flags, reserved1, handlerType, reserved2: 24 bytes.
    ReadProperties(0, 5);

    const uint64_t position = m_File.GetPosition();
    if (position >= m_end) {
        // No name at all; it stays unset and is written as one zero byte.
        Skip();
        return;
    }

    uint8_t length = 0;
    m_File.PeekBytes(&length, 1);
    HdlrNameProperty* name = static_cast<HdlrNameProperty*>(m_pProperties[5]);
    if (position + 1 + length == m_end) {
        name->ReadCounted(m_File);
    } else {
        try {
            ReadProperties(5);
        } catch (Exception* x) {
            // The terminating zero is missing and the read took the first
            // byte of the next box for it: keep the name as read.
            if (m_File.GetPosition() != m_end + 1) throw;
            delete x;
        }
    }
    Skip();
}

}  // namespace impl
}  // namespace mp4lib
