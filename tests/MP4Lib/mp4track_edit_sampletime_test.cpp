// The sample at a media time (MP4GetSampleIdFromTime) ends with the track's
// last sample even when 'stts' times more samples than the track has: a time
// at the very end gives the id after the last sample, a later one fails, as
// for a file whose tables agree; no id past that is ever given.
#include <gtest/gtest.h>

#include <string>

#include "fileHandle.h"
#include "logCapture.h"
#include "toolOutput.h"
#include "testsupport.h"
#include "mp4craft.h"

using namespace kelvane::test;
namespace kt = kelvane::test;

TEST(SampleIdFromTime, EndsWithTheTracksLastSample) {
    const std::string source = kt::media::h264NoBFrames();  // one 'stts' run, no 'ctts'
    const kt::BoxTree tree = kt::BoxTree::fromFile(source);
    const kt::TrackTables tables = kt::readTrackTables(tree, *tree.find("moov.trak"));
    ASSERT_EQ(tables.stts.size(), 1u);
    const uint32_t frames = tables.stts[0].first, delta = tables.stts[0].second;
    const uint64_t end = uint64_t(frames) * delta;

    // 'stts' times 10 more, or two billion: the track has its 'stsz' count.
    for (uint32_t timed : {frames, frames + 10, 2147483884u}) {
        SCOPED_TRACE(timed);
        const std::string path = kt::scratchDir() + "/timed.mp4";
        kt::FileEditor ed(source);
        kt::set32(ed.find("moov.trak.mdia.minf.stbl.stts")->head, 8, timed);
        ed.save(path, false);

        LogLines lines;
        Handle h = readHandle(path);
        const MP4TrackNumber track = MP4FindTrackId(h.get(), 0, nullptr, 0);
        ASSERT_EQ(MP4GetTrackNumberOfSamples(h.get(), track), frames);
        lines.take();
        struct Case {
            uint64_t when;
            bool wantSync;
            MP4SampleNumber sample;
        };
        for (const Case& c : {Case{0, false, 1}, Case{end - 1, false, frames}, Case{end, false, frames + 1},
                              Case{end - delta, true, 0}, Case{end, true, 0}}) {
            EXPECT_EQ(MP4GetSampleIdFromTime(h.get(), track, c.when, c.wantSync), c.sample)
                << c.when << " " << c.wantSync;
        }
        EXPECT_TRUE(lines.take().empty());
        for (uint64_t later : {end + 1, end + delta, end + 10 * delta}) {
            EXPECT_EQ(MP4GetSampleIdFromTime(h.get(), track, later, false), 0u) << later;
            EXPECT_TRUE(logged(lines.take(), "time out of range")) << later;
        }
    }
}
