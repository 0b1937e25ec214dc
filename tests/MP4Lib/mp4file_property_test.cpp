// Access to the fields of a file by dotted path: what the paths read agrees
// with ffprobe, the typed look-ups refuse what they cannot serve, and writing
// is refused on a file opened for reading.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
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

// H.264 video in English and AAC audio in French, 1 s.
std::string languagesFixture() {
    // The two streams get different languages, so a look-up that mixed up the tracks would show.
    // Video is the first input and comes out as stream 0, audio as stream 1.
    return kelvane::test::fixture("h264_aac_languages.mp4",
                                  "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=1 "
                                  "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 "
                                  "-c:v libx264 -pix_fmt yuv420p -c:a aac -ac 2 -shortest "
                                  "-metadata:s:v:0 language=eng -metadata:s:a:0 language=fra -f mp4 {out}");
}

// Splits tool output into its non-empty lines: "512,,\n\n" gives the single entry "512". Empty
// output gives an empty vector, which is why callers assert the size before they index.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // csv output may end a line with empty fields
        while (!line.empty() && line.back() == ',') line.pop_back();
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

// Asks ffprobe about one stream, chosen by its position in the file. The text comes back raw, with
// its line end, and the exit status is not looked at: a failed run shows as a mismatch in the
// caller's comparison.
std::string ffprobeStream(const std::string& path, int index, const std::string& entries) {
    return kelvane::test::run("ffprobe -v error -select_streams " + std::to_string(index) + " -show_entries " +
                              entries + " -of csv=p=0 " + kelvane::test::quote(path))
        .out;
}

// The expectation only records a failed look-up and goes on, hence the null check. The type is
// compared before the cast because static_cast would not notice a property of another class. An
// empty string stands for either failure.
std::string trackLanguageOf(MP4File& file, uint32_t trackId) {
    MP4Property* property = nullptr;
    EXPECT_TRUE(file.FindProperty(file.MakeTrackName(trackId, "mdia.mdhd.language"), &property));
    if (!property || property->GetType() != LanguageCodeProperty) return "";
    return bmff::enumLanguageCode.toString(static_cast<MP4LanguageCodeProperty*>(property)->GetValue());
}

}  // namespace

