// The flat interface's track descriptions: one tab-separated line per track
// and the table of all tracks, built over the public track queries.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "flat_frame.h"
#include "mp4lib/mp4lib.h"

using mp4lib::impl::Exception;

namespace {

// The tables hold pointers to string literals, which live as long as the program, so a name found
// in one can be returned without copying or freeing.
struct CodeName {
    uint32_t code;
    const char* name;
};

// Object types of the elementary-stream descriptor.
constexpr CodeName kAudioObjectTypes[] = {
    {0x66, "MPEG-2 AAC Main"},
    {0x67, "MPEG-2 AAC LC"},
    {0x68, "MPEG-2 AAC SSR"},
    {0x69, "MPEG-2 Audio (13818-3)"},
    {0x6B, "MPEG-1 Audio (11172-3)"},
    {0xE0, "PCM16 (little endian)"},
    {0xE1, "Vorbis"},
    {0xE3, "G.711 aLaw"},
    {0xE4, "G.711 uLaw"},
    {0xE5, "G.723.1"},
    {0xE6, "PCM16 (big endian)"},
};
// Video codes sit between audio ones: 0x6A and 0x6C are here, 0x69 and 0x6B in the audio table.
// The track type decides which table is searched. 0x20 has no entry because videoCoding names it
// by its profile and level instead.
constexpr CodeName kVideoObjectTypes[] = {
    {0x60, "MPEG-2 Simple"}, {0x61, "MPEG-2 Main"},  {0x62, "MPEG-2 SNR"}, {0x63, "MPEG-2 Spatial"},
    {0x64, "MPEG-2 High"},   {0x65, "MPEG-2 4:2:2"}, {0x6A, "MPEG-1"},     {0x6C, "JPEG"},
    {0xF0, "YUV12"},         {0xF2, "H.263"},        {0xF3, "H.261"},
};
// MPEG-4 audio object types (10, 11, 18 and 31 have no name).
constexpr CodeName kMpeg4AudioTypes[] = {
    {1, "MPEG-4 AAC main"},
    {2, "MPEG-4 AAC LC"},
    {3, "MPEG-4 AAC SSR"},
    {4, "MPEG-4 AAC LTP"},
    {5, "MPEG-4 AAC HE"},
    {6, "MPEG-4 AAC Scalable"},
    {7, "MPEG-4 TwinVQ"},
    {8, "MPEG-4 CELP"},
    {9, "MPEG-4 HVXC"},
    {12, "MPEG-4 TTSI"},
    {13, "MPEG-4 Main Synthetic"},
    {14, "MPEG-4 Wavetable Syn"},
    {15, "MPEG-4 General MIDI"},
    {16, "MPEG-4 Algo Syn and Audio FX"},
    {17, "MPEG-4 ER AAC LC"},
    {19, "MPEG-4 ER AAC LTP"},
    {20, "MPEG-4 ER AAC Scalable"},
    {21, "MPEG-4 ER TwinVQ"},
    {22, "MPEG-4 ER BSAC"},
    {23, "MPEG-4 ER ACC LD"},
    {24, "MPEG-4 ER CELP"},
    {25, "MPEG-4 ER HVXC"},
    {26, "MPEG-4 ER HILN"},
    {27, "MPEG-4 ER Parametric"},
    {28, "MPEG-4 SSC"},
    {29, "MPEG-4 PS"},
    {30, "MPEG-4 MPEG Surround"},
    {32, "MPEG-4 Layer-1"},
    {33, "MPEG-4 Layer-2"},
    {34, "MPEG-4 Layer-3"},
    {35, "MPEG-4 DST"},
    {36, "MPEG-4 Audio Lossless"},
    {37, "MPEG-4 SLS"},
    {38, "MPEG-4 SLS non-core"},
};
// MPEG-4 visual profile-and-level values, searched in this order.
constexpr CodeName kMpeg4VideoProfiles[] = {
    {0x01, "MPEG-4 Simple @ L1"},
    {0x02, "MPEG-4 Simple @ L2"},
    {0x03, "MPEG-4 Simple @ L3"},
    {0x08, "MPEG-4 Simple @ L0"},
    {0x11, "MPEG-4 Simple Scalable @ L1"},
    {0x12, "MPEG-4 Simple Scalable @ L2"},
    {0x21, "MPEG-4 Core @ L1"},
    {0x22, "MPEG-4 Core @ L2"},
    {0x32, "MPEG-4 Main @ L2"},
    {0x33, "MPEG-4 Main @ L3"},
    {0x34, "MPEG-4 Main @ L4"},
    {0x42, "MPEG-4 N-bit @ L2"},
    {0x51, "MPEG-4  Scalable Texture @ L1"},
    {0x61, "MPEG-4 Simple Face Anim @ L1"},
    {0x62, "MPEG-4  Simple Face Anim @ L2"},
    {0x63, "MPEG-4  Simple FBA @ L1"},
    {0x64, "MPEG-4 Simple FBA @ L2"},
    {0x71, "MPEG-4 Basic Anim Text @ L1"},
    {0x72, "MPEG-4 Basic Anim Text @ L2"},
    {0x81, "MPEG-4 Hybrid @ L1"},
    {0x82, "MPEG-4 Hybrid @ L2"},
    {0x91, "MPEG-4 Adv RT Simple @ L1"},
    {0x92, "MPEG-4 Adv RT Simple @ L2"},
    {0x93, "MPEG-4 Adv RT Simple @ L3"},
    {0x94, "MPEG-4 Adv RT Simple @ L4"},
    {0xA1, "MPEG-4 Core Scalable @ L1"},
    {0xA2, "MPEG-4 Core Scalable @ L2"},
    {0xA3, "MPEG-4 Core Scalable @ L3"},
    {0xB1, "MPEG-4 Adv Coding Efficieny @ L1"},
    {0xB2, "MPEG-4 Adv Coding Efficieny @ L2"},
    {0xB3, "MPEG-4 Adv Coding Efficieny @ L3"},
    {0xB4, "MPEG-4 Adv Coding Efficieny @ L4"},
    {0xC1, "MPEG-4 Adv Core Profile @ L1"},
    {0xC2, "MPEG-4 Adv Core Profile @ L2"},
    {0xD1, "MPEG-4 Adv Scalable Texture @ L1"},
    {0xD2, "MPEG-4 Adv Scalable Texture @ L2"},
    {0xD3, "MPEG-4 Adv Scalable Texture @ L3"},
    {0xE1, "MPEG-4 Simple Studio @ L1"},
    {0xE2, "MPEG-4 Simple Studio @ L2"},
    {0xE3, "MPEG-4 Simple Studio @ L3"},
    {0xE4, "MPEG-4 Simple Studio @ L4"},
    {0xE5, "MPEG-4 Core Studio @ L1"},
    {0xE6, "MPEG-4 Core Studio @ L2"},
    {0xE7, "MPEG-4 Core Studio @ L3"},
    {0xE8, "MPEG-4 Core Studio @ L4"},
    {0xF0, "MPEG-4 Adv Simple@L0"},
    {0xF1, "MPEG-4 Adv Simple@L1"},
    {0xF2, "MPEG-4 Adv Simple@L2"},
    {0xF3, "MPEG-4 Adv Simple@L3"},
    {0xF4, "MPEG-4 Adv Simple@L4"},
    {0xF5, "MPEG-4 Adv Simple@L5"},
    {0xF7, "MPEG-4 Adv Simple@L3b"},
    {0xF8, "MPEG-4 FGS @ L0"},
    {0xF9, "MPEG-4 FGS @ L1"},
    {0xFA, "MPEG-4 FGS @ L2"},
    {0xFB, "MPEG-4 FGS @ L3"},
    {0xFC, "MPEG-4 FGS @ L4"},
    {0xFD, "MPEG-4 FGS @ L5"},
};
// H.264 profiles by number.
constexpr CodeName kH264Profiles[] = {{66, "Baseline"}, {77, "Main"},        {88, "Extended"},   {100, "High"},
                                      {110, "High 10"}, {122, "High 4:2:2"}, {144, "High 4:4:4"}};

// Taking the array by reference lets the compiler deduce N, so no caller passes a length that
// could go stale when a table grows.
template <size_t N>
const char* nameOf(const CodeName (&table)[N], uint32_t code) {
    // A linear search in which the first match wins. The tables needn't be sorted, but a second
    // entry with the same code would never be reached.
    for (const CodeName& entry : table) {
        if (entry.code == code) return entry.name;
    }
    // Null tells the caller to build its own text for an unlisted code, usually with the number in
    // it.
    return nullptr;
}

// Sizes count the terminating zero, so a line holds at most 255 characters and a longer one is
// cut. Each line buffer handed out by MP4DescribeTrack has this size too.
constexpr size_t kLineSize = 256;
// The whole table shares one buffer of this size: 4095 characters of text, header included. What
// doesn't fit is dropped.
constexpr size_t kTableSize = 4096;
// A tighter limit for the H.264 name alone, at most 79 characters, applied before the name goes
// into its line.
constexpr size_t kH264NameSize = 80;
const char* const kNoMediaDataName = "Unknown - no media data name";

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// arguments: the format string is parameter 2 and the values start at 3.
std::string format(size_t size, const char* fmt, ...) MP4LIB_PRINTF_FORMAT(2, 3);
// Formats into at most size - 1 characters and cuts the rest without an error. size must be at
// least 1, since size - 1 is unsigned and would wrap at 0.
std::string format(size_t size, const char* fmt, ...) {
    std::string text(size, '\0');
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(text.data(), size, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would have had, not what it wrote. With size 80
    // and a text of 100, n is 100 and the string is cut to 79. A negative n is a formatting error
    // and gives an empty string.
    text.resize(n < 0 ? 0 : std::min(size - 1, size_t(n)));
    return text;
}

// Compares without regard to case and is false for a null a, so callers may pass a media name
// before testing it. b must not be null.
bool same(const char* a, const char* b) { return a && strcasecmp(a, b) == 0; }

// A coding name with, in the second form, a type number after it.
struct Coding {
    // A copy, so the result doesn't depend on how long the media name returned by the track query
    // stays valid.
    std::string name;
    // Says whether number is printed. It can't be inferred from number, since 0 is printed as
    // well.
    bool withNumber = false;
    uint32_t number = 0;
};

// Narrows in steps: media data name, then object type, then for 0x40 the MPEG-4 audio type. Audio
// type 2 gives "MPEG-4 AAC LC"; type 10 has no entry and gives "MPEG-4 Unknown Profile" with
// number 10, printed as "MPEG-4 Unknown Profile(10)".
Coding audioCoding(MP4FileRef file, MP4TrackNumber id) {
    const char* media = MP4GetTrackMediaDataName(file, id);
    // The number is set here, so the audio line reads "Unknown - no media data name(0)". The video
    // side returns the same text without a number.
    if (!media) return {kNoMediaDataName, true, 0};
    if (same(media, "samr")) return {"AMR"};
    if (same(media, "sawb")) return {"AMR-WB"};
    // Any other media name serves as its own description. Just mp4a goes on to the object type.
    if (!same(media, "mp4a")) return {media};
    const uint8_t objectType = MP4GetTrackEsdsObjectTypeId(file, id);
    // 0 isn't in the table, so without this test such a track would be shown as "Unknown(0)".
    if (objectType == 0) return {"AAC from .mov"};
    if (objectType == 0x40) {
        const uint8_t audioType = MP4GetTrackAudioMpeg4Type(file, id);
        if (const char* name = nameOf(kMpeg4AudioTypes, audioType)) return {name};
        return {"MPEG-4 Unknown Profile", true, audioType};
    }
    if (const char* name = nameOf(kAudioObjectTypes, objectType)) return {name};
    // The number is later printed in decimal: an unlisted object type 0x70 shows as
    // "Unknown(112)".
    return {"Unknown", true, objectType};
}

std::string h264Name(MP4FileRef file, MP4TrackNumber id, const char* originalFormat) {
    uint8_t profile = 0, level = 0;
    // An unreadable profile or level becomes the name itself, so the track still gets its line
    // with duration, bit rate and size.
    if (!MP4GetTrackH264ProfileLevel(file, id, &profile, &level)) return "H.264 - profile/level error";
    const char* profileName = nameOf(kH264Profiles, profile);
    // An unlisted profile is shown in hexadecimal without a 0x mark: 118 gives "Unknown Profile
    // 76".
    const std::string profileText = profileName ? profileName : format(kLineSize, "Unknown Profile %x", profile);
    std::string levelText;
    // The level number is ten times the level: 40 gives "4" and 41 gives "4.1". Values not listed
    // go to the default and are shown in hexadecimal, so 52 gives "unknown level 34".
    switch (level) {
    case 10:
    case 20:
    case 30:
    case 40:
    case 50: levelText = format(kLineSize, "%u", level / 10u); break;
    case 11:
    case 12:
    case 13:
    case 21:
    case 22:
    case 31:
    case 32:
    case 41:
    case 42:
    case 51: levelText = format(kLineSize, "%u.%u", level / 10u, level % 10u); break;
    default: levelText = format(kLineSize, "unknown level %x", level);
    }
    const std::string prefix = originalFormat ? format(kLineSize, "(%s) ", originalFormat) : std::string();
    return format(kH264NameSize, "H264 %s%s@%s", prefix.c_str(), profileText.c_str(), levelText.c_str());
}

// The tests go from the most specific to the most general. An encrypted track is judged by its
// original format: 264b is named as H.264, while another format falls through to the object type,
// as mp4v does.
Coding videoCoding(MP4FileRef file, MP4TrackNumber id) {
    const char* media = MP4GetTrackMediaDataName(file, id);
    char original[9] = {};
    const bool encrypted = same(media, "encv");
    // The original format is asked for just when the track is encrypted, and it must be read
    // before the 264b comparison below. A failure here counts as having no media name.
    if (!media || (encrypted && !MP4GetTrackMediaDataOriginalFormat(file, id, original, sizeof original)))
        return {kNoMediaDataName};
    if (same(media, "avc1") || (encrypted && same(original, "264b")))
        return {h264Name(file, id, encrypted ? original : nullptr)};
    if (same(media, "s263")) return {"H.263"};
    if (!same(media, "mp4v") && !encrypted) return {media};
    const uint8_t objectType = MP4GetTrackEsdsObjectTypeId(file, id);
    if (objectType == 0x20) {
        // The profile value needs its own table because the same number means something else as an
        // object type: 0xF3 is "MPEG-4 Adv Simple@L3" here but "H.263" or "H.261" style names
        // belong to kVideoObjectTypes.
        const uint8_t profileLevel = MP4GetVideoProfileLevel(file, id);
        if (const char* name = nameOf(kMpeg4VideoProfiles, profileLevel)) return {name};
        return {"MPEG-4 Unknown Profile", true, profileLevel};
    }
    if (const char* name = nameOf(kVideoObjectTypes, objectType)) return {name};
    return {"Unknown", true, objectType};
}

// Converts to a time scale of 1000 first, so the result is in whole milliseconds: 135000 units at
// 90000 per second become 1500, then 1.5. This matches the three decimals of the printed lines.
double seconds(MP4FileRef file, MP4TrackNumber id) {
    return double(MP4ConvertFromTrackDuration(file, id, MP4GetTrackDuration(file, id), 1000)) / 1000.0;
}

// Adding 500 before the division rounds to the nearest thousand: 127600 gives 128, 127499 gives
// 127.
uint32_t kbps(MP4FileRef file, MP4TrackNumber id) { return (MP4GetTrackBitRate(file, id) + 500u) / 1000u; }

// Allocates the full size, not the text length, so a caller can go on writing after the text. The
// terminator isn't copied; the zeroed buffer supplies it, which is why at most size - 1 characters
// are taken. The buffer is released with MP4Free.
char* copyOut(const std::string& text, size_t size) {
    char* buffer = static_cast<char*>(mp4lib::impl::MP4Calloc(size));
    memcpy(buffer, text.data(), std::min(text.size(), size - 1));
    return buffer;
}

}  // namespace

namespace mp4lib {
namespace impl {

// The line of one track in a new 256-byte buffer, or null when the track has
// no line; failures are thrown.
char* MP4DescribeTrack(MP4FileRef file, MP4TrackNumber id) {
    const char* type = MP4GetTrackType(file, id);
    if (!type) return nullptr;
    std::string line;
    if (same(type, "soun")) {
        const char* prefix = MP4IsIsmaCrypMediaTrack(file, id) ? "enca - " : "";
        const Coding coding = audioCoding(file, id);
        // The number is joined to the name first, so a single format covers both forms, as in
        // "Unknown(112)".
        const std::string name =
            coding.withNumber ? format(kLineSize, "%s(%u)", coding.name.c_str(), coding.number) : coding.name;
        line = format(kLineSize, "%u\taudio\t%s%s, %.3f secs, %u kbps, %u Hz\n", id, prefix, name.c_str(),
                      seconds(file, id), kbps(file, id), MP4GetTrackTimeScale(file, id));
    } else if (same(type, "vide")) {
        const char* prefix = MP4IsIsmaCrypMediaTrack(file, id) ? "encv - " : "";
        const Coding coding = videoCoding(file, id);
        const unsigned width = MP4GetTrackVideoWidth(file, id), height = MP4GetTrackVideoHeight(file, id);
        // Printed with %f and so with six decimals: 25 appears as 25.000000.
        const double fps = MP4GetTrackVideoFrameRate(file, id);
        if (coding.withNumber)
            line = format(kLineSize, "%u\tvideo\t%s(%u), %.3f secs, %u kbps, %ux%u @ %f fps\n", id, coding.name.c_str(),
                          coding.number, seconds(file, id), kbps(file, id), width, height, fps);
        else
            line = format(kLineSize, "%u\tvideo\t%s%s, %.3f secs, %u kbps, %ux%u @ %f fps\n", id, prefix,
                          coding.name.c_str(), seconds(file, id), kbps(file, id), width, height, fps);
    } else if (same(type, "hint")) {
        char* payload = nullptr;
        // Without payload data a hint track has no line: null goes back, and the table skips the
        // track instead of stopping.
        if (!MP4GetHintTrackRtpPayload(file, id, &payload, nullptr, nullptr, nullptr)) return nullptr;
        line = format(kLineSize, "%u\thint\tPayload %s for track %u\n", id, payload ? payload : "",
                      MP4GetHintTrackReferenceTrackId(file, id));
        // Released after the line is built, because format reads the name and copies it into line.
        MP4Free(payload);
    } else if (same(type, "cntl")) {
        const char* media = MP4GetTrackMediaDataName(file, id);
        const char* name = !media ? kNoMediaDataName : same(media, "href") ? "ISMA Href" : media;
        line = format(kLineSize, "%u\tcontrol\t%s, %.3f secs\n", id, name, seconds(file, id));
    } else if (same(type, "odsm")) {
        line = format(kLineSize, "%u\tod\tObject Descriptors\n", id);
    } else if (same(type, "sdsm")) {
        line = format(kLineSize, "%u\tscene\tBIFS\n", id);
    } else {
        // A track type with no case of its own still gets a line, made of its id and type code.
        line = format(kLineSize, "%u\t%s\n", id, type);
    }
    return copyOut(line, kLineSize);
}

}  // namespace impl
}  // namespace mp4lib

// Works in two modes: a track id gives the line of that track, MP4_NO_TRACK the table of all
// tracks. Both results are new buffers for the caller to release with MP4Free.
char* MP4DescribeTracks(MP4FileRef hFile, MP4TrackNumber trackId) {
    if (!hFile) return nullptr;
    if (trackId != MP4_NO_TRACK) {
        // MP4DescribeTrack lets failures escape, so they are caught here and turned into a log
        // entry and null before they can leave the flat interface.
        try {
            return mp4lib::impl::MP4DescribeTrack(hFile, trackId);
        } catch (Exception* x) {
            mp4lib::impl::flat::logFailure(x);
        } catch (...) {
            mp4lib::impl::log.errorf("%s: failed", __func__);
        }
        return nullptr;
    }
    // Declared outside the try block, so that after a failure the rows gathered so far can still
    // be returned.
    char* table = nullptr;
    try {
        // The header goes in first, so a file with no tracks gives the header alone, not null.
        table = copyOut("Track\tType\tInfo\n", kTableSize);
        size_t used = strlen(table);
        const uint32_t count = MP4GetNumberOfTracks(hFile, nullptr, 0);
        // The look-up takes a 16-bit index. Without the second limit, index 65536 would become 0
        // and list the first track again.
        for (uint32_t i = 0; i < count && i <= 0xFFFF; i++) {
            char* line = mp4lib::impl::MP4DescribeTrack(hFile, MP4FindTrackId(hFile, uint16_t(i), nullptr, 0));
            if (!line) continue;
            // Leaves one byte for the terminator. With 4000 bytes used, 95 remain, so a line of
            // 120 is cut to 95. used can't pass 4095, so the subtraction doesn't wrap, and once
            // the table is full take is 0.
            const size_t take = std::min(strlen(line), kTableSize - 1 - used);
            memcpy(table + used, line, take);
            used += take;
            MP4Free(line);
        }
    } catch (Exception* x) {
        mp4lib::impl::flat::logFailure(x);
    } catch (...) {
        mp4lib::impl::log.errorf("%s: failed", __func__);
    }
    return table;
}

// The text is a buffer of its own, so it stays valid after the file is closed. Null means that the
// file couldn't be opened or that the description gave null.
char* MP4DescribeFileTracks(const char* fileName, MP4TrackNumber trackId) {
    MP4FileRef file = MP4Read(fileName);
    if (!file) return nullptr;
    char* text = MP4DescribeTracks(file, trackId);
    MP4Close(file, 0);
    return text;
}
