// Track utilities over the MP4 library's flat interface; see trackUtilities.h.
#include "trackUtilities.h"

#include "QXLanguages.h"
#include "trackFormats.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kelvane::muxer {

namespace {

// Mac OS Roman 0x80-0xFF as Unicode code points; the lower half is ASCII.
constexpr std::array<uint16_t, 128> macRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

// Covers code points up to U+FFFF in one to three bytes, which is enough because macRomanHigh
// holds 16-bit values. For example, 0x2022 becomes E2 80 A2. A caller with larger code points
// would need a four-byte branch.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Calls `visit(trackId)` for every track of the file in index order.
template <typename Visit>
void forEachTrack(MP4FileRef file, Visit visit) {
    // The count takes in tracks of every type. Indexes run from 0 and are 16 bits wide in
    // MP4FindTrackId, so the loop also stops at UINT16_MAX; past that the cast would wrap and
    // visit the same tracks again.
    const uint32_t count = MP4GetNumberOfTracks(file, nullptr, 0);
    for (uint32_t i = 0; i < count && i <= UINT16_MAX; ++i) {
        const MP4TrackNumber id = MP4FindTrackId(file, static_cast<uint16_t>(i), nullptr, 0);
        if (id != MP4_NO_TRACK) visit(id);
    }
}

// The type is tested for null before strcmp, so a track whose handler can't be read matches no
// handler at all.
bool hasHandler(MP4FileRef file, MP4TrackNumber trackId, const char* handler) {
    const char* type = MP4GetTrackType(file, trackId);
    return type && std::strcmp(type, handler) == 0;
}

// Edits are numbered from 1, so callers loop from 1 up to and including this count.
uint32_t editCount(MP4FileRef file, MP4TrackNumber trackId) {
    // Asking a track without a list would log an error line.
    if (!MP4HaveTrackAtom(file, trackId, "edts.elst")) return 0;
    return MP4GetTrackNumberOfEdits(file, trackId);
}

// An empty edit is stored as a media time of -1, whose unsigned value depends on the field's
// width: 32 bits in a version 0 list, 64 bits in version 1. The version stays 0 if it can't be
// read. In a version 1 list 0xFFFFFFFF is an ordinary media time.
bool isEmptyEdit(MP4FileRef file, MP4TrackNumber trackId, MP4EditNumber editId) {
    uint64_t version = 0;
    MP4GetTrackIntegerProperty(file, trackId, "edts.elst.version", &version);
    const MP4TimeValue empty = version == 1 ? UINT64_MAX : UINT64_C(0xFFFFFFFF);
    return MP4GetTrackEditMediaStart(file, trackId, editId) == empty;
}

// A duration in the track's time scale in the movie's.
uint64_t trackToMovie(MP4FileRef file, MP4TrackNumber trackId, uint64_t duration) {
    // Edit durations count in the movie's time scale but media times in the track's, so lengths
    // taken from media pass through here. With a track scale of 48000 and a movie scale of 1000,
    // 24000 becomes 500. A failed conversion counts as 0 rather than as a huge length.
    const MP4DurationValue converted = MP4ConvertFromTrackDuration(file, trackId, duration, MP4GetTimeScale(file));
    return converted == MP4_NO_DURATION ? 0 : converted;
}

void deleteLeadingEmptyEdits(MP4FileRef file, MP4TrackNumber trackId) {
    // Deleting edit 1 makes the next edit number 1, so the same number is tested again. The break
    // keeps a failed deletion from looping forever.
    while (editCount(file, trackId) > 0 && isEmptyEdit(file, trackId, 1))
        if (!MP4DeleteTrackEdit(file, trackId, 1)) break;
}

// A track without edits laid out for an offset `c` in its time scale.
void addFirstEdits(MP4FileRef file, MP4TrackNumber trackId, int64_t c) {
    // An offset of 0 adds no edit, and the track stays without a list. The edit number 0 appends,
    // so the order of the calls is the order of the edits.
    const MP4DurationValue media = MP4GetTrackDuration(file, trackId);
    const uint64_t mediaDuration = media == MP4_NO_DURATION ? 0 : media;
    if (c > 0) {
        // MP4_NO_DURATION as the media start makes this edit empty. With c = 24000 at 48000 a
        // second, a movie scale of 1000 and 480000 units of media, the list becomes 500 of
        // nothing, then 10000 from media time 0.
        MP4AddTrackEdit(file, trackId, 0, MP4_NO_DURATION, trackToMovie(file, trackId, uint64_t(c)), false);
        MP4AddTrackEdit(file, trackId, 0, 0, trackToMovie(file, trackId, mediaDuration), false);
    } else if (c < 0) {
        // Skipping more than the whole track leaves an edit of nothing, not a wrapped length.
        const uint64_t skip = std::min<uint64_t>(uint64_t(-c), mediaDuration);
        // The media end stays where it was: for c = -48000 and 480000 units of media at 48000 a
        // second, the edit starts at 48000 and lasts 9000 in a movie scale of 1000.
        MP4AddTrackEdit(file, trackId, 0, skip, trackToMovie(file, trackId, mediaDuration - skip), false);
    }
}

}  // namespace

