// The raw H.264 importer and its reorder model; see VXH264Importer.h.
#include "importers/VXH264Importer.h"

#include "VXVideoTrack.h"
#include "importers/h264Parse.h"
#include "trackFormats.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>

namespace kelvane::muxer {

namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

// Reads a raw H.264 byte stream twice. On construction `H264Info` finds the first sequence and
// picture parameter sets and makes the decoder configuration and the track's size from them.
// `fillMovieSampleBuffer` then gathers NAL units into pictures and queues each as one sample in
// decoding order, while the `Dpb` functions work out from the picture order counts where each is
// displayed. `cleanUp` turns those places into rendering offsets, so it must run after the filling
// has ended: it reads `h264_dpb_`, `samplesWritten_` and `mp4FrameDuration_` as the filling left
// them.
FilePtr openRead(const std::string& path) { return {std::fopen(path.c_str(), "rb"), &std::fclose}; }

// H.264 allows a decoder at most 16 frames in its picture buffer, so no picture has to wait for
// more than that.
constexpr int32_t dpbFrames = 16;

// The time scale divided by the frame duration is the rate: 600 / 25 is 24 frames a second.
// Fractional rates have their hundredfold as id, such as 2997 for 30000 / 1001.
struct FrameRateRow {
    uint32_t sourceId;
    VXFrameRate rate;
};
constexpr FrameRateRow frameRates[] = {
    {2398, {24000, 1001}}, {24, {600, 25}}, {25, {600, 24}},       {2997, {30000, 1001}},
    {30, {600, 20}},       {50, {600, 12}}, {5994, {60000, 1001}}, {60, {600, 10}},
};
constexpr VXFrameRate defaultFrameRate = {24000, 1001};

// Big-endian, always four bytes: 300 is written as 00 00 01 2C.
void putLength(std::vector<uint8_t>& out, uint32_t length) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(length >> shift));
}

// The payload types an MP4 track does not carry: filler and the sub-sequence
// messages.
bool isDroppedSei(uint32_t type) { return type == 3 || type == 10 || type == 11 || type == 12; }

// RBSP bytes escaped again: an 03 after two zeros before any byte up to 03.
void escapeInto(std::vector<uint8_t>& out, const uint8_t* rbsp, size_t size) {
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        if (zeros >= 2 && rbsp[i] <= 3) {
            out.push_back(3);
            // The inserted 03 breaks the run of zeros, so counting starts anew with the byte that
            // follows: 00 00 00 00 becomes 00 00 03 00 00.
            zeros = 0;
        }
        out.push_back(rbsp[i]);
        zeros = rbsp[i] == 0 ? zeros + 1 : 0;
    }
}

}  // namespace

// ---- Reorder model ---------------------------------------------------------------------------

void DpbInit(h264_dpb_t* p) { *p = h264_dpb_t{}; }

// The swap gives the memory back, which `clear` need not do. The display positions are gone
// afterwards, so the offsets must have been read before.
void DpbClean(h264_dpb_t* p) { std::vector<int32_t>().swap(p->frame); }

// Takes the picture with the lowest order count out of the buffer and gives it the next display
// position. Unless forced, it waits until the buffer is full, since a picture still to be decoded
// may come before those held.
void DpbUpdate(h264_dpb_t* p, bool is_forced) {
    auto& d = p->dpb;
    if (d.cnt == 0 || (!is_forced && d.cnt < dpbFrames)) return;
    int32_t pos = 0;
    // The strict comparison lets the picture decoded first win between equal counts.
    for (int32_t i = 1; i < d.cnt; ++i)
        if (d.poc[i] < d.poc[pos]) pos = i;
    const int32_t decodeIndex = d.idx[pos];
    // Grown 1000 entries beyond the need, so that a resize is rare; -1 marks pictures without a
    // display position yet.
    if (static_cast<size_t>(decodeIndex) >= p->frame.size()) p->frame.resize(size_t(decodeIndex) + 1000, -1);
    p->frame[decodeIndex] = p->cnt++;
    // `pos` is the number of pictures decoded earlier that are still waiting. Its maximum is the
    // delay, in frames, that keeps every offset from going negative. Order counts 0, 4, 2 give the
    // display positions 0, 2, 1 and a delay of 1.
    d.size_min = std::max(d.size_min, pos);
    // Closes the gap while keeping the entries in decoding order, on which the meaning of `pos`
    // rests.
    for (int32_t i = pos; i + 1 < d.cnt; ++i) {
        d.idx[i] = d.idx[i + 1];
        d.poc[i] = d.poc[i + 1];
    }
    --d.cnt;
}

