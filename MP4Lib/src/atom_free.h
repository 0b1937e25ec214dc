// Free-space boxes: 'free' and 'skip'.
//
// The payload is never interpreted and never kept: reading skips it, writing
// writes the box's size (GetSize, the payload size) in zero bytes, with a
// 64-bit size field when the box would not fit a 32-bit one. The file core
// sizes the free boxes it makes with SetSize before it writes them.
#pragma once

#include "mp4atom.h"

namespace mp4lib {
namespace impl {

class MP4FreeAtom : public MP4Atom {
public:
    // A null type gives 'free'.
    MP4FreeAtom(MP4File& file, const char* type = nullptr);

    void Read() override;
    void Write() override;
};

}  // namespace impl
}  // namespace mp4lib