std::string macRomanToUtf8(std::string_view bytes) {
    std::string out;
    // A lower bound only: a byte from 0x80 up takes two or three bytes in UTF-8.
    out.reserve(bytes.size());
    for (char c : bytes) {
        // Plain char may be signed, and a negative value would index before the table. As
        // unsigned, byte 0x8E picks entry 14, U+00E9, which is written as C3 A9.
        const auto byte = static_cast<unsigned char>(c);
        appendUtf8(out, byte < 0x80 ? byte : macRomanHigh[byte - 0x80]);
    }
    return out;
}

std::optional<std::string> utf8ToMacRoman(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The top bits of the first byte give the sequence length. A stray continuation byte or a
        // value from 0xF8 up gives 0 and is rejected below.
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        // The length is checked against the end of the text here, so the loop over continuation
        // bytes can't read past a sequence cut short.
        if (length == 0 || i + length > utf8.size()) return std::nullopt;
        // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
        // three, 0x07 for four.
        uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            // Each continuation byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
            cp = (cp << 6) | (next & 0x3F);
        }
        i += length;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        // The table is searched backwards from code point to position, and the position plus 0x80
        // is the byte: U+00E9 is found at 14 and gives 0x8E. One character without an entry fails
        // the whole text; nothing is replaced or dropped.
        const auto found = std::find(macRomanHigh.begin(), macRomanHigh.end(), cp);
        if (found == macRomanHigh.end()) return std::nullopt;
        out += static_cast<char>(0x80 + (found - macRomanHigh.begin()));
    }
    return out;
}

// ---- Time strings -------------------------------------------------------------------------

std::string SRTStringFromTime(int64_t time, uint32_t timeScale, char separator) {
    // Both divisions below need a scale that isn't 0. Negative times are raised to 0, since their
    // remainders would put minus signs into the fields.
    if (timeScale == 0) timeScale = 1000;
    if (time < 0) time = 0;
    const int64_t s = time / timeScale;
    // The remainder of the second is scaled to milliseconds and truncated. A time of 72000 at
    // 48000 a second leaves 24000, or 500 ms, so with a comma as separator the text is
    // 00:00:01,500.
    const auto ms = static_cast<int>(static_cast<float>(time % timeScale) / (static_cast<float>(timeScale) / 1000.0f));
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%03d", int((s / 3600) % 24), int((s / 60) % 60), int(s % 60),
                  separator, ms);
    return text;
}

std::string SMPTEStringFromTime(int64_t time, uint32_t timeScale) {
    if (timeScale == 0) timeScale = 1000;
    if (time < 0) time = 0;
    const int64_t s = time / timeScale;
    char text[64];
    // The last field counts steps of ten time units. At a scale of 1000, 3723450 is 3723 seconds
    // and 450 units, written as 1:02:03:45.
    std::snprintf(text, sizeof text, "%d:%02d:%02d:%02d", int((s / 3600) % 24), int((s / 60) % 60), int(s % 60),
                  int((time % timeScale) / 10));
    return text;
}

int64_t TimeFromSMPTEString(std::string_view text, uint32_t timeScale) {
    // sscanf needs a terminated string, which a string_view doesn't promise, hence the copy.
    const std::string copy(text);
    int hours = 0, minutes = 0, seconds = 0, last = 0;
    if (std::sscanf(copy.c_str(), "%d:%d:%d:%d", &hours, &minutes, &seconds, &last) != 4) return 0;
    // Reverses SMPTEStringFromTime down to its step of ten units: 1:02:03:45 at 1000 gives 3723 *
    // 1000 + 450 = 3723450. Widening before multiplying keeps large hour counts from overflowing
    // int.
    return int64_t(timeScale) * (int64_t(hours) * 3600 + int64_t(minutes) * 60 + seconds) + int64_t(last) * 10;
}

// ---- Format names and lists ---------------------------------------------------------------------

