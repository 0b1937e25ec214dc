// The muxer; see VXMuxer.h.
#include "VXMuxer.h"

#include "VXAudioTrack.h"
#include "VXChapterTrack.h"
#include "VXClosedCaptionTrack.h"
#include "VXFile.h"
#include "VXFileImporter.h"
#include "VXSubtitleTrack.h"
#include "VXToolParts.h"
#include "VXVideoTrack.h"
#include "codecConfig.h"
#include "trackUtilities.h"
#include "trackFormats.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>

namespace kelvane::muxer {

namespace {

uint16_t clamp16(double value) { return static_cast<uint16_t>(std::clamp(value, 0.0, 65535.0)); }

// Every how many samples the delegate hears of the progress.
constexpr int progressInterval = 151;

// How long the output's chunks last, in seconds: the tracks' media alternate
// in the file at this pace.
constexpr double chunkSeconds = 0.5;

// From what size a sample whose bytes are a slice of its importer's buffer
// is lent to the library (which writes it from there when its chunk is
// written) instead of copied into the chunk: large samples, which are most
// of the bytes; the small ones (audio frames, subtitles) would keep a whole
// buffer of their importer from being filled again for a chunk of little.
constexpr uint64_t lendFrom = uint64_t{8} << 10;

// The release of a slice lent to the library: its owner is dropped.
void dropLentOwner(void* owner) { delete static_cast<std::shared_ptr<const void>*>(owner); }

// A time of `units` at `timescale` units a second as "H:MM:SS.mmm".
std::string clockText(uint64_t units, uint32_t timescale) {
    const uint64_t ms = timescale ? static_cast<uint64_t>(static_cast<double>(units) * 1000.0 / timescale + 0.5) : 0;
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02u:%02u.%03u", static_cast<unsigned long long>(ms / 3600000),
                  static_cast<unsigned>(ms / 60000 % 60), static_cast<unsigned>(ms / 1000 % 60),
                  static_cast<unsigned>(ms % 1000));
    return text;
}

// How far each importer is read ahead before the movie box's room is
// reserved: seconds of its tracks, at most so many samples and bytes in all.
// The bytes are held until they are written, on top of what the importers'
// queues hold: a few MiB, so that a source of a high bit rate needs no more
// memory than another (the rates seen in a fraction of a second are as good).
constexpr double lookaheadSeconds = 4.0;
constexpr size_t lookaheadSamples = 20000;
constexpr uint64_t lookaheadBytes = uint64_t{8} << 20;
// How many times longer than the read ahead suggests (its share of its file's
// bytes against the time it reached) an importer's tracks may last: a margin
// for a file whose start is denser than the rest, against a length the file
// claims that its bytes cannot hold.
constexpr double fileLengthMargin = 16;

// The output tracks the muxer makes: by the track's exact kind and format,
// with the bytes of codec configuration each needs at least.
struct CarriedFormat {
    VXTrackKind kind;
    const char* format;
    std::size_t minimumConfiguration;
};
constexpr CarriedFormat carriedFormats[] = {
    {VXTrackKind::video, formats::h264, 4},  // through the profile and level bytes of the record
    {VXTrackKind::video, formats::mpeg4Visual, 0}, {VXTrackKind::video, formats::jpeg, 0},
    {VXTrackKind::audio, formats::aac, 0},         {VXTrackKind::audio, formats::ac3, 48},  // six 64-bit slots
    {VXTrackKind::audio, formats::alac, 0},        {VXTrackKind::audio, formats::dts, 0},
    {VXTrackKind::subtitle, formats::text3GPP, 0}, {VXTrackKind::subtitle, formats::vobSub, 1},  // the palette
};

}  // namespace

std::optional<std::string> whyMuxerCannotCarry(VXTrack& track, const std::optional<std::vector<uint8_t>>& configuration,
                                               const VXConverterMakers& makers) {
    const VXTrackKind kind = track.kind();
    if (!track.refusal().empty()) return "its content encoding is not supported (" + track.refusal() + ").";
    // Chapters write themselves; closed captions need nothing from their source.
    if (kind == VXTrackKind::chapter || kind == VXTrackKind::closedCaption) return std::nullopt;
    if (track.needConversion() || trackNeedConversion(track.format())) {
        if (kind == VXTrackKind::subtitle) return std::nullopt;  // comes as 3GPP text
        if (kind == VXTrackKind::audio) {
            std::optional<VXError> why;
            if (makers.canConvertAudio && makers.canConvertAudio(static_cast<VXAudioTrack&>(track), &why))
                return std::nullopt;
            return why ? why->description : "it cannot be converted.";
        }
        return "the format cannot be muxed.";
    }
    for (const CarriedFormat& carried : carriedFormats) {
        if (carried.kind != kind || track.format() != carried.format) continue;
        if (carried.minimumConfiguration && (!configuration || configuration->size() < carried.minimumConfiguration))
            return "its codec configuration is missing.";
        return std::nullopt;
    }
    return "the format cannot be muxed.";
}

AvcParameterSets avcParameterSets(std::span<const uint8_t> record) {
    AvcParameterSets sets;
    if (record.size() < 6) return sets;
    size_t p = 6;
    auto walk = [&](size_t count, std::vector<std::span<const uint8_t>>& into) {
        for (size_t k = 0; k < count; ++k) {
            if (p + 2 > record.size()) return false;
            const size_t length = (size_t{record[p]} << 8) | record[p + 1];
            if (p + 2 + length > record.size()) return false;
            into.push_back(record.subspan(p + 2, length));
            p += length + 2;
        }
        return true;
    };
    if (!walk(record[5] & 0x1F, sets.sequence) || p >= record.size()) return sets;
    const size_t pictures = record[p++];
    walk(pictures, sets.picture);
    return sets;
}

