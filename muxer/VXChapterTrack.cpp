// The chapter track; see VXChapterTrack.h.
#include "VXChapterTrack.h"

#include "fileReplacement.h"
#include "metadataText.h"
#include "trackUtilities.h"
#include "trackFormats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace kelvane::muxer {

namespace {

// The library's records are released with MP4Free.
struct ChapterList {
    // Null until MP4GetChapters fills it; the destructor releases it even if building the chapter
    // list throws.
    MP4Chapter_t* records = nullptr;
    uint32_t count = 0;
    ~ChapterList() { MP4Free(records); }
};

std::string titleOf(const MP4Chapter_t& record) {
    // The stored length comes from the file, so it is bounded before any byte of the title is
    // read.
    const std::size_t length = std::min<std::size_t>(record.titleLength, MP4_CHAPTER_TITLE_MAX);
    const std::string_view stored(record.title, length);
    // The cast to unsigned matters: where char is signed, a stored 0xFE would be negative and
    // never match the mark.
    const auto first = length >= 2 ? static_cast<unsigned char>(stored[0]) : 0;
    const auto second = length >= 2 ? static_cast<unsigned char>(stored[1]) : 0;
    // UTF-16 text is recognised before the cut at the first zero byte below, because its ASCII
    // characters contain zero bytes and the title would end after one letter.
    if ((first == 0xFE && second == 0xFF) || (first == 0xFF && second == 0xFE)) return utf16WithBomToUtf8(stored);
    return stringFromMetadata(stored.substr(0, strnlen(record.title, length)), MP4_CHAPTER_TITLE_MAX);
}

}  // namespace

VXChapterTrack::VXChapterTrack() {
    name_ = "Chapter Track";
    setFormat(formats::text);
    language_ = "English";
    enabled_ = false;
    // Edited from the start, so that the first writeToFile writes the list even if no setter is
    // called.
    setEdited(true);
}

VXChapterTrack::VXChapterTrack(std::string url, MP4TrackNumber trackId, MP4FileRef file)
    : VXTrack(std::move(url), trackId, file) {
    if (name_.empty() || name_ == "Text Track") name_ = "Chapter Track";
    if (format().empty()) setFormat(formats::text);
    if (!file) return;
    ChapterList list;
    MP4GetChapters(file, &list.records, &list.count, MP4ChapterQuickTime);
    // The records hold durations only, so starts are a running sum from 0: durations 5000, 7000
    // and 3000 give starts 0, 5000 and 12000.
    uint64_t start = 0;
    for (uint32_t i = 0; i < list.count && list.records; ++i) {
        chapters_.push_back({start, titleOf(list.records[i])});
        start += list.records[i].duration;
    }
}

// Stable, so chapters with equal start times keep the order in which they were added.
void VXChapterTrack::sortChapters() { std::stable_sort(chapters_.begin(), chapters_.end()); }

void VXChapterTrack::addChapter(std::string title, uint64_t start) {
    chapters_.push_back({start, std::move(title)});
    setEdited(true);
    sortChapters();
}

void VXChapterTrack::removeChapterAtIndex(std::size_t index) {
    // An index out of range is ignored and does not mark the track edited.
    if (index >= chapters_.size()) return;
    chapters_.erase(chapters_.begin() + static_cast<std::ptrdiff_t>(index));
    setEdited(true);
}

void VXChapterTrack::setTimestamp(uint64_t start, std::size_t index) {
    if (index >= chapters_.size()) return;
    chapters_[index].timestamp = start;
    setEdited(true);
    // Sorting may move the chapter, so `index` can name another one after this call.
    sortChapters();
}

void VXChapterTrack::setTitle(std::string title, std::size_t index) {
    if (index >= chapters_.size()) return;
    chapters_[index].title = std::move(title);
    setEdited(true);
}

