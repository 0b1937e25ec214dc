// The MP4 importer; see VXMp4Importer.h.
#include "importers/VXMp4Importer.h"

#include "VXAudioTrack.h"
#include "VXClosedCaptionTrack.h"
#include "VXFile.h"
#include "VXSubtitleTrack.h"
#include "VXVideoTrack.h"
#include "fileReplacement.h"
#include "codecConfig.h"
#include "importers/VXReadWindow.h"
#include "trackUtilities.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace kelvane::muxer {

namespace {

// Reading state of one active track.
struct Mp4TrackHelper : VXDemuxerTrackState {
    uint32_t currentSampleId = 0;  // the last sample read; samples count from 1
    uint64_t totalSampleNumber = 0;
};

bool sameText(const char* a, const char* b, bool anyCase) {
    return a && (anyCase ? strcasecmp(a, b) == 0 : std::strcmp(a, b) == 0);
}

void appendParameterSets(std::vector<uint8_t>& out, uint8_t** sets, const uint32_t* sizes, size_t maxCount) {
    const size_t countAt = out.size();
    out.push_back(0);
    size_t count = 0;
    for (size_t k = 0; sets && sizes && sizes[k] != 0 && sets[k]; ++k) {
        // A set must fit its 16-bit length; the count its field.
        if (sizes[k] > 0xFFFF) continue;
        if (count == maxCount) break;
        out.push_back(static_cast<uint8_t>(sizes[k] >> 8));
        out.push_back(static_cast<uint8_t>(sizes[k]));
        out.insert(out.end(), sets[k], sets[k] + sizes[k]);
        ++count;
    }
    out[countAt] = static_cast<uint8_t>(count);
}

// The largest sample a track of its kind can need: compressed audio frames
// and subtitle samples stay far below 1 MiB, a video frame below 128 MiB.
uint64_t sampleSizeBound(const VXTrack& track) {
    if (dynamic_cast<const VXSubtitleTrack*>(&track) || dynamic_cast<const VXClosedCaptionTrack*>(&track))
        return uint64_t{1} << 20;
    if (dynamic_cast<const VXVideoTrack*>(&track)) return uint64_t{128} << 20;
    if (dynamic_cast<const VXAudioTrack*>(&track)) return uint64_t{1} << 20;
    return uint64_t{16} << 20;
}

}  // namespace

std::optional<std::vector<uint8_t>> avcConfigurationOfTrack(MP4FileRef file, MP4TrackNumber trackId) {
    uint8_t profile = 0, level = 0;
    uint32_t lengthSize = 0;
    uint64_t compatibility = 0;
    if (!MP4GetTrackH264ProfileLevel(file, trackId, &profile, &level) ||
        !MP4GetTrackH264LengthSize(file, trackId, &lengthSize) ||
        !MP4GetTrackIntegerProperty(file, trackId, "mdia.minf.stbl.stsd.*[0].avcC.profile_compatibility",
                                    &compatibility))
        return std::nullopt;
    std::vector<uint8_t> record = {1, profile, static_cast<uint8_t>(compatibility), level,
                                   static_cast<uint8_t>((lengthSize - 1) & 0x03)};
    uint8_t **sequence = nullptr, **picture = nullptr;
    uint32_t *sequenceSizes = nullptr, *pictureSizes = nullptr;
    if (!MP4GetTrackH264SeqPictHeaders(file, trackId, &sequence, &sequenceSizes, &picture, &pictureSizes))
        return std::nullopt;
    // The sequence-set count has five bits, the picture-set count eight.
    appendParameterSets(record, sequence, sequenceSizes, 31);
    appendParameterSets(record, picture, pictureSizes, 255);
    MP4FreeH264Headers(sequence, sequenceSizes, picture, pictureSizes);
    return record;
}

std::vector<uint8_t> rgbPaletteOfYuv(std::span<const uint8_t> stored) {
    std::vector<uint8_t> palette(64, 0);
    for (size_t entry = 0; entry < 16 && (entry + 1) * 4 <= stored.size(); ++entry) {
        const uint8_t* p = stored.data() + entry * 4;
        const uint32_t yuv = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
        const uint32_t rgb = yuv2rgb(yuv);
        std::memcpy(palette.data() + entry * 4, &rgb, 4);
    }
    return palette;
}

