// The muxer: turns the tracks a file model wants to add into tracks of the open
// MP4 file and fills them. `prepareWork` creates one output track per track,
// by its exact class and format (H.264, MPEG-4 Visual, JPEG, AAC, AC-3, ALAC,
// DTS, 3GPP text, DVD subtitles, closed captions), with its codec
// configuration, attaches a converter where the track needs one, and makes
// the track active in its importer. `start` takes the samples of all importers
// in time order (always from the importer whose written samples reach least
// far), writes every sample (directly or through the track's converter) into
// chunks of about half a second, so that the tracks' media alternate in the
// file and a player reads it front to back; reports progress (the time
// written, over the longest track) every 151 samples, lets each importer
// finish its tracks (edit lists), then drains the converters. A sample of the
// track's fixed duration that knows when the track's next sample starts (an
// audio frame of a Matroska file) spans a gap before it, or ends early where
// the next one overlaps it, as the source's timestamps place them: the track
// keeps its place against the others after a dropout or a seam of clips laid
// end to end (spannedDuration). A picture placed beside a transcode's sound
// (VXTrack::picturePlacement) starts with its first key frame, the frames
// before it left out, and once its importer laid out its edits they are
// moved for that frame to show at its place (where the content put it;
// within half a frame of where the times put it, the times' place stays, so
// that a picture in place keeps its edits as they were; without a place
// found, the times' place). Asked to (`reserveMovieBoxRoom`), it first reads
// a few seconds ahead, estimates the movie box from the sample rates seen
// there and the tracks' durations, and reserves that room before the media
// (MP4ReserveMovieBoxRoom), so that the finished file can be optimised by
// moving its movie box alone. The room is an optimisation only, so the
// estimate believes no length its inputs cannot hold: no track lasts longer
// than its file's bytes allow at the rate read ahead (with a wide margin), and
// a sparse track (subtitles, closed captions, one that showed too little in
// the read ahead) has no more samples than it showed or than the video has,
// however late its last cue. The large samples that reach the file as they
// came (no converter takes them) may stay in their source: the importers are
// allowed to hand out where they stand, and the library copies them from
// there into the output (in the kernel where it can).
//
// Memory. The bytes of samples between their reading and their writing are
// held in these places, each bounded in bytes whatever the blocks of a source
// hold (frames of up to 32 MiB, cues, additions):
//   the reader's buffers  a Matroska source's stream (mkv::StdIoStream): 2 MiB
//                         buffers, at most 4 in its window and 7 kept by the
//                         slices of samples in flight or lent to a chunk,
//                         22 MiB; frames of 2 MiB or more are read straight
//                         into their sample instead. An MP4 source's read
//                         window (VXReadWindow): 24 MiB; its samples of 1 MiB
//                         or more that nothing converts stay in the file, for
//                         the library to copy.
//   frames held back      the copies among the 20 frames a Matroska video
//                         track holds back for their timing: 4 MiB; a larger
//                         frame is read when its turn comes.
//   samples in flight     per importer, from their queueing until they are
//                         written and handed back (or dropped by a converter),
//                         read ahead or not, with the buffers of those handed
//                         back that the reader keeps to read later frames into
//                         and a frame it reads once they leave it room: 32 MiB
//                         (VXLargestSample, the largest frame carried; the
//                         queue's small samples 4 MiB of it), or one larger
//                         sample of an MP4 source alone (VXThreadedImporter.h).
//                         A slice's bytes are the reader's buffers'. Only
//                         frames larger than the queue's 4 MiB, or what the
//                         muxer keeps (its read ahead: 8 MiB), fill that room:
//                         a buffer kept suits frames down to half its room,
//                         those that no frame suits are freed as the reader
//                         makes a new one, and a Matroska PCM frame of
//                         megabytes to convert comes in pieces of about 2 MiB
//                         (VXMkvImporter.h), so frames of 2 to 4 MiB keep about
//                         12 MiB in flight (16 with the read ahead), each in a
//                         buffer of about 4 MiB, and PCM to convert about 6.
//   a chunk               per output track, the samples gathered for its
//                         chunk: 4 MiB (a sample of 4 MiB or more is a chunk of
//                         its own, written from its own bytes; slices lent to a
//                         chunk are the reader's buffers).
//   a converter           per converted audio track (QXAudioConverter.h): its
//                         ring, half a second of up to 23 channels rounded up
//                         to a power of two (4 MiB at 48 kHz, 8 MiB at 96
//                         kHz); FFmpeg's decoder and encoder, about 1.5 MiB;
//                         the packets waiting for the muxer, about 256 KiB;
//                         and one step's decoding, under 512 KiB (peakHeld):
//                         about 6.5 MiB at 48 kHz. The samples handed to it
//                         and not yet dropped (about 768 KiB, or one larger
//                         sample beside 512 KiB: a PCM piece of 2 MiB, a
//                         compressed sample whole) are its importer's, in
//                         flight.
// Their sum for one Matroska source of a video and a converted audio track is
// 22 + 4 + 32 + 2 x 4 + 6.5 = 72.5 MiB; for the video of one Matroska file and
// the converted audio of another, two importers each with its reader's
// buffers and its room in flight, 2 x 22 + 4 + 2 x 32 + 2 x 4 + 6.5 = 126.5
// MiB. Besides that is the program itself (7 MB, and 36 MB more once FFmpeg's
// libraries are loaded for a conversion). The sums are bounds, not what a run
// holds: the buffers a reader's slices keep are those of samples in flight or
// in a chunk (counted twice above), a frame of megabytes passes through
// neither, and a room in flight fills only as said above. The peaks measured
// (bench/compare-mkvmemory.sh) are 8 to 39 MB without a conversion, 56 MB with
// PCM blocks of 31 MiB to convert, 63 MB with those among video frames of 3.9
// MiB, 68 MB (69 with -optimize) for six minutes of 24-bit 5.1 PCM in blocks of
// 31 MiB from one file beside video frames of 2 to 4 MiB from another (114 MB
// while the buffers kept filled the video's room in flight and the PCM came
// whole), and 25 MB for an ordinary film of 4 GB; 18 to 38 MB for films of
// lossless frames of 1 to 31 MiB, 27 MB for frames of 2 to 4 MiB in any order
// (bench/compare-bigframes.sh).
//
// Failures: a converter that cannot be made makes `prepareWork` false with
// the converter's error (the other tracks are still prepared). A track whose
// format has no output track, whose importer gives no time scale, or whose
// codec configuration is missing or too short (whyMuxerCannotCarry) gets none
// and keeps `Id` 0 (its write fails later). Configurations come from files: the parameter-set walk
// and the palette read stay within their real lengths. A sample bound for a
// converter that does not exist is dropped, never waited on. A sample a
// converter's decoder refuses is a frame its source lost: the muxer counts it
// into the importer's record (VXFileImporter::loseRefusedFrame), and once the
// source lost more than a twentieth the run fails with the importer's error,
// which names the source. Once a sample
// was left in its source, a write the library refuses (that source cut or
// changed since it was read, an output that cannot be written) stops the run
// with an error naming the source (code 100). Any other write the library
// refuses ends the run too: with the system's reason when the system refused
// it (errno, cleared before each write, so that no earlier call's value
// passes for the reason), else with an error naming the frame (its track as
// its importer names it, its source and its time in the track) and, for a
// frame longer than an MP4 sample can last (2^32 - 1 units of its time scale;
// code 110), its length. Once the samples end, each track is judged by what
// its importer recorded it lost (VXFileImporter::lostFramesOf, frames dropped
// or damage that may have held some): a track that gave no frame and lost
// some, and the plain video track (the film's picture) when it gave none in
// any case, fail the run naming the track, its source and why (code 110),
// since the film would pass for whole without them; a track that gave frames
// and lost some is muxed with what it gave, and a line on standard error says
// how many of its frames were lost, over which stretch of time and why
// ("Warning: SOURCE: N frames of track T (FORMAT) from A s to B s could not be
// read and are left out (WHY)."; "about N frames" reckoned from the bytes
// lost, with "; the sound after them may be early or late by a frame or so"
// before the end; and ", and M more are damaged and kept as they came" for the
// frames the source marks as damaged, or "M frames ... are damaged and are
// kept as they came (WHY)." when those are all: VXLostFrames::warningText,
// which the twentieth's line shares); any other track that gave
// none holds none (a commentary that starts after this part of a film, say),
// adds nothing and is said so in a line on standard error ("Skipping track T
// (FORMAT) of SOURCE: it holds no frame."): its output track is deleted and
// the track listed in `emptyTracks`. Everything runs on the caller's thread;
// `cancel` may come from any thread and takes effect at the next sample.
#pragma once

