// Flashes and beeps of a film, measured with ffmpeg; see syncMeasure.h.
#include "syncMeasure.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace kelvane::test {

namespace {

// Six decimals and no exponent: 0.1 becomes "0.100000", and a tiny value cannot turn into the
// "1e-05" form inside a filter expression.
std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// The values of one key that ffmpeg's metadata filters printed to `file`, by time: each
// frame gives a "frame:N pts:P pts_time:T" line, then its "key=value" lines.
std::map<double, double> printedValues(const std::string& file, const std::string& key) {
    std::map<double, double> values;
    std::ifstream in(file);
    double time = 0;
    // Until the first time line is met, a value has no time to be stored under and is skipped.
    bool timed = false;
    for (std::string line; std::getline(in, line);) {
        if (const size_t at = line.find("pts_time:"); at != std::string::npos) {
            time = std::strtod(line.c_str() + at + 9, nullptr);
            timed = true;
        } else if (timed && line.rfind(key + "=", 0) == 0) {
            // The test above matches the key together with its "=", at the start of the line, so a
            // longer key that merely begins the same way is not taken.
            const std::string value = line.substr(key.size() + 1);
            // Silence has an RMS level of "-inf"; kept as the lowest value, it counts as below the
            // threshold, so the beep after it is a rise.
            values[time] = value == "-inf" ? -HUGE_VAL : std::strtod(value.c_str(), nullptr);
        }
    }
    return values;
}

// The times at which the values rise above `threshold` from at or below it.
std::vector<double> rises(const std::map<double, double>& values, double threshold) {
    std::vector<double> times;
    bool above = true;  // a film that starts on a mark gives none there: no rise is seen
    for (const auto& [time, value] : values) {
        // Compare before updating `above`: with a threshold of 160, the values 50, 235, 235, 50,
        // 235 give two times, those of the second and the fifth.
        if (value > threshold && !above) times.push_back(time);
        above = value > threshold;
    }
    return times;
}

}  // namespace

// Joins one term per event with "+", since a sum of terms is nonzero, and so true, when one of
// them is. At 25 frames a second and a lead of 0.52, the event 2.72 gives eq(n,68) and
// between(t,3.240000,3.340000). Events less than 0.1 s apart would overlap and double the sound's
// amplitude there.
std::string syncFilmRecipe(const SyncFilm& film) {
    std::string flashFrames, beepTimes;
    for (double event : film.events) {
        if (!flashFrames.empty()) flashFrames += "+";
        // Rounded rather than cut off, because a product a hair below 68 would otherwise flash
        // frame 67.
        flashFrames += "eq(n," + std::to_string(std::lround(event * film.rate)) + ")";
        // In the sound's own times, which start the lead before the picture's.
        const double start = event + film.soundLead;
        if (!beepTimes.empty()) beepTimes += "+";
        beepTimes += "between(t," + seconds(start) + "," + seconds(start + 0.1) + ")";
    }
    const std::string picture = "-f lavfi -i \"testsrc2=s=" + film.size + ":r=" + std::to_string(film.rate) +
                                ":d=" + seconds(film.seconds) + ",eq=brightness=-0.3,drawbox=c=white:t=fill:enable='" +
                                flashFrames + "'\"";
    // Longer than the picture by the lead: 12 s of picture that start 0.52 s late need 12.52 s of
    // sound to be covered to the end.
    const std::string sound = "-f lavfi -i \"aevalsrc='0.5*sin(2*PI*1000*t)*(" + beepTimes +
                              ")':s=48000:d=" + seconds(film.seconds + std::abs(film.soundLead)) + "\"";
    // The later stream's input starts later by the lead.
    const std::string later = "-itsoffset " + seconds(std::abs(film.soundLead)) + " ";
    // -itsoffset acts on the input that follows it, so it stands directly before the delayed one;
    // a lead of 0 puts it nowhere.
    return "ffmpeg -nostdin -v error -y " + (film.soundLead > 0 ? later : "") + picture + " " +
           (film.soundLead < 0 ? later : "") + sound + " -map 0:v -map 1:a " + film.codecs + " " + film.format +
           " {out}";
}

const char* const universalProxyWords =
    "--encoder x264 --encoder-preset ultrafast --encoder-profile high --vb 50 --width 80 --maxWidth 80 "
    "--non-anamorphic --optimize --align-av --audio-fallback av_aac --audio 1 --aencoder av_aac "
    "--ab 160 --mixdown stereo";

// {out} stays bare because fixture() replaces it with a path that is already quoted.
std::string proxyRecipe(const std::string& film) {
    return "HandBrakeCLI --input " + quote(film) + " --output {out} --title 1 " + universalProxyWords +
           " > /dev/null 2>&1";
}

SyncMarks syncMarks(const std::string& path, const std::string& video, const std::string& audio) {
    const std::string folder = scratchDir();
    const std::string pictures = folder + "/pictures.txt", sounds = folder + "/sounds.txt";
    // One decoding run measures both streams. Blocks of 48 samples at 48000 Hz are 1 ms each,
    // reset=1 starts the statistics afresh for each block, and p=0 leaves the last one unpadded.
    // -copyts keeps the timestamps from being shifted to a zero start.
    const CommandResult result =
        run("ffmpeg -nostdin -v error -copyts -i " + quote(path) + " -filter_complex " +
            quote("[" + video + "]scale=64:-2,signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=" + pictures +
                  "[v];[" + audio +
                  "]aformat=channel_layouts=mono,aresample=48000,asetnsamples=n=48:p=0,"
                  "astats=metadata=1:reset=1:measure_perchannel=none:measure_overall=RMS_level,"
                  "ametadata=print:key=lavfi.astats.Overall.RMS_level:file=" +
                  sounds + "[a]") +
            " -map [v] -map [a] -f null -");
    EXPECT_EQ(result.status, 0) << path << ": " << result.err;
    // EXPECT_EQ does not leave the function, so this return keeps half-written output from being
    // read as marks.
    if (result.status != 0) return {};
    return {rises(printedValues(pictures, "lavfi.signalstats.YAVG"), 160),
            rises(printedValues(sounds, "lavfi.astats.Overall.RMS_level"), -30)};
}

// Tries each flash and beep pair's distance as the offset and counts the flashes that agree with
// it. Flashes at 1.00 and 2.72 with beeps at 1.05 and 2.77 give 0.05 two matches but 1.77 only
// one, so 0.05 wins. On a tie the offset tried first stays.
std::optional<SyncOffset> beepMinusFlash(const SyncMarks& marks, double tolerance) {
    std::optional<SyncOffset> best;
    for (double flash : marks.flashes)
        for (double beep : marks.beeps) {
            const double offset = beep - flash;
            int matched = 0;
            double sum = 0;
            for (double f : marks.flashes)
                for (double b : marks.beeps)
                    if (std::abs(b - f - offset) <= tolerance) {
                        // The break below lets a flash count once, even when two beeps lie within
                        // the tolerance.
                        ++matched;
                        sum += b - f;
                        break;
                    }
            if (!best || matched > best->matched) best = SyncOffset{sum / matched, matched};
        }
    return best;
}

}  // namespace kelvane::test