std::unique_ptr<VXFileImporter> VXMp4Importer::make(const std::string& path, std::optional<VXError>* error,
                                                    void* delegate) {
    MP4FileRef file = MP4Read(path.c_str());
    // A QuickTime movie is not taken, as the file model does not take one.
    if (file && isQuickTimeMovie(file)) {
        MP4Close(file, 0);
        file = nullptr;
    }
    if (!file) {
        if (error) *error = VXError("The movie could not be opened.", "The file is not a mp4 file.", VXError::fileCode);
        return nullptr;
    }
    if (MP4HaveAtom(file, "moov.mvex")) {
        MP4Close(file, 0);
        if (error)
            *error =
                VXError("The movie could not be opened.",
                        "Its samples are in movie fragments, which the importer does not read.", VXError::fileCode);
        return nullptr;
    }
    return std::unique_ptr<VXFileImporter>(new VXReading<VXMp4Importer>(path, delegate, file));
}

VXMp4Importer::VXMp4Importer(const std::string& path, void* delegate, MP4FileRef file)
    : VXThreadedImporter(path, delegate, std::string()), fileHandle_(file), fileSize_(fileSizeOf(path)) {
    // The tracks and tags the file model reads from an existing file.
    for (std::unique_ptr<VXTrack>& track : tracksOfFile(path, file)) {
        track->setSourceFormat(track->format());
        // The source id stays when the track is added to a file and gets an id there.
        track->setSourceId(track->id());
        // The source's enabled state and alternate group are the user's
        // choice: they go with the track (a new subtitle track would get the
        // muxer's defaults otherwise).
        track->setEnabled(track->enabled());
        track->setAlternate_group(track->alternate_group());
        addTrack(std::move(track));
    }
    setMetadata(VXMetadata::fromFile(path, file));
}

VXMp4Importer::~VXMp4Importer() {
    if (fileHandle_) MP4Close(fileHandle_, 0);
}

uint64_t VXMp4Importer::timescaleForTrack(const VXTrack& track) {
    return MP4GetTrackTimeScale(fileHandle_, track.sourceId());
}

VXSize VXMp4Importer::sizeForTrack(const VXTrack& track) {
    if (const auto* video = dynamic_cast<const VXVideoTrack*>(&track))
        return {static_cast<double>(video->width), static_cast<double>(video->height)};
    return {};
}

std::optional<std::vector<uint8_t>> VXMp4Importer::magicCookieForTrack(const VXTrack& track) {
    const MP4TrackNumber id = track.sourceId();
    const char* handler = MP4GetTrackType(fileHandle_, id);
    const char* entry = MP4GetTrackMediaDataName(fileHandle_, id);
    if (!handler || !entry) return std::nullopt;

    if (sameText(handler, "soun", true)) {
        if (std::strcmp(entry, "ac-3") == 0) {
            static constexpr const char* fields[] = {"fscod", "bsid", "bsmod", "acmod", "lfeon", "bit_rate_code"};
            std::vector<uint8_t> cookie;
            for (const char* field : fields) {
                uint64_t value = 0;
                if (!MP4GetTrackIntegerProperty(
                        fileHandle_, id, (std::string("mdia.minf.stbl.stsd.ac-3.dac3.") + field).c_str(), &value))
                    return std::nullopt;
                for (int byte = 0; byte < 8; ++byte) cookie.push_back(static_cast<uint8_t>(value >> (8 * byte)));
            }
            return cookie;
        }
        if (std::strcmp(entry, "alac") == 0) {
            if (!MP4HaveTrackAtom(fileHandle_, id, "mdia.minf.stbl.stsd.alac.alac")) return std::nullopt;
            uint8_t* bytes = nullptr;
            uint32_t size = 0;
            if (!MP4GetTrackBytesProperty(fileHandle_, id, "mdia.minf.stbl.stsd.alac.alac.AppleLosslessMagicCookie",
                                          &bytes, &size))
                return std::nullopt;
            std::vector<uint8_t> cookie(bytes, bytes + size);
            MP4Free(bytes);
            return cookie;
        }
    }
    if (sameText(handler, "soun", true) || sameText(handler, "subp", false)) {
        uint8_t* bytes = nullptr;
        uint32_t size = 0;
        if (!MP4GetTrackESConfiguration(fileHandle_, id, &bytes, &size)) return std::nullopt;
        std::vector<uint8_t> config(bytes, bytes + size);
        MP4Free(bytes);
        if (sameText(handler, "subp", false)) return rgbPaletteOfYuv(config);
        return config;
    }
    if (sameText(handler, "vide", true) && std::strcmp(entry, "avc1") == 0)
        return avcConfigurationOfTrack(fileHandle_, id);
    return std::nullopt;
}

