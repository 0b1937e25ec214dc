/*
 * Re-muxes an MP4 in two passes: tracks first, then samples. For each source track a Copier makes
 * a matching destination track and carries over its codec configuration, language and edits; the
 * Track records collected on the way then drive one loop that picks, reads and writes samples in
 * order of decoding time. Helpers report failure by throwing, and the entry point turns the
 * exception into the returned message while the handles close both files.
 */
#include "remuxDriver.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include "mp4lib/mp4lib.h"

namespace kelvane::test {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// The caller builds the message before the test runs, so it is made on success too.
void check(bool ok, const std::string& what) {
    if (!ok) fail(what);
}

// Edits are numbered from 1, so the loop includes the count itself. Times are passed on
// unconverted, which relies on both files having the same movie and track time scales. Only a
// dwell value of exactly 1 makes a dwell edit.
void copyEditList(MP4FileRef src, uint32_t srcId, MP4FileRef dst, uint32_t dstId) {
    const uint32_t edits = MP4GetTrackNumberOfEdits(src, srcId);
    for (uint32_t e = 1; e <= edits; e++) {
        const int8_t dwell = MP4GetTrackEditDwell(src, srcId, e);
        check(MP4AddTrackEdit(dst, dstId, 0, MP4GetTrackEditMediaStart(src, srcId, e),
                              MP4GetTrackEditDuration(src, srcId, e), dwell == 1) != 0,
              "edit list");
    }
}

// Three letters and a terminator fit the zeroed buffer. A language that can't be read or is empty
// is skipped without error, but one that was read must be stored.
void copyLanguage(MP4FileRef src, uint32_t srcId, MP4FileRef dst, uint32_t dstId) {
    char code[4] = {};
    if (MP4GetTrackLanguage(src, srcId, code) && code[0]) check(MP4SetTrackLanguage(dst, dstId, code), "language");
}

// Closes a file when its handle goes out of scope, also when an exception unwinds. The result of
// the close is dropped here, which is why the success path closes the output by hand.
struct Closer {
    void operator()(MP4FileOpaque_s* h) const { MP4Close(h, 0); }
};
using Handle = std::unique_ptr<MP4FileOpaque_s, Closer>;

// One source track being copied.
struct Track {
    MP4TrackNumber srcId = 0;
    // Given by the destination file, so it need not equal srcId.
    MP4TrackNumber dstId = 0;
    uint32_t timeScale = 0;
    uint32_t samples = 0;
    // Sample numbers start at 1; the track is finished once this passes `samples`, so an empty
    // track is finished from the start.
    MP4SampleNumber next = 1;
    MP4TimeValue nextTime = 0;  // decoding time of `next`, in timeScale ticks
    // Sized once to the track's largest sample and reused for every read.
    std::vector<uint8_t> buffer;
};

// Builds the destination twin of one source track. It borrows both files, and addTrack must set
// stsd_ before any of the entry helpers run, since they prefix their property names with it.
class Copier {
public:
    Copier(MP4FileRef src, MP4TrackNumber srcId, MP4FileRef dst) : src_(src), srcId_(srcId), dst_(dst) {}

