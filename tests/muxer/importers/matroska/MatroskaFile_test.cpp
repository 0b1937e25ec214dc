// Opening Matroska files: the EBML header, segment information, tracks, cues,
// chapters, tags and attachments, on hand-built files for the cases real muxers
// do not write, and the errors a broken or hostile file gets.
#include "MatroskaFile.h"

#include <gtest/gtest.h>

#include "matroskaTestSupport.h"

using namespace kelvane::test;
using namespace kelvane::test::ebml;
using namespace kelvane::mkv;

namespace {

// Matroska bytes are put together from nested element helpers, opened from memory by
// MemoryMatroska and checked through the mkv_ getters. A refused file leaves m.mf null and the
// reason in m.error, so the tests check the pointer before they use a getter. The helpers here
// supply the plain surroundings, one video track and one cluster with a key frame at time 0, to
// which a test adds the element it is about. Times come back in nanoseconds, while clusters and
// blocks are written in ticks of one millisecond.
Bytes oneVideoCluster() { return cluster(0, {simpleBlock(1, 0, 0x80, Bytes(10, 1))}); }
// extra is added to the children of the track entry, so a test can give it further settings
// without spelling out the rest.
Bytes videoTrack(const Bytes& extra = {}) { return track(1, 1, "V_TEST", extra); }

}  // namespace

TEST(MatroskaFile, DocTypeMatroskaAndWebmOpenOthersAreRefused) {
    for (const char* type : {"matroska", "webm"}) {
        MemoryMatroska m(file({info(), tracks({videoTrack()}), oneVideoCluster()}, type));
        EXPECT_NE(m.mf, nullptr) << type << ": " << m.error;
    }
    // The same file apart from its DocType, so the refusal can come from nothing else.
    MemoryMatroska bad(file({info(), tracks({videoTrack()}), oneVideoCluster()}, "x"));
    EXPECT_EQ(bad.mf, nullptr);
    EXPECT_EQ(bad.error, "Unsupported DocType: x");
}

TEST(MatroskaFile, OpeningErrorsCarryTheirMessages) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string message;
    } cases[] = {
        {"empty", {}, "Unexpected EOF at start of file"},
        {"not EBML", el(0x1549A966, {}), "First element in file is not EBML"},
        {"no segment", header(), "No segments found in the file"},
        {"no info", file({tracks({videoTrack()}), oneVideoCluster()}), "Couldn't find SegmentInfo"},
        {"short SegmentUID", file({el(0x1549A966, el(0x73A4, Bytes(15, 7))), tracks({videoTrack()})}),
         "SegmentUID size is not 16 bytes"},
        {"zero scale", file({el(0x1549A966, u(0x2AD7B1, 0)), tracks({videoTrack()})}),
         "Segment timecode scale is zero"},
        {"track without codec", file({info(), tracks({el(0xAE, cat({u(0xD7, 1), u(0x83, 1)}))})}),
         "Track has no Codec ID"},
        {"read version", cat({el(0x1A45DFA3, cat({s(0x4282, "matroska"), u(0x4285, 3)})), segment({info()})}),
         "File requires version 3 Matroska parser"},
        {"big track number", file({info(), tracks({track(300, 1, "V_TEST")})}), "Track number is >255 (300)"},
        {"child larger than parent", cat({header(), segment({el(0x1549A966, Bytes{0x2A, 0xD7, 0xB1, 0x88, 1})})}),
         ""},  // checked below: the scan stops, info is never complete
    };
    for (const Case& c : cases) {
        MemoryMatroska m(c.bytes);
        EXPECT_EQ(m.mf, nullptr) << c.name;
        // An empty message means that any error will do; the file must still be refused.
        if (!c.message.empty()) {
            EXPECT_EQ(m.error, c.message) << c.name;
        }
    }
}

