// The file model's chapter preview track; see VXFile::createChaptersPreview.
// The pictures come from the installed grabber (the converters' FFmpeg one).
#include "VXChapterTrack.h"
#include "VXFile.h"
#include "VXVideoTrack.h"
#include "QXLanguages.h"
#include "VXToolParts.h"
#include "fileReplacement.h"
#include "trackUtilities.h"
#include "trackFormats.h"

#include <cstdio>

namespace kelvane::muxer {

namespace {

// The picture of a chapter is taken this long after its start, past the
// fades chapters tend to begin with.
constexpr uint64_t pictureDelayMs = 1800;
// One H.264 track read with this profile_idc (High 10) is enough to keep createChaptersPreviewAt
// from making new pictures.
constexpr uint8_t high10Profile = 110;

// The first video track refers to the chapter track and to the pictures.
void referToChapters(MP4FileRef file, MP4TrackNumber chapters, MP4TrackNumber pictures) {
    // Track 1 stands in when the file has no video track. The old references go first, so that
    // running this again does not pile up duplicates.
    MP4TrackNumber video = findFirstVideoTrack(file);
    if (video == 0) video = 1;
    MP4RemoveAllTrackReferences(file, "tref.chap", video);
    MP4AddTrackReference(file, "tref.chap", chapters, video);
    MP4AddTrackReference(file, "tref.chap", pictures, video);
}

}  // namespace

void VXFile::previewIfAsked(const VXWriteAttributes& attributes, const std::string& path) {
    const auto found = attributes.find(VXCreateChaptersPreviewTrack);
    // The attribute must be present and set. The result is dropped, so a preview that could not be
    // made does not fail the caller's write.
    if (found != attributes.end() && found->second) createChaptersPreviewAt(path);
}

bool VXFile::createChaptersPreview() {
    if (!fileURL_) return false;
    std::string why;
    // All changes are made to a temporary copy, so a failure before the replacement leaves the
    // user's file as it was.
    auto copy = TemporaryFile::beside(*fileURL_, &why, *fileURL_);
    if (!copy || !copyFileContents(*fileURL_, copy->path(), &why)) return false;
    const bool made = createChaptersPreviewAt(copy->path());
    // A preview that re-made only the references still changed the file.
    if (!copy->replaceTarget(*fileURL_, &why)) return false;
    // The stored size must be taken after the replacement, since the copy with its new track or
    // references differs from the old file.
    size_ = fileSizeOf(*fileURL_);
    return made;
}

// Returns true only when a new picture track was written. It works on the file at path but takes
// chapters and track ids from this object, so both must describe the same tracks.
bool VXFile::createChaptersPreviewAt(const std::string& path) {
    VXChapterTrack* chapterTrack = chapters();
    MP4TrackNumber jpegTrack = 0;
    bool previewable = true;
    const VXTrack* lastVideo = nullptr;
    for (const auto& track : tracks_) {
        if (track->format() == formats::jpeg) jpegTrack = track->id();
        // The last plain video track wins; only its language is used, for the preview track.
        if (isPlainVideoTrack(*track)) lastVideo = track.get();
        if (const auto* video = dynamic_cast<const VXVideoTrack*>(track.get());
            video && video->format() == formats::h264 && video->origProfile == high10Profile)
            previewable = false;
    }
    // An id of 0 means the chapter track has no counterpart in the file that could be referred to.
    if (!chapterTrack || chapterTrack->id() == 0) return false;

    if (jpegTrack != 0) {
        MP4FileRef file = modifyStoppably(path);
        if (!file) return false;
        referToChapters(file, chapterTrack->id(), jpegTrack);
        MP4Close(file, 0);
        // Existing pictures are kept and only the references renewed; false here means no new
        // track, not an unchanged file.
        return false;
    }
    if (!previewable || chapterTrack->chapterCount() == 0) return false;

    std::vector<uint64_t> times;
    // Timestamps are in milliseconds: a chapter at 60000 asks for the picture at 61800.
    for (const auto& chapter : chapterTrack->chapters()) times.push_back(chapter.timestamp + pictureDelayMs);
    std::string why;
    const auto& grab = toolParts().grabChapterPictures;
    if (!grab) why = "the tool has no chapter picture grabber";
    const ChapterPictures pictures = grab ? grab(path, times, &why) : ChapterPictures{};
    // It is all or nothing, because picture k is stored as the sample of chapter k. The pictures
    // are taken before the file is opened for changes, so giving up here leaves it untouched.
    if (pictures.grabbed() < times.size()) {
        std::fprintf(stderr, "No chapter preview: %s\n", why.empty() ? "a chapter got no picture" : why.c_str());
        return false;
    }

    MP4FileRef file = modifyStoppably(path);
    if (!file) return false;
    const MP4TrackNumber chapterId = chapterTrack->id();
    const uint32_t timescale = MP4GetTrackTimeScale(file, chapterId);
    // The preview shares the chapter track's timescale, so sample durations can be carried over
    // without conversion. A timescale of 0 gives no track.
    const MP4TrackNumber preview =
        timescale == 0
            ? MP4_NO_TRACK
            : MP4AddJpegVideoTrack(file, timescale, timescale, uint16_t(pictures.width), uint16_t(pictures.height));
    bool made = preview != MP4_NO_TRACK;
    if (made) {
        const std::string language = lastVideo ? lastVideo->language() : "Unknown";
        MP4SetTrackLanguage(file, preview, lang_for_english(language)->iso639_2);
        MP4SetTrackIntegerProperty(file, preview, "tkhd.layer", 1);
        // Flag value 2 says the track is in the movie but not enabled, so players do not show it
        // as ordinary video; layer 1 places it behind layer 0.
        MP4SetTrackIntegerProperty(file, preview, "tkhd.flags", 2);
        const auto& chapters = chapterTrack->chapters();
        for (std::size_t k = 0; k < pictures.jpegs.size() && made; ++k) {
            // Sample numbers start at 1 while k starts at 0.
            MP4DurationValue duration = MP4GetSampleDuration(file, chapterId, MP4SampleNumber(k + 1));
            if (duration == MP4_NO_DURATION) {
                // Fewer text samples than chapters: the time to the next chapter.
                const uint64_t next = k + 1 < chapters.size() ? chapters[k + 1].timestamp : chapters[k].timestamp;
                // The difference is in milliseconds, hence the 1000: 2000 ms at a timescale of 600
                // become 1200. For the last chapter next is its own start, which gives a duration
                // of 0.
                duration = MP4ConvertToTrackDuration(file, chapterId, next - chapters[k].timestamp, 1000);
            }
            const auto& jpeg = pictures.jpegs[k];
            made = MP4WriteSample(file, preview, jpeg.data(), uint32_t(jpeg.size()), duration, 0, true);
        }
        if (made) {
            referToChapters(file, chapterId, preview);
            // The pictures need the same edits as the chapter texts, or the two would be shifted
            // against each other.
            copyTrackEditLists(file, chapterId, preview);
        } else {
            // A failed sample write ended the loop early; the incomplete track is removed before
            // the file is closed, and no reference points to it yet.
            MP4DeleteTrack(file, preview);
        }
    }
    MP4Close(file, 0);
    return made;
}

}  // namespace kelvane::muxer
