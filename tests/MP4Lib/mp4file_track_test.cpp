// The track registry of the file object: ids, look-ups by id, type and index,
// new and deleted tracks, the initial object descriptor, the object-descriptor
// track and the track reference lists.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "boxwalk.h"
#include "bytes.h"
#include "failureOf.h"
#include "libraryFile.h"
#include "logCapture.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "writeFaults.h"

using namespace kelvane::test;
using namespace mp4lib::impl;
namespace media = kelvane::test::media;

namespace {

using Strings = std::vector<std::string>;

// The trackId of every 'trak' of a file, in order, as the box walker reads them.
std::vector<uint32_t> trakIds(const std::string& path) {
    // The ids come from the raw box bytes and not through MP4File, so they are an independent
    // check of what Close wrote.
    BoxTree tree = BoxTree::fromFile(path);
    std::vector<uint32_t> ids;
    for (const Box* tkhd : tree.findAll("moov.trak.tkhd")) {
        Bytes payload = tree.payload(*tkhd);
        // The payload starts with the version byte. In version 0 two 4-byte times follow the 4
        // bytes of version and flags, so the track id sits at 4 + 4 + 4 = 12. Version 1 has 8-byte
        // times, which moves it to 4 + 8 + 8 = 20.
        ids.push_back(kelvane::test::be32(payload, payload[0] == 1 ? 20 : 12));
    }
    return ids;
}

// Each track's 'trak' is the one its paths name.
void expectPathsMatchTracks(MP4File& file) {
    // Walks the registry by index, then asks for the same track by id in two ways: the atom
    // reached through the path must be the very object the track holds, and the id stored under
    // that path must be the one asked for. If the track list and the order of the 'trak' atoms
    // drift apart, say after a deletion, this fails.
    for (uint32_t i = 0; i < file.GetNumberOfTracks(); i++) {
        const uint32_t id = file.FindTrackId(static_cast<uint16_t>(i));
        EXPECT_EQ(file.FindTrackAtom(id, nullptr), &file.GetTrack(id)->GetTrakAtom()) << id;
        EXPECT_EQ(file.GetTrackIntegerProperty(id, "tkhd.trackId"), id);
    }
}

}  // namespace