TEST(MatroskaFile, TooManyTracks) {
    Bytes entries;
    // One more than the 32 tracks a file may have.
    for (int i = 1; i <= 33; ++i) {
        Bytes t = track(uint64_t(i), 2, "A_TEST");
        entries.insert(entries.end(), t.begin(), t.end());
    }
    MemoryMatroska m(file({info(), el(0x1654AE6B, entries), oneVideoCluster()}));
    EXPECT_EQ(m.mf, nullptr);
    EXPECT_EQ(m.error, "Too many tracks.");

    // The numbers 1 to 33 take one byte each, so the entries are equally long and 32/33 of the
    // bytes are exactly 32 whole entries. Dividing first keeps the cut on an entry boundary.
    Bytes thirtyTwo(entries.begin(), entries.begin() + ptrdiff_t(entries.size() / 33 * 32));
    MemoryMatroska ok(file({info(), el(0x1654AE6B, thirtyTwo), oneVideoCluster()}));
    ASSERT_NE(ok.mf, nullptr) << ok.error;
    EXPECT_EQ(mkv_GetNumTracks(ok.mf), 32u);
}

TEST(MatroskaFile, FloatsBecomeFixedPoint) {
    // 48000.0 in 4 bytes; -1.5 and 3.0e9 (saturating) in 8 bytes, through TrackTimecodeScale
    Bytes audio = el(0xE1, cat({f4(0xB5, 48000.0f), u(0x9F, 2)}));
    MemoryMatroska m(file({info(),
                           tracks({track(1, 2, "A_A", audio), track(2, 2, "A_B", f8(0x23314F, -1.5)),
                                   track(3, 2, "A_C", f8(0x23314F, 3.0e9))}),
                           oneVideoCluster()}));
    ASSERT_NE(m.mf, nullptr) << m.error;
    // Sampling rates are stored in fixed point too; mkv_TruncFloat returns the whole part.
    EXPECT_EQ(mkv_TruncFloat(mkv_GetTrackInfo(m.mf, 0)->Audio.SamplingFrequency), 48000);
    // The fixed point has 32 fraction bits: 1.5 x 2^32 equals 3 x 2^31, negated here.
    EXPECT_EQ(mkv_GetTrackInfo(m.mf, 1)->TrackTimecodeScale, -(int64_t(3) << 31));
    // 3.0e9 is above 2^31, the limit of the signed whole part, so it stops at the largest value
    // instead of overflowing.
    EXPECT_EQ(mkv_GetTrackInfo(m.mf, 2)->TrackTimecodeScale, INT64_MAX);
}

TEST(MatroskaFile, TrackDefaults) {
    MemoryMatroska m(file({info(),
                           tracks({track(1, 2, "A_NOFREQ", el(0xE1, {})),
                                   track(2, 1, "V_PIXELS", el(0xE0, cat({u(0xB0, 720), u(0xBA, 576)}))),
                                   track(3, 1, "V_BEFORE", el(0xE0, cat({u(0x54B0, 960), u(0xB0, 720)}))),
                                   track(4, 1, "V_AFTER", el(0xE0, cat({u(0xB0, 720), u(0x54B0, 960)}))),
                                   track(5, 17, "S_TEXT/UTF8", s(0x22B59C, "fre"))}),
                           oneVideoCluster()}));
    ASSERT_NE(m.mf, nullptr) << m.error;
    const TrackInfo* a = mkv_GetTrackInfo(m.mf, 0);
    // The Audio element of this track is empty, so the rate, the output rate and the channel count
    // are the format's defaults.
    EXPECT_EQ(mkv_TruncFloat(a->Audio.SamplingFrequency), 8000);
    EXPECT_EQ(mkv_TruncFloat(a->Audio.OutputSamplingFrequency), 8000);
    EXPECT_EQ(a->Audio.Channels, 1);
    EXPECT_STREQ(a->Language, "eng");
    EXPECT_TRUE(a->FlagEnabled && a->FlagDefault && a->FlagLacing);
    // Without a display size the pixel size takes its place, for width and height alike.
    EXPECT_EQ(mkv_GetTrackInfo(m.mf, 1)->Video.DisplayWidth, 720u);
    EXPECT_EQ(mkv_GetTrackInfo(m.mf, 1)->Video.DisplayHeight, 576u);
    // The display width comes before the pixel width in this track and after it in the next. Both
    // must give 960, so the fallback may not overwrite a value already read.
    EXPECT_EQ(mkv_GetTrackInfo(m.mf, 2)->Video.DisplayWidth, 960u);
    EXPECT_EQ(mkv_GetTrackInfo(m.mf, 3)->Video.DisplayWidth, 960u);
    EXPECT_STREQ(mkv_GetTrackInfo(m.mf, 4)->Language, "fre");
    // Five tracks have the indexes 0 to 4; one past the end gives null, not an error.
    EXPECT_EQ(mkv_GetTrackInfo(m.mf, 5), nullptr);
}

