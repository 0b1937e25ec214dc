// The file model; see VXFile.h.
#include "VXFile.h"

#include "VXChapterTrack.h"
#include "VXSubtitleTrack.h"
#include "fileReplacement.h"
#include "trackUtilities.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kelvane::muxer {

namespace fs = std::filesystem;

namespace {

bool isChapterTrack(const VXTrack& track) { return track.kind() == VXTrackKind::chapter; }

// The library's question whether to stop an optimization: the model's cancel.
bool stopAsked(void* cancelled) { return static_cast<const std::atomic<bool>*>(cancelled)->load(); }

bool fileError(std::optional<VXError>* error, std::string description,
               std::optional<std::string> suggestion = std::nullopt) {
    if (error) error->emplace(std::move(description), std::move(suggestion), VXError::fileCode);
    return false;
}

// A failure's text with the system's reason, when the library failed because
// the system refused it something (its errno, cleared before the call and
// taken right after it on the same thread); as it is otherwise.
std::string withReason(const std::string& text, int systemError) {
    return systemError ? text + ": " + std::strerror(systemError) : text;
}

struct Brands {
    const char* major;
    std::vector<const char*> compatible;
};

// The brands of a new file, by its extension (case matters).
Brands brandsFor(const std::string& path) {
    const std::string extension = fs::path(path).extension().string();
    if (extension == ".m4v") return {"M4V ", {"M4V ", "M4A ", "mp42", "isom"}};
    if (extension == ".m4a") return {"M4A ", {"M4A ", "mp42", "isom"}};
    return {"mp42", {"mp42", "isom"}};
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return a == b || fs::equivalent(a, b, error);
}

// The percentage of `done` bytes of `total`, at most 100: a copy may grow past its
// source (an optimised file keeps padding after its movie box).
double percentOf(uint64_t done, uint64_t total) {
    if (total == 0 || done >= total) return 100.0;
    return static_cast<double>(done) / static_cast<double>(total) * 100.0;
}

}  // namespace

VXFile::VXFile(VXFileDelegate* delegate)
    : delegate_(delegate), metadata_(std::make_shared<VXMetadata>()), mux_(muxTracks) {}

VXFile::~VXFile() = default;

bool isQuickTimeMovie(MP4FileRef file) {
    const char* brand = nullptr;
    return MP4GetStringProperty(file, "ftyp.majorBrand", &brand) && brand && std::string_view(brand) == "qt  ";
}

std::vector<std::unique_ptr<VXTrack>> tracksOfFile(const std::string& path, MP4FileRef file) {
    std::vector<std::unique_ptr<VXTrack>> tracks;
    const MP4TrackNumber chapterId = findChapterTrackId(file);
    const uint32_t count = std::min<uint32_t>(MP4GetNumberOfTracks(file, nullptr, 0), UINT16_MAX + 1u);
    for (uint32_t index = 0; index < count; ++index) {
        const MP4TrackNumber id = MP4FindTrackId(file, static_cast<uint16_t>(index), nullptr, 0);
        if (id == MP4_NO_TRACK) continue;
        const char* type = MP4GetTrackType(file, id);
        if (type && std::string_view(type) == "text" && id == chapterId)
            tracks.push_back(std::make_unique<VXChapterTrack>(path, id, file));
        else
            tracks.push_back(trackOfFile(path, id, file));
    }
    return tracks;
}

std::unique_ptr<VXFile> VXFile::openExistingFile(const std::string& path, VXFileDelegate* delegate) {
    MP4FileRef file = MP4Read(path.c_str());
    if (!file) return nullptr;
    if (isQuickTimeMovie(file)) {
        MP4Close(file, 0);
        return nullptr;
    }
    auto model = std::make_unique<VXFile>(delegate);
    model->fileURL_ = path;
    model->hasFileRepresentation_ = true;
    for (auto& track : tracksOfFile(path, file)) model->tracks_.push_back(std::move(track));
    model->metadata_ = VXMetadata::fromFile(path, file);
    MP4Close(file, 0);
    model->size_ = fileSizeOf(path);
    return model;
}

// ---- Tracks ----