#include "VXConverter.h"
#include "VXError.h"
#include "VXTrack.h"

#include <mp4lib/mp4lib.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kelvane::muxer {

class VXAudioTrack;
class VXSubtitleTrack;

// How converters are made: audio to AAC (with the track's mixdown), DVD
// subtitles to 3GPP text. Each gives none, with its error, when it cannot.
struct VXConverterMakers {
    std::function<std::shared_ptr<VXConverter>(VXAudioTrack& track, std::optional<VXError>* error)> audio;
    std::function<std::shared_ptr<VXConverter>(VXSubtitleTrack& track, std::optional<VXError>* error)> vobSub;
    // Whether `audio` could make a converter for the track (its decoder
    // exists), with the reason when not; asked before a track is added.
    std::function<bool(VXAudioTrack& track, std::optional<VXError>* error)> canConvertAudio;
};

// What the muxer can carry, the one answer the tool and the muxer both ask:
// why `track` (with the codec configuration its importer gives) cannot be
// muxed, or none when it can. A track its importer refused (an encoding of
// its frames it cannot undo, VXTrack::refusal) is not carried, whatever its
// format: "its content encoding is not supported (WHY)." A track to convert
// is carried when it is subtitle text or DVD subtitles (they become 3GPP
// text) or audio that `makers.canConvertAudio` can convert. Any other track
// must have an output
// track for its exact kind and format (video: H.264, MPEG-4 Visual, Photo -
// JPEG; audio: AAC, AC-3, ALAC, DTS; subtitles: 3GPP Text, VobSub; closed
// captions; chapters, which write themselves) and the configuration that
// format needs: H.264 its 4-byte record head, AC-3 its six 8-byte slots (48
// bytes), VobSub a palette.
std::optional<std::string> whyMuxerCannotCarry(VXTrack& track, const std::optional<std::vector<uint8_t>>& configuration,
                                               const VXConverterMakers& makers);
