// The driver of bench/compare-subtitles.sh.
//   subtitle_driver pictures N DIR   renders N subtitle pictures (grey PGM, dark
//                                    text on white, two lines of DVD height) into DIR
//   subtitle_driver ocr DIR          reads every picture of DIR with one
//                                    QXOCRWrapper; prints "pictures ms ms/picture"
//   subtitle_driver srt N            N SRT cues (every third overlapping the
//                                    next) parsed, cut by the serializer and made
//                                    into samples; prints "cues samples ms us/cue"
#include "converters/QXOCRWrapper.h"
#include "subtitles/subtitleParsers.h"
#include "subtitles/subtitleSamples.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace kelvane::muxer;
using Clock = std::chrono::steady_clock;

namespace {

// Callers pick an entry with an index modulo 8, so that number has to change along with the length
// of this table.
const char* const phrases[] = {"Hello there, how are you?",      "The quick brown fox",
                               "jumps over the lazy dog.",       "We should leave before dark.",
                               "Thank you very much.",           "Where did you put it?",
                               "I have never seen that before.", "Come back tomorrow morning."};

// The steady clock keeps a change of the system time from distorting a measurement; the fraction
// of a millisecond is kept.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Draws each picture in black and white with the font built into Leptonica, then turns it to grey.
// Returns 1 when the font cannot be made.
int pictures(int count, const std::string& dir) {
    L_BMF* font = bmfCreate(nullptr, 8);
    if (!font) return 1;
    l_int32 baseline = 0;
    bmfGetBaseline(font, 'T', &baseline);
    std::filesystem::create_directories(dir);
    for (int i = 0; i < count; ++i) {
        // One bit a pixel; the extra 20 rows leave a margin of 10 above and below the two lines.
        PIX* canvas = pixCreate(560, 20 + 2 * font->lineheight, 1);
        for (int line = 0; line < 2; ++line) {
            l_int32 width = 0, overflow = 0;
            // The text is placed by its baseline, not its top, hence the added offset. The step of
            // 3 gives the two lines different phrases: picture 6 takes entries 6 and 1 (9 % 8).
            pixSetTextline(canvas, font, phrases[(i + line * 3) % 8], 1, 10, 10 + baseline + line * font->lineheight,
                           &width, &overflow);
        }
        // Clear bits become 255 (white) and set bits 0 (black).
        PIX* grey = pixConvert1To8(nullptr, canvas, 255, 0);
        char name[64];
        // The padding with zeros makes the order by name in ocr() the order of drawing, up to
        // p99999.
        std::snprintf(name, sizeof name, "/p%05d.pgm", i);
        pixWrite((dir + name).c_str(), grey, IFF_PNM);
        pixDestroy(&grey);
        pixDestroy(&canvas);
    }
    bmfDestroy(&font);
    return 0;
}

// Only the recognition is timed, not the loading of the engine or of the pictures. The first
// picture that cannot be read or gives no result ends the run with 1 and no report.
int ocr(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".pgm") files.push_back(entry.path());
    // A directory is listed in no particular order; sorting gives every run the same sequence.
    std::sort(files.begin(), files.end());
    QXOCRWrapper wrapper("English");
    double ms = 0;
    for (const std::string& file : files) {
        PIX* pix = pixRead(file.c_str());
        if (!pix) return 1;
        const int w = pixGetWidth(pix), h = pixGetHeight(pix);
        // Leptonica pads its rows to 32-bit words, so the pixels are copied one by one into a
        // packed buffer of w bytes a row: with w = 560, pixel (3, 2) lands at 2 * 560 + 3 = 1123.
        std::vector<uint8_t> grey(std::size_t(w) * std::size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                l_uint32 v = 0;
                pixGetPixel(pix, x, y, &v);
                grey[std::size_t(y) * std::size_t(w) + std::size_t(x)] = uint8_t(v);
            }
        pixDestroy(&pix);
        const auto start = Clock::now();
        const auto text = wrapper.performOCR(grey.data(), w, h, w);
        ms += msSince(start);
        if (!text) return 1;
    }
    std::printf("%zu %.1f %.2f\n", files.size(), ms, files.empty() ? 0.0 : ms / double(files.size()));
    return 0;
}

// The whole SRT text is built before the clock starts, so the time covers parsing, serializing and
// making samples only.
int srt(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const uint64_t begin = uint64_t(i) * 2000;
        // Cue 0 runs from 0 to 2500 ms, past the start of cue 1 at 2000; cue 1 ends at 3500,
        // leaving a gap before cue 2 at 4000.
        const uint64_t end = begin + (i % 3 == 0 ? 2500 : 1500);  // every third overlaps the next
        auto stamp = [](uint64_t ms) {
            char s[32];
            // For example 62500 ms becomes 00:01:02,500.
            std::snprintf(s, sizeof s, "%02llu:%02llu:%02llu,%03llu", (unsigned long long)(ms / 3600000),
                          (unsigned long long)(ms / 60000 % 60), (unsigned long long)(ms / 1000 % 60),
                          (unsigned long long)(ms % 1000));
            return std::string(s);
        };
        // Cue numbers start at 1, and the empty line ends the cue.
        text += std::to_string(i + 1) + "\n" + stamp(begin) + " --> " + stamp(end) + "\n<i>" + phrases[i % 8] +
                "</i>\n" + phrases[(i + 1) % 8] + "\n\n";
    }
    const auto start = Clock::now();
    QXSubSerializer serializer;
    uint32_t duration = 0;
    if (!LoadSRTFromString(text, serializer, &duration)) return 1;
    serializer.setFinished(true);
    std::size_t samples = 0;
    // Runs until the serializer has no packet left. Samples are counted apart from cues because
    // cutting overlaps can make the two numbers differ.
    while (auto packet = serializer.getSerializedPacket()) {
        // The sample is dropped at once; only the time to make it matters here.
        copySubtitleSample(1, packet->line, packet->end_time - packet->begin_time, false);
        ++samples;
    }
    const double ms = msSince(start);
    // The last figure is microseconds per cue, not per sample: 12 ms for 3000 cues prints 4.00.
    std::printf("%d %zu %.1f %.2f\n", count, samples, ms, ms * 1000.0 / count);
    return 0;
}

}  // namespace

// The argument counts include the program name and the mode; an unknown mode or a wrong count
// falls through to the usage text.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "pictures" && argc == 4) return pictures(std::atoi(argv[2]), argv[3]);
    if (mode == "ocr" && argc == 3) return ocr(argv[2]);
    if (mode == "srt" && argc == 3) return srt(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: subtitle_driver pictures N DIR | ocr DIR | srt N\n");
    return 2;
}
