/*
 * Copies tracks between MP4 files through the library's internal classes. remux rebuilds a whole
 * file: copyTrack first creates each track with its sample entry, language and edits, then the
 * samples are copied, then durations are set and both files are closed. The other functions are
 * smaller steps on single tracks, for a test that puts a file together by hand. Track ids can
 * differ between the two files, so source and destination ids are carried separately. Times are
 * copied as plain numbers, which keep their meaning only when both sides use the same time scales.
 */
#include "trackCopy.h"

#include <algorithm>
#include <cstring>

#include "failureOf.h"
#include "libraryFile.h"
#include "mp4track.h"

namespace kelvane::test {

using namespace mp4lib::impl;

namespace {

// Copies every integer field of one box into the box of the same class in
// the other file (the fields stand in the same order).
void copyIntegerFields(MP4Atom* from, MP4Atom* to) {
    // Fields are matched by position alone, so a differing number of them is refused before
    // anything is written.
    if (!from || !to || from->GetNumberOfProperties() != to->GetNumberOfProperties())
        throw std::runtime_error(std::string("cannot copy the fields of ") + (from ? from->GetType() : "?"));
    for (uint32_t i = 0; i < from->GetNumberOfProperties(); i++) {
        MP4Property* a = from->GetProperty(i);
        MP4Property* b = to->GetProperty(i);
        // The integer property types come first in the library's type list, so anything above the
        // 64-bit one is text, bytes, a float or a table and is skipped. Read-only fields are left
        // as the destination set them.
        if (a->GetType() > Integer64Property || a->IsReadOnly() || a->GetType() != b->GetType()) continue;
        static_cast<MP4IntegerProperty*>(b)->SetValue(static_cast<MP4IntegerProperty*>(a)->GetValue());
    }
}

std::string trackPath(MP4File& file, uint32_t trackId, const std::string& name) {
    return file.MakeTrackName(trackId, name.c_str());
}

// Creates in dst a track like srcId, without samples, and returns its new id. Each kind of sample
// entry has its own branch, because the library creates each through a different call; an unknown
// kind throws.
uint32_t copyTrack(MP4File& src, uint32_t srcId, MP4File& dst) {
    const char* entry = src.GetTrackMediaDataName(srcId);
    // The library gives no name here unless the track has exactly one sample entry, and all the
    // paths below are built from that name.
    if (!entry) throw std::runtime_error("track without a single sample entry");
    const std::string type = entry;
    const std::string stsd = "mdia.minf.stbl.stsd." + type + ".";
    const uint32_t timeScale = src.GetTrackTimeScale(srcId);
    auto integer = [&](const std::string& name) { return src.GetTrackIntegerProperty(srcId, (stsd + name).c_str()); };

    uint32_t id = 0;
    if (type == "avc1") {
        // The duration of the first sample serves as the track's fixed sample duration; the real
        // durations come later with the samples.
        id = dst.AddH264VideoTrack(
            timeScale, src.GetSampleDuration(srcId, 1), uint16_t(integer("width")), uint16_t(integer("height")),
            uint8_t(integer("avcC.AVCProfileIndication")), uint8_t(integer("avcC.profile_compatibility")),
            uint8_t(integer("avcC.AVCLevelIndication")), uint8_t(integer("avcC.lengthSizeMinusOne")));
        // The parameter sets go in one by one, as a muxer adds them from the
        // stream.
        uint8_t** seq = nullptr;
        uint32_t* seqSizes = nullptr;
        uint8_t** pict = nullptr;
        uint32_t* pictSizes = nullptr;
        // Each list of sets ends with a null pointer and has its sizes in a parallel array. The
        // caller owns the sets and the arrays, so the sets are freed as they are added and the
        // four arrays afterwards.
        src.GetTrackH264SeqPictHeaders(srcId, &seq, &seqSizes, &pict, &pictSizes);
        for (uint32_t i = 0; seq && seq[i]; i++) {
            dst.AddH264SequenceParameterSet(id, seq[i], uint16_t(seqSizes[i]));
            std::free(seq[i]);
        }
        for (uint32_t i = 0; pict && pict[i]; i++) {
            dst.AddH264PictureParameterSet(id, pict[i], uint16_t(pictSizes[i]));
            std::free(pict[i]);
        }
        std::free(seq);
        std::free(seqSizes);
        std::free(pict);
        std::free(pictSizes);
    } else if (type == "mp4a") {
        // 1024 is the sample duration, the number of audio samples in an AAC frame.
        id = dst.AddAudioTrack(timeScale, 1024, src.GetTrackEsdsObjectTypeId(srcId));
        uint8_t* config = nullptr;
        uint32_t configSize = 0;
        src.GetTrackESConfiguration(srcId, &config, &configSize);
        dst.SetTrackESConfiguration(id, config, configSize);
        MP4Free(config);
        // The channel count is not an argument of AddAudioTrack, so it is written into the entry
        // afterwards.
        dst.SetTrackIntegerProperty(id, "mdia.minf.stbl.stsd.mp4a.channels", int64_t(integer("channels")));
    } else if (type == "ac-3") {
        id = dst.AddAC3AudioTrack(uint32_t(integer("samplingRate")), uint8_t(integer("dac3.fscod")),
                                  uint8_t(integer("dac3.bsid")), uint8_t(integer("dac3.bsmod")),
                                  uint8_t(integer("dac3.acmod")), uint8_t(integer("dac3.lfeon")),
                                  uint8_t(integer("dac3.bit_rate_code")));
        dst.SetTrackIntegerProperty(id, "mdia.minf.stbl.stsd.ac-3.channelCount", int64_t(integer("channelCount")));
    } else if (type == "alac") {
        // The entry holds the rate as 16.16 fixed point: 44100 Hz is stored as 2890137600, and the
        // shift brings back 44100.
        id = dst.AddALACAudioTrack(uint32_t(integer("timeScale") >> 16));
        dst.SetTrackIntegerProperty(id, "mdia.minf.stbl.stsd.alac.channels", int64_t(integer("channels")));
        dst.SetTrackIntegerProperty(id, "mdia.minf.stbl.stsd.alac.sampleSize", int64_t(integer("sampleSize")));
        uint8_t* cookie = nullptr;
        uint32_t cookieSize = 0;
        src.GetTrackBytesProperty(srcId, "mdia.minf.stbl.stsd.alac.alac.AppleLosslessMagicCookie", &cookie,
                                  &cookieSize);
        MP4Property* p = nullptr;
        dst.FindProperty(trackPath(dst, id, "mdia.minf.stbl.stsd.alac.alac.AppleLosslessMagicCookie").c_str(), &p);
        auto* bytes = dynamic_cast<MP4BytesProperty*>(p);
        // The cast gives null both when the property was not found and when it is of another kind,
        // so this one check covers both.
        if (!bytes) throw std::runtime_error("no ALAC cookie");
        // The size goes first, so that the property takes a cookie of the source's length.
        bytes->SetValueSize(cookieSize);
        bytes->SetValue(cookie, cookieSize);
        MP4Free(cookie);
    } else if (type == "tx3g") {
        // The track header holds width and height as fixed-point numbers; the casts drop any
        // fraction. The remaining integer fields of the entry are copied below.
        id = dst.AddSubtitleTrack(timeScale, uint16_t(src.GetTrackFloatProperty(srcId, "tkhd.width")),
                                  uint16_t(src.GetTrackFloatProperty(srcId, "tkhd.height")));
        copyIntegerFields(src.FindTrackAtom(srcId, "mdia.minf.stbl.stsd.tx3g"),
                          dst.FindTrackAtom(id, "mdia.minf.stbl.stsd.tx3g"));
    } else {
        throw std::runtime_error("no re-mux for entry " + type);
    }

    // Three letters and a terminating zero. An empty code is not passed on, which leaves the new
    // track's language as it was created.
    char language[4] = {};
    if (src.GetTrackLanguage(srcId, language) && language[0]) dst.SetTrackLanguage(id, language);

    // The edit list, in the movie time scale of both files.
    uint32_t edits = 0;
    // Asked only when the box exists; without it the count stays 0 and the new track gets no edit
    // list.
    if (src.FindTrackAtom(srcId, "edts.elst")) edits = src.GetTrackNumberOfEdits(srcId);
    for (uint32_t e = 1; e <= edits; e++) {
        const uint32_t editId = dst.AddTrackEdit(id, 0);
        dst.SetTrackEditMediaStart(id, editId, src.GetTrackEditMediaStart(srcId, e));
        dst.SetTrackEditDuration(id, editId, src.GetTrackEditDuration(srcId, e));
        dst.SetTrackEditDwell(id, editId, src.GetTrackEditDwell(srcId, e));
    }
    return id;
}

}  // namespace

// Adds an entry to the track's 'stsd' and returns it for the caller to fill in. AddChildAtom
// leaves the entry count alone, so it is set here from the number of children: a second entry
// makes it 2.
MP4Atom* addSampleEntry(MP4File& file, MP4Track& track, const char* type) {
    MP4Atom* stsd = track.GetTrakAtom().FindAtom("trak.mdia.minf.stbl.stsd");
    MP4Atom* entry = file.AddChildAtom(stsd, type);
    MP4Property* count = nullptr;
    stsd->FindProperty("stsd.entryCount", &count);
    // The count is read-only to ordinary writes, so the lock is lifted just for this one and put
    // back.
    count->SetReadOnly(false);
    static_cast<MP4IntegerProperty*>(count)->SetValue(stsd->GetNumberOfChildAtoms());
    count->SetReadOnly(true);
    return entry;
}

// With a null entry the track is left without a sample entry, for callers that add their own.
MP4Track& NewFile::addTrack(const char* type, uint32_t timeScale, const char* entry) {
    MP4Track& track = *file.GetTrack(file.AddTrack(type, timeScale));
    if (entry) addSampleEntry(file, track, entry);
    return track;
}

// Carries over only the size and the decoder configuration; the other fields of the entry keep the
// values it was created with. The source track must have an 'avc1' entry with an 'avcC' box, since
// the results of the lookups are used unchecked.
void copyAvc1Entry(MP4File& dst, MP4Track& track, MP4File& src, uint32_t srcTrackId) {
    MP4Atom* entry = addSampleEntry(dst, track, "avc1");
    for (const char* field : {"width", "height"}) {
        MP4Property* p = nullptr;
        entry->FindProperty((std::string("avc1.") + field).c_str(), &p);
        static_cast<MP4IntegerProperty*>(p)->SetValue(
            src.GetTrackIntegerProperty(srcTrackId, (std::string("mdia.minf.stbl.stsd.avc1.") + field).c_str()));
    }
    auto* from = static_cast<MP4AvcCAtom*>(src.FindTrackAtom(srcTrackId, "mdia.minf.stbl.stsd.avc1.avcC"));
    auto* to = static_cast<MP4AvcCAtom*>(entry->FindChildAtom("avcC"));
    from->Clone(to);
}

// Durations and composition offsets are written as read, in media time scale units, so both tracks
// need the same time scale to keep their timing.
void copySamples(MP4Track& src, MP4Track& dst) {
    uint8_t* bytes = nullptr;
    for (MP4SampleNumber id = 1; id <= src.GetNumberOfSamples(); id++) {
        uint32_t size = 0;
        MP4DurationValue duration = 0, offset = 0;
        bool sync = false, hasFlags = false;
        uint32_t flags = 0;
        src.ReadSample(id, &bytes, &size, nullptr, &duration, &offset, &sync, &hasFlags, &flags);
        // Dependency flags are written only where the source has them, so that samples without any
        // do not gain flags of value 0.
        if (hasFlags)
            dst.WriteSampleDependency(bytes, size, duration, offset, sync, flags);
        else
            dst.WriteSample(bytes, size, duration, offset, sync);
        MP4Free(bytes);
        // A null pointer makes ReadSample allocate a buffer for the sample; a stale one would be
        // taken for a buffer to fill.
        bytes = nullptr;
    }
}

void copyEdits(MP4File& srcFile, MP4Track& src, MP4File& dstFile, MP4Track& dst) {
    MP4Atom* elst = src.GetTrakAtom().FindAtom("trak.edts.elst");
    if (!elst) return;
    const uint64_t n = srcFile.GetTrackIntegerProperty(src.GetId(), "edts.elst.entryCount");
    for (uint32_t i = 0; i < n; i++) {
        // Edit ids count from 1 but table entries from 0, hence id - 1 below. New edits are
        // appended: if dst already has one, the first copy gets id 2 and fills entries[1].
        const MP4EditNumber id = dst.AddEdit();
        for (const char* field : {"mediaTime", "segmentDuration", "mediaRate"}) {
            const std::string from = "edts.elst.entries[" + std::to_string(i) + "]." + field;
            const std::string to = "edts.elst.entries[" + std::to_string(id - 1) + "]." + field;
            dstFile.SetTrackIntegerProperty(dst.GetId(), to.c_str(),
                                            int64_t(srcFile.GetTrackIntegerProperty(src.GetId(), from.c_str())));
        }
    }
}

std::string remux(const std::string& in, const std::string& out, uint32_t createFlags) {
    return failureOf([&] {
        auto src = openRead(in);
        auto dst = createFile(out, createFlags);
        // Has to come before copyTrack: edit durations are in movie time scale units and are
        // copied as plain numbers. At a scale of 1000, an edit of 2000 lasts 2 s, but at 600 it
        // would last over 3 s.
        dst->SetTimeScale(src->GetTimeScale());

        // All tracks are created before the first sample is written, and the pairs kept here drive
        // both later loops.
        std::vector<std::pair<uint32_t, uint32_t>> tracks;  // source id, destination id
        for (uint32_t i = 0; i < src->GetNumberOfTracks(); i++) {
            const uint32_t srcId = src->FindTrackId(uint16_t(i));
            tracks.push_back({srcId, copyTrack(*src, srcId, *dst)});
        }
        // Samples in decoding order, track by track.
        for (const auto& [srcId, dstId] : tracks) {
            const uint32_t n = src->GetTrackNumberOfSamples(srcId);
            for (uint32_t s = 1; s <= n; s++)
                MP4File::CopySample(src.get(), srcId, s, dst.get(), dstId, MP4_NO_DURATION);
        }
        // The track keeps its media duration in 'tkhd'; a track with an edit
        // list lasts as long as its edits, which the muxer states itself: here
        // as the source's muxer stated it.
        for (const auto& [srcId, dstId] : tracks) {
            if (dst->FindTrackAtom(dstId, "edts.elst"))
                dst->SetTrackIntegerProperty(dstId, "tkhd.duration",
                                             int64_t(src->GetTrackIntegerProperty(srcId, "tkhd.duration")));
        }
        // Also a count in the movie time scale, valid because both files share it.
        dst->SetDuration(src->GetDuration());
        // Closing writes out the rest of the file, so it is done inside the lambda, where a
        // failure is still caught by failureOf.
        dst->Close();
        src->Close();
    });
}

}  // namespace kelvane::test