std::vector<uint8_t> vobSubConfiguration(std::span<const uint8_t> palette) {
    std::vector<uint8_t> config(64, 0);
    for (size_t entry = 0; entry < 16; ++entry) {
        uint32_t rgb = 0;
        if ((entry + 1) * 4 <= palette.size()) std::memcpy(&rgb, palette.data() + entry * 4, 4);
        const uint32_t yuv = rgb2yuv(rgb);
        config[entry * 4 + 1] = static_cast<uint8_t>(yuv >> 16);
        config[entry * 4 + 2] = static_cast<uint8_t>(yuv >> 8);
        config[entry * 4 + 3] = static_cast<uint8_t>(yuv);
    }
    return config;
}

VXMuxer::VXMuxer(std::function<void(double)> progress, std::optional<VXConverterMakers> makers)
    : progress_(std::move(progress)), makers_(makers ? std::move(*makers) : toolParts().converters) {}

VXMuxer::~VXMuxer() = default;

bool VXMuxer::isCancelled() const {
    return isCancelled_.load(std::memory_order_acquire) ||
           (externalCancel_ && externalCancel_->load(std::memory_order_acquire));
}

void VXMuxer::addTrack(VXTrack* track) {
    // Chapter tracks write themselves.
    if (track && track->kind() != VXTrackKind::chapter) workingTracks_.push_back(track);
}

std::pair<float, float> VXMuxer::muxedVideoSize() const {
    for (VXTrack* track : workingTracks_)
        if (isPlainVideoTrack(*track)) {
            const auto& video = static_cast<const VXVideoTrack&>(*track);
            return {video.trackWidth, video.trackHeight};
        }
    return {0.0f, 0.0f};
}

namespace {

// (W, H) of the file's first video track, its width stretched by its pixel
// aspect ratio; 640 x 480 without one.
std::pair<double, double> fileVideoSize(MP4FileRef file) {
    const MP4TrackNumber video = findFirstVideoTrack(file);
    if (video == MP4_NO_TRACK) return {640.0, 480.0};
    return {static_cast<double>(getFixedVideoWidth(file, video)),
            static_cast<double>(MP4GetTrackVideoHeight(file, video))};
}

}  // namespace

MP4TrackNumber VXMuxer::createTextTrack(MP4FileRef file, VXSubtitleTrack& track, uint32_t timescale) {
    const bool vertical = track.verticalPlacement;
    auto [w, h] = muxedVideoSize();
    double width = w, height = h;
    if (width == 0) std::tie(width, height) = fileVideoSize(file);
    const double boxHeight = vertical ? height : (track.trackHeight != 0 ? track.trackHeight : height * 0.15);

    const MP4TrackNumber id = MP4AddSubtitleTrack(file, timescale, clamp16(width), clamp16(boxHeight));
    if (id == MP4_NO_TRACK) return id;
    MP4SetTrackIntegerProperty(file, id, "tkhd.alternate_group", 2);
    MP4SetTrackIntegerProperty(file, id, "tkhd.layer", static_cast<int64_t>(-1));

    // A track whose samples are all forced says both (0xC0000000, which
    // readers take for "forced"); reading those flags back sets both, so a
    // second pass writes them as they were.
    uint64_t flags = vertical ? VXSubtitleTrack::verticalPlacementFlag : 0;
    if (track.allSamplesAreForced)
        flags |= VXSubtitleTrack::allSamplesForcedFlag | VXSubtitleTrack::someSamplesForcedFlag;
    else if (track.someSamplesAreForced)
        flags |= VXSubtitleTrack::someSamplesForcedFlag;
    MP4SetTrackIntegerProperty(file, id, "mdia.minf.stbl.stsd.tx3g.displayFlags", static_cast<int64_t>(flags));

    struct Field {
        const char* name;
        int64_t value;
    };
    const Field fields[] = {
        {"horizontalJustification", 1},
        {"verticalJustification", -1},
        {"bgColorRed", 0},
        {"bgColorGreen", 0},
        {"bgColorBlue", 0},
        {"bgColorAlpha", 0},
        {"defTextBoxBottom", static_cast<int64_t>(clamp16(boxHeight))},
        {"defTextBoxRight", static_cast<int64_t>(clamp16(width))},
        {"fontSize", static_cast<int64_t>(std::clamp(height * 0.05, 0.0, 255.0))},
        {"fontColorRed", 255},
        {"fontColorGreen", 255},
        {"fontColorBlue", 255},
        {"fontColorAlpha", 255},
    };
    for (const Field& field : fields)
        MP4SetTrackIntegerProperty(file, id, (std::string("mdia.minf.stbl.stsd.tx3g.") + field.name).c_str(),
                                   field.value);

    if (!vertical) {
        // The text box sits at 85 % of the picture's height.
        uint8_t* matrix = nullptr;
        uint32_t size = 0;
        if (MP4GetTrackBytesProperty(file, id, "tkhd.matrix", &matrix, &size) && matrix && size >= 36) {
            const uint32_t ty = static_cast<uint32_t>(std::clamp(height * 0.85 * 65536.0, 0.0, 4294967295.0));
            matrix[28] = static_cast<uint8_t>(ty >> 24);
            matrix[29] = static_cast<uint8_t>(ty >> 16);
            matrix[30] = static_cast<uint8_t>(ty >> 8);
            matrix[31] = static_cast<uint8_t>(ty);
            MP4SetTrackBytesProperty(file, id, "tkhd.matrix", matrix, size);
        }
        MP4Free(matrix);
    }
    return id;
}

