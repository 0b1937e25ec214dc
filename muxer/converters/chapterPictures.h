// Pictures of a movie at its chapters, for the chapter preview track: the
// first video stream of a file is decoded with FFmpeg (libavformat,
// libavcodec) at each requested time, scaled (libswscale) to the size of the
// first picture (at most 640 pixels wide, the height in proportion) and
// encoded as JPEG (FFmpeg's mjpeg encoder).
//
// Failures: a file FFmpeg cannot open, without a video stream or whose
// decoder or the JPEG encoder cannot be opened gives no pictures and `why`
// says so. A time past the last picture takes the last picture; a time for
// which nothing decodes gives an empty picture, and the caller learns how
// many it got. Sizes come from the file: a picture larger than 16384 pixels
// on a side is refused.
#pragma once

#include "VXToolParts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::muxer {

// The pictures of `path` at `times` (milliseconds, as they stand: the caller
// adds any offset).
ChapterPictures grabChapterPictures(const std::string& path, const std::vector<uint64_t>& times, std::string* why);

}  // namespace kelvane::muxer