// Expects ascending start times. With starts 0, 4000 and 9000 and an end of 6000, the records last
// 4000 and 2000 and the third chapter is dropped.
std::vector<MP4Chapter_t> chapterRecords(const std::vector<QXTextSample>& chapters, uint32_t end) {
    std::vector<MP4Chapter_t> records;
    for (std::size_t k = 0; k < chapters.size(); ++k) {
        const uint64_t start = chapters[k].timestamp;
        // A chapter that starts past the end has nothing to show.
        if (start > end) break;
        // A next chapter starting exactly at `end` is not past it, so it still gets a record, with
        // duration 0.
        const bool last = k + 1 == chapters.size() || chapters[k + 1].timestamp > end;
        // Zeroed so that the bytes after the copied title end it; nothing else writes a
        // terminator.
        MP4Chapter_t record{};
        record.duration = (last ? end : chapters[k + 1].timestamp) - start;
        const std::string_view title = cutUtf8(chapters[k].title, MP4_CHAPTER_TITLE_MAX);
        std::memcpy(record.title, title.data(), title.size());
        records.push_back(record);
        if (last) break;
    }
    return records;
}

bool VXChapterTrack::writeToFile(MP4FileRef file, std::optional<VXError>* error) {
    if (!file) return refuse(error, "Failed to mux chapters into mp4 file");
    if (isEdited()) {
        // Old chapters go first, and the track count is refreshed before the video track is looked
        // up.
        MP4DeleteChapters(file, MP4ChapterBoth, id());
        updateTracksCount(file);
        MP4TrackNumber reference = findFirstVideoTrack(file);
        if (reference == MP4_NO_TRACK) reference = 1;
        const MP4DurationValue ms =
            MP4ConvertFromTrackDuration(file, reference, MP4GetTrackDuration(file, reference), 1000);
        // An unknown duration counts as 0, which keeps only chapters starting at 0.
        const auto end = static_cast<uint32_t>(ms == MP4_NO_DURATION ? 0 : ms);
        const std::vector<MP4Chapter_t> records = chapterRecords(chapters_, end);
        removeAllChapterTrackReferences(file);
        MP4SetChapters(file, records.data(), static_cast<uint32_t>(records.size()), MP4ChapterBoth);
        // The chapter track was made anew, so its id is looked up again; the old one may no longer
        // apply.
        setId(findChapterTrackId(file));
        if (id() == 0) {
            if (error) error->emplace("Failed to mux chapters into mp4 file", std::nullopt, VXError::trackCode);
            return false;
        }
    }
    // An unedited list without a track in the file has nothing to write and counts as success.
    return id() == 0 || VXTrack::writeToFile(file, error);
}

bool VXChapterTrack::exportToURL(const std::string& path, std::optional<VXError>* error) const {
    std::string text;
    char number[24];
    for (std::size_t n = 0; n < chapters_.size(); ++n) {
        // At least two digits: the hundredth chapter is 99 and the next 100.
        std::snprintf(number, sizeof number, "%02zu", n);
        text += "CHAPTER" + std::string(number) + "=" +
                SRTStringFromTime(static_cast<int64_t>(chapters_[n].timestamp), 1000, '.') + "\n";
        text += "CHAPTER" + std::string(number) + "NAME=" + chapters_[n].title + "\n";
    }
    std::string why;
    auto temporary = TemporaryFile::beside(path, &why);
    bool written = false;
    if (temporary) {
        if (FILE* out = std::fopen(temporary->path().c_str(), "wb")) {
            written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
            // fclose comes first in the condition so that it runs even after a short write; it
            // also reports data that could not be flushed.
            written = std::fclose(out) == 0 && written;
        }
        if (!written) why = "cannot write " + temporary->path();
        // The target is replaced only after a complete write, so a failure leaves an existing file
        // at `path` untouched.
        written = written && temporary->replaceTarget(path, &why);
    }
    if (!written && error) error->emplace(why, std::nullopt, VXError::fileCode);
    return written;
}

}  // namespace kelvane::muxer