// The converters the tool has (defined with them, converters/converterMakers.cpp;
// the core asks for the installed ones, VXToolParts.h).
VXConverterMakers defaultConverterMakers();

class VXMuxer {
public:
    // `progress` receives how far the run has come, every 151 samples: the
    // time up to which the samples of every importer still read are written,
    // as a share of the longest track's duration (the mean of the importers'
    // own progress when no track knows its duration); 0 to 100, never less
    // than the value before.
    // Without makers, the installed converters (toolParts().converters).
    explicit VXMuxer(std::function<void(double)> progress = {}, std::optional<VXConverterMakers> makers = {});
    ~VXMuxer();
    VXMuxer(const VXMuxer&) = delete;
    VXMuxer& operator=(const VXMuxer&) = delete;

    // Appends a track to mux (not owned; it and its importer outlive the muxer's run).
    void addTrack(VXTrack* track);
    // Creates the output tracks in the open file. False when a converter could
    // not be made.
    bool prepareWork(MP4FileRef file, std::optional<VXError>* error);
    // Before `start`: reserve room for the movie box before the media data,
    // from the sample rates of the first seconds read and the tracks'
    // durations, plus `extraBytes` the movie box will hold besides the
    // tracks' tables (tags, cover art, chapters).
    void reserveMovieBoxRoom(uint64_t extraBytes) { movieBoxExtraBytes_ = extraBytes; }
    // Writes the samples of every prepared track.
    void start(MP4FileRef file);
    // Stops at the next sample; importers are cancelled instead of finished.
    void cancel() { isCancelled_.store(true, std::memory_order_release); }
    // The size from which a sample stays in its source for the library to
    // copy (inside the kernel) instead of being read and written: 1 MiB by
    // default. A copy of its own costs the kernel more than a smaller sample
    // costs read, copied and written with its chunk (a source whose tracks
    // alternate sample by sample measured slower copied in the kernel; the
    // library's other kernel copies start at 1 MiB too).
    void leaveSamplesInPlaceFrom(uint64_t bytes) { samplesInPlaceFrom_ = bytes; }
    // A second flag that also cancels (the file model's).
    void setCancelFlag(const std::atomic<bool>* flag) { externalCancel_ = flag; }
    bool isCancelled() const;
    // The first converter failure of the run: the mux stopped there.
    const std::optional<VXError>& failure() const { return failure_; }

    const std::vector<VXTrack*>& workingTracks() const { return workingTracks_; }
    // The tracks that held no frame, their output tracks deleted (Id 0 again).
    const std::vector<VXTrack*>& emptyTracks() const { return emptyTracks_; }

private:
    // One importer being drained: samples read ahead and not yet written, and
    // how far (seconds) the samples written of its tracks reach.
    struct Source {
        VXFileImporter* importer = nullptr;
        std::deque<std::unique_ptr<VXSampleBuffer>> ahead;
        double reached = 0;
        bool done = false;
    };
    // An output track's clock: its importer (index into sources_), time scale,
    // fixed sample duration, the duration written, and the decoding time of
    // the first sample written (VXNoTimestamp before it).
    struct Clock {
        size_t source = 0;
        uint32_t timescale = 0;
        uint64_t fixedDuration = 0;
        uint64_t written = 0;
        uint64_t origin = VXNoTimestamp;
        // Of a picture placed beside a transcode's sound (VXPicturePlacement):
        // its track, whether its first key frame came, and the media left out
        // before it.
        VXTrack* placed = nullptr;
        bool keyFrameCame = false;
        uint64_t dropped = 0;
    };
    // Whether `sample` is a frame of a placed picture before its first key
    // frame, which is left out (and counted).
    bool leftOutBeforeKeyFrame(const VXSampleBuffer& sample);
    // Lays out the edits of the placed pictures, once their importers wrote theirs.
    void placePictures(MP4FileRef file);
    // The duration of a sample of the clock's track, in its time scale.
    static uint64_t durationOf(const Clock& clock, const VXSampleBuffer& sample);
    // Reads ahead, estimates the movie box and reserves its room.
    void reserveRoom(MP4FileRef file);
    void writeSample(MP4FileRef file, const VXSampleBuffer& sample);
    // Writes what the converter of `track` hands out until it wants input
    // again (or, when `draining`, until it is done), and counts the samples
    // its decoder refused into the importer's record of what the source lost.
    // A converter that failed stops the run, as does a source that lost more
    // than a twentieth.
    void pumpConverter(MP4FileRef file, VXTrack& track, VXConverter& converter, bool draining);
    MP4TrackNumber createOutputTrack(MP4FileRef file, VXTrack& track, const std::optional<std::vector<uint8_t>>& cookie,
                                     uint32_t timescale);
    MP4TrackNumber createTextTrack(MP4FileRef file, VXSubtitleTrack& track, uint32_t timescale);
    // (width, height) of the first plain video track being muxed, (0, 0) without one.
    std::pair<float, float> muxedVideoSize() const;

