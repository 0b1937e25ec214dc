// Test-fixture crafting: rewrites an MP4 file into forms that ffmpeg does not write
// (co64 chunk offsets, compact sample sizes, media data in another file, a chosen
// place for the movie box). Built on the independent box walker, not on the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boxwalk.h"

namespace kelvane::test {

// An editable box. Containers keep their own fields before the first child in `head`
// and anything after the last child in `tail`; a leaf keeps its whole payload in `head`.
struct EditBox {
    std::string type;               // four bytes as in the file
    std::vector<uint8_t> userType;  // 16 bytes for 'uuid' boxes
    bool largeSize = false;         // write a 64-bit size even when 32 bits would do
    bool container = false;
    std::vector<uint8_t> head;
    std::vector<EditBox> children;
    std::vector<uint8_t> tail;

    // Where the box's payload was in the source file, to move chunk offsets that
    // point into it. Unset (-1) for boxes made by the editor.
    int64_t sourcePayloadOffset = -1;
    uint64_t sourcePayloadSize = 0;

    uint64_t size() const;  // size as it will be written
    EditBox* child(const std::string& type, size_t index = 0);
};

// A whole file held in memory for editing.
class FileEditor {
public:
    // Reads the file; throws WalkError when its structure is not sound.
    explicit FileEditor(const std::string& path);

    std::vector<EditBox>& boxes() { return top_; }
    // Same path syntax as BoxTree::find ("moov.trak[1].mdia.minf.stbl.stco").
    EditBox* find(const std::string& path);
    std::vector<EditBox*> findAll(const std::string& path);

    // The bytes of the edited file. With `moveChunkOffsets`, every stco/co64 entry that
    // pointed into a top-level box of the source (normally mdat) is moved by as much as
    // that box's payload moved; an entry pointing elsewhere is an error.
    std::vector<uint8_t> serialize(bool moveChunkOffsets = true);
    void save(const std::string& path, bool moveChunkOffsets = true);

private:
    std::vector<EditBox> top_;
};

// Entries of an stco or co64 box, and their replacement (an stco refuses values past 32 bits).
std::vector<uint64_t> chunkOffsets(const EditBox& box);
void setChunkOffsets(EditBox& box, const std::vector<uint64_t>& offsets);

// A plain box with the given payload (or with children).
EditBox leaf(const std::string& type, std::vector<uint8_t> payload);

// Overwrites four bytes of a box's fields (`head`) at `at` with a 32-bit
// big-endian value, as a table's count or size is changed in place.
void set32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);

// Every 'stco' becomes a 'co64' with the same chunk positions; sizes of the enclosing
// boxes grow and, when the movie box precedes the media data, offsets move with it.
void stcoToCo64(const std::string& in, const std::string& out);

// The 'stsz' of track `trackIndex` (0-based among moov's traks; -1 for every track)
// becomes an 'stz2' with fields of `fieldSize` bits (4, 8 or 16). Throws when a sample
// size does not fit the field.
void stszToStz2(const std::string& in, const std::string& out, int fieldSize, int trackIndex = -1);

// Moves the media data out: `out` keeps every box but 'mdat', each track's 'dref' names
// the other file by a relative 'url ' entry (flags 0), and that file, returned, holds
// the bytes of the old mdat payload; chunk offsets are rewritten to point into it. The
// media file is `out` with its extension replaced by ".media".
std::string externalData(const std::string& in, const std::string& out);

// Puts the movie box first (after 'ftyp') or last, moving chunk offsets to match.
// Fragmented files are refused.
void moovFirst(const std::string& in, const std::string& out);
void moovLast(const std::string& in, const std::string& out);

// ---- iTunes items made by hand -------------------------------------------------

// A 'data' box: reserved 16 bits, type set identifier, type code, locale, value.
EditBox dataBox(uint8_t typeCode, const std::vector<uint8_t>& value, uint32_t locale = 0, uint8_t typeSet = 0);
// A 'data' box of UTF-8 text.
EditBox textData(const std::string& text);
// A 'mean' or 'name' box: version and flags, then the text.
EditBox fullTextBox(const std::string& type, const std::string& text);
// An item box of the code (raw four bytes, "\xA9nam") holding the children.
EditBox itemBox(const std::string& code, std::vector<EditBox> children);
// A '----' item of the mean, name and text value.
EditBox freeform(const std::string& mean, const std::string& name, const std::string& value);

// A copy of `source` whose movie box holds udta.meta (with an 'mdir' handler)
// and an item list of exactly these items (any user data of the source is
// replaced). Written into a fresh scratch folder.
std::string withItems(const std::string& source, std::vector<EditBox> items, const std::string& name = "items.mp4");

// A copy of `source` without any user data in its movie box (ffmpeg's files
// carry an encoder item), in a fresh scratch folder.
std::string bareCopy(const std::string& source, const std::string& name = "bare.mp4");

}  // namespace kelvane::test
