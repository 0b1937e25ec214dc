// The root of a file's box tree.
//
// The root has no type and no parent and stands for the whole file: its
// children are the top-level boxes in file order. It is never written as one
// box; instead it decides the two orders in which a whole file is written:
//
// - the streaming order, while a file is created or modified: 'ftyp', a
//   reserved 'free' box of 128 data bytes, the media data ('mdat') as the
//   samples arrive, then 'moov' and whatever follows the last 'mdat'
//   (BeginWrite ... FinishWrite);
// - the optimal order, when a finished file is rewritten with the movie header
//   first: 'ftyp', 'moov', a 'free' box of padding (movieBoxPadding: room
//   for later retags to write the 'moov' in place), every top-level 'udta',
//   then one 'mdat' that receives all chunks (BeginOptimalWrite ...
//   FinishOptimalWrite).
//
// The width of the 'mdat' header always follows MP4File::Use64Bits("mdat").
#pragma once

#include "mp4atom.h"

namespace mp4lib {
namespace impl {

class MP4RootAtom : public MP4Atom {
public:
    // The data bytes reserved after 'ftyp' for its growth between the begin
    // and the finish of the streaming order.
    static constexpr uint64_t kReservedFreeSize = 128;

    explicit MP4RootAtom(MP4File& file);
    ~MP4RootAtom() override;

    // Streaming order: writes 'ftyp' and the reserved 'free' box (when there is
    // an 'ftyp') and begins the last 'mdat'. The flag is ignored.
    void BeginWrite(bool use64 = false) override;
    // Nothing: the root is never written as one box.
    void Write() override;
    // Streaming order: writes 'ftyp' again in the same bytes (the 'free' box
    // absorbs its growth), finishes the last 'mdat' and writes every child
    // after it. The flag is ignored.
    void FinishWrite(bool use64 = false) override;

    // Writes, in child order, each child of exactly that type; only the first
    // when onlyOne.
    void WriteAtomType(const char* type, bool onlyOne);
    // Index of the last 'mdat' child; "assert failure: (false)" without one.
    uint32_t GetLastMdatIndex();

    // Streaming order, before any media data: the reserved 'free' box grows
    // to `bytes` (header included) and the last 'mdat' begins after it again.
    // Throws without an 'ftyp' or once media data was written.
    void ReserveMovieBoxRoom(uint64_t bytes);

    // Optimal order: 'ftyp', 'moov', its padding, every 'udta', then the last 'mdat' begun.
    void BeginOptimalWrite();
    // Finishes the 'mdat' and writes 'moov' again in place, which must keep its size.
    void FinishOptimalWrite();

private:
    MP4Atom* m_pendingFtyp;
    uint64_t m_ftypStart;
    MP4Atom* m_reservedFree;
    uint64_t m_reservedFreeStart;
};

}  // namespace impl
}  // namespace mp4lib