MP4TrackNumber VXMuxer::createOutputTrack(MP4FileRef file, VXTrack& track,
                                          const std::optional<std::vector<uint8_t>>& cookie, uint32_t timescale) {
    VXFileImporter* importer = track.importer();
    const bool hasCookie = cookie && !cookie->empty();
    const std::string& format = track.format();

    if (track.kind() == VXTrackKind::video) {
        auto& video = static_cast<VXVideoTrack&>(track);
        if (format == formats::h264) {
            const std::vector<uint8_t>& avcC = *cookie;
            const VXSize size = importer->sizeForTrack(track);
            // A record of just four bytes has no length-size byte: 4-byte lengths.
            const uint8_t lengthSize = avcC.size() > 4 ? (avcC[4] & 0x03) : 3;
            const MP4TrackNumber id = MP4AddH264VideoTrack(file, timescale, MP4_NO_DURATION, clamp16(size.width),
                                                           clamp16(size.height), avcC[1], avcC[2], avcC[3], lengthSize);
            if (id == MP4_NO_TRACK) return id;
            const AvcParameterSets sets = avcParameterSets(avcC);
            for (auto set : sets.sequence)
                MP4AddH264SequenceParameterSet(file, id, set.data(), static_cast<uint16_t>(set.size()));
            for (auto set : sets.picture)
                MP4AddH264PictureParameterSet(file, id, set.data(), static_cast<uint16_t>(set.size()));
            MP4SetVideoProfileLevel(file, 0x15);
            return id;
        }
        if (format == formats::mpeg4Visual) {
            MP4SetVideoProfileLevel(file, 3);
            const MP4TrackNumber id =
                MP4AddVideoTrack(file, timescale, MP4_NO_DURATION, clamp16(video.width), clamp16(video.height), 0x20);
            if (id != MP4_NO_TRACK && hasCookie)
                MP4SetTrackESConfiguration(file, id, cookie->data(), static_cast<uint32_t>(cookie->size()));
            return id;
        }
        if (format == formats::jpeg)
            return MP4AddJpegVideoTrack(file, timescale, MP4_NO_DURATION, clamp16(video.width), clamp16(video.height));
        return MP4_NO_TRACK;
    }

    if (track.kind() == VXTrackKind::audio) {
        auto& audio = static_cast<VXAudioTrack&>(track);
        if (format == formats::aac) {
            const MP4TrackNumber id = MP4AddAudioTrack(file, timescale, 1024, 0x40);
            // A converted track gets its configuration from the converter after the drain.
            if (id != MP4_NO_TRACK && !track.needConversion() && hasCookie)
                MP4SetTrackESConfiguration(file, id, cookie->data(), static_cast<uint32_t>(cookie->size()));
            return id;
        }
        if (format == formats::ac3) {
            // Six 64-bit slots; only their low bytes count.
            auto slot = [&](int k) { return (*cookie)[static_cast<size_t>(k) * 8]; };
            return MP4AddAC3AudioTrack(file, timescale, slot(0), slot(1), slot(2), slot(3), slot(4), slot(5));
        }
        if (format == formats::alac) {
            const MP4TrackNumber id = MP4AddALACAudioTrack(file, timescale);
            if (id != MP4_NO_TRACK && hasCookie)
                MP4SetTrackBytesProperty(file, id, "mdia.minf.stbl.stsd.alac.alac.AppleLosslessMagicCookie",
                                         cookie->data(), static_cast<uint32_t>(cookie->size()));
            return id;
        }
        if (format == formats::dts) {
            const MP4TrackNumber id = MP4AddAudioTrack(file, timescale, 512, 0xA9);
            if (id != MP4_NO_TRACK)
                MP4SetTrackIntegerProperty(file, id, "mdia.minf.stbl.stsd.*.channels", audio.channels);
            return id;
        }
        return MP4_NO_TRACK;
    }

    if (track.kind() == VXTrackKind::subtitle) {
        if (format == formats::text3GPP) return createTextTrack(file, static_cast<VXSubtitleTrack&>(track), timescale);
        if (format == formats::vobSub) {
            const MP4TrackNumber id = MP4AddSubpicTrack(file, timescale, 640, 480);
            if (id != MP4_NO_TRACK) {
                const std::vector<uint8_t> config = vobSubConfiguration(*cookie);
                MP4SetTrackESConfiguration(file, id, config.data(), static_cast<uint32_t>(config.size()));
            }
            return id;
        }
        return MP4_NO_TRACK;
    }

    if (track.kind() == VXTrackKind::closedCaption) {
        auto [w, h] = muxedVideoSize();
        double width = w, height = h;
        if (width == 0) {
            const VXSize size = importer->sizeForTrack(track);
            width = size.width;
            height = size.height;
        }
        if (width == 0) std::tie(width, height) = fileVideoSize(file);
        return MP4AddCCTrack(file, timescale, clamp16(width), clamp16(height));
    }
    return MP4_NO_TRACK;
}

