// The chapter track of a chapter text file (VXChapterTrack.h), read by the
// subtitle parsers' chapter reader; defined here so that the core's track
// model needs no text decoding of its own.
#include "VXChapterTrack.h"

#include "subtitles/subtitleParsers.h"

namespace kelvane::muxer {

VXChapterTrack::VXChapterTrack(const std::string& textFile) : VXChapterTrack() {
    setSourceURL(textFile);
    LoadChaptersFromPath(textFile, chapters_);
    sortChapters();
}

std::shared_ptr<VXChapterTrack> VXChapterTrack::chapterTrackFromFile(const std::string& textFile) {
    auto track = std::make_shared<VXChapterTrack>(textFile);
    if (track->chapterCount() == 0) return nullptr;
    return track;
}

}  // namespace kelvane::muxer