std::string getHumanReadableTrackMediaDataName(MP4FileRef file, MP4TrackNumber trackId) {
    // Sample entry codes that name a format on their own. All are four characters long, so the
    // space in "rtp " is part of the code.
    static constexpr std::pair<const char*, const char*> names[] = {
        {"avc1", formats::h264},        {"alac", formats::alac}, {"ac-3", formats::ac3},
        {"mp4v", formats::mpeg4Visual}, {"text", formats::text}, {"tx3g", formats::text3GPP},
        {"c608", formats::cea608},      {"c708", "CEA-708"},     {"samr", "AMR Narrow Band"},
        {"jpeg", formats::jpeg},        {"rtp ", "Hint"},        {"drms", "FairPlay Sound"},
        {"drmi", "FairPlay Video"},     {"tmcd", "Timecode"}};
    const char* entry = MP4GetTrackMediaDataName(file, trackId);
    if (!entry) return "Unknown";
    // An mp4a entry can hold several codecs; the object type in its elementary stream descriptor
    // tells them apart.
    if (std::strcmp(entry, "mp4a") == 0) {
        switch (MP4GetTrackEsdsObjectTypeId(file, trackId)) {
        case 0x40: return formats::aac;
        // Spelled unlike formats::mp3, and the two format lists compare by case, so this name is
        // in neither of them.
        case 0x69: return "MP3";
        case 0xA9: return formats::dts;
        default: return "Unknown";
        }
    }
    // An mp4s entry is a general one, so the handler has to confirm that it holds subtitles. With
    // another handler the raw code "mp4s" is returned at the end.
    if (std::strcmp(entry, "mp4s") == 0 && hasHandler(file, trackId, "subp")) return formats::vobSub;
    for (const auto& [code, name] : names)
        if (std::strcmp(entry, code) == 0) return name;
    return entry;
}

bool trackNeedConversion(std::string_view format) {
    // No name stands in both this list and the one in isTrackMuxable. A name in neither, such as
    // "CEA-708", gets false from both, so false here doesn't mean that the track can be muxed as
    // it is.
    static constexpr std::string_view converted[] = {formats::vorbis, formats::flac, formats::mp3, formats::trueHD,
                                                     formats::pcm,    formats::ass,  formats::ssa, formats::plainText};
    return std::find(std::begin(converted), std::end(converted), format) != std::end(converted);
}

bool isTrackMuxable(std::string_view format) {
    static constexpr std::string_view muxable[] = {
        formats::h264, formats::mpeg4Visual, formats::jpeg, formats::aac,    formats::alac,  formats::ac3,
        formats::dts,  formats::text3GPP,    formats::text, formats::cea608, formats::vobSub};
    return std::find(std::begin(muxable), std::end(muxable), format) != std::end(muxable);
}

// ---- Names and languages --------------------------------------------------------------------------

std::string getTrackName(MP4FileRef file, MP4TrackNumber trackId) {
    // The library allocates the name and this function must release it with MP4Free. The text is
    // converted into its own string first, because the buffer is gone afterwards.
    char* stored = nullptr;
    if (MP4GetTrackName(file, trackId, &stored) && stored) {
        // strnlen stops at a terminator or at the limit, whichever comes first, so a name without
        // an early end is cut instead of read on.
        std::string name = macRomanToUtf8(std::string_view(stored, strnlen(stored, maxTrackNameBytes)));
        MP4Free(stored);
        return name;
    }
    static constexpr std::pair<const char*, const char*> defaults[] = {
        {"soun", "Sound Track"},       {"vide", "Video Track"},          {"text", "Text Track"},
        {"sbtl", "Subtitle Track"},    {"clcp", "Closed Caption Track"}, {"odsm", "MPEG-4 ODSM Track"},
        {"sdsm", "MPEG-4 SDSM Track"}, {"tmcd", "Timecode Track"},       {"subp", "Subtitle Track"}};
    const char* type = MP4GetTrackType(file, trackId);
    if (type)
        for (const auto& [handler, name] : defaults)
            if (std::strcmp(type, handler) == 0) return name;
    return "Unknown Track";
}

std::string getHumanReadableTrackLanguage(MP4FileRef file, MP4TrackNumber trackId) {
    // Three letters and a terminator. When the language can't be read, the name of the table's
    // first entry is used.
    char code[4] = {};
    if (!MP4GetTrackLanguage(file, trackId, code)) return languages[0].eng_name;
    // The result is used without a null test, so this relies on lang_for_code2 returning an entry
    // for codes the table lacks too.
    return lang_for_code2(std::string_view(code, strnlen(code, 3)))->eng_name;
}