    std::vector<VXTrack*> workingTracks_;
    std::vector<VXTrack*> emptyTracks_;
    std::function<void(double)> progress_;
    VXConverterMakers makers_;
    std::atomic<bool> isCancelled_{false};
    const std::atomic<bool>* externalCancel_ = nullptr;
    std::optional<VXError> failure_;
    std::optional<uint64_t> movieBoxExtraBytes_;
    std::deque<Source> sources_;
    std::map<MP4TrackNumber, Clock> clocks_;
    // The placed pictures whose first key frame has not come yet.
    size_t picturesBeforeKeyFrame_ = 0;
    uint64_t samplesInPlaceFrom_ = uint64_t{1} << 20;
    // The source of the last sample left in its file, once one was written.
    const std::string* copiedSource_ = nullptr;
};

// The duration to write for a sample of a track whose fixed sample duration is
// `fixed` (time scale `timescale`), when `written` of the track's media follow
// its first sample (decoding time `origin`): VXNoSampleDuration (the fixed
// duration) unless the sample has the fixed duration and knows its track's
// next sample, and that starts later or earlier than the fixed duration
// reaches by more than VXGapTolerance: then the sample lasts until the next
// one, as ffmpeg keeps the source's times: longer over a gap (at most 2^32 - 1,
// the largest duration a sample holds), shorter where the next one overlaps
// it (at least one tick; an overlap longer than the sample shortens the ones
// after it too, until the track is back on the source's times). A smaller
// difference waits for the next, so that the track stays within the tolerance
// of the source's times and ends where the source's does. A track whose times
// follow one another keeps its fixed durations.
uint64_t spannedDuration(const VXSampleBuffer& sample, uint64_t fixed, uint32_t timescale, uint64_t origin,
                         uint64_t written);

// What the muxer knows of one output track when it reserves the movie box's
// room: its kind, how long it lasts, and what the first seconds read showed.
struct VXTrackOutlook {
    VXTrackKind kind = VXTrackKind::other;
    double seconds = 0;             // the track's duration
    double samplesPerSecond = 0;    // as seen, or as its converter makes them
    double syncShare = 1;           // share of sync samples seen
    bool offsets = false;           // composition offsets seen
    bool varyingDurations = false;  // sample durations that differ
    // The most samples the track can have, whatever its rate and duration say.
    double mostSamples = std::numeric_limits<double>::infinity();
};
// The bytes the movie box of such tracks is expected to take, with room to
// spare (an estimate that comes short only makes the optimisation copy the
// file): per sample its size, time, offset and sync entries; per half-second
// chunk its offset and sample-to-chunk entries; per track its headers and
// sample description; `extraBytes` for tags, cover art and chapters; and the
// padding an optimised file keeps after its movie box.
uint64_t movieBoxRoomFor(std::span<const VXTrackOutlook> tracks, uint64_t extraBytes);

// The parameter sets of an AVC decoder configuration record, each as its bytes:
// sequence sets first, then picture sets. A set whose length runs past the
// record ends the walk.
struct AvcParameterSets {
    std::vector<std::span<const uint8_t>> sequence, picture;
};
AvcParameterSets avcParameterSets(std::span<const uint8_t> record);

// The DVD subtitle configuration from a palette of 16 host-order RGB entries:
// 64 bytes, 0, Y, Cr, Cb per entry. Missing entries (a palette shorter than 64
// bytes) are black; bytes past 64 are ignored.
std::vector<uint8_t> vobSubConfiguration(std::span<const uint8_t> palette);

}  // namespace kelvane::muxer
