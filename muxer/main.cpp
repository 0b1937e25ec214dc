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
#include "VXAudioTrack.h"
#include "VXFile.h"
#include "VXFileImporter.h"
#include "VXVideoTrack.h"
#include "converters/QXAudioConverter.h"
#include "trackUtilities.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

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
// shown 50 higher. When the write goes on to optimize, the optimization's
// values follow as they come.
class PrintProgress : public VXFileDelegate {
public:
    explicit PrintProgress(std::string type) : type_(std::move(type)) {}
    void progressStatus(double value) override {
        if (value < prev_ && !optimizing_) base_ = 50;
        prev_ = value;
        printProgress(type_.c_str(), value + base_);
    }
    void optimizationStarted() override {
        type_ = "Optimizing:";
        base_ = 0;
        optimizing_ = true;
    }

private:
    std::string type_;
    double prev_ = 0;
    double base_ = 0;
    bool optimizing_ = false;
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

// Whether a source track can be muxed, else a line on standard error and the
// track is left out, so that the others are still muxed: a format the muxer has
// no output track for (a codec id the importer does not know), a format whose
// codec configuration the muxer needs but the importer cannot give (an AC-3
// track without a valid first frame, DVD subtitles without a palette, H.264
// without its configuration record), and audio to convert that FFmpeg cannot
// decode.
bool canMux(VXFileImporter& importer, VXTrack& track) {
    auto skip = [&track](const std::string& why) {
        std::fprintf(stderr, "Skipping track %u (%s): %s\n", track.Id, track.format.c_str(), why.c_str());
        return false;
    };
    if (trackNeedConversion(track.format)) {
        if (typeid(track) != typeid(VXAudioTrack)) return true;  // text subtitles come as 3GPP text
        std::optional<VXError> why;
        if (QXAudioConverter::canConvert(static_cast<VXAudioTrack&>(track), &why)) return true;
        return skip(why ? why->description : "it cannot be converted.");
    }
    // The muxer also writes Motion JPEG, which the list of muxable formats lacks.
    if (!isTrackMuxable(track.format) && track.format != "Photo - JPEG") return skip("the format cannot be muxed.");
    const std::size_t needed = track.format == "H.264" ? 4 : track.format == "AC-3" || track.format == "VobSub" ? 1 : 0;
    if (needed) {
        const auto cookie = importer.magicCookieForTrack(track);
        if (!cookie || cookie->size() < needed) return skip("its codec configuration is missing.");
    }
    return true;
}

// Muxes the chosen tracks into the destination, optimized when asked (the
// muxed file then goes straight from a temporary file into the optimization,
// with one flush at the end); 0, or 255 after an "Error:" line.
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
                if (canMux(*videoImporter, *track)) mp4File.addTrack(track, videoImporter);
                break;
            }

    std::shared_ptr<VXFileImporter> sourceImporter = VXFileImporter::create(*options.source, &error);
    if (sourceImporter) {
        for (const auto& track : sourceImporter->tracksArray())
            if (!isPlainVideoTrack(*track) && canMux(*sourceImporter, *track)) mp4File.addTrack(track, sourceImporter);
        if (std::shared_ptr<VXMetadata> tags = sourceImporter->metadata()) mp4File.metadata().mergeMetadata(*tags);
    }

    // An importer that could not read its file only contributes nothing.
    error.reset();
    const VXWriteAttributes attributes = {{VXCreate64BitData, true}, {VXWriteOptimized, options.optimize}};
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

    const bool muxing = exists(options.source) && exists(options.video);
    if (muxing)
        if (const int status = mux(options)) return status;
    if (options.optimize && !muxing)
        if (const int status = optimize(options)) return status;
    std::fprintf(stderr, "Muxing:Complete\n");
    return 0;
}