std::string getFilenameLanguage(std::string_view fileName) {
    // Directories go first, so that a dot in a folder's name isn't taken for the one before the
    // language. Then "movie.fre.srt" loses its extension, and what follows the last dot left is
    // "fre". A name with no second dot is tested whole: "fre.srt" also gives "fre".
    const auto slash = fileName.rfind('/');
    if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
    std::string_view rest = fileName.substr(0, fileName.rfind('.'));
    const auto dot = rest.rfind('.');
    if (dot != std::string_view::npos) rest.remove_prefix(dot + 1);
    // A two-letter code is looked up as a 16-bit number with the first letter in the high byte:
    // "fr" is 0x6672. The casts keep letters above 0x7F from spreading a sign bit over the other
    // byte.
    if (rest.size() == 2)
        return lang_for_code(static_cast<uint16_t>((static_cast<unsigned char>(rest[0]) << 8) |
                                                   static_cast<unsigned char>(rest[1])))
            ->eng_name;
    if (rest.size() == 3) return lang_for_code2(rest)->eng_name;
    return "English";
}

// ---- Tracks and the movie header --------------------------------------------------------------------

bool enableTrack(MP4FileRef file, MP4TrackNumber trackId) {
    // The value 3 is the enabled bit (1) plus the in-movie bit (2). The whole flags field is
    // replaced, so other bits set in it are lost.
    return MP4SetTrackIntegerProperty(file, trackId, "tkhd.flags", 3);
}

bool disableTrack(MP4FileRef file, MP4TrackNumber trackId) {
    return MP4SetTrackIntegerProperty(file, trackId, "tkhd.flags", 2);
}

void enableFirstSubtitleTrack(MP4FileRef file) {
    // The flag is shared by all calls of the visitor, so "first" means first in index order, not
    // lowest id. Tracks of other types return early and keep their flags.
    bool first = true;
    forEachTrack(file, [&](MP4TrackNumber id) {
        if (!hasHandler(file, id, "sbtl")) return;
        first ? enableTrack(file, id) : disableTrack(file, id);
        first = false;
    });
}

void enableFirstAudioTrack(MP4FileRef file) {
    bool first = true;
    forEachTrack(file, [&](MP4TrackNumber id) {
        if (!hasHandler(file, id, "soun")) return;
        first ? enableTrack(file, id) : disableTrack(file, id);
        // Set on the enabled and the disabled sound tracks alike: a shared non-zero group marks
        // them as alternatives of which a player picks one.
        MP4SetTrackIntegerProperty(file, id, "tkhd.alternate_group", 1);
        first = false;
    });
}

void updateTracksCount(MP4FileRef file) {
    // Ids can have gaps, so the track count won't do: with tracks 1, 2 and 5 the next id is 6. A
    // file without tracks gets 1.
    MP4TrackNumber largest = 0;
    forEachTrack(file, [&](MP4TrackNumber id) { largest = std::max(largest, id); });
    MP4SetIntegerProperty(file, "moov.mvhd.nextTrackId", uint64_t(largest) + 1);
}

void updateMoovDuration(MP4FileRef file) {
    // Reads the stored track headers and doesn't recompute them, so a track's tkhd.duration has to
    // be written before this is called. A track whose duration can't be read is passed over.
    uint64_t longest = 0;
    forEachTrack(file, [&](MP4TrackNumber id) {
        uint64_t duration = 0;
        if (MP4GetTrackIntegerProperty(file, id, "tkhd.duration", &duration)) longest = std::max(longest, duration);
    });
    MP4SetIntegerProperty(file, "moov.mvhd.duration", longest);
}

uint64_t getTrackSize(MP4FileRef file, MP4TrackNumber trackId) {
    uint64_t total = 0;
    const uint32_t samples = MP4GetTrackNumberOfSamples(file, trackId);
    // With one size for every sample the count comes from the file alone, up
    // to four billion samples without a table: never walk it one by one.
    uint64_t fixedSize = 0;
    if (MP4GetTrackIntegerProperty(file, trackId, "mdia.minf.stbl.stsz.sampleSize", &fixedSize) && fixedSize != 0)
        return fixedSize * samples;
    // Sample numbers start at 1.
    for (MP4SampleNumber i = 1; i <= samples; ++i) total += MP4GetSampleSize(file, trackId, i);
    return total;
}

MP4TrackNumber findChapterTrackId(MP4FileRef file) {
    // forEachTrack has no early stop, so the test on `found` keeps the first result. What is
    // returned is the id that the reference points to, not the track that holds the reference, and
    // it isn't checked that such a track exists.
    MP4TrackNumber found = MP4_NO_TRACK;
    forEachTrack(file, [&](MP4TrackNumber id) {
        uint64_t referenced = 0;
        if (found == MP4_NO_TRACK && MP4HaveTrackAtom(file, id, "tref.chap") &&
            MP4GetTrackIntegerProperty(file, id, "tref.chap.entries.trackId", &referenced) && referenced != 0)
            found = static_cast<MP4TrackNumber>(referenced);
    });
    return found;
}

