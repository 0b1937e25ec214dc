// Whether a film's picture and sound play together, measured by content: films that
// show a white flash and play a 1 kHz beep at the same moments (at irregular
// intervals, so that a flash is told from the next), made by ffmpeg at test time; and
// in any file, the times of its flashes and of its beeps as ffmpeg decodes them, in the
// file's own times (edit lists applied), and the offset between the two. A transcode
// or a mux that moves the sound against the picture moves the beeps against the
// flashes; padding, cut starts and other start times do not.
//
// Qt-free, so that the muxing tool's tests link it as well as the application's.
// A failed ffmpeg is a test failure, and the marks it leaves are empty.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvane::test {

// A film made for the measure: testsrc2 darkened (mean luma about 50) with a white
// picture at each event, and a sine of 1 kHz (-9 dBFS RMS) for 0.1 s from each event,
// silence between.
struct SyncFilm {
    // Seconds from the picture's first frame. On the frame grid (multiples of
    // 1/rate), so that the source's beep minus flash is 0; with the picture leading,
    // none earlier than the sound's start.
    std::vector<double> events = {1.00, 2.72, 5.88, 7.32, 9.64};
    double seconds = 12;      // the picture's length
    double soundLead = 0.52;  // the sound starts this long before the picture (negative: after)
    std::string size = "320x240";
    int rate = 25;
    // ffmpeg's output options: the codecs, then the container (the output's extension
    // does not choose it; name it with -f).
    std::string codecs = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 50 -c:a aac -b:a 128k";
    std::string format = "-f mpegts -mpegts_m2ts_mode 1 -output_ts_offset 10";
};

// The ffmpeg command that makes `film` into "{out}", a recipe for fixture().
std::string syncFilmRecipe(const SyncFilm& film);

// The words the application gives HandBrakeCLI for the small transcode it
// makes of a film whose picture it keeps (its pass-through proxy), with the
// shipped "Universal" device and the film's first sound track, after the
// input, output and title: the proxy's own picture words, then the device's
// destination and other words (--align-av among them) and its sound words.
// The application's tests hold its own arguments to these.
extern const char* const universalProxyWords;

// The HandBrakeCLI command that makes the pass-through proxy of the film at
// `film` into "{out}", a recipe for fixture().
std::string proxyRecipe(const std::string& film);

struct SyncMarks {
    // The first picture of each flash: a picture whose mean luma (signalstats' YAVG)
    // is above 160, after one that is not.
    std::vector<double> flashes;
    // The start of each beep: the first millisecond whose RMS level is above -30 dBFS,
    // after one that is not (the sound mixed to mono).
    std::vector<double> beeps;
};

// The flashes of the picture stream `video` and the beeps of the sound stream `audio`
// (ffmpeg's stream specifiers) of the file at `path`, in seconds of the file's times.
SyncMarks syncMarks(const std::string& path, const std::string& video = "0:v:0", const std::string& audio = "0:a:0");

struct SyncOffset {
    double beepMinusFlash;  // seconds: positive when the sound comes late
    int matched;            // the flashes that met a beep at that offset
};

// The offset at which the most flashes meet a beep within `tolerance` (the irregular
// intervals leave one such offset), the mean of those pairs' beep minus flash; none
// when no flash meets a beep.
std::optional<SyncOffset> beepMinusFlash(const SyncMarks& marks, double tolerance = 0.02);

}  // namespace kelvane::test