bool VXMuxer::prepareWork(MP4FileRef file, std::optional<VXError>* error) {
    bool result = true;
    for (VXTrack* track : workingTracks_) {
        VXFileImporter* importer = track->importer();
        if (!importer) continue;
        const std::optional<std::vector<uint8_t>> cookie = importer->magicCookieForTrack(*track);
        const uint64_t timescale64 = importer->timescaleForTrack(*track);

        // A track carried as it is must be one the muxer can carry.
        if (!track->needConversion() && whyMuxerCannotCarry(*track, cookie, makers_)) continue;
        // Conversion first: it changes the format the output track is made for.
        if (track->needConversion()) {
            std::optional<VXError> failure;
            if (track->kind() == VXTrackKind::audio) {
                track->setFormat(formats::aac);
                track->setConverter(makers_.audio ? makers_.audio(static_cast<VXAudioTrack&>(*track), &failure)
                                                  : nullptr);
                if (!track->converter()) result = false;
            } else if (track->kind() == VXTrackKind::subtitle && track->format() == formats::vobSub) {
                track->setFormat(formats::text3GPP);
                track->setConverter(makers_.vobSub ? makers_.vobSub(static_cast<VXSubtitleTrack&>(*track), &failure)
                                                   : nullptr);
                if (!track->converter()) result = false;
            } else if (track->kind() == VXTrackKind::subtitle) {
                track->setFormat(formats::text3GPP);
            }
            if (!result && error && !*error)
                *error =
                    failure ? *failure : VXError("The track could not be converted.", std::nullopt, VXError::trackCode);
        }

        // A time scale the library cannot hold (0 or past 32 bits) makes no track.
        if (timescale64 == 0 || timescale64 > UINT32_MAX) continue;
        const auto timescale = static_cast<uint32_t>(timescale64);
        const MP4TrackNumber id = createOutputTrack(file, *track, cookie, timescale);
        if (id == MP4_NO_TRACK) continue;
        importer->setActiveTrack(*track);
        MP4SetTrackDurationPerChunk(file, id, std::max<uint32_t>(1, static_cast<uint32_t>(timescale * chunkSeconds)));
        track->setId(id);
        if (track->converter()) track->converter()->setOutputTrack(id);
    }
    return result;
}

uint64_t movieBoxRoomFor(std::span<const VXTrackOutlook> tracks, uint64_t extraBytes) {
    double bytes = 16384 + static_cast<double>(extraBytes);
    for (const VXTrackOutlook& track : tracks) {
        const double seconds = std::max(track.seconds, 0.0);
        const double samples =
            std::min(std::max(track.samplesPerSecond, 0.0) * seconds * 1.05, std::max(track.mostSamples, 0.0)) + 16;
        // Size; time (a video track's durations may change anywhere); offset; sync.
        double perSample = 4;
        if (track.kind == VXTrackKind::video || track.varyingDurations) perSample += 8;
        if (track.offsets) perSample += 8;
        if (track.syncShare < 1) perSample += 4 * std::clamp(track.syncShare * 2, 0.0, 1.0);
        // A 64-bit offset and a sample-to-chunk entry per chunk, at most one per sample.
        const double chunks = std::min(seconds / chunkSeconds + 2, samples);
        bytes += 4096 + samples * perSample + chunks * 20;
    }
    // The padding an optimised file keeps after its movie box.
    bytes += 4096 + bytes / 16;
    return static_cast<uint64_t>(std::min(bytes, 4294967295.0));
}

uint64_t VXMuxer::durationOf(const Clock& clock, const VXSampleBuffer& sample) {
    return sample.sampleDuration == VXNoSampleDuration ? clock.fixedDuration : sample.sampleDuration;
}

bool VXMuxer::leftOutBeforeKeyFrame(const VXSampleBuffer& sample) {
    // Every other sample goes by at the cost of this one test.
    if (picturesBeforeKeyFrame_ == 0) return false;
    const auto found = clocks_.find(sample.sampleTrackId);
    if (found == clocks_.end() || !found->second.placed || found->second.keyFrameCame) return false;
    Clock& clock = found->second;
    if (sample.sampleIsSync) {
        clock.keyFrameCame = true;
        --picturesBeforeKeyFrame_;
        return false;
    }
    clock.dropped += durationOf(clock, sample);
    return true;
}

void VXMuxer::placePictures(MP4FileRef file) {
    const uint32_t movieScale = MP4GetTimeScale(file);
    for (const auto& [id, clock] : clocks_) {
        if (!clock.placed || !clock.keyFrameCame || !clock.timescale || !movieScale) continue;
        const std::optional<double> at = clock.placed->picturePlacement()->keyFrameAt;
        // Without a place, a picture that starts with its key frame keeps its edits as they are.
        if (!at && clock.dropped == 0) continue;
        const MP4DurationValue duration = MP4GetTrackDuration(file, id);
        const int64_t media = duration == MP4_NO_DURATION ? 0 : int64_t(duration);
        // The key frame is the first frame written: its decoding time is the
        // media's start, and it shows by its rendering offset, as the importer
        // left it (it may move every offset as it finishes).
        const auto keyShown = int64_t(MP4GetSampleRenderingOffset(file, id, 1));
        const std::vector<VXEdit> edits = trackEdits(file, id);
        // Where the importer's times put it (the frames dropped left out).
        const std::vector<VXEdit> timed = placedPictureEdits(edits, int64_t(clock.dropped), keyShown, media,
                                                             std::nullopt, clock.timescale, movieScale);
        std::vector<VXEdit> placed = clock.dropped ? timed : edits;
        if (at) {
            // The times keep their word where the content agrees with them
            // within half a frame: a picture in place stays as it was.
            const int64_t wanted = std::llround(*at * movieScale);
            const std::optional<int64_t> shown = editTimeOf(timed, keyShown, clock.timescale, movieScale);
            const uint64_t frames = MP4GetTrackNumberOfSamples(file, id);
            const double halfFrame =
                frames ? 0.5 * double(media) / double(frames) * movieScale / clock.timescale : 0.5 * movieScale / 25;
            if (!shown || double(std::llabs(*shown - wanted)) > halfFrame)
                placed = placedPictureEdits(edits, int64_t(clock.dropped), keyShown, media, wanted, clock.timescale,
                                            movieScale);
        }
        if (placed != edits) setTrackEdits(file, id, placed);
    }
}

