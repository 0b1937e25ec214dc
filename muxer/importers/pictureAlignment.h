// Where the picture of a film shows in a transcode of it (VXPicturePlace,
// VXToolParts.h), found from their content read through FFmpeg: the transcode
// was made from the film, so its sound is the film's sound and its picture
// the film's picture, wherever the transcoder started them and whatever
// times it gave them.
//
// The film's picture is its first video stream (not a cover picture); its
// times are FFmpeg's (a movie's edit lists applied), counted from its first
// key frame, the frame a muxed copy of the picture starts with. The
// transcode's times are FFmpeg's too: for an MP4 file the times its edit
// lists give, as the muxer keeps them.
//
// The sound first: the loudness, in steps of 2 ms, of each of the film's
// first four sound streams from 10 s before its first key frame to 50 s after
// it, against that of the transcode's first sound stream over its first 75
// seconds, at lags that put the key frame from 15 s before the transcode's
// start to 45 s after it (contentMatch.h); the first clear answer holds. A
// sound heard that gives none (it repeats itself, or the transcode is not of
// this film) gives no place. Only where the sound cannot tell (the film or the
// transcode has none that decodes, or it is silent there) the pictures do: the
// brightness of the film's key frames over 50 s from its first against that
// of every picture of the transcode (only the film's key frames are decoded:
// its whole picture would cost seconds where the rest costs a fraction of
// one).
//
// Failures: a file FFmpeg cannot open, one without the streams needed, or
// whose decoders cannot be opened gives no place, with why. What is read is
// bounded by the times above and a count of packets, so a film of hours costs
// no more than its first minute; packets that do not decode are passed over,
// and FFmpeg's notes on them are not shown (QuietFFmpeg.h).
#pragma once

#include "VXToolParts.h"

#include <string>

namespace kelvane::muxer {

VXPicturePlace placePicture(const std::string& picturePath, const std::string& transcodePath);

}  // namespace kelvane::muxer
