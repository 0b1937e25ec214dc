// The tests' run of an importer through the muxer; see importerMux.h.
#include "importerMux.h"

#include "VXFile.h"
#include "VXMuxer.h"
#include "VXTrack.h"
#include "trackUtilities.h"

namespace kelvane::test {

using namespace muxer;

// Two routes lead from an importer to an MP4 file: this one drives VXMuxer directly and reports
// sample counts, the other goes through VXFile and reports just an error text. Here the tracks
// must be added before prepareWork, which gives them their output ids, and start then writes the
// samples. The muxer gets raw pointers, so the importer has to outlive the run.
ImporterMux muxImporter(VXFileImporter& importer, const std::string& out) {
    ImporterMux result;
    MP4FileRef file = MP4Create(out.c_str(), 0);
    if (!file) return result.error = "cannot create " + out, result;
    VXMuxer muxer;
    std::vector<VXTrack*> taken;
    for (const auto& track : importer.tracksArray()) {
        if (track->kind() == VXTrackKind::chapter) continue;  // written by the file model
        // What the file model does to a track it adds.
        track->setSourceId(track->id());
        track->setId(0);
        track->setNeedConversion(trackNeedConversion(track->format()));
        muxer.addTrack(track.get());
        taken.push_back(track.get());
    }
    std::optional<VXError> error;
    // A failure here does not end the run: start is still called, and the later checks keep this
    // first error instead of replacing it.
    if (!muxer.prepareWork(file, &error)) result.error = error ? error->description : "prepareWork failed";
    for (VXTrack* track : taken)
        if (track->id() == 0)
            result.log.push_back("track " + std::to_string(track->sourceId()) + " (" + track->format() +
                                 "): no output track");
    muxer.start(file);
    if (muxer.failure() && result.error.empty()) result.error = muxer.failure()->description;
    // Counts are read before MP4Close, which ends the use of the file handle. Tracks whose id is
    // still 0 have nothing to count.
    for (VXTrack* track : taken)
        if (track->id()) result.samples[track->id()] = MP4GetTrackNumberOfSamples(file, track->id());
    if (!MP4Close(file, 0) && result.error.empty()) result.error = "close failed";
    return result;
}

std::string muxThroughFileModel(const std::string& source, const std::string& out) {
    std::optional<VXError> error;
    std::shared_ptr<VXFileImporter> importer = VXFileImporter::create(source, &error);
    if (!importer) return error ? error->description : "no importer";
    VXFile file;
    for (const auto& track : importer->tracksArray()) file.addTrack(track, importer);
    // An importer may have no metadata, in which case the file's own stays as it is.
    if (const auto tags = importer->metadata()) file.metadata().mergeMetadata(*tags);
    if (!file.writeToUrl(out, {}, &error)) return error ? error->description : "write failed";
    return "";
}

}  // namespace kelvane::test