TEST(FileProperty, PathsReadWhatFfprobeReads) {
    const std::string path = languagesFixture();
    MP4File file;
    file.Read(path.c_str());
    ASSERT_EQ(file.GetNumberOfTracks(), 2u);

    // One number serves as ffprobe's stream index and as the file object's track index; both count
    // from 0, while the track id found from it is what the property calls take.
    for (int stream = 0; stream < 2; stream++) {
        SCOPED_TRACE("stream " + std::to_string(stream));
        const uint32_t trackId = file.FindTrackId(static_cast<uint16_t>(stream));

        // Time scale, sample count and language.
        const std::vector<std::string> info = lines(ffprobeStream(path, stream, "stream=time_base,nb_frames"));
        ASSERT_EQ(info.size(), 1u);
        // ffprobe prints the time base as a fraction and then the count, so a time scale of 12800
        // with 25 samples has to read "1/12800,25".
        EXPECT_EQ(info[0],
                  "1/" + std::to_string(file.GetTrackIntegerProperty(trackId, "mdia.mdhd.timeScale")) + "," +
                      std::to_string(file.GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsz.sampleCount")));
        // The line end is added because the tool's answer is compared unsplit.
        EXPECT_EQ(trackLanguageOf(file, trackId) + "\n", ffprobeStream(path, stream, "stream_tags=language"));

        // Every sample size, by its table index.
        const std::vector<std::string> sizes = lines(ffprobeStream(path, stream, "packet=size"));
        // Equal counts come first: the loop runs over ffprobe's sizes and uses the same index in
        // the file's table.
        ASSERT_EQ(sizes.size(), file.GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsz.sampleCount"));
        for (size_t i = 0; i < sizes.size(); i++) {
            // Table entries count from 0, sample ids from 1: the size of sample 1 is at
            // entries[0].
            const std::string entry = "mdia.minf.stbl.stsz.entries[" + std::to_string(i) + "].entrySize";
            // Stops at the first wrong entry, so a shifted table gives one message with its path
            // and not one for every sample.
            ASSERT_EQ(std::to_string(file.GetTrackIntegerProperty(trackId, entry.c_str())), sizes[i]) << entry;
        }
        // Without an index the path names entry 0.
        EXPECT_EQ(std::to_string(file.GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsz.entries.entrySize")),
                  sizes[0]);
    }

    EXPECT_STREQ(file.GetTrackStringProperty(1, "mdia.hdlr.handlerType"), "vide");
    EXPECT_STREQ(file.GetTrackType(2), "soun");
    EXPECT_FLOAT_EQ(file.GetTrackFloatProperty(1, "tkhd.width"), 320.0f);
    EXPECT_FLOAT_EQ(file.GetTrackFloatProperty(1, "tkhd.height"), 240.0f);
    // A path from the root takes the position of the 'trak', counted from 0: trak[1] is the audio
    // track that the calls by track id know as 2.
    EXPECT_FLOAT_EQ(file.GetFloatProperty("moov.trak[1].tkhd.volume"), 1.0f);

    // The AAC configuration and its object type.
    uint8_t* config = nullptr;
    uint32_t configSize = 0;
    // The call hands over a buffer that belongs to the caller, who returns it with MP4Free once
    // the bytes are compared.
    file.GetTrackESConfiguration(2, &config, &configSize);
    EXPECT_EQ(Bytes(config, config + configSize), probeStreams(path).at(1).extradata);
    MP4Free(config);
    EXPECT_EQ(file.GetTrackEsdsObjectTypeId(2), 0x40);
    // A six-bit field answers to the integer look-up.
    EXPECT_EQ(file.GetTrackIntegerProperty(2, "mdia.minf.stbl.stsd.mp4a.esds.decConfigDescr.streamType"), 5u);
}

TEST(FileProperty, ConfigurationOneBoxDeeperAndMissing) {
    // QuickTime keeps the 'esds' of AAC inside a 'wave' box of the entry.
    MP4File mov;
    mov.Read(media::quickTimeMov().c_str());
    // With a type given, the index counts only tracks of that type, so 0 is the first audio track
    // wherever it stands in the file.
    const uint32_t audio = mov.FindTrackId(0, "audio");
    uint8_t* config = nullptr;
    uint32_t configSize = 0;
    mov.GetTrackESConfiguration(audio, &config, &configSize);
    EXPECT_EQ(Bytes(config, config + configSize), probeStreams(media::quickTimeMov()).at(1).extradata);
    MP4Free(config);
    EXPECT_EQ(mov.GetTrackEsdsObjectTypeId(audio), 0x40);

    // An H.264 entry has no 'esds': the failure of the second path.
    MP4File mp4;
    mp4.Read(media::h264Aac().c_str());
    // The message has wildcards for the sample entry and for the box around 'esds', so it doesn't
    // depend on the codec's name.
    EXPECT_EQ(failureOf([&] { mp4.GetTrackESConfiguration(1, &config, &configSize); }),
              "no such property "
              "moov.trak[0].mdia.minf.stbl.stsd.*[0].*.esds.decConfigDescr.decSpecificInfo[0].info");
}

TEST(FileProperty, LookUpsRefuseWhatTheyCannotServe) {
    MP4File file;
    file.Read(media::h264Aac().c_str());

    // The call is wrapped in a function so that it throws inside failureOf and not while the table
    // is being built.
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    // The number closing a mismatch message is the type the property has, not the one asked for:
    // timeScale answers 3 to the float and to the bytes look-up. One file object serves every row,
    // so a refused call must leave it usable for the next.
    const Case cases[] = {
        {[&] { file.GetIntegerProperty("moov.trak[0].mdia.hdlr.handlerType"); },
         "type mismatch - property moov.trak[0].mdia.hdlr.handlerType type 6"},
        {[&] { file.GetFloatProperty("moov.mvhd.timeScale"); }, "type mismatch - property moov.mvhd.timeScale type 3"},
        {[&] { file.GetStringProperty("moov.trak[0].tkhd.width"); },
         "type mismatch - property moov.trak[0].tkhd.width type 5"},
        {[&] {
             // The bytes look-up words its failures in its own way: a dash before the type here,
             // and none before the path when the property is missing.
             uint8_t* b;
             uint32_t n;
             file.GetBytesProperty("moov.mvhd.timeScale", &b, &n);
         },
         "type mismatch - property moov.mvhd.timeScale - type 3"},
        {[&] { file.GetIntegerProperty("moov.trak[0].mdia.mdhd.language"); },
         "type mismatch - property moov.trak[0].mdia.mdhd.language type 10"},
        {[&] { file.GetIntegerProperty("moov.nothing"); }, "no such property - moov.nothing"},
        {[&] { file.GetFloatProperty("moov.nothing"); }, "no such property - moov.nothing"},
        {[&] { file.GetStringProperty("moov.nothing"); }, "no such property - moov.nothing"},
        {[&] {
             uint8_t* b;
             uint32_t n;
             file.GetBytesProperty("moov.nothing", &b, &n);
         },
         "no such property moov.nothing"},
        // An index past the entries is no entry at all.
        {[&] { file.GetIntegerProperty("moov.trak[0].mdia.minf.stbl.stts.entries[999].sampleDelta"); },
         "no such property - moov.trak[0].mdia.minf.stbl.stts.entries[999].sampleDelta"},
        {[&] { file.GetAudioProfileLevel(); }, "no such property - moov.iods.audioProfileLevelId"},
        {[&] { file.GetSessionSdp(); }, "no such property - moov.udta.hnti.rtp .sdpText"},
        // Writing is refused first, whether the path exists or not.
        {[&] { file.SetIntegerProperty("moov.nothing", 1); }, "operation not permitted in read mode"},
        {[&] { file.SetStringProperty("moov.trak[0].mdia.hdlr.handlerType", "soun"); },
         "operation not permitted in read mode"},
        {[&] { file.SetAudioProfileLevel(1); }, "operation not permitted in read mode"},
        // The track id is checked before anything else.
        {[&] { file.SetTrackIntegerProperty(9, "tkhd.flags", 1); }, "Track id 9 doesn't exist"},
        {[&] { file.GetTrackFloatProperty(0, "tkhd.width"); }, "Track id 0 doesn't exist"},
    };
    // An expectation, not an assertion, so one wrong row doesn't hide the rows after it. The
    // compared message names the path or the refusal.
    for (const Case& c : cases) EXPECT_EQ(failureOf(c.call), c.message);

    MP4Property* property = nullptr;
    // Starts at a value that no look-up here returns, so the 0 below proves that a failed look-up
    // resets the index.
    uint32_t index = 7;
    EXPECT_FALSE(file.FindProperty("moov.nothing", &property, &index));
    EXPECT_EQ(index, 0u);
    // Of the two indexes in the path, the one handed back is the last: 1 from entries[1], not 0
    // from trak[0].
    EXPECT_TRUE(file.FindProperty("moov.trak[0].mdia.minf.stbl.stsz.entries[1].entrySize", &property, &index));
    EXPECT_EQ(index, 1u);
}

TEST(FileProperty, SettersChangeTheFile) {
    const std::string path = scratchCopy(media::h264Aac());
    {
        MP4File file;
        ASSERT_TRUE(file.Modify(path.c_str()));
        // A marker that is compared but never dereferenced: a track without a name must leave the
        // caller's pointer as it was.
        char* name = reinterpret_cast<char*>(1);
        EXPECT_FALSE(file.GetTrackName(1, &name));
        EXPECT_EQ(name, reinterpret_cast<char*>(1));

        file.SetTrackFloatProperty(2, "tkhd.volume", 0.5f);
        // The layer is a signed field set through the integer setter. Reading it back takes the
        // cast to int16_t below, which turns 0xFFFF into -1.
        file.SetTrackIntegerProperty(1, "tkhd.layer", -1);
        // Well past the ids of the two tracks, so reading 9 later shows that closing kept the
        // value and didn't work out a new one.
        file.SetIntegerProperty("moov.mvhd.nextTrackId", 9);
        file.SetTrackStringProperty(2, "mdia.hdlr.name", "Kelvane Audio");
        // The name box has to exist before its value can be set. MakeTrackName without a path
        // gives the prefix of the track itself, moov.trak[0].
        file.AddDescendantAtoms(file.MakeTrackName(1, nullptr), "udta.name");
        // Four bytes without a terminating zero; GetTrackName must still return a terminated
        // string.
        file.SetTrackBytesProperty(1, "udta.name.value", reinterpret_cast<const uint8_t*>("Main"), 4);
        ASSERT_TRUE(file.GetTrackName(1, &name));
        EXPECT_STREQ(name, "Main");
        MP4Free(name);
        // Closing writes the changes; the second object below sees only what reached the disk.
        file.Close();
    }
    MP4File file;
    file.Read(path.c_str());
    EXPECT_FLOAT_EQ(file.GetTrackFloatProperty(2, "tkhd.volume"), 0.5f);
    EXPECT_EQ(static_cast<int16_t>(file.GetTrackIntegerProperty(1, "tkhd.layer")), -1);
    EXPECT_EQ(file.GetIntegerProperty("moov.mvhd.nextTrackId"), 9u);
    EXPECT_STREQ(file.GetTrackStringProperty(2, "mdia.hdlr.name"), "Kelvane Audio");
    char* name = nullptr;
    ASSERT_TRUE(file.GetTrackName(1, &name));
    EXPECT_STREQ(name, "Main");
    MP4Free(name);
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    file.GetTrackBytesProperty(1, "udta.name.value", &bytes, &size);
    // Built from pointer and size, since the stored value has no terminator.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "Main");
    MP4Free(bytes);
    // None of the changed fields may alter what the probe reports about the streams.
    EXPECT_EQ(probe(path), probe(media::h264Aac()));
}

TEST(FileProperty, ProfileLevelsAndUnsetStrings) {
    const std::string path = kelvane::test::scratchDir() + "/iods.mp4";
    {
        MP4File file;
        file.Create(path.c_str(), 0, true, true);
        // Five different values, so a setter that wrote into a neighbour's field would be caught
        // on reading.
        file.SetAudioProfileLevel(0x29);
        file.SetVideoProfileLevel(0x7F);
        file.SetODProfileLevel(0x10);
        file.SetSceneProfileLevel(0x11);
        file.SetGraphicsProfileLevel(0x12);
        const uint32_t trackId = file.AddTrack("audio", 44100);
        // A data reference to this file has no location.
        EXPECT_EQ(file.GetTrackStringProperty(trackId, "mdia.minf.dinf.dref.url .location"), nullptr);
        file.Close();
    }
    MP4File file;
    file.Read(path.c_str());
    EXPECT_EQ(file.GetAudioProfileLevel(), 0x29);
    EXPECT_EQ(file.GetVideoProfileLevel(), 0x7F);
    EXPECT_EQ(file.GetODProfileLevel(), 0x10);
    EXPECT_EQ(file.GetSceneProfileLevel(), 0x11);
    EXPECT_EQ(file.GetGraphicsProfileLevel(), 0x12);
}
