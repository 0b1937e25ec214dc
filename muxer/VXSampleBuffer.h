// One sample in flight from an importer to the muxer or a converter: its bytes,
// timing in the output track's time scale, the output track it belongs to, its
// flags, and (when it must be converted before it is written) the framework
// track whose converter takes it. Whoever receives a buffer owns it.
//
// A sample's bytes are sized first and then filled whole by the read that
// takes them from the file: sizing leaves the new bytes as they are (no
// zeros written only to be overwritten), so a reader must fill every byte it
// sized or fail; a short read is an error, never a sample with a tail of
// whatever was in memory.
//
// While a sample of a threaded importer is in flight (queued, or taken and
// not yet written), its bytes count against its importer's bound
// (VXThreadedImporter.h, VXMuxer.h for the whole budget): its `hold` gives
// them back when the sample goes, wherever that is (the muxer that wrote it,
// a converter that decoded it); a sample handed back to its importer keeps
// the room of its buffer counted for as long as the importer keeps that
// buffer for a later frame.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::muxer {

class VXTrack;

// std::allocator whose value-initialisation (a resize) leaves the bytes as
// they are; copies and explicit values are constructed as usual.
template <class T>
struct VXUninitializedAllocator : std::allocator<T> {
    using value_type = T;
    VXUninitializedAllocator() noexcept = default;
    template <class U>
    VXUninitializedAllocator(const VXUninitializedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using VXSampleBytes = std::vector<uint8_t, VXUninitializedAllocator<uint8_t>>;

// A sample's bytes against bytes held elsewhere.
inline bool operator==(const VXSampleBytes& a, const std::vector<uint8_t>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// The largest frame of a Matroska source the tool carries (as its codec
// takes it: inflated, or with its stripped header): the Matroska importer
// fails the run on a larger one, naming its size. 32 MiB: more than the raw
// picture of a 4K frame in 4:4:4 at 10 bits (31.1 MB), which no compressed
// frame outgrows. It is also the room in flight: the samples of a threaded
// importer between its reading and their writing hold no more bytes than this
// between them, but for one larger sample alone. Other sources have bounds of
// their own: an MP4 source's samples are bounded by their kind (video 128 MiB,
// audio and subtitles 1 MiB; a large one stays in its file for the library to
// copy, instead of being read), raw AAC and AC-3 frames by their format (8 KiB
// and 3840 bytes at most), a raw H.264 stream's units by 64 MiB
// (maxNalUnitSize), and a QuickTime movie's or transport stream's packets come
// as FFmpeg reads them.
inline constexpr uint64_t VXLargestSample = uint64_t{32} << 20;

// The zeroed bytes a converter's decoder may read past a sample's bytes
// (FFmpeg's input padding): a sample bound for a converter has room for them
// after its bytes, so that a large one goes to the decoder as it is.
inline constexpr size_t VXDecoderPadding = 64;

// The bytes a sample in flight counts against its importer's bound, given
// back once (when the hold is reset, replaced or goes). A copy of a sample
// holds nothing: its bytes are its own.
class VXSampleHold {
public:
    // What the bytes are given back to; it may outlive the importer.
    struct Account {
        virtual ~Account() = default;
        virtual void release(uint64_t bytes) = 0;
    };

    VXSampleHold() = default;
    VXSampleHold(std::shared_ptr<Account> account, uint64_t bytes) : account_(std::move(account)), bytes_(bytes) {}
    VXSampleHold(VXSampleHold&& other) noexcept
        : account_(std::move(other.account_)), bytes_(std::exchange(other.bytes_, 0)) {}
    VXSampleHold& operator=(VXSampleHold&& other) noexcept {
        if (this != &other) {
            reset();
            account_ = std::move(other.account_);
            bytes_ = std::exchange(other.bytes_, 0);
        }
        return *this;
    }
    VXSampleHold(const VXSampleHold&) noexcept {}
    VXSampleHold& operator=(const VXSampleHold& other) noexcept {
        if (this != &other) reset();
        return *this;
    }
    ~VXSampleHold() { reset(); }

    void reset() {
        if (std::shared_ptr<Account> account = std::move(account_)) account->release(std::exchange(bytes_, 0));
    }
    // Gives back what it holds past `bytes`, and holds the rest on.
    void shrinkTo(uint64_t bytes) {
        if (account_ && bytes_ > bytes) account_->release(std::exchange(bytes_, bytes) - bytes);
    }
    // Ends the hold without giving its bytes back, for the account's owner,
    // which counts them on as its own (under the account's lock, where a
    // release would wait for itself); returns them.
    uint64_t handOver() {
        const uint64_t held = bytes();
        account_.reset();
        bytes_ = 0;
        return held;
    }
    uint64_t bytes() const { return account_ ? bytes_ : 0; }

private:
    std::shared_ptr<Account> account_;
    uint64_t bytes_ = 0;
};

// All ones: the library uses the track's fixed sample duration.
inline constexpr uint64_t VXNoSampleDuration = ~uint64_t{0};
// All ones: no time known.
inline constexpr uint64_t VXNoTimestamp = ~uint64_t{0};

// How far (in units of `timescale` a second) an audio sample may start after
// or before the end the samples before it reach and still follow them end to
// end: 4 ms, as Matroska's times are rounded to the millisecond at both ends.
// A longer gap in the source's times (a stream with a dropout), or a longer
// overlap (clips laid end to end), is kept in the output's.
inline constexpr uint64_t VXGapTolerance(uint64_t timescale) { return timescale / 250; }

struct VXSampleBuffer {
    // Set by a threaded importer as it queues the sample (see above).
    // Declared first, so that it goes last: a sample that goes gives its
    // room back only once its bytes and its slice's buffer are freed, so that
    // a reader woken by that room never holds them beside its next frame.
    VXSampleHold hold;
    VXSampleBytes sampleData;
    uint64_t sampleDuration = 0;  // in the output track's time scale
    int64_t sampleOffset = 0;     // composition offset
    // Decoding time. Audio: in the track's time scale (the source's, for a sample
    // to convert), read by the muxer and the audio converter to keep gaps.
    uint64_t sampleTimestamp = 0;
    // Audio of the fixed duration: the decoding time of the track's next sample,
    // when the importer knows it; the muxer lengthens this sample over a gap
    // before the next, or shortens it where the next overlaps it (VXMuxer.h).
    uint64_t sampleNextTimestamp = VXNoTimestamp;
    uint32_t sampleTrackId = 0;  // id of the output track
    bool sampleIsSync = false;
    bool sampleIsCompressed = false;  // zlib-compressed bytes (DVD subtitles only)
    bool sampleIsForced = false;
    // The source marks the sample as damaged (its importer counts such
    // frames, VXFileImporter.h), and it goes on as it came.
    bool sampleIsDamaged = false;
    VXTrack* sampleSourceTrack = nullptr;  // set when the track's converter must take the sample
    // A sample left where it stands in its source (an importer allowed to,
    // VXFileImporter::allowSamplesInPlace): its bytes are the sampleFileSize
    // bytes at sampleFileOffset of the file sampleFile names, copied from
    // there by the library when the sample is written; sampleData is empty.
    const std::string* sampleFile = nullptr;
    uint64_t sampleFileOffset = 0;
    uint32_t sampleFileSize = 0;
    // A sample whose bytes stand in a buffer its importer shares (a read
    // window) and that nothing converts: sampleSlice views them while
    // sampleSliceOwner keeps the buffer; sampleData is empty. The importer
    // fills that buffer again only once no sample holds it (it may fill the
    // room after the slices' bytes meanwhile, never their bytes), so whoever
    // is done with the sample drops the owner (recycling does).
    std::shared_ptr<const void> sampleSliceOwner;
    std::span<const uint8_t> sampleSlice;

    uint64_t sampleSize() const {
        return sampleFile ? sampleFileSize : sampleSliceOwner ? sampleSlice.size() : sampleData.size();
    }
    // The bytes the sample carries (none for one left in its source).
    std::span<const uint8_t> bytes() const {
        return sampleSliceOwner ? sampleSlice : std::span<const uint8_t>(sampleData.data(), sampleData.size());
    }
    // Makes the sample's bytes a copy of `bytes` (one copy, nothing cleared first).
    void setData(std::span<const uint8_t> bytes) {
        sampleData.resize(bytes.size());
        if (!bytes.empty()) std::memcpy(sampleData.data(), bytes.data(), bytes.size());
    }
};

}  // namespace kelvane::muxer
