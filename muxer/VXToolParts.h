// The parts of the muxing tool that sit above its core and that the core asks
// for while it runs: the importer of a source path (for a track the file model
// holds without one), the importer of the files only FFmpeg reads, the
// converters, and the grabber of chapter pictures. The core links none of them
// (the build keeps the importers, the converters and the subtitles in targets
// of their own, see muxer/CMakeLists.txt); a program installs them once,
// before it starts any thread (toolParts.h: linked in, or from the media
// module the tool loads when a source first needs it).
//
// Without them the core opens no importer (such a track is not muxed and its
// write fails), makes no converter (a track to convert fails the mux with the
// muxer's error) and makes no chapter preview (the preview is false).
#pragma once

#include "VXError.h"
#include "VXMuxer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::muxer {

class VXFileImporter;

// JPEG pictures of a movie, one per time asked, for the chapter preview track.
struct ChapterPictures {
    uint32_t width = 0, height = 0;           // of every picture
    std::vector<std::vector<uint8_t>> jpegs;  // one per time asked; empty where none was grabbed
    // The number of pictures grabbed (non-empty entries).
    std::size_t grabbed() const;
};

// Where the picture of a film shows in a transcode of the film (a file made
// from it, which may start later or earlier and count its times from
// elsewhere): the time in the transcode's own timeline at which the film's
// first key frame shows, found from their content, and what told it (their
// sound, or their pictures); none, with why in words, when their content
// gives no clear answer.
struct VXPicturePlace {
    std::optional<double> keyFrameAt;
    std::string witness;
    std::string why;
};

struct VXToolParts {
    // The importer of a source file, none (with its error when it has one)
    // when no importer reads it.
    std::function<std::unique_ptr<VXFileImporter>(const std::string& path, std::optional<VXError>* error)> openImporter;
    // The importer of the kinds of file that only FFmpeg reads (QuickTime
    // movies, transport streams), asked by the importer factory for their
    // extensions; none, with its error when it has one, when it cannot open
    // the file.
    std::function<std::unique_ptr<VXFileImporter>(const std::string& path, std::optional<VXError>* error,
                                                  void* delegate)>
        openMediaImporter;
    VXConverterMakers converters;
    // The pictures of the file at `path` at `times` (milliseconds); `why`
    // says what failed when there are fewer than asked.
    std::function<ChapterPictures(const std::string& path, const std::vector<uint64_t>& times, std::string* why)>
        grabChapterPictures;
    // Where the picture of the film at `picturePath` shows in the transcode
    // at `transcodePath`.
    std::function<VXPicturePlace(const std::string& picturePath, const std::string& transcodePath)> placePicture;
};

// The parts installed; empty ones until a program installs them.
const VXToolParts& toolParts();
// Installs the parts (before any thread that muxes starts).
void setToolParts(VXToolParts parts);

}  // namespace kelvane::muxer
