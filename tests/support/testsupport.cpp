#include "testsupport.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kelvane::test {

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string fixtureDir() {
    std::string dir = KELVANE_FIXTURE_DIR;
    fs::create_directories(dir);
    return dir;
}

}  // namespace

std::string quote(const std::string& text) {
    std::string q = "'";
    for (char c : text) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    q += "'";
    return q;
}

CommandResult run(const std::string& command) {
    static std::atomic<int> counter{0};
    std::string base = fs::temp_directory_path().string() + "/kelvane-cmd-" + std::to_string(getpid()) +
                       "-" + std::to_string(counter++);
    std::string outPath = base + ".out", errPath = base + ".err";
    std::string full = "( " + command + " ) >" + quote(outPath) + " 2>" + quote(errPath) + " </dev/null";
    CommandResult r;
    int rc = std::system(full.c_str());
    if (rc != -1 && WIFEXITED(rc))
        r.status = WEXITSTATUS(rc);
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return r;
}

bool haveTool(const std::string& tool) {
    return run("command -v " + quote(tool)).status == 0;
}

std::string fixture(const std::string& name, const std::string& recipe) {
    std::string dir = fixtureDir();
    std::string path = dir + "/" + name;
    if (fileExists(path))
        return path;

    // One maker at a time per fixture; the others wait and then find the file.
    std::string lockPath = path + ".lock";
    int lock = ::open(lockPath.c_str(), O_CREAT | O_RDWR, 0644);
    if (lock < 0)
        throw std::runtime_error("cannot open " + lockPath);
    ::flock(lock, LOCK_EX);
    if (!fileExists(path)) {
        std::string ext = fs::path(name).extension().string();
        std::string tmp = dir + "/.tmp-" + std::to_string(getpid()) + "-" + name;
        std::string cmd = recipe;
        for (size_t at; (at = cmd.find("{out}")) != std::string::npos;)
            cmd.replace(at, 5, quote(tmp));
        CommandResult r = run(cmd);
        if (r.status != 0 || !fileExists(tmp)) {
            std::remove(tmp.c_str());
            ::flock(lock, LOCK_UN);
            ::close(lock);
            ADD_FAILURE() << "fixture " << name << " could not be made: " << cmd << "\n" << r.err;
            throw std::runtime_error("fixture " + name + " could not be made");
        }
        fs::rename(tmp, path);
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return path;
}

namespace media {

std::string h264Aac() {
    return fixture("h264_aac.mp4",
                   "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 "
                   "-c:v libx264 -profile:v high -bf 2 -g 25 -pix_fmt yuv420p "
                   "-c:a aac -b:a 96k -ac 2 -shortest -f mp4 {out}");
}

std::string h264AacFaststart() {
    return fixture("h264_aac_faststart.mp4",
                   "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 "
                   "-c:v libx264 -profile:v high -bf 2 -g 25 -pix_fmt yuv420p "
                   "-c:a aac -b:a 96k -ac 2 -shortest -movflags +faststart -f mp4 {out}");
}

}  // namespace media

std::string dataDir() { return KELVANE_TEST_DATA_DIR; }

std::string scratchDir() {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
    for (char& c : name)
        if (c == '/')
            c = '_';
    std::string dir = std::string(KELVANE_FIXTURE_DIR) + "/../scratch/" + name + "-" + std::to_string(getpid()) +
                      "-" + std::to_string(counter++);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return fs::canonical(dir).string();
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::string s = slurp(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

int64_t fileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return st.st_size;
}

}  // namespace kelvane::test