uint64_t spannedDuration(const VXSampleBuffer& sample, uint64_t fixed, uint32_t timescale, uint64_t origin,
                         uint64_t written) {
    const uint64_t next = sample.sampleNextTimestamp;
    if (sample.sampleDuration != VXNoSampleDuration || next == VXNoTimestamp || origin == VXNoTimestamp || !fixed ||
        fixed > UINT32_MAX || !timescale)
        return VXNoSampleDuration;
    const uint64_t reach = written + fixed;                 // past the origin; both below 2^64 for any real track
    const uint64_t at = next > origin ? next - origin : 0;  // where the next sample starts, past the origin
    if (at >= reach) {
        if (at - reach <= VXGapTolerance(timescale)) return VXNoSampleDuration;
        return std::min<uint64_t>(fixed + (at - reach), UINT32_MAX);
    }
    // The next sample starts early (the source's times overlap): this one
    // ends there, lasting at least one tick.
    if (reach - at <= VXGapTolerance(timescale)) return VXNoSampleDuration;
    return at > written ? at - written : 1;
}

void VXMuxer::writeSample(MP4FileRef file, const VXSampleBuffer& sample) {
    const auto found = clocks_.find(sample.sampleTrackId);
    Clock* clock = found != clocks_.end() && found->second.timescale != 0 ? &found->second : nullptr;
    uint64_t duration = sample.sampleDuration;
    if (clock) {
        if (clock->origin == VXNoTimestamp) clock->origin = sample.sampleTimestamp;
        if (const uint64_t spanned =
                spannedDuration(sample, clock->fixedDuration, clock->timescale, clock->origin, clock->written);
            spanned != VXNoSampleDuration)
            duration = spanned;
        // Given as the number it is: once a sample spanned a gap, the library
        // knows no fixed duration of the track any more.
        else if (duration == VXNoSampleDuration && clock->fixedDuration && clock->fixedDuration <= UINT32_MAX)
            duration = clock->fixedDuration;
    }
    const auto offset = static_cast<MP4DurationValue>(sample.sampleOffset);
    const auto size = static_cast<uint32_t>(sample.sampleSize());
    // The library sets errno only when the system refused it something: a
    // value left from an earlier call must not pass for its reason.
    errno = 0;
    bool written;
    if (sample.sampleFile)
        written =
            MP4WriteSampleFromFile(file, sample.sampleTrackId, sample.sampleFile->c_str(), sample.sampleFileOffset,
                                   sample.sampleFileSize, duration, offset, sample.sampleIsSync);
    else if (sample.sampleSliceOwner && size >= lendFrom)
        // The slice's buffer stays with the library until the chunk is written.
        written = MP4WriteSampleLent(file, sample.sampleTrackId, sample.sampleSlice.data(), size, duration, offset,
                                     sample.sampleIsSync, dropLentOwner,
                                     new std::shared_ptr<const void>(sample.sampleSliceOwner));
    else
        written = MP4WriteSample(file, sample.sampleTrackId, sample.bytes().data(), size, duration, offset,
                                 sample.sampleIsSync);
    const int writeError = written ? 0 : errno;
    // A sample left in its source is copied when its chunk is written, in
    // this call or a later one: a source cut or changed since it was read
    // fails that write, which must not pass unseen.
    if (sample.sampleFile) copiedSource_ = sample.sampleFile;
    if (!written && !failure_) {
        // What was refused: the frame, by its track and its time there.
        const uint64_t lasting = duration == VXNoSampleDuration && clock ? clock->fixedDuration : duration;
        const uint32_t timescale = clock ? clock->timescale : 0;
        const auto track = std::find_if(workingTracks_.begin(), workingTracks_.end(),
                                        [&](const VXTrack* t) { return t->id() == sample.sampleTrackId; });
        std::string frame = "track " + std::to_string(sample.sampleTrackId);
        if (track != workingTracks_.end() && (*track)->importer()) {
            frame = (*track)->importer()->trackName(**track);
            if (!(*track)->sourceURL().empty()) frame += " of " + (*track)->sourceURL();
        }
        frame = "The frame of " + frame + (clock ? " at " + clockText(clock->written, timescale) : std::string());
        // A sample lasts at most what the 32 bits of its duration in the
        // file count: the one refusal a real film can meet (a picture shown
        // for half a day at a video time scale of 100000).
        if (lasting != VXNoSampleDuration && lasting > UINT32_MAX) {
            failure_ =
                VXError(frame + " could not be written: it lasts " + clockText(lasting, timescale) +
                            ", and a frame of an MP4 track lasts at most 4294967295 units of its time scale (" +
                            clockText(UINT32_MAX, timescale) + " at " + std::to_string(timescale) + " a second).",
                        std::nullopt, VXError::dataCode);
            cancel();
        } else if (!copiedSource_ && writeError == 0) {
            failure_ =
                VXError(frame + " could not be written: the MP4 library refused it (its reason is on standard error).",
                        std::nullopt, VXError::fileCode);
            cancel();
        }
    }
    if (!written && copiedSource_ && !failure_) {
        failure_ = VXError("The samples could not be copied from " + *copiedSource_ +
                               " into the output: the file was cut or changed while it was read, or the output "
                               "could not be written.",
                           std::nullopt, VXError::fileCode);
        cancel();
    }
    // Any other failed write (a full disk, say) ends the run at once, with
    // the system's reason: every later sample would fail the same way.
    if (!written && !failure_) {
        failure_ = VXError("The output could not be written" +
                               (writeError ? ": " + std::string(std::strerror(writeError)) : std::string()) + ".",
                           std::nullopt, VXError::fileCode);
        cancel();
    }
    if (!clock) return;
    clock->written += duration == VXNoSampleDuration ? clock->fixedDuration : duration;
    Source& source = sources_[clock->source];
    source.reached = std::max(source.reached, static_cast<double>(clock->written) / clock->timescale);
}