void DpbFlush(h264_dpb_t* p) {
    while (p->dpb.cnt > 0) DpbUpdate(p, true);
}

void DpbAdd(h264_dpb_t* p, int32_t poc, bool is_idr) {
    // Order counts start again at an IDR picture. The earlier pictures must leave first, or the
    // new low counts would be sorted before them.
    if (is_idr) DpbFlush(p);
    auto& d = p->dpb;
    d.idx[d.cnt] = d.next++;
    d.poc[d.cnt] = poc;
    ++d.cnt;
    // Brings a full buffer back to 15 entries, so there is always room for the next picture.
    DpbUpdate(p, false);
}

int32_t DpbFrameOffset(const h264_dpb_t* p, int32_t idx) {
    // Only pictures already given a place are counted in `cnt`; the model has to be flushed before
    // the last ones have an offset.
    if (idx < 0 || idx >= p->cnt) return 0;
    if (static_cast<size_t>(idx) >= p->frame.size() || p->frame[idx] == -1) return p->dpb.size_min;
    // With the positions 0, 2, 1 and a delay of 1, the offsets are 1, 2 and 0 frames.
    return p->dpb.size_min + p->frame[idx] - idx;
}

VXFrameRate h264FrameRateForSourceId(uint32_t sourceId) {
    for (const FrameRateRow& row : frameRates)
        if (row.sourceId == sourceId) return row.rate;
    return defaultFrameRate;
}

// ---- Decoder configuration ---------------------------------------------------------------------

std::optional<VXH264Info> H264Info(const std::string& path) {
    FilePtr file = openRead(path);
    if (!file) return std::nullopt;
    nal_reader_t reader;
    reader.ifile = file.get();
    VXH264Info info;
    bool haveSps = false, havePps = false;
    while (!havePps && LoadNal(&reader)) {
        const uint8_t* unit = reader.buffer;
        const uint32_t length = reader.buffer_on;
        if (length < 4) continue;
        const uint32_t header = h264_header_offset(unit);
        // The configuration record holds each set behind a 16-bit length.
        if (length <= header || length - header > 0xFFFF) continue;
        // The NAL unit type is the low five bits of the first byte after the start code.
        const uint8_t type = unit[header] & 0x1F;
        const uint32_t setLength = length - header;
        if (type == 7 && !haveSps) {
            h264_decode_t dec;
            // The three bytes after the header are read below, hence the minimum of 4. A set that
            // does not parse ends the search, and the result is none.
            if (setLength < 4 || h264_read_seq_info(unit, length, &dec) != 0) break;
            info.avcC = {0, unit[header + 1], unit[header + 2], unit[header + 3], 0x03, 0x01};
            info.avcC.push_back(static_cast<uint8_t>(setLength >> 8));
            info.avcC.push_back(static_cast<uint8_t>(setLength));
            info.avcC.insert(info.avcC.end(), unit + header, unit + length);
            info.width = dec.pic_width;
            info.height = dec.pic_height;
            info.profile = dec.profile_idc;
            info.level = dec.level_idc;
            // A picture set is taken only after this, because its bytes have to follow those of
            // the sequence set in the record.
            haveSps = true;
        } else if (type == 8 && haveSps) {
            info.avcC.push_back(0x01);
            info.avcC.push_back(static_cast<uint8_t>(setLength >> 8));
            info.avcC.push_back(static_cast<uint8_t>(setLength));
            info.avcC.insert(info.avcC.end(), unit + header, unit + length);
            havePps = true;
        }
    }
    nalReaderFree(&reader);
    if (!havePps) return std::nullopt;
    return info;
}

