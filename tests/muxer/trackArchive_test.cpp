// Keyed archives of the track kinds: every kind read from real files and then
// edited comes back as the same class with the same fields; the keys and
// versions are those older archives use (a version-1 archive has no data
// length); damaged and hostile archives give an error naming what is wrong.
#include "VXAudioTrack.h"
#include "VXChapterTrack.h"
#include "VXClosedCaptionTrack.h"
#include "VXFile.h"
#include "VXSubtitleTrack.h"
#include "VXVideoTrack.h"
#include "fileHandle.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cmath>
#include <functional>
#include <set>
#include <typeinfo>

using namespace kelvane::muxer;
using namespace kelvane::test;

namespace {

// The tracks of a file with video, audio and a text subtitle, and of one with
// chapters, each edited where it has something to edit.
std::vector<std::shared_ptr<VXTrack>> editedTracks() {
    std::vector<std::shared_ptr<VXTrack>> out;
    for (const std::string& source : {media::movText(), media::chapters()}) {
        // The handle lasts for one pass of this loop, so the tracks collected in out live on after
        // it, and the edits below and the archives made later work from the track objects alone.
        Handle h = readHandle(source);
        for (auto& track : tracksOfFile(source, h.get())) out.push_back(std::move(track));
    }
    for (const auto& track : out) {
        // The three escaped bytes are an en dash in UTF-8, so the name also checks that text
        // beyond ASCII survives the XML.
        track->setName("Named \xE2\x80\x93 " + track->format());
        track->setStartOffset(-1234);
        // This is 4294967297, two more than 32 bits can hold; a length cut to 32 bits would come
        // back as 1.
        track->setDataLength(0x1'0000'0001ull);
        if (auto* audio = dynamic_cast<VXAudioTrack*>(track.get())) {
            // 0.25, like 320.5 below, has an exact binary form, so the restored value can be
            // compared with plain equality.
            audio->setVolume(0.25f);
            audio->setFallbackTrackId(7);
            audio->setFollowsTrackId(9);
            audio->mixdownType = "QXStereoMixdown";
            audio->sourceDecoder = "pcm_s24le";
        }
        if (auto* video = dynamic_cast<VXVideoTrack*>(track.get())) {
            video->setHSpacing(4);
            video->setVSpacing(3);
            video->trackWidth = 320.5f;
            video->newProfile = 77;
            // newProfile is a plain field, so its edit has to be recorded by hand. A setter can do
            // this itself: setStartOffset leaves the "start_offset" entry that the key test below
            // looks for.
            video->markUpdated("profile");
        }
        if (auto* subtitle = dynamic_cast<VXSubtitleTrack*>(track.get())) {
            subtitle->verticalPlacement = true;
            subtitle->allSamplesAreForced = true;
            subtitle->setForcedTrackId(5);
        }
        // The title holds characters that XML reserves, so it comes back intact only if the
        // archive escapes them.
        if (auto* chapters = dynamic_cast<VXChapterTrack*>(track.get())) chapters->addChapter("<&> Added", 500);
    }
    return out;
}

// Root stays null when the bytes are no property list. The caller owns the tree that is returned
// and has to free it, which xmlOf does for edited.
plist_t parse(const std::string& xml) {
    plist_t root = nullptr;
    plist_from_memory(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    return root;
}

// Takes over root and frees it, so the caller must not touch the tree afterwards. The text is
// copied into a string first because the buffer belongs to libplist and goes back through
// plist_to_xml_free.
std::string xmlOf(plist_t root) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    std::string out(xml, length);
    plist_to_xml_free(xml);
    plist_free(root);
    return out;
}

// The archive of `track` changed by `change`.
std::string edited(const VXTrack& track, const std::function<void(plist_t)>& change) {
    // The change works in place on a freshly parsed tree, so the track stays as it was and each
    // call starts from an undamaged archive.
    plist_t root = parse(track.archive());
    change(root);
    return xmlOf(root);
}

// Each track goes through archive and fromArchive. The result is checked by dynamic class, by
// archive text and then field by field.
TEST(TrackArchive, EveryKindComesBackAsItWas) {
    const auto tracks = editedTracks();
    std::set<std::string> kinds;
    for (const auto& track : tracks) {
        SCOPED_TRACE(track->description());
        std::optional<VXError> error;
        const auto restored = VXTrack::fromArchive(track->archive(), &error);
        // The error is read only when restoring failed, so a failing fromArchive has to have
        // filled it in.
        ASSERT_TRUE(restored) << error->description;
        EXPECT_EQ(typeid(*restored), typeid(*track));
        // A set drops repeats: the video tracks of the two source files count once, which is why
        // the size further down is a count of classes and not of tracks.
        kinds.insert(typeid(*track).name());
        // Every archived field: the archive of the restored track is the same text.
        EXPECT_EQ(restored->archive(), track->archive());
        // These checks are not covered by the text comparison: a field that archive leaves out
        // would be missing from both texts, and they would still be equal.
        EXPECT_EQ(restored->name(), track->name());
        EXPECT_EQ(restored->startOffset(), -1234);
        EXPECT_EQ(restored->dataLength(), 0x1'0000'0001ull);
        EXPECT_EQ(restored->updatedProperties(), track->updatedProperties());
        EXPECT_EQ(restored->id(), track->id());
        EXPECT_EQ(restored->sourceURL(), track->sourceURL());
        if (auto* audio = dynamic_cast<VXAudioTrack*>(restored.get())) {
            EXPECT_EQ(audio->volume(), 0.25f);
            EXPECT_EQ(audio->fallbackTrackId(), 7u);
            EXPECT_EQ(audio->followsTrackId(), 9u);
            // The channels were not edited, so the expected value is taken from the original
            // track, as are the width and height below.
            EXPECT_EQ(audio->channels, static_cast<VXAudioTrack&>(*track).channels);
            EXPECT_EQ(audio->mixdownType, "QXStereoMixdown");
            EXPECT_EQ(audio->sourceDecoder, "pcm_s24le");
        }
        if (auto* video = dynamic_cast<VXVideoTrack*>(restored.get())) {
            EXPECT_EQ(video->hSpacing(), 4u);
            EXPECT_EQ(video->trackWidth, 320.5f);
            EXPECT_EQ(video->newProfile, 77);
            EXPECT_EQ(video->width, static_cast<VXVideoTrack&>(*track).width);
            EXPECT_EQ(video->height, static_cast<VXVideoTrack&>(*track).height);
        }
        if (auto* subtitle = dynamic_cast<VXSubtitleTrack*>(restored.get())) {
            EXPECT_TRUE(subtitle->verticalPlacement);
            EXPECT_TRUE(subtitle->allSamplesAreForced);
            // editedTracks sets the two flags above but not this one, so a mix-up between the
            // forced flags would show here.
            EXPECT_FALSE(subtitle->someSamplesAreForced);
            EXPECT_EQ(subtitle->forcedTrackId(), 5u);
        }
        if (auto* chapters = dynamic_cast<VXChapterTrack*>(restored.get())) {
            const auto& original = static_cast<VXChapterTrack&>(*track).chapters();
            // The counts must match before the loop, or chapterAtIndex could be asked for a
            // chapter that is not there. Comparing index by index also checks the order.
            ASSERT_EQ(chapters->chapterCount(), original.size());
            for (std::size_t i = 0; i < original.size(); ++i) {
                EXPECT_EQ(chapters->chapterAtIndex(i).timestamp, original[i].timestamp);
                EXPECT_EQ(chapters->chapterAtIndex(i).title, original[i].title);
            }
        }
    }
    // Video, audio, subtitle, chapters; the other kinds are made new.
    EXPECT_EQ(kinds.size(), 4u);
    // A plain VXTrack and a closed caption track come from no source file here. Both are converted
    // to the base pointer so that the list has one element type, and typeid still sees the real
    // class.
    for (const std::shared_ptr<VXTrack>& fresh : {std::shared_ptr<VXTrack>(std::make_shared<VXTrack>()),
                                                  std::shared_ptr<VXTrack>(std::make_shared<VXClosedCaptionTrack>())}) {
        const auto restored = VXTrack::fromArchive(fresh->archive(), nullptr);
        ASSERT_TRUE(restored);
        EXPECT_EQ(typeid(*restored), typeid(*fresh));
        EXPECT_EQ(restored->archive(), fresh->archive());
    }
}

TEST(TrackArchive, KeysAndVersionsOfOlderArchives) {
    VXAudioTrack track;
    track.setStartOffset(40);
    track.setDataLength(999);
    plist_t root = parse(track.archive());
    // Reports a missing key and returns 0 instead of stopping, because an ASSERT cannot be used in
    // a lambda that returns a value.
    const auto uintAt = [&](const char* key) {
        uint64_t value = 0;
        plist_t node = plist_dict_get_item(root, key);
        EXPECT_TRUE(node) << key;
        if (node) plist_get_uint_val(node, &value);
        return value;
    };
    EXPECT_EQ(uintAt("VXTrackVersion"), 2u);
    EXPECT_EQ(uintAt("VXAudioTrackVersion"), 1u);
    EXPECT_EQ(uintAt("startOffset"), 40u);  // the value's key; the edit is recorded as "start_offset"
    plist_t updated = plist_dict_get_item(root, "updatedProperty");
    ASSERT_TRUE(updated);
    char* value = nullptr;
    // The flag is stored as the text "True", not as a property list boolean. The dictionary items
    // are borrowed from root, but this string is a copy that the caller must free.
    plist_get_string_val(plist_dict_get_item(updated, "start_offset"), &value);
    ASSERT_TRUE(value);
    EXPECT_STREQ(value, "True");
    free(value);
    plist_free(root);

    // A version-1 archive has no data length, whatever it holds there.
    const std::string older =
        edited(track, [](plist_t r) { plist_dict_set_item(r, "VXTrackVersion", plist_new_uint(1)); });
    const auto restored = VXTrack::fromArchive(older, nullptr);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->dataLength(), 0u);
    EXPECT_EQ(restored->startOffset(), 40);
    // Nothing in this test sets the mixdown, so this name is a default.
    EXPECT_EQ(static_cast<VXAudioTrack&>(*restored).mixdownType, "QXDolbyPlIIMixdown");
}

