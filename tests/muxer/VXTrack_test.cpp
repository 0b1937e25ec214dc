// The track model's base over real files: what a track read from a HandBrake
// .m4v carries, which edits are recorded, and what a write through MP4Modify
// stores as ffprobe reads it; names and languages from hostile files stay
// bounded, valid UTF-8.
#include "VXTrack.h"

#include "QXLanguages.h"
#include "VXAudioTrack.h"
#include "VXClosedCaptionTrack.h"
#include "VXSubtitleTrack.h"
#include "VXVideoTrack.h"
#include "fileHandle.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "trackUtilities.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace kelvane::muxer;
using namespace kelvane::test;

namespace {

// The streams ffprobe sees, by index (one per track in track order here).
ProbedStream probedStream(const std::string& path, std::size_t index) {
    // ASSERT macros need a function returning void, so a bad index is reported by the non-fatal
    // EXPECT_LT and an empty ProbedStream is returned. The calling test then fails its own
    // comparisons instead of reading past the end of the vector.
    const auto streams = probeStreams(path);
    EXPECT_LT(index, streams.size()) << path;
    return index < streams.size() ? streams[index] : ProbedStream{};
}

TEST(VXTrackRead, AHandBrakeFileGivesEachTrackItsKindAndFields) {
    const std::string path = media::handBrake();
    Handle h = readHandle(path);
    ASSERT_TRUE(h);
    const MP4TrackNumber videoId = trackOf(h.get(), "vide"), audioId = trackOf(h.get(), "soun");

    auto video = trackOfFile(path, videoId, h.get());
    auto audio = trackOfFile(path, audioId, h.get());
    ASSERT_TRUE(isPlainVideoTrack(*video));
    ASSERT_EQ(typeid(*audio), typeid(VXAudioTrack));

    // Track ids start at 1 and ffprobe's stream indexes at 0, hence the minus one. The pairing
    // holds while the ids run 1, 2 in file order; a fixture with a gap in its ids would match a
    // track with the wrong stream.
    const ProbedStream v = probedStream(path, videoId - 1), a = probedStream(path, audioId - 1);
    // Reading must leave no key in updatedProperties: a muxed track writes the keys recorded
    // there, so one left behind by the constructor would turn an untouched value into an edit.
    for (VXTrack* t : {video.get(), audio.get()}) {
        EXPECT_EQ(t->sourceURL(), path);
        EXPECT_TRUE(t->muxed());
        EXPECT_FALSE(t->isEdited());
        EXPECT_TRUE(t->updatedProperties().empty());
        EXPECT_TRUE(t->enabled());
        EXPECT_EQ(t->dataLength(), getTrackSize(h.get(), t->id()));
        // Durations are in milliseconds. The slack of 100 is there because sound and picture
        // frames differ in length, so neither track has to end at exactly two seconds.
        EXPECT_NEAR(double(t->duration()), 2000.0, 100.0);
    }
    EXPECT_EQ(video->id(), videoId);
    EXPECT_EQ(video->format(), "H.264");
    EXPECT_EQ(video->name(), "Video Track");  // HandBrake names no track
    EXPECT_EQ(video->timescale(), v.denominator("time_base"));
    EXPECT_EQ(audio->format(), "AAC");
    EXPECT_EQ(audio->timescale(), a.denominator("time_base"));
    // ffprobe reports a language code while the model keeps the English name, so the code goes
    // through the language table before the two are compared.
    EXPECT_EQ(audio->language(), lang_for_code2(a["TAG:language"])->eng_name);
    EXPECT_EQ(audio->alternate_group(), 1u);  // HandBrake groups its sound tracks

    // The unchecked casts here and below rely on the two exact-class ASSERTs above, which end the
    // test before a track of another class could get this far.
    auto& videoTrack = static_cast<VXVideoTrack&>(*video);
    EXPECT_EQ(videoTrack.width, v.number("width"));
    EXPECT_EQ(videoTrack.height, v.number("height"));
    EXPECT_EQ(static_cast<VXAudioTrack&>(*audio).channels, a.number("channels"));
}

TEST(VXTrackRead, KindsByHandlerType) {
    const struct {
        std::string file;
        const char* handler;
        // A type_info cannot be copied, so the row holds a reference; the object typeid refers to
        // lives until the program ends.
        const std::type_info& kind;
        const char* format;
        const char* language;
    } cases[] = {
        {media::movText(), "sbtl", typeid(VXSubtitleTrack), "3GPP Text", "English"},
        {media::captionsMov(), "clcp", typeid(VXClosedCaptionTrack), "CEA-608", nullptr},
        {media::chapters(), "text", typeid(VXTrack), "Text", nullptr},
        {media::ac3Mp4(), "soun", typeid(VXAudioTrack), "AC-3", nullptr},
    };
    for (const auto& c : cases) {
        Handle h = readHandle(c.file);
        ASSERT_TRUE(h);
        const MP4TrackNumber id = trackOf(h.get(), c.handler);
        ASSERT_NE(id, MP4_NO_TRACK) << c.handler;
        auto track = trackOfFile(c.file, id, h.get());
        // typeid on the dereferenced pointer gives the run-time class, so a subclass would not
        // pass for its base. That matters for the chapter text row, which expects VXTrack itself.
        EXPECT_EQ(typeid(*track), c.kind) << c.handler;
        EXPECT_FALSE(isPlainVideoTrack(*track)) << c.handler;
        EXPECT_EQ(track->format(), c.format) << c.handler;
        // A null language means the row makes no claim about it.
        if (c.language) {
            EXPECT_EQ(track->language(), c.language) << c.handler;
        }
    }
}

TEST(VXTrackModel, DefaultsOfEachKind) {
    const struct {
        std::unique_ptr<VXTrack> track;
        const char* name;
        const char* language;
        const char* format;
    } cases[] = {
        {std::make_unique<VXTrack>(), "Unknown Track", "", ""},
        {std::make_unique<VXVideoTrack>(), "Video Track", "Unknown", ""},
        {std::make_unique<VXAudioTrack>(), "Sound Track", "Unknown", ""},
        {std::make_unique<VXSubtitleTrack>(), "Subtitle Track", "Unknown", "3GPP Text"},
        {std::make_unique<VXClosedCaptionTrack>(), "Closed Caption Track", "Unknown", "CEA-608"},
    };
    // The rows own their tracks through unique_ptr and cannot be copied, so the loop has to take
    // them by reference.
    for (const auto& c : cases) {
        EXPECT_EQ(c.track->name(), c.name);
        EXPECT_EQ(c.track->language(), c.language) << c.name;
        EXPECT_EQ(c.track->format(), c.format) << c.name;
        EXPECT_TRUE(c.track->enabled()) << c.name;
        EXPECT_FALSE(c.track->isEdited()) << c.name;
        EXPECT_FALSE(c.track->muxed()) << c.name;
        EXPECT_EQ(c.track->id(), 0u) << c.name;
    }
    VXAudioTrack audio;
    EXPECT_EQ(audio.volume(), 1.0f);
    EXPECT_EQ(audio.mixdownType, "QXDolbyPlIIMixdown");
    VXVideoTrack video;
    EXPECT_EQ(video.hSpacing(), 1u);
    EXPECT_EQ(video.vSpacing(), 1u);
}

TEST(VXTrackModel, EditingSettersRecordTheirKeysAndPlainFieldsDoNot) {
    VXTrack track;
    track.setId(4);
    track.setFormat("AAC");
    track.setNeedConversion(true);
    EXPECT_FALSE(track.isEdited());
    EXPECT_TRUE(track.updatedProperties().empty());

    track.setName("Commentary");
    track.setLanguage("French");
    track.setEnabled(false);
    track.setAlternate_group(2);
    track.setStartOffset(-250);
    EXPECT_TRUE(track.isEdited());
    // The whole set is compared, so a setter that recorded an extra key would fail here just as
    // one that forgot its own. The order of the calls does not matter, since std::set sorts its
    // keys.
    EXPECT_EQ(track.updatedProperties(),
              (std::set<std::string>{"name", "language", "enabled", "alternate_group", "start_offset"}));
    EXPECT_EQ(track.startOffset(), -250);

    VXAudioTrack audio;
    audio.setVolume(0.5f);
    audio.setFallbackTrackId(1);
    audio.setFollowsTrackId(2);
    // The recorded key need not match the setter's name: setFallbackTrackId records "fallback" and
    // setFollowsTrackId "follows". Code that looks for an edit has to use these strings.
    EXPECT_EQ(audio.updatedProperties(), (std::set<std::string>{"volume", "fallback", "follows"}));
    VXSubtitleTrack subtitle;
    subtitle.setHSpacing(4);
    subtitle.setVSpacing(3);
    subtitle.setForcedTrackId(5);
    EXPECT_EQ(subtitle.updatedProperties(), (std::set<std::string>{"hSpacing", "vSpacing", "forced"}));
}

TEST(VXTrackText, TimeStringAndDescriptions) {
    VXAudioTrack audio;
    audio.setId(2);
    audio.setName("Commentary");
    audio.setFormat("AAC");
    audio.channels = 6;
    audio.setDuration(3723450);     // 1:02:03.45
    audio.setDataLength(46543125);  // 12.5 bytes a millisecond: 96 kbit/s in whole numbers
    // 3723450 ms is 3600000 + 120000 + 3000 + 450, so 1 h, 2 min, 3 s and 450 ms. The last field
    // counts hundredths of a second, which makes 450 ms read as 45.
    EXPECT_EQ(audio.timeString(), "1:02:03:45");
    EXPECT_EQ(audio.formatSummary(), "AAC, 6 ch");
    // The rate follows from 46543125 / 3723450 = 12.5, cut to 12 whole bytes a millisecond and
    // then multiplied by 8 bits to give 96. Multiplying before dividing would give 100 and change
    // this text.
    EXPECT_EQ(audio.description(), "Track: 2, Commentary, 1:02:03:45, 96 kbit/s, AAC, 6 ch");

    VXVideoTrack video;
    video.setId(1);
    video.setFormat("H.264");
    video.width = 1920;
    video.height = 1080;
    // The frame size is missing from the summary and appears only in the description below,
    // whereas a sound track's summary already has its channel count.
    EXPECT_EQ(video.formatSummary(), "H.264");
    // No duration: no rate rather than a division by zero.
    EXPECT_EQ(video.description(), "Track: 1, Video Track, 0:00:00:00, 0 kbit/s, H.264, 1920 x 1080");
}

TEST(VXTrackWrite, WithoutFileOrIdNothingIsWritten) {
    const std::string path = scratchCopy(media::h264Aac(), "noid.mp4");
    VXTrack track;
    track.setName("Commentary");
    std::optional<VXError> error;
    EXPECT_FALSE(track.writeToFile(nullptr, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, "Failed to modify track");
    EXPECT_EQ(error->code, VXError::trackCode);
    EXPECT_FALSE(error->suggestion);
    {
        Handle h = modifyHandle(path);
        // Cleared so that the check after the next call proves that this call set the error, not
        // the one before it.
        error.reset();
        EXPECT_FALSE(track.writeToFile(h.get(), &error));  // Id 0
        EXPECT_TRUE(error);
        EXPECT_FALSE(track.writeToFile(h.get(), nullptr));  // no error asked for
        VXAudioTrack audio;
        EXPECT_FALSE(audio.writeToFile(h.get(), nullptr));
        VXVideoTrack video;
        EXPECT_FALSE(video.writeToFile(nullptr, nullptr));
    }
    Handle h = readHandle(path);
    char* name = nullptr;
    // None of the refused writes may have touched the file: both tracks must still have no name
    // and an undetermined language, although the model held the name "Commentary".
    for (MP4TrackNumber id : {1, 2}) {
        EXPECT_FALSE(MP4GetTrackName(h.get(), id, &name));
        EXPECT_EQ(probedStream(path, id - 1)["TAG:language"], "und");
    }
}

TEST(VXTrackWrite, EditedPropertiesShowInFfprobe) {
    const std::string path = scratchCopy(media::h264Aac(), "edited.mp4");
    {
        // The handle lives in its own scope so that it is gone before ffprobe and the reading
        // handle open the same file. The other write tests in this file follow the same order.
        Handle h = modifyHandle(path);
        auto audio = trackOfFile(path, trackOf(h.get(), "soun"), h.get());
        audio->setName("Commentary");
        audio->setLanguage("French");
        audio->setEnabled(false);
        audio->setAlternate_group(3);
        audio->setStartOffset(500);
        // The track is held by a base pointer here, so this also shows that writeToFile works when
        // the caller does not know the concrete class.
        ASSERT_TRUE(audio->writeToFile(h.get(), nullptr));
    }
    const ProbedStream a = probedStream(path, 1);
    EXPECT_EQ(a["TAG:language"], "fra");
    EXPECT_EQ(a["DISPOSITION:default"], "0");
    // The offset was set as 500 milliseconds and ffprobe prints seconds, hence 0.500000.
    EXPECT_EQ(streamField(path, "start_time", "a:0"), "0.500000");
    // A second reader confirms the name, which is not checked through ffprobe here. It prints the
    // two-letter language code, so French is "fr" where ffprobe gives "fra".
    EXPECT_EQ(tool("mediainfo --Inform='Audio;%Language%|%Title%|%Default%' " + quote(path)), "fr|Commentary|No\n");

    Handle h = readHandle(path);
    // Reading through a new handle and a new object makes the values come from the file and not
    // from the model that wrote them.
    VXAudioTrack reread(path, trackOf(h.get(), "soun"), h.get());
    EXPECT_EQ(reread.name(), "Commentary");
    EXPECT_EQ(reread.language(), "French");
    EXPECT_FALSE(reread.enabled());
    EXPECT_EQ(reread.alternate_group(), 3u);
    EXPECT_EQ(reread.startOffset(), 500);
    EXPECT_EQ(decodeErrors(path), "");
}

TEST(VXTrackWrite, AMuxedTrackWritesOnlyItsEditedKeys) {
    const std::string path = scratchCopy(media::movText(), "keys.mp4");
    {
        Handle h = modifyHandle(path);
        const MP4TrackNumber id = trackOf(h.get(), "soun");
        // The model has to be built before the two direct changes below, so that it still holds
        // the old language and enabled state. If the write stored all its fields, those old values
        // would overwrite the changes and the checks on ffprobe's output would fail.
        VXAudioTrack audio(path, id, h.get());
        ASSERT_TRUE(MP4SetTrackLanguage(h.get(), id, "deu"));  // changed behind the model's back
        // Bit 0 of the track header flags means enabled. The value 2 leaves it clear, which
        // ffprobe reports as a default disposition of 0.
        ASSERT_TRUE(MP4SetTrackIntegerProperty(h.get(), id, "tkhd.flags", 2));
        audio.setName("Stereo");
        ASSERT_TRUE(audio.writeToFile(h.get(), nullptr));
    }
    const ProbedStream a = probedStream(path, 1);
    EXPECT_EQ(a["TAG:language"], "deu");
    EXPECT_EQ(a["DISPOSITION:default"], "0");
    Handle h = readHandle(path);
    EXPECT_EQ(getTrackName(h.get(), trackOf(h.get(), "soun")), "Stereo");
}

TEST(VXTrackWrite, ANewTrackWritesEverythingButDefaultNamesAndUnknownLanguages) {
    const struct {
        const char* name;
        const char* language;
        const char* storedName;  // null: none stored
        const char* code;
    } cases[] = {
        {"Sound Track", "French", nullptr, "fra"},
        {"Chapter Track", "English", nullptr, "eng"},
        {"Director's Café", "Klingonish", "Director's Café", "und"},
        {"日本語", "Japanese", nullptr, "jpn"},  // no Mac OS Roman form
    };
    for (const auto& c : cases) {
        const std::string path = scratchCopy(media::h264Aac(), "new.mp4");
        {
            Handle h = modifyHandle(path);
            // Built without a file, the track is not muxed, which makes the write store its fields
            // as a new track's.
            VXAudioTrack audio;
            audio.setName(c.name);
            audio.setLanguage(c.language);
            audio.setAlternate_group(1);
            audio.setEnabled(true);
            // The id is that of a sound track the copy already holds. The track is new to the
            // model alone, and the write needs a file and a non-zero id to have a target.
            audio.setId(trackOf(h.get(), "soun"));
            ASSERT_TRUE(audio.writeToFile(h.get(), nullptr)) << c.name;
        }
        Handle h = readHandle(path);
        char* stored = nullptr;
        const bool hasName = MP4GetTrackName(h.get(), trackOf(h.get(), "soun"), &stored);
        EXPECT_EQ(hasName, c.storedName != nullptr) << c.name;
        if (hasName) {
            // The file holds the name as Mac OS Roman bytes, with é as the single byte 8E, so it
            // is converted before being compared with the UTF-8 literal.
            EXPECT_EQ(macRomanToUtf8(stored), c.storedName);
        }
        // On success MP4GetTrackName hands over a buffer that the caller must release.
        MP4Free(stored);
        EXPECT_EQ(probedStream(path, 1)["TAG:language"], c.code) << c.name;
    }
}

TEST(VXTrackRead, HostileNamesAndLanguagesStayBoundedValidUtf8) {
    const std::string path = scratchCopy(media::h264Aac(), "hostile.mp4");
    {
        Handle h = modifyHandle(path);
        std::string huge(100000, '\xFF');  // no UTF-8 at all, far longer than any name
        huge[3] = '\xC3';
        ASSERT_TRUE(MP4SetTrackName(h.get(), 1, huge.c_str()));
    }
    {
        // The sound track's language field made of letters outside a-z.
        const auto bytes = readFile(path);
        const std::string text(bytes.begin(), bytes.end());
        // The search starts again past the first match to reach the second mdhd, that of track 2.
        // The position found is that of the four-letter type, so the atom itself starts four bytes
        // earlier, at its size field.
        const auto mdhd = text.find("mdhd", text.find("mdhd") + 4);
        ASSERT_NE(mdhd, std::string::npos);
        ASSERT_EQ(bytes[mdhd + 4], 0);  // version 0: the language follows five 32-bit fields
        // From the atom's start, 4 bytes of size, 4 of type and 5 x 4 of fields put the language
        // at offset 28. Its upper half, 7FFF, packs three 5-bit letters of value 31; each is
        // stored less 0x60, so each decodes to 7F, just beyond 'z' at 7A.
        patch32(path, mdhd - 4 + 28, 0x7FFF0000);
    }
    Handle h = readHandle(path);
    VXTrack video(path, 1, h.get()), audio(path, 2, h.get());
    // One Mac OS Roman byte can take up to three bytes in UTF-8, as the bullet does with E2 80 A2.
    // A name limited in stored bytes can therefore grow threefold once converted.
    EXPECT_LE(video.name().size(), 3 * maxTrackNameBytes);
    EXPECT_FALSE(video.name().empty());
    EXPECT_TRUE(utf8ToMacRoman(video.name()));  // valid UTF-8 of Mac OS Roman characters
    EXPECT_EQ(audio.language(), "Unknown");
}

TEST(VXTrackText, MacRomanRoundTripAndRefusals) {
    EXPECT_EQ(utf8ToMacRoman("Caf\xC3\xA9 \xE2\x80\xA2"), std::string("Caf\x8E \xA5"));
    // The three characters take two, three and three bytes in UTF-8 and one each in Mac OS Roman.
    // The last is U+F8FF, a private-use code point that Apple's mapping assigns to its logo.
    EXPECT_EQ(macRomanToUtf8(*utf8ToMacRoman("\xC3\x84\xE2\x84\xA2\xEF\xA3\xBF")), "\xC3\x84\xE2\x84\xA2\xEF\xA3\xBF");
    // Two kinds of refusal are mixed here. E6 97 A5 and F0 9F 98 80 are valid UTF-8 without a Mac
    // OS Roman form; a lone C3, FF and a stray 80 are not UTF-8. In "a\x80" the first letter could
    // be converted, yet the string is refused as a whole and not shortened.
    for (const char* bad : {"\xE6\x97\xA5", "\xC3", "\xFF", "a\x80", "\xF0\x9F\x98\x80"})
        EXPECT_FALSE(utf8ToMacRoman(bad)) << bad;
}

}  // namespace