// Ids are handed out as 1, 2, 3, and the id of a deleted track does not come back: after track 2
// goes, the next one is 4. The session ends with tracks 1, 3, 4 and 5, which are then checked in
// the raw file and again through a fresh MP4File.
TEST(FileTracks, NewTracksAndTheirIds) {
    const std::string path = scratchPath("tracks.mp4");
    {
        MP4File file;
        file.Create(path.c_str(), 0, true, false);
        const uint32_t audio = file.AddTrack("audio", 0);
        EXPECT_EQ(audio, 1u);
        EXPECT_EQ(file.GetIntegerProperty("moov.mvhd.nextTrackId"), 2u);
        EXPECT_STREQ(file.GetTrackType(audio), "soun");
        // The time scale of 0 passed to AddTrack ends up as 1000.
        EXPECT_EQ(file.GetTrackIntegerProperty(audio, "mdia.mdhd.timeScale"), 1000u);
        EXPECT_EQ(file.GetTrackIntegerProperty(audio, "tkhd.flags"), 1u);
        // One data reference: the media is in this file.
        EXPECT_EQ(file.GetTrackIntegerProperty(audio, "mdia.minf.dinf.dref.entryCount"), 1u);
        // The blank before the dot belongs to the path, because the atom type is the four
        // characters 'url '. Flag 1 marks media held in this same file.
        EXPECT_EQ(file.GetTrackIntegerProperty(audio, "mdia.minf.dinf.dref.url .flags"), 1u);

        EXPECT_EQ(file.AddTrack("video", 90000), 2u);
        const uint32_t hint = file.AddTrack("hint", 90000);
        EXPECT_EQ(hint, 3u);
        EXPECT_EQ(file.GetTrackIntegerProperty(hint, "tkhd.flags"), 0u);

        file.DeleteTrack(2);
        EXPECT_EQ(file.AddTrack("text", 600), 4u);
        // Track 4 sits at index 2 because the deletion left 1, 3 and 4. The path carries the index
        // and not the id, so a name built before a deletion can point at another track afterwards.
        EXPECT_STREQ(file.MakeTrackName(4, ""), "moov.trak[2]");
        EXPECT_STREQ(file.MakeTrackName(4, nullptr), "moov.trak[2]");
        // The caller numbers edits from 1 and the path from 0, so edit 1 becomes entries[0].
        EXPECT_STREQ(file.MakeTrackEditName(4, 1, "mediaTime"), "moov.trak[2].edts.elst.entries[0].mediaTime");
        EXPECT_EQ(file.GetNumberOfTracks(), 3u);
        expectPathsMatchTracks(file);

        LogCapture capture;
        const uint32_t odd = file.AddTrack("abcdefgh");
        EXPECT_STREQ(file.GetTrackType(odd), "abcd");
        EXPECT_EQ(capture.count(MP4_LOG_WARNING, "type truncated to four characters"), 1u) << capture.all();

        // The new reference goes behind the one the track was created with, so it is 'url ' number
        // 1. Its flags are 0 because the media lies in another file, and the location says which.
        file.AddDataReference(odd, "media.dat");
        EXPECT_EQ(file.GetTrackIntegerProperty(odd, "mdia.minf.dinf.dref.entryCount"), 2u);
        EXPECT_EQ(file.GetTrackIntegerProperty(odd, "mdia.minf.dinf.dref.url [1].flags"), 0u);
        EXPECT_STREQ(file.GetTrackStringProperty(odd, "mdia.minf.dinf.dref.url [1].location"), "media.dat");
        file.Close();
    }
    EXPECT_EQ(trakIds(path), (std::vector<uint32_t>{1, 3, 4, 5}));
    MP4File file;
    file.Read(path.c_str());
    EXPECT_EQ(file.GetNumberOfTracks(), 4u);
    EXPECT_STREQ(file.GetTrackType(3), "hint");
    EXPECT_STREQ(file.GetTrackStringProperty(5, "mdia.minf.dinf.dref.url [1].location"), "media.dat");
    expectPathsMatchTracks(file);
}

// The copied file already holds tracks 1 and 2. The three values stand for an id in use, zero, and
// a number above the 16-bit range. For each of them AddTrack picks the free ids 3 and then 4, and
// nextTrackId still has the value set here after the first of them.
TEST(FileTracks, NextTrackIdInUseOrOutOfRange) {
    for (uint64_t next : {2u, 0u, 70000u}) {
        SCOPED_TRACE(next);
        const std::string path = scratchCopy(media::h264Aac());
        MP4File file;
        ASSERT_TRUE(file.Modify(path.c_str()));
        file.SetIntegerProperty("moov.mvhd.nextTrackId", next);
        EXPECT_EQ(file.AddTrack("text", 600), 3u);
        EXPECT_EQ(file.GetIntegerProperty("moov.mvhd.nextTrackId"), next);
        EXPECT_EQ(file.AddTrack("text", 600), 4u);
        file.DeleteTrack(3);
        file.DeleteTrack(4);
        file.Close();
    }
}

TEST(FileTracks, FailedAddTrackLeavesNoTrak) {
    const std::string path = scratchPath("rollback.mp4");
    MP4File file;
    file.Create(path.c_str(), 0, true, false);
    const uint32_t video = file.AddTrack("video", 90000);

    // Without the movie header no id can be allocated.
    MP4Atom* moov = file.FindAtom("moov");
    // The pointer is kept because DeleteChildAtom only takes the atom out of 'moov': the same
    // object goes back in below, at index 0, ahead of the 'trak'.
    MP4Atom* mvhd = file.FindAtom("moov.mvhd");
    moov->DeleteChildAtom(mvhd);
    EXPECT_EQ(failureOf([&] { file.AddTrack("audio", 48000); }), "no such property - moov.mvhd.nextTrackId");
    moov->InsertChildAtom(mvhd, 0);

    EXPECT_EQ(childTypes(moov), (Strings{"mvhd", "trak"}));
    const uint32_t audio = file.AddTrack("audio", 48000);
    // A 'trak' left behind by the failed call would have taken index 1 and pushed this track to
    // trak[2].
    EXPECT_STREQ(file.MakeTrackName(audio, nullptr), "moov.trak[1]");
    expectPathsMatchTracks(file);
    EXPECT_STREQ(file.GetTrackType(video), "vide");
    file.Close();
}