void VXFile::addTrack(std::shared_ptr<VXTrack> track, std::shared_ptr<VXFileImporter> importer) {
    if (!track) return;
    track->setSourceId(track->id());
    track->setId(0);
    track->setMuxed(false);
    track->setEdited(true);
    track->setLanguage(track->language());
    track->setName(track->name());
    if (isChapterTrack(*track)) {
        const auto old = std::find_if(tracks_.begin(), tracks_.end(), [](const auto& t) { return isChapterTrack(*t); });
        if (old != tracks_.end()) tracks_.erase(old);
    }
    if (trackNeedConversion(track->format())) track->setNeedConversion(true);
    if (importer) {
        if (!track->importer()) track->setImporter(importer.get());
        fileImporters_.push_back(std::move(importer));
    }
    tracks_.push_back(std::move(track));
}

void VXFile::removeTrackAtIndex(std::size_t index) { removeTracksAtIndexes({index}); }

void VXFile::removeTracksAtIndexes(std::vector<std::size_t> indexes) {
    std::sort(indexes.begin(), indexes.end(), std::greater<>());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (const std::size_t index : indexes) {
        if (index >= tracks_.size()) continue;
        auto track = std::move(tracks_[index]);
        tracks_.erase(tracks_.begin() + static_cast<std::ptrdiff_t>(index));
        if (track->muxed()) tracksToBeDeleted_.push_back(std::move(track));
    }
}

void VXFile::moveTrackAtIndex(std::size_t from, std::size_t to) {
    if (from >= tracks_.size()) return;
    auto track = std::move(tracks_[from]);
    tracks_.erase(tracks_.begin() + static_cast<std::ptrdiff_t>(from));
    if (to > from || to > tracks_.size()) --to;
    to = std::min(to, tracks_.size());
    tracks_.insert(tracks_.begin() + static_cast<std::ptrdiff_t>(to), std::move(track));
}

uint64_t VXFile::movieDuration() const {
    uint64_t longest = 0;
    for (const auto& track : tracks_) longest = std::max(longest, track->duration());
    return longest;
}

VXChapterTrack* VXFile::chapters() const {
    for (auto it = tracks_.rbegin(); it != tracks_.rend(); ++it)
        if (isChapterTrack(**it)) return static_cast<VXChapterTrack*>(it->get());
    return nullptr;
}

uint64_t VXFile::estimatedDataLength() const {
    uint64_t total = 0;
    for (const auto& track : tracks_) total += track->dataLength();
    return total;
}

void VXFile::progressStatus(double percent) {
    if (delegate_) delegate_->progressStatus(percent);
}

// ---- Writing ----

bool VXFile::writeToUrl(const std::string& path, const VXWriteAttributes& attributes, std::optional<VXError>* error) {
    if (path.empty()) return fileError(error, "Invalid path.", "The destination path cannot be empty.");
    if (!hasFileRepresentation_) return writeNewFile(path, attributes, error);
    if (fileURL_ && sameFile(*fileURL_, path)) return updateMP4File(attributes, error);

    // A copy never takes the place of a file the user has there.
    std::error_code ignored;
    if (fs::exists(fs::symlink_status(path, ignored))) return fileError(error, "A file already exists at " + path);
    std::string why;
    auto copy = TemporaryFile::beside(path, &why, *fileURL_);
    if (!copy) return fileError(error, why);
    const uint64_t total = fileSizeOf(*fileURL_);
    const bool copied = runReportingProgress([&] { return copyFileContents(*fileURL_, copy->path(), &why); },
                                             [&] { progressStatus(percentOf(fileSizeOf(copy->path()), total)); });
    if (!copied) return fileError(error, why);
    if (!updateFileAt(copy->path(), error)) return false;
    previewIfAsked(attributes, copy->path());
    if (!copy->moveToNewTarget(path, &why)) return fileError(error, why);
    fileURL_ = path;
    size_ = fileSizeOf(path);
    return true;
}