void VXMuxer::reserveRoom(MP4FileRef file) {
    // What the first seconds of each importer show of its tracks.
    struct Seen {
        size_t samples = 0, syncs = 0;
        uint64_t duration = 0, firstDuration = 0;
        bool offsets = false, varying = false;
    };
    std::map<MP4TrackNumber, Seen> seen;
    // How long the tracks of each importer can last by its file's size: the
    // time its read ahead reached, times the file's bytes over those read.
    std::vector<double> longestBySize(sources_.size(), std::numeric_limits<double>::infinity());
    size_t samples = 0;
    uint64_t bytes = 0;
    for (Source& source : sources_) {
        std::map<MP4TrackNumber, uint64_t> read;  // duration read ahead per track
        double reached = 0;
        size_t taken = 0;
        uint64_t takenBytes = 0;
        while (reached < lookaheadSeconds && taken < lookaheadSamples / 10 && samples < lookaheadSamples &&
               bytes < lookaheadBytes && !isCancelled()) {
            // What is read ahead is kept: an importer whose next sample
            // waits for room those take has shown enough.
            bool heldBack = false;
            std::unique_ptr<VXSampleBuffer> sample = source.importer->copyNextSampleUnlessHeldBack(&heldBack);
            if (!sample) break;
            ++samples;
            ++taken;
            bytes += sample->sampleSize();
            takenBytes += sample->sampleSize();
            const auto clock = clocks_.find(sample->sampleTrackId);
            if (clock != clocks_.end() && clock->second.timescale) {
                const uint64_t duration = durationOf(clock->second, *sample);
                // A sample to convert counts as one of its output track (no
                // longer): it keeps the read ahead short.
                read[sample->sampleTrackId] += duration;
                reached = std::max(reached, static_cast<double>(read[sample->sampleTrackId]) / clock->second.timescale);
                // A converted track's samples say nothing of what its converter makes.
                if (!sample->sampleSourceTrack) {
                    Seen& track = seen[sample->sampleTrackId];
                    if (track.samples == 0) track.firstDuration = duration;
                    track.varying = track.varying || duration != track.firstDuration;
                    track.offsets = track.offsets || sample->sampleOffset != 0;
                    track.syncs += sample->sampleIsSync ? 1 : 0;
                    ++track.samples;
                    track.duration += duration;
                }
            }
            source.ahead.push_back(std::move(sample));
        }
        std::error_code unknown;
        const auto fileBytes = std::filesystem::file_size(source.importer->fileURL(), unknown);
        if (!unknown && takenBytes && reached > 0)
            longestBySize[static_cast<size_t>(&source - &sources_.front())] =
                fileLengthMargin * reached * static_cast<double>(fileBytes) / static_cast<double>(takenBytes);
    }

    double longest = 0;
    for (VXTrack* track : workingTracks_) longest = std::max(longest, static_cast<double>(track->duration()) / 1000.0);
    std::vector<VXTrackOutlook> outlooks;
    // The sparse tracks' outlooks, bound once the others' samples are known.
    std::vector<std::pair<size_t, size_t>> sparse;  // index in outlooks, samples seen
    double mostDense = 0;                           // the most samples a track that is not sparse has
    for (VXTrack* track : workingTracks_) {
        const auto clock = clocks_.find(track->id());
        if (track->id() == MP4_NO_TRACK || clock == clocks_.end()) continue;
        VXTrackOutlook outlook;
        outlook.kind = track->kind();
        // A track whose length is not known is taken to last as long as the
        // longest; none lasts longer than its file's bytes allow.
        outlook.seconds = std::min(track->duration() ? static_cast<double>(track->duration()) / 1000.0 : longest,
                                   longestBySize[clock->second.source]);
        const auto found = seen.find(track->id());
        bool showedLittle = false;
        if (track->converter() && track->kind() == VXTrackKind::audio) {
            // AAC: 1024 samples a frame at the track's rate.
            outlook.samplesPerSecond = clock->second.timescale / 1024.0;
            outlook.varyingDurations = true;
        } else if (found != seen.end() && found->second.samples >= 2 && found->second.duration) {
            const Seen& track = found->second;
            outlook.samplesPerSecond =
                static_cast<double>(track.samples) * clock->second.timescale / static_cast<double>(track.duration);
            outlook.syncShare = static_cast<double>(track.syncs) / static_cast<double>(track.samples);
            outlook.offsets = track.offsets;
            outlook.varyingDurations = track.varying;
        } else {
            // Sparse tracks (subtitles, a track that starts late): a few a second.
            outlook.samplesPerSecond = 2;
            outlook.varyingDurations = true;
            showedLittle = true;
        }
        const size_t seenSamples = found != seen.end() ? found->second.samples : 0;
        if (showedLittle || outlook.kind == VXTrackKind::subtitle || outlook.kind == VXTrackKind::closedCaption)
            sparse.emplace_back(outlooks.size(), seenSamples);
        else
            mostDense = std::max(mostDense, outlook.samplesPerSecond * outlook.seconds);
        outlooks.push_back(outlook);
    }
    // A sparse track's length says little of its samples (one late cue makes
    // it hours long): it has no more than the most of what its read ahead saw
    // and of the samples of the video (or the densest other track).
    if (mostDense > 0)
        for (const auto& [index, seenSamples] : sparse)
            outlooks[index].mostSamples = std::max(static_cast<double>(seenSamples), mostDense);
    // A refusal (a file opened for modification) leaves the file as it was:
    // the optimisation then copies it.
    MP4ReserveMovieBoxRoom(file, movieBoxRoomFor(outlooks, movieBoxExtraBytes_.value_or(0)));
}

