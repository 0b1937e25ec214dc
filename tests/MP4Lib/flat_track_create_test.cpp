// Track creation through the flat interface: every kind of track with its
// handler, sample entry and time scale; the codec setters; the protected
// kinds; and the refusals (read-only file, unknown reference track, missing
// record).
#include <cstring>
#include <functional>

#include "boxwalk.h"
#include "fileHandle.h"
#include "logCapture.h"
#include "testsupport.h"
#include "toolOutput.h"

using namespace kelvane::test;
namespace kt = kelvane::test;

namespace {

// The value starts with all bits set, so if the read fails the caller's comparison fails too; a
// start at 0 could pass for a real value. The check is non-fatal, so the test goes on and the
// message names the path.
uint64_t trackInteger(MP4FileRef h, MP4TrackNumber id, const char* path) {
    uint64_t value = ~uint64_t(0);
    EXPECT_TRUE(MP4GetTrackIntegerProperty(h, id, path, &value)) << path;
    return value;
}

// All tracks go into one file, and the later checks name them by number: the video track is 1 and
// the table rows follow as 2 to 20. A row put in anywhere but at the end shifts the literal ids 3,
// 5, 7, 12 and 17 to 20 used below.
TEST(FlatCreate, EveryKindGetsItsHandlerEntryAndTimeScale) {
    LogLines log;
    const std::string path = scratchPath("kinds.mp4");
    Handle h(MP4Create(path.c_str(), 0));
    MP4FileRef f = h.get();
    // This track has to exist before the table runs, because the "text" and "hint" rows name it as
    // their reference track. They pass no time scale of their own, and the 600 expected of them is
    // this track's.
    const MP4TrackNumber video = MP4AddH264VideoTrack(f, 600, 20, 320, 240, 100, 0, 30, 3);
    ASSERT_EQ(video, 1u);

    // The creating call is kept as a closure, so building the table adds no track; the loop makes
    // them one at a time, in table order. The closures hold the handle and the video id by
    // reference and must run while both are in scope.
    struct Case {
        const char* name;
        std::function<MP4TrackNumber()> add;
        const char* handler;
        const char* entry;  // the one sample entry
        uint32_t timeScale;
    } cases[] = {
        {"mp4a", [&] { return MP4AddAudioTrack(f, 44100, 1024, 0x40); }, "soun", "mp4a", 44100},
        {"ac-3", [&] { return MP4AddAC3AudioTrack(f, 48000, 0, 8, 0, 7, 1, 15); }, "soun", "ac-3", 48000},
        {"alac", [&] { return MP4AddALACAudioTrack(f, 44100); }, "soun", "alac", 44100},
        {"amr", [&] { return MP4AddAmrAudioTrack(f, 8000, 0x81FF, 0, 1, false); }, "soun", "samr", 8000},
        {"amr-wb", [&] { return MP4AddAmrAudioTrack(f, 16000, 0x81FF, 0, 1, true); }, "soun", "sawb", 16000},
        {"ulaw", [&] { return MP4AddULawAudioTrack(f, 8000); }, "soun", "ulaw", 8000},
        {"alaw", [&] { return MP4AddALawAudioTrack(f, 8000); }, "soun", "alaw", 8000},
        {"mp4v", [&] { return MP4AddVideoTrack(f, 25000, 1000, 320, 240, 0x20); }, "vide", "mp4v", 25000},
        {"s263", [&] { return MP4AddH263VideoTrack(f, 15000, 1000, 176, 144, 10, 0, 64000, 64000); }, "vide", "s263",
         15000},
        {"jpeg", [&] { return MP4AddJpegVideoTrack(f, 10, 1, 160, 120); }, "vide", "jpeg", 10},
        {"tx3g", [&] { return MP4AddSubtitleTrack(f, 1000, 1920, 1080); }, "sbtl", "tx3g", 1000},
        {"subpicture", [&] { return MP4AddSubpicTrack(f, 90000, 720, 576); }, "subp", "mp4s", 90000},
        {"closed captions", [&] { return MP4AddCCTrack(f, 30000, 720, 480); }, "clcp", "c608", 30000},
        {"text", [&] { return MP4AddTextTrack(f, video); }, "text", "text", 600},
        {"hint", [&] { return MP4AddHintTrack(f, video); }, "hint", "rtp ", 600},
        {"href", [&] { return MP4AddHrefTrack(f, 1000, 500, nullptr); }, "cntl", "href", 1000},
        {"systems, time scale 0", [&] { return MP4AddTrack(f, "ocsm", 0); }, "ocsm", "mp4s", 1000},
        {"systems 'scene'", [&] { return MP4AddSystemsTrack(f, "scene"); }, "sdsm", "mp4s", 1000},
        {"od", [&] { return MP4AddODTrack(f); }, "odsm", "mp4s", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MP4TrackNumber id = c.add();
        // Fatal on purpose: one missing track would move each later id down by one, and the checks
        // by number after the loop would then read the wrong tracks.
        ASSERT_NE(id, MP4_NO_TRACK);
        EXPECT_STREQ(MP4GetTrackType(f, id), c.handler);
        EXPECT_STREQ(MP4GetTrackMediaDataName(f, id), c.entry);
        EXPECT_EQ(MP4GetTrackTimeScale(f, id), c.timeScale);
    }
    // Taking the lines also empties the capture, which the later counts rely on: each take sees
    // just what was logged since the one before it.
    EXPECT_TRUE(log.take().empty());

    // Fixed sample durations: AC-3 1536, AMR and G.711 20 ms.
    EXPECT_EQ(MP4GetTrackFixedSampleDuration(f, 3), 1536u);
    // Both tracks have a time scale of 8000, so 20 ms is 8000 / 50 = 160 ticks. Id 5 is the
    // narrow-band AMR row and id 7 the "ulaw" row.
    EXPECT_EQ(MP4GetTrackFixedSampleDuration(f, 5), 160u);
    EXPECT_EQ(MP4GetTrackFixedSampleDuration(f, 7), 160u);
    // Systems stream types follow the handler: "ocsm" 8, "sdsm" 3, "odsm" 1.
    EXPECT_EQ(trackInteger(f, 18, "mdia.minf.stbl.stsd.mp4s.esds.decConfigDescr.streamType"), 8u);
    EXPECT_EQ(trackInteger(f, 19, "mdia.minf.stbl.stsd.mp4s.esds.decConfigDescr.streamType"), 3u);
    EXPECT_EQ(trackInteger(f, 20, "mdia.minf.stbl.stsd.mp4s.esds.decConfigDescr.streamType"), 1u);
    // The type "text" is accepted although it has no systems stream type of its own; it ends up as
    // 32, the start of the user private range of MPEG-4 Systems. The id 21 also confirms that the
    // video track and the 19 rows took 1 to 20.
    EXPECT_EQ(MP4AddSystemsTrack(f, "text"), 21u);
    EXPECT_EQ(trackInteger(f, 21, "mdia.minf.stbl.stsd.mp4s.esds.decConfigDescr.streamType"), 32u);
    // The subtitle track: its size and its one font.
    float width = 0;
    // Track header sizes are 16.16 fixed point, which holds a whole number such as 1920 exactly,
    // so the float can be compared without a tolerance.
    EXPECT_TRUE(MP4GetTrackFloatProperty(f, 12, "tkhd.width", &width));
    EXPECT_EQ(width, 1920.0f);
    // The "href" row passed a null base URL, and in that case the sample entry gets no 'burl' box
    // at all rather than an empty one.
    EXPECT_FALSE(MP4HaveTrackAtom(f, 17, "mdia.minf.stbl.stsd.href.burl"));

    // A second object-descriptor track, unknown reference tracks, a null type.
    EXPECT_EQ(MP4AddODTrack(f), MP4_NO_TRACK);
    EXPECT_TRUE(logged(log.take(), "object description track already exists"));
    // Both functions take a file and a reference track id and return a track id, so one list of
    // function pointers can hold them. Each must log its own line, hence the take inside the loop.
    for (auto add : {MP4AddHintTrack, MP4AddTextTrack}) {
        EXPECT_EQ(add(f, 99), MP4_NO_TRACK);
        EXPECT_TRUE(logged(log.take(), "Track id 99 doesn't exist"));
    }
    EXPECT_EQ(MP4AddChapterTextTrack(f, 99, 0), MP4_NO_TRACK);
    // Just the number of lines is checked: the unknown track is reported once, not again by each
    // step of the chapter call.
    EXPECT_EQ(log.take().size(), 1u);
    EXPECT_EQ(MP4AddTrack(f, nullptr, 1000), MP4_NO_TRACK);
    // A null type counts tracks of every kind. Five calls have failed since track 21 was made (a
    // second object-descriptor track, hint, text, chapter, null type), and none may leave a
    // half-made track behind.
    EXPECT_EQ(MP4GetNumberOfTracks(f, nullptr, 0), 21u);

    // A chapter track in the video track's time scale, not enabled, referred
    // to by the video track.
    const MP4TrackNumber chapters = MP4AddChapterTextTrack(f, video, 0);
    ASSERT_NE(chapters, MP4_NO_TRACK);
    // The chapter track was asked for with time scale 0, which means that of the reference track.
    EXPECT_EQ(MP4GetTrackTimeScale(f, chapters), 600u);
    // 14 is 2 + 4 + 8: in movie, in preview and in poster. The missing 1 is the enabled bit, so
    // players do not show the chapter text as an ordinary track.
    EXPECT_EQ(trackInteger(f, chapters, "tkhd.flags"), 14u);
    // The reference is stored in the video track and holds the chapter track's id, not the other
    // way round.
    EXPECT_EQ(trackInteger(f, video, "tref.chap.entries.trackId"), chapters);
    // The file must be closed before the box walker reads it back from disk. Releasing the handle
    // first passes it to this call, so the guard does not close it a second time.
    ASSERT_TRUE(MP4Close(h.release(), 0));

    const kt::BoxTree tree = kt::BoxTree::fromFile(path);
    // The streamed text is evaluated only when the assertion fails, so element 0 is not touched
    // while the list is empty.
    ASSERT_TRUE(tree.problems().empty()) << tree.problems()[0];
    const kt::Box* ftab = tree.find("moov.trak.mdia.minf.stbl.stsd.tx3g.ftab");
    ASSERT_NE(ftab, nullptr);
    // The entry count takes 2 bytes, the font id 2 and the name length 1, so the name starts at
    // offset 5. It can run to the end of the payload only because the table holds a single font.
    const auto font = tree.payload(*ftab);  // count, id, name length, name
    EXPECT_EQ(std::string(font.begin() + 5, font.end()), "Arial");
}

// The results of the parameter set and vendor setters are not looked at here. Whether they worked
// is judged by reading the values back and by an empty log.
TEST(FlatCreate, CodecSettingsOfTheSampleEntries) {
    LogLines log;
    Handle h(MP4Create(scratchPath("codec.mp4").c_str(), 0));
    MP4FileRef f = h.get();
    const MP4TrackNumber avc = MP4AddH264VideoTrack(f, 600, 20, 320, 240, 100, 0, 30, 3);
    const uint8_t sps[] = {0x67, 0x64, 0x00, 0x1E, 0xAC};
    const uint8_t pps[] = {0x68, 0xEE, 0x3C, 0x80};
    MP4AddH264SequenceParameterSet(f, avc, sps, sizeof sps);
    // The same bytes a second time must not give a second entry; the size list read back below
    // shows whether they did.
    MP4AddH264SequenceParameterSet(f, avc, sps, sizeof sps);
    MP4AddH264PictureParameterSet(f, avc, pps, sizeof pps);
    uint8_t** seq = nullptr;
    uint32_t* seqSizes = nullptr;
    uint8_t** pict = nullptr;
    uint32_t* pictSizes = nullptr;
    // The getter hands out four arrays that now belong to the caller, a list of buffers and a list
    // of sizes for each kind. They go back together through the matching free call.
    ASSERT_TRUE(MP4GetTrackH264SeqPictHeaders(f, avc, &seq, &seqSizes, &pict, &pictSizes));
    ASSERT_TRUE(seq && pict);
    EXPECT_EQ(seqSizes[0], sizeof sps);
    // The size list is ended by a 0, so a 0 in second place means that one set is stored. Had the
    // repeated set been kept, this would be 5.
    EXPECT_EQ(seqSizes[1], 0u);  // one copy only
    EXPECT_EQ(std::memcmp(pict[0], pps, sizeof pps), 0);
    MP4FreeH264Headers(seq, seqSizes, pict, pictSizes);

    // 'colr' and 'pasp' on 'avc1'; on an 'ac-3' track nothing, same result.
    EXPECT_EQ(MP4AddColr(f, avc, 1, 1, 1), avc);
    EXPECT_EQ(MP4AddPixelAspectRatio(f, avc, 4, 3), avc);
    EXPECT_TRUE(MP4HaveTrackAtom(f, avc, "mdia.minf.stbl.stsd.avc1.colr"));
    EXPECT_EQ(trackInteger(f, avc, "mdia.minf.stbl.stsd.avc1.pasp.hSpacing"), 4u);
    // The returned id alone does not tell whether a box was added, since a track with an
    // unsuitable sample entry gives its id back too. That is why the presence of both boxes is
    // checked as well, and why the log must stay empty.
    const MP4TrackNumber ac3 = MP4AddAC3AudioTrack(f, 48000, 0, 8, 0, 7, 1, 15);
    EXPECT_EQ(MP4AddColr(f, ac3, 1, 1, 1), ac3);
    EXPECT_EQ(MP4AddPixelAspectRatio(f, ac3, 4, 3), ac3);
    EXPECT_FALSE(MP4HaveTrackAtom(f, ac3, "mdia.minf.stbl.stsd.ac-3.colr"));
    EXPECT_FALSE(MP4HaveTrackAtom(f, ac3, "mdia.minf.stbl.stsd.ac-3.pasp"));
    EXPECT_TRUE(log.take().empty());
    EXPECT_EQ(MP4AddColr(f, 99, 1, 1, 1), MP4_NO_TRACK);
    EXPECT_TRUE(logged(log.take(), "Track id 99 doesn't exist"));

    // AMR and H.263 settings.
    const MP4TrackNumber amr = MP4AddAmrAudioTrack(f, 8000, 0x81FF, 0, 1, false);
    MP4SetAmrModeSet(f, amr, 0x0042);
    MP4SetAmrVendor(f, amr, 0x6B6C7665);
    MP4SetAmrDecoderVersion(f, amr, 2);
    // The mode set given at creation is replaced, not merged: 0x81FF already contains the bits of
    // 0x0042, so a setter that only added bits would still read back as 0x81FF.
    EXPECT_EQ(MP4GetAmrModeSet(f, amr), 0x0042);
    EXPECT_EQ(trackInteger(f, amr, "mdia.minf.stbl.stsd.samr.damr.vendor"), 0x6B6C7665u);
    EXPECT_EQ(trackInteger(f, amr, "mdia.minf.stbl.stsd.samr.damr.decoderVersion"), 2u);
    const MP4TrackNumber h263 = MP4AddH263VideoTrack(f, 15000, 1000, 176, 144, 10, 0, 64000, 64000);
    MP4SetH263Vendor(f, h263, 0x6B6C7665);
    MP4SetH263DecoderVersion(f, h263, 3);
    MP4SetH263Bitrates(f, h263, 32000, 48000);
    EXPECT_EQ(trackInteger(f, h263, "mdia.minf.stbl.stsd.s263.d263.vendor"), 0x6B6C7665u);
    EXPECT_EQ(trackInteger(f, h263, "mdia.minf.stbl.stsd.s263.d263.decoderVersion"), 3u);
    // The track was created with 64000 for both rates. The setter takes the average first and the
    // maximum second, so 48000 here also shows that the two were not swapped.
    EXPECT_EQ(trackInteger(f, h263, "mdia.minf.stbl.stsd.s263.d263.bitr.maxBitrate"), 48000u);
    EXPECT_TRUE(log.take().empty());
    // An AMR setter on an H.264 track fails and says so; the getter gives 0.
    MP4SetAmrModeSet(f, avc, 1);
    EXPECT_EQ(MP4GetAmrModeSet(f, avc), 0);
    // One line comes from the setter and one from the getter. The 0 from the getter is its failure
    // value and could also be a real mode set, so the log is what tells the two apart.
    EXPECT_EQ(log.take().size(), 2u);
}

TEST(FlatCreate, ProtectedTracksAndTheirParameterRecord) {
    LogLines log;
    // With a null argument the function allocates a cleared record, which the caller has to give
    // back with MP4Free.
    mp4lib_ismacryp_session_params* fresh = MP4DefaultISMACrypParams(nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->scheme_type, 0u);
    EXPECT_EQ(fresh->kms_uri, nullptr);
    MP4Free(fresh);
    mp4lib_ismacryp_session_params params;
    // The record is filled with a non-zero pattern first, so the zeros found afterwards must have
    // been written by the call. Given a record, it works in place and returns that same pointer.
    std::memset(&params, 0x5A, sizeof params);
    EXPECT_EQ(MP4DefaultISMACrypParams(&params), &params);
    EXPECT_EQ(params.scheme_version, 0u);
    EXPECT_EQ(params.selective_encryption, 0u);
    EXPECT_EQ(params.kms_uri, nullptr);

    params.scheme_type = 0x69414543;  // 'iAEC'
    params.scheme_version = 1;
    params.key_indicator_length = 4;
    params.iv_length = 8;
    params.selective_encryption = 1;
    params.kms_uri = "https://kms.example/key";

    Handle h(MP4Create(scratchPath("protected.mp4").c_str(), 0));
    MP4FileRef f = h.get();
    // An ordinary audio track, needed further down as a source that has no 'avcC' to copy.
    const MP4TrackNumber clear = MP4AddAudioTrack(f, 48000, 1024, 0x40);
    // Protected audio accepts a missing record: the entry is still 'enca' but carries no scheme
    // box. Protected video refuses the same thing, as the calls further down show.
    const MP4TrackNumber bare = MP4AddEncAudioTrack(f, 48000, 1024, nullptr, 0x40);
    ASSERT_NE(bare, MP4_NO_TRACK);
    EXPECT_STREQ(MP4GetTrackMediaDataName(f, bare), "enca");
    EXPECT_FALSE(MP4HaveTrackAtom(f, bare, "mdia.minf.stbl.stsd.enca.sinf.schm"));
    const MP4TrackNumber audio = MP4AddEncAudioTrack(f, 48000, 1024, &params, 0x40);
    EXPECT_EQ(trackInteger(f, audio, "mdia.minf.stbl.stsd.enca.sinf.schm.scheme_type"), 0x69414543u);
    EXPECT_EQ(trackInteger(f, audio, "mdia.minf.stbl.stsd.enca.sinf.schi.iSFM.IV-length"), 8u);
    const char* uri = nullptr;
    EXPECT_TRUE(MP4GetTrackStringProperty(f, audio, "mdia.minf.stbl.stsd.enca.sinf.schi.iKMS.kms_URI", &uri));
    // The text is compared, not the pointer. The string read back is not freed here, since the
    // getter gives access to the property's own text.
    EXPECT_STREQ(uri, params.kms_uri);

    const MP4TrackNumber video = MP4AddEncVideoTrack(f, 25000, 1000, 320, 240, &params, 0x20, "mp4v");
    ASSERT_NE(video, MP4_NO_TRACK);
    // Four characters and a terminator. The entry itself is renamed for protection, so the format
    // it had before is read from a separate place.
    char format[5] = {};
    EXPECT_TRUE(MP4GetTrackMediaDataOriginalFormat(f, video, format, sizeof format));
    EXPECT_STREQ(format, "mp4v");

    // The 'avcC' of a source track goes along; the source is left alone.
    const MP4TrackNumber avc = MP4AddH264VideoTrack(f, 600, 20, 320, 240, 100, 0, 30, 3);
    const uint8_t sps[] = {0x67, 0x64, 0x00, 0x1E};
    MP4AddH264SequenceParameterSet(f, avc, sps, sizeof sps);
    // The file is passed twice, as the target and as the source of the 'avcC'. The parameter set
    // has to be added to the source track before this call to be part of the copy; the count of 1
    // below checks that.
    const MP4TrackNumber encAvc = MP4AddEncH264VideoTrack(f, 600, 20, 320, 240, f, avc, &params);
    ASSERT_NE(encAvc, MP4_NO_TRACK);
    EXPECT_STREQ(MP4GetTrackMediaDataName(f, encAvc), "encv");
    EXPECT_EQ(trackInteger(f, encAvc, "mdia.minf.stbl.stsd.encv.avcC.AVCProfileIndication"), 100u);
    EXPECT_EQ(trackInteger(f, encAvc, "mdia.minf.stbl.stsd.encv.avcC.numOfSequenceParameterSets"), 1u);
    EXPECT_TRUE(log.take().empty());

    // Refusals without a line: no record, no 'avcC' in the source, no source.
    const uint32_t tracks = MP4GetNumberOfTracks(f, nullptr, 0);
    EXPECT_EQ(MP4AddEncVideoTrack(f, 25000, 1000, 320, 240, nullptr, 0x20, "mp4v"), MP4_NO_TRACK);
    EXPECT_EQ(MP4AddEncH264VideoTrack(f, 600, 20, 320, 240, f, avc, nullptr), MP4_NO_TRACK);
    EXPECT_EQ(MP4AddEncH264VideoTrack(f, 600, 20, 320, 240, f, clear, &params), MP4_NO_TRACK);
    EXPECT_EQ(MP4AddEncH264VideoTrack(f, 600, 20, 320, 240, nullptr, avc, &params), MP4_NO_TRACK);
    EXPECT_TRUE(log.take().empty());
    // The count was taken just before the refusals, so the check stays right if tracks are added
    // earlier in the test. A refusal that had already made its track would show up here.
    EXPECT_EQ(MP4GetNumberOfTracks(f, nullptr, 0), tracks);
    // An unknown source track is a logged failure.
    EXPECT_EQ(MP4AddEncH264VideoTrack(f, 600, 20, 320, 240, f, 99, &params), MP4_NO_TRACK);
    EXPECT_TRUE(logged(log.take(), "Track id 99 doesn't exist"));
}

TEST(FlatCreate, AddersRefuseAFileOpenedForReading) {
    LogLines log;
    Handle h = readHandle(kt::media::h264NoBFrames());
    MP4FileRef f = h.get();
    // The calls are wrapped so that the loop can run them against the same handle. The last one
    // adds a box rather than a track, but it reports failure with the same value.
    const std::function<MP4TrackNumber()> adders[] = {
        [&] { return MP4AddAudioTrack(f, 48000, 1024, 0x40); },
        [&] { return MP4AddH264VideoTrack(f, 600, 20, 320, 240, 100, 0, 30, 3); },
        [&] { return MP4AddSubtitleTrack(f, 1000, 320, 60); },
        [&] { return MP4AddChapterTextTrack(f, 1, 0); },
        [&] { return MP4AddTrack(f, "vide", 0); },
        [&] { return MP4AddColr(f, 1, 1, 1, 1); },
    };
    for (const auto& add : adders) {
        EXPECT_EQ(add(), MP4_NO_TRACK);
        // The lines are taken once and kept, because a second take would find the capture empty.
        // Exactly one line means the refusal came from a single check.
        const auto lines = log.take();
        EXPECT_EQ(lines.size(), 1u);
        EXPECT_TRUE(logged(lines, "operation not permitted in read mode"));
    }
    EXPECT_EQ(MP4GetNumberOfTracks(f, nullptr, 0), 1u);
    // A null handle is refused as well, but without a line in the log, unlike the read-only file.
    EXPECT_EQ(MP4AddAudioTrack(nullptr, 48000, 1024, 0x40), MP4_NO_TRACK);
    EXPECT_TRUE(log.take().empty());
}

}  // namespace
