/*
 * Locates the sample entry of a video track and finds, adds or removes boxes under it. A lookup
 * runs from the track index through the handler check to the children of stsd; codingOf and
 * existingChild then turn a missing result into an exception that carries the caller's name. The
 * number parser stands apart from the tree and serves the boxes' text forms.
 */
#include "qtff/coding.h"

#include <cctype>
#include <set>
#include <string>

#include "flat_frame.h"

namespace mp4lib {
namespace impl {
namespace qtff {

namespace {

const std::set<std::string>& supportedCodings() {
    static const std::set<std::string> codings{"avc1", "mp4v"};
    return codings;
}

}  // namespace

MP4File& fileOf(MP4FileRef file) { return *flat::fileOf(file); }

bool findCoding(MP4FileRef file, uint16_t trackIndex, MP4Atom*& coding) {
    coding = nullptr;
    // 0xFFFF is the "no track" mark of IndexedItemOf, so it is refused before any path is built.
    if (trackIndex == 0xFFFF) THROW_EXCEPTION("invalid track-index: " + std::to_string(trackIndex));
    MP4File& f = fileOf(file);
    const std::string trak = "moov.trak[" + std::to_string(trackIndex) + "]";

    MP4Atom* handler = f.FindAtom((trak + ".mdia.hdlr").c_str());
    if (!handler) THROW_EXCEPTION("media handler not found");
    MP4Property* type = nullptr;
    if (!handler->FindProperty("hdlr.handlerType", &type) || !type)
        THROW_EXCEPTION("media handler type-property not found");
    // A handler type that is not a string property counts as null and fails the video test below.
    const char* handlerType =
        type->GetType() == StringProperty ? static_cast<MP4StringProperty*>(type)->GetValue() : nullptr;
    if (!handlerType || std::string(handlerType) != "vide") THROW_EXCEPTION("video-track required");

    MP4Atom* stsd = f.FindAtom((trak + ".mdia.minf.stbl.stsd").c_str());
    if (!stsd) THROW_EXCEPTION("sample description not found");
    for (uint32_t i = 0; i < stsd->GetNumberOfChildAtoms(); i++) {
        MP4Atom* child = stsd->GetChildAtom(i);
        if (supportedCodings().count(child->GetType())) coding = child;
    }
    // True reports failure, so callers must not read it as "found".
    return coding == nullptr;
}

MP4Atom& codingOf(MP4FileRef file, uint16_t trackIndex, const char* function) {
    MP4Atom* coding = nullptr;
    // Thrown without the macro so that the exception names the calling routine instead of this
    // helper.
    if (findCoding(file, trackIndex, coding))
        throw new Exception("supported coding not found", __FILE__, __LINE__, function);
    return *coding;
}

MP4Atom* findChild(MP4Atom& coding, const char* type) {
    MP4Atom* found = nullptr;
    for (uint32_t i = 0; i < coding.GetNumberOfChildAtoms(); i++) {
        if (std::string(coding.GetChildAtom(i)->GetType()) == type) found = coding.GetChildAtom(i);
    }
    return found;
}

MP4Atom& existingChild(MP4Atom* box, const char* type, const char* function) {
    if (!box) throw new Exception(std::string(type) + "-box not found", __FILE__, __LINE__, function);
    return *box;
}

MP4Atom& appendChild(MP4File& file, MP4Atom& coding, const char* type) {
    MP4Atom* box = MP4Atom::CreateAtom(file, &coding, type);
    box->SetParentAtom(&coding);
    coding.AddChildAtom(box);
    box->Generate();
    return *box;
}

void deleteChild(MP4Atom& coding, MP4Atom* box) {
    // This only unlinks the box, so the delete below must follow or the box would leak.
    coding.DeleteChildAtom(box);
    delete box;
}

bool parseNumbers(const std::string& text, uint64_t* values, size_t count, uint64_t max) {
    size_t at = 0;
    auto skipSpace = [&] {
        while (at < text.size() && isspace(static_cast<unsigned char>(text[at]))) at++;
    };
    for (size_t n = 0; n < count; n++) {
        if (n > 0) {
            skipSpace();
            if (at == text.size()) return false;
            at++;  // the separator, whatever it is
        }
        skipSpace();
        const size_t start = at;
        uint64_t value = 0;
        for (; at < text.size() && isdigit(static_cast<unsigned char>(text[at])); at++) {
            // The value is at most max before each step, so with max 4294967295 the result stays
            // below 42949672960 and fits in 64 bits.
            value = value * 10 + uint64_t(text[at] - '0');
            if (value > max) return false;
        }
        if (at == start) return false;
        values[n] = value;
    }
    // Space after the last number is not skipped: "4 , 3" parses, "4,3 " does not. Numbers read
    // before a failure are already in values.
    return at == text.size();
}

}  // namespace qtff
}  // namespace impl
}  // namespace mp4lib
