// The media data box 'mdat'.
//
// The box object only marks where the media data lies; the tracks address the
// samples by absolute file offsets. Reading skips the payload. The box is never
// written as a whole: the file core begins it (BeginWrite), writes the samples
// straight to the file and finishes it (FinishWrite), so Write refuses.
#pragma once

#include "mp4atom.h"

namespace mp4lib {
namespace impl {

class MP4MdatAtom : public MP4Atom {
public:
    explicit MP4MdatAtom(MP4File& file);

    void Read() override;
    // Raises "assert failure: (false)".
    void Write() override;
};

}  // namespace impl
}  // namespace mp4lib
