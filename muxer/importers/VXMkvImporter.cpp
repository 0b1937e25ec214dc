// The Matroska importer; see VXMkvImporter.h.
#include "VXMkvImporter.h"

#include "QXLanguages.h"
#include "VXAudioTrack.h"
#include "VXChapterTrack.h"
#include "VXSubtitleTrack.h"
#include "VXVideoTrack.h"
#include "ac3Header.h"
#include "adtsAacConfig.h"
#include "subtitles/QXSubSerializer.h"
#include "subtitles/subtitleParsers.h"
#include "subtitles/subtitleSamples.h"
#include "trackFormats.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <numeric>

namespace kelvane::muxer {

namespace {

constexpr unsigned videoWindow = 20;  // frames held back before one is emitted
// The most the copies of the frames held back keep (their times are always
// held): frames of megabytes (an intra-only master) are read when emitted.
constexpr uint64_t videoWindowBytes = uint64_t{4} << 20;
// The bytes of the pieces a PCM frame of megabytes bound for a converter is
// read in (rounded up to whole sample frames): as much as a read goes straight
// into its sample for (mkv::StdIoStream::directRead).
constexpr uint64_t pcmPieceBytes = mkv::StdIoStream::directRead;
// The bytes of a text subtitle that are read: what one sample shows (2048
// bytes of text) with room for the tags around it, whatever the cue holds.
constexpr uint64_t subtitleTextRead = uint64_t{64} << 10;
constexpr uint64_t nsPerVideoUnit = 10000;  // video time scale 100000
constexpr uint64_t nsPerMs = 1000000;
constexpr uint64_t nsPerSecond = 1000000000;
// Frames found after an audio frame that waits for the next of its track, at
// most: past them (a track silent for minutes) the frame goes on with the
// fixed duration and the gap lands on the frame after it.
constexpr size_t audioLookaheadFrames = 4096;

enum : uint8_t { trackVideo = 1, trackAudio = 2, trackSubtitle = 17 };

struct CodecName {
    const char* codecID;
    const char* name;
};

// First match wins; the comparison is exact.
constexpr CodecName codecNames[] = {
    {"V_MPEG4/ISO/AVC", formats::h264},
    {"A_AAC", formats::aac},
    {"A_AAC/MPEG4/LC", formats::aac},
    {"A_AAC/MPEG2/LC", formats::aac},
    {"A_AC3", formats::ac3},
    {"V_MPEG4/ISO/SP", formats::mpeg4Visual},
    {"V_MPEG4/ISO/ASP", formats::mpeg4Visual},
    {"A_DTS", formats::dts},
    {"A_VORBIS", formats::vorbis},
    {"A_FLAC", formats::flac},
    {"A_MPEG/L3", formats::mp3},
    {"A_TRUEHD", formats::trueHD},
    {"A_MLP", "MLP"},
    {"S_TEXT/UTF8", formats::plainText},
    {"S_TEXT/ASS", formats::ass},
    {"S_TEXT/SSA", formats::ssa},
    {"S_VOBSUB", formats::vobSub},
    {"S_HDMV/PGS", "PGS"},
    // Uncompressed audio, converted like the other formats an MP4 file does not
    // take: the sample coding comes from the track's bit depth.
    {"A_PCM/INT/LIT", formats::pcm},
    {"A_PCM/INT/BIG", formats::pcm},
    {"A_PCM/FLOAT/IEEE", formats::pcm},
};

// The FFmpeg decoder of a Matroska PCM track; empty for a coding it lacks.
std::string pcmDecoder(const std::string& codecID, unsigned bitDepth) {
    struct Row {
        const char* codecID;
        unsigned bits;
        const char* decoder;
    };
    static constexpr Row rows[] = {
        {"A_PCM/INT/LIT", 8, "pcm_u8"},        {"A_PCM/INT/LIT", 16, "pcm_s16le"},
        {"A_PCM/INT/LIT", 24, "pcm_s24le"},    {"A_PCM/INT/LIT", 32, "pcm_s32le"},
        {"A_PCM/INT/BIG", 16, "pcm_s16be"},    {"A_PCM/INT/BIG", 24, "pcm_s24be"},
        {"A_PCM/INT/BIG", 32, "pcm_s32be"},    {"A_PCM/FLOAT/IEEE", 32, "pcm_f32le"},
        {"A_PCM/FLOAT/IEEE", 64, "pcm_f64le"},
    };
    for (const Row& row : rows)
        if (codecID == row.codecID && bitDepth == row.bits) return row.decoder;
    return {};
}

// Nanoseconds to 10 µs units, to the nearest, so that sums of video durations
// follow the source's clock without drift.
int64_t videoUnits(uint64_t ns) { return int64_t((ns + nsPerVideoUnit / 2) / nsPerVideoUnit); }

uint32_t maskAllBut(const std::vector<unsigned>& keep) {
    uint32_t mask = ~0u;
    for (unsigned index : keep)
        if (index < mkv::MAX_TRACKS) mask &= ~(1u << index);
    return mask;
}

// A time the parser gives (ns); none for its all ones: no time was read.
std::optional<uint64_t> parsedTime(uint64_t ns) { return ns == ~uint64_t(0) ? std::nullopt : std::optional(ns); }

bool isTextSubtitle(const std::string& codecID) {
    return codecID == "S_TEXT/UTF8" || codecID == "S_TEXT/ASS" || codecID == "S_TEXT/SSA";
}

}  // namespace

MatroskaTrackHelper::MatroskaTrackHelper() = default;
MatroskaTrackHelper::~MatroskaTrackHelper() = default;

// ---- Small routines ---------------------------------------------------------------

std::string VXMkvImporter::matroskaCodecIDToHumanReadableName(const std::string& codecID) {
    if (codecID.empty()) return "Unknown";
    for (const CodecName& row : codecNames)
        if (codecID == row.codecID) return row.name;
    return codecID;
}

std::pair<uint64_t, uint64_t> reduceRatio(uint64_t num, uint64_t den, uint64_t limit) {
    if (num == 0 || den == 0) return {1, 1};
    const uint64_t g = std::gcd(num, den);
    num /= g;
    den /= g;
    if (num <= limit && den <= limit) return {num, den};
    // Convergents h/k of the continued fraction of num/den, up to the limit.
    uint64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
    uint64_t a = num, b = den;
    while (b != 0) {
        const uint64_t q = a / b;
        const unsigned __int128 h2 = (unsigned __int128)q * h1 + h0, k2 = (unsigned __int128)q * k1 + k0;
        if (h2 > limit || k2 > limit) break;
        h0 = h1, h1 = uint64_t(h2), k0 = k1, k1 = uint64_t(k2);
        const uint64_t r = a % b;
        a = b, b = r;
    }
    if (h1 == 0 || k1 == 0)
        return num > den ? std::pair<uint64_t, uint64_t>{limit, 1} : std::pair<uint64_t, uint64_t>{1, limit};
    return {h1, k1};
}

std::optional<std::vector<uint32_t>> vobSubPalette(std::string_view idx) {
    const size_t at = idx.find("palette:");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = idx.substr(at + 8);
    auto skipBlanks = [&rest] {
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    };
    std::vector<uint32_t> entries;
    while (entries.size() < 16) {
        skipBlanks();
        if (!entries.empty()) {
            if (rest.empty() || rest.front() != ',') return std::nullopt;
            rest.remove_prefix(1);
            skipBlanks();
        }
        if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) rest.remove_prefix(2);
        uint32_t value = 0;
        size_t digits = 0;
        while (!rest.empty() && std::isxdigit(static_cast<unsigned char>(rest.front()))) {
            const char c = char(std::tolower(static_cast<unsigned char>(rest.front())));
            value = (value << 4) | uint32_t(c <= '9' ? c - '0' : c - 'a' + 10);
            rest.remove_prefix(1);
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        entries.push_back(value);
    }
    return entries;
}

// ---- Opening ------------------------------------------------------------------------

VXMkvImporter::VXMkvImporter(std::string path, void* delegate)
    : VXThreadedImporter(std::move(path), delegate, "Matroska Demuxer") {}

VXMkvImporter::~VXMkvImporter() {
    if (matroskaFile_) mkv::mkv_Close(matroskaFile_);
    // The stream closes its file after the parser is gone.
}

std::unique_ptr<VXFileImporter> VXMkvImporter::make(const std::string& path, std::optional<VXError>* error,
                                                    void* delegate) {
    std::unique_ptr<VXMkvImporter> importer(new VXReading<VXMkvImporter>(path, delegate));
    // Block additions are not carried: they are skipped, not read.
    importer->matroskaFile_ =
        mkv::openMatroskaFile(path, importer->ioStream_, mkv::MKVF_FILE_TIMES | mkv::MKVF_NO_BLOCK_ADDITIONS);
    if (!importer->matroskaFile_) {
        if (error)
            *error = VXError("The movie could not be opened.", std::string("The file is not a matroska file."),
                             VXError::fileCode);
        return nullptr;
    }
    importer->fileSize_ = uint64_t(std::max<int64_t>(0, importer->ioStream_.getfilesize()));
    importer->readTracks();
    importer->readChapters();
    importer->readMatroskaMetadata();
    mkv::mkv_SetTrackMask(importer->matroskaFile_, 0);
    // The reader meets again whatever damage the looks above met.
    mkv::mkv_TakeDamage(importer->matroskaFile_);
    return importer;
}

void VXMkvImporter::copyGuessedTrackDataLength(std::vector<uint64_t>& lengths) {
    const unsigned count = mkv::mkv_GetNumTracks(matroskaFile_);
    lengths.assign(count, 0);
    std::vector<uint64_t> lastStart(count, 0);
    const uint64_t duration = durationNs_;
    if (duration < 64) return;
    mkv::mkv_SetTrackMask(matroskaFile_, 0);
    uint32_t track = 0, size = 0, flags = 0;
    uint64_t start = 0, end = 0, pos = 0;
    while (mkv::mkv_ReadFrame(matroskaFile_, 0, &track, &start, &end, &pos, &size, &flags) == 0) {
        start = sinceOrigin(start);
        if (start >= duration / 64) break;
        if (track < count) {
            lengths[track] += size;
            lastStart[track] = start;
        }
    }
    for (unsigned i = 0; i < count; ++i)
        if (lastStart[i] != 0) lengths[i] = uint64_t((unsigned __int128)lengths[i] * duration / lastStart[i]);
    mkv::mkv_Seek(matroskaFile_, 0, 0);
}

bool VXMkvImporter::firstFrame(unsigned index, uint64_t* start, VXSampleBytes* bytes) {
    mkv::mkv_SetTrackMask(matroskaFile_, maskAllBut({index}));
    uint32_t track = 0, size = 0, flags = 0;
    uint64_t end = 0, pos = 0, frameStart = 0;
    bool found = mkv::mkv_ReadFrame(matroskaFile_, 0, &track, &frameStart, &end, &pos, &size, &flags) == 0;
    if (found && start) *start = frameStart;
    std::string why;
    if (found && bytes) found = readFrameBytes(index, pos, size, *bytes, why);
    if (!found && !why.empty() && mkv::mkv_InputFailure(matroskaFile_).empty())
        std::fprintf(stderr, "Error reading frame: %s\n", why.c_str());
    mkv::mkv_Seek(matroskaFile_, 0, 0);
    mkv::mkv_SetTrackMask(matroskaFile_, 0);
    return found;
}

void VXMkvImporter::readTracks() {
    const unsigned count = mkv::mkv_GetNumTracks(matroskaFile_);
    // The file's origin: the earliest first frame of its video and audio
    // tracks, so that a file cut from a longer stream starts at 0 while every
    // track keeps its place against the others.
    std::vector<std::optional<uint64_t>> firstStarts(count);
    ac3Cookies_.assign(count, std::nullopt);
    bool haveVideo = false;
    origin_ = UINT64_MAX;
    for (unsigned i = 0; i < count; ++i) {
        const mkv::TrackInfo* ti = mkv::mkv_GetTrackInfo(matroskaFile_, i);
        if (ti->TrackType != trackVideo && ti->TrackType != trackAudio) continue;
        haveVideo |= ti->TrackType == trackVideo;
        uint64_t start = 0;
        VXSampleBytes bytes;
        const bool isAc3 = ti->CodecID == "A_AC3";
        if (!firstFrame(i, &start, isAc3 ? &bytes : nullptr)) continue;
        firstStarts[i] = start;
        origin_ = std::min(origin_, start);
        if (isAc3)
            if (auto header = parseAc3Header(bytes)) ac3Cookies_[i] = ac3Cookie(*header);
    }
    // Damage stepped over before the first frames found held frames too: the
    // film starts where it starts, so that the frames after it keep their
    // place (a block dropped whole, of a video or audio track, started at
    // its time; data skipped, after the time read last before it, or at the
    // file's zero, from which its times count, when it came before any time
    // was read: a first cluster whose id or time is damaged).
    for (const mkv::Damage& d : mkv::mkv_TakeDamage(matroskaFile_)) {
        const mkv::TrackInfo* ti = mkv::mkv_GetTrackInfo(matroskaFile_, d.track);
        const bool picturesOrSound = ti && (ti->TrackType == trackVideo || ti->TrackType == trackAudio);
        const std::optional<uint64_t> time = parsedTime(d.time);
        if (d.kind == mkv::Damage::Skipped)
            origin_ = std::min(origin_, time.value_or(0));
        else if (time && picturesOrSound)
            origin_ = std::min(origin_, *time);
    }
    if (origin_ == UINT64_MAX) origin_ = 0;
    // Without video the segment's Duration is the span; with video the parser
    // measured the video's end from the file's zero.
    const uint64_t segmentDuration = mkv::mkv_GetFileInfo(matroskaFile_)->Duration;
    durationNs_ = haveVideo ? sinceOrigin(segmentDuration) : segmentDuration;

    std::vector<uint64_t> lengths;
    copyGuessedTrackDataLength(lengths);
    const auto defaultTrackOfType = [this, count](uint8_t type) {
        unsigned first = count;
        for (unsigned i = 0; i < count; ++i) {
            const mkv::TrackInfo* ti = mkv::mkv_GetTrackInfo(matroskaFile_, i);
            if (ti->TrackType != type) continue;
            if (ti->FlagDefault) return i;
            first = std::min(first, i);
        }
        return first;
    };
    for (unsigned i = 0; i < count; ++i) {
        const mkv::TrackInfo* ti = mkv::mkv_GetTrackInfo(matroskaFile_, i);
        std::shared_ptr<VXTrack> track;
        if (ti->TrackType == trackSubtitle) {
            track = std::make_shared<VXSubtitleTrack>();
            track->setAlternate_group(2);
        } else if (ti->TrackType == trackAudio) {
            auto audio = std::make_shared<VXAudioTrack>();
            audio->channels = ti->Audio.Channels;
            audio->setAlternate_group(1);
            track = audio;
        } else if (ti->TrackType == trackVideo) {
            auto video = std::make_shared<VXVideoTrack>();
            const auto& v = ti->Video;
            video->width = v.PixelWidth;
            video->height = v.PixelHeight;
            const auto [h, d] =
                reduceRatio(uint64_t(v.DisplayWidth) * v.PixelHeight, uint64_t(v.DisplayHeight) * v.PixelWidth, 65536);
            video->setHSpacing(h);
            video->setVSpacing(d);
            video->trackWidth = float(uint64_t(v.PixelWidth) * h / d);
            video->trackHeight = float(v.PixelHeight);
            track = video;
        } else {
            continue;
        }
        // Of the audio and of the subtitle tracks, the default one (the
        // first marked so, else the first) is the enabled one of its group.
        if (ti->TrackType != trackVideo) track->setEnabled(i == defaultTrackOfType(ti->TrackType));
        if (ti->TrackType == trackSubtitle && ti->FlagForced)
            static_cast<VXSubtitleTrack&>(*track).allSamplesAreForced = true;

        track->setSourceFormat(matroskaCodecIDToHumanReadableName(ti->CodecID));
        track->setFormat(track->sourceFormat());
        track->setSourceId(i);
        track->setId(track->sourceId());
        track->setSourceURL(fileURL_);
        track->setDataLength(lengths[i]);
        if (ti->TrackType == trackAudio) {
            if (track->format() == formats::pcm) {
                static_cast<VXAudioTrack&>(*track).sourceDecoder = pcmDecoder(ti->CodecID, ti->Audio.BitDepth);
                // Without a decoder for its coding the track cannot be converted.
                if (static_cast<VXAudioTrack&>(*track).sourceDecoder.empty()) {
                    track->setSourceFormat(ti->CodecID);
                    track->setFormat(ti->CodecID);
                }
            }
            track->setStartOffset(int64_t(sinceOrigin(firstStarts[i].value_or(origin_)) / nsPerMs));
            if (ti->CodecID == "A_AC3" && !ac3Cookies_[i])
                std::fputs("No valid AC-3 syncframe at the start of the track\n", stderr);
        }
        if (track->format() == formats::h264 && ti->CodecPrivate.size() >= 4) {
            auto& video = static_cast<VXVideoTrack&>(*track);
            video.origProfile = video.newProfile = ti->CodecPrivate[1];
            video.origLevel = video.newLevel = ti->CodecPrivate[3];
        }
        const int scale = mkv::mkv_TruncFloat(ti->TrackTimecodeScale);
        track->setDuration(durationNs_ / nsPerMs * uint64_t(scale > 0 ? scale : 1));
        fileDuration_ = std::max(fileDuration_, track->duration());
        if (!ti->Name.empty()) track->setName(ti->Name);
        const LanguageRow* language = lang_for_code2(ti->Language);
        track->setLanguage(language ? language->eng_name : "Unknown");
        addTrack(track);
    }
    // The tracks whose frames bear an encoding the parser cannot undo are
    // there all the same, refused, so that the tool says why they are not
    // muxed (their index is past the parser's tracks: they have no frames).
    const auto& dropped = mkv::mkv_GetDroppedTracks(matroskaFile_);
    for (size_t k = 0; k < dropped.size(); ++k) {
        std::shared_ptr<VXTrack> track;
        if (dropped[k].TrackType == trackVideo)
            track = std::make_shared<VXVideoTrack>();
        else if (dropped[k].TrackType == trackAudio)
            track = std::make_shared<VXAudioTrack>();
        else if (dropped[k].TrackType == trackSubtitle)
            track = std::make_shared<VXSubtitleTrack>();
        else
            continue;
        track->setSourceFormat(matroskaCodecIDToHumanReadableName(dropped[k].CodecID));
        track->setFormat(track->sourceFormat());
        track->setSourceId(uint32_t(count + k));
        track->setId(track->sourceId());
        track->setSourceURL(fileURL_);
        track->setRefusal(dropped[k].reason);
        addTrack(track);
    }
}

void VXMkvImporter::readChapters() {
    const auto& editions = mkv::mkv_GetChapters(matroskaFile_);
    if (editions.empty()) return;
    auto chapterTrack = std::make_shared<VXChapterTrack>();
    chapterTrack->setDuration(durationNs_ / nsPerMs);
    // The parser gives each edition as a chapter whose children are its atoms.
    const auto& atoms = editions.front().Children;
    for (size_t k = 0; k < atoms.size(); ++k) {
        const uint64_t start = k == 0 ? 0 : sinceOrigin(atoms[k].Start) / nsPerMs;
        if (k > 0 && start == 0) continue;
        std::string title;
        if (!atoms[k].Display.empty()) title = atoms[k].Display.front().String;
        if (title.empty()) title = "Chapter " + std::to_string(k + 1);
        chapterTrack->addChapter(std::move(title), start);
    }
    addTrack(chapterTrack);
}

void VXMkvImporter::readMatroskaMetadata() {
    auto metadata = std::make_shared<VXMetadata>();
    bool stored = false;
    const std::string& title = mkv::mkv_GetFileInfo(matroskaFile_)->Title;
    if (!title.empty()) {
        metadata->setTag(title, "Name");
        stored = true;
    }
    static constexpr std::pair<const char*, const char*> keys[] = {
        {"TITLE", "Name"},        {"DATE_RELEASED", "Release Date"}, {"COMMENT", "Comments"},
        {"DIRECTOR", "Director"}, {"COPYRIGHT", "Copyright"},        {"ARTIST", "Artist"},
    };
    const auto& tags = mkv::mkv_GetTags(matroskaFile_);
    if (!tags.empty())
        for (const mkv::SimpleTag& tag : tags.front().SimpleTags)
            for (const auto& [name, key] : keys)
                if (tag.Name == name) {
                    metadata->setTag(tag.Value, key);
                    stored = true;
                }
    if (stored) setMetadata(metadata);
}

// ---- Track answers --------------------------------------------------------------------

uint64_t VXMkvImporter::timescaleForTrack(const VXTrack& track) {
    const mkv::TrackInfo* ti = matroskaFile_ ? mkv::mkv_GetTrackInfo(matroskaFile_, track.sourceId()) : nullptr;
    if (!ti) return 0;
    if (ti->TrackType == trackVideo) return 100000;
    if (ti->TrackType == trackAudio) {
        const int rate = mkv::mkv_TruncFloat(ti->Audio.SamplingFrequency);
        if (ti->CodecID == "A_AC3" && rate < 24000) return 48000;
        return uint64_t(std::max(rate, 0));
    }
    return 1000;
}

VXSize VXMkvImporter::sizeForTrack(const VXTrack& track) {
    if (const auto* video = dynamic_cast<const VXVideoTrack*>(&track))
        return {double(video->width), double(video->height)};
    return {};
}

std::optional<std::vector<uint8_t>> VXMkvImporter::magicCookieForTrack(const VXTrack& track) {
    const mkv::TrackInfo* ti = matroskaFile_ ? mkv::mkv_GetTrackInfo(matroskaFile_, track.sourceId()) : nullptr;
    if (!ti) return std::nullopt;
    const std::string& codec = ti->CodecID;
    if ((codec == "A_AAC/MPEG4/LC" || codec == "A_AAC/MPEG2/LC") && ti->CodecPrivate.empty()) {
        // AAC LC at the track's own rate and channels.
        std::vector<uint8_t> config;
        const int rate = mkv::mkv_TruncFloat(ti->Audio.SamplingFrequency);
        MP4AV_AacGetConfiguration(config, 1, uint32_t(std::max(rate, 0)), ti->Audio.Channels);
        return config;
    }
    if (codec == "A_AC3") return ac3Cookies_[track.sourceId()];
    if (codec == "S_VOBSUB") {
        const auto palette =
            vobSubPalette({reinterpret_cast<const char*>(ti->CodecPrivate.data()), ti->CodecPrivate.size()});
        if (!palette) return std::nullopt;
        std::vector<uint8_t> cookie(palette->size() * 4);
        std::memcpy(cookie.data(), palette->data(), cookie.size());
        return cookie;
    }
    return ti->CodecPrivate;
}

void VXMkvImporter::setActiveTrack(VXTrack& track) { activeTracks_.push_back(&track); }

uint32_t VXMkvImporter::trackNumber(const VXTrack& track) const {
    if (!matroskaFile_) return track.sourceId() + 1;
    if (const mkv::TrackInfo* ti = mkv::mkv_GetTrackInfo(matroskaFile_, track.sourceId())) return ti->TrackNumber;
    const auto& dropped = mkv::mkv_GetDroppedTracks(matroskaFile_);
    const size_t k = track.sourceId() - mkv::mkv_GetNumTracks(matroskaFile_);
    return k < dropped.size() ? dropped[k].TrackNumber : track.sourceId() + 1;
}

// ---- Reading --------------------------------------------------------------------------

namespace {

std::string seconds(uint64_t ns) { return secondsText(double(ns) / double(nsPerSecond)); }

}  // namespace

bool VXMkvImporter::readFrameBytes(unsigned index, uint64_t filePos, uint32_t size, VXSampleBytes& out,
                                   std::string& why, uint64_t most, std::optional<uint64_t> known) {
    const auto room = [&out](size_t n) {
        out.resize(n);
        return out.data();
    };
    if (mkv::mkv_ReadFrameData(matroskaFile_, index, filePos, size, room, why, most, known)) {
        frameBytesCopied_.fetch_add(out.size(), std::memory_order_relaxed);
        return true;
    }
    out.clear();
    return false;
}

std::optional<uint64_t> VXMkvImporter::frameDataSize(const FoundFrame& frame, uint64_t most, std::string& why) {
    return mkv::mkv_FrameDataSize(matroskaFile_, frame.index, frame.pos, frame.size, most, why);
}

bool VXMkvImporter::loseFrame(const VXTrack& track, uint64_t start, uint32_t size, const std::string& why) {
    std::fprintf(stderr, "Error reading frame: %s\n", why.c_str());
    const double at = double(start) / double(nsPerSecond);
    return loseFrames(track, 1, at, at, size, why);
}

bool VXMkvImporter::frameTooLarge(const FoundFrame& frame, uint64_t size) {
    const mkv::TrackInfo* ti = mkv::mkv_GetTrackInfo(matroskaFile_, frame.index);
    // A zlib frame was inflated only as far as the bound.
    const bool counted = ti->CompressionEnabled && ti->CompressionAlgorithm == 0;
    setReadFailure(
        VXError(fileURL_ + ": the frame of track " + std::to_string(ti->TrackNumber) + " (" +
                    matroskaCodecIDToHumanReadableName(ti->CodecID) + ") at " + seconds(frame.start) + " holds " +
                    (counted ? "more than " + std::to_string(VXLargestSample) : std::to_string(size)) +
                    " bytes, more than the " + std::to_string(VXLargestSample) + " bytes (" +
                    std::to_string(VXLargestSample >> 20) + " MiB) the tool carries in one frame of a Matroska file.",
                std::nullopt, VXError::dataCode));
    return false;
}

uint64_t VXMkvImporter::pcmPieceFrameBytes(const mkv::TrackInfo& ti, const VXTrack& track, uint64_t size) const {
    // The channels the converter's decoder is told are the track's.
    const auto* audio = dynamic_cast<const VXAudioTrack*>(&track);
    if (size <= pcmPieceBytes || !audio || pcmDecoder(ti.CodecID, ti.Audio.BitDepth).empty() || ti.CompressionEnabled ||
        ti.Audio.Channels == 0 || audio->channels != ti.Audio.Channels)
        return 0;
    return uint64_t(ti.Audio.BitDepth / 8) * ti.Audio.Channels;
}

bool VXMkvImporter::sliceFrame(const FoundFrame& frame, const VXTrack& track, std::shared_ptr<const void>& owner,
                               std::span<const uint8_t>& bytes) {
    if (track.needConversion()) return false;
    const mkv::TrackInfo* ti = mkv::mkv_GetTrackInfo(matroskaFile_, frame.index);
    if (!ti || (ti->TrackType != trackVideo && ti->TrackType != trackAudio)) return false;
    return mkv::mkv_ViewFrameData(matroskaFile_, frame.index, frame.pos, frame.size, owner, bytes);
}

bool VXMkvImporter::tellDamage() {
    mkv::DamageSummary summary;
    const auto trackOf = [this](unsigned index) -> const VXTrack* {
        for (const VXTrack* track : activeTracks_)
            if (track->sourceId() == index) return track;
        return nullptr;
    };
    const auto at = [this](uint64_t ns) { return double(sinceOrigin(ns)) / double(nsPerSecond); };
    for (const mkv::Damage& d : mkv::mkv_TakeDamage(matroskaFile_, &summary)) {
        // Damage met before any time was read lies at the film's start (readTracks).
        const std::optional<uint64_t> time = parsedTime(d.time);
        const uint64_t from = time.value_or(origin_);
        std::string text = "Warning: " + fileURL_ + ": ";
        if (d.kind == mkv::Damage::BadLace) {
            const mkv::TrackInfo* ti = mkv::mkv_GetTrackInfo(matroskaFile_, d.track);
            text += "the block of track " + std::to_string(ti ? ti->TrackNumber : d.track + 1) + " (" +
                    matroskaCodecIDToHumanReadableName(ti ? ti->CodecID : std::string()) + ") at " +
                    seconds(sinceOrigin(from)) + " is dropped: its lace sizes do not fit it (" + d.reason + ").";
            // Its frames, of a number the sizes no longer tell, are the track's.
            if (const VXTrack* track = trackOf(d.track)) loseDamagedFrames(track, std::pair(at(from), at(from)));
        } else if (d.resumePosition == ~uint64_t(0)) {
            text += "damaged data at byte " + std::to_string(d.position) +
                    (time ? ", after " + seconds(sinceOrigin(*time)) : std::string()) +
                    ", ends its frames: those of every track after it are lost (" + d.reason + ").";
            loseDamagedFrames(nullptr,
                              std::pair(at(from), std::max(at(from), double(durationNs_) / double(nsPerSecond))));
        } else {
            // The stretch in order (whatever times damaged clusters claim),
            // from the time read last before the damage to the cluster
            // reading went on from, when that cluster tells its time.
            const std::optional<uint64_t> resumed = parsedTime(d.resumeTime);
            const uint64_t first = std::min(from, resumed.value_or(from)),
                           last = std::max(from, resumed.value_or(from));
            text += "damaged data at byte " + std::to_string(d.position) + " is skipped up to the cluster at byte " +
                    std::to_string(d.resumePosition) + ": the frames of every track from " +
                    seconds(sinceOrigin(first)) + " to " + (resumed ? seconds(sinceOrigin(last)) : "there") +
                    " are lost (" + d.reason + ").";
            loseDamagedFrames(nullptr, std::pair(at(first), at(last)));
        }
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    if (summary.untold)
        std::fprintf(stderr, "Warning: %s: %llu further damaged places were stepped over.\n", fileURL_.c_str(),
                     (unsigned long long)summary.untold);
    // The places not told still say whose frames they may have held.
    for (unsigned index = 0; index < mkv::MAX_TRACKS; ++index)
        if ((summary.tracks >> index & 1) != 0)
            if (const VXTrack* track = trackOf(index)) loseDamagedFrames(track, std::nullopt);
    // Every byte skipped counts, told or not.
    return loseBytes(summary.bytes);
}

bool VXMkvImporter::sourceFailed() {
    const std::string& failure = mkv::mkv_InputFailure(matroskaFile_);
    if (failure.empty()) return false;
    setReadFailure(VXError(fileURL_ + ": it cannot be read after " + seconds(lastFound_) + " (" + failure +
                               "): the file is cut off or damaged, or was changed while it was read.",
                           std::nullopt, VXError::fileCode));
    return true;
}

bool VXMkvImporter::emitVideoSample(VXTrack& track, MatroskaTrackHelper& helper) {
    MatroskaSample& d = helper.queue[helper.buffer];
    if (d.deferred) {
        // Read once what is in flight leaves it room: no more than one such
        // frame waits beside what is in flight.
        if (!waitForRoom(d.dataSize)) return false;
        d.bytes = std::move(newSample(d.dataSize)->sampleData);
        std::string why;
        d.readable = readFrameBytes(d.index, d.pos, d.size, d.bytes, why, VXLargestSample, d.dataSize);
        if (!d.readable && (sourceFailed() || !loseFrame(track, d.startTime, d.size, why))) return false;
    } else {
        helper.copiedBytes -= std::min(helper.copiedBytes, uint64_t(d.bytes.capacity()));
    }
    // The frame lasts until the next frame shown after it, among those around it.
    int64_t duration = int64_t(helper.queue.back().startTime) - int64_t(d.startTime);
    for (size_t i = 0; i < helper.queue.size(); ++i) {
        const MatroskaSample& s = helper.queue[i];
        if (i != helper.buffer && s.startTime >= d.startTime)
            duration = std::min(duration, int64_t(s.startTime) - int64_t(d.startTime));
    }
    // A frame shown after every frame in the window (a reorder deeper than it).
    if (duration < 0) duration = 0;

    const int64_t decodeUnits = videoUnits(helper.current_time);
    // A new shell around the bytes, which came out of a handed-back sample (takeFrame).
    auto sample = std::make_unique<VXSampleBuffer>();
    sample->sampleOffset = videoUnits(d.startTime) - decodeUnits;
    helper.current_time += uint64_t(duration);
    helper.lastDuration = uint64_t(duration);
    sample->sampleDuration = uint64_t(videoUnits(helper.current_time) - decodeUnits);
    sample->sampleTimestamp = d.startTime;
    sample->sampleIsSync = (d.frameFlags & mkv::FRAME_KF) != 0;
    sample->sampleTrackId = track.id();
    const bool readable = d.readable;
    sample->sampleData = std::move(d.bytes);
    sample->sampleSliceOwner = std::move(d.owner);
    sample->sampleSlice = d.slice;

    if (helper.buffer < videoWindow)
        ++helper.buffer;
    else
        helper.queue.pop_front();

    if (!readable) {
        // The frame is dropped. The next one written then starts where it
        // would have started (its decoding time comes early by this one's
        // duration): it lasts that much longer and is shown that much later,
        // so that it and every frame after it are shown when the source shows them.
        helper.droppedDuration += sample->sampleDuration;
        return true;
    }
    sample->sampleDuration += helper.droppedDuration;
    sample->sampleOffset += int64_t(helper.droppedDuration);
    const int64_t writtenDecode = decodeUnits - int64_t(std::exchange(helper.droppedDuration, 0));
    ++helper.samplesWritten;
    helper.minDisplayOffset = std::min(helper.minDisplayOffset, sample->sampleOffset);
    helper.firstPresentation = std::min(helper.firstPresentation, writtenDecode + sample->sampleOffset);
    return enqueue(std::move(sample));
}

bool VXMkvImporter::flushTrack(VXTrack& track, MatroskaTrackHelper& helper) {
    bool first = true;
    while (helper.buffer + (helper.endMarked ? 1u : 0u) < helper.queue.size()) {
        if (!first && !helper.endMarked) {
            // The last frames last until the end of the frame shown last.
            const auto last = std::max_element(
                helper.queue.begin(), helper.queue.end(),
                [](const MatroskaSample& a, const MatroskaSample& b) { return a.startTime < b.startTime; });
            MatroskaSample marker;
            marker.startTime = last->endTime > last->startTime ? last->endTime : last->startTime + helper.lastDuration;
            helper.queue.push_back(marker);
            helper.endMarked = true;
        }
        if (!emitVideoSample(track, helper)) return false;
        first = false;
    }
    if (helper.ss) {
        helper.ss->setFinished(true);
        return emitSubtitlePackets(track, helper);
    }
    return true;
}

bool VXMkvImporter::emitSubtitlePackets(VXTrack& track, MatroskaTrackHelper& helper) {
    // A forced track's samples say so each ('frcd').
    const auto* subtitle = dynamic_cast<const VXSubtitleTrack*>(&track);
    const bool forced = subtitle && subtitle->allSamplesAreForced;
    while (!helper.ss->isEmpty()) {
        const std::optional<QXSubLine> packet = helper.ss->getSerializedPacket();
        if (!packet) break;
        const uint64_t duration = packet->end_time - packet->begin_time;
        std::size_t deepest = 0;
        auto sample = packet->line == "\n" ? copyEmptySubtitleSample(track.id(), duration)
                                           : copySubtitleSample(
                                                 track.id(), packet->line, duration, forced,
                                                 [this] { return stopRequested(); }, &deepest);
        if (!sample) return false;  // stopped
        if (deepest > maxTagNesting)
            std::fprintf(stderr, "In %s, %s\n", fileURL_.c_str(), deepTagsNote(packet->begin_time, deepest).c_str());
        ++helper.samplesWritten;
        if (!enqueue(std::move(sample))) return false;
    }
    return true;
}

void VXMkvImporter::fillMovieSampleBuffer() {
    if (!matroskaFile_) return;
    // The active tracks by their index in the file.
    std::vector<std::pair<VXTrack*, MatroskaTrackHelper*>> byIndex(mkv::mkv_GetNumTracks(matroskaFile_));
    std::vector<unsigned> active;
    for (VXTrack* track : activeTracks_) {
        if (track->sourceId() >= byIndex.size()) continue;
        auto* helper = dynamic_cast<MatroskaTrackHelper*>(track->demuxerState());
        if (!helper) {
            auto fresh = std::make_shared<MatroskaTrackHelper>();
            helper = fresh.get();
            track->setDemuxerState(std::move(fresh));
        }
        byIndex[track->sourceId()] = {track, helper};
        active.push_back(track->sourceId());
    }
    if (active.empty()) return;
    mkv::mkv_SetTrackMask(matroskaFile_, maskAllBut(active));
    // The frames come from the file as it is now: what the opening read of
    // it (a small file may be read whole) does not stand for a file cut or
    // written since, which then fails here as it fails later on.
    ioStream_.forgetWindowIfChanged();

    // An audio frame carried as it is waits until the next frame of its track
    // that gives bytes is found (or the file ends, or the frames found after
    // it grow too many): the muxer spans a gap before that one, also the gap
    // of the frames between them that give none (they are lost), so that the
    // frame after a loss plays at its own time. The frames are taken in the
    // order the parser gives them all the same, each measured as it is found.
    const auto waitsForNext = [&](const FoundFrame& frame) {
        if (frame.index >= byIndex.size() || !byIndex[frame.index].first) return false;
        const mkv::TrackInfo* ti = mkv::mkv_GetTrackInfo(matroskaFile_, frame.index);
        return ti->TrackType == trackAudio && !byIndex[frame.index].first->needConversion();
    };
    std::deque<FoundFrame> found;
    std::vector<size_t> givingOfTrack(byIndex.size(), 0);  // the frames found of each track that give bytes
    bool atEnd = false;
    while (!isCancelled()) {
        if (!atEnd && (found.empty() || (found.size() < audioLookaheadFrames && found.front().dataSize &&
                                         waitsForNext(found.front()) && givingOfTrack[found.front().index] < 2))) {
            FoundFrame frame;
            const bool read = mkv::mkv_ReadFrame(matroskaFile_, 0, &frame.index, &frame.start, &frame.end, &frame.pos,
                                                 &frame.size, &frame.flags) == 0;
            if (!tellDamage()) return;
            if (!read) {
                atEnd = true;
                continue;
            }
            frame.start = sinceOrigin(frame.start);
            lastFound_ = frame.start;
            frame.end = sinceOrigin(frame.end);
            if (fileSize_) setProgress(std::min(100.0, 100.0 * double(frame.pos) / double(fileSize_)));
            // A text is read only as far as a sample shows.
            const mkv::TrackInfo* ti = mkv::mkv_GetTrackInfo(matroskaFile_, frame.index);
            frame.dataSize =
                frameDataSize(frame, ti && isTextSubtitle(ti->CodecID) ? subtitleTextRead : VXLargestSample, frame.why);
            if (frame.dataSize && frame.index < givingOfTrack.size()) ++givingOfTrack[frame.index];
            found.push_back(std::move(frame));
            continue;
        }
        if (found.empty()) break;
        const FoundFrame frame = std::move(found.front());
        found.pop_front();
        if (frame.index >= byIndex.size() || !byIndex[frame.index].first) {
            std::fputs("trackHelper is nil, aborting\n", stderr);
            return;
        }
        if (frame.dataSize) --givingOfTrack[frame.index];
        std::optional<uint64_t> nextStart;
        if (givingOfTrack[frame.index] > 0)
            for (const FoundFrame& later : found)
                if (later.index == frame.index && later.dataSize) {
                    nextStart = later.start;
                    break;
                }
        if (!takeFrame(frame, nextStart, *byIndex[frame.index].first, *byIndex[frame.index].second)) return;
    }
    if (isCancelled() || sourceFailed()) return;
    // A file cut short would pass for whole with the frames before the cut.
    if (mkv::mkv_EndsInsideACluster(matroskaFile_)) {
        setReadFailure(VXError(fileURL_ + ": the file ends inside a cluster or a frame: it is cut short.", std::nullopt,
                               VXError::dataCode));
        return;
    }
    for (VXTrack* track : activeTracks_) {
        if (track->sourceId() >= byIndex.size()) continue;
        if (!flushTrack(*track, *byIndex[track->sourceId()].second)) return;
    }
    setProgress(100);
}

bool VXMkvImporter::takeFrame(const FoundFrame& frame, std::optional<uint64_t> nextStart, VXTrack& track,
                              MatroskaTrackHelper& helper) {
    const unsigned index = frame.index;
    const uint64_t start = frame.start, end = frame.end;
    const mkv::TrackInfo* ti = mkv::mkv_GetTrackInfo(matroskaFile_, index);
    VXTrack* source = track.needConversion() ? &track : nullptr;
    // The bytes the frame gives its codec (a text's only as far as is read):
    // a frame larger than the tool carries ends the run, told as such; one
    // whose bytes cannot be read is dropped with a line.
    const bool text = isTextSubtitle(ti->CodecID);
    std::string why = frame.why;
    const std::optional<uint64_t>& size = frame.dataSize;
    if (!size && sourceFailed()) return false;
    if (size && !text && *size > VXLargestSample) return frameTooLarge(frame, *size);
    // A frame whose bytes cannot be read is dropped, and counted as lost.
    const auto lost = [&] { return !sourceFailed() && loseFrame(track, start, frame.size, why); };

    if (ti->TrackType == trackVideo) {
        MatroskaSample& sample = helper.queue.emplace_back();
        sample.startTime = start;
        sample.endTime = end;
        sample.frameFlags = frame.flags;
        if (!size) {
            // Kept for its time, dropped when its turn comes.
            if (!loseFrame(track, start, frame.size, why)) return false;
        } else if (sliceFrame(frame, track, sample.owner, sample.slice)) {
            sample.readable = true;
        } else if (helper.copiedBytes + *size > videoWindowBytes) {
            sample.readable = sample.deferred = true;
            sample.index = index;
            sample.pos = frame.pos;
            sample.size = frame.size;
            sample.dataSize = *size;
        } else {
            // Copied into the buffer of a handed-back sample with room for
            // it (within the window's bytes), when there is one.
            sample.bytes = std::move(newSample(*size, videoWindowBytes - helper.copiedBytes)->sampleData);
            sample.readable = readFrameBytes(index, frame.pos, frame.size, sample.bytes, why, VXLargestSample, size);
            helper.copiedBytes += sample.bytes.capacity();
            if (!sample.readable && !lost()) return false;
        }
        return helper.queue.size() - helper.buffer < videoWindow || emitVideoSample(track, helper);
    }
    if (!size) return lost();
    if (ti->TrackType == trackAudio) {
        // Times in the track's time scale (the source's rate), to the nearest.
        const uint64_t scale = timescaleForTrack(track);
        const auto inTrackScale = [scale](uint64_t ns) {
            return uint64_t(((unsigned __int128)ns * scale + nsPerSecond / 2) / nsPerSecond);
        };
        const uint64_t at = inTrackScale(start);
        const std::optional<uint64_t> next = nextStart ? std::optional(inTrackScale(*nextStart)) : std::nullopt;
        if (const uint64_t frameBytes = source ? pcmPieceFrameBytes(*ti, track, *size) : 0) {
            // A PCM frame of megabytes for a converter: read and passed on a
            // piece of whole sample frames at a time, each at its own time
            // (the time scale is the rate), so that no more of it than a few
            // pieces is in memory at once, however large the frame. A piece
            // that cannot be read loses the frame's rest (the frame counts
            // as lost); the converter keeps the gap.
            const uint64_t piece = (pcmPieceBytes + frameBytes - 1) / frameBytes * frameBytes;
            for (uint64_t done = 0; done < *size;) {
                const uint64_t bytes = std::min(piece, *size - done);
                if (!waitForRoom(bytes)) return false;
                auto sample = newSample(bytes + VXDecoderPadding);
                if (!readFrameBytes(index, frame.pos + done, uint32_t(bytes), sample->sampleData, why, VXLargestSample,
                                    bytes))
                    return lost();
                const uint64_t time = at + done / frameBytes;
                done += bytes;
                if (!passAudio(track, helper, std::move(sample), start, time,
                               done < *size ? std::optional(at + done / frameBytes) : next))
                    return false;
            }
            return true;
        }
        auto sample = newSample();
        if (!sliceFrame(frame, track, sample->sampleSliceOwner, sample->sampleSlice)) {
            // Read once what is in flight leaves it room, into a buffer with
            // room for it; a converter's decoder takes it as it is, with its
            // padding after it.
            if (!waitForRoom(*size)) return false;
            sample = newSample(*size + (source ? VXDecoderPadding : 0));
            if (!readFrameBytes(index, frame.pos, frame.size, sample->sampleData, why, VXLargestSample, size))
                return lost();
        }
        return passAudio(track, helper, std::move(sample), start, at, next);
    }
    if (ti->CodecID == "S_VOBSUB") {
        if (!waitForRoom(*size)) return false;
        auto sample = newSample(*size);
        if (!readFrameBytes(index, frame.pos, frame.size, sample->sampleData, why, VXLargestSample, size))
            return lost();
        ++helper.samplesWritten;
        if (helper.current_time < start) {
            // The gap before this picture: an empty sample.
            auto gap = newSample();
            gap->sampleDuration = (start - helper.current_time) / nsPerMs;
            gap->sampleTimestamp = helper.current_time;
            gap->sampleIsSync = true;
            gap->sampleTrackId = track.id();
            gap->sampleSourceTrack = source;
            if (!enqueue(std::move(gap))) return false;
        }
        sample->sampleDuration = end > start ? (end - start) / nsPerMs : 0;
        sample->sampleTimestamp = start;
        sample->sampleIsSync = true;
        sample->sampleTrackId = track.id();
        sample->sampleSourceTrack = source;
        helper.current_time = std::max(end, start);
        return enqueue(std::move(sample));
    }
    if (text) {
        VXSampleBytes bytes;
        if (!readFrameBytes(index, frame.pos, frame.size, bytes, why, subtitleTextRead, size)) return lost();
        if (*size > subtitleTextRead)
            std::fprintf(stderr,
                         "In %s, the subtitle of track %u at %s holds more than %llu bytes: only its first %llu are "
                         "read (a subtitle shows %zu bytes of text at most).\n",
                         fileURL_.c_str(), unsigned(ti->TrackNumber), seconds(start).c_str(),
                         (unsigned long long)subtitleTextRead, (unsigned long long)subtitleTextRead,
                         maxSubtitleTextBytes);
        if (!helper.ss) helper.ss = std::make_unique<QXSubSerializer>();
        ++helper.samplesWritten;
        std::string text(bytes.begin(), bytes.end());
        if (ti->CodecID != "S_TEXT/UTF8") text = StripSSALine(text);
        // A time the lines' 32-bit milliseconds cannot hold would stand for another one.
        if (start / nsPerMs > UINT32_MAX || end / nsPerMs > UINT32_MAX) {
            std::fprintf(stderr,
                         "In %s, the subtitle of track %u from %llu ms to %llu ms is dropped: it lies past "
                         "1193:02:47,295, the latest time a subtitle can have.\n",
                         fileURL_.c_str(), unsigned(ti->TrackNumber), static_cast<unsigned long long>(start / nsPerMs),
                         static_cast<unsigned long long>(end / nsPerMs));
            text.clear();
        }
        if (!text.empty())
            helper.ss->addLine(QXSubLine(std::move(text), uint32_t(start / nsPerMs), uint32_t(end / nsPerMs)));
        // The packets this line closes go out now, beside the video and
        // audio of their time, not after all of them at the end.
        return emitSubtitlePackets(track, helper);
    }
    return true;
}

bool VXMkvImporter::passAudio(VXTrack& track, MatroskaTrackHelper& helper, std::unique_ptr<VXSampleBuffer> sample,
                              uint64_t start, uint64_t time, std::optional<uint64_t> next) {
    if (helper.samplesWritten++ == 0) helper.firstAudioStart = start;
    sample->sampleDuration = VXNoSampleDuration;
    sample->sampleTimestamp = time;
    if (next) sample->sampleNextTimestamp = *next;
    sample->sampleIsSync = true;
    sample->sampleTrackId = track.id();
    sample->sampleSourceTrack = track.needConversion() ? &track : nullptr;
    return enqueue(std::move(sample));
}

// ---- After the samples -------------------------------------------------------------------

bool VXMkvImporter::cleanUp(MP4FileRef destination) {
    for (VXTrack* track : activeTracks_) {
        auto* helper = dynamic_cast<MatroskaTrackHelper*>(track->demuxerState());
        // The sound starts with its first frame written, whatever was lost before it.
        if (helper && track->kind() == VXTrackKind::audio && helper->samplesWritten > 0)
            if (const auto start = int64_t(helper->firstAudioStart / nsPerMs); start != track->startOffset())
                track->setStartOffset(start);
        if (!helper || helper->firstPresentation == INT64_MAX) continue;  // no video sample
        const int64_t shift = -helper->minDisplayOffset;
        const int64_t lead = std::max<int64_t>(helper->firstPresentation, 0);
        if (shift == 0 && lead == 0) continue;
        if (shift != 0)
            for (MP4SampleNumber id = 1; id <= helper->samplesWritten; ++id) {
                const MP4DurationValue offset = MP4GetSampleRenderingOffset(destination, track->id(), id);
                MP4SetSampleRenderingOffset(destination, track->id(), id, MP4DurationValue(int64_t(offset) + shift));
            }
        const uint32_t movieScale = MP4GetTimeScale(destination);
        if (lead > 0)  // nothing shown before the first picture
            MP4AddTrackEdit(destination, track->id(), 0, MP4TimeValue(MP4_NO_DURATION),
                            MP4ConvertFromTrackDuration(destination, track->id(), uint64_t(lead), movieScale), false);
        const MP4DurationValue mediaDuration = MP4GetTrackDuration(destination, track->id());
        MP4AddTrackEdit(destination, track->id(), 0, MP4TimeValue(lead + shift),
                        MP4ConvertFromTrackDuration(destination, track->id(), mediaDuration, movieScale), false);
    }
    return true;
}

}  // namespace kelvane::muxer