TEST(MatroskaFile, UnsupportedEncodingsAndRepeatedUidsDropTheTrack) {
    // Wraps the children in one content encoding inside the list of encodings. The track with two
    // layers builds its list by hand.
    auto encoding = [](const Bytes& children) { return el(0x6D80, el(0x6240, children)); };
    MemoryMatroska m(
        file({info(),
              tracks({track(1, 1, "V_FIRST"), track(2, 2, "A_ENCRYPTED", encoding(u(0x5033, 1))),
                      track(3, 2, "A_LZO", encoding(el(0x5034, u(0x4254, 2)))),
                      track(4, 2, "A_TWO", el(0x6D80, cat({el(0x6240, {}), el(0x6240, {})}))),
                      el(0xAE, cat({u(0xD7, 5), u(0x73C5, 1), u(0x83, 2), s(0x86, "A_SAMEUID")})),
                      track(6, 2, "A_STRIPPED", encoding(el(0x5034, cat({u(0x4254, 3), el(0x4255, {0x0B, 0x77})})))),
                      track(7, 17, "S_LAST")}),
              oneVideoCluster()}));
    ASSERT_NE(m.mf, nullptr) << m.error;
    // Of seven tracks, 2, 3 and 4 go for their encoding and 5 for its repeated UID. The rest close
    // ranks, so track 6 is at index 1 and track 7 at index 2; an index is not a track number.
    ASSERT_EQ(mkv_GetNumTracks(m.mf), 3u);
    EXPECT_EQ(mkv_GetTrackInfo(m.mf, 0)->CodecID, "V_FIRST");
    const TrackInfo* stripped = mkv_GetTrackInfo(m.mf, 1);
    EXPECT_EQ(stripped->CodecID, "A_STRIPPED");
    EXPECT_TRUE(stripped->CompressionEnabled);
    // Algorithm 3 is header stripping: the settings are the bytes taken off the front of every
    // frame, which a reader has to put back. That needs no decompressor, so the track stays.
    EXPECT_EQ(stripped->CompressionAlgorithm, 3u);
    EXPECT_EQ(stripped->CompressionSettings, (Bytes{0x0B, 0x77}));
    EXPECT_EQ(mkv_GetTrackInfo(m.mf, 2)->CodecID, "S_LAST");
    // The tracks left out for their encoding are named, with why (a repeated UID is no encoding).
    std::vector<std::string> dropped;
    // A dropped track has no index any more, so it is named by its number in the file.
    for (const DroppedTrack& d : mkv_GetDroppedTracks(m.mf))
        dropped.push_back(std::to_string(d.TrackNumber) + " " + d.CodecID + ": " + d.reason);
    EXPECT_EQ(dropped, (std::vector<std::string>{"2 A_ENCRYPTED: encryption", "3 A_LZO: compression algorithm 2",
                                                 "4 A_TWO: 2 layers of content encoding"}));
}

TEST(MatroskaFile, CodecPrivateIsBoundedByTheFile) {
    // a CodecPrivate claiming 1 MiB in a file of a few bytes is an error, not an allocation
    Bytes hostile = cat({id(0x63A2), vint(0x100000), Bytes(8, 0)});
    MemoryMatroska m(file({info(), tracks({videoTrack(hostile)})}));
    EXPECT_EQ(m.mf, nullptr);
    // Just part of the message is compared, so the rest of its wording may change.
    EXPECT_NE(m.error.find("too large"), std::string::npos) << m.error;
}