// ---- The importer ---------------------------------------------------------------------------------

VXH264Importer::VXH264Importer(const std::string& path, void* delegate)
    : VXThreadedImporter(path, delegate, "H.264 Demuxer") {
    auto track = std::make_shared<VXVideoTrack>();
    track->setFormat(formats::h264);
    track->setSourceFormat(formats::h264);
    track->setSourceURL(path);
    // Without parameter sets the track is still added, but `avcC_` stays empty, and `make` refuses
    // the file on that.
    if (const auto info = H264Info(path)) {
        avcC_ = info->avcC;
        track->trackWidth = static_cast<float>(info->width);
        track->trackHeight = static_cast<float>(info->height);
        track->width = info->width;
        track->height = info->height;
        track->setHSpacing(1);
        track->setVSpacing(1);
        track->newProfile = track->origProfile = info->profile;
        track->newLevel = track->origLevel = info->level;
    }
    if (FilePtr file = openRead(path); file && std::fseek(file.get(), 0, SEEK_END) == 0) {
        const long size = std::ftell(file.get());
        // `ftell` gives -1 when it fails, which must not become a huge unsigned length.
        track->setDataLength(size > 0 ? static_cast<uint64_t>(size) : 0);
    }
    addTrack(std::move(track));
}

VXH264Importer::~VXH264Importer() = default;

uint64_t VXH264Importer::timescaleForTrack(const VXTrack& track) {
    // The same lookup is made in `fillMovieSampleBuffer`. Both must give the same rate, as the
    // sample durations are counted in this time scale.
    const VXFrameRate rate = h264FrameRateForSourceId(track.sourceId());
    timescale_ = rate.timescale;
    mp4FrameDuration_ = rate.frameDuration;
    return timescale_;
}

VXSize VXH264Importer::sizeForTrack(const VXTrack& track) {
    if (const auto* video = dynamic_cast<const VXVideoTrack*>(&track)) return {video->trackWidth, video->trackHeight};
    return {};
}

std::optional<std::vector<uint8_t>> VXH264Importer::magicCookieForTrack(const VXTrack&) { return avcC_; }

void VXH264Importer::setActiveTrack(VXTrack& track) { activeTracks_.push_back(&track); }

// Puts a four-byte length in place of the start code. `length` must not be below the header
// offset, or the subtraction wraps; the reading loop sees to that.
void VXH264Importer::appendUnit(std::vector<uint8_t>& accessUnit, const uint8_t* unit, uint32_t length) {
    const uint32_t header = h264_header_offset(unit);
    putLength(accessUnit, length - header);
    accessUnit.insert(accessUnit.end(), unit + header, unit + length);
}

