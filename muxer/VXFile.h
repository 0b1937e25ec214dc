// The muxing framework's model of one MP4 file: an ordered list of tracks, the
// file's tags and its place on disk. A model is either new (written as a new
// file) or opened from an existing MP4 file (edited in place or written to a
// new place). Tracks can be added (from importers or other files), removed and
// moved; writing deletes the removed tracks, has the muxer fill the added ones,
// writes the edited track properties, the chapters and the tags. The model also
// copies its file to a new place and optimizes it (movie header first), on a
// background thread while the calling thread reports the growing size to the
// delegate every 0.45 s. A new file written optimized is muxed with room for
// its movie box before the media data, so that the optimization only moves
// the movie box there (it copies the file when the box outgrew the room).
//
// Nothing the user had is lost: every write goes to a temporary file created
// beside the target, is flushed, and is renamed over the target only when the
// whole write succeeded (a new file written optimized is muxed in a
// temporary folder and optimized there in place, a copy it needs made in
// that folder too, and flushed once at the end); on failure the temporary
// file (or folder) is removed and the target is byte for byte what it was. A
// write to a new place never replaces a file that exists there. A file that
// takes the place of another gets its permissions and, as far as the user
// may, its owner and group; a target the user may not write (for a file the
// user owns, its owner write bit decides, also for root) is refused before
// anything is written. Failures report a VXError: code 100 for paths and
// files that cannot be created, opened, copied, written or replaced, the
// track's own error (code 120) for tracks that cannot be muxed or written.
//
// Opening refuses files the library cannot read and QuickTime movies (major
// brand "qt  "). Names, languages, tags and chapter titles read from a file
// are bounded and valid UTF-8.
//
// A model is used by one thread at a time; `cancel` may come from another.
#pragma once

#include "VXError.h"
#include "VXMetadata.h"
#include "VXTrack.h"

#include <mp4lib/mp4lib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::muxer {

class VXChapterTrack;
class VXFileImporter;
class TemporaryFolder;
class WriteBehind;

// Attributes of a write, each a boolean under its key.
using VXWriteAttributes = std::map<std::string, bool>;
inline constexpr const char* VXCreate64BitData = "64BitData";  // a new file gets 64-bit chunk offsets
inline constexpr const char* VXCreate64BitTime = "64BitTime";  // a new file gets 64-bit header times
inline constexpr const char* VXCreateChaptersPreviewTrack =
    "ChaptersPreview";                                       // after the write, a chapter preview track
inline constexpr const char* VXWriteOptimized = "optimize";  // a new file is optimized before it takes its place

// Receives the progress of a write, copy or optimization, in percent.
class VXFileDelegate {
public:
    virtual ~VXFileDelegate() = default;
    virtual void progressStatus(double percent) = 0;
    // A write that optimizes its result has written it and starts optimizing:
    // the percentages that follow are the optimization's, from 0 again.
    virtual void optimizationStarted() {}
};

// What the model asks of the muxer when it writes tracks that are not yet in
// the file. The muxer creates one output track per track it can carry, sets
// the track's `id()` to it and fills it; a track it cannot carry keeps id 0,
// which fails the track's write afterwards. A track without an importer
// (`importer()`) is the muxer's to open one for, from `sourceURL()`;
// one it cannot open must not be muxed.
struct VXMuxRequest {
    MP4FileRef file = nullptr;                     // open for modification
    std::vector<VXTrack*> tracks;                  // not yet muxed, in list order; chapter tracks left out
    std::function<void(double)> progress;          // the model's progressStatus
    const std::atomic<bool>* cancelled = nullptr;  // set by VXFile::cancel; poll it between samples
    // Set when the file is to be optimised afterwards: the muxer reserves room
    // for the movie box before the media data (MP4ReserveMovieBoxRoom), with
    // these bytes on top of what the tracks' tables take (the model's tags,
    // cover art and chapters), so that the optimisation moves the movie box
    // alone. A mux that does not reserve it only makes the optimisation copy.
    std::optional<uint64_t> movieBoxExtraBytes;
    // Filled by the muxer: the tracks that held no frame (VXMuxer.h). Their
    // output tracks are gone from the file again; the model drops them.
    std::vector<VXTrack*> empty;
};
// Runs the muxer over a request. False when it could not prepare (a converter
// that cannot be made): the model then abandons the write and leaves the
// target untouched. The model's tracks and the importers it holds outlive the
// call.
using VXMuxFunction = std::function<bool(VXMuxRequest& request, std::optional<VXError>* error)>;

// The tool's muxer over a request (VXMuxer.cpp): opens an importer by source
// path for each track that has none (the installed importers, VXToolParts.h),
// prepares and runs a VXMuxer.
bool muxTracks(VXMuxRequest& request, std::optional<VXError>* error);

// Whether an open file is a QuickTime movie (major brand "qt  "), which the
// framework does not take as MP4.
bool isQuickTimeMovie(MP4FileRef file);
// The tracks of an open file, in file order, of the kinds their handlers name;
// the chapter track (the first referenced by "tref.chap") as a VXChapterTrack.
std::vector<std::unique_ptr<VXTrack>> tracksOfFile(const std::string& path, MP4FileRef file);