void removeAllChapterTrackReferences(MP4FileRef file) {
    forEachTrack(file, [&](MP4TrackNumber id) {
        if (MP4HaveTrackAtom(file, id, "tref.chap")) MP4RemoveAllTrackReferences(file, "tref.chap", id);
    });
}

MP4TrackNumber findFirstVideoTrack(MP4FileRef file) {
    MP4TrackNumber found = MP4_NO_TRACK;
    forEachTrack(file, [&](MP4TrackNumber id) {
        if (found == MP4_NO_TRACK && hasHandler(file, id, "vide")) found = id;
    });
    return found;
}

uint16_t getFixedVideoWidth(MP4FileRef file, MP4TrackNumber trackId) {
    uint16_t width = MP4GetTrackVideoWidth(file, trackId);
    uint64_t h = 0, v = 0;
    // A width of 1440 with a spacing of 4 to 3 becomes 1920. A missing or zero spacing leaves the
    // width alone, which also keeps the division from meeting 0.
    if (MP4HaveTrackAtom(file, trackId, "mdia.minf.stbl.stsd.*.pasp") &&
        MP4GetTrackIntegerProperty(file, trackId, "mdia.minf.stbl.stsd.*[0].pasp.hSpacing", &h) &&
        MP4GetTrackIntegerProperty(file, trackId, "mdia.minf.stbl.stsd.*[0].pasp.vSpacing", &v) && h && v) {
        const float stretched = static_cast<float>(h) * (static_cast<float>(width) / static_cast<float>(v));
        // Clamped first because converting a float outside the range of uint16_t is undefined. The
        // fraction is dropped.
        width = static_cast<uint16_t>(std::clamp(stretched, 0.0f, 65535.0f));
    }
    return width;
}

// ---- Start offset and edit lists ----------------------------------------------------------------------

int64_t getTrackStartOffset(MP4FileRef file, MP4TrackNumber trackId) {
    const uint32_t edits = editCount(file, trackId);
    // Empty edits add their length, given in the movie's scale; a first edit that shows media
    // subtracts its start, given in the track's scale. An empty edit of 500 ms gives 500, and a
    // single edit starting at 24000 of 48000 a second gives -500. A skip that follows an empty
    // edit isn't counted.
    int64_t offset = 0;
    for (MP4EditNumber i = 1; i <= edits; ++i) {
        if (isEmptyEdit(file, trackId, i)) {
            const MP4DurationValue ms =
                MP4ConvertFromMovieDuration(file, MP4GetTrackEditDuration(file, trackId, i), 1000);
            if (ms != MP4_NO_DURATION) offset += static_cast<int64_t>(ms);
        } else if (i == 1) {
            const MP4DurationValue ms =
                MP4ConvertFromTrackDuration(file, trackId, MP4GetTrackEditMediaStart(file, trackId, i), 1000);
            if (ms != MP4_NO_DURATION) offset -= static_cast<int64_t>(ms);
        }
    }
    return offset;
}

uint64_t getTrackDuration(MP4FileRef file, MP4TrackNumber trackId) {
    const uint32_t edits = editCount(file, trackId);
    uint64_t total = 0;
    for (MP4EditNumber i = 1; i <= edits; ++i) {
        const MP4DurationValue d = MP4GetTrackEditDuration(file, trackId, i);
        if (d != MP4_NO_DURATION) total += d;
    }
    // No list, or a list whose lengths add up to 0, falls back to the length of the media. Empty
    // edits count: 500 of nothing and 10000 of media make 10500.
    if (edits > 0 && total != 0) return total;
    const MP4DurationValue media = MP4GetTrackDuration(file, trackId);
    return media == MP4_NO_DURATION ? 0 : trackToMovie(file, trackId, media);
}