TEST(MatroskaFile, CuesAreSortedByTime) {
    // Builds a cue for track 1; time is in ticks and pos is a position within the segment.
    auto cuePoint = [](uint64_t time, uint64_t pos) {
        return el(0xBB, cat({u(0xB3, time), el(0xB7, cat({u(0xF7, 1), u(0xF1, pos)}))}));
    };
    // the cues come before the cluster: without a seek head the scan stops at the first cluster
    const uint64_t clusterPos = 500;
    Bytes cues = el(0x1C53BB6B, cat({cuePoint(300, clusterPos), cuePoint(200, clusterPos), cuePoint(100, clusterPos),
                                     cuePoint(200, clusterPos + 1)}));
    MemoryMatroska m(file({info(), tracks({videoTrack()}), cues, oneVideoCluster()}));
    ASSERT_NE(m.mf, nullptr) << m.error;
    const auto& c = mkv_GetCues(m.mf);
    ASSERT_EQ(c.size(), 4u);
    // Written as 100 ticks, which at one millisecond per tick are 100'000'000 ns. The cues were
    // written as 300, 200, 100, 200.
    EXPECT_EQ(c[0].Time, 100'000'000u);
    EXPECT_EQ(c[1].Time, 200'000'000u);
    EXPECT_EQ(c[1].Position, clusterPos);
    EXPECT_EQ(c[2].Position, clusterPos + 1);  // equal times keep their order
    EXPECT_EQ(c[3].Time, 300'000'000u);
}

TEST(MatroskaFile, NestedChaptersRelativeToTheFirstFrame) {
    // Chapter times are stored in nanoseconds, whatever the timecode scale, hence the factor of
    // 1000000. more goes inside the atom, which is how a chapter gets its children.
    auto atom = [](uint64_t uid, uint64_t startMs, const std::string& name, const Bytes& more = {}) {
        return el(0xB6, cat({u(0x73C4, uid), u(0x91, startMs * 1000000),
                             el(0x80, cat({s(0x85, name), s(0x437C, "ger")})), more}));
    };
    Bytes chapters = el(
        0x1043A770,
        el(0x45B9, cat({u(0x45BC, 9), atom(1, 1000, "One"), atom(2, 2000, "Two", atom(3, 2500, "Two and a half"))})));
    // the first block sits at 500 ms, so every chapter time moves back by 500 ms
    MemoryMatroska m(
        file({info(), tracks({videoTrack()}), chapters, cluster(400, {simpleBlock(1, 100, 0x80, Bytes(3, 0))})}));
    ASSERT_NE(m.mf, nullptr) << m.error;
    const auto& eds = mkv_GetChapters(m.mf);
    ASSERT_EQ(eds.size(), 1u);
    EXPECT_EQ(eds[0].UID, 9u);
    ASSERT_EQ(eds[0].Children.size(), 2u);
    const Chapter& two = eds[0].Children[1];
    // The cluster at 400 ms and its block at +100 ms put the first frame at 500 ms, so 1000 ms
    // becomes 500.
    EXPECT_EQ(eds[0].Children[0].Start, 500'000'000u);
    EXPECT_EQ(two.Start, 1500'000'000u);
    ASSERT_EQ(two.Children.size(), 1u);
    // 2500 - 500 = 2000: a nested chapter is moved once, not once more for each level above it.
    EXPECT_EQ(two.Children[0].Start, 2000'000'000u);
    EXPECT_EQ(two.Children[0].Display.at(0).String, "Two and a half");
    EXPECT_STREQ(two.Children[0].Display.at(0).Language, "ger");
    // The atom carries no enabled flag, so this is the default.
    EXPECT_TRUE(two.Enabled);
}

TEST(MatroskaFile, ChaptersNestedTooDeeplyAreCutNotACrash) {
    Bytes atom = el(0xB6, u(0x73C4, 1));
    // Wraps from the inside out until 5001 atoms are nested. A parser that recursed without a
    // limit could exhaust the stack.
    for (int i = 0; i < 5000; ++i) atom = el(0xB6, atom);
    MemoryMatroska m(file({info(), tracks({videoTrack()}), el(0x1043A770, el(0x45B9, atom)), oneVideoCluster()}));
    ASSERT_NE(m.mf, nullptr) << m.error;
    // Chapters beyond the depth limit do not cost the file its tracks: the open still succeeds.
    EXPECT_EQ(mkv_GetNumTracks(m.mf), 1u);
}

