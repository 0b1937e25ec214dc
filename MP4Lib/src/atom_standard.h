// The plain, table-driven boxes.
//
// Most box types need no behaviour of their own: they are a fixed sequence of
// fields, a list of child boxes, or both. MP4StandardAtom serves all of them:
// its constructor looks the type up in a fixed table and adds that type's
// properties and expected children; reading, writing, generating and dumping
// are then the atom base's. A type the table does not hold is marked unknown,
// and the box reader keeps its payload as raw bytes.
//
// The property names of the table are part of the library's interface: the
// rest of the library reaches the fields by dotted paths such as
// "moov.mvex.trex.defaultSampleDuration" or "hinf.trpy.bytes".
#pragma once

#include "mp4atom.h"

namespace mp4lib {
namespace impl {

class MP4StandardAtom : public MP4Atom {
public:
    // type: the four-character box type, not null.
    MP4StandardAtom(MP4File& file, const char* type);
    ~MP4StandardAtom() override;

    // Whether the table holds the type (with its fields and children).
    static bool IsStandardType(const char* type);
};

}  // namespace impl
}  // namespace mp4lib