void setTrackStartOffset(MP4FileRef file, MP4TrackNumber trackId, int64_t milliseconds) {
    // Negated as unsigned, since -INT64_MIN doesn't fit into int64_t.
    const uint64_t magnitude = milliseconds < 0 ? uint64_t(0) - uint64_t(milliseconds) : uint64_t(milliseconds);
    const MP4DurationValue inTrack = MP4ConvertToTrackDuration(file, trackId, magnitude, 1000);
    // An offset that can't be converted leaves the track and the movie header untouched. The upper
    // bound also makes the cast and the negation below valid.
    if (inTrack == MP4_NO_DURATION || inTrack > uint64_t(INT64_MAX)) return;
    const int64_t c = milliseconds < 0 ? -int64_t(inTrack) : int64_t(inTrack);

    if (editCount(file, trackId) == 0) {
        addFirstEdits(file, trackId, c);
    } else {
        // Removes the delay set before, so the new offset replaces the old one instead of adding
        // to it.
        deleteLeadingEmptyEdits(file, trackId);
        if (editCount(file, trackId) == 0) {
            // Only empty edits were there: the track now plays as if it had none.
            addFirstEdits(file, trackId, c);
        } else if (c < 0) {
            // Moves the start of the first edit but keeps its end in the media: new length = old
            // length + old start - skip. With a movie scale of 1000, a length of 9500 from 500 ms
            // in and a skip of 1000 ms gives 9500 + 500 - 1000 = 9000. A skip beyond the end gives
            // 0, not a wrapped length.
            const uint64_t start = MP4GetTrackEditMediaStart(file, trackId, 1);
            const int64_t duration = int64_t(MP4GetTrackEditDuration(file, trackId, 1)) +
                                     int64_t(trackToMovie(file, trackId, start)) -
                                     int64_t(trackToMovie(file, trackId, uint64_t(-c)));
            MP4SetTrackEditDuration(file, trackId, 1, uint64_t(std::max<int64_t>(duration, 0)));
            MP4SetTrackEditMediaStart(file, trackId, 1, uint64_t(-c));
        } else {
            const uint64_t start = MP4GetTrackEditMediaStart(file, trackId, 1);
            if (start > 0) {
                // The track started late: it now starts at its beginning.
                MP4SetTrackEditDuration(file, trackId, 1,
                                        MP4GetTrackEditDuration(file, trackId, 1) + trackToMovie(file, trackId, start));
                MP4SetTrackEditMediaStart(file, trackId, 1, 0);
            }
            if (c > 0)
                MP4AddTrackEdit(file, trackId, 1, MP4_NO_DURATION, trackToMovie(file, trackId, uint64_t(c)), false);
        }
    }
    // The track header comes first, because updateMoovDuration takes the movie's length from it.
    MP4SetTrackIntegerProperty(file, trackId, "tkhd.duration", static_cast<int64_t>(getTrackDuration(file, trackId)));
    updateMoovDuration(file);
}

namespace {

// `value` units of `from` a second in units of `to`, rounded to the nearest.
int64_t rescaled(int64_t value, uint32_t from, uint32_t to) {
    if (from == 0) return 0;
    // 128 bits hold the product of a 64-bit value and a 32-bit scale without overflow. Adding half
    // the divisor, with the sign of the value, rounds halves away from zero: 1 from 600 to 1000 a
    // second is 2600 / 1200 = 2. Results beyond int64_t are clamped.
    const __int128 scaled =
        (__int128(value) * to * 2 + (value < 0 ? -__int128(from) : __int128(from))) / (2 * __int128(from));
    return scaled > INT64_MAX ? INT64_MAX : scaled < INT64_MIN ? INT64_MIN : int64_t(scaled);
}

// Appends an edit, one with the empty edit before it when both are empty.
void appendEdit(std::vector<VXEdit>& edits, VXEdit edit) {
    // Lets callers pass computed lengths that may come out as 0 without testing them first.
    if (edit.duration == 0) return;
    if (!edit.mediaStart && !edits.empty() && !edits.back().mediaStart) {
        edits.back().duration += edit.duration;
        return;
    }
    edits.push_back(edit);
}

}  // namespace

std::optional<int64_t> editTimeOf(const std::vector<VXEdit>& edits, int64_t mediaTime, uint32_t trackScale,
                                  uint32_t movieScale) {
    // `at` is where the current edit begins on the movie timeline. The end of an edit is
    // exclusive, so media time on a border belongs to the next edit. With scales 48000 and 1000,
    // an empty edit of 500 and then media from 0, media time 24000 shows at 500 + 500 = 1000.
    // Dwell edits never match but still take up their time.
    int64_t at = 0;
    for (const VXEdit& edit : edits) {
        if (edit.mediaStart && !edit.dwell && *edit.mediaStart <= mediaTime &&
            mediaTime < *edit.mediaStart + rescaled(int64_t(edit.duration), movieScale, trackScale))
            return at + rescaled(mediaTime - *edit.mediaStart, trackScale, movieScale);
        at += int64_t(edit.duration);
    }
    return std::nullopt;
}