bool VXFile::writeNewFile(const std::string& path, const VXWriteAttributes& attributes, std::optional<VXError>* error) {
    const auto flag = [&attributes](const char* key) {
        const auto found = attributes.find(key);
        return found != attributes.end() && found->second;
    };
    const uint32_t flags = (flag(VXCreate64BitData) ? MP4_CREATE_LARGE_DATA : 0u) |
                           (flag(VXCreate64BitTime) ? MP4_CREATE_LARGE_TIMES : 0u);
    const bool optimized = flag(VXWriteOptimized);
    if (auto why = whyNotReplaceable(path)) return fileError(error, *why);
    std::string why;
    // A file written optimized is muxed in a temporary folder of its own,
    // where the optimization works on it in place (a copy it has to make
    // stays in that folder, which goes with all it holds on failure); any
    // other into a temporary file beside the target.
    std::optional<TemporaryFolder> folder = optimized ? TemporaryFolder::beside(path, &why) : std::nullopt;
    std::optional<TemporaryFile> created = optimized ? std::nullopt : TemporaryFile::beside(path, &why, path);
    if (!folder && !created) return fileError(error, why);
    const std::string working =
        folder ? (fs::path(folder->path()) / fs::path(path).filename()).string() : created->path();
    const Brands brands = brandsFor(path);
    MP4FileRef file = MP4CreateEx(working.c_str(), flags, 1, 1, brands.major, 0, brands.compatible.data(),
                                  static_cast<uint32_t>(brands.compatible.size()));
    if (!file) return fileError(error, "Unable to create the file");
    MP4SetTimeScale(file, 600);
    fileURL_ = path;
    // The new file is filled while it is still open from its creation: a
    // movie without tracks is not worth reading back.
    fileHandle_ = file;
    // A folder moved or removed while the file is written leaves nowhere to
    // put it: the failure says so (its temporary files go with it, wherever
    // the folder went), whichever step noticed.
    const auto folderMoved = [&] { return folder ? folder->folderMoved() : created->folderMoved(); };
    const auto failedIn = [&](bool written) {
        if (!written && !isCancelled_ && folderMoved())
            fileError(error,
                      "The destination's folder " +
                          (fs::path(path).has_parent_path() ? fs::path(path).parent_path().string() : ".") +
                          " is gone or was moved while the file was written.",
                      "Nothing was written there; choose the destination again.");
        return written;
    };
    WriteBehind writeBehind(working);
    writeBehind_ = &writeBehind;
    bool written = updateOpenFile(file, error, optimized);
    writeBehind_ = nullptr;
    fileHandle_ = nullptr;
    errno = 0;
    const bool closed = MP4Close(file, 0);
    const int closeError = closed ? 0 : errno;
    if (!closed && written) written = fileError(error, withReason("Unable to write the file", closeError));
    // A flush behind the writer that failed is told only to it: the flush
    // before the rename, through a descriptor opened later, may not hear of it.
    if (const int flushError = writeBehind.finish(); flushError && written)
        written = fileError(error, "Unable to write the file: " + std::string(std::strerror(flushError)));
    if (!written) return failedIn(false);
    tracksToBeDeleted_.clear();
    if (isCancelled_) return fileError(error, "The mux was stopped.");
    if (folderMoved()) return failedIn(false);
    previewIfAsked(attributes, working);
    if (optimized) {
        if (delegate_) delegate_->optimizationStarted();
        return failedIn(optimizeInPlace(working, *folder, path, error));
    }
    if (!putInPlace(created->path(), path, "The mux was stopped.", error)) return failedIn(false);
    created->wasMoved();
    return true;
}

bool VXFile::updateMP4File(const VXWriteAttributes& attributes, std::optional<VXError>* error) {
    if (!fileURL_) return fileError(error, "Unable to open the file");
    if (auto why = whyNotReplaceable(*fileURL_)) return fileError(error, *why);
    // The update works on a copy, so that a failure halfway leaves the file as it was.
    std::string why;
    auto copy = TemporaryFile::beside(*fileURL_, &why, *fileURL_);
    if (!copy) return fileError(error, why);
    if (!copyFileContents(*fileURL_, copy->path(), &why)) return fileError(error, why);
    if (!updateFileAt(copy->path(), error)) return false;
    previewIfAsked(attributes, copy->path());
    if (!copy->replaceTarget(*fileURL_, &why)) return fileError(error, why);
    size_ = fileSizeOf(*fileURL_);
    return true;
}

