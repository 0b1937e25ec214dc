/*
 * Edits the two spacing numbers held in a video track's pasp box. Calls that take a track id turn
 * it into an index and continue in the index form, which finds the track's coding and then the box
 * under it. Values pass between Item and the box's integer properties, and Item also converts them
 * to and from text. Nothing is cached between calls, so each one searches the box tree again.
 */
#include "qtff/PictureAspectRatioBox.h"

#include "qtff/coding.h"

namespace mp4lib {
namespace impl {
namespace qtff {

namespace {

const char* const kPasp = "pasp";

// The coding's box; throws when either is missing.
MP4Atom& existingPasp(MP4FileRef file, uint16_t trackIndex, const char* function) {
    return existingChild(findChild(codingOf(file, trackIndex, function), kPasp), kPasp, function);
}

}  // namespace

void PictureAspectRatioBox::Item::reset() {
    // Equal spacings mean square pixels, so these defaults leave the picture's shape unchanged.
    hSpacing = 1;
    vSpacing = 1;
}

std::string PictureAspectRatioBox::Item::convertToCSV() const {
    std::string buffer;
    return convertToCSV(buffer);
}

std::string& PictureAspectRatioBox::Item::convertToCSV(std::string& buffer) const {
    // Replaces whatever the buffer held; spacings 4 and 3 give "4,3".
    buffer = std::to_string(hSpacing) + "," + std::to_string(vSpacing);
    return buffer;
}

void PictureAspectRatioBox::Item::convertFromCSV(const std::string& text) {
    uint64_t values[2];
    if (!parseNumbers(text, values, 2, UINT32_MAX)) {
        // The item goes back to 1 and 1 before the throw, so a caller that catches it never sees
        // the values from before the call.
        reset();
        THROW_EXCEPTION("invalid PcitureAspectRatioBox format (expecting: hSpacing,vSpacing) got: " + text);
    }
    hSpacing = static_cast<uint32_t>(values[0]);
    vSpacing = static_cast<uint32_t>(values[1]);
}

bool PictureAspectRatioBox::add(MP4FileRef file, uint16_t trackIndex, const Item& item) {
    if (!file) THROW_EXCEPTION("invalid file handle");
    MP4Atom* coding = &codingOf(file, trackIndex, "add");
    // Checked before appendChild, so a refused add leaves the tree as it was.
    if (findChild(*coding, kPasp)) THROW_EXCEPTION("pasp-box already exists");
    MP4Atom& box = appendChild(fileOf(file), *coding, kPasp);
    writeIfPresent(box, "pasp.hSpacing", item.hSpacing);
    writeIfPresent(box, "pasp.vSpacing", item.vSpacing);
    return false;
}

bool PictureAspectRatioBox::add(MP4FileRef file, uint32_t trackId, const Item& item) {
    if (!file) THROW_EXCEPTION("invalid file handle");
    return add(file, fileOf(file).FindTrackIndex(trackId), item);
}

bool PictureAspectRatioBox::get(MP4FileRef file, uint16_t trackIndex, Item& item) {
    // Resetting before the lookup covers both a throw and a box that lacks a property: the field
    // then reads as 1.
    item.reset();
    MP4Atom& box = existingPasp(file, trackIndex, "get");
    readIfPresent(box, "pasp.hSpacing", item.hSpacing);
    readIfPresent(box, "pasp.vSpacing", item.vSpacing);
    return false;
}

bool PictureAspectRatioBox::get(MP4FileRef file, uint32_t trackId, Item& item) {
    return get(file, fileOf(file).FindTrackIndex(trackId), item);
}

bool PictureAspectRatioBox::set(MP4FileRef file, uint16_t trackIndex, const Item& item) {
    MP4Atom& box = existingPasp(file, trackIndex, "set");
    writeIfPresent(box, "pasp.hSpacing", item.hSpacing);
    writeIfPresent(box, "pasp.vSpacing", item.vSpacing);
    return false;
}

bool PictureAspectRatioBox::set(MP4FileRef file, uint32_t trackId, const Item& item) {
    return set(file, fileOf(file).FindTrackIndex(trackId), item);
}

bool PictureAspectRatioBox::remove(MP4FileRef file, uint16_t trackIndex) {
    MP4Atom& box = existingPasp(file, trackIndex, "remove");
    // The parent is the coding the box was found under. The reference dangles after this call.
    deleteChild(*box.GetParentAtom(), &box);
    return false;
}

bool PictureAspectRatioBox::remove(MP4FileRef file, uint32_t trackId) {
    return remove(file, fileOf(file).FindTrackIndex(trackId));
}

bool PictureAspectRatioBox::list(MP4FileRef file, ItemList& itemList) {
    listTracks<PictureAspectRatioBox>(file, itemList);
    return false;
}

}  // namespace qtff
}  // namespace impl
}  // namespace mp4lib