TEST(FileTracks, LookUpsByIdTypeAndIndex) {
    MP4File file;
    file.Read(media::h264Aac().c_str());

    EXPECT_EQ(file.GetNumberOfTracks(), 2u);
    EXPECT_EQ(file.GetNumberOfTracks(nullptr, 7), 2u);
    EXPECT_EQ(file.GetNumberOfTracks("video"), 1u);
    EXPECT_EQ(file.GetNumberOfTracks("soun"), 1u);
    EXPECT_EQ(file.GetNumberOfTracks("text"), 0u);
    EXPECT_EQ(file.FindTrackId(1), 2u);
    // With a type given, the index counts among the matching tracks alone: audio index 0 is track
    // 2, although that track is second in the file. The long name and the four-character type both
    // work as the filter.
    EXPECT_EQ(file.FindTrackId(0, "audio"), 2u);
    EXPECT_EQ(file.FindTrackId(0, "vide"), 1u);
    EXPECT_EQ(file.FindTrackIndex(2), 1u);
    EXPECT_EQ(file.FindTrakAtomIndex(2), 1u);
    EXPECT_EQ(file.GetTrack(1)->GetId(), 1u);

    // The subtype filters audio and video by their object type; other types ignore it.
    EXPECT_EQ(file.GetNumberOfTracks("audio", 0x40), 1u);
    EXPECT_EQ(file.FindTrackId(0, "audio", 0x40), 2u);
    EXPECT_EQ(file.GetNumberOfTracks("audio", 0x6B), 0u);
    EXPECT_EQ(file.GetNumberOfTracks("text", 0x40), 0u);

    struct Case {
        std::function<void()> call;
        std::string message;
    };
    // The wording depends on which look-up fails. A filtered search reports the index and the
    // type, an id look-up reports the id, and a plain index past the end is caught by the bounds
    // check of the track array.
    const Case cases[] = {
        {[&] { file.FindTrackId(1, "audio"); }, "Track index doesn't exist - track 1 type audio"},
        {[&] { file.FindTrackId(0, "audio", 0x6B); }, "Track index doesn't exist - track 0 type audio"},
        // An H.264 entry has no elementary stream descriptor to filter by.
        {[&] { file.GetNumberOfTracks("video", 0x21); },
         "no such property - moov.trak[0].mdia.minf.stbl.stsd.*.*.esds.decConfigDescr.objectTypeId"},
        {[&] { file.FindTrackIndex(0); }, "Track id 0 doesn't exist"},
        {[&] { file.FindTrackIndex(3); }, "Track id 3 doesn't exist"},
        {[&] { file.GetTrack(7); }, "Track id 7 doesn't exist"},
        {[&] { file.MakeTrackName(3, "tkhd"); }, "Track id 3 doesn't exist"},
        {[&] { file.FindTrackId(2); }, "illegal array index: 2 of 2"},
    };
    for (const Case& c : cases) EXPECT_EQ(failureOf(c.call), c.message);

    // The video track's edit list.
    const char* mediaTime = file.MakeTrackEditName(1, 1, "mediaTime");
    EXPECT_STREQ(mediaTime, "moov.trak[0].edts.elst.entries[0].mediaTime");
    MP4Property* property = nullptr;
    EXPECT_TRUE(file.FindProperty(mediaTime, &property));
}

