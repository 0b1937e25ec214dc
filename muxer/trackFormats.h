// The framework's format names: what a track's `format()` (and an importer's
// table of codec ids) holds, named once so that the importers, the muxer and
// the tool compare against the same spelling. Plain constants; nothing fails.
#pragma once

namespace kelvane::muxer::formats {

// Video.
inline constexpr char h264[] = "H.264";
inline constexpr char mpeg4Visual[] = "MPEG-4 Visual";
inline constexpr char jpeg[] = "Photo - JPEG";
// Audio carried as it is.
inline constexpr char aac[] = "AAC";
inline constexpr char ac3[] = "AC-3";
inline constexpr char alac[] = "ALAC";
inline constexpr char dts[] = "DTS";
// Audio converted to AAC ("Mp3" is how importers name MP3 to convert; an MP4
// file's own MP3 track reads as "MP3").
inline constexpr char vorbis[] = "Vorbis";
inline constexpr char flac[] = "Flac";
inline constexpr char mp3[] = "Mp3";
inline constexpr char trueHD[] = "True HD";
inline constexpr char pcm[] = "PCM";
// Text: chapters ("Text"), subtitles ("3GPP Text"; the others become it).
inline constexpr char text[] = "Text";
inline constexpr char text3GPP[] = "3GPP Text";
inline constexpr char plainText[] = "Plain Text";
inline constexpr char ass[] = "ASS";
inline constexpr char ssa[] = "SSA";
// DVD bitmap subtitles and closed captions.
inline constexpr char vobSub[] = "VobSub";
inline constexpr char cea608[] = "CEA-608";

}  // namespace kelvane::muxer::formats
