// Opens arbitrary bytes as an MP4 file through the muxing tool's file model:
// every track of its kind, the tags with the rating and cast-and-crew items,
// the cover art and the chapters. Everything that comes out must be bounded,
// valid UTF-8; any crash, hang, leak or undefined behaviour is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "VXChapterTrack.h"
#include "VXFile.h"
#include "MemoryFile.h"
#include "metadataText.h"
#include "trackUtilities.h"

using namespace kelvane::muxer;

namespace {

void mustBeSafe(const std::string& text, size_t limit) {
    if (text.size() > limit || !isValidUtf8(text)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MP4LogSetLevel(MP4_LOG_NONE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryFile file("fuzz_vxfile");
    file.store(data, size);
    auto model = VXFile::openExistingFile(file.path);
    if (!model) return 0;
    for (const auto& track : model->tracks()) {
        mustBeSafe(track->name(), 4 * maxTrackNameBytes);
        mustBeSafe(track->language(), 256);
        (void)track->description();
    }
    if (const VXChapterTrack* chapters = model->chapters())
        for (const QXTextSample& chapter : chapters->chapters()) mustBeSafe(chapter.title, MP4_CHAPTER_TITLE_MAX);
    for (const auto& [key, value] : model->metadata().tagsDict())
        if (const auto* text = std::get_if<std::string>(&value)) mustBeSafe(*text, maxTagTextBytes);
    (void)model->movieDuration();
    return 0;
}