TEST(FileTracks, ReferenceListsOfOneKind) {
    const std::string path = scratchCopy(media::h264Aac());
    {
        MP4File file;
        ASSERT_TRUE(file.Modify(path.c_str()));
        // Both paths are held in strings of their own, so they stay valid through the further
        // MakeTrackName call and the edits below.
        const std::string chap = file.MakeTrackName(1, "tref.chap");
        const std::string fall = file.MakeTrackName(1, "tref.fall");

        // Without the list nothing is found and nothing is added.
        EXPECT_EQ(file.FindTrackReference(chap.c_str(), 2), 0u);
        file.AddTrackReference(chap.c_str(), 2);
        EXPECT_EQ(file.FindTrackAtom(1, "tref"), nullptr);

        // The arguments are the kind, the track referred to and the track that owns the list.
        // Unlike AddTrackReference above, this call creates the 'tref' and the list when they are
        // absent. Look-ups then answer with a position counted from 1, which leaves 0 for an id
        // that is not listed.
        file.AddTrackReference2("tref.chap", 2, 1);
        EXPECT_EQ(file.FindTrackReference(chap.c_str(), 2), 1u);
        EXPECT_EQ(file.FindTrackReference(chap.c_str(), 1), 0u);
        // No duplicate check; both copies of an id go.
        file.AddTrackReference2("tref.chap", 2, 1);
        file.AddTrackReference2("tref.chap", 7, 1);
        // The list is 2, 2, 7 at this point. Removing 2 takes out both copies, so one entry is
        // left and 7 moves up to position 1.
        EXPECT_EQ(file.GetTrackIntegerProperty(1, "tref.chap.entryCount"), 3u);
        file.RemoveTrackReference(chap.c_str(), 2);
        EXPECT_EQ(file.GetTrackIntegerProperty(1, "tref.chap.entryCount"), 1u);
        EXPECT_EQ(file.FindTrackReference(chap.c_str(), 7), 1u);
        file.RemoveTrackReference(chap.c_str(), 7);
        file.AddTrackReference2("tref.chap", 2, 1);

        // Removing one kind keeps the others and their 'tref'.
        file.AddTrackReference2("tref.fall", 2, 1);
        EXPECT_EQ(file.FindTrackReference(fall.c_str(), 2), 1u);
        file.RemoveAllTrackReferences("tref.fall", 1);
        EXPECT_EQ(file.FindTrackAtom(1, "tref.fall"), nullptr);
        ASSERT_NE(file.FindTrackAtom(1, "tref"), nullptr);
        EXPECT_EQ(file.FindTrackReference(chap.c_str(), 2), 1u);

        // Neither call has a list to remove, one because of track id 0 and the other because of
        // the kind. Both must return without an exception and leave 'chap' as it is.
        file.RemoveAllTrackReferences("tref.fall", 0);
        file.RemoveAllTrackReferences("tref.sync", 1);
        EXPECT_EQ(file.FindTrackReference(chap.c_str(), 2), 1u);
        file.Close();
    }
    BoxTree tree = BoxTree::fromFile(path);
    ASSERT_TRUE(tree.sound()) << tree.dump(true);
    const Box* tref = tree.find("moov.trak[0].tref");
    ASSERT_NE(tref, nullptr);
    ASSERT_EQ(tref->children.size(), 1u);
    EXPECT_EQ(tref->children[0].type, "chap");
    // The box holds nothing but 32-bit big-endian ids, so one reference makes four bytes. The
    // entryCount seen through the properties is not stored in it.
    EXPECT_EQ(tree.payload(tref->children[0]), (Bytes{0, 0, 0, 2}));

    // The last kind takes its 'tref' with it.
    {
        MP4File file;
        ASSERT_TRUE(file.Modify(path.c_str()));
        EXPECT_EQ(file.FindTrackReference(file.MakeTrackName(1, "tref.chap"), 2), 1u);
        file.RemoveAllTrackReferences("tref.chap", 1);
        EXPECT_EQ(file.FindTrackAtom(1, "tref"), nullptr);
        file.Close();
    }
    EXPECT_EQ(BoxTree::fromFile(path).find("moov.trak[0].tref"), nullptr);
    // Two editing sessions have rewritten the movie header by now, and the samples must still be
    // found and have the same bytes as in the source file.
    EXPECT_EQ(sampleBytes(path), sampleBytes(media::h264Aac()));
}

