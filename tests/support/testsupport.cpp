/*
 * Makes media files by running command line tools, keeps them between runs, and gives tests the
 * file helpers and scratch folders to work on them. The recipe functions pass a name and a shell
 * command to fixture(), which returns the kept file when its stored recipe is the same text and
 * otherwise makes it under a file lock. Commands go through run(), which adds a time limit and
 * collects both outputs; runReadOnly() puts a cache of answers before it. Fixtures are shared
 * between tests and processes, so a test that changes a file should work on a scratchCopy().
 */
#include "testsupport.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kelvane::test {

namespace {

// A file that cannot be opened reads as empty text, so in fixture() a missing recipe file simply
// differs from the wanted recipe.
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

// Takes the running hash as an argument, so that several pieces can be chained into one value by
// passing each result to the next call. The product wraps modulo 2^64, as unsigned arithmetic
// does.
uint64_t fnv1a(uint64_t hash, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; i++) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

// The installed program a command starts (its first word, found on PATH):
// its path, size and modification time, so that a new version of the tool
// asks again.
std::string toolIdentity(const std::string& command) {
    // With no space in the command, find() gives npos and substr() takes all of it.
    const std::string name = command.substr(0, command.find(' '));
    const char* pathVariable = std::getenv("PATH");
    std::istringstream dirs(pathVariable ? pathVariable : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        struct stat st;
        const std::string candidate = dir + "/" + name;
        // The first regular file in PATH order wins; a folder of the same name is passed over. The
        // nanoseconds tell apart two installs within one second.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return candidate + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                   std::to_string(st.st_mtim.tv_nsec);
    }
    // Not found on PATH, as with a shell builtin: the bare name still gives a stable identity.
    return name;
}

}  // namespace

// Inside single quotes the shell takes each character literally except the quote itself, so that
// one closes the text, adds an escaped quote and opens it again: it's becomes 'it'\''s'. Quoting
// may be nested, as when run() quotes a command that already holds quoted paths.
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

// The process id and the counter together keep the output files of parallel processes and threads
// apart.
CommandResult run(const std::string& command, int timeoutSeconds) {
    static std::atomic<int> counter{0};
    std::string base = fs::temp_directory_path().string() + "/kelvane-cmd-" + std::to_string(getpid()) + "-" +
                       std::to_string(counter++);
    std::string outPath = base + ".out", errPath = base + ".err";
    // The command runs in a shell of its own under timeout(1), which stops it (and,
    // after five more seconds, kills it) when it takes too long. Its input is an empty
    // pipe, not /dev/null: HandBrakeCLI and ffmpeg read their input as keys ("p" pauses
    // HandBrakeCLI for good), and some sandboxes make /dev/null a plain file that holds
    // what other processes have just written to it.
    std::string full = ": | timeout -k 5 " + std::to_string(timeoutSeconds) + " /bin/sh -c " + quote(command) + " >" +
                       quote(outPath) + " 2>" + quote(errPath);
    CommandResult r;
    int rc = std::system(full.c_str());
    // The status of a pipeline is that of its last command, here timeout's, which passes on the
    // command's own status when it ends in time. If the shell could not be started or was ended by
    // a signal, r.status keeps its initial value.
    if (rc != -1 && WIFEXITED(rc)) r.status = WEXITSTATUS(rc);
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    // timeout reports 124 when the limit was reached and 137 (128 + 9) when the command had to be
    // killed. The note goes into the error text, so that a failure message shows the limit.
    if (r.status == 124 || r.status == 137)
        r.err += "\n[command stopped after " + std::to_string(timeoutSeconds) + " s: " + command + "]";
    return r;
}