TEST(MatroskaFile, TagsAndAttachments) {
    // One tag with two targets, a track and an edition, and two simple tags, the second of which
    // has a name but no string.
    Bytes tags = el(0x1254C367, el(0x7373, cat({el(0x63C0, cat({u(0x63C5, 1), u(0x63C9, 4)})),
                                                el(0x67C8, cat({s(0x45A3, "TITLE"), s(0x4487, "A title")})),
                                                el(0x67C8, s(0x45A3, "NOSTRING"))})));
    Bytes attachments = el(0x1941A469, cat({el(0x61A7, cat({s(0x466E, "cover.jpg"), s(0x4660, "image/jpeg"),
                                                            u(0x46AE, 77), el(0x465C, Bytes(5, 0xAA))})),
                                            el(0x61A7, s(0x466E, "nodata.bin"))}));
    MemoryMatroska m(file({info(), tracks({videoTrack()}), tags, attachments, oneVideoCluster()}));
    ASSERT_NE(m.mf, nullptr) << m.error;
    const auto& t = mkv_GetTags(m.mf);
    ASSERT_EQ(t.size(), 1u);
    ASSERT_EQ(t[0].Targets.size(), 2u);
    // Targets keep the order in which they were written, so the edition comes second.
    EXPECT_EQ(t[0].Targets[1].Type, TARGET_EDITION);
    // The simple tag without a string is left out and does not appear with an empty value.
    ASSERT_EQ(t[0].SimpleTags.size(), 1u);
    EXPECT_EQ(t[0].SimpleTags[0].Value, "A title");
    const auto& a = mkv_GetAttachments(m.mf);
    // An attachment without data is left out as well, name or not.
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].Name, "cover.jpg");
    EXPECT_EQ(a[0].Length, 5u);
    // Position is the offset of the data itself in the file, not of the element around it, so the
    // first byte there is the attachment's own. The contents are not part of the attachment entry.
    EXPECT_EQ(m.stream.data[a[0].Position], 0xAA);
}

TEST(MatroskaFile, VoidElementsAnywhere) {
    Bytes f = cat(
        {el(0x1A45DFA3, cat({voidEl(3), s(0x4282, "matroska")})),
         segment({voidEl(20), info(), voidEl(1),
                  tracks({voidEl(2), track(1, 1, "V_TEST", cat({voidEl(4), el(0xE0, cat({voidEl(0), u(0xB0, 64)}))}))}),
                  voidEl(7),
                  cluster(0, {voidEl(5), simpleBlock(1, 0, 0x80, Bytes(4, 1)), voidEl(9),
                              simpleBlock(1, 40, 0, Bytes(6, 2))}),
                  voidEl(11)})});
    MemoryMatroska m(f);
    ASSERT_NE(m.mf, nullptr) << m.error;
    // Void elements stand in the EBML header, the segment, the track list, the track, the video
    // settings and the cluster. Each level has its own children to skip them among, and the width
    // proves that the innermost was read past its void.
    EXPECT_EQ(mkv_GetTrackInfo(m.mf, 0)->Video.PixelWidth, 64u);
    auto frames = readAll(m.mf);
    ASSERT_EQ(frames.size(), 2u);
    // The second block comes after a void element within the cluster, so its size and time show
    // that reading went on at the right place.
    EXPECT_EQ(frames[1].size, 6u);
    EXPECT_EQ(frames[1].start, 40'000'000u);
}