// Copies an SEI unit without the messages `isDroppedSei` names. The payload 05 01 AA 03 01 FF 80
// loses its type 3 message and is written as length 5 and 06 05 01 AA 80.
void VXH264Importer::appendSei(std::vector<uint8_t>& accessUnit, const uint8_t* unit, uint32_t length) {
    const uint32_t header = h264_header_offset(unit);
    // Messages are walked in the unescaped payload, whose sizes they state.
    std::vector<uint8_t> rbsp(length - header);
    uint32_t size = 0;
    h264_decode_annexb(rbsp.data(), &size, unit + header + 1, length - header - 1);
    rbsp.resize(size);
    std::vector<uint8_t> kept;
    bool removed = false;
    size_t pos = 0;
    while (pos < rbsp.size()) {
        // At the start of a message 80 is the stop bit with its padding, so the messages end here.
        if (rbsp[pos] == 0x80) {
            kept.insert(kept.end(), rbsp.begin() + pos, rbsp.end());
            break;
        }
        if (rbsp.size() - pos < 3) {  // no room for a message: trailing bytes are cut
            removed = true;
            break;
        }
        uint32_t typeBytes = 0, sizeBytes = 0;
        const uint32_t type = h264_read_sei_value(&rbsp[pos], uint32_t(rbsp.size() - pos), &typeBytes);
        const uint32_t payload =
            typeBytes ? h264_read_sei_value(&rbsp[pos + typeBytes], uint32_t(rbsp.size() - pos - typeBytes), &sizeBytes)
                      : 0;
        // The sum is made in 64 bits so that a huge stated size cannot wrap and pass the check. On
        // failure nothing of the unit has been written yet, and it is left out whole.
        if (!typeBytes || !sizeBytes || uint64_t{typeBytes} + sizeBytes + payload > rbsp.size() - pos) {
            std::cerr << "Error decoding sei message" << std::endl;
            return;
        }
        const size_t end = pos + typeBytes + sizeBytes + payload;
        if (isDroppedSei(type))
            removed = true;
        else
            kept.insert(kept.end(), rbsp.begin() + pos, rbsp.begin() + end);
        pos = end;
    }
    // When nothing was removed, the stored bytes are taken as they are, with their own escapes.
    if (!removed) {
        appendUnit(accessUnit, unit, length);
        return;
    }
    std::vector<uint8_t> escaped{unit[header]};
    // Removing messages brings other bytes together, so the escapes are worked out again over the
    // kept payload.
    escapeInto(escaped, kept.data(), kept.size());
    putLength(accessUnit, static_cast<uint32_t>(escaped.size()));
    accessUnit.insert(accessUnit.end(), escaped.begin(), escaped.end());
}

void VXH264Importer::fillMovieSampleBuffer() {
    if (activeTracks_.empty()) return;
    VXTrack* track = activeTracks_.back();
    const VXFrameRate rate = h264FrameRateForSourceId(track->sourceId());
    timescale_ = rate.timescale;
    mp4FrameDuration_ = rate.frameDuration;

    FilePtr file = openRead(fileURL_);
    int64_t fileSize = 0;
    if (file && std::fseek(file.get(), 0, SEEK_END) == 0) {
        fileSize = std::ftell(file.get());
        std::rewind(file.get());
    }
    nal_reader_t reader;
    reader.ifile = file.get();
    h264_decode_t dec;
    // The model and the sample count start afresh together, since `cleanUp` uses the sample's
    // index as the decoding index in the model.
    DpbInit(&h264_dpb_);
    samplesWritten_ = 0;

    std::vector<uint8_t> accessUnit;
    // `first` holds until a slice header has parsed; units before that are gathered and go into
    // the first sample.
    bool first = true, isIdr = false, isSync = false;
    int32_t poc = 0;
    bool open = true;  // the consumer still takes samples
    // Hands on the gathered picture using `poc`, `isIdr` and `isSync` as its slices left them, so
    // it has to run before the next picture's slice changes them.
    auto emit = [&] {
        auto sample = newSample(accessUnit.size());
        sample->setData(accessUnit);
        sample->sampleDuration = mp4FrameDuration_;
        sample->sampleIsSync = isSync;
        sample->sampleTrackId = track->id();
        if (track->needConversion()) sample->sampleSourceTrack = track;
        ++samplesWritten_;
        DpbAdd(&h264_dpb_, poc, isIdr);
        accessUnit.clear();
        isSync = false;
        open = enqueue(std::move(sample));
        if (fileSize > 0 && file) setProgress(100.0 * double(std::ftell(file.get())) / double(fileSize));
    };

    while (open && !isCancelled() && LoadNal(&reader)) {
        const uint8_t* unit = reader.buffer;
        const uint32_t length = reader.buffer_on;
        if (length < 4 || length <= h264_header_offset(unit)) continue;  // a start code alone
        const int boundary = h264_detect_boundary(unit, length, &dec);
        // A new picture shows only by its first unit, so the one gathered so far is emitted before
        // that unit is appended.
        if (boundary == 1 && !first && !accessUnit.empty()) emit();
        const uint8_t type = unit[h264_header_offset(unit)] & 0x1F;
        switch (type) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
            // A slice whose header does not parse joins the picture being gathered.
            if (boundary >= 0) {
                first = false;
                // `isIdr` makes the reorder model flush, while `isSync` marks the sample.
                isIdr = type == 5;
                poc = dec.pic_order_cnt;
                isSync = h264_slice_is_idr(&dec);
            }
            appendUnit(accessUnit, unit, length);
            break;
        // Parameter sets and filler data are not stored in samples; `avcC_` holds the first set of
        // each kind.
        case 7:
        case 8:
        case 12: break;
        case 6: appendSei(accessUnit, unit, length); break;
        default: appendUnit(accessUnit, unit, length);
        }
    }
    // A read that failed, or a unit too long to hold, ends the stream where
    // it is: the track is cut there.
    const bool failed = file && (std::ferror(file.get()) || reader.failed);
    if (failed && !isCancelled())
        setReadFailure(
            VXError(fileURL_ + ": it cannot be read after byte " + std::to_string(std::ftell(file.get())) +
                        (reader.failed ? ": a unit of the stream is longer than " + std::to_string(maxNalUnitSize) +
                                             " bytes, or no start code follows in as many."
                                       : ": the file is damaged, or was changed while it was read."),
                    std::nullopt, VXError::fileCode));
    // The last picture has no following unit to push it out. After a failed read it is withheld,
    // as it may be incomplete.
    if (open && !failed && !first && !accessUnit.empty()) emit();
    // Up to 15 pictures are still waiting in the model; without the flush `DpbFrameOffset` would
    // give them 0.
    DpbFlush(&h264_dpb_);
    nalReaderFree(&reader);
    if (open && !failed && !isCancelled()) setProgress(100);
}

