// Kelvane_Zorv_Muxer: builds one MP4 file from the first plain video track of
// the "-video" file and every other track and the tags of the "-source" file,
// optionally optimizes it (movie header first), and reports on standard error
// in the line protocol the application reads: "Muxing:Started", "Muxing:N%",
// "Optimizing:N%", "Muxing:Complete". Usage, "Invalid input parameter: ..."
// and "Error:..." lines go to standard output, and nothing else does: the MP4
// library's log lines, like every warning of the tool, go to standard error.
//
// Exit status 255 without arguments and for every failure; 0 otherwise, also
// after an option the tool does not know and when the command line names no
// input (only "-optimize" of an existing destination). A value option given
// as the last argument has no value: it counts as not given (so "-dest" alone
// leaves no destination, and a mux without one fails with an "Error:" line).
// The arguments are never read past their end.
//
// A mux never passes for finished when an input gave nothing: an input that
// is named but missing or unreadable, that is not a regular file (a folder, a
// FIFO, a device: links to a regular file count as one), that no importer
// reads, or that gives none of the tracks asked of it (the video file's first
// video track, which must be one the tool can carry; of a source that holds
// tracks besides video and chapters, at least one of them) ends the run with
// an "Error:" line naming the file and the reason, before the destination is
// touched; so does a source without any track. A source with nothing besides
// video (a silent film) loses nothing and gives its tags and chapters. A
// source track the tool cannot carry is left out with a "Skipping track" line
// on standard error while the others are muxed; a tag text of the source too
// long to keep is shortened with a line on standard error that says so. A
// source with a picture of its own is a transcode of the video file's film:
// the kept picture starts with its key frame and shows where the transcode
// shows it (placePicture below).
//
// The destination is replaced only by a finished file (see VXFile.h). SIGTERM
// and SIGINT (the application's Stop) end the tool wherever it waits. Before
// the destination's temporary files are made, they end it at once: there is
// nothing to clean up. While a file is written they raise a flag that the
// muxer checks at its next sample, and make standard output and error (when
// they are pipes) non-blocking, so that a reader who stopped reading cannot
// hold the tool up; the write then fails, its temporary files are removed,
// and the tool ends by the same signal. An optimization stops at its next
// step (every megabyte or so of its copy), as does a long subtitle cue's
// sample inside it. A stop that comes while the finished file is flushed,
// before it takes the destination's place, is obeyed there (the destination
// untouched); once the rename is decided, the run completes and says so
// ("Muxing:Complete", status 0), whenever the stop came. Before writing, the
// tool removes the temporary files of its destination that tools no longer
// running left. SIGXFSZ is ignored: a write past the file size limit fails
// with "File too large." like any write the destination refuses.
#include "VXAudioTrack.h"
#include "VXChapterTrack.h"
#include "VXFile.h"
#include "VXFileImporter.h"
#include "VXVideoTrack.h"
#include "VXMuxer.h"
#include "VXToolParts.h"
#include "toolParts.h"
#include "fileReplacement.h"
#include "trackUtilities.h"
#include "trackFormats.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

using namespace kelvane::muxer;