void VXMp4Importer::setActiveTrack(VXTrack& track) { activeTracks_.push_back(&track); }

void VXMp4Importer::fillMovieSampleBuffer() {
    // The active tracks' samples go out merged in decoding-time order, the
    // earliest first (times compared in seconds, each track in its own time
    // scale; on a tie the track set active first), so the muxer interleaves
    // them and the source is read in one pass.
    struct Reading {
        VXTrack* track;
        std::shared_ptr<Mp4TrackHelper> helper;
        uint64_t timescale;
        uint64_t nextTime = 0;  // the decoding time of the next sample, in the track's scale
        bool inPlace;
        bool ended = false;
        // Where the next sample stands in the file and its facts, looked up
        // ahead (placed) so that the window refills from the lowest place
        // any track still wants; not placed when its bytes lie in another
        // file or past the end, which the library's own read then tells.
        bool placed = false;
        uint64_t at = 0;
        uint32_t numBytes = 0;
        MP4TimeValue start = 0;
        MP4DurationValue duration = 0, offset = 0;
        bool sync = false;
        bool placeable = true;  // false once the library read a sample that could not be placed
    };
    const auto place = [this](Reading& reading) {
        const MP4SampleNumber sampleId = reading.helper->currentSampleId + 1;
        reading.placed =
            reading.placeable && !reading.ended && sampleId <= reading.helper->totalSampleNumber &&
            MP4GetSampleFileRange(fileHandle_, reading.track->sourceId(), sampleId, &reading.at, &reading.numBytes,
                                  &reading.start, &reading.duration, &reading.offset, &reading.sync);
    };
    std::vector<Reading> readings;
    uint64_t total = 0, handedOut = 0;
    for (VXTrack* track : activeTracks_) {
        auto helper = std::make_shared<Mp4TrackHelper>();
        helper->totalSampleNumber = MP4GetTrackNumberOfSamples(fileHandle_, track->sourceId());
        track->setDemuxerState(helper);
        total += helper->totalSampleNumber;
        // The samples of a track no converter takes reach the output as the
        // file holds them: those the muxer allows are left there.
        readings.push_back({track, helper, std::max<uint64_t>(MP4GetTrackTimeScale(fileHandle_, track->sourceId()), 1),
                            0, !track->needConversion(), helper->totalSampleNumber == 0});
        place(readings.back());
    }
    // A pane for each track, as tracks stored one after the other are read at
    // as many places; at most four, which bounds the buffers to six. Without
    // a window of its own (the file cannot be opened again) the library reads
    // each sample.
    VXReadWindow window(readWindowCapacity, std::min<size_t>(readings.size(), 4));
    window.open(fileURL_);
    // a/sa before b/sb, exactly: both sides scaled by the other's time scale.
    const auto earlier = [](const Reading& a, const Reading& b) {
        return static_cast<unsigned __int128>(a.nextTime) * b.timescale <
               static_cast<unsigned __int128>(b.nextTime) * a.timescale;
    };
    while (!isCancelled()) {
        Reading* next = nullptr;
        for (Reading& reading : readings)
            if (!reading.ended && (!next || earlier(reading, *next))) next = &reading;
        if (!next) break;
        VXTrack* track = next->track;
        Mp4TrackHelper& helper = *next->helper;
        const MP4SampleNumber sampleId = ++helper.currentSampleId;
        if (helper.currentSampleId >= helper.totalSampleNumber) next->ended = true;
        auto sample = newSample();
        // The sample is read straight into the buffer it travels in (sized,
        // not cleared: the read fills it whole or fails); a size the file
        // cannot hold is refused before anything is allocated. A placed
        // sample's size came with its place.
        const uint32_t size =
            next->placed ? next->numBytes : MP4GetSampleSize(fileHandle_, track->sourceId(), sampleId);
        if (const uint64_t bound = std::min(fileSize_, sampleSizeBound(*track)); size > bound) {
            setReadFailure(VXError("Sample " + std::to_string(sampleId) + " of track " +
                                       std::to_string(track->sourceId()) + " of " + fileURL_ + " claims " +
                                       std::to_string(size) + " bytes, more than " +
                                       (bound == fileSize_ ? "the file holds" : "a sample of its kind takes") + " (" +
                                       std::to_string(bound) + " bytes).",
                                   std::nullopt, VXError::fileCode));
            next->ended = true;
            continue;
        }
        MP4TimeValue start = next->start;
        MP4DurationValue duration = next->duration, offset = next->offset;
        bool sync = next->sync;
        uint32_t numBytes = next->numBytes;
        bool read = next->placed;
        if (next->inPlace && size >= samplesInPlaceFrom_) {
            // Left in the file: the library copies the bytes from there.
            sample->sampleFile = &fileURL_;
            sample->sampleFileOffset = next->at;
            sample->sampleFileSize = numBytes;
        } else if (read && window.isOpen()) {
            // Through the window, refilled from the lowest place a track
            // still wants when it must be.
            uint64_t from = next->at;
            for (const Reading& other : readings)
                if (!other.ended && other.placed && other.at < from && next->at - other.at < window.capacity())
                    from = other.at;
            // A sample nothing converts goes out as a slice of the window,
            // which the library writes from there (a large one) or copies
            // into its chunk; others are copied out.
            read = next->inPlace && numBytes <= window.capacity() &&
                   window.slice(next->at, numBytes, from, sample->sampleSliceOwner, sample->sampleSlice);
            if (!read) {
                sample = newSample(numBytes);
                sample->sampleData.resize(numBytes);
                read = window.read(next->at, numBytes, sample->sampleData.data(), from);
            }
        } else {
            sample = newSample(std::max<uint32_t>(size, 1));
            sample->sampleData.resize(std::max<uint32_t>(size, 1));
            uint8_t* bytes = sample->sampleData.data();
            numBytes = static_cast<uint32_t>(sample->sampleData.size());
            read = MP4ReadSample(fileHandle_, track->sourceId(), sampleId, &bytes, &numBytes, &start, &duration,
                                 &offset, &sync) &&
                   bytes == sample->sampleData.data();
            if (read) sample->sampleData.resize(numBytes);
            // Its bytes lie in another file: the library reads all of them.
            if (read && !next->placed) next->placeable = false;
        }
        if (!read) {
            // Past the end, or a sample the file does not hold whole: the
            // track is cut here, which the mux must not take for its end.
            setReadFailure(VXError("Sample " + std::to_string(sampleId) + " of track " +
                                       std::to_string(track->sourceId()) + " of " + fileURL_ +
                                       " cannot be read: the file is cut off or damaged.",
                                   std::nullopt, VXError::fileCode));
            next->ended = true;
            continue;
        }
        place(*next);
        next->nextTime = start + duration;
        sample->sampleDuration = duration;
        sample->sampleOffset = static_cast<int64_t>(offset);
        sample->sampleTimestamp = start;
        sample->sampleIsSync = sync;
        sample->sampleTrackId = track->id();
        sample->sampleSourceTrack = track->needConversion() ? track : nullptr;
        if (!enqueue(std::move(sample))) return;
        ++handedOut;
        setProgress(static_cast<double>(handedOut) / static_cast<double>(total) * 100.0);
    }
}