// The last argument of Create decides whether the file gets an 'iods': it is true here and false
// for the second file below.
TEST(FileTracks, InitialObjectDescriptor) {
    const std::string path = scratchPath("iods.mp4");
    MP4File file;
    file.Create(path.c_str(), 0, true, true);
    const uint32_t audio = file.AddTrack("audio", 48000);
    const uint32_t video = file.AddTrack("video", 90000);
    file.AddTrackToIod(audio);
    file.AddTrackToIod(video);
    EXPECT_EQ(file.GetIntegerProperty("moov.iods.esIds[0].id"), audio);
    EXPECT_EQ(file.GetIntegerProperty("moov.iods.esIds[1].id"), video);

    file.RemoveTrackFromIod(audio);
    EXPECT_EQ(file.GetIntegerProperty("moov.iods.esIds[0].id"), video);
    file.RemoveTrackFromIod(audio);  // no longer listed: nothing happens
    // Deleting the track also takes its id out of 'iods'. Video was the last one listed, so
    // esIds[0] no longer exists.
    file.DeleteTrack(video);
    EXPECT_EQ(failureOf([&] { file.GetIntegerProperty("moov.iods.esIds[0].id"); }),
              "no such property - moov.iods.esIds[0].id");
    file.Close();

    // Without 'iods' only adding fails.
    const std::string bare = scratchPath("bare.mp4");
    MP4File noIods;
    noIods.Create(bare.c_str(), 0, true, false);
    const uint32_t track = noIods.AddTrack("audio", 48000);
    noIods.RemoveTrackFromIod(track);
    EXPECT_EQ(failureOf([&] { noIods.AddTrackToIod(track); }), "assert failure: (pDescriptorProperty)");
    noIods.Close();
}

// The 'mpod' list of the object-descriptor track is made in one session and used in the next, so
// the second MP4File has to recognise that track from what it reads.
TEST(FileTracks, ObjectDescriptorTrackReferences) {
    const std::string path = scratchPath("od.mp4");
    uint32_t od = 0, video = 0;
    {
        MP4File file;
        file.Create(path.c_str(), 0, true, false);
        od = file.AddTrack("od", 1000);
        video = file.AddTrack("video", 90000);
        file.AddTrackReference2("tref.mpod", video, od);
        file.Close();
    }
    MP4File file;
    ASSERT_TRUE(file.Modify(path.c_str()));
    const std::string mpod = file.MakeTrackName(od, "tref.mpod");
    const uint32_t audio = file.AddTrack("audio", 48000);
    file.AddTrackToOd(audio);
    EXPECT_EQ(file.FindTrackReference(mpod.c_str(), video), 1u);
    EXPECT_EQ(file.FindTrackReference(mpod.c_str(), audio), 2u);
    file.RemoveTrackFromOd(video);
    EXPECT_EQ(file.FindTrackReference(mpod.c_str(), audio), 1u);
    file.DeleteTrack(audio);
    // DeleteTrack has dropped the reference to audio as well. The empty list stays in place with a
    // count of 0.
    EXPECT_EQ(file.GetTrackIntegerProperty(od, "tref.mpod.entryCount"), 0u);

    // Once the object-descriptor track is gone, there is nothing to add to.
    file.DeleteTrack(od);
    EXPECT_EQ(failureOf([&] { file.AddTrackToOd(video); }), "");
    EXPECT_EQ(failureOf([&] { file.RemoveTrackFromOd(video); }), "");
    expectPathsMatchTracks(file);
    file.Close();
    EXPECT_EQ(trakIds(path), (std::vector<uint32_t>{video}));
}
