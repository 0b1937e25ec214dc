// A file's chapters as a track of the muxing framework: a list of titled start
// times (milliseconds), kept in ascending order. It has no importer and no
// samples of its own; when the file is written it replaces the file's chapters
// with a Nero chapter list and a QuickTime chapter text track, each chapter
// ending where the next starts and the last at the end of the file's first
// video track (track 1 without one); chapters starting after that end are
// dropped.
//
// Reading never fails: a file without QuickTime chapters gives an empty list,
// titles are bounded (1023 bytes, as the library's records hold) and always
// valid UTF-8. `writeToFile` fails with "Failed to mux chapters into mp4 file"
// (code 120) when the file has no chapter track afterwards (the Nero list
// stays); `exportToURL` fails with the write's error and leaves no partial file.
#pragma once

#include "VXTrack.h"
#include "QXTextSample.h"

#include <memory>
#include <string>
#include <vector>

namespace kelvane::muxer {

class VXChapterTrack : public VXTrack {
public:
    // An empty list: "Chapter Track", format "Text", language "English",
    // disabled, edited and not muxed.
    VXChapterTrack();
    // The chapter track `trackId` of an open file with the file's QuickTime
    // chapters; a missing name or "Text Track" becomes "Chapter Track".
    VXChapterTrack(std::string sourceURL, MP4TrackNumber trackId, MP4FileRef file);

    // A new chapter track (the defaults above) with the chapters of a chapter
    // text file ("CHAPTERnn=" / "CHAPTERnnNAME=" pairs, or "HH:MM:SS.mmm
    // title" lines), sorted by start, and the file as its source. A file that
    // cannot be read gives no chapters. (Defined with the subtitle parsers,
    // subtitles/chapterTextFile.cpp, like chapterTrackFromFile.)
    explicit VXChapterTrack(const std::string& textFile);
    // The same as a new object; none when the file cannot be read or holds
    // no chapter.
    static std::shared_ptr<VXChapterTrack> chapterTrackFromFile(const std::string& textFile);

    // Rewrites the file's chapters when the track is edited, then the common
    // track properties once the file has a chapter track.
    bool writeToFile(MP4FileRef file, std::optional<VXError>* error) override;
    VXTrackKind kind() const override { return VXTrackKind::chapter; }
    // "CHAPTERnn=HH:MM:SS.mmm" and "CHAPTERnnNAME=title" lines, from CHAPTER00,
    // written through a temporary file beside `path`.
    bool exportToURL(const std::string& path, std::optional<VXError>* error) const;

    // Archive keys after the base ones: "chapters", a list of dictionaries
    // with "timestamp" (ms) and "title".
    void encodeWithCoder(VXKeyedCoder& coder) const override;
    void initWithCoder(VXKeyedCoder& coder) override;
    // Adds a chapter starting at `start` ms (the importers' start times).
    void addChapter(std::string title, uint64_t start);
    void removeChapterAtIndex(std::size_t index);
    void setTimestamp(uint64_t start, std::size_t index);
    void setTitle(std::string title, std::size_t index);

    const QXTextSample& chapterAtIndex(std::size_t index) const { return chapters_.at(index); }
    std::size_t chapterCount() const { return chapters_.size(); }
    const std::vector<QXTextSample>& chapters() const { return chapters_; }

private:
    void sortChapters();
    std::vector<QXTextSample> chapters_;
};

// The chapter records the library writes for `chapters` when the movie's
// reference track lasts `end` ms: durations up to the next start, the last up
// to `end`, titles cut to 1023 bytes at a character boundary; chapters starting
// after `end` are left out.
std::vector<MP4Chapter_t> chapterRecords(const std::vector<QXTextSample>& chapters, uint32_t end);

}  // namespace kelvane::muxer
