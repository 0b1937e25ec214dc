// Helpers shared by the tests: running the independent tools, media fixtures
// made at test time and cached in the build folder, and scratch files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::test {

struct CommandResult {
    int status = -1;       // exit status, or -1 when the command could not run
    std::string out;       // standard output
    std::string err;       // standard error
};

// Runs `command` through /bin/sh and captures both output streams.
CommandResult run(const std::string& command);

// Quotes a text for the shell.
std::string quote(const std::string& text);

// True when `tool` is on the PATH.
bool haveTool(const std::string& tool);

// Returns the path of a media fixture called `name` (for example "h264_aac.mp4"),
// made by `recipe` the first time it is asked for in this build folder. The recipe
// is a shell command in which "{out}" stands for the file to write (quoted already).
// Concurrent test processes wait for each other; a failed recipe fails the test.
std::string fixture(const std::string& name, const std::string& recipe);

// Well-known fixtures, a few seconds long, shared by many tests.
namespace media {
std::string h264Aac();          // H.264 (High, B-frames) + AAC stereo, moov last, 2 s
std::string h264AacFaststart(); // the same with moov first
}

// Folder of hand-made fixture files under tests/data.
std::string dataDir();

// A fresh empty folder for one test, under the build folder.
std::string scratchDir();

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
void writeFile(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);
int64_t fileSize(const std::string& path);

}  // namespace kelvane::test
