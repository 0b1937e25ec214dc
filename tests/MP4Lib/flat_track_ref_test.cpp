// Track references, names, languages, chunk durations and the iPod marker box
// through the flat interface, on ffmpeg-made files opened for modification;
// the boxes written are checked with an independent box walker and ffprobe.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "boxwalk.h"
#include "fileHandle.h"
#include "logCapture.h"
#include "testsupport.h"
#include "toolOutput.h"

using namespace kelvane::test;
using kelvane::test::BeReader;
using kelvane::test::Box;
using kelvane::test::BoxTree;
namespace media = kelvane::test::media;
namespace kt = kelvane::test;

namespace {

// The track ids of a reference list box.
std::vector<uint32_t> referenceIds(const BoxTree& tree, const Box& box) {
    const Bytes payload = tree.payload(box);
    BeReader in(payload);
    std::vector<uint32_t> ids;
    while (in.remaining() >= 4) ids.push_back(in.u32());
    // An empty payload gives an empty list, and one to three bytes left at the end are ignored.
    // The result keeps the stored order and any repeated ids, so the tests can compare whole
    // lists.
    return ids;
}

// The 'trak' box of a track id in a written file.
const Box* trakOf(const BoxTree& tree, uint32_t trackId) {
    // The id is read from the raw bytes of each track header, not through the library, so the
    // lookup does not depend on the code under test. The result is null when no header carries the
    // id.
    for (const Box* trak : tree.findAll("moov.trak")) {
        const Box* tkhd = trak->child("tkhd");
        if (!tkhd) continue;
        const Bytes payload = tree.payload(*tkhd);
        BeReader in(payload);
        const int version = in.u8();
        // Three bytes of flags follow the version, then the creation and modification times: two
        // of 8 bytes in version 1, two of 4 bytes otherwise. The track id comes right after them.
        in.skip(3 + (version == 1 ? 16 : 8));
        if (in.u32() == trackId) return trak;
    }
    return nullptr;
}

// Gives one language per line in stream order; p=0 leaves out the section name in front of each.
std::string probeLanguages(const std::string& path) {
    auto r = kt::run("ffprobe -v error -show_entries stream_tags=language -of csv=p=0 " + kt::quote(path));
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// The first half edits references and looks at them through the library while the file is open.
// The second half reopens the closed file and checks the stored lists from the raw boxes.
TEST(FlatTrackRefs, ReferencesAreAddedAndRemovedByKind) {
    const std::string path = scratchCopy(media::movText(), "refs.mp4");
    {
        Handle h(MP4Modify(path.c_str(), 0));
        ASSERT_TRUE(h);
        MP4FileRef f = h.get();
        const MP4TrackNumber video = MP4FindTrackId(f, 0, "vide", 0);
        const MP4TrackNumber audio = MP4FindTrackId(f, 0, "soun", 0);
        const MP4TrackNumber text = MP4FindTrackId(f, 0, "sbtl", 0);
        ASSERT_NE(text, 0u);
        LogLines lines;

        // The same id twice is listed twice; the referenced track comes first.
        EXPECT_TRUE(MP4AddTrackReference(f, "tref.chap", text, video));
        EXPECT_TRUE(MP4AddTrackReference(f, "tref.chap", text, video));
        EXPECT_TRUE(MP4AddTrackReference(f, "tref.fall", audio, video));
        // Together with the line above, each of the two tracks now lists the other under the same
        // kind. Removing the kind from one must leave the other's list in place, which is checked
        // further down.
        EXPECT_TRUE(MP4AddTrackReference(f, "tref.fall", video, audio));
        // A track may refer to itself; the call does not refuse it.
        EXPECT_TRUE(MP4AddTrackReference(f, "tref.forc", text, text));
        EXPECT_TRUE(MP4AddTrackReference(f, "tref.folw", video, audio));
        // A kind without a list: the box is made, no id is recorded.
        EXPECT_TRUE(MP4AddTrackReference(f, "tref.abcd", text, video));
        EXPECT_TRUE(MP4HaveTrackAtom(f, video, "tref.abcd"));
        // Removal works on the box and not on its ids, so it also clears a kind that has no list.
        EXPECT_TRUE(MP4RemoveAllTrackReferences(f, "tref.abcd", video));

        // Removing one kind keeps the others; the last kind takes 'tref'.
        EXPECT_TRUE(MP4RemoveAllTrackReferences(f, "tref.fall", video));
        EXPECT_TRUE(MP4RemoveAllTrackReferences(f, "tref.sync", video));  // none: no change
        // Track id 0 is accepted without a line in the log, but it does not mean every track: the
        // audio track must still have its 'fall' box below.
        EXPECT_TRUE(MP4RemoveAllTrackReferences(f, "tref.fall", 0));
        // The 'folw' box sits in the audio track, the one that refers, although the video track
        // was named first when it was added.
        EXPECT_TRUE(MP4RemoveAllTrackReferences(f, "tref.folw", audio));
        EXPECT_TRUE(MP4HaveTrackAtom(f, video, "tref.chap"));
        EXPECT_FALSE(MP4HaveTrackAtom(f, video, "tref.fall"));
        EXPECT_TRUE(MP4HaveTrackAtom(f, audio, "tref.fall"));
        EXPECT_FALSE(MP4HaveTrackAtom(f, audio, "tref.folw"));
        EXPECT_TRUE(lines.take().empty());

        EXPECT_FALSE(MP4AddTrackReference(f, "tref.chap", text, 99));
        EXPECT_FALSE(MP4RemoveAllTrackReferences(f, "tref.chap", 99));
        auto got = lines.take();
        // One line for each of the two calls, so neither fails silently nor reports twice.
        ASSERT_EQ(got.size(), 2u);
        for (const auto& line : got)
            EXPECT_NE(line.message.find("Track id 99 doesn't exist"), std::string::npos) << line.message;

        // The one kind the audio track has left: its 'tref' goes with it.
        uint64_t count = 0;
        EXPECT_TRUE(MP4RemoveAllTrackReferences(f, "tref.fall", audio));
        EXPECT_FALSE(MP4HaveTrackAtom(f, audio, "tref"));
        EXPECT_TRUE(MP4AddTrackReference(f, "tref.fall", video, audio));
        // The box was removed and made again, so the count must be 1; a 2 would mean that an id
        // from the old list had survived.
        EXPECT_TRUE(MP4GetTrackIntegerProperty(f, audio, "tref.fall.entryCount", &count));
        EXPECT_EQ(count, 1u);
        ASSERT_TRUE(MP4Close(h.release(), 0));
    }

    BoxTree tree = BoxTree::fromFile(path);
    ASSERT_TRUE(tree.sound());
    // The track ids are looked up again in the written file, then used to find the same tracks in
    // the walker's tree.
    Handle h = readHandle(path);
    const MP4TrackNumber video = MP4FindTrackId(h.get(), 0, "vide", 0);
    const MP4TrackNumber audio = MP4FindTrackId(h.get(), 0, "soun", 0);
    const MP4TrackNumber text = MP4FindTrackId(h.get(), 0, "sbtl", 0);
    const Box* videoTrak = trakOf(tree, video);
    const Box* audioTrak = trakOf(tree, audio);
    const Box* textTrak = trakOf(tree, text);
    ASSERT_TRUE(videoTrak && audioTrak && textTrak);

    const Box* chap = BoxTree::find(*videoTrak, "tref.chap");
    ASSERT_TRUE(chap);
    EXPECT_EQ(chap->size, 16u);  // 8 of header, 4 per id
    EXPECT_EQ(referenceIds(tree, *chap), (std::vector<uint32_t>{text, text}));
    // Of the kinds added to this track, 'fall' and 'abcd' were removed, so 'chap' must be the only
    // child left.
    EXPECT_EQ(videoTrak->child("tref")->children.size(), 1u);
    const Box* fall = BoxTree::find(*audioTrak, "tref.fall");
    ASSERT_TRUE(fall);
    EXPECT_EQ(referenceIds(tree, *fall), std::vector<uint32_t>{video});
    const Box* forc = BoxTree::find(*textTrak, "tref.forc");
    ASSERT_TRUE(forc);
    EXPECT_EQ(referenceIds(tree, *forc), std::vector<uint32_t>{text});

    // Every stream is decoded and the output thrown away. At this log level the program prints
    // only errors, so empty text means that it accepted the edited file.
    auto check = kt::run("ffmpeg -v error -i " + kt::quote(path) + " -map 0 -f null -");
    EXPECT_EQ(check.out + check.err, "");
}

TEST(FlatTrackRefs, NamesAndLanguages) {
    const std::string path = scratchCopy(media::movText(), "names.mp4");
    // The ids are declared outside the block because the walker needs them after the file has been
    // closed.
    MP4TrackNumber video = 0, audio = 0, text = 0;
    {
        Handle h(MP4Modify(path.c_str(), 0));
        ASSERT_TRUE(h);
        MP4FileRef f = h.get();
        video = MP4FindTrackId(f, 0, "vide", 0);
        audio = MP4FindTrackId(f, 0, "soun", 0);
        text = MP4FindTrackId(f, 0, "sbtl", 0);
        LogLines lines;

        // A track without a name: false, the pointer left alone, no line.
        char sentinel = 0;
        // The pointer starts at a local variable, so a getter that overwrote it, even with null,
        // would be noticed. It must not be freed while it still points there.
        char* name = &sentinel;
        EXPECT_FALSE(MP4GetTrackName(f, audio, &name));
        EXPECT_EQ(name, &sentinel);

        EXPECT_TRUE(MP4SetTrackName(f, video, "first name"));
        EXPECT_TRUE(MP4SetTrackName(f, video, "Main video"));  // replaced
        // The accented letters are two-byte UTF-8 sequences. The escape before the "t" ends there
        // because "t" is not a hex digit.
        EXPECT_TRUE(MP4SetTrackName(f, audio, "Stereo \xC3\xA9t\xC3\xA9"));
        EXPECT_TRUE(MP4SetTrackName(f, text, ""));  // an empty name is not written
        // After an empty name the track behaves as if it had none: the getter fails just as it did
        // for the audio track above.
        EXPECT_FALSE(MP4GetTrackName(f, text, &name));
        ASSERT_TRUE(MP4GetTrackName(f, video, &name));
        EXPECT_STREQ(name, "Main video");
        // Unlike a string property, the name is handed out as the caller's own buffer.
        MP4Free(name);

        // Codes as the table knows them; anything else is the undefined value.
        struct Case {
            const char* code;
            const char* stored;  // what the getter gives back ("" for four zero bytes)
        };
        const Case cases[] = {{"eng", "eng"}, {"ENG", "eng"}, {"Fra", "fra"}, {"en", ""}, {"xyz", ""}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.code);
            // Filled with a visible character so that each byte the getter leaves unwritten shows
            // up, the terminator included.
            char code[4] = {'?', '?', '?', '?'};
            // The setter reports success for unknown codes as well, so only the value read back
            // tells that "en" or "xyz" was not taken over.
            EXPECT_TRUE(MP4SetTrackLanguage(f, text, c.code));
            EXPECT_TRUE(MP4GetTrackLanguage(f, text, code));
            // The length is bounded by the buffer, so the check stays inside it even if no
            // terminator was written.
            EXPECT_EQ(std::string(code, strnlen(code, 4)), c.stored);
            EXPECT_EQ(code[3], '\0');
            if (!*c.stored) {
                EXPECT_EQ(std::memcmp(code, "\0\0\0\0", 4), 0);
            }
        }
        EXPECT_TRUE(MP4SetTrackLanguage(f, video, "eng"));
        EXPECT_TRUE(MP4SetTrackLanguage(f, audio, "fra"));
        // The loop left this track with the undefined value of its last case, so the language is
        // set again for the check by ffprobe.
        EXPECT_TRUE(MP4SetTrackLanguage(f, text, "eng"));
        EXPECT_TRUE(lines.take().empty());
        ASSERT_TRUE(MP4Close(h.release(), 0));
    }

    EXPECT_EQ(probeLanguages(path), "eng\nfra\neng\n");
    BoxTree tree = BoxTree::fromFile(path);
    const Box* videoName = BoxTree::find(*trakOf(tree, video), "udta.name");
    ASSERT_TRUE(videoName);
    EXPECT_EQ(videoName->size, 18u);  // 8 of header, the 10 bytes, no terminator
    const Bytes payload = tree.payload(*videoName);
    EXPECT_EQ(std::string(payload.begin(), payload.end()), "Main video");
    EXPECT_TRUE(BoxTree::find(*trakOf(tree, audio), "udta.name"));
    // The empty name leaves no box behind at all, not one of zero length.
    EXPECT_FALSE(BoxTree::find(*trakOf(tree, text), "udta.name"));

    // Read back; the setters refuse a file opened for reading.
    LogLines lines;
    Handle h = readHandle(path);
    char* name = nullptr;
    ASSERT_TRUE(MP4GetTrackName(h.get(), audio, &name));
    EXPECT_STREQ(name, "Stereo \xC3\xA9t\xC3\xA9");
    MP4Free(name);
    char code[4] = {};
    ASSERT_TRUE(MP4GetTrackLanguage(h.get(), audio, code));
    EXPECT_STREQ(code, "fra");
    EXPECT_FALSE(MP4SetTrackName(h.get(), audio, "other"));
    EXPECT_FALSE(MP4SetTrackLanguage(h.get(), audio, "deu"));
    auto got = lines.take();
    ASSERT_EQ(got.size(), 2u);
    for (const auto& line : got)
        EXPECT_NE(line.message.find("operation not permitted in read mode"), std::string::npos);
    ASSERT_TRUE(MP4GetTrackLanguage(h.get(), audio, code));
    // The refused setter must not have changed the value in memory before it failed.
    EXPECT_STREQ(code, "fra");
}

// The duration per chunk is checked only while the file is open. The marker boxes are also looked
// up in the written file, and the streams are compared with the source at the end.
TEST(FlatTrackRefs, DurationPerChunkIPodBoxAndNullArguments) {
    const std::string path = scratchCopy(media::h264Aac(), "ipod.mp4");
    MP4TrackNumber video = 0;
    {
        Handle h(MP4Modify(path.c_str(), 0));
        ASSERT_TRUE(h);
        MP4FileRef f = h.get();
        video = MP4FindTrackId(f, 0, "vide", 0);
        const MP4TrackNumber audio = MP4FindTrackId(f, 0, "soun", 0);
        LogLines lines;

        // One second's worth to start with; kept as set.
        MP4DurationValue perChunk = 0;
        ASSERT_TRUE(MP4GetTrackDurationPerChunk(f, audio, &perChunk));
        // The time scale is the number of ticks in a second, so the two being equal means one
        // second per chunk.
        EXPECT_EQ(perChunk, MP4GetTrackTimeScale(f, audio));
        EXPECT_TRUE(MP4SetTrackDurationPerChunk(f, audio, 6000));
        ASSERT_TRUE(MP4GetTrackDurationPerChunk(f, audio, &perChunk));
        EXPECT_EQ(perChunk, 6000u);
        EXPECT_FALSE(MP4GetTrackDurationPerChunk(f, audio, nullptr));
        EXPECT_TRUE(lines.take().empty());

        // The marker goes into the 'avc1' entry, one more per call.
        EXPECT_TRUE(MP4AddIPodUUID(f, video));
        EXPECT_TRUE(MP4AddIPodUUID(f, video));
        EXPECT_TRUE(lines.take().empty());
        // The marker needs an 'avc1' entry and the audio track has none. That ends in a logged
        // assertion, while the unknown id on the next line already fails at the track lookup.
        EXPECT_FALSE(MP4AddIPodUUID(f, audio));
        EXPECT_FALSE(MP4AddIPodUUID(f, 99));
        auto got = lines.take();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_NE(got[0].message.find("assert failure: (avc1)"), std::string::npos) << got[0].message;
        EXPECT_NE(got[1].message.find("Track id 99 doesn't exist"), std::string::npos) << got[1].message;

        // Null handles and outputs, and the sample reference that does nothing.
        char code[4] = {};
        char* name = nullptr;
        // A null handle or output pointer gives plain false and no line, in contrast to an unknown
        // track id, which is logged.
        EXPECT_FALSE(MP4AddTrackReference(nullptr, "tref.chap", 1, 2));
        EXPECT_FALSE(MP4RemoveAllTrackReferences(nullptr, "tref.chap", 1));
        EXPECT_FALSE(MP4SetTrackDurationPerChunk(nullptr, 1, 1));
        EXPECT_FALSE(MP4GetTrackDurationPerChunk(nullptr, 1, &perChunk));
        EXPECT_FALSE(MP4SetTrackName(nullptr, 1, "x"));
        EXPECT_FALSE(MP4GetTrackName(nullptr, 1, &name));
        EXPECT_FALSE(MP4GetTrackName(f, video, nullptr));
        EXPECT_FALSE(MP4SetTrackLanguage(nullptr, 1, "eng"));
        EXPECT_FALSE(MP4GetTrackLanguage(nullptr, 1, code));
        EXPECT_FALSE(MP4GetTrackLanguage(f, video, nullptr));
        EXPECT_FALSE(MP4AddIPodUUID(nullptr, 1));
        // The result is false even with a valid file, track and sample, so a caller cannot tell
        // this case from a null handle.
        EXPECT_FALSE(MP4ReferenceSample(f, video, 1, f, video, 1));
        EXPECT_FALSE(MP4ReferenceSample(nullptr, 0, 0, nullptr, 0, 0));
        EXPECT_TRUE(lines.take().empty());
        ASSERT_TRUE(MP4Close(h.release(), 0));
    }

    BoxTree tree = BoxTree::fromFile(path);
    ASSERT_TRUE(tree.sound());
    const Box* avc1 = BoxTree::find(*trakOf(tree, video), "mdia.minf.stbl.stsd.avc1");
    ASSERT_TRUE(avc1);
    const auto uuids = avc1->childrenOfType("uuid");
    ASSERT_EQ(uuids.size(), 2u);
    // New children go to the end of the sample entry, behind the boxes that were already there.
    EXPECT_EQ(avc1->children.back().type, "uuid");
    for (const Box* uuid : uuids) {
        // 8 bytes of header, 16 of extended type and 4 of payload make 28.
        EXPECT_EQ(uuid->size, 28u);
        EXPECT_EQ(uuid->extendedType, "6b6840f25f244fc5ba39a51bcf0323f3");
        EXPECT_EQ(tree.payload(*uuid).back(), 1);
    }
    // Copying the packets without decoding gives one hash per stream. The same hashes as the
    // source show that the larger sample entry and the rewritten file left the media data and its
    // order unchanged.
    auto hashes = kt::run("ffmpeg -v error -i " + kt::quote(path) + " -map 0 -c copy -f streamhash -");
    auto source = kt::run("ffmpeg -v error -i " + kt::quote(media::h264Aac()) + " -map 0 -c copy -f streamhash -");
    EXPECT_EQ(hashes.err, "");
    EXPECT_EQ(hashes.out, source.out);
}

}  // namespace
