// The importers' common face: an importer opens one source file, describes its
// tracks as VXTrack objects, answers each track's time scale, picture size and
// codec configuration, and hands out the samples of the tracks made active, one
// by one, until it has none left. `VXFileImporter::create` picks the importer by
// the file name's extension.
//
// Failures: `create` gives none for an extension no importer takes (leaving the
// error untouched) and none with the importer's error (code 100) for a file the
// chosen importer cannot read. After the last sample `copyNextSample` gives none,
// and keeps giving none.
//
// What a source lost is kept in one record, per track, wherever a frame is
// dropped: a frame the importer could not read (a read that failed, bytes that
// do not inflate, a frame cut off by the end of a raw stream, bytes of a raw
// stream in which no frame starts) counts as lost, as does damage the reader
// stepped over that may have held frames (their number unknown); a frame the
// source marks as damaged and that goes on as it came counts as damaged; a
// frame a converter's decoder refuses (VXConverter.h) counts as lost (one
// the source marked as damaged no longer counts as damaged). The
// muxer asks that record alone, at a track's end, whether the track held none
// or lost some (VXMuxer.h). The bytes lost or damaged count for the whole
// source: once they pass a twentieth of its size, the samples end with a read
// failure (the film would be muxed with parts of it missing).
#pragma once

#include "VXConverter.h"
#include "VXError.h"
#include "VXMetadata.h"
#include "VXSampleBuffer.h"
#include "VXTrack.h"

#include <mp4lib/mp4lib.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::muxer {

struct VXSize {
    double width = 0;
    double height = 0;
};

// A time of a source as the tool's lines give it: "1.234 s".
std::string secondsText(double seconds);

// What a source lost of one of its tracks: the frames its importer dropped,
// counted (or, `estimated`, reckoned from the bytes lost: the frames after
// them may then stand a frame or so away from their place), and whether
// damage stepped over may have held more (of a number nobody knows); the
// frames that go on damaged, as they came; the stretch of the source's time
// they lie in (seconds, `from` > `to` when no time is known) and why the
// first counted one could not be read.
struct VXLostFrames {
    uint64_t frames = 0;
    bool estimated = false;
    uint64_t damaged = 0;
    bool uncounted = false;
    double from = std::numeric_limits<double>::infinity();
    double to = -std::numeric_limits<double>::infinity();
    std::string reason;

    bool any() const { return frames != 0 || uncounted; }
    // "from 1.000 s to 2.500 s", "at 1.000 s", or empty without a time.
    std::string stretch() const;

    // The words every line of the tool gives such a loss, in one place:
    // the frames counted as lost, whose (none when `track` is empty) and
    // when: "about 10 frames of track 1 (AAC) from 2.133 s to 2.325 s".
    std::string lostText(const std::string& track) const;
    // A track's Warning line, without its "Warning: SOURCE: " and its end:
    // "N frames of TRACK from A s to B s could not be read and are left out
    // (WHY)", with ", and M more are damaged and kept as they came" before
    // the reason for frames that go on damaged, "M frames ... are damaged
    // and are kept as they came (WHY)" when those are all, and, for frames
    // reckoned from the bytes lost, "; the sound after them may be early or
    // late by a frame or so" ("the frames" of a track that is not sound;
    // "after it" for one frame).
    std::string warningText(const std::string& track, VXTrackKind kind) const;
    // What the track cost, as the twentieth's Error line names it after the
    // track: "lost about N frames that could not be read and had M damaged
    // frames: WHY".
    std::string costText() const;
};

class VXFileImporter {
public:
    // The importer for `path` by its extension (any case): "mkv", "mka", "mks";
    // "mp4", "m4v", "m4a"; "srt", "smi"; "scc"; "ac3"; "aac"; "264", "h264"; "mov",
    // "m2ts", "mts". None for any other extension. The last three are read
    // through FFmpeg by the installed media importer (VXToolParts.h), none
    // while there is none. (Defined with the importers,
    // importers/importerFactory.cpp: the core itself opens importers only
    // through the installed parts.)
    static std::unique_ptr<VXFileImporter> create(const std::string& path, std::optional<VXError>* error,
                                                  void* delegate = nullptr);
    // Whether `create` has an importer for the extension of `path`.
    static bool canImport(const std::string& path);
    // The extension of the file name in `path` in lower case, without its dot:
    // what `create` and the importers of several kinds choose by. Empty when
    // the name has none.
    static std::string lowerExtension(const std::string& path);

