// Helpers of the track writing and edit tests: new files with bare tracks
// made through the file object's track management, sample entries copied from
// real files, sample-by-sample copies, and what ffprobe and the box walker see
// of the result.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "boxwalk.h"
#include "impl.h"
#include "testsupport.h"

namespace trackwritetest {

using namespace mp4lib::impl;
namespace kt = kelvane::test;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kLargeData = 0x01;   // create flag: 64-bit 'mdat' and 'co64'
constexpr uint32_t kLargeTimes = 0x02;  // create flag: version-1 headers

// The message of the library failure that f raises ("" when none).
template <typename F>
std::string failureOf(F&& f) {
    try {
        f();
    } catch (Exception* x) {
        std::string m = x->message;
        delete x;
        return m;
    }
    return "";
}

// A file being created in a fresh scratch folder.
struct NewFile {
    std::string path;
    MP4File file;

    explicit NewFile(uint32_t createFlags = 0, const std::string& name = "out.mp4")
        : path(kt::scratchDir() + "/" + name) {
        file.Create(path.c_str(), createFlags);
    }

    // A bare track of the type and media time scale, with a sample entry of
    // the given type when one is named (reading samples needs one).
    MP4Track& addTrack(const char* type = "vide", uint32_t timeScale = 1000, const char* entry = nullptr);

    uint64_t get(MP4Track& track, const char* path) {
        return file.GetTrackIntegerProperty(track.GetId(), path);
    }
};

// Appends a sample entry of the type to the track's 'stsd'.
inline MP4Atom* addSampleEntry(MP4File& file, MP4Track& track, const char* type) {
    MP4Atom* stsd = track.GetTrakAtom().FindAtom("trak.mdia.minf.stbl.stsd");
    MP4Atom* entry = file.AddChildAtom(stsd, type);
    MP4Property* count = nullptr;
    stsd->FindProperty("stsd.entryCount", &count);
    count->SetReadOnly(false);
    static_cast<MP4IntegerProperty*>(count)->SetValue(stsd->GetNumberOfChildAtoms());
    count->SetReadOnly(true);
    return entry;
}

inline MP4Track& NewFile::addTrack(const char* type, uint32_t timeScale, const char* entry) {
    MP4Track& track = *file.GetTrack(file.AddTrack(type, timeScale));
    if (entry)
        addSampleEntry(file, track, entry);
    return track;
}

// Gives the track an 'avc1' entry like the source track's: its size and a copy
// of its 'avcC'.
inline void copyAvc1Entry(MP4File& dst, MP4Track& track, MP4File& src, uint32_t srcTrackId) {
    MP4Atom* entry = addSampleEntry(dst, track, "avc1");
    for (const char* field : {"width", "height"}) {
        MP4Property* p = nullptr;
        entry->FindProperty((std::string("avc1.") + field).c_str(), &p);
        static_cast<MP4IntegerProperty*>(p)->SetValue(src.GetTrackIntegerProperty(
            srcTrackId, (std::string("mdia.minf.stbl.stsd.avc1.") + field).c_str()));
    }
    auto* from = static_cast<MP4AvcCAtom*>(src.FindTrackAtom(srcTrackId, "mdia.minf.stbl.stsd.avc1.avcC"));
    auto* to = static_cast<MP4AvcCAtom*>(entry->FindChildAtom("avcC"));
    from->Clone(to);
}

// Copies every sample of one track to the end of another, with its times,
// rendering offset, sync flag and dependency flags.
inline void copySamples(MP4Track& src, MP4Track& dst) {
    uint8_t* bytes = nullptr;
    for (MP4SampleNumber id = 1; id <= src.GetNumberOfSamples(); id++) {
        uint32_t size = 0;
        MP4DurationValue duration = 0, offset = 0;
        bool sync = false, hasFlags = false;
        uint32_t flags = 0;
        src.ReadSample(id, &bytes, &size, nullptr, &duration, &offset, &sync, &hasFlags, &flags);
        if (hasFlags)
            dst.WriteSampleDependency(bytes, size, duration, offset, sync, flags);
        else
            dst.WriteSample(bytes, size, duration, offset, sync);
        MP4Free(bytes);
        bytes = nullptr;
    }
}

// Copies the edit list of one track to another.
inline void copyEdits(MP4File& srcFile, MP4Track& src, MP4File& dstFile, MP4Track& dst) {
    MP4Atom* elst = src.GetTrakAtom().FindAtom("trak.edts.elst");
    if (!elst)
        return;
    const uint64_t n = srcFile.GetTrackIntegerProperty(src.GetId(), "edts.elst.entryCount");
    for (uint32_t i = 0; i < n; i++) {
        const MP4EditNumber id = dst.AddEdit();
        for (const char* field : {"mediaTime", "segmentDuration", "mediaRate"}) {
            const std::string from = "edts.elst.entries[" + std::to_string(i) + "]." + field;
            const std::string to = "edts.elst.entries[" + std::to_string(id - 1) + "]." + field;
            dstFile.SetTrackIntegerProperty(
                dst.GetId(), to.c_str(), int64_t(srcFile.GetTrackIntegerProperty(src.GetId(), from.c_str())));
        }
    }
}

// Samples of n bytes holding their own number.
inline Bytes sampleBytes(uint32_t n, uint32_t id) {
    return Bytes(n, uint8_t(id));
}

// ffprobe's packets of the first stream of a type, one "pts dts duration
// flags" line each (edit lists applied unless ignored).
inline std::string packets(const std::string& path, const std::string& stream = "v:0",
                           bool ignoreEditList = false) {
    kt::CommandResult r =
        kt::run(std::string("ffprobe -v error ") + (ignoreEditList ? "-ignore_editlist 1 " : "") +
                "-select_streams " + stream + " -show_entries packet=pts,dts,duration,flags -of csv=p=0 " +
                kt::quote(path));
    return r.status == 0 && r.err.empty() ? r.out : "ffprobe failed: " + r.err;
}

// One field of ffprobe's first stream of a type ("start_time", "codec_name", ...).
inline std::string streamField(const std::string& path, const std::string& field,
                               const std::string& stream = "v:0") {
    kt::CommandResult r = kt::run("ffprobe -v error -select_streams " + stream +
                                  " -show_entries stream=" + field + " -of csv=p=0 " + kt::quote(path));
    std::string out = r.status == 0 && r.err.empty() ? r.out : "ffprobe failed: " + r.err;
    while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
    return out;
}

// The tables of the track-th 'trak' as the walker reads them.
inline kt::TrackTables tablesOf(const std::string& path, size_t track = 0) {
    kt::BoxTree tree = kt::BoxTree::fromFile(path);
    const kt::Box* trak = tree.find("moov.trak[" + std::to_string(track) + "]");
    if (!trak)
        throw kt::WalkError("no trak " + std::to_string(track));
    return kt::readTrackTables(tree, *trak);
}

}  // namespace trackwritetest
