/*
 * Adds, reads, changes, removes and lists the colour parameters of a track, held as three 16-bit
 * indexes in a 'colr' box inside the track's coding. Each operation on one track finds the coding
 * first and then its box through findColr, which accepts only type "nclc"; the indexes are then
 * copied between the box and an Item. Overloads taking a track id look up the track index and pass
 * the work on. Failures are raised as exceptions, and a normal return is always false. An Item
 * also converts to and from comma-separated text.
 */
#include "qtff/ColorParameterBox.h"

#include "qtff/coding.h"

namespace mp4lib {
namespace impl {
namespace qtff {

namespace {

const char* const kColr = "colr";
const std::string kParameterType = "nclc";

// The last 'colr' of the coding, when it is of parameter type "nclc".
MP4Atom* findColr(MP4Atom& coding) {
    MP4Atom* box = findChild(coding, kColr);
    MP4Property* type = nullptr;
    // A box without a readable type, or of another type, counts as absent: get, set and remove
    // raise for it, and add puts a new box beside it.
    if (!box || !box->FindProperty("colr.colorParameterType", &type) || !type || type->GetType() != StringProperty)
        return nullptr;
    const char* value = static_cast<MP4StringProperty*>(type)->GetValue();
    // The null test has to come first, since a std::string must not be compared with a null
    // pointer.
    return value && kParameterType == value ? box : nullptr;
}

// The coding's "nclc" box; throws when either is missing.
MP4Atom& existingColr(MP4FileRef file, uint16_t trackIndex, const char* function) {
    return existingChild(findColr(codingOf(file, trackIndex, function)), kColr, function);
}

void writeItem(MP4Atom& box, const ColorParameterBox::Item& item) {
    writeIfPresent(box, "colr.primariesIndex", item.primariesIndex);
    writeIfPresent(box, "colr.transferFunctionIndex", item.transferFunctionIndex);
    writeIfPresent(box, "colr.matrixIndex", item.matrixIndex);
}

}  // namespace

void ColorParameterBox::Item::reset() {
    primariesIndex = 6;
    transferFunctionIndex = 1;
    matrixIndex = 6;
}

std::string ColorParameterBox::Item::convertToCSV() const {
    std::string buffer;
    // The call returns a reference to the local buffer, which is copied into the result before the
    // buffer goes away.
    return convertToCSV(buffer);
}

std::string& ColorParameterBox::Item::convertToCSV(std::string& buffer) const {
    // Replaces whatever the buffer held. An item fresh from reset gives "6,1,6".
    buffer = std::to_string(primariesIndex) + "," + std::to_string(transferFunctionIndex) + "," +
             std::to_string(matrixIndex);
    return buffer;
}

void ColorParameterBox::Item::convertFromCSV(const std::string& text) {
    uint64_t values[3];
    // The numbers go to a local array, and the limit of UINT16_MAX is what lets the casts below
    // keep their values. On bad text the item is reset before the exception, so its earlier values
    // are lost.
    if (!parseNumbers(text, values, 3, UINT16_MAX)) {
        reset();
        THROW_EXCEPTION("invalid ColorParameterBox format (expecting: INDEX1,INDEX2,INDEX3) got: " + text);
    }
    primariesIndex = static_cast<uint16_t>(values[0]);
    transferFunctionIndex = static_cast<uint16_t>(values[1]);
    matrixIndex = static_cast<uint16_t>(values[2]);
}

bool ColorParameterBox::add(MP4FileRef file, uint16_t trackIndex, const Item& item) {
    if (!file) THROW_EXCEPTION("invalid file handle");
    MP4Atom* coding = &codingOf(file, trackIndex, "add");
    // Checked before anything is appended, so a refused add leaves the coding as it was.
    if (findColr(*coding)) THROW_EXCEPTION("colr-box already exists");
    MP4Atom& box = appendChild(fileOf(file), *coding, kColr);
    MP4Property* type = nullptr;
    if (box.FindProperty("colr.colorParameterType", &type) && type && type->GetType() == StringProperty)
        static_cast<MP4StringProperty*>(type)->SetValue(kParameterType.c_str());
    writeItem(box, item);
    return false;
}

// Only the integer width tells the overloads apart: a uint16_t is taken as a track index, a
// uint32_t as a track id. Passing an id in a 16-bit variable would address a different track.
bool ColorParameterBox::add(MP4FileRef file, uint32_t trackId, const Item& item) {
    if (!file) THROW_EXCEPTION("invalid file handle");
    return add(file, fileOf(file).FindTrackIndex(trackId), item);
}

bool ColorParameterBox::get(MP4FileRef file, uint16_t trackIndex, Item& item) {
    // Done before the lookup, so the item holds the defaults if that raises, and an index the box
    // lacks keeps its default.
    item.reset();
    MP4Atom& box = existingColr(file, trackIndex, "get");
    readIfPresent(box, "colr.primariesIndex", item.primariesIndex);
    readIfPresent(box, "colr.transferFunctionIndex", item.transferFunctionIndex);
    readIfPresent(box, "colr.matrixIndex", item.matrixIndex);
    return false;
}

bool ColorParameterBox::get(MP4FileRef file, uint32_t trackId, Item& item) {
    return get(file, fileOf(file).FindTrackIndex(trackId), item);
}

bool ColorParameterBox::set(MP4FileRef file, uint16_t trackIndex, const Item& item) {
    // The box is looked up first and is not created when missing; that is left to add.
    writeItem(existingColr(file, trackIndex, "set"), item);
    return false;
}

bool ColorParameterBox::set(MP4FileRef file, uint32_t trackId, const Item& item) {
    return set(file, fileOf(file).FindTrackIndex(trackId), item);
}

bool ColorParameterBox::remove(MP4FileRef file, uint16_t trackIndex) {
    MP4Atom& box = existingColr(file, trackIndex, "remove");
    // The box is deleted through its parent, the coding, so the reference must not be used
    // afterwards.
    deleteChild(*box.GetParentAtom(), &box);
    return false;
}

bool ColorParameterBox::remove(MP4FileRef file, uint32_t trackId) {
    return remove(file, fileOf(file).FindTrackIndex(trackId));
}

bool ColorParameterBox::list(MP4FileRef file, ItemList& itemList) {
    listTracks<ColorParameterBox>(file, itemList);
    return false;
}

}  // namespace qtff
}  // namespace impl
}  // namespace mp4lib
