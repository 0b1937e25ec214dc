// Kelvane_Zorv_Muxer: builds one MP4 file from the first plain video track of
// the "-video" file and every other track and the tags of the "-source" file,
// optionally optimizes it (movie header first), and reports on standard error
// in the line protocol the application reads: "Muxing:Started", "Muxing:N%",
// "Optimizing:N%", "Muxing:Complete". Usage, "Invalid input parameter: ..."
// and "Error:..." lines go to standard output.
//
// Exit status 255 without arguments and for every failure after
// "Muxing:Started" or during the optimization; 0 otherwise, also after an
// option the tool does not know and when nothing was muxed. A value option
// given as the last argument has no value: it counts as not given (so
// "-dest" alone leaves no destination, and a mux without one fails with an
// "Error:" line). The arguments are never read past their end.
#include "VXFile.h"
#include "VXFileImporter.h"
#include "VXVideoTrack.h"

#include <cstdio>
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

// Prints the muxing progress. Each importer reports from 0 to its share; the
// second importer's values start over, so once a value drops the rest are
// shown 50 higher.
class PrintProgress : public VXFileDelegate {
public:
    explicit PrintProgress(std::string type) : type_(std::move(type)) {}
    void progressStatus(double value) override {
        if (value < prev_) base_ = 50;
        prev_ = value;
        printProgress(type_.c_str(), value + base_);
    }

private:
    std::string type_;
    double prev_ = 0;
    double base_ = 0;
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

bool exists(const std::optional<std::string>& path) {
    std::error_code ignored;
    return path && std::filesystem::exists(std::filesystem::symlink_status(*path, ignored));
}

int fail(const std::string& text) {
    std::printf("Error:%s\n", text.c_str());
    std::fflush(stdout);
    return 255;
}

// Muxes the chosen tracks into the destination; 0, or 255 after an "Error:" line.
int mux(const Options& options) {
    std::fprintf(stderr, "Muxing:Started\n");
    std::fflush(stderr);
    PrintProgress printer("Muxing:");
    VXFile mp4File(&printer);
    std::optional<VXError> error;

    std::shared_ptr<VXFileImporter> videoImporter = VXFileImporter::create(*options.video, &error);
    if (videoImporter)
        for (const auto& track : videoImporter->tracksArray())
            if (isPlainVideoTrack(*track)) {
                mp4File.addTrack(track, videoImporter);
                break;
            }

    std::shared_ptr<VXFileImporter> sourceImporter = VXFileImporter::create(*options.source, &error);
    if (sourceImporter) {
        for (const auto& track : sourceImporter->tracksArray())
            if (!isPlainVideoTrack(*track)) mp4File.addTrack(track, sourceImporter);
        if (std::shared_ptr<VXMetadata> tags = sourceImporter->metadata()) mp4File.metadata().mergeMetadata(*tags);
    }

    // An importer that could not read its file only contributes nothing.
    error.reset();
    const VXWriteAttributes attributes = {{VXCreate64BitData, true}};
    if (!mp4File.writeToUrl(options.dest.value_or(std::string()), attributes, &error))
        return fail(error ? error->description : "the mp4 file could not be written.");
    return 0;
}

int optimize(const Options& options) {
    OptimizeProgress printer("Optimizing:");
    // A destination that was never given is not looked for.
    std::unique_ptr<VXFile> file = options.dest ? VXFile::openExistingFile(*options.dest, &printer) : nullptr;
    if (!file) return fail("the mp4 file could not be opened.\n");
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

    if (exists(options.source) && exists(options.video))
        if (const int status = mux(options)) return status;
    if (options.optimize)
        if (const int status = optimize(options)) return status;
    std::fprintf(stderr, "Muxing:Complete\n");
    return 0;
}