class VXFile {
public:
    // An empty model: no file, no tracks, new empty tags.
    explicit VXFile(VXFileDelegate* delegate = nullptr);
    ~VXFile();
    VXFile(const VXFile&) = delete;
    VXFile& operator=(const VXFile&) = delete;

    // A model of an existing MP4 file (tracks of the kinds their handlers name,
    // the chapter track as a VXChapterTrack, the tags); none when the file
    // cannot be read as MP4 or is a QuickTime movie. The file is not kept open.
    static std::unique_ptr<VXFile> openExistingFile(const std::string& path, VXFileDelegate* delegate = nullptr);

    // ---- Tracks ----
    std::size_t tracksCount() const { return tracks_.size(); }
    VXTrack* trackAtIndex(std::size_t index) const { return tracks_.at(index).get(); }
    const std::vector<std::shared_ptr<VXTrack>>& tracks() const { return tracks_; }
    // Adds a track to be muxed at the next write: its id becomes its
    // `sourceId`, its name and language are marked edited, a format on the
    // convert list marks it for conversion. A chapter track replaces the
    // model's chapter track. A track is shared with the importer that found
    // it; `importer` (the track's importer, if any) is kept alive by the model.
    void addTrack(std::shared_ptr<VXTrack> track, std::shared_ptr<VXFileImporter> importer = nullptr);
    // Removed tracks that are in the file are deleted from it at the next write.
    void removeTrackAtIndex(std::size_t index);
    void removeTracksAtIndexes(std::vector<std::size_t> indexes);
    void moveTrackAtIndex(std::size_t from, std::size_t to);
    // Hands the whole track list over (an importer describing a file keeps
    // the tracks and drops the model); the model is left without tracks.
    std::vector<std::shared_ptr<VXTrack>> takeTracks() { return std::move(tracks_); }

    // The longest track duration in ms (0 without tracks).
    uint64_t movieDuration() const;
    // The last track of the list whose class is exactly VXChapterTrack.
    VXChapterTrack* chapters() const;
    // The sum of the tracks' data lengths.
    uint64_t estimatedDataLength() const;

    // ---- Tags, place, delegate ----
    VXMetadata& metadata() { return *metadata_; }
    const VXMetadata& metadata() const { return *metadata_; }
    // The same object, for keeping it beyond the model.
    std::shared_ptr<VXMetadata> sharedMetadata() const { return metadata_; }
    const std::optional<std::string>& URL() const { return fileURL_; }
    bool hasFileRepresentation() const { return hasFileRepresentation_; }
    VXFileDelegate* delegate() const { return delegate_; }
    void setDelegate(VXFileDelegate* delegate) { delegate_ = delegate; }
    // The muxer that writes the tracks not yet in the file (the tool's muxer,
    // muxTracks, unless another is set); without one such tracks keep id 0 and
    // fail the write.
    void setMuxFunction(VXMuxFunction mux) { mux_ = std::move(mux); }

    // ---- Keyed archive ----
    // The model as an XML property list: "VXFileVersion" 2, "fileUrl" (when
    // it has a place), "tracksToBeDeleted", "hasFileRepresentation", "tracks"
    // (each track's own archive) and "metadata". The importers, the delegate
    // and the size are not archived.
    std::string archive() const;
    // The model an archive describes; none, with a VXError (code 100) saying
    // why, for a damaged or hostile archive.
    static std::unique_ptr<VXFile> fromArchive(std::string_view xml, VXFileDelegate* delegate,
                                               std::optional<VXError>* error);

    // ---- Writing ----
    // A new model: creates the file at `path` with the brands its extension
    // (case matters) gives ("m4v": "M4V " with "M4V ", "M4A ", "mp42", "isom";
    // "m4a": "M4A " with "M4A ", "mp42", "isom"; else "mp42" with "mp42",
    // "isom"), movie time scale 600, then writes the model into it. With
    // `VXWriteOptimized` the new file is optimized before it takes its
    // place: the mux keeps room for the movie box before the media data and
    // the movie box alone moves there (the file is copied when the box
    // outgrew that room); it is flushed once, at the end. An opened
    // model: to its own path, the same as `updateMP4File`; to another path,
    // copies the file there with progress, then updates the copy. The target
    // is replaced only when everything succeeded; an existing file at another
    // path than the model's own is never replaced.
    bool writeToUrl(const std::string& path, const VXWriteAttributes& attributes, std::optional<VXError>* error);
    // Writes the model's changes into its file: deletes removed tracks, muxes
    // added ones, writes edited tracks, chapters and tags.
    bool updateMP4File(const VXWriteAttributes& attributes, std::optional<VXError>* error);
    // Rewrites the file with its movie header first, reporting progress; the
    // file is unchanged when this fails.
    bool optimize(std::optional<VXError>* error = nullptr);
    // The chapter preview: with a chapter track and no "Photo - JPEG" track
    // in the model, grabs a picture of the file's video at each chapter
    // (1.8 s after its start), adds them as a disabled "Photo - JPEG" track
    // (at most 640 wide, layer 1, the language of the last plain video
    // track, the chapter track's time scale, sample durations and edits) and
    // makes the first video track (track 1 without one) refer to the chapter
    // track and to it ("tref.chap"). With a JPEG track already there, only
    // the two references are made again, and the result is false. False
    // too, the file untouched, without a chapter track, when an H.264 track
    // is High 10, when a chapter got no picture, or for a model that has no
    // file yet. Works on a copy of the file that takes its place on
    // success. A write with the attribute
    // VXCreateChaptersPreviewTrack does this on its new file before it takes
    // its place (the write's result does not depend on it).
    bool createChaptersPreview();

