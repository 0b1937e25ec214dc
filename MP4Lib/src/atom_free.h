// Free-space boxes: 'free' and 'skip'.
//
// The payload is never interpreted and never kept: reading skips it, writing
// writes the box's size (GetSize, the payload size) in zero bytes, with a
// 64-bit size field when the box would not fit a 32-bit one. The file core
// sizes the free boxes it makes with SetSize before it writes them.
//
// A box without a type (four zero bytes, such as the 8-byte terminator that
// QuickTime writers put at the end of a 'wave' box) is read as free space too;
// as long as it stays empty it is written back as it stood: its size and four
// zero bytes.
#pragma once

#include "mp4atom.h"

namespace mp4lib {
namespace impl {

class MP4FreeAtom : public MP4Atom {
public:
    // A null type gives 'free'.
    MP4FreeAtom(MP4File& file, const char* type = nullptr);

    // Marks a box read without a type (see above).
    void SetUntyped(bool untyped = true) { m_untyped = untyped; }
    bool IsUntyped() const { return m_untyped; }

    void Read() override;
    void Write() override;

private:
    bool m_untyped = false;
};

}  // namespace impl
}  // namespace mp4lib
