// Helpers shared by the tests: running the independent tools, media fixtures
// made at test time and cached in the build folder, and scratch files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::test {

struct CommandResult {
    int status = -1;  // exit status, or -1 when the command could not run
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs `command` through /bin/sh with an empty input and captures both output streams.
// A command still running after `timeoutSeconds` is stopped; its status is then 124
// and `err` says so.
CommandResult run(const std::string& command, int timeoutSeconds = 300);

// Runs `command` (as run does), a tool that only reads the file at `path` and
// prints what it finds. The same command on the same bytes gets the same
// answer, so that the answer of a run that succeeded is given again instead of
// running the tool:
// - for a fixture (made once per build folder by its recipe, then never
//   changed), to every later test of every test program: kept in the fixture
//   folder, keyed by the command, the tool's identity and the file's bytes;
// - for any other file, to the later tests of this process, keyed by the
//   command and the file's bytes (not for mediainfo, which reads the files a
//   QuickTime movie refers to as well: its answer may change with theirs).
// A file of more than 64 MiB is not hashed: the tool runs.
CommandResult runReadOnly(const std::string& command, const std::string& path);

// Quotes a text for the shell.
std::string quote(const std::string& text);

// True when `tool` is on the PATH.
bool haveTool(const std::string& tool);

// Returns the path of a media fixture called `name` (for example "h264_aac.mp4"),
// made by `recipe` the first time it is asked for in this build folder, and made again
// when the recipe text changes. The recipe is a shell command in which "{out}" stands
// for the file to write (quoted already; the name keeps the fixture's extension).
// Concurrent test processes wait for each other; a failed recipe (a missing tool, a
// tool error, or more than two minutes) fails the test with the reason and throws.
std::string fixture(const std::string& name, const std::string& recipe);

// Well-known fixtures, a few seconds long, shared by many tests. Each is made once per
// build folder. Video is 320x240 testsrc at 25 fps, audio a 440 Hz sine, unless noted.
namespace media {
std::string h264Aac();              // H.264 (High, B-frames) + AAC stereo, moov last, 2 s
std::string h264AacFaststart();     // the same with moov first
std::string h264BFrames();          // H.264 High with B-frames (ctts), video only, 2 s
std::string h264NoBFrames();        // H.264 Constrained Baseline, no B-frames (no ctts), video only, 2 s
std::string h264Vfr();              // H.264 without B-frames whose frame durations change: stts has
                                    // 3 runs (20 x 40 ms, 15 x 80 ms, 15 x 40 ms), video only
std::string fragmented();           // H.264 + AAC, fragmented (empty moov with mvex, then moof/mdat pairs)
std::string quickTimeMov();         // .mov ('qt  ' brand): H.264 + AAC, sound entry v1 with 'wave', 2 s
std::string aacM4a();               // .m4a, AAC-LC stereo 44.1 kHz at 64 kbit/s, 2 s; no sample over 255 bytes
std::string ac3Mp4();               // H.264 + AC-3 5.1 (48 kHz, 'ac-3' entry with 'dac3'), 2 s
std::string alacM4a();              // .m4a, Apple Lossless 44.1 kHz 16-bit mono ('alac' entry), 2 s
std::string movText();              // H.264 + AAC + mov_text ('tx3g') subtitle track in English with
                                    // three cues from tests/data/subtitles.srt, 2 s
std::string movTextOnly();          // just a mov_text track of four one-to-three-letter cues; every
                                    // sample is under 16 bytes (for 4-bit stz2)
std::string chapters();             // H.264 + AAC, 3 s, three chapters "Opening", "Middle", "Ending"
                                    // (a QuickTime 'text' chapter track referenced by 'chap', plus 'chpl')
std::string mpeg4Part2();           // MPEG-4 Part 2 video ('mp4v' entry with esds), video only, 2 s
std::string mjpegMov();             // Motion JPEG in .mov ('jpeg' entry), 160x120 at 10 fps, 1 s
std::string mjpegMp4();             // Motion JPEG in .mp4 ('mp4v' entry, object type 0x6C), 160x120, 1 s
std::string h263ThreeGp();          // H.263 in .3gp ('s263' entry with 'd263'), 176x144 at 10 fps, 1 s
std::string mpeg4Aac();             // MPEG-4 Part 2 video ('mp4v', 160x120 at 10 fps) + AAC mono 44.1 kHz, 2 s
std::string captionsMov();          // QuickTime movie with a CEA-608 caption track ('c608' entry) muxed
                                    // from tests/data/captions.scc, 3 s
std::string h264ColrPasp();         // H.264 with 'colr' nclx (BT.709, limited range) and 'pasp' 4:3
                                    // (16:9 display of 320x240), video only, 1 s
std::string taggedAtomicParsley();  // h264Aac() tagged by AtomicParsley (.m4v, moov first with
                                    // padding): title "Pilot", artist "The Cast", TV show "Kelvane
                                    // Show", season 2, episode 5, genre "Drama", media kind TV show,
                                    // rating "us-tv|TV-14|500|" (iTunEXTC), covr with a JPEG and a PNG
std::string taggedFfmpeg();         // h264Aac() stream-copied with ffmpeg -metadata: title "Ffmpeg
                                    // Title", artist "Ffmpeg Artist", album "Ffmpeg Album", genre
                                    // "Comedy", date "2021", comment "made by ffmpeg", track "3/9"
std::string handBrake();            // h264Aac() encoded by HandBrakeCLI, preset "Very Fast 480p30"
                                    // (.m4v: H.264 with colr/pasp, AAC stereo), 2 s
// Small images for cover-art tests.
std::string coverJpeg();  // 96x96 JPEG (testsrc)
std::string coverPng();   // 96x96 PNG (RGB)
std::string coverBmp();   // 32x32 BMP (24-bit)
std::string coverGif();   // 32x32 GIF
}  // namespace media

// Folder of hand-made fixture files under tests/data.
std::string dataDir();

// A fresh empty folder for one test, under the build folder (every call
// makes a new one).
std::string scratchDir();
// A path called `name` in a fresh scratch folder.
std::string scratchPath(const std::string& name);
// A copy of `source` called `name` in a fresh scratch folder.
std::string scratchCopy(const std::string& source, const std::string& name = "work.mp4");

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
void writeFile(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);
int64_t fileSize(const std::string& path);
// The file's inode number (a file replaced through a rename has another one);
// a test failure, and 0, when the file cannot be looked at.
uint64_t inodeOf(const std::string& path);
// Writes a big-endian 32-bit value into a file at an offset.
void patch32(const std::string& path, uint64_t offset, uint32_t value);

}  // namespace kelvane::test
