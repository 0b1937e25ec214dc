// Free routines that the muxing framework's model and importers share over an
// MP4 file opened by the caller: format names and the two format lists, track
// names and languages, SRT and time-code strings, enabling tracks, keeping the
// movie header's next track id and duration right, the edit-list arithmetic
// behind a track's start offset, and the AC-3 channel layouts.
//
// All MP4 access goes through the library's flat interface; none of the
// routines keeps state. They report no failures: the library's failure values
// (0, empty) pass through, a null handle reads as a file without tracks.
#pragma once

#include <mp4lib/mp4lib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::muxer {

// ---- Time strings ------------------------------------------------------------------

// "HH:MM:SS" + separator + milliseconds; hours are taken modulo 24. A time scale
// of 0 reads as 1000.
std::string SRTStringFromTime(int64_t time, uint32_t timeScale, char separator);
// "H:MM:SS:FF" with the last field (time modulo time scale) / 10.
std::string SMPTEStringFromTime(int64_t time, uint32_t timeScale);
// The time of "H:MM:SS:FF"; 0 for a text that does not hold four numbers.
int64_t TimeFromSMPTEString(std::string_view text, uint32_t timeScale);

// ---- Format names and lists -----------------------------------------------------------

// The framework's format name of a track's sample entry ("H.264", "AAC", ...).
std::string getHumanReadableTrackMediaDataName(MP4FileRef file, MP4TrackNumber trackId);
// Formats converted when added to a file: "Vorbis", "Flac", "Mp3", "True HD",
// "PCM", "ASS", "SSA", "Plain Text".
bool trackNeedConversion(std::string_view format);
// Formats that can be muxed as they are (whether a given track can is
// whyMuxerCannotCarry's answer, VXMuxer.h).
bool isTrackMuxable(std::string_view format);

// ---- Names and languages -------------------------------------------------------------------

// The stored track name (Mac OS Roman, returned as UTF-8; at most its first
// maxTrackNameBytes bytes, since a file may claim any length), else the default
// name of the handler type ("Sound Track", "Video Track", ...).
inline constexpr std::size_t maxTrackNameBytes = 1024;
std::string getTrackName(MP4FileRef file, MP4TrackNumber trackId);
// The English name of the track's language, "Unknown" when the table has none.
std::string getHumanReadableTrackLanguage(MP4FileRef file, MP4TrackNumber trackId);
// The language a subtitle file's name gives ("movie.fre.srt" -> "French"); a
// part of neither two nor three letters gives "English".
std::string getFilenameLanguage(std::string_view fileName);
// Mac OS Roman bytes as UTF-8.
std::string macRomanToUtf8(std::string_view bytes);
// UTF-8 as Mac OS Roman bytes; none for invalid UTF-8 or a character that Mac
// OS Roman lacks.
std::optional<std::string> utf8ToMacRoman(std::string_view utf8);

// ---- Tracks and the movie header ------------------------------------------------------------

bool enableTrack(MP4FileRef file, MP4TrackNumber trackId);   // in the movie and enabled
bool disableTrack(MP4FileRef file, MP4TrackNumber trackId);  // in the movie only
// The first subtitle ('sbtl') track enabled, the others disabled.
void enableFirstSubtitleTrack(MP4FileRef file);
// The same for sound tracks, which also go into alternate group 1.
void enableFirstAudioTrack(MP4FileRef file);
// "moov.mvhd.nextTrackId" = the largest track id + 1.
void updateTracksCount(MP4FileRef file);
// "moov.mvhd.duration" = the largest track header duration (0 without tracks).
void updateMoovDuration(MP4FileRef file);

uint64_t getTrackSize(MP4FileRef file, MP4TrackNumber trackId);
MP4TrackNumber findChapterTrackId(MP4FileRef file);
void removeAllChapterTrackReferences(MP4FileRef file);
MP4TrackNumber findFirstVideoTrack(MP4FileRef file);
// The width stretched by the sample entry's pixel aspect ratio when it has one.
uint16_t getFixedVideoWidth(MP4FileRef file, MP4TrackNumber trackId);

// ---- Start offset and edit lists --------------------------------------------------------------

// Milliseconds before the track's media starts on the movie timeline (negative
// when its first edit skips media).
int64_t getTrackStartOffset(MP4FileRef file, MP4TrackNumber trackId);
// The track's length on the movie timeline (movie time scale).
uint64_t getTrackDuration(MP4FileRef file, MP4TrackNumber trackId);
// Lays the track out to start `milliseconds` late (or, negative, that much of
// its media skipped), then updates the track and movie durations.
void setTrackStartOffset(MP4FileRef file, MP4TrackNumber trackId, int64_t milliseconds);
// The same for a track whose first edit skips samples no source had (an
// encoder's priming): the offset counts from the first sample the edit shows,
// and the skip stays.
void setTrackStartOffsetPastPriming(MP4FileRef file, MP4TrackNumber trackId, int64_t milliseconds);
// One edit of a track: the media time it starts at (track time scale; none:
// an empty edit, nothing shown), how long it lasts (movie time scale), and
// whether it holds one frame (dwell).
struct VXEdit {
    std::optional<int64_t> mediaStart;
    uint64_t duration = 0;
    bool dwell = false;
    bool operator==(const VXEdit&) const = default;
};
// A picture's edits once it starts with a key frame and shows it at a time:
// `edits` as its importer laid them out (none: the media shows as it is)
// over media whose first `dropped` units (the frames before the key frame,
// track time scale) were left out after them, so that what remains starts
// `dropped` earlier; `keyShown` the media time the key frame shows at, after
// the drop (nothing before it is shown: an empty edit stands there instead);
// `mediaEnd` where the media ends, after the drop. With `keyFrameAt` (movie
// time scale) the whole is moved for the key frame to show then: later
// behind an empty edit, or earlier with what would show before the movie's
// start cut off; without, every frame kept shows where the importer's edits
// put it. Adjacent empty edits are one, and edits of no length go.
std::vector<VXEdit> placedPictureEdits(std::vector<VXEdit> edits, int64_t dropped, int64_t keyShown, int64_t mediaEnd,
                                       std::optional<int64_t> keyFrameAt, uint32_t trackScale, uint32_t movieScale);
// When the edits show the media at `mediaTime` (track time scale): its first
// time on the movie timeline (movie time scale), none when they never do.
std::optional<int64_t> editTimeOf(const std::vector<VXEdit>& edits, int64_t mediaTime, uint32_t trackScale,
                                  uint32_t movieScale);
// The track's edits (none without a list), and the list replaced by `edits`
// (an empty one removes it), with the track and movie durations updated.
std::vector<VXEdit> trackEdits(MP4FileRef file, MP4TrackNumber trackId);
void setTrackEdits(MP4FileRef file, MP4TrackNumber trackId, const std::vector<VXEdit>& edits);
// Copies the source track's edits to the target; without any, one edit from the
// target's first rendering offset for the source's duration. Always true.
bool copyTrackEditLists(MP4FileRef file, MP4TrackNumber sourceId, MP4TrackNumber targetId);

// ---- AC-3 ---------------------------------------------------------------------------------

// The channel count and Core Audio layout tag of an AC-3 acmod (0-7, taken
// modulo 8) and LFE flag. Always true.
bool readAC3Config(uint32_t acmod, uint32_t lfeon, uint32_t* channelsCount, uint32_t* channelLayoutTag);

}  // namespace kelvane::muxer