void VXMuxer::pumpConverter(MP4FileRef file, VXTrack& track, VXConverter& converter, bool draining) {
    while (draining || !converter.needMoreSample()) {
        if (std::unique_ptr<VXSampleBuffer> out = converter.copyEncodedSample()) {
            writeSample(file, *out);
            continue;
        }
        if (converter.encoderDone()) break;
        converter.waitForOutput();
    }
    for (const VXRefusedSample& refused : converter.takeRefusedSamples()) {
        VXFileImporter* importer = track.importer();
        if (!importer || importer->loseRefusedFrame(track, refused) || failure_) continue;
        failure_ = importer->readFailure();
        cancel();
    }
    // A converter that stopped on an error must not leave a silent gap in the
    // track: the run ends here and reports it.
    if (auto failure = converter.failure(); failure && !failure_) {
        failure_ = std::move(failure);
        cancel();
    }
}

void VXMuxer::start(MP4FileRef file) {
    sources_.clear();
    clocks_.clear();
    picturesBeforeKeyFrame_ = 0;
    for (VXTrack* track : workingTracks_) {
        VXFileImporter* importer = track->importer();
        if (!importer) continue;
        auto source = std::find_if(sources_.begin(), sources_.end(),
                                   [importer](const Source& s) { return s.importer == importer; });
        if (source == sources_.end()) {
            sources_.push_back(Source{importer, {}, 0, false});
            source = sources_.end() - 1;
        }
        if (track->id() != MP4_NO_TRACK) {
            Clock& clock = clocks_[track->id()] =
                Clock{static_cast<size_t>(source - sources_.begin()), MP4GetTrackTimeScale(file, track->id()),
                      MP4GetTrackFixedSampleDuration(file, track->id()), 0, VXNoTimestamp};
            if (track->picturePlacement()) {
                clock.placed = track;
                ++picturesBeforeKeyFrame_;
            }
        }
    }
    // Every sample that reaches writeSample goes into the file as it came:
    // the importers may leave the large ones in their sources for the library
    // to copy.
    for (Source& source : sources_) {
        source.importer->allowSamplesInPlace(samplesInPlaceFrom_);
        // A stop reaches an importer inside a long sample too.
        source.importer->setStopFlag(externalCancel_);
    }
    if (movieBoxExtraBytes_ && !isCancelled()) reserveRoom(file);

    // How far the run has come, from 0 to 100 and never back: the time up to
    // which the samples of every importer still read are written, over the
    // longest track. When no track knows how long it lasts, the mean of the
    // importers' own progress (each 0 to 100) stands in.
    double longest = 0;
    for (VXTrack* track : workingTracks_) longest = std::max(longest, static_cast<double>(track->duration()) / 1000.0);
    double reported = 0;
    const auto progress = [this, longest, &reported] {
        double value = 0;
        if (longest > 0) {
            double position = longest;
            for (const Source& source : sources_)
                if (!source.done) position = std::min(position, source.reached);
            value = 100.0 * position / longest;
        } else {
            for (const Source& source : sources_) value += source.importer->progress();
            value /= static_cast<double>(sources_.size());
        }
        reported = std::max(reported, std::clamp(value, 0.0, 100.0));
        return reported;
    };
    int counter = 0;
    while (!isCancelled()) {
        // Time order across importers: the one whose written samples reach
        // least far goes next (each hands out its own in time order).
        Source* next = nullptr;
        for (Source& source : sources_)
            if (!source.done && (!next || source.reached < next->reached)) next = &source;
        if (!next) break;
        std::unique_ptr<VXSampleBuffer> sample;
        if (!next->ahead.empty()) {
            sample = std::move(next->ahead.front());
            next->ahead.pop_front();
        } else {
            sample = next->importer->copyNextSample();
        }
        if (!sample) {
            next->done = true;
            // An importer that stopped short leaves its tracks cut: the run ends here.
            if (auto failure = next->importer->readFailure(); failure && !failure_) {
                failure_ = std::move(failure);
                cancel();
            }
            continue;
        }
        if (isCancelled()) break;
        if (VXTrack* source = sample->sampleSourceTrack) {
            // Without a converter (it could not be made) the sample has nowhere to go.
            if (std::shared_ptr<VXConverter> converter = source->converter()) {
                converter->addSample(std::move(sample));
                pumpConverter(file, *source, *converter, false);
            }
        } else {
            if (!leftOutBeforeKeyFrame(*sample)) writeSample(file, *sample);
            next->importer->recycleSample(std::move(sample));
        }
        if (++counter == progressInterval) {
            counter = 0;
            if (progress_) progress_(progress());
        }
    }

    for (Source& source : sources_) {
        source.ahead.clear();
        if (isCancelled())
            source.importer->cancel();
        else
            source.importer->cleanUp(file);
        // The flag is the run's: the importer may outlive it.
        source.importer->setStopFlag(nullptr);
    }
    if (!isCancelled()) placePictures(file);

    for (VXTrack* track : workingTracks_) {
        const std::shared_ptr<VXConverter>& converter = track->converter();
        if (!converter || !track->needConversion()) continue;
        // A stopped run is thrown away: its converters are not drained.
        if (isCancelled()) break;
        converter->setDone(true);
        pumpConverter(file, *track, *converter, true);
        // The decoder configuration (and, for AAC, the edit hiding the
        // encoder's priming) exists only once the converter is drained.
        if (track->kind() == VXTrackKind::audio && track->id() != MP4_NO_TRACK && !failure_)
            converter->finishOutputTrack(file, track->id());
    }

    if (isCancelled() || failure_) return;
    // What each track lost, as its importer recorded it: a track that gave
    // no frame and lost some fails the run, as does the film's picture when
    // it gave none; a track that gave frames and lost some goes on, with a
    // line; any other that gave none holds none.
    for (VXTrack* track : workingTracks_) {
        VXFileImporter* importer = track->importer();
        if (track->id() == MP4_NO_TRACK || !importer) continue;
        const VXLostFrames lost = importer->lostFramesOf(*track);
        const std::string name = importer->trackName(*track);
        if (MP4GetTrackNumberOfSamples(file, track->id()) > 0) {
            if (lost.frames || lost.damaged)
                std::fprintf(stderr, "Warning: %s: %s.\n", track->sourceURL().c_str(),
                             lost.warningText(name, track->kind()).c_str());
            continue;
        }
        const bool picture = track->kind() == VXTrackKind::video;
        if (picture || lost.any()) {
            const char* kind = picture ? "video" : track->kind() == VXTrackKind::audio ? "audio" : "subtitle";
            std::string why = "the file is damaged, or holds none of it";
            if (lost.frames)
                why = "its " + lost.lostText("") + " could not be read (" + lost.reason + ")";
            else if (lost.uncounted)
                why = "damaged data was skipped that may have held its frames";
            failure_ = VXError(track->sourceURL() + ": its " + kind + " " + name + " gave no frame: " + why +
                                   ", and the film would pass for whole without it.",
                               std::nullopt, VXError::dataCode);
            return;
        }
        // A track that holds no frame adds nothing.
        std::fprintf(stderr, "Skipping %s of %s: it holds no frame.\n", name.c_str(), track->sourceURL().c_str());
        MP4DeleteTrack(file, track->id());
        track->setId(MP4_NO_TRACK);
        emptyTracks_.push_back(track);
    }
    if (!emptyTracks_.empty()) {
        updateTracksCount(file);
        updateMoovDuration(file);
    }
}

