// Tracks of every kind: each is created in a new file with its handler, media
// header, sample entry and configuration, track header values, listing in the
// object descriptors, name and fixed sample duration; the written file is
// checked with the box walker, read back by the library and, for the media
// kinds, shown by ffprobe as the codec the entry names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
#include "trackCopy.h"

using namespace kelvane::test;
using namespace mp4lib::impl;
namespace kt = kelvane::test;

namespace {

// One row for each way to create a track: the call and what the finished file must show for it.
// The same fields are compared before the close, in the box tree of the closed file, and through
// the library's own reader.
struct TrackKind {
    const char* name;
    // Returns the new track's id. The refTrack argument is the H.264 track of KindsFile; the text,
    // hint and encrypted H.264 rows use it and the others ignore it.
    std::function<uint32_t(MP4File&, uint32_t refTrack)> add;
    const char* handler;
    const char* mediaHeader;
    const char* entry;
    // Whether the track's id must appear in the 'mpod' reference of the object-descriptor track.
    bool listedInOd;
    // Whether creating the track also creates an empty udta.name atom. This can be seen just
    // before the close, which removes the atom when it is still empty.
    bool named;
    uint64_t fixedDuration;  // 0: none set
    // Types of the boxes inside the sample entry, in file order. The comparison covers the whole
    // list, so an extra, absent or swapped child fails.
    std::vector<std::string> entryChildren;
};

// Shared by the encrypted video rows and the field tests, which look for these values again: the
// scheme type, the IV length of 8, selective encryption as 1 and the key server address.
const mp4lib_ismacryp_session_params kIsma = {ATOMID("iAEC"), 1, 0, 8, 1, "http://kms.example/"};

// Some expected durations are not passed in but worked out by the library. The A-law, u-law and
// AMR rows get 20 ms of samples, 8000 / 50 = 160 and 16000 / 50 = 320, and the AC-3 row gets 1536,
// the samples in one AC-3 frame. The other durations repeat an argument of the call.
std::vector<TrackKind> trackKinds() {
    // Means that no fixed duration is set. GetTrackFixedSampleDuration then returns 0 for a track
    // that exists.
    const uint64_t none = 0;
    return {
        {"Audio",
         [](MP4File& f, uint32_t) { return f.AddAudioTrack(48000, 1024, 0x40); },
         "soun",
         "smhd",
         "mp4a",
         true,
         true,
         1024,
         {"esds"}},
        {"EncAudio",
         [](MP4File& f, uint32_t) {
             // Unlike the plain audio row, this one expects no name atom. Its entry is 'enca', and
             // the protection data sits in 'sinf' next to the 'esds'.
             return f.AddEncAudioTrack(48000, 1024, 0x40, ATOMID("iAEC"), 1, 0, 8, true, "http://kms/", true);
         },
         "soun",
         "smhd",
         "enca",
         true,
         false,
         1024,
         {"esds", "sinf"}},
        {"Alac",
         [](MP4File& f, uint32_t) { return f.AddALACAudioTrack(44100); },
         "soun",
         "smhd",
         "alac",
         false,
         true,
         none,
         {"alac"}},
        {"Ac3",
         [](MP4File& f, uint32_t) { return f.AddAC3AudioTrack(48000, 0, 8, 0, 7, 1, 14); },
         "soun",
         "smhd",
         "ac-3",
         true,
         true,
         1536,
         {"dac3"}},
        {"ALaw",
         [](MP4File& f, uint32_t) { return f.AddALawAudioTrack(8000); },
         "soun",
         "smhd",
         "alaw",
         true,
         false,
         160,
         {}},
        {"ULaw",
         [](MP4File& f, uint32_t) { return f.AddULawAudioTrack(16000); },
         "soun",
         "smhd",
         "ulaw",
         true,
         false,
         320,
         {}},
        {"AmrNarrow",
         [](MP4File& f, uint32_t) { return f.AddAmrAudioTrack(8000, 0x81FF, 0, 1, false); },
         "soun",
         "smhd",
         "samr",
         true,
         false,
         160,
         {"damr"}},
        {"AmrWide",
         [](MP4File& f, uint32_t) { return f.AddAmrAudioTrack(16000, 0x01FF, 0, 1, true); },
         "soun",
         "smhd",
         "sawb",
         true,
         false,
         320,
         {"damr"}},
        {"VideoDefault",
         [](MP4File& f, uint32_t) { return f.AddVideoTrackDefault(90000, 3003, 640, 480, "raw "); },
         "vide",
         "vmhd",
         "raw ",
         true,
         false,
         3003,
         {}},
        {"Mp4v",
         [](MP4File& f, uint32_t) { return f.AddMP4VideoTrack(90000, 3003, 640, 480, 0x20); },
         "vide",
         "vmhd",
         "mp4v",
         true,
         false,
         3003,
         {"esds"}},
        {"EncVideo",
         [](MP4File& f, uint32_t) { return f.AddEncVideoTrack(90000, 3003, 640, 480, 0x20, &kIsma, "mp4v"); },
         "vide",
         "vmhd",
         "encv",
         true,
         false,
         3003,
         {"esds", "sinf"}},
        {"H264",
         [](MP4File& f, uint32_t) { return f.AddH264VideoTrack(90000, 3003, 640, 480, 100, 0, 30, 3); },
         "vide",
         "vmhd",
         "avc1",
         true,
         false,
         3003,
         {"avcC"}},
        {"EncH264",
         [](MP4File& f, uint32_t ref) {
             // The configuration comes from the 'avcC' of the reference track, so that track has
             // to be an H.264 one. In the finished entry an 'avcC' stands behind 'esds' and
             // 'sinf'.
             return f.AddEncH264VideoTrack(90000, 3003, 640, 480, f.FindTrackAtom(ref, "mdia.minf.stbl.stsd.avc1.avcC"),
                                           &kIsma);
         },
         "vide",
         "vmhd",
         "encv",
         true,
         false,
         3003,
         {"esds", "sinf", "avcC"}},
        {"H263",
         [](MP4File& f, uint32_t) { return f.AddH263VideoTrack(1000, 100, 176, 144, 10, 0, 48000, 64000); },
         "vide",
         "vmhd",
         "s263",
         true,
         false,
         100,
         {"d263"}},
        {"Jpeg",
         [](MP4File& f, uint32_t) { return f.AddMP4JpegVideoTrack(1000, 100, 160, 120); },
         "vide",
         "vmhd",
         "jpeg",
         true,
         false,
         100,
         {}},
        {"Subtitle",
         [](MP4File& f, uint32_t) { return f.AddSubtitleTrack(1000, 320, 60); },
         "sbtl",
         "nmhd",
         "tx3g",
         false,
         false,
         none,
         {"ftab"}},
        {"ClosedCaption",
         [](MP4File& f, uint32_t) { return f.AddCCTrack(30000, 320, 240); },
         "clcp",
         "nmhd",
         "c608",
         false,
         false,
         none,
         {}},
        {"Subpicture",
         [](MP4File& f, uint32_t) { return f.AddSubpicTrack(90000, 720, 480); },
         "subp",
         "nmhd",
         "mp4s",
         false,
         false,
         none,
         {"esds"}},
        {"Text",
         [](MP4File& f, uint32_t ref) { return f.AddTextTrack(ref); },
         "text",
         "gmhd",
         "text",
         false,
         false,
         none,
         {}},
        {"Hint",
         [](MP4File& f, uint32_t ref) { return f.AddHintTrack(ref); },
         "hint",
         "hmhd",
         "rtp ",
         false,
         false,
         none,
         {"tims"}},
        {"Control",
         [](MP4File& f, uint32_t) { return f.AddCntlTrackDefault(600, 20, "href"); },
         "cntl",
         "nmhd",
         "href",
         false,
         false,
         20,
         {}},
        {"Href",
         [](MP4File& f, uint32_t) { return f.AddHrefTrack(600, 20, "http://example.com/"); },
         "cntl",
         "nmhd",
         "href",
         false,
         false,
         20,
         {"burl"}},
        {"Systems",
         [](MP4File& f, uint32_t) { return f.AddSystemsTrack("ocsm", 600); },
         "ocsm",
         "nmhd",
         "mp4s",
         false,
         true,
         none,
         {"esds"}},
    };
}

// A new file with an object-descriptor track and an H.264 track to refer to.
struct KindsFile {
    // Members are initialised in the order they are declared, and each later one uses an earlier
    // one: the path names the file and the file creates both tracks. Reordering them would use the
    // file before it exists.
    std::string path = scratchPath("kinds.mp4");
    std::unique_ptr<MP4File> file = createFile(path, 0, true);
    // Created before the other tracks, so that the kinds which register themselves with an
    // object-descriptor track find one.
    uint32_t od = file->AddODTrack();
    uint32_t ref = file->AddH264VideoTrack(12800, 512, 320, 240, 100, 0, 13, 3);
};

std::string handlerOf(const BoxTree& tree, const Box& trak) { return tree.handlerOf(trak); }

// Finds a track by the id in its 'tkhd', because the position in the file says nothing certain
// about the id. The result points into the tree and is valid as long as the tree is. It is null
// when no track has that id.
const Box* kindsTrakOf(const BoxTree& tree, uint32_t trackId) {
    for (const Box* trak : tree.findAll("moov.trak")) {
        const Box* tkhd = BoxTree::find(*trak, "tkhd");
        const Bytes p = tree.payload(*tkhd);
        // The id follows 4 bytes of version and flags and two times. Version 1 stores 8-byte
        // times, so the id is at 4 + 16 = 20. Version 0 stores 4-byte times, so it is at 4 + 8 =
        // 12.
        const size_t idAt = p[0] == 1 ? 4 + 16 : 4 + 8;
        if (kt::be32(p, idAt) == trackId) return trak;
    }
    return nullptr;
}

// Reads the track ids of one reference type, each a 32-bit big-endian number. A track without such
// a reference gives an empty list, so callers need no separate check.
std::vector<uint32_t> referenceList(const BoxTree& tree, const Box& trak, const std::string& type) {
    std::vector<uint32_t> ids;
    const Box* list = BoxTree::find(trak, "tref." + type);
    if (!list) return ids;
    const Bytes p = tree.payload(*list);
    // The bound is tested as i + 4 <= size and not as size - 4, which would wrap for a payload
    // shorter than 4 bytes.
    for (size_t i = 0; i + 4 <= p.size(); i += 4) ids.push_back(kt::be32(p, i));
    return ids;
}

class TrackKinds : public testing::TestWithParam<TrackKind> {};

// Runs in three stages: ask the open file, close it and walk its boxes, then open it again. The
// box walker does not use the library's parser, so a mistake shared by the library's writer and
// reader can still be found.
TEST_P(TrackKinds, MadeWithTheirEntryAndSettings) {
    const TrackKind& kind = GetParam();
    KindsFile f;
    // Each row gets its own file, so the tracks present are the two of KindsFile and the one under
    // test.
    const uint32_t id = kind.add(*f.file, f.ref);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(f.file->GetTrackFixedSampleDuration(id), kind.fixedDuration);
    EXPECT_STREQ(f.file->GetTrackMediaDataName(id), kind.entry);
    // The empty name atom is there until the close drops it for being empty.
    EXPECT_EQ(f.file->FindTrackAtom(id, "udta.name") != nullptr, kind.named);
    // Has to come before the walk, since the tree is read from the file on disk.
    f.file->Close();

    const BoxTree tree = BoxTree::fromFile(f.path);
    // Stops here when the structure is broken, because the lookups below would then mean little.
    // The first problem found is printed.
    ASSERT_TRUE(tree.sound()) << tree.problems()[0];
    const Box* trak = kindsTrakOf(tree, id);
    ASSERT_NE(trak, nullptr);
    EXPECT_EQ(handlerOf(tree, *trak), kind.handler);
    const Box* minf = BoxTree::find(*trak, "mdia.minf");
    ASSERT_NE(minf, nullptr);
    // The media header must be the first child of 'minf'. Using at() turns an empty 'minf' into an
    // exception, not a read out of bounds.
    EXPECT_EQ(minf->children.at(0).type, kind.mediaHeader);
    const Box* stsd = BoxTree::find(*minf, "stbl.stsd");
    // An ASSERT, since the next line takes the first entry and needs it to exist.
    ASSERT_EQ(stsd->children.size(), 1u);
    const Box& entry = stsd->children[0];
    EXPECT_EQ(entry.type, kind.entry);
    std::vector<std::string> children;
    for (const Box& c : entry.children) children.push_back(c.type);
    EXPECT_EQ(children, kind.entryChildren);

    const Box* odTrak = kindsTrakOf(tree, f.od);
    const std::vector<uint32_t> od = referenceList(tree, *odTrak, "mpod");
    // The id must be listed exactly once when the row expects it. Where the row expects no
    // listing, a count of 0 is what the test is after.
    EXPECT_EQ(std::count(od.begin(), od.end(), id) == 1, kind.listedInOd);

    // The library reads it back as a track of that type.
    auto back = openRead(f.path);
    EXPECT_STREQ(back->GetTrackType(id), kind.handler);
    EXPECT_STREQ(back->GetTrackMediaDataName(id), kind.entry);

    auto readOnly = openRead(f.path);
    // Runs the same call on a file opened for reading. The encrypted H.264 row can still look up
    // its reference atom there, because the ids are the same, so the error comes from the attempt
    // to add and not from the lookup.
    EXPECT_EQ(failureOf([&] { kind.add(*readOnly, f.ref); }), "operation not permitted in read mode");
}

// The last argument turns the row's name into the test's name. Google Test accepts letters, digits
// and underscores there and needs each name to be unique, hence Ac3 and not ac-3 in the table.
INSTANTIATE_TEST_SUITE_P(All, TrackKinds, testing::ValuesIn(trackKinds()),
                         [](const testing::TestParamInfo<TrackKind>& info) { return info.param.name; });

// ---- Fields of particular kinds ----------------------------------------------------------------------

TEST(TrackKindFields, AudioRatesAndVolume) {
    KindsFile f;
    const uint32_t aac = f.file->AddAudioTrack(48000, 1024, 0x40);
    const uint32_t ac3 = f.file->AddAC3AudioTrack(48000, 0, 8, 0, 7, 1, 14);
    const uint32_t amr = f.file->AddAmrAudioTrack(8000, 0x81FF, 0, 1, false);
    // The final false asks for no ISMACryp data, so the scheme arguments before it can be 0 and
    // the key address null.
    const uint32_t enca = f.file->AddEncAudioTrack(22050, 1024, 0x40, 0, 0, 0, 0, false, nullptr, false);
    // The 'mp4a' field is 16.16 fixed point, so the rate sits in the upper half: 48000 * 65536 =
    // 3145728000. That is above the signed 32-bit range, hence the unsigned literal. The fields of
    // the AC-3, AMR and encrypted entries checked below hold the plain rate.
    EXPECT_EQ(f.file->GetTrackIntegerProperty(aac, "mdia.minf.stbl.stsd.mp4a.timeScale"), 48000u << 16);
    EXPECT_EQ(f.file->GetTrackIntegerProperty(aac, "mdia.minf.stbl.stsd.mp4a.esds.decConfigDescr.streamType"), 5u);
    EXPECT_FLOAT_EQ(f.file->GetTrackFloatProperty(aac, "tkhd.volume"), 1.0f);
    EXPECT_EQ(f.file->GetTrackIntegerProperty(ac3, "mdia.minf.stbl.stsd.ac-3.samplingRate"), 48000u);
    EXPECT_EQ(f.file->GetTrackIntegerProperty(ac3, "mdia.minf.stbl.stsd.ac-3.dac3.acmod"), 7u);
    EXPECT_EQ(f.file->GetTrackIntegerProperty(ac3, "mdia.minf.stbl.stsd.ac-3.dac3.bit_rate_code"), 14u);
    EXPECT_EQ(f.file->GetTrackIntegerProperty(amr, "mdia.minf.stbl.stsd.samr.timeScale"), 8000u);
    EXPECT_EQ(f.file->GetTrackIntegerProperty(amr, "mdia.minf.stbl.stsd.samr.damr.modeSet"), 0x81FFu);
    EXPECT_EQ(f.file->GetTrackIntegerProperty(enca, "mdia.minf.stbl.stsd.enca.timeScale"), 22050u);
    EXPECT_EQ(f.file->FindTrackAtom(enca, "mdia.minf.stbl.stsd.enca.sinf.schm"),
              nullptr);  // no ISMACryp asked
    f.file->Close();

    // 5.1 at 48 kHz from 'dac3' (acmod 7, LFE on); stereo 48 kHz AAC; AMR.
    EXPECT_EQ(tool("ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate,channels "
                   "-of default=nw=1 " +
                   kt::quote(f.path)),
              "codec_name=aac\nsample_rate=48000\nchannels=2\n"
              "codec_name=ac3\nsample_rate=48000\nchannels=6\n"
              "codec_name=amr_nb\nsample_rate=8000\nchannels=1\n"
              "codec_name=aac\nsample_rate=22050\nchannels=2\n");
}

TEST(TrackKindFields, VideoSizesAndEncryptedEntries) {
    KindsFile f;
    const uint8_t sps[] = {0x67, 0x64, 0x00, 0x0D, 0xAC};
    const uint8_t pps[] = {0x68, 0xEB, 0xE3};
    // The parameter sets go in before the encrypted track is made, because that track takes its
    // configuration from this 'avcC'. The check for one picture parameter set further down depends
    // on this order.
    f.file->AddH264SequenceParameterSet(f.ref, sps, sizeof(sps));
    f.file->AddH264PictureParameterSet(f.ref, pps, sizeof(pps));

    const uint32_t encH264 = f.file->AddEncH264VideoTrack(
        12800, 512, 320, 240, f.file->FindTrackAtom(f.ref, "mdia.minf.stbl.stsd.avc1.avcC"), &kIsma);
    const uint32_t encMp4v = f.file->AddEncVideoTrack(90000, 3003, 640, 480, 0x20, &kIsma, "mp4v");
    const uint32_t h263 = f.file->AddH263VideoTrack(1000, 100, 176, 144, 10, 0, 48000, 64000);
    EXPECT_FLOAT_EQ(f.file->GetTrackFloatProperty(h263, "tkhd.width"), 176.0f);
    EXPECT_EQ(f.file->GetTrackIntegerProperty(h263, "mdia.minf.stbl.stsd.s263.height"), 144u);
    EXPECT_EQ(f.file->GetTrackIntegerProperty(encH264, "mdia.minf.stbl.stsd.encv.avcC.AVCProfileIndication"), 100u);
    EXPECT_EQ(f.file->GetTrackIntegerProperty(encH264, "mdia.minf.stbl.stsd.encv.avcC.numOfPictureParameterSets"), 1u);
    // Four characters of a type code and the closing zero.
    char format[5];
    ASSERT_TRUE(f.file->GetTrackMediaDataOriginalFormat(encH264, format, sizeof(format)));
    // The encrypted entry itself is called 'encv', so the original type has to be looked up in its
    // protection data. For H.264 that is "264b" and not "avc1", while the MPEG-4 track keeps its
    // own entry name.
    EXPECT_STREQ(format, "264b");
    ASSERT_TRUE(f.file->GetTrackMediaDataOriginalFormat(encMp4v, format, sizeof(format)));
    EXPECT_STREQ(format, "mp4v");
    EXPECT_STREQ(f.file->GetTrackStringProperty(encMp4v, "mdia.minf.stbl.stsd.encv.sinf.schi.iKMS.kms_URI"),
                 "http://kms.example/");
    EXPECT_EQ(f.file->GetTrackIntegerProperty(encMp4v, "mdia.minf.stbl.stsd.encv.sinf.schm.scheme_type"),
              ATOMID("iAEC"));
    EXPECT_EQ(f.file->GetTrackIntegerProperty(encMp4v, "mdia.minf.stbl.stsd.encv.sinf.schi.iSFM.IV-length"), 8u);
    EXPECT_EQ(f.file->GetTrackIntegerProperty(encMp4v, "mdia.minf.stbl.stsd.encv.sinf.schi.iSFM.selective-encryption"),
              1u);
    f.file->Close();

    // The 'd263' with its 'bitr' (the walker does not look inside 'd263').
    const BoxTree tree = BoxTree::fromFile(f.path);
    const Box* d263 = tree.find("moov.trak.mdia.minf.stbl.stsd.s263.d263");
    ASSERT_NE(d263, nullptr);
    const Bytes payload = tree.payload(*d263);
    // The box's own fields take 7 bytes. The nested 'bitr' takes 16: a 4-byte size, a 4-byte type
    // and two 32-bit rates.
    ASSERT_EQ(payload.size(), 7u + 16u);
    // The nested box is compared as raw bytes, its own size of 16 included. The two rates are the
    // last two arguments of AddH263VideoTrack, in the same order.
    EXPECT_EQ(Bytes(payload.begin() + 7, payload.end()),
              cat({u32s({16}), Bytes{'b', 'i', 't', 'r'}, u32s({48000, 64000})}));
}

TEST(TrackKindFields, SubtitleFontTableAndNoObjectDescriptor) {
    const std::string path = scratchPath("sub.mp4");
    auto file = createFile(path, 0, true);
    const uint32_t sub = file->AddSubtitleTrack(1000, 320, 60);
    EXPECT_EQ(file->GetTrackIntegerProperty(sub, "mdia.minf.stbl.stsd.tx3g.fontID"), 1u);
    EXPECT_EQ(file->GetTrackIntegerProperty(sub, "mdia.minf.stbl.stsd.tx3g.ftab.entryCount"), 1u);
    EXPECT_STREQ(file->GetTrackStringProperty(sub, "mdia.minf.stbl.stsd.tx3g.ftab.fontEntries[0].name"), "Arial");
    file->Close();

    const BoxTree tree = BoxTree::fromFile(path);
    const Box* ftab = tree.find("moov.trak.mdia.minf.stbl.stsd.tx3g.ftab");
    ASSERT_NE(ftab, nullptr);
    // One table entry as bytes: entry count 1 in two bytes, font id 1 in two bytes, then the name
    // with a count byte of 5.
    EXPECT_EQ(tree.payload(*ftab), (Bytes{0, 1, 0, 1, 5, 'A', 'r', 'i', 'a', 'l'}));
    const Box* iods = tree.find("moov.iods");
    ASSERT_NE(iods, nullptr);
    // Version and flags, then an initial object descriptor without ES ids.
    auto back = openRead(path);
    MP4Property* esIds = nullptr;
    ASSERT_TRUE(back->FindProperty("moov.iods.esIds", &esIds));
    // The subtitle track is the only one in the file and is not announced to the object
    // descriptor, so the list exists but is empty.
    EXPECT_EQ(esIds->GetCount(), 0u);
    EXPECT_EQ(tool("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + kt::quote(path)), "mov_text\n");
}

// Compares the ways to add a systems track. Names are mapped to track types, and a track is
// entered in the descriptor lists by the special scene call but not by the general one.
TEST(TrackKindFields, ObjectDescriptorAndSceneTracks) {
    const std::string path = scratchPath("systems.mp4");
    auto file = createFile(path, 0, true);
    const uint32_t od = file->AddODTrack();
    // A file can have one object-descriptor track. The second request throws and the first track
    // stays as it is.
    EXPECT_EQ(failureOf([&] { file->AddODTrack(); }), "object description track already exists");
    const uint32_t scene = file->AddSceneTrack();
    const uint32_t named = file->AddSystemsTrack("scene");
    const uint32_t other = file->AddSystemsTrack("abcd");
    // The word "scene" is translated to the type "sdsm", which brings stream type 3 with it. A
    // name with no translation is kept as given, like "abcd", and gets stream type 0x20.
    EXPECT_STREQ(file->GetTrackType(named), "sdsm");
    EXPECT_EQ(file->GetTrackIntegerProperty(named, "mdia.minf.stbl.stsd.mp4s.esds.decConfigDescr.streamType"), 3u);
    EXPECT_STREQ(file->GetTrackType(other), "abcd");
    EXPECT_EQ(file->GetTrackIntegerProperty(other, "mdia.minf.stbl.stsd.mp4s.esds.decConfigDescr.streamType"), 0x20u);
    EXPECT_EQ(file->GetTrackIntegerProperty(od, "mdia.minf.stbl.stsd.mp4s.esds.decConfigDescr.streamType"), 1u);
    EXPECT_EQ(MP4File::ConvertTrackTypeToStreamType("mjsm"), 9u);
    file->Close();

    const BoxTree tree = BoxTree::fromFile(path);
    // Just the track from AddSceneTrack is listed. The one made by AddSystemsTrack("scene") has
    // the same type but is absent, so the listing follows the call and not the type.
    EXPECT_EQ(referenceList(tree, *kindsTrakOf(tree, od), "mpod"), std::vector<uint32_t>{scene});
    auto back = openRead(path);
    std::vector<uint64_t> ids;
    // The loop has no upper bound of its own: it ends when the path for the next index is not
    // found, so the test also notices an extra entry.
    for (uint32_t i = 0;; i++) {
        MP4Property* p = nullptr;
        uint32_t index = 0;
        const std::string name = "moov.iods.esIds[" + std::to_string(i) + "].id";
        if (!back->FindProperty(name.c_str(), &p, &index)) break;
        // FindProperty returns the property that holds the column of ids and sets index to the row
        // named in the path, so the value must be fetched with that index.
        ids.push_back(static_cast<MP4IntegerProperty*>(p)->GetValue(index));
    }
    EXPECT_EQ(ids, (std::vector<uint64_t>{od, scene}));
}

TEST(TrackKindFields, HintTrackForAReferenceTrack) {
    KindsFile f;
    // A second video track with a time scale of 90000, where the one in KindsFile has 12800. The
    // hint track's scale can then be traced to the track passed in.
    const uint32_t ref = f.file->AddH264VideoTrack(90000, 3003, 640, 480, 100, 0, 30, 3);
    const uint32_t hint = f.file->AddHintTrack(ref);
    EXPECT_EQ(f.file->GetTrackTimeScale(hint), 90000u);
    // The type 'rtp ' is four characters long with a trailing space, and the space has to be part
    // of the path. The same holds for 'sdp '.
    EXPECT_EQ(f.file->GetTrackIntegerProperty(hint, "mdia.minf.stbl.stsd.rtp .tims.timeScale"), 90000u);
    EXPECT_EQ(failureOf([&] { f.file->AddHintTrack(77); }), "Track id 77 doesn't exist");
    f.file->Close();

    const BoxTree tree = BoxTree::fromFile(f.path);
    const Box* trak = kindsTrakOf(tree, hint);
    ASSERT_NE(trak, nullptr);
    // The link is stored on the hint track and points to the media track, not the other way round.
    EXPECT_EQ(referenceList(tree, *trak, "hint"), std::vector<uint32_t>{ref});
    const Box* tims = BoxTree::find(*trak, "mdia.minf.stbl.stsd.rtp .tims");
    ASSERT_NE(tims, nullptr);
    EXPECT_EQ(tree.payload(*tims), u32s({90000}));
    EXPECT_NE(BoxTree::find(*trak, "udta.hnti.sdp "), nullptr);
    const Box* hinf = BoxTree::find(*trak, "udta.hinf");
    ASSERT_NE(hinf, nullptr);
    EXPECT_EQ(hinf->children.size(), 12u);

    auto back = openRead(f.path);
    EXPECT_STREQ(back->GetTrackType(hint), "hint");
    // The text exists from the start and is empty, so the getter returns an empty string and not
    // null.
    EXPECT_STREQ(back->GetHintTrackSdp(hint), "");
}

// ---- Colour and pixel aspect -------------------------------------------------------------------------

TEST(TrackKindFields, ColourAndPixelAspectOnlyOnLoneAvc1AndMp4vEntries) {
    // Real frames, so that ffprobe reports what the boxes say.
    const std::string path = scratchPath("colr.mp4");
    auto src = openRead(kt::media::h264NoBFrames());
    // Created without the object-descriptor track that KindsFile adds, so nothing but the tracks
    // made below is in the file.
    auto file = createFile(path);
    const uint32_t video = file->AddH264VideoTrack(12800, 512, 320, 240, 66, 0xC0, 13, 3);
    {
        uint8_t** seq = nullptr;
        uint32_t* seqSizes = nullptr;
        uint8_t** pict = nullptr;
        uint32_t* pictSizes = nullptr;
        // Returns four arrays that the caller must free. Both pointer arrays end with a null
        // entry, which is how the loop below finds their length without a count.
        src->GetTrackH264SeqPictHeaders(1, &seq, &seqSizes, &pict, &pictSizes);
        // Takes the first set of each kind. The sizes come back as 32-bit numbers and are narrowed
        // to the 16 bits the call expects.
        file->AddH264SequenceParameterSet(video, seq[0], uint16_t(seqSizes[0]));
        file->AddH264PictureParameterSet(video, pict[0], uint16_t(pictSizes[0]));
        for (uint8_t** p : {seq, pict})
            for (uint32_t i = 0; p[i]; i++) std::free(p[i]);
        // The arrays go after the blocks they point to, since the loop still needs them to reach
        // those blocks. The size arrays hold plain numbers and are freed directly.
        std::free(seq);
        std::free(seqSizes);
        std::free(pict);
        std::free(pictSizes);
    }
    // Sample ids start at 1, not 0. CopySample is static and takes both files, so the source file
    // can stay open for reading alone.
    for (uint32_t s = 1; s <= 10; s++) MP4File::CopySample(src.get(), 1, s, file.get(), video, MP4_NO_DURATION);
    // The arguments are primaries, transfer and matrix. The transfer differs from the other two,
    // so a mix-up with it would change the ffprobe line at the end of the test.
    EXPECT_EQ(file->AddColr(video, 9, 16, 9), video);
    EXPECT_EQ(file->AddPixelAspectRatio(video, 4, 3), video);

    const uint32_t mp4v = file->AddMP4VideoTrack(90000, 3003, 640, 480, 0x20);
    file->AddColr(mp4v, 1, 1, 1);
    file->AddPixelAspectRatio(mp4v, 1, 1);

    const uint32_t audio = file->AddAudioTrack(48000, 1024, 0x40);
    // A track that cannot carry the box is no error: the call returns the id as it does on
    // success. That nothing was added shows later in the list of child types.
    EXPECT_EQ(file->AddColr(audio, 1, 1, 1), audio);
    EXPECT_EQ(file->AddPixelAspectRatio(audio, 1, 1), audio);

    const uint32_t twoEntries = file->AddH264VideoTrack(12800, 512, 320, 240, 66, 0xC0, 13, 3);
    // Gives the track a second sample entry, the state in which the call cannot tell which entry
    // is meant.
    file->AddChildAtom(file->FindTrackAtom(twoEntries, "mdia.minf.stbl.stsd"), "avc1");
    {
        // Opened just before the call and closed right after it, so the count of 1 covers this
        // call alone.
        LogCapture logs(MP4_LOG_ERROR);
        file->AddColr(twoEntries, 1, 1, 1);
        EXPECT_EQ(logs.count(MP4_LOG_ERROR, "has more than 1 child atoms in stsd"), 1u) << logs.all();
    }
    // An unknown track id does throw, unlike a track of an unsuitable kind or with two entries.
    EXPECT_EQ(failureOf([&] { file->AddColr(99, 1, 1, 1); }), "Track id 99 doesn't exist");
    file->Close();

    const BoxTree tree = BoxTree::fromFile(path);
    // Joins the children of all sample entries of a track into one list. That is why the track
    // with two entries shows 'avcC' twice, one from each entry, and no 'colr'.
    auto childTypes = [&](uint32_t id) {
        std::vector<std::string> out;
        for (const Box& entry : BoxTree::find(*kindsTrakOf(tree, id), "mdia.minf.stbl.stsd")->children)
            for (const Box& c : entry.children) out.push_back(c.type);
        return out;
    };
    // The two boxes come after the codec configuration in the order of the calls, 'colr' before
    // 'pasp'.
    EXPECT_EQ(childTypes(video), (std::vector<std::string>{"avcC", "colr", "pasp"}));
    EXPECT_EQ(childTypes(mp4v), (std::vector<std::string>{"esds", "colr", "pasp"}));
    EXPECT_EQ(childTypes(audio), (std::vector<std::string>{"esds"}));
    EXPECT_EQ(childTypes(twoEntries), (std::vector<std::string>{"avcC", "avcC"}));

    EXPECT_EQ(tool("ffprobe -v error -select_streams v:0 -show_entries "
                   "stream=sample_aspect_ratio,color_primaries,color_transfer,color_space -of csv=p=0 " +
                   kt::quote(path)),
              "4:3,bt2020nc,smpte2084,bt2020\n");  // ffprobe's order: space, transfer, primaries
}

}  // namespace