    virtual ~VXFileImporter();
    VXFileImporter(const VXFileImporter&) = delete;
    VXFileImporter& operator=(const VXFileImporter&) = delete;

    const std::string& fileURL() const { return fileURL_; }
    // The tracks found, in the source's order.
    const std::vector<std::shared_ptr<VXTrack>>& tracksArray() const { return tracksArray_; }
    // The source's tags, or none; read and replaced under a lock.
    std::shared_ptr<VXMetadata> metadata() const;
    void setMetadata(std::shared_ptr<VXMetadata> metadata);

    // How every line of the tool names `track`: the number its source gives
    // it, as MediaInfo shows it under "ID" (a Matroska file's TrackNumber, an
    // MP4 or QuickTime file's track ID, a transport stream's PID); 1 for the
    // only track of a raw stream or a subtitle file, which numbers none.
    virtual uint32_t trackNumber(const VXTrack& track) const;
    // "track N (FORMAT)", with that number and the format the source holds.
    std::string trackName(const VXTrack& track) const;

    // Time scale for the output track of `track`; 0 when unknown.
    virtual uint64_t timescaleForTrack(const VXTrack& track);
    // Picture size in pixels; 0 x 0 when unknown.
    virtual VXSize sizeForTrack(const VXTrack& track);
    // The codec configuration the muxer needs for `track` (see the muxer); none
    // when the track has none.
    virtual std::optional<std::vector<uint8_t>> magicCookieForTrack(const VXTrack& track);
    // Asks for the samples of `track`.
    virtual void setActiveTrack(VXTrack& track);
    // The next sample of any active track, or none when all were delivered.
    virtual std::unique_ptr<VXSampleBuffer> copyNextSample();
    // The next sample as copyNextSample gives it, but none, with `heldBack`
    // set, where that would wait for the samples the caller has taken and
    // keeps (a reader that waits for them to go: VXThreadedImporter.h); for a
    // caller that keeps what it takes a while, as the muxer's read-ahead
    // does. By default copyNextSample.
    virtual std::unique_ptr<VXSampleBuffer> copyNextSampleUnlessHeldBack(bool* heldBack);
    // Hands back a sample of `copyNextSample` its taker is done with, so that
    // its buffer may carry a later sample; by default it is dropped.
    virtual void recycleSample(std::unique_ptr<VXSampleBuffer> sample);
    // Lets the samples of at least `fromSize` bytes that reach the output as
    // they are (no converter takes them) come as places in the source instead
    // of bytes, for the library to copy from there (VXSampleBuffer::sampleFile);
    // asked before the first sample. An importer whose samples are not the
    // source's bytes as they stand leaves its samples as they are.
    void allowSamplesInPlace(uint64_t fromSize) { samplesInPlaceFrom_ = fromSize; }
    // A sample of `track` that stays the importer's; no importer offers one.
    virtual const VXSampleBuffer* nextSampleForTrack(const VXTrack& track);
    // How much of the source was read, 0 to 100.
    virtual double progress() const;
    // Called once after the last sample, with the destination file.
    virtual bool cleanUp(MP4FileRef destination);
    // Readers stop at their next sample.
    virtual void cancel();
    // Why the samples stopped before the end of an active track (a sample
    // the file cannot hold), or none: the samples delivered are then not the
    // whole track, and the mux must not pass for complete.
    std::optional<VXError> readFailure() const;
    // What the source lost of `track` so far (after the last sample: in
    // all), with what damage may have cost every track.
    VXLostFrames lostFramesOf(const VXTrack& track) const;
    // The bytes of the source lost so far, at every place.
    uint64_t lostBytes() const;
    // From the muxer, as the converter of `track` tells it: a sample its
    // decoder refused is a frame that could not be read, at the source's
    // time of its place in the track (setTrackStart), all its bytes lost.
    // False as loseFrames.
    bool loseRefusedFrame(const VXTrack& track, const VXRefusedSample& refused);
    bool isCancelled() const { return isCancelled_.load(std::memory_order_acquire); }
    // A flag of the run's (its stop) that a long piece of work inside one
    // sample asks besides the importer's own cancel; the muxer hands it over
    // before the first sample. It must outlive the importer's samples.
    void setStopFlag(const std::atomic<bool>* flag) { stopFlag_.store(flag, std::memory_order_release); }
    // Whether the importer was cancelled or the run was told to stop.
    bool stopRequested() const {
        const std::atomic<bool>* flag = stopFlag_.load(std::memory_order_acquire);
        return isCancelled() || (flag && flag->load(std::memory_order_acquire));
    }

protected:
    VXFileImporter(std::string path, void* delegate);
    void addTrack(std::shared_ptr<VXTrack> track);
    // Keeps the first failure; callable from a reader thread.
    void setReadFailure(VXError failure);
    // From a reader thread: counts `frames` frames of `track` as lost, lying
    // from `from` to `to` seconds of the source, `bytes` bytes of it, the
    // first dropped for `reason`. False, with the read failure set, once the
    // bytes lost pass a twentieth of the source: the reader stops there.
    bool loseFrames(const VXTrack& track, uint64_t frames, double from, double to, uint64_t bytes,
                    const std::string& reason);
    // As loseFrames, for frames whose number was reckoned from `bytes`.
    bool loseEstimatedFrames(const VXTrack& track, uint64_t frames, double from, double to, uint64_t bytes,
                             const std::string& reason);
    // As loseFrames, for frames handed out as they came though the source
    // marks them as damaged.
    bool damageFrames(const VXTrack& track, uint64_t frames, double from, double to, uint64_t bytes,
                      const std::string& reason);
    // Notes damage stepped over that may have held frames of `track` (none:
    // of every track), of a number nobody knows, over `stretch` (from, to:
    // seconds of the source), when its time is known; its bytes count
    // through loseBytes.
    void loseDamagedFrames(const VXTrack* track, std::optional<std::pair<double, double>> stretch);
    // Counts `bytes` bytes of the source as lost; false as loseFrames.
    bool loseBytes(uint64_t bytes);
    // Where `track`'s time 0 lies in the source (seconds from its start), for
    // the times of the frames its converter refuses; 0 until it is set.
    // Callable from a reader thread.
    void setTrackStart(const VXTrack& track, double seconds);