    MP4TrackNumber addTrack() {
        const char* entryName = MP4GetTrackMediaDataName(src_, srcId_);
        if (!entryName) fail("track " + std::to_string(srcId_) + " has no single sample entry");
        const std::string entry = entryName;
        // For an avc1 track, "avcC.lengthSizeMinusOne" is then looked up as
        // "mdia.minf.stbl.stsd.avc1.avcC.lengthSizeMinusOne".
        stsd_ = "mdia.minf.stbl.stsd." + entry + ".";
        const uint32_t timeScale = MP4GetTrackTimeScale(src_, srcId_);
        const MP4DurationValue firstDuration = MP4GetSampleDuration(src_, srcId_, 1);

        MP4TrackNumber id = MP4_NO_TRACK;
        // Samples are copied byte for byte, so the size of their NAL length prefixes has to be
        // carried over along with the profile and level.
        if (entry == "avc1") {
            id = MP4AddH264VideoTrack(dst_, timeScale, firstDuration, MP4GetTrackVideoWidth(src_, srcId_),
                                      MP4GetTrackVideoHeight(src_, srcId_), entryField("avcC.AVCProfileIndication"),
                                      entryField("avcC.profile_compatibility"), entryField("avcC.AVCLevelIndication"),
                                      entryField("avcC.lengthSizeMinusOne"));
            check(id != MP4_NO_TRACK, "avc1 track");
            copyParameterSets(id);
        } else if (entry == "mp4v") {
            id = MP4AddVideoTrack(dst_, timeScale, firstDuration, MP4GetTrackVideoWidth(src_, srcId_),
                                  MP4GetTrackVideoHeight(src_, srcId_), MP4GetTrackEsdsObjectTypeId(src_, srcId_));
            check(id != MP4_NO_TRACK, "mp4v track");
            copyESConfiguration(id);
        } else if (entry == "jpeg") {
            id = MP4AddJpegVideoTrack(dst_, timeScale, firstDuration, MP4GetTrackVideoWidth(src_, srcId_),
                                      MP4GetTrackVideoHeight(src_, srcId_));
            check(id != MP4_NO_TRACK, "jpeg track");
        } else if (entry == "mp4a") {
            id = MP4AddAudioTrack(dst_, timeScale, firstDuration, MP4GetTrackEsdsObjectTypeId(src_, srcId_));
            check(id != MP4_NO_TRACK, "mp4a track");
            copyESConfiguration(id);
            copyEntryFields(id, {"channels", "sampleSize"});
        } else if (entry == "ac-3") {
            id = MP4AddAC3AudioTrack(dst_, uint32_t(entryInteger("samplingRate")), entryField("dac3.fscod"),
                                     entryField("dac3.bsid"), entryField("dac3.bsmod"), entryField("dac3.acmod"),
                                     entryField("dac3.lfeon"), entryField("dac3.bit_rate_code"));
            check(id != MP4_NO_TRACK, "ac-3 track");
            copyEntryFields(id, {"channelCount"});
        } else if (entry == "alac") {
            id = MP4AddALACAudioTrack(dst_, timeScale);  // the sampling rate
            check(id != MP4_NO_TRACK, "alac track");
            copyEntryFields(id, {"channels", "sampleSize"});
            uint8_t* cookie = nullptr;
            uint32_t cookieSize = 0;
            // The codec box has the same name as the sample entry around it, so "alac" appears
            // twice in the full path.
            const std::string path = stsd_ + "alac.AppleLosslessMagicCookie";
            check(MP4GetTrackBytesProperty(src_, srcId_, path.c_str(), &cookie, &cookieSize), "alac cookie");
            // The result is kept so that the cookie is freed before check can throw.
            const bool stored = MP4SetTrackBytesProperty(dst_, id, path.c_str(), cookie, cookieSize);
            MP4Free(cookie);
            check(stored, "alac cookie");
        } else if (entry == "tx3g") {
            float width = 0, height = 0;
            check(MP4GetTrackFloatProperty(src_, srcId_, "tkhd.width", &width) &&
                      MP4GetTrackFloatProperty(src_, srcId_, "tkhd.height", &height),
                  "tx3g size");
            // Any fraction of the track header's size is cut off: 320.5 becomes 320.
            id = MP4AddSubtitleTrack(dst_, timeScale, uint16_t(width), uint16_t(height));
            check(id != MP4_NO_TRACK, "tx3g track");
            copyEntryFields(id, {"displayFlags",
                                 "horizontalJustification",
                                 "verticalJustification",
                                 "bgColorRed",
                                 "bgColorGreen",
                                 "bgColorBlue",
                                 "bgColorAlpha",
                                 "defTextBoxTop",
                                 "defTextBoxLeft",
                                 "defTextBoxBottom",
                                 "defTextBoxRight",
                                 "startChar",
                                 "endChar",
                                 "fontID",
                                 "fontFace",
                                 "fontSize",
                                 "fontColorRed",
                                 "fontColorGreen",
                                 "fontColorBlue",
                                 "fontColorAlpha"});
        } else {
            // One unsupported track ends the whole re-mux; it is not skipped.
            fail("no re-mux for sample entry '" + entry + "'");
        }
        copyLanguage(src_, srcId_, dst_, id);
        copyEditList(src_, srcId_, dst_, id);
        return id;
    }

private:
    // Keeps the low 8 bits, for fields that fit a byte; wider ones go through entryInteger.
    uint8_t entryField(const std::string& name) { return uint8_t(entryInteger(name)); }

    uint64_t entryInteger(const std::string& name) {
        uint64_t value = 0;
        check(MP4GetTrackIntegerProperty(src_, srcId_, (stsd_ + name).c_str(), &value), stsd_ + name);
        return value;
    }

    // One path serves both files because the destination track was made with the same sample entry
    // type. A field absent from the source is an error.
    void copyEntryFields(MP4TrackNumber id, std::initializer_list<const char*> names) {
        for (const char* name : names)
            check(MP4SetTrackIntegerProperty(dst_, id, (stsd_ + name).c_str(), int64_t(entryInteger(name))),
                  stsd_ + name);
    }

    // A track without a decoder configuration passes: a null result counts as stored. The buffer
    // is freed before the check that may throw.
    void copyESConfiguration(MP4TrackNumber id) {
        uint8_t* config = nullptr;
        uint32_t size = 0;
        check(MP4GetTrackESConfiguration(src_, srcId_, &config, &size), "decoder configuration");
        const bool stored = !config || MP4SetTrackESConfiguration(dst_, id, config, size);
        MP4Free(config);
        check(stored, "decoder configuration");
    }

