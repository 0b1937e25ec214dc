// Samples into a small MP4 file for the independent tools; see sampleFile.h.
#include "sampleFile.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <mp4lib/mp4lib.h>

#include <cstring>

namespace kelvane::test {

// Carries samples from an importer through memory into a one-track MP4 file, and reads a subtitle
// track back as SRT by running ffmpeg. Tracks are all activated under id 1 before the first sample
// is copied, so an importer with several tracks yields one undivided list. That list owns its
// samples; writing only borrows them.
SampleList drainImporter(muxer::VXFileImporter& importer) {
    for (const auto& track : importer.tracksArray()) {
        track->setId(1);
        importer.setActiveTrack(*track);
    }
    SampleList samples;
    while (auto sample = importer.copyNextSample()) samples.push_back(std::move(sample));
    return samples;
}

bool writeSamplesFile(const std::string& path, SampleTrack kind, uint32_t timescale, const SampleList& samples) {
    MP4FileRef file = MP4Create(path.c_str(), 0);
    if (!file) return false;
    const MP4TrackNumber track = kind == SampleTrack::subtitle ? MP4AddSubtitleTrack(file, timescale, 320, 60)
                                                               : MP4AddCCTrack(file, timescale, 320, 60);
    bool ok = track != MP4_NO_TRACK;
    // Once ok is false, && skips the remaining writes, so a refused track number is not written
    // to, yet the file is still closed below.
    for (const auto& s : samples)
        ok = ok && MP4WriteSample(file, track, s->sampleData.data(), uint32_t(s->sampleData.size()), s->sampleDuration,
                                  0, s->sampleIsSync);
    MP4Close(file, 0);
    return ok;
}

std::string subtitlesAsSrt(const std::string& path) {
    const CommandResult r = run("ffmpeg -nostdin -v error -i " + quote(path) + " -map 0:s -f srt -");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = r.out;
    for (const char* noise : {"\r", "{\\an7}"})
        for (size_t at; (at = text.find(noise)) != std::string::npos;) text.erase(at, std::strlen(noise));
    // Both ends of the tag go: in "<font size=1>" found at 0, the '>' is at 12, so 13 characters
    // are erased.
    for (size_t at; (at = text.find("<font")) != std::string::npos;) text.erase(at, text.find('>', at) - at + 1);
    for (size_t at; (at = text.find("</font>")) != std::string::npos;) text.erase(at, 7);
    return text;
}

}  // namespace kelvane::test