    std::string fileURL_;
    void* delegate_ = nullptr;  // kept, never called
    std::vector<std::shared_ptr<VXTrack>> tracksArray_;
    std::atomic<bool> isCancelled_{false};
    std::atomic<const std::atomic<bool>*> stopFlag_{nullptr};
    uint64_t samplesInPlaceFrom_ = UINT64_MAX;  // none

private:
    mutable std::mutex metadataLock_;
    mutable std::mutex failureLock_;
    std::optional<VXError> readFailure_;
    enum class Loss { counted, estimated, damaged };
    bool record(Loss loss, const VXTrack& track, uint64_t frames, double from, double to, uint64_t bytes,
                const std::string& reason);

    // Under failureLock_: what was lost, by track (none: of every track), as
    // counted; of the frames counted as damaged, those a converter refused
    // since (lost now); where each track's time 0 lies in the source.
    std::map<const VXTrack*, VXLostFrames> lost_;
    std::map<const VXTrack*, uint64_t> damagedRefused_;
    std::map<const VXTrack*, double> trackStarts_;
    // Under failureLock_: what `track` (none: every track) lost as it stands.
    VXLostFrames recordOf(const VXTrack* track) const;
    uint64_t lostBytes_ = 0;
    std::optional<uint64_t> sourceBytes_;  // the source's size, looked up at the first loss
    std::shared_ptr<VXMetadata> metadata_;
};

// How one importer class is made; the factory's rows name one each.
using VXImporterMaker = std::unique_ptr<VXFileImporter> (*)(const std::string& path, std::optional<VXError>* error,
                                                            void* delegate);

}  // namespace kelvane::muxer