namespace {

void print_help() {
    std::printf("usage:\n");
    std::printf("\t\t -dest <destination file> \n");
    std::printf("\t\t -source <source file> \n");
    std::printf("\t\t -video <video file> \n");
    std::printf("\t\t -optimize Optimize \n");
    std::printf("\n");
}

void printProgress(const char* prefix, double value) {
    std::fprintf(stderr, "%s%.0f%%\n", prefix, value);
    std::fflush(stderr);
}

// Prints the muxing progress as "Muxing:" lines: the muxer's own share of the
// run (0 to 100, never going back, however many files it reads side by side).
// When the write goes on to optimize, the lines take the "Optimizing:" prefix
// and show the optimization's values.
class PrintProgress : public VXFileDelegate {
public:
    explicit PrintProgress(std::string type) : type_(std::move(type)) {}
    void progressStatus(double value) override { printProgress(type_.c_str(), value); }
    void optimizationStarted() override { type_ = "Optimizing:"; }

private:
    std::string type_;
};

class OptimizeProgress : public VXFileDelegate {
public:
    explicit OptimizeProgress(std::string type) : type_(std::move(type)) {}
    void progressStatus(double value) override { printProgress(type_.c_str(), value); }

private:
    std::string type_;
};

struct Options {
    std::optional<std::string> source, video, dest;
    bool optimize = false;
};

int fail(const std::string& text) {
    std::printf("Error:%s\n", text.c_str());
    std::fflush(stdout);
    return 255;
}

// Why a track cannot be muxed, or none when it can: the muxer's own answer
// (whyMuxerCannotCarry) over the importer's codec configuration and the
// tool's converters. A track is asked before it is added, so a track marked
// for conversion is the one whose format is on the convert list.
std::optional<std::string> whyNotMuxable(VXFileImporter& importer, VXTrack& track) {
    return whyMuxerCannotCarry(track, importer.magicCookieForTrack(track), toolParts().converters);
}

// The library's log: each message as one whole line on standard error, so
// that a line from a reader thread never splits a progress line.
extern "C" void logToStandardError(MP4LogLevel, const char* format, va_list arguments) {
    try {
        va_list measure;
        va_copy(measure, arguments);
        const int length = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        if (length < 0) return;
        std::string line(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(line.data(), line.size(), format, arguments);
        line.back() = '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
    } catch (...) {
        // A message that cannot be formatted is not worth a failed run.
    }
}

// The Stop of the application: the signal's number once one came. While a
// file is written, the handler only stores flags (the run notices them and
// cleans up); before, it ends the tool at once.
volatile std::sig_atomic_t stopSignal = 0;
std::atomic<VXFile*> runningFile{nullptr};
static_assert(std::atomic<VXFile*>::is_always_lock_free);

// Makes `fd` non-blocking when it is a pipe or a FIFO: a reader who stopped
// reading must not hold up a tool that was told to stop. (Only calls that are
// safe in a signal handler.)
void neverBlockOn(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

extern "C" void onStopSignal(int signal) {
    stopSignal = signal;
    VXFile* file = runningFile.load();
    if (!file) {
        // Nothing of the destination exists yet: end now, wherever the tool
        // waits (an input's open, a full pipe). The signal, raised again with
        // its default action, is taken as this handler returns.
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
        ::raise(signal);
        return;
    }
    file->cancel();
    neverBlockOn(STDOUT_FILENO);
    neverBlockOn(STDERR_FILENO);
}

void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Not restarted: a call the signal cuts short fails with EINTR, so that a
    // run that waits (in a pipe's write, say) finds out at once, also where
    // the handler itself runs only once that call returned; the run is being
    // stopped then, and every failure of it leads to the same end.
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// While a model is written, a stop signal cancels it.
class RunningFile {
public:
    explicit RunningFile(VXFile& file) {
        runningFile.store(&file);
        if (stopSignal) file.cancel();
    }
    ~RunningFile() { runningFile.store(nullptr); }
    RunningFile(const RunningFile&) = delete;
    RunningFile& operator=(const RunningFile&) = delete;
};

// Why an input named on the command line cannot be read, or none. Only a
// regular file (or a link to one) is read: the open does not wait, so a FIFO
// nobody writes is refused instead of holding the tool up.
std::optional<std::string> unreadable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::string("the file cannot be opened (") + std::strerror(errno) + ").";
    struct stat info {};
    const bool looked = ::fstat(fd, &info) == 0;
    const int why = errno;
    ::close(fd);
    if (!looked) return std::string("the file cannot be looked at (") + std::strerror(why) + ").";
    if (S_ISREG(info.st_mode)) return std::nullopt;
    return std::string("it is ") + kindOf(info.st_mode) + ", not a media file.";
}

int failInput(const std::string& path, const std::string& why) { return fail(path + ": " + why); }

// Whether two paths name one file (by device and inode, so links and other
// spellings of a path count too); false when either cannot be looked at.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {
    }, second{};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The importer of an input, or an "Error:" line naming it and the reason.
std::shared_ptr<VXFileImporter> openInput(const std::string& path, int* status) {
    std::optional<VXError> error;
    std::shared_ptr<VXFileImporter> importer = VXFileImporter::create(path, &error);
    if (importer) return importer;
    if (!VXFileImporter::canImport(path))
        *status = failInput(path, "the tool reads no files of this kind (by its extension).");
    else if (error)
        *status = failInput(path, error->description + (error->suggestion ? " " + *error->suggestion : std::string()));
    else
        *status = failInput(path, "the file cannot be read.");
    return nullptr;
}

// The picture of the "-video" file kept in place of the picture of a "-source"
// transcoded from its film: it starts with its first key frame, which shows
// where the transcode shows the same frame, as their content tells
// (VXToolParts.h, VXPicturePlace); where it does not tell it, the picture
// keeps the place its times give it, and a line says so. A source without a
// picture (the sound of another file) is no transcode of the film: the
// picture stays as its importer places it.
void placePicture(VXTrack& picture, const std::string& videoPath, const VXFileImporter& source,
                  const std::string& sourcePath) {
    const auto& tracks = source.tracksArray();
    if (std::none_of(tracks.begin(), tracks.end(), [](const auto& track) { return isPlainVideoTrack(*track); })) return;
    VXPicturePlace place;
    if (const auto& find = toolParts().placePicture)
        place = find(videoPath, sourcePath);
    else
        place.why = "the tool cannot compare them";
    picture.setPicturePlacement(VXPicturePlacement{place.keyFrameAt});
    if (!place.keyFrameAt)
        std::fprintf(stderr,
                     "Warning: %s: where its picture lies against %s could not be found from their content (%s): "
                     "the picture keeps the place its times give it.\n",
                     videoPath.c_str(), sourcePath.c_str(), place.why.c_str());
}

// Muxes the chosen tracks into the destination, optimized when asked (the
// muxed file then goes straight from a temporary file into the optimization,
// with one flush at the end); 0, or 255 after an "Error:" line. When "-video"
// and "-source" name the same file, one importer reads it for both.
int mux(const Options& options) {
    for (const auto* input : {&options.video, &options.source})
        if (!*input)
            return fail(std::string("no -") + (input == &options.video ? "video" : "source") +
                        " file was given; a mux takes both.");
    for (const std::string& path : {*options.video, *options.source})
        if (const auto why = unreadable(path)) return failInput(path, *why);

    std::fprintf(stderr, "Muxing:Started\n");
    std::fflush(stderr);
    PrintProgress printer("Muxing:");
    VXFile mp4File(&printer);
    int status = 0;

    std::shared_ptr<VXFileImporter> videoImporter = openInput(*options.video, &status);
    if (!videoImporter) return status;
    const auto& videoTracks = videoImporter->tracksArray();
    const auto video = std::find_if(videoTracks.begin(), videoTracks.end(),
                                    [](const auto& track) { return isPlainVideoTrack(*track); });
    if (video == videoTracks.end()) return failInput(*options.video, "it holds no video track that the tool can mux.");
    if (const auto why = whyNotMuxable(*videoImporter, **video))
        return failInput(*options.video, "its video track (" + (*video)->format() + ") cannot be muxed: " + *why);
    mp4File.addTrack(*video, videoImporter);

    // One file named twice is read once: its importer serves both.
    std::shared_ptr<VXFileImporter> sourceImporter =
        sameFile(*options.video, *options.source) ? videoImporter : openInput(*options.source, &status);
    if (!sourceImporter) return status;
    std::size_t taken = 0, skipped = 0;
    for (const auto& track : sourceImporter->tracksArray()) {
        if (isPlainVideoTrack(*track)) continue;
        if (const auto why = whyNotMuxable(*sourceImporter, *track)) {
            std::fprintf(stderr, "Skipping %s of %s: %s\n", sourceImporter->trackName(*track).c_str(),
                         options.source->c_str(), why->c_str());
            ++skipped;
            continue;
        }
        mp4File.addTrack(track, sourceImporter);
        // Chapters alone are not what a source is for.
        if (track->kind() != VXTrackKind::chapter) ++taken;
    }
    // Only a source that had something else to give and gave none of it is
    // refused; one with nothing besides video (a silent film) loses nothing.
    // One without any track (a raw stream in which nothing was found) gives nothing.
    if (sourceImporter->tracksArray().empty()) return failInput(*options.source, "it holds no track.");
    if (taken == 0 && skipped) return failInput(*options.source, "none of its tracks can be muxed.");
    // A destination that cannot be written is refused before the films are compared.
    if (options.dest)
        if (const auto why = whyNotReplaceable(*options.dest)) return fail(*why);
    if (sourceImporter != videoImporter) placePicture(**video, *options.video, *sourceImporter, *options.source);
    if (std::shared_ptr<VXMetadata> tags = sourceImporter->metadata()) {
        for (const VXShortenedText& text : tags->shortenedTexts)
            std::fprintf(stderr, "Shortened tag \"%s\" of %s: %llu bytes, of which the first %llu are kept.\n",
                         text.tag.c_str(), options.source->c_str(), static_cast<unsigned long long>(text.bytes),
                         static_cast<unsigned long long>(text.kept));
        mp4File.metadata().mergeMetadata(*tags);
    }

    // From here on the destination's temporary files may exist: a stop cleans up.
    RunningFile running(mp4File);
    if (options.dest) removeStaleTemporaries(*options.dest);
    std::optional<VXError> error;
    const VXWriteAttributes attributes = {{VXCreate64BitData, true}, {VXWriteOptimized, options.optimize}};
    if (!mp4File.writeToUrl(options.dest.value_or(std::string()), attributes, &error))
        return fail(error ? error->description : "the mp4 file could not be written.");
    return 0;
}

int optimize(const Options& options) {
    OptimizeProgress printer("Optimizing:");
    // A destination that was never given or is not there is not opened, nor
    // one that is not a regular file (a FIFO would hold the open up).
    struct stat info {};
    if (!options.dest || ::stat(options.dest->c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return fail("the mp4 file could not be opened.\n");
    std::unique_ptr<VXFile> file = VXFile::openExistingFile(*options.dest, &printer);
    if (!file) return fail("the mp4 file could not be opened.\n");
    RunningFile running(*file);
    removeStaleTemporaries(*options.dest);
    std::optional<VXError> error;
    if (!file->optimize(&error)) return fail(error ? error->description : "the mp4 file could not be optimized.");
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        print_help();
        return 255;
    }
    Options options;
    for (int i = 1; i < argc;) {
        const std::string_view argument = argv[i];
        if (argument.empty() || argument[0] != '-') break;
        const std::string_view name = argument.substr(1);
        std::optional<std::string>* value = nullptr;
        if (name == "source")
            value = &options.source;
        else if (name == "video")
            value = &options.video;
        else if (name == "dest" || name == "destination")
            value = &options.dest;
        if (value) {
            if (i + 1 >= argc) break;  // no value: the option counts as not given
            *value = argv[i + 1];
            i += 2;
        } else if (name == "optimize") {
            options.optimize = true;
            ++i;
        } else if (name == "srt") {
            ++i;
        } else {
            std::printf("Invalid input parameter: %s\n", std::string(name).c_str());
            print_help();
            return 0;
        }
    }

    // Buffers of a megabyte or more come from the system and go back to it
    // when freed, so that what the tool holds is what its bounds allow
    // (VXMuxer.h), not what the allocator keeps of the largest buffers freed
    // (it would otherwise serve every buffer below the largest freed from
    // memory it never hands back: PCM frames of 31 MiB that a converter
    // decodes and drops, among video frames of 3.9 MiB, peaked at 112 MB
    // instead of 84). The system then maps every page of such a buffer anew
    // as it is first filled, so the buffers that carry frames of megabytes
    // are made once, not at every frame: the reader reads frames into the
    // buffers of the samples written (VXThreadedImporter.h), and the
    // Matroska stream and the library keep their own.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    MP4SetLogCallback(logToStandardError);
    installToolPartsFromModule();
    catchStopSignals();
    // A write past the file size limit fails (EFBIG) and is told like any
    // other refused write, instead of the signal ending the tool by default
    // with its temporary file left.
    std::signal(SIGXFSZ, SIG_IGN);
    // Only a command line without inputs is a plain optimization.
    const bool muxing = options.source || options.video;
    int status = 0;
    try {
        if (muxing)
            status = mux(options);
        else if (options.optimize)
            status = optimize(options);
    } catch (const VXError& error) {
        // A failure no interface below took as a value still ends with its line.
        status = fail(error.description);
    }
    // A run whose file took the destination's place completed, whenever the
    // stop came: the rename is decided only when none came before it.
    if (const int signal = stopSignal; signal && status != 0) {
        // Everything is cleaned up: end the way the signal would have.
        std::fflush(stdout);
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return 255;
    }
    if (status) return status;
    std::fprintf(stderr, "Muxing:Complete\n");
    return 0;
}