    // Stops a running mux at its next sample, and an optimization, or the
    // copy of a whole file that the close of an update makes when its movie
    // box no longer fits before the media data, at its next step (every few
    // megabytes of its copy); the write then fails, its
    // temporary files go, and the target stays as it was. A new file and an
    // optimization are flushed before they take the target's place, and a
    // stop that comes during that flush is obeyed after it, the target
    // untouched; once the rename is decided (the flush is done and no stop
    // came), a stop no longer stops anything: the write completes and says
    // so. Only lock-free atomic operations, so that a signal handler may
    // call it.
    void cancel() {
        int fate = writing;
        if (fate_.compare_exchange_strong(fate, stopped) || fate == stopped)
            isCancelled_.store(true, std::memory_order_release);
    }
    // How a finished file is flushed before it takes its target's place
    // (flushFile unless a test says otherwise): true, or false with the
    // reason.
    using FlushBeforeReplacing = std::function<bool(const std::string& path, std::string* why)>;
    void setFlushBeforeReplacing(FlushBeforeReplacing flush) { flushBeforeReplacing_ = std::move(flush); }
    // Passes a percentage to the delegate.
    void progressStatus(double percent);

private:
    // Drops the tracks the mux found holding no frame (their output tracks
    // are gone); the first track left in the alternate group of one that was
    // enabled is enabled in its place.
    void forgetEmptyTracks(const std::vector<VXTrack*>& empty);
    bool writeNewFile(const std::string& path, const VXWriteAttributes& attributes, std::optional<VXError>* error);
    // Opens the file at `path` for modification, with the model's cancel as
    // the stop of its close; null when it can't be opened.
    MP4FileRef modifyStoppably(const std::string& path);
    // Opens the working copy at `path`, runs the update's steps, closes it.
    bool updateFileAt(const std::string& path, std::optional<VXError>* error);
    // With `reserveMovieBoxRoom`, the mux reserves the movie box's room
    // before the media data (a new file written optimized).
    bool updateOpenFile(MP4FileRef file, std::optional<VXError>* error, bool reserveMovieBoxRoom = false);
    // What the movie box holds besides the muxed tracks' tables, with room to
    // spare: the tags, the cover art, the chapters.
    uint64_t movieBoxExtraBytes() const;
    // Optimizes the new file at `path` (in `folder`) in place, reporting
    // progress: its movie box moves into the room the mux kept for it, else
    // the file is copied there with its movie box first; then flushed and
    // renamed over `target`.
    bool optimizeInPlace(const std::string& path, const TemporaryFolder& folder, const std::string& target,
                         std::optional<VXError>* error);
    // The chapter preview on the file at `path` (a working copy).
    bool createChaptersPreviewAt(const std::string& path);
    void previewIfAsked(const VXWriteAttributes& attributes, const std::string& path);
    // Optimizes `source` into a new file that is flushed and renamed over
    // `target` (which may exist, and may be `source`), reporting progress.
    bool optimizeOnto(const std::string& source, const std::string& target, std::optional<VXError>* error);
    // Flushes the finished file at `path` and renames it over `target`,
    // unless a stop came before the rename was decided: then the target
    // stays as it was and the error is `stoppedText`.
    bool putInPlace(const std::string& path, const std::string& target, const char* stoppedText,
                    std::optional<VXError>* error);

    MP4FileRef fileHandle_ = nullptr;
    // While a new file is muxed: hands its data to the disk as it grows.
    WriteBehind* writeBehind_ = nullptr;
    std::optional<std::string> fileURL_;
    VXFileDelegate* delegate_ = nullptr;
    std::vector<std::shared_ptr<VXTrack>> tracksToBeDeleted_;
    bool hasFileRepresentation_ = false;
    std::atomic<bool> isCancelled_{false};
    // Whether a stop or the rename over the target came first.
    enum Fate : int { writing, stopped, replacing };
    std::atomic<int> fate_{writing};
    static_assert(std::atomic<int>::is_always_lock_free);
    FlushBeforeReplacing flushBeforeReplacing_;
    uint64_t size_ = 0;
    std::vector<std::shared_ptr<VXTrack>> tracks_;
    std::shared_ptr<VXMetadata> metadata_;
    VXMuxFunction mux_;
    // Last, so that the importers (whose reader threads may still use the
    // tracks they deliver) go before the tracks do.
    std::vector<std::shared_ptr<VXFileImporter>> fileImporters_;
};

}  // namespace kelvane::muxer