size_t VXMp4Importer::readWindowCapacity = VXReadWindow::defaultCapacity;

bool VXMp4Importer::cleanUp(MP4FileRef destination) {
    const uint32_t movieScale = MP4GetTimeScale(destination);
    for (VXTrack* track : activeTracks_) {
        if (track->id() == MP4_NO_TRACK) continue;
        const MP4TrackNumber source = track->sourceId();
        const uint32_t edits =
            MP4HaveTrackAtom(fileHandle_, source, "edts.elst") ? MP4GetTrackNumberOfEdits(fileHandle_, source) : 0;
        if (edits > 0) {
            uint64_t total = 0;
            for (MP4EditNumber edit = 1; edit <= edits; ++edit) {
                const MP4DurationValue duration = MP4ConvertFromMovieDuration(
                    fileHandle_, MP4GetTrackEditDuration(fileHandle_, source, edit), movieScale);
                MP4AddTrackEdit(destination, track->id(), edit, MP4GetTrackEditMediaStart(fileHandle_, source, edit),
                                duration, MP4GetTrackEditDwell(fileHandle_, source, edit) == 1);
                if (duration != MP4_NO_DURATION) total += duration;
            }
            MP4SetTrackIntegerProperty(destination, track->id(), "tkhd.duration", static_cast<int64_t>(total));
        } else {
            const MP4DurationValue offset = MP4GetSampleRenderingOffset(destination, track->id(), 1);
            if (offset != 0 && offset != MP4_NO_DURATION)
                MP4AddTrackEdit(destination, track->id(), 0, static_cast<uint32_t>(offset),
                                MP4ConvertFromTrackDuration(fileHandle_, source,
                                                            MP4GetTrackDuration(fileHandle_, source), movieScale),
                                false);
        }
    }
    return true;
}

}  // namespace kelvane::muxer
