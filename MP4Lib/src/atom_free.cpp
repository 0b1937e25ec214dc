// 'free' and 'skip', free space: MP4FreeAtom, declared in atom_free.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4FreeAtom::MP4FreeAtom(MP4File& file, const char* type) : MP4Atom(file, type ? type : "free") {
    // The content of free space is never kept: it is written back as zeros.
    SetKeepUnreadTail(false);
}

void MP4FreeAtom::Read() { Skip(); }

void MP4FreeAtom::Write() {
    if (m_untyped && GetSize() == 0) {
        // The header alone, its type four zero bytes, as it was read.
        m_start = m_File.GetPosition();
        m_File.WriteUInt32(8);
        m_File.WriteUInt32(0);
        m_end = m_start + 8;
        return;
    }

    // The largest payload that 8 header bytes leave to a 32-bit size.
    const bool use64 = GetSize() > 0xFFFFFFF7u;
    const uint64_t payload = GetSize();

    BeginWrite(use64);
    static const uint8_t zeros[4096] = {};
    for (uint64_t done = 0; done < payload;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(sizeof(zeros), payload - done));
        m_File.WriteBytes(zeros, n);
        done += n;
    }
    FinishWrite(use64);
}

}  // namespace impl
}  // namespace mp4lib