    void copyParameterSets(MP4TrackNumber id) {
        uint8_t** seq = nullptr;
        uint32_t* seqSizes = nullptr;
        uint8_t** pict = nullptr;
        uint32_t* pictSizes = nullptr;
        check(MP4GetTrackH264SeqPictHeaders(src_, srcId_, &seq, &seqSizes, &pict, &pictSizes), "parameter sets");
        // Both lists end at a null pointer, with the sizes in a parallel array; a null list is
        // skipped.
        for (uint32_t i = 0; seq && seq[i]; i++)
            MP4AddH264SequenceParameterSet(dst_, id, seq[i], uint16_t(seqSizes[i]));
        for (uint32_t i = 0; pict && pict[i]; i++)
            MP4AddH264PictureParameterSet(dst_, id, pict[i], uint16_t(pictSizes[i]));
        MP4FreeH264Headers(seq, seqSizes, pict, pictSizes);
    }

    MP4FileRef src_;
    MP4TrackNumber srcId_;
    MP4FileRef dst_;
    std::string stsd_;
};

// True when a's next sample starts before b's (ties go to the lower track).
bool startsBefore(const Track& a, const Track& b) {
    // Compares nextTime / timeScale by cross-multiplying, which avoids rounding; 128 bits hold the
    // products. With a at 1024 of 48000 and b at 512 of 12800, 13107200 < 24576000, so a goes
    // first.
    return static_cast<unsigned __int128>(a.nextTime) * b.timeScale <
           static_cast<unsigned __int128>(b.nextTime) * a.timeScale;
}

// Each round takes the unfinished track with the earliest next sample. Video of 512 ticks at 12800
// (40 ms) listed before audio of 1024 at 48000 (21.3 ms) gives video, audio, audio, video.
void copySamples(MP4FileRef src, MP4FileRef dst, std::vector<Track>& tracks) {
    for (;;) {
        Track* track = nullptr;
        for (Track& t : tracks)
            if (t.next <= t.samples && (!track || startsBefore(t, *track))) track = &t;
        if (!track) return;
        uint8_t* bytes = track->buffer.data();
        // Set afresh for every read: it goes in as the buffer's capacity and comes out as the
        // sample's size.
        uint32_t size = uint32_t(track->buffer.size());
        MP4DurationValue duration = 0, offset = 0;
        bool sync = false;
        check(MP4ReadSample(src, track->srcId, track->next, &bytes, &size, nullptr, &duration, &offset, &sync),
              "read of sample " + std::to_string(track->next) + " of track " + std::to_string(track->srcId));
        check(MP4WriteSample(dst, track->dstId, size ? bytes : nullptr, size, duration, offset, sync),
              "write of sample " + std::to_string(track->next) + " of track " + std::to_string(track->srcId));
        track->next++;
        // Durations alone add up to decoding time; the rendering offset is passed on but plays no
        // part in the order.
        track->nextTime += duration;
    }
}

}  // namespace

std::string remuxFile(const std::string& in, const std::string& out, uint32_t createFlags) {
    try {
        Handle src(MP4Read(in.c_str()));
        check(src != nullptr, "open " + in);
        static const char* const kBrands[] = {"isom", "iso2", "avc1", "mp41"};
        Handle dst(MP4CreateEx(out.c_str(), createFlags, 1, 0, "isom", 512, kBrands, 4));
        check(dst != nullptr, "create " + out);
        // Edit list durations count in movie time scale ticks and are copied as plain numbers, so
        // this scale must match the source.
        check(MP4SetTimeScale(dst.get(), MP4GetTimeScale(src.get())), "movie time scale");

        std::vector<Track> tracks;
        const uint32_t count = MP4GetNumberOfTracks(src.get(), nullptr, 0);
        for (uint32_t i = 0; i < count; i++) {
            Track t;
            t.srcId = MP4FindTrackId(src.get(), uint16_t(i), nullptr, 0);
            check(t.srcId != MP4_NO_TRACK, "track " + std::to_string(i));
            t.dstId = Copier(src.get(), t.srcId, dst.get()).addTrack();
            t.timeScale = MP4GetTrackTimeScale(src.get(), t.srcId);
            // startsBefore multiplies by the time scales, and a zero would make its comparisons
            // meaningless.
            check(t.timeScale != 0, "time scale");
            t.samples = MP4GetTrackNumberOfSamples(src.get(), t.srcId);
            t.buffer.resize(MP4GetTrackMaxSampleSize(src.get(), t.srcId));
            tracks.push_back(std::move(t));
        }
        copySamples(src.get(), dst.get(), tracks);
        // Releasing the handle first keeps Closer from closing the file a second time, and a
        // failed close is reported like any other error.
        check(MP4Close(dst.release(), 0), "close " + out);
        return "";
    } catch (const std::exception& x) {
        return x.what();
    }
}

}  // namespace kelvane::test