bool VXH264Importer::cleanUp(MP4FileRef destination) {
    // A delay of 0 means that pictures are displayed as decoded, so neither offsets nor an edit
    // are needed.
    if (!activeTracks_.empty() && h264_dpb_.dpb.size_min != 0) {
        const MP4TrackNumber trackId = activeTracks_.back()->id();
        // MP4 sample ids start at 1, the model's indices at 0.
        for (uint32_t i = 0; i < samplesWritten_; ++i)
            MP4SetSampleRenderingOffset(destination, trackId, i + 1,
                                        uint64_t(DpbFrameOffset(&h264_dpb_, int32_t(i))) * mp4FrameDuration_);
        // An edit's duration is counted in the movie's time scale, its start in the track's.
        const MP4DurationValue duration = MP4ConvertFromTrackDuration(
            destination, trackId, MP4GetTrackDuration(destination, trackId), MP4GetTimeScale(destination));
        // Starts the presentation at the first sample's offset, so the reorder delay is not seen
        // as a late start. With a delay of 1 and 1001 units a frame, it begins at 1001.
        MP4AddTrackEdit(destination, trackId, 0, uint64_t(DpbFrameOffset(&h264_dpb_, 0)) * mp4FrameDuration_, duration,
                        false);
    }
    DpbClean(&h264_dpb_);
    return true;
}

std::unique_ptr<VXFileImporter> VXH264Importer::make(const std::string& path, std::optional<VXError>* error,
                                                     void* delegate) {
    auto importer = std::make_unique<VXReading<VXH264Importer>>(path, delegate);
    // A stream without its parameter sets (or no file) gives nothing to mux.
    if (!importer->avcC_) {
        if (error)
            error->emplace("The file could not be opened.",
                           "The file is not a raw H.264 stream: it holds no sequence and picture parameter sets.",
                           VXError::fileCode);
        return nullptr;
    }
    return importer;
}

}  // namespace kelvane::muxer