MP4FileRef VXFile::modifyStoppably(const std::string& path) {
    MP4FileRef file = MP4Modify(path.c_str(), 0);
    if (file) MP4SetStop(file, stopAsked, &isCancelled_);
    return file;
}

bool VXFile::updateFileAt(const std::string& path, std::optional<VXError>* error) {
    MP4FileRef file = modifyStoppably(path);
    if (!file) return fileError(error, "Unable to open the file");
    fileHandle_ = file;
    bool result = updateOpenFile(file, error);
    fileHandle_ = nullptr;
    // A close told to stop is no failure to write: the update was stopped.
    errno = 0;
    const bool closed = MP4Close(file, 0);
    const int closeError = closed ? 0 : errno;
    if (!closed && result)
        result = fileError(error,
                           isCancelled_ ? "The mux was stopped." : withReason("Unable to write the file", closeError));
    // Removed tracks are gone from the file now; their ids may be taken by new tracks.
    if (result) tracksToBeDeleted_.clear();
    return result;
}

uint64_t VXFile::movieBoxExtraBytes() const {
    uint64_t bytes = 8192;
    for (const auto& [key, value] : metadata_->tagsDict()) {
        bytes += 64 + key.size();
        if (const std::string* text = textOf(value)) bytes += text->size();
        if (const std::vector<uint8_t>* data = dataOf(value)) bytes += data->size();
    }
    if (const std::optional<VXImage> artwork = metadata_->artwork()) bytes += 64 + artwork->bytes.size();
    if (const VXChapterTrack* chapterTrack = chapters()) {
        // A text track of its own and the Nero list: each title twice.
        bytes += 4096;
        for (const QXTextSample& chapter : chapterTrack->chapters()) bytes += 96 + 2 * chapter.title.size();
    }
    return bytes;
}

bool VXFile::updateOpenFile(MP4FileRef file, std::optional<VXError>* error, bool reserveMovieBoxRoom) {
    for (const auto& track : tracksToBeDeleted_) {
        if (!isChapterTrack(*track) || MP4DeleteChapters(file, MP4ChapterBoth, track->id()) == MP4ChapterNone)
            MP4DeleteTrack(file, track->id());
        updateTracksCount(file);
        updateMoovDuration(file);
        if (dynamic_cast<const VXSubtitleTrack*>(track.get())) enableFirstSubtitleTrack(file);
    }

    VXMuxRequest request;
    request.file = file;
    for (const auto& track : tracks_)
        if (!track->muxed() && !isChapterTrack(*track)) request.tracks.push_back(track.get());
    if (!request.tracks.empty() && mux_ && !isCancelled_) {
        request.progress = [this](double percent) {
            if (writeBehind_) writeBehind_->advance();
            progressStatus(percent);
        };
        request.cancelled = &isCancelled_;
        if (reserveMovieBoxRoom) request.movieBoxExtraBytes = movieBoxExtraBytes();
        const bool muxed = mux_(request, error);
        forgetEmptyTracks(request.empty);
        if (!muxed) return false;
    }
    if (isCancelled_) return fileError(error, "The mux was stopped.");

    for (const auto& track : tracks_) {
        if (!track->isEdited()) continue;
        std::optional<VXError> trackError;
        if (track->writeToFile(file, &trackError)) continue;
        // Some kinds fail without saying why; the caller still learns which failed.
        if (error)
            *error = trackError ? *trackError : VXError("Failed to modify track", std::nullopt, VXError::trackCode);
        return false;
    }
    if (metadata_->isEdited) metadata_->writeMetadataWithFileHandle(file);
    return true;
}

void VXFile::forgetEmptyTracks(const std::vector<VXTrack*>& empty) {
    const auto inGroup = [](uint64_t group) {
        return
            [group](const std::shared_ptr<VXTrack>& t) { return t->alternate_group() == group && !isChapterTrack(*t); };
    };
    for (VXTrack* track : empty) {
        const auto found =
            std::find_if(tracks_.begin(), tracks_.end(), [track](const auto& t) { return t.get() == track; });
        if (found == tracks_.end()) continue;
        const std::shared_ptr<VXTrack> gone = *found;
        tracks_.erase(found);
        // Its group keeps a track that plays: the first left, when the one
        // enabled was this.
        const uint64_t group = gone->alternate_group();
        if (!gone->enabled() || group == 0) continue;
        if (std::any_of(tracks_.begin(), tracks_.end(),
                        [&](const auto& t) { return inGroup(group)(t) && t->enabled(); }))
            continue;
        if (const auto first = std::find_if(tracks_.begin(), tracks_.end(), inGroup(group)); first != tracks_.end())
            (*first)->setEnabled(true);
    }
}