bool muxTracks(VXMuxRequest& request, std::optional<VXError>* error) {
    const auto cancelled = [&request] { return request.cancelled && request.cancelled->load(); };
    // Importers opened here, one per source path, live until the mux is over;
    // the tracks that got one forget it afterwards.
    std::map<std::string, std::shared_ptr<VXFileImporter>> opened;
    std::vector<VXTrack*> borrowing;
    VXMuxer muxer(request.progress);
    muxer.setCancelFlag(request.cancelled);
    if (request.movieBoxExtraBytes) muxer.reserveMovieBoxRoom(*request.movieBoxExtraBytes);
    for (VXTrack* track : request.tracks) {
        if (cancelled()) break;
        if (!track->importer() && track->kind() != VXTrackKind::chapter && !track->sourceURL().empty()) {
            auto [found, isNew] = opened.try_emplace(track->sourceURL());
            const auto& open = toolParts().openImporter;
            if (isNew && open) found->second = open(track->sourceURL(), error);
            if (found->second) {
                track->setImporter(found->second.get());
                borrowing.push_back(track);
            }
        }
        // A track that still has no importer is not muxed; its write fails later.
        if (track->importer()) muxer.addTrack(track);
    }
    const bool prepared = muxer.prepareWork(request.file, error);
    if (prepared) muxer.start(request.file);
    request.empty = muxer.emptyTracks();
    for (VXTrack* track : borrowing) track->setImporter(nullptr);
    if (muxer.failure()) {
        if (error) *error = muxer.failure();
        return false;
    }
    // A stopped mux has only part of the samples: it is not a finished one.
    if (prepared && cancelled()) {
        if (error) *error = VXError("The mux was stopped.", std::nullopt, VXError::fileCode);
        return false;
    }
    return prepared;
}

}  // namespace kelvane::muxer