// Answers a repeated command from a cache keyed by the command's text and the file's content, so
// the command must depend on nothing else that changes and must have no effects a caller needs.
// Answers about fixtures are kept on disk for later runs; those about other files last as long as
// the process.
CommandResult runReadOnly(const std::string& command, const std::string& path) {
    const std::string fixtures = KELVANE_FIXTURE_DIR "/";
    struct stat st;
    // A file counts as a fixture when it lies under the fixture folder and has the ".recipe" file
    // that fixture() writes beside it.
    const bool fixture = path.rfind(fixtures, 0) == 0 && ::stat((path + ".recipe").c_str(), &st) == 0;
    // Order matters: the stat() here refills `st`, which held the recipe file's data, before the
    // type and size are read from it. Files over 64 MiB, missing files and anything but regular
    // files go straight to run(), as does mediainfo on a file that is not a fixture.
    if ((!fixture && command.rfind("mediainfo ", 0) == 0) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > (int64_t(64) << 20))
        return run(command);
    const std::vector<uint8_t> bytes = readFile(path);
    // Only the answers on disk can outlive an update of the tool, so only their key includes its
    // identity.
    const std::string identity = fixture ? toolIdentity(command) : "";
    // Two 64-bit hashes with different starting values make a 128-bit key; the second start is the
    // first with its halves swapped.
    uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
    for (const std::string* part : {&command, &identity}) {
        // The + 1 hashes the string's closing zero byte too, which separates the parts: "ab" then
        // "c" does not give the same bytes as "a" then "bc".
        a = fnv1a(a, part->data(), part->size() + 1);
        b = fnv1a(b, part->data(), part->size() + 1);
    }
    a = fnv1a(a, bytes.data(), bytes.size());
    b = fnv1a(b ^ bytes.size(), bytes.data(), bytes.size());
    char key[40];
    // Two times 16 hex digits and the closing zero take 33 of the 40 bytes.
    std::snprintf(key, sizeof key, "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));

    if (!fixture) {
        static std::mutex mutex;
        static std::map<std::string, CommandResult> answers;
        {
            // The lock covers only the lookup and, further down, the insertion, not the command,
            // so threads do not wait for each other's tools. Two that miss at once both run it,
            // and emplace() keeps the first answer.
            std::lock_guard<std::mutex> lock(mutex);
            const auto known = answers.find(key);
            if (known != answers.end()) return known->second;
        }
        CommandResult r = run(command);
        // Failures are not kept, so the next call tries the command again.
        if (r.status == 0) {
            std::lock_guard<std::mutex> lock(mutex);
            answers.emplace(key, r);
        }
        return r;
    }

    // "<output bytes> <error bytes>\n", then both texts.
    const std::string dir = fixtures + "tool-answers";
    const std::string answer = dir + "/" + key;
    CommandResult r;
    // A missing answer becomes empty text, which has no header line and so falls through to
    // running the command.
    const std::vector<uint8_t> kept = fileExists(answer) ? readFile(answer) : std::vector<uint8_t>();
    const std::string text(kept.begin(), kept.end());
    size_t outSize = 0, errSize = 0;
    const size_t headerEnd = text.find('\n');
    // The two sizes must account for the file to the last byte, or the answer is ignored and made
    // again. "5 0\nhello" passes: the newline is at 3, and 3 + 1 + 5 + 0 is its size of 9.
    if (headerEnd != std::string::npos && std::sscanf(text.c_str(), "%zu %zu", &outSize, &errSize) == 2 &&
        headerEnd + 1 + outSize + errSize == text.size()) {
        // No status is stored, since only successful answers are written.
        r.status = 0;
        r.out = text.substr(headerEnd + 1, outSize);
        r.err = text.substr(headerEnd + 1 + outSize);
        return r;
    }
    r = run(command);
    if (r.status != 0) return r;
    std::filesystem::create_directories(dir);
    // Written under another name and then renamed, so that a reader in another process finds
    // either no answer or a whole one.
    const std::string temporary = answer + ".tmp-" + std::to_string(::getpid());
    writeFile(temporary, std::to_string(r.out.size()) + " " + std::to_string(r.err.size()) + "\n" + r.out + r.err);
    std::rename(temporary.c_str(), answer.c_str());
    return r;
}

// "command -v" is a shell builtin, which works here because run() hands its text to /bin/sh.
bool haveTool(const std::string& tool) { return run("command -v " + quote(tool)).status == 0; }

// Returns the path of an up-to-date file or throws, so callers need not check the result. Up to
// date means that the file exists and the recipe stored beside it is the same text; changing a
// recipe by one character therefore remakes the file, while the contents of the recipe's input
// files are not compared.
std::string fixture(const std::string& name, const std::string& recipe) {
    std::string dir = fixtureDir();
    std::string path = dir + "/" + name;
    std::string recipePath = path + ".recipe";
    auto upToDate = [&] { return fileExists(path) && slurp(recipePath) == recipe; };
    if (upToDate()) return path;

    // One maker at a time per fixture; the others wait and then find the file.
    std::string lockPath = path + ".lock";
    // The lock file stays in place after use. Each call opens it anew, so flock() also holds back
    // other threads of the same process, and O_CLOEXEC keeps the descriptor out of the commands
    // started meanwhile.
    int lock = ::open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0) throw std::runtime_error("cannot open " + lockPath);
    ::flock(lock, LOCK_EX);
    std::string failure;
    // Asked again under the lock, because another maker may have finished the file while this one
    // waited.
    if (!upToDate()) {
        std::remove(path.c_str());
        // In the same folder as the result, so that the rename stays within one file system. The
        // fixture's name comes last to keep its extension, from which some tools choose the
        // container.
        std::string tmp = dir + "/.tmp-" + std::to_string(getpid()) + "-" + name;
        std::string cmd = recipe;
        for (size_t at; (at = cmd.find("{out}")) != std::string::npos;) cmd.replace(at, 5, quote(tmp));
        constexpr int kLimit = 120;
        CommandResult r = run(cmd, kLimit);
        // A tool can exit with 0 and still write nothing, so the file itself is checked too.
        if (r.status != 0 || !fileExists(tmp) || fileSize(tmp) == 0) {
            std::string why;
            // 127 is the shell's status for a command it could not find.
            if (r.status == 127)
                why =
                    "a tool it needs is not installed (bash scripts/setup installs ffmpeg, atomicparsley, "
                    "handbrake-cli, mkvtoolnix and mediainfo)";
            else if (r.status == 124 || r.status == 137)
                why = "it took more than " + std::to_string(kLimit) + " s";
            else if (r.status != 0)
                why = "it exited with status " + std::to_string(r.status);
            else
                why = "it wrote no output";
            // Long error output is cut to its last 4000 bytes, where the cause of a failure
            // usually stands.
            failure = "fixture " + name + " could not be made: " + why + "\ncommand: " + cmd + "\n" +
                      (r.err.size() > 4000 ? "..." + r.err.substr(r.err.size() - 4000) : r.err);
            std::remove(tmp.c_str());
        } else {
            // The recipe is written only after the file is in place: if the process stops between
            // the two, the stored recipe does not match and the next call makes the file again.
            fs::rename(tmp, path);
            writeFile(recipePath, recipe);
        }
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    // The failure is reported only now, so that the lock is already released when the exception
    // leaves the function.
    if (!failure.empty()) {
        ADD_FAILURE() << failure;
        throw std::runtime_error(failure);
    }
    return path;
}

namespace media {

namespace {

// Common inputs of the recipes: lavfi test sources, so nothing outside the build is needed.
std::string video(int seconds, const std::string& size = "320x240", int rate = 25) {
    // Each of these pieces ends in a space, so that recipes can join them with "+" alone.
    return "-f lavfi -i testsrc=size=" + size + ":rate=" + std::to_string(rate) +
           ":duration=" + std::to_string(seconds) + " ";
}
std::string sine(int seconds, int rate = 48000) {
    return "-f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) +
           ":duration=" + std::to_string(seconds) + " ";
}
// These words are part of the recipes' text, so a change here makes the fixtures built from them
// be made again.
const std::string kFfmpeg = "ffmpeg -nostdin -v error -y ";
const std::string kH264 = "-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 25 ";

}  // namespace

std::string h264Aac() {
    return fixture("h264_aac.mp4",
                   "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 "
                   "-c:v libx264 -profile:v high -bf 2 -g 25 -pix_fmt yuv420p "
                   "-c:a aac -b:a 96k -ac 2 -shortest -f mp4 {out}");
}

// The encoding options are those of h264Aac(); +faststart has ffmpeg move the index (moov) in
// front of the media data.
std::string h264AacFaststart() {
    return fixture("h264_aac_faststart.mp4",
                   "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 "
                   "-c:v libx264 -profile:v high -bf 2 -g 25 -pix_fmt yuv420p "
                   "-c:a aac -b:a 96k -ac 2 -shortest -movflags +faststart -f mp4 {out}");
}

// B-frames are decoded in another order than they are shown, so this file needs composition
// offsets; its counterpart below, baseline without B-frames, does not.
std::string h264BFrames() {
    return fixture("h264_bframes.mp4", kFfmpeg + video(2) + kH264 + "-profile:v high -bf 2 -f mp4 {out}");
}

std::string h264NoBFrames() {
    return fixture("h264_no_bframes.mp4", kFfmpeg + video(2) + kH264 + "-profile:v baseline -bf 0 -f mp4 {out}");
}

// The expression gives each frame its start in ticks: frame 19 starts at 19, 20 at 20, 21 at 22,
// 34 at 48, 35 at 50 and 49 at 64. "-fps_mode vfr" keeps these uneven times instead of filling the
// gaps with repeated frames.
std::string h264Vfr() {
    // Frames 0-19 last one tick (1/25 s), 20-34 two ticks, 35-49 one tick again.
    return fixture("h264_vfr.mp4", kFfmpeg + video(2) +
                                       "-vf \"setpts='if(lt(N,20),N,if(lt(N,35),20+(N-20)*2,50+(N-35)))/25/TB'\" "
                                       "-fps_mode vfr " +
                                       kH264 + "-bf 0 -f mp4 {out}");
}

// empty_moov writes a header without samples, and frag_keyframe starts a fragment at each key
// frame, which -g 25 brings at least once a second.
std::string fragmented() {
    return fixture("fragmented.mp4", kFfmpeg + video(2) + sine(2) + kH264 +
                                         "-c:a aac -b:a 96k -ac 2 -movflags frag_keyframe+empty_moov -f mp4 {out}");
}

std::string quickTimeMov() {
    return fixture("h264_aac.mov", kFfmpeg + video(2) + sine(2) + kH264 + "-c:a aac -b:a 96k -ac 2 -f mov {out}");
}

std::string aacM4a() { return fixture("aac.m4a", kFfmpeg + sine(2, 44100) + "-c:a aac -b:a 64k -ac 2 -f ipod {out}"); }

std::string ac3Mp4() {
    return fixture("h264_ac3.mp4", kFfmpeg + video(2) + sine(2) + kH264 + "-c:a ac3 -ac 6 -b:a 384k -f mp4 {out}");
}

std::string alacM4a() {
    return fixture("alac.m4a", kFfmpeg + sine(2, 44100) + "-c:a alac -sample_fmt s16p -f ipod {out}");
}

// The inputs are numbered in the order they stand: picture 0, sound 1, subtitles 2. Changing that
// order means changing the -map words with it.
std::string movText() {
    return fixture("mov_text.mp4", kFfmpeg + video(2) + sine(2) + "-i " + quote(dataDir() + "/subtitles.srt") +
                                       " -map 0 -map 1 -map 2 " + kH264 +
                                       "-c:a aac -b:a 96k -ac 2 -c:s mov_text "
                                       "-metadata:s:s:0 language=eng -f mp4 {out}");
}

std::string movTextOnly() {
    return fixture("mov_text_only.mp4",
                   kFfmpeg + "-i " + quote(dataDir() + "/short_subtitles.srt") + " -c:s mov_text -f mp4 {out}");
}

// Input 2 is a metadata text without streams, so it is named by -map_metadata and -map_chapters
// and not by a plain -map.
std::string chapters() {
    return fixture("chapters.mp4", kFfmpeg + video(3) + sine(3) + "-i " + quote(dataDir() + "/chapters.ffmeta") +
                                       " -map 0 -map 1 -map_metadata 2 -map_chapters 2 " + kH264 +
                                       "-c:a aac -b:a 96k -ac 2 -f mp4 {out}");
}

std::string mpeg4Part2() { return fixture("mp4v.mp4", kFfmpeg + video(2) + "-c:v mpeg4 -q:v 5 -g 25 -f mp4 {out}"); }

std::string mjpegMov() {
    return fixture("mjpeg.mov", kFfmpeg + video(1, "160x120", 10) + "-c:v mjpeg -q:v 5 -f mov {out}");
}

std::string mjpegMp4() {
    return fixture("mjpeg.mp4", kFfmpeg + video(1, "160x120", 10) + "-c:v mjpeg -q:v 5 -f mp4 {out}");
}

// With no -f, ffmpeg takes the container from the .3gp ending, which the temporary name in
// fixture() keeps. 176x144 is one of the few picture sizes H.263 allows.
std::string h263ThreeGp() {
    return fixture("h263.3gp", "ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=10 -t 1 -c:v h263 {out}");
}

std::string mpeg4Aac() {
    return fixture("mpeg4_aac.mp4",
                   kFfmpeg + video(2, "160x120", 10) + sine(2, 44100) + "-c:v mpeg4 -c:a aac -b:a 64k -f mp4 {out}");
}

// A 320x240 picture is 4:3, so showing it at 16:9 gives pixels of 4:3 (16/9 divided by 4/3), which
// is what the pixel aspect then records.
std::string h264ColrPasp() {
    return fixture("h264_colr_pasp.mp4",
                   kFfmpeg + video(1) + kH264 +
                       "-color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv "
                       "-aspect 16:9 -f mp4 {out}");
}

// The source and both covers are made before this fixture's own lock is taken, so no lock is held
// while waiting for another.
std::string taggedAtomicParsley() {
    std::string source = h264Aac(), jpeg = coverJpeg(), png = coverPng();
    // AtomicParsley prints its progress on standard output; only failures matter.
    return fixture("tagged_atomicparsley.m4v",
                   "AtomicParsley " + quote(source) +
                       " --title Pilot --artist 'The Cast' --TVShowName 'Kelvane Show' --TVSeasonNum 2"
                       " --TVEpisodeNum 5 --genre Drama --stik 'TV Show' --contentRating TV-14"
                       " --artwork " +
                       quote(jpeg) + " --artwork " + quote(png) + " -o {out} >/dev/null");
}

// "-c copy" takes the streams over without encoding them again, so the picture and sound data are
// those of h264Aac() and the tags are what differs.
std::string taggedFfmpeg() {
    std::string source = h264Aac();
    return fixture("tagged_ffmpeg.mp4", kFfmpeg + "-i " + quote(source) +
                                            " -map 0 -c copy -metadata title='Ffmpeg Title'"
                                            " -metadata artist='Ffmpeg Artist' -metadata album='Ffmpeg Album'"
                                            " -metadata genre=Comedy -metadata date=2021"
                                            " -metadata comment='made by ffmpeg' -metadata track=3/9 -f mp4 {out}");
}

std::string handBrake() {
    std::string source = h264Aac();
    // HandBrake chooses the container from the extension (.m4v); its log goes to stderr.
    return fixture("handbrake.m4v",
                   "HandBrakeCLI -i " + quote(source) + " -o {out} --preset 'Very Fast 480p30' >/dev/null");
}

std::string coverJpeg() {
    return fixture("cover.jpg", kFfmpeg + "-f lavfi -i testsrc=size=96x96:rate=1 -frames:v 1 -f image2 {out}");
}

std::string coverPng() {
    return fixture("cover.png", kFfmpeg +
                                    "-f lavfi -i testsrc=size=96x96:rate=1 -frames:v 1 -pix_fmt rgb24 "
                                    "-f image2 {out}");
}

std::string coverBmp() {
    return fixture("cover.bmp", kFfmpeg +
                                    "-f lavfi -i testsrc=size=32x32:rate=1 -frames:v 1 -pix_fmt bgr24 "
                                    "-f image2 {out}");
}

// The captions are copied, not converted, so the track holds the caption data as read from the
// .scc file.
std::string captionsMov() {
    return fixture("captions_c608.mov",
                   "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=3 -i " +
                       quote(dataDir() + "/captions.scc") +
                       " -map 0 -map 1 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:s copy -f mov {out}");
}

std::string coverGif() {
    return fixture("cover.gif", kFfmpeg + "-f lavfi -i testsrc=size=32x32:rate=1 -frames:v 1 -f gif {out}");
}

}  // namespace media

std::string dataDir() { return KELVANE_TEST_DATA_DIR; }

// Each call makes a new, empty folder, named after the running test, or "scratch" when none runs.
std::string scratchDir() {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
    for (char& c : name)
        if (c == '/') c = '_';
    std::string dir = std::string(KELVANE_FIXTURE_DIR) + "/../scratch/" + name + "-" + std::to_string(getpid()) + "-" +
                      std::to_string(counter++);
    // An earlier process may have had the same id and left its folder behind, so it is emptied
    // first. canonical() comes last because it needs an existing path; it takes out the "..".
    fs::remove_all(dir);
    fs::create_directories(dir);
    return fs::canonical(dir).string();
}

// A file that cannot be opened gives an empty vector, the same as an empty file; where the
// difference matters, ask fileExists() or fileSize().
std::vector<uint8_t> readFile(const std::string& path) {
    // Straight into the vector, sized from the file: no stream buffer that
    // grows by doubling and no copy byte by byte (some tests read a file in
    // each of thousands of steps).
    std::vector<uint8_t> bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.resize(size_t(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted read has moved nothing and is simply repeated; 0 (the end) or another
        // error ends the loop with what was read so far.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    // Drops the unused zero bytes if the file became shorter after its size was asked.
    bytes.resize(done);
    // What the file holds beyond the size it had (or all of it, when it told none).
    uint8_t more[16384];
    for (;;) {
        const ssize_t n = ::read(fd, more, sizeof more);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.insert(bytes.end(), more, more + n);
    }
    ::close(fd);
    return bytes;
}

// An existing file is emptied and refilled in place, so it keeps its inode and permissions.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// True for folders as well, and false for a symbolic link whose target is gone, since stat()
// follows links.
bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// -1 for a file that cannot be examined keeps it apart from an empty one, which gives 0.
int64_t fileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return st.st_size;
}

// A failed stat() is reported as a test failure but does not end the test; the caller goes on with
// 0.
uint64_t inodeOf(const std::string& path) {
    struct stat st;
    const int status = ::stat(path.c_str(), &st);
    EXPECT_EQ(status, 0) << path;
    return status == 0 ? st.st_ino : 0;
}

// Two calls with the same name give two different paths, because each makes its own folder; keep
// the result to use the file again.
std::string scratchPath(const std::string& name) { return scratchDir() + "/" + name; }

// Only the bytes are copied, not the times or permissions, so the copy can be changed while the
// source stays as it was.
std::string scratchCopy(const std::string& source, const std::string& name) {
    const std::string path = scratchPath(name);
    writeFile(path, readFile(source));
    return path;
}

// Overwrites four bytes with the highest first, the order MP4 uses for its numbers: 0x01020304 is
// written as 01 02 03 04, by shifts of 24, 16, 8 and 0. The size does not change, and an offset
// too near the end makes at() throw before anything is written back.
void patch32(const std::string& path, uint64_t offset, uint32_t value) {
    std::vector<uint8_t> bytes = readFile(path);
    for (int i = 0; i < 4; i++) bytes.at(offset + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
    writeFile(path, bytes);
}

}  // namespace kelvane::test