TEST(TrackArchive, DamagedAndHostileArchivesAreRefused) {
    VXChapterTrack chapters;
    chapters.addChapter("One", 0);
    VXVideoTrack video;
    // Builds a change that stores a value under a key. The dictionary takes ownership of what it
    // is given and edited frees the whole tree, so each use needs its own copy; text and list
    // serve several cases.
    const auto set = [](const char* key, plist_t value) {
        return [key, value](plist_t r) { plist_dict_set_item(r, key, plist_copy(value)); };
    };
    // Huge is 4294967296, the first value past 32 bits. Minus has all 64 bits set, the pattern of
    // -1.
    plist_t text = plist_new_string("x"), huge = plist_new_uint(0x1'0000'0000ull), minus = plist_new_uint(uint64_t(-1));
    plist_t object = plist_new_string("NSObject"), three = plist_new_uint(3);
    // 300 is past the 255 a byte can hold. In the invalid text, 0xC3 announces a two-byte UTF-8
    // character but "(" cannot continue it.
    plist_t big = plist_new_uint(300), nan = plist_new_real(NAN), list = plist_new_array(),
            invalid = plist_new_string("\xC3(");
    const struct {
        const char* what;
        std::string archive;
        const char* why;
    } cases[] = {
        {"no property list", "not a plist at all", "cannot be read"},
        {"a list, not a dictionary", "<plist version=\"1.0\"><array/></plist>", "cannot be read"},
        {"no class", edited(video, [](plist_t r) { plist_dict_remove_item(r, "$class"); }), "names no track class"},
        {"an unknown class", edited(video, set("$class", object)), "names no track class"},
        {"a version from the future", edited(video, set("VXTrackVersion", three)), "version (3)"},
        {"a version as text", edited(video, set("VXTrackVersion", text)), "\"VXTrackVersion\" is not an integer"},
        {"an id beyond 32 bits", edited(video, set("Id", huge)), "\"Id\" is out of range"},
        {"a negative time scale", edited(video, set("timescale", minus)), "\"timescale\" is out of range"},
        {"a profile beyond a byte", edited(video, set("origProfile", big)), "\"origProfile\" is out of range"},
        {"a width that is no number", edited(video, set("trackWidth", nan)), "\"trackWidth\" is out of range"},
        {"a name as a list", edited(video, set("name", list)), "\"name\" is not a string"},
        {"a name that is not UTF-8", edited(video, set("name", invalid)), "not valid UTF-8"},
        {"edits as a list", edited(video, set("updatedProperty", list)), "\"updatedProperty\" is not a dictionary"},
        {"chapters as text", edited(chapters, set("chapters", text)), "\"chapters\" is not a list"},
        {"a chapter as text",
         edited(chapters,
                [&](plist_t r) { plist_array_append_item(plist_dict_get_item(r, "chapters"), plist_copy(text)); }),
         "not a dictionary"},
        {"a chapter time as text",
         edited(chapters,
                [&](plist_t r) {
                    // Index 0 exists because a chapter was added at the top of the test. The
                    // chapter dictionary is borrowed from the tree, so this changes it in place.
                    plist_dict_set_item(plist_array_get_item(plist_dict_get_item(r, "chapters"), 0), "timestamp",
                                        plist_copy(text));
                }),
         "\"timestamp\" is not an integer"},
    };
    // The archives were already built as strings when the table was initialised, and the changes
    // stored copies, so the shared nodes can go before the loop runs.
    for (plist_t node : {text, huge, minus, big, nan, list, invalid, object, three}) plist_free(node);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<VXError> error;
        EXPECT_FALSE(VXTrack::fromArchive(c.archive, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, VXError::trackCode);
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix. The reason that follows may stand anywhere in the text.
        EXPECT_EQ(error->description.rfind("Cannot restore the track: ", 0), 0u) << error->description;
        EXPECT_NE(error->description.find(c.why), std::string::npos) << error->description;
    }
}

}  // namespace