std::vector<VXEdit> placedPictureEdits(std::vector<VXEdit> edits, int64_t dropped, int64_t keyShown, int64_t mediaEnd,
                                       std::optional<int64_t> keyFrameAt, uint32_t trackScale, uint32_t movieScale) {
    const auto toMovie = [&](int64_t media) { return rescaled(media, trackScale, movieScale); };
    const auto toMedia = [&](int64_t movie) { return rescaled(movie, movieScale, trackScale); };
    // Without a list the media shows as it is: from its start, to its end.
    if (edits.empty())
        edits.push_back({int64_t{0}, uint64_t(std::max<int64_t>(toMovie(mediaEnd + dropped), 0)), false});
    // The media after the drop, with nothing shown before the key frame.
    std::vector<VXEdit> kept;
    // With both scales at 1000, dropped = 1000, keyShown = 80, mediaEnd = 9000 and no edits given,
    // the default edit is 10000 from 0. It now starts at -1000, so 1080 of it lies before the key
    // frame: the result is an empty edit of 1080, then 8920 from 80.
    for (VXEdit edit : edits) {
        if (!edit.mediaStart) {
            appendEdit(kept, edit);
            continue;
        }
        const int64_t start = *edit.mediaStart - dropped;
        // A frame held (dwell) shows where it is, or, before the key frame, nothing.
        const int64_t length = edit.dwell ? 0 : toMedia(int64_t(edit.duration));
        // An edit with nothing left to show becomes an empty edit of the same length, so the edits
        // after it keep their places on the timeline.
        if (edit.dwell ? start < keyShown : start + length <= keyShown) {
            appendEdit(kept, {std::nullopt, edit.duration, false});
            continue;
        }
        if (start < keyShown) {
            // The clamp to the edit's length matters because rounding between the scales could
            // exceed it, and the unsigned subtraction below would wrap.
            const uint64_t hidden = uint64_t(std::clamp<int64_t>(toMovie(keyShown - start), 0, int64_t(edit.duration)));
            appendEdit(kept, {std::nullopt, hidden, false});
            appendEdit(kept, {keyShown, edit.duration - hidden, false});
            continue;
        }
        appendEdit(kept, {start, edit.duration, edit.dwell});
    }
    // Without a target time the timeline keeps its length; only what shows in it has changed.
    if (!keyFrameAt) return kept;
    // Where the key frame shows now, and the move that shows it at its place.
    const std::optional<int64_t> shown = editTimeOf(kept, keyShown, trackScale, movieScale);
    if (!shown) {
        // No edit shows it: the picture from the key frame on, at its place.
        kept.clear();
        // A time of 0 or less adds nothing here, since appendEdit drops edits of no length.
        appendEdit(kept, {std::nullopt, uint64_t(std::max<int64_t>(*keyFrameAt, 0)), false});
        appendEdit(kept, {keyShown, uint64_t(std::max<int64_t>(toMovie(mediaEnd - keyShown), 0)), false});
        return kept;
    }
    // In the example above the key frame shows at 1080. A target of 1500 gives a move of 420,
    // which joins the empty 1080 into one of 1500. A target of 0 gives -1080, which uses up the
    // empty edit, and the picture starts at once.
    int64_t move = *keyFrameAt - *shown;
    std::vector<VXEdit> placed;
    if (move > 0) appendEdit(placed, {std::nullopt, uint64_t(move), false});
    for (VXEdit edit : kept) {
        // What would show before the movie's start is cut off.
        if (move < 0) {
            // The cut can span several edits: each gives up as much as it has until `move` reaches
            // 0. Edits used up entirely have no length left, and appendEdit leaves them out.
            const int64_t cut = std::min<int64_t>(-move, int64_t(edit.duration));
            move += cut;
            // The media start advances with the cut, so what remains shows the same frames at the
            // same distance from the key frame. A held frame or an empty edit just gets shorter.
            if (edit.mediaStart && !edit.dwell) *edit.mediaStart += toMedia(cut);
            edit.duration -= uint64_t(cut);
        }
        appendEdit(placed, edit);
    }
    return placed;
}

std::vector<VXEdit> trackEdits(MP4FileRef file, MP4TrackNumber trackId) {
    std::vector<VXEdit> edits;
    const uint32_t count = editCount(file, trackId);
    for (MP4EditNumber e = 1; e <= count; ++e) {
        VXEdit edit;
        if (!isEmptyEdit(file, trackId, e)) edit.mediaStart = int64_t(MP4GetTrackEditMediaStart(file, trackId, e));
        const MP4DurationValue duration = MP4GetTrackEditDuration(file, trackId, e);
        edit.duration = duration == MP4_NO_DURATION ? 0 : duration;
        edit.dwell = MP4GetTrackEditDwell(file, trackId, e) == 1;
        edits.push_back(edit);
    }
    return edits;
}