bool VXFile::optimize(std::optional<VXError>* error) {
    if (!fileURL_) return fileError(error, "Unable to open the file");
    if (auto why = whyNotReplaceable(*fileURL_)) return fileError(error, *why);
    return optimizeOnto(*fileURL_, *fileURL_, error);
}

bool VXFile::optimizeInPlace(const std::string& path, const TemporaryFolder& folder, const std::string& target,
                             std::optional<VXError>* error) {
    std::string why;
    std::error_code ignored;
    const fs::perms permissions = fs::status(path, ignored).permissions();
    const uint64_t total = fileSizeOf(path);
    std::atomic<bool> finished{false};
    int optimizeError = 0;
    const bool done = runReportingProgress(
        [&] {
            // The movie box moves alone into the room the mux kept for it;
            // without that room the library copies the file beside it.
            errno = 0;
            const bool optimized = MP4OptimizeStoppable(path.c_str(), nullptr, stopAsked, &isCancelled_);
            optimizeError = optimized ? 0 : errno;
            finished = true;
            return optimized;
        },
        [&] {
            const uint64_t all = folder.contentSize();
            progressStatus(finished ? 100.0 : percentOf(all > total ? all - total : 0, total));
        });
    // A stopped optimization failed because it was told to: it says so.
    if (isCancelled_) return fileError(error, "The optimization was stopped.");
    if (!done) return fileError(error, withReason("Unable to optimize the file", optimizeError));
    progressStatus(100.0);
    // A copy has the permissions of a temporary file; a file that takes the
    // place of another has that one's permissions, owner and group.
    fs::permissions(path, permissions, ignored);
    takeModeAndOwner(path, target);
    if (!putInPlace(path, target, "The optimization was stopped.", error)) return false;
    size_ = fileSizeOf(target);
    return true;
}

bool VXFile::optimizeOnto(const std::string& source, const std::string& target, std::optional<VXError>* error) {
    std::string why;
    auto folder = TemporaryFolder::beside(target, &why);
    if (!folder) return fileError(error, why);
    const std::string optimized = (fs::path(folder->path()) / fs::path(target).filename()).string();
    const uint64_t total = fileSizeOf(source);
    int optimizeError = 0;
    const bool done = runReportingProgress(
        [&] {
            errno = 0;
            const bool copied = MP4OptimizeStoppable(source.c_str(), optimized.c_str(), stopAsked, &isCancelled_);
            optimizeError = copied ? 0 : errno;
            return copied;
        },
        [&] { progressStatus(percentOf(folder->contentSize(), total)); });
    // A stopped optimization failed because it was told to: it says so.
    if (isCancelled_) return fileError(error, "The optimization was stopped.");
    if (!done) return fileError(error, withReason("Unable to optimize the file", optimizeError));
    takeModeAndOwner(optimized, source);
    if (!putInPlace(optimized, target, "The optimization was stopped.", error)) return false;
    size_ = fileSizeOf(target);
    return true;
}

bool VXFile::putInPlace(const std::string& path, const std::string& target, const char* stoppedText,
                        std::optional<VXError>* error) {
    std::string why;
    if (!(flushBeforeReplacing_ ? flushBeforeReplacing_(path, &why) : flushFile(path, &why)))
        return fileError(error, why);
    // A stop obeyed here leaves the target as it was; after the decision it
    // is too late to stop, and the run completes.
    int fate = writing;
    if (!fate_.compare_exchange_strong(fate, replacing) && fate == stopped) return fileError(error, stoppedText);
    const bool renamed = renameOver(path, target, &why);
    // The next write of the model may be stopped again.
    fate_.store(writing);
    return renamed || fileError(error, why);
}

}  // namespace kelvane::muxer