TEST(MatroskaFile, UnknownSizeSegmentAndClusters) {
    // Neither the segment nor the clusters state a size. The first cluster therefore ends where
    // the ID of the next one appears, and the last at the end of the file.
    Bytes f =
        cat({header(),
             elUnknown(0x18538067,
                       cat({info(), tracks({videoTrack()}),
                            elUnknown(0x1F43B675, cat({u(0xE7, 0), simpleBlock(1, 0, 0x80, Bytes(3, 1)),
                                                       simpleBlock(1, 40, 0, Bytes(3, 2))})),
                            elUnknown(0x1F43B675, cat({u(0xE7, 1000), simpleBlock(1, 0, 0x80, Bytes(5, 3))}))}))});
    MemoryMatroska m(f);
    ASSERT_NE(m.mf, nullptr) << m.error;
    auto frames = readAll(m.mf);
    ASSERT_EQ(frames.size(), 3u);
    // The block's own time is 0, so 1000 ms can only come from the second cluster; a reader that
    // missed the boundary would report 0.
    EXPECT_EQ(frames[2].start, 1000'000'000u);
    EXPECT_EQ(frames[2].size, 5u);
    // The flag 0x80 on the block marks a key frame; the block at 40 ms was written with 0.
    EXPECT_TRUE(frames[2].key());
    EXPECT_FALSE(frames[1].key());
}

TEST(MatroskaFile, AvoidSeeksReadsFrontToBackOnly) {
    Bytes body = cat({info(), tracks({videoTrack()})});
    Bytes cl = oneVideoCluster();
    Bytes tags = el(0x1254C367, el(0x7373, el(0x67C8, cat({s(0x45A3, "T"), s(0x4487, "v")}))));
    // a seek head pointing at the tags after the cluster
    auto seekEntry = [](uint32_t target, uint64_t pos) {
        // An entry pairs the ID bytes of the target with its position, counted from the start of
        // the segment's data.
        return el(0x4DBB, cat({el(0x53AB, id(target)), u(0x53AC, pos)}));
    };
    // The seek head must contain a position that depends on its own length. A probe with any
    // four-byte position gives that length first.
    Bytes probe = el(0x114D9B74, seekEntry(0x1254C367, 0x12345678));
    // The tags follow the seek head, the info and tracks, and the cluster, so their position is
    // the sum of those sizes.
    uint64_t tagsPos = probe.size() + body.size() + cl.size();
    // The added high bit makes the number take four bytes like the probe's; without it a small
    // position would be written shorter and the computed offset would be wrong. The next line
    // clears the top byte again, which holds as long as tagsPos is below 0x1000000.
    Bytes seekHead = el(0x114D9B74, seekEntry(0x1254C367, 0x10000000 | tagsPos));
    seekHead[seekHead.size() - 4] = 0;  // the position in four bytes, like the probe's
    ASSERT_EQ(seekHead.size(), probe.size());
    Bytes f = cat({header(), segment({seekHead, body, cl, tags})});
    MemoryMatroska withSeeks(f);
    ASSERT_NE(withSeeks.mf, nullptr) << withSeeks.error;
    EXPECT_EQ(mkv_GetTags(withSeeks.mf).size(), 1u);
    MemoryMatroska frontToBack(f, MKVF_AVOID_SEEKS);
    ASSERT_NE(frontToBack.mf, nullptr) << frontToBack.error;
    // With the flag the seek head is not followed, and the scan ends at the cluster before it
    // reaches the tags. The file opens all the same.
    EXPECT_EQ(mkv_GetTags(frontToBack.mf).size(), 0u);
}

TEST(MatroskaFile, ZeroDurationBecomesTheLastVideoFrameEnd) {
    // The duration in the segment info is 0 and the track's default frame duration is 40000000 ns,
    // 40 ms.
    MemoryMatroska m(file({info(1000000, 0), tracks({track(1, 1, "V_TEST", u(0x23E383, 40000000))}),
                           cluster(0, {simpleBlock(1, 0, 0x80, Bytes(3, 1)), simpleBlock(1, 40, 0, Bytes(3, 1))}),
                           cluster(80, {simpleBlock(1, 0, 0x80, Bytes(3, 1))})}));
    ASSERT_NE(m.mf, nullptr) << m.error;
    // The last block starts at 80 ms and lasts 40 ms, which makes 120 ms. Finding it means looking
    // at the last cluster during the open.
    EXPECT_EQ(mkv_GetFileInfo(m.mf)->Duration, 120'000'000u);
    // reading still starts at the first frame
    EXPECT_EQ(readAll(m.mf).size(), 3u);
}