void setTrackEdits(MP4FileRef file, MP4TrackNumber trackId, const std::vector<VXEdit>& edits) {
    // Deleted from the last to the first, so the numbers of the edits still to go don't shift.
    for (uint32_t count = editCount(file, trackId); count > 0; --count)
        if (!MP4DeleteTrackEdit(file, trackId, count)) break;
    for (const VXEdit& edit : edits)
        MP4AddTrackEdit(file, trackId, 0, edit.mediaStart ? MP4TimeValue(*edit.mediaStart) : MP4_NO_DURATION,
                        edit.duration, edit.dwell);
    // Computed after the new list is in place. With an empty list this is the length of the media.
    MP4SetTrackIntegerProperty(file, trackId, "tkhd.duration", static_cast<int64_t>(getTrackDuration(file, trackId)));
    updateMoovDuration(file);
}

void setTrackStartOffsetPastPriming(MP4FileRef file, MP4TrackNumber trackId, int64_t milliseconds) {
    deleteLeadingEmptyEdits(file, trackId);
    // Read after the empty edits are gone, so that edit 1 is the one that shows media and its
    // start is the skip to keep.
    const MP4TimeValue priming = editCount(file, trackId) > 0 ? MP4GetTrackEditMediaStart(file, trackId, 1) : 0;
    // Laid out as if the media began with the first sample shown...
    if (priming) MP4SetTrackEditMediaStart(file, trackId, 1, 0);
    // With the start left in place, setTrackStartOffset would take the skip for an old offset and
    // lengthen the edit by it, so it has to see 0.
    setTrackStartOffset(file, trackId, milliseconds);
    if (!priming) return;
    // ...then the skip goes back on the first edit that shows media.
    for (MP4EditNumber e = 1; e <= editCount(file, trackId); ++e)
        if (!isEmptyEdit(file, trackId, e)) {
            // Added to the start and not written over it, as a negative offset has already moved
            // it. A skip of 1024 and an offset of -500 ms at 48000 a second give 24000 + 1024 =
            // 25024. With a positive offset the edit is number 2, behind the empty one.
            MP4SetTrackEditMediaStart(file, trackId, e, MP4GetTrackEditMediaStart(file, trackId, e) + priming);
            break;
        }
}

bool copyTrackEditLists(MP4FileRef file, MP4TrackNumber sourceId, MP4TrackNumber targetId) {
    const uint32_t edits = editCount(file, sourceId);
    if (edits > 0) {
        uint64_t total = 0;
        for (MP4EditNumber i = 1; i <= edits; ++i) {
            const MP4DurationValue duration = MP4GetTrackEditDuration(file, sourceId, i);
            // Values are copied without conversion, so the media starts keep their meaning only if
            // both tracks have the same time scale. Durations are in the scale of the movie, which
            // the tracks share.
            MP4AddTrackEdit(file, targetId, i, MP4GetTrackEditMediaStart(file, sourceId, i), duration,
                            MP4GetTrackEditDwell(file, sourceId, i) == 1);
            if (duration != MP4_NO_DURATION) total += duration;
        }
        // Only the track header is written here. The movie's duration stays as it was until
        // updateMoovDuration runs.
        MP4SetTrackIntegerProperty(file, targetId, "tkhd.duration", static_cast<int64_t>(total));
    } else {
        // The first sample may show later than its decoding time, so the edit starts at that
        // offset and the picture begins without a gap. An unreadable offset counts as 0.
        const MP4DurationValue offset = MP4GetSampleRenderingOffset(file, targetId, 1);
        MP4AddTrackEdit(file, targetId, 0, offset == MP4_NO_DURATION ? 0 : offset, getTrackDuration(file, sourceId),
                        false);
    }
    return true;
}

// ---- AC-3 ------------------------------------------------------------------------------------------

bool readAC3Config(uint32_t acmod, uint32_t lfeon, uint32_t* channelsCount, uint32_t* channelLayoutTag) {
    static constexpr uint32_t withLfe[8] = {0x850003, 0x950002, 0x850003, 0x880004,
                                            0x860004, 0x890005, 0x870005, 0x790006};
    static constexpr uint32_t withoutLfe[8] = {0x650002, 0x640001, 0x650002, 0x710003,
                                               0x830003, 0x730004, 0x840004, 0x750005};
    // The mask keeps the index inside the eight entries.
    const uint32_t tag = (lfeon ? withLfe : withoutLfe)[acmod & 7];
    if (channelLayoutTag) *channelLayoutTag = tag;
    // The low 16 bits of a Core Audio layout tag are its channel count: acmod 7 gives 0x750005, so
    // 5 channels, and with LFE 0x790006, so 6. Either output pointer may be null when the caller
    // doesn't need that value.
    if (channelsCount) *channelsCount = tag & 0xFFFF;
    return true;
}

}  // namespace kelvane::muxer
