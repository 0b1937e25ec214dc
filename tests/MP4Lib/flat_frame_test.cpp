// The call frame, function by function: each failing call returns the
// function's failure value and writes exactly one error line in the library's
// exception form ("<operation>: <message> (<source>,<line>)"); the same call on
// a null handle returns the failure value and writes nothing. Also the
// "<function>: failed" form for failures that are not the library's, the
// quiet answers that are no failures, and the per-thread silence of the
// protection probe.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include "quietRegex.h"
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fileHandle.h"
#include "logCapture.h"
#include "testsupport.h"
#include "toolOutput.h"

using namespace kelvane::test;
namespace media = kelvane::test::media;

namespace {

// Ids start at 1 while the paths in the messages count from 0, so this track appears as trak[0]
// and the audio track as trak[1].
constexpr MP4TrackNumber kVideoTrack = 1;  // ffmpeg's first track
constexpr MP4TrackNumber kAudio = 2;
// An id that the test file does not use, for failures in the track lookup itself.
constexpr MP4TrackNumber kMissing = 99;

enum FrameSource { kH264Aac, kNoIods };

// One row of the table. The test calls failsOn twice, first with a working handle and then with
// null, so its condition has to hold for both.
struct Case {
    // Used as the trace label of a failing row; the call itself is in failsOn.
    const char* function;
    FrameSource source;
    // Calls the function so that it fails; true when the result (and what it
    // did to its out-arguments) is the failure the frame promises.
    std::function<bool(MP4FileRef)> failsOn;
    // Searched for as a substring, so it can leave out the operation in front and the source
    // position behind.
    const char* message;  // in the logged line
};

// Out-arguments that must stay untouched carry this value.
constexpr uint64_t kUntouched = 0xDEADBEEF;

// The bytes getters differ from the other getters: on failure they set the pointer to null and the
// size to 0 instead of leaving both alone.
template <typename T>
bool bytesCleared(T* buffer, uint32_t size) {
    return buffer == nullptr && size == 0;
}

const std::vector<Case>& cases() {
    // Built on the first call and kept, so callers can hold the returned reference.
    static const std::vector<Case> all = {
        // ---- File-level properties
        {"MP4GetIntegerProperty", kH264Aac,
         [](MP4FileRef f) {
             // Preset to a marker, so that a getter which stored something, even 0, before failing
             // would be noticed.
             uint64_t v = kUntouched;
             return !MP4GetIntegerProperty(f, "moov.nope.value", &v) && v == kUntouched;
         },
         "no such property - moov.nope.value"},
        {"MP4GetFloatProperty", kH264Aac,
         [](MP4FileRef f) {
             // The property exists but is an integer, so this fails on its type and not on the
             // lookup. The value 1.5 is exact in binary, which makes the == comparison dependable.
             float v = 1.5f;
             return !MP4GetFloatProperty(f, "moov.mvhd.timeScale", &v) && v == 1.5f;
         },
         "type mismatch - property moov.mvhd.timeScale type 3"},
        {"MP4GetStringProperty", kH264Aac,
         [](MP4FileRef f) {
             const char* v = "kept";
             return !MP4GetStringProperty(f, "moov.mvhd.timeScale", &v) && std::strcmp(v, "kept") == 0;
         },
         "type mismatch - property moov.mvhd.timeScale type 3"},
        {"MP4GetBytesProperty", kH264Aac,
         [](MP4FileRef f) {
             // Any non-null start value would do, and the variable's own address is at hand.
             // Together with the size of 7 it makes the clearing visible: a getter that touched
             // neither would fail bytesCleared.
             uint8_t* v = reinterpret_cast<uint8_t*>(&v);
             uint32_t n = 7;
             return !MP4GetBytesProperty(f, "moov.nope.bytes", &v, &n) && bytesCleared(v, n);
         },
         "no such property moov.nope.bytes"},
        {"MP4SetIntegerProperty", kH264Aac,
         [](MP4FileRef f) { return !MP4SetIntegerProperty(f, "moov.mvhd.timeScale", 600); },
         "operation not permitted in read mode"},
        {"MP4SetFloatProperty", kH264Aac, [](MP4FileRef f) { return !MP4SetFloatProperty(f, "moov.mvhd.rate", 1); },
         "operation not permitted in read mode"},
        {"MP4SetStringProperty", kH264Aac,
         [](MP4FileRef f) { return !MP4SetStringProperty(f, "ftyp.majorBrand", "M4V "); },
         "operation not permitted in read mode"},
        {"MP4SetBytesProperty", kH264Aac,
         [](MP4FileRef f) {
             const uint8_t b[] = {1};
             // The path does not exist either, yet the expected message is about read mode, so the
             // mode is checked before the path is looked up.
             return !MP4SetBytesProperty(f, "moov.nope", b, 1);
         },
         "operation not permitted in read mode"},
        // ---- Profile levels (the created file has no initial object descriptor)
        {"MP4GetODProfileLevel", kNoIods, [](MP4FileRef f) { return MP4GetODProfileLevel(f) == 0; },
         "no such property - moov.iods.ODProfileLevelId"},
        {"MP4SetODProfileLevel", kNoIods, [](MP4FileRef f) { return !MP4SetODProfileLevel(f, 1); },
         "operation not permitted in read mode"},
        {"MP4GetSceneProfileLevel", kNoIods, [](MP4FileRef f) { return MP4GetSceneProfileLevel(f) == 0; },
         "no such property - moov.iods.sceneProfileLevelId"},
        {"MP4SetSceneProfileLevel", kNoIods, [](MP4FileRef f) { return !MP4SetSceneProfileLevel(f, 1); },
         "operation not permitted in read mode"},
        {"MP4GetVideoProfileLevel", kNoIods, [](MP4FileRef f) { return MP4GetVideoProfileLevel(f, 0) == 0; },
         "no such property - moov.iods.visualProfileLevelId"},
        {"MP4SetVideoProfileLevel", kNoIods,
         [](MP4FileRef f) {
             // This setter returns nothing, so there is no value to judge. The row rests on the
             // log: one error line with a real handle, none with null.
             MP4SetVideoProfileLevel(f, 1);
             return true;
         },
         "operation not permitted in read mode"},
        {"MP4GetAudioProfileLevel", kNoIods, [](MP4FileRef f) { return MP4GetAudioProfileLevel(f) == 0; },
         "no such property - moov.iods.audioProfileLevelId"},
        {"MP4SetAudioProfileLevel", kNoIods,
         [](MP4FileRef f) {
             // No return value here either; the log line carries the whole check.
             MP4SetAudioProfileLevel(f, 1);
             return true;
         },
         "operation not permitted in read mode"},
        {"MP4GetGraphicsProfileLevel", kNoIods, [](MP4FileRef f) { return MP4GetGraphicsProfileLevel(f) == 0; },
         "no such property - moov.iods.graphicsProfileLevelId"},
        {"MP4SetGraphicsProfileLevel", kNoIods, [](MP4FileRef f) { return !MP4SetGraphicsProfileLevel(f, 1); },
         "operation not permitted in read mode"},
        // ---- Movie time scale
        {"MP4SetTimeScale", kH264Aac,
         [](MP4FileRef f) { return !MP4SetTimeScale(f, 0) && (!f || MP4GetTimeScale(f) == 1000); }, "invalid value"},
        {"MP4ChangeMovieTimeScale", kH264Aac,
         [](MP4FileRef f) {
             // Also without a result, so the time scale is read back: still 1000 after the
             // rejected 0. A null handle reads as 0, which is why the condition accepts null
             // separately.
             MP4ChangeMovieTimeScale(f, 0);
             return MP4GetTimeScale(f) == 1000 || f == nullptr;
         },
         "invalid value"},
        // ---- Track information
        {"MP4GetNumberOfTracks", kH264Aac, [](MP4FileRef f) { return MP4GetNumberOfTracks(f, "vide", 0x20) == 0; },
         "no such property - moov.trak[0].mdia.minf.stbl.stsd.*.*.esds.decConfigDescr.objectTypeId"},
        {"MP4FindTrackId", kH264Aac, [](MP4FileRef f) { return MP4FindTrackId(f, 5, nullptr, 0) == MP4_NO_TRACK; },
         "illegal array index: 5"},
        {"MP4FindTrackIndex", kH264Aac, [](MP4FileRef f) { return MP4FindTrackIndex(f, kMissing) == 0xFFFF; },
         "Track id 99 doesn't exist"},
        {"MP4GetTrackType", kH264Aac, [](MP4FileRef f) { return MP4GetTrackType(f, kMissing) == nullptr; },
         "Track id 99 doesn't exist"},
        {"MP4GetTrackMediaDataName", kH264Aac,
         [](MP4FileRef f) { return MP4GetTrackMediaDataName(f, kMissing) == nullptr; }, "Track id 99 doesn't exist"},
        {"MP4GetTrackMediaDataOriginalFormat", kH264Aac,
         [](MP4FileRef f) {
             // Eight bytes are enough for a four-character code and its terminator, so the call
             // gets as far as the lookup and fails there. A buffer that is too small is turned
             // away silently, as a later test shows.
             char buf[8] = "kept";
             return !MP4GetTrackMediaDataOriginalFormat(f, kVideoTrack, buf, sizeof(buf)) &&
                    std::strcmp(buf, "kept") == 0;
         },
         "no such property - moov.trak[0].mdia.minf.stbl.stsd.*.sinf.frma.data-format"},
        {"MP4GetTrackBitRate", kH264Aac, [](MP4FileRef f) { return MP4GetTrackBitRate(f, kMissing) == 0; },
         "Track id 99 doesn't exist"},
        {"MP4GetTrackDuration", kH264Aac,
         [](MP4FileRef f) { return MP4GetTrackDuration(f, kMissing) == MP4_NO_DURATION; }, "Track id 99 doesn't exist"},
        {"MP4GetTrackTimeScale", kH264Aac, [](MP4FileRef f) { return MP4GetTrackTimeScale(f, kMissing) == 0; },
         "Track id 99 doesn't exist"},
        {"MP4SetTrackTimeScale", kH264Aac, [](MP4FileRef f) { return !MP4SetTrackTimeScale(f, kVideoTrack, 0); },
         "invalid value"},
        {"MP4GetTrackEsdsObjectTypeId", kH264Aac,
         [](MP4FileRef f) { return MP4GetTrackEsdsObjectTypeId(f, kVideoTrack) == 0; },
         "no such property - moov.trak[0].mdia.minf.stbl.stsd.*.*.esds.decConfigDescr.objectTypeId"},
        {"MP4GetTrackAudioMpeg4Type", kH264Aac,
         [](MP4FileRef f) { return MP4GetTrackAudioMpeg4Type(f, kVideoTrack) == 0; },
         "no such property - moov.trak[0].mdia.minf.stbl.stsd.*.*.esds.decConfigDescr.objectTypeId"},
        {"MP4GetTrackFixedSampleDuration", kH264Aac,
         [](MP4FileRef f) { return MP4GetTrackFixedSampleDuration(f, kMissing) == MP4_NO_DURATION; },
         "Track id 99 doesn't exist"},
        {"MP4GetTrackESConfiguration", kH264Aac,
         [](MP4FileRef f) {
             // The same self-pointing start value as in the file-level bytes getter, again to
             // prove that pointer and size are cleared.
             uint8_t* v = reinterpret_cast<uint8_t*>(&v);
             uint32_t n = 7;
             return !MP4GetTrackESConfiguration(f, kVideoTrack, &v, &n) && bytesCleared(v, n);
         },
         "no such property "
         "moov.trak[0].mdia.minf.stbl.stsd.*[0].*.esds.decConfigDescr.decSpecificInfo[0].info"},
        {"MP4SetTrackESConfiguration", kH264Aac,
         [](MP4FileRef f) {
             // The handle is read-only here too, but the expected line is about the missing
             // property: on this path the lookup fails before the mode matters.
             const uint8_t b[] = {0x12, 0x10};
             return !MP4SetTrackESConfiguration(f, kVideoTrack, b, 2);
         },
         "no such property"},
        {"MP4GetTrackVideoMetadata", kH264Aac,
         [](MP4FileRef f) {
             // Asked of the audio track, so the path in the message must say trak[1].
             uint8_t* v = reinterpret_cast<uint8_t*>(&v);
             uint32_t n = 7;
             return !MP4GetTrackVideoMetadata(f, kAudio, &v, &n) && bytesCleared(v, n);
         },
         "no such property moov.trak[1].mdia.minf.stbl.stsd.*[0].*.metadata"},
        {"MP4GetTrackH264SeqPictHeaders", kH264Aac,
         [](MP4FileRef f) {
             // All four lists start as null, and the two header lists must still be null after the
             // failed track lookup.
             uint8_t** seq = nullptr;
             uint32_t* seqSizes = nullptr;
             uint8_t** pict = nullptr;
             uint32_t* pictSizes = nullptr;
             return !MP4GetTrackH264SeqPictHeaders(f, kMissing, &seq, &seqSizes, &pict, &pictSizes) && !seq && !pict;
         },
         "Track id 99 doesn't exist"},
        {"MP4GetTrackNumberOfSamples", kH264Aac,
         [](MP4FileRef f) { return MP4GetTrackNumberOfSamples(f, kMissing) == 0; }, "Track id 99 doesn't exist"},
        {"MP4GetTrackVideoFrameRate", kH264Aac,
         [](MP4FileRef f) { return MP4GetTrackVideoFrameRate(f, kMissing) == 0.0; }, "Track id 99 doesn't exist"},
        {"MP4GetTrackAudioChannels", kH264Aac,
         [](MP4FileRef f) { return MP4GetTrackAudioChannels(f, kVideoTrack) == -1; },
         "no such property - moov.trak[0].mdia.minf.stbl.stsd.*[0].channels"},
        {"MP4GetTrackH264ProfileLevel", kH264Aac,
         [](MP4FileRef f) {
             // Both outputs start at 7, so a call that filled in one of them before failing would
             // be caught.
             uint8_t profile = 7, level = 7;
             return !MP4GetTrackH264ProfileLevel(f, kAudio, &profile, &level) && profile == 7 && level == 7;
         },
         "no such property - moov.trak[1].mdia.minf.stbl.stsd.*[0].avcC.AVCProfileIndication"},
        {"MP4GetTrackH264LengthSize", kH264Aac,
         [](MP4FileRef f) {
             // The audio track has no 'avcC' box; the length must keep its marker.
             uint32_t length = 7;
             return !MP4GetTrackH264LengthSize(f, kAudio, &length) && length == 7;
         },
         "no such property - moov.trak[1].mdia.minf.stbl.stsd.*[0].avcC.lengthSizeMinusOne"},
        {"MP4GetTrackVideoWidth", kH264Aac, [](MP4FileRef f) { return MP4GetTrackVideoWidth(f, kMissing) == 0; },
         "Track id 99 doesn't exist"},
        {"MP4GetTrackVideoHeight", kH264Aac, [](MP4FileRef f) { return MP4GetTrackVideoHeight(f, kMissing) == 0; },
         "Track id 99 doesn't exist"},
        // ---- Track properties by path
        {"MP4HaveTrackAtom", kH264Aac, [](MP4FileRef f) { return !MP4HaveTrackAtom(f, kMissing, "tkhd"); },
         "Track id 99 doesn't exist"},
        {"MP4GetTrackIntegerProperty", kH264Aac,
         [](MP4FileRef f) {
             // The handler type is a string property, so reading it as an integer fails on the
             // type, with the track's index already resolved in the path.
             uint64_t v = kUntouched;
             return !MP4GetTrackIntegerProperty(f, kVideoTrack, "mdia.hdlr.handlerType", &v) && v == kUntouched;
         },
         "type mismatch - property moov.trak[0].mdia.hdlr.handlerType type 6"},
        {"MP4GetTrackFloatProperty", kH264Aac,
         [](MP4FileRef f) {
             // The track is found and the property is not, so the message holds the full path and
             // not the track id.
             float v = 1.5f;
             return !MP4GetTrackFloatProperty(f, kVideoTrack, "tkhd.nope", &v) && v == 1.5f;
         },
         "no such property - moov.trak[0].tkhd.nope"},
        {"MP4GetTrackStringProperty", kH264Aac,
         [](MP4FileRef f) {
             // The path is a valid one; the call fails earlier, on the unknown track id.
             const char* v = "kept";
             return !MP4GetTrackStringProperty(f, kMissing, "mdia.hdlr.handlerType", &v) && std::strcmp(v, "kept") == 0;
         },
         "Track id 99 doesn't exist"},
        {"MP4GetTrackBytesProperty", kH264Aac,
         [](MP4FileRef f) {
             uint8_t* v = reinterpret_cast<uint8_t*>(&v);
             uint32_t n = 7;
             return !MP4GetTrackBytesProperty(f, kVideoTrack, "udta.name.value", &v, &n) && bytesCleared(v, n);
         },
         "no such property moov.trak[0].udta.name.value"},
        {"MP4SetTrackIntegerProperty", kH264Aac,
         [](MP4FileRef f) { return !MP4SetTrackIntegerProperty(f, kVideoTrack, "tkhd.flags", 1); },
         "operation not permitted in read mode"},
        {"MP4SetTrackFloatProperty", kH264Aac,
         [](MP4FileRef f) { return !MP4SetTrackFloatProperty(f, kAudio, "tkhd.volume", 0.5f); },
         "operation not permitted in read mode"},
        {"MP4SetTrackStringProperty", kH264Aac,
         [](MP4FileRef f) { return !MP4SetTrackStringProperty(f, kVideoTrack, "mdia.hdlr.name", "x"); },
         "operation not permitted in read mode"},
        {"MP4SetTrackBytesProperty", kH264Aac,
         [](MP4FileRef f) {
             // The setter is refused for read mode, although the getter row above shows that this
             // property does not exist.
             const uint8_t b[] = {1};
             return !MP4SetTrackBytesProperty(f, kVideoTrack, "udta.name.value", b, 1);
         },
         "operation not permitted in read mode"},
        {"MP4GetHrefTrackBaseUrl", kH264Aac,
         [](MP4FileRef f) { return MP4GetHrefTrackBaseUrl(f, kVideoTrack) == nullptr; },
         "no such property - moov.trak[0].mdia.minf.stbl.stsd.href.burl.base_url"},
    };
    return all;
}

std::string noIodsFile() {
    // The lambda runs once, on the first call; later calls get the same path without writing the
    // file again.
    static const std::string path = [] {
        const std::string p = scratchPath("noiods.mp4");
        // The fourth argument, 0, leaves out the initial object descriptor, which is what the
        // profile-level getters need in order to fail. Closing finishes the file before anyone
        // reads it.
        MP4FileRef f = MP4CreateEx(p.c_str(), 0, 1, 0, nullptr, 0, nullptr, 0);
        EXPECT_TRUE(f);
        MP4Close(f, 0);
        return p;
    }();
    return path;
}

TEST(FlatFrame, EveryFailureGivesItsFailureValueAndOneLine) {
    LogLines lines;
    Handle h264Aac = readHandle(media::h264Aac());
    Handle noIods = readHandle(noIodsFile());
    ASSERT_TRUE(h264Aac && noIods);
    // The table relies on track 1 being video and track 2 audio. A test file with another order
    // would stop here and not in dozens of puzzling rows.
    ASSERT_STREQ(MP4GetTrackType(h264Aac.get(), kVideoTrack), "vide");
    ASSERT_STREQ(MP4GetTrackType(h264Aac.get(), kAudio), "soun");
    // Drops whatever opening the two files logged, so that the first row starts from an empty
    // list.
    lines.take();

    // "<operation>: <message> (<source file>,<line>)"
    const std::regex exceptionForm(R"(^[^ ]+: .+ \([^(),]+\.(cpp|h),[0-9]+\)$)");
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.function);
        // Rows share these two handles, so a failing call must not leave a change behind that a
        // later row would see.
        MP4FileRef f = c.source == kH264Aac ? h264Aac.get() : noIods.get();
        EXPECT_TRUE(c.failsOn(f));
        auto got = lines.take();
        // Exactly one line per failure. Being an ASSERT, it also protects the uses of got[0] below
        // and ends the whole test at the first row that breaks the rule.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].level, MP4_LOG_ERROR);
        // regex_match needs the entire line to fit the form, while the row's own text is searched
        // for anywhere inside it.
        EXPECT_TRUE(std::regex_match(got[0].message, exceptionForm)) << got[0].message;
        EXPECT_NE(got[0].message.find(c.message), std::string::npos) << got[0].message;

        // The same lambda with a null handle: the return value and the out-arguments must come out
        // as in a real failure, but without a log line.
        EXPECT_TRUE(c.failsOn(nullptr));
        EXPECT_TRUE(lines.take().empty());
    }
    // The handles still work after every one of those failures.
    EXPECT_EQ(MP4GetTrackNumberOfSamples(h264Aac.get(), kVideoTrack), 50u);
    EXPECT_EQ(MP4GetTimeScale(noIods.get()), 1000u);
}

// These functions have no row in the failure table or do not fail on the files used there, so
// their null handling is checked here.
TEST(FlatFrame, NullHandlesOfTheFunctionsWithoutFailingCalls) {
    LogLines lines;
    EXPECT_FALSE(MP4HaveAtom(nullptr, "moov"));
    EXPECT_EQ(MP4GetTimeScale(nullptr), 0u);
    // An unknown duration has its own value, because 0 would be a possible duration.
    EXPECT_EQ(MP4GetDuration(nullptr), MP4_NO_DURATION);
    EXPECT_EQ(MP4GetNumberOfTracks(nullptr, nullptr, 0), 0u);
    EXPECT_EQ(MP4GetFilename(nullptr), nullptr);
    EXPECT_FALSE(MP4IsIsmaCrypMediaTrack(nullptr, 1));
    EXPECT_FALSE(MP4Dump(nullptr, false));
    EXPECT_FALSE(MP4Close(nullptr, 0));
    EXPECT_FALSE(MP4Optimize(nullptr, nullptr));
    // Returns nothing; the check is that freeing null gets through and that the log below stays
    // empty.
    MP4Free(nullptr);
    EXPECT_TRUE(lines.take().empty());
}

TEST(FlatFrame, AnswersThatAreNoFailuresWriteNothing) {
    LogLines lines;
    Handle h = readHandle(media::h264Aac());
    MP4FileRef f = h.get();
    EXPECT_TRUE(MP4HaveAtom(f, "moov"));
    // A null or empty path names no particular box, and the answer is yes.
    EXPECT_TRUE(MP4HaveAtom(f, nullptr));
    EXPECT_TRUE(MP4HaveAtom(f, ""));
    EXPECT_FALSE(MP4HaveAtom(f, "moov.udta.meta.ilst.covr"));  // ffmpeg tags only the encoder
    EXPECT_TRUE(MP4HaveTrackAtom(f, kVideoTrack, ""));
    EXPECT_TRUE(MP4HaveTrackAtom(f, kVideoTrack, "MDIA.MINF.STBL.STSD.AVC1.AVCC"));  // names in any case
    // A box that is absent from an existing track is an ordinary "no". An unknown track id in the
    // same function logs an error, as the table shows.
    EXPECT_FALSE(MP4HaveTrackAtom(f, kAudio, "mdia.minf.stbl.stsd.ac-3.dac3"));
    EXPECT_FALSE(MP4IsIsmaCrypMediaTrack(f, kVideoTrack));
    // Unlike most track queries, this probe stays silent even for an id that does not exist.
    EXPECT_FALSE(MP4IsIsmaCrypMediaTrack(f, kMissing));
    // Four bytes cannot hold a four-character code plus its terminator. The call returns false,
    // logs nothing and leaves the text alone, whereas the table's 8-byte buffer gets as far as the
    // failing lookup.
    char small[4] = "abc";
    EXPECT_FALSE(MP4GetTrackMediaDataOriginalFormat(f, kVideoTrack, small, sizeof(small)));
    EXPECT_STREQ(small, "abc");
    // A sample entry without a picture size (audio here, 'hvc1' held as raw
    // bytes alike) has none to tell.
    EXPECT_EQ(MP4GetTrackVideoWidth(f, kAudio), 0u);
    EXPECT_EQ(MP4GetTrackVideoHeight(f, kAudio), 0u);
    // The bit rate of a track without 'esds' comes from its samples, silently.
    EXPECT_GT(MP4GetTrackBitRate(f, kVideoTrack), 0u);
    // The time scale changes in memory on a handle opened for reading.
    EXPECT_TRUE(MP4SetTimeScale(f, 90000));
    // The generic integer setter is refused on such a handle, while this dedicated call takes
    // effect. The handle belongs to this test alone, so no other test sees the change.
    EXPECT_EQ(MP4GetTimeScale(f), 90000u);
    EXPECT_TRUE(lines.take().empty());
    // The protection probes above must not leave the log level changed.
    EXPECT_EQ(MP4LogGetLevel(), MP4_LOG_WARNING);
}

// A failure that is not the library's own reaches the "failed" line.
struct ThrowingProvider {
    // Off by default, so that creating a file succeeds and a test can choose the moment when
    // writes begin to throw.
    static inline bool throwOnWrite = false;
    static void* open(const char* name, MP4FileMode) {
        // The file name selects the behaviour: a name containing "throw-open" makes the callback
        // throw instead of returning null.
        if (std::strstr(name, "throw-open")) throw std::runtime_error("open");
        // The library needs a non-null handle; the int is just something to point at, and close
        // deletes it.
        return new int(0);
    }
    static int seek(void*, int64_t) { return 0; }
    // Every read reports failure, so this provider suits files that are written and not read back.
    static int read(void*, void*, int64_t, int64_t*, int64_t) { return 1; }
    // Claims that all bytes were written and drops them, so no file appears on disk.
    static int write(void*, const void*, int64_t size, int64_t* nout, int64_t) {
        if (throwOnWrite) throw std::runtime_error("write");
        *nout = size;
        return 0;
    }
    static int close(void* h) {
        delete static_cast<int*>(h);
        return 0;
    }
    // Reports an empty file, which agrees with nothing having been stored.
    static int getSize(void*, int64_t* size) {
        *size = 0;
        return 0;
    }
};

TEST(FlatFrame, OtherFailuresUseTheFunctionsFailedLine) {
    LogLines lines;
    const MP4FileProvider p = {ThrowingProvider::open,
                               ThrowingProvider::seek,
                               ThrowingProvider::read,
                               ThrowingProvider::write,
                               ThrowingProvider::close,
                               ThrowingProvider::getSize,
                               nullptr};
    // The exception leaves the callback and must be caught before it reaches the caller, who sees
    // null and one log line naming the function and the file.
    EXPECT_EQ(MP4ReadProvider("throw-open", &p), nullptr);
    auto got = lines.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, "MP4ReadProvider: \"throw-open\": failed");

    // The same exception through another opener: the line has to name the function that was
    // called.
    EXPECT_EQ(MP4CreateProviderEx("throw-open", 0, &p, 1, 1, nullptr, 0, nullptr, 0), nullptr);
    got = lines.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, "MP4CreateProviderEx: \"throw-open\": failed");

    MP4FileRef f = MP4CreateProvider("in-memory", 0, &p);
    ASSERT_TRUE(f);
    // Switched on after creation, so the throw happens in the writes that closing makes.
    ThrowingProvider::throwOnWrite = true;
    EXPECT_FALSE(MP4Close(f, 0));
    // Switched off before the ASSERT below, which could return early and leave the static flag set
    // for later tests.
    ThrowingProvider::throwOnWrite = false;
    got = lines.take();
    ASSERT_EQ(got.size(), 1u);
    // Closing gets a handle and no name, so the line has no quoted file name.
    EXPECT_EQ(got[0].message, "MP4Close: failed");
}

// The protection probe keeps its own thread quiet and nobody else.
TEST(FlatFrame, ProtectionProbeSilencesOnlyItsOwnThread) {
    LogLines lines;
    Handle h = readHandle(media::h264Aac());
    // Both variables are shared between the two threads, hence atomic: the main thread sets the
    // first, the prober counts in the second.
    std::atomic<bool> stop{false};
    std::atomic<int> probes{0};
    // Captures by reference, so the thread must be joined before any of these locals goes out of
    // scope.
    std::thread prober([&] {
        while (!stop) {
            EXPECT_FALSE(MP4IsIsmaCrypMediaTrack(h.get(), kVideoTrack));
            probes++;
        }
    });
    // Another thread's failures are all logged while the probes run, and
    // the process-wide level never moves.
    Handle other = readHandle(media::aacM4a());
    // Large enough a number of failures to overlap with many probes; the exact count is checked at
    // the end.
    constexpr int kFailures = 300;
    for (int i = 0; i < kFailures; i++) {
        // Uses a handle of its own, so the threads share the logging and not a file. Each call
        // should add one line.
        EXPECT_EQ(MP4GetTrackTimeScale(other.get(), kMissing), 0u);
        EXPECT_EQ(MP4LogGetLevel(), MP4_LOG_WARNING);
    }
    while (probes < 50) std::this_thread::yield();
    // Reached after at least 50 probes, so the probe has really run. The thread is joined before
    // the lines are taken, so nothing can be added afterwards.
    stop = true;
    prober.join();
    auto got = lines.take();
    // Fewer than 300 lines would mean that the probe silenced this thread as well; more would mean
    // that the probe's own failures were logged.
    EXPECT_EQ(got.size(), size_t(kFailures));
    for (const auto& line : got) EXPECT_NE(line.message.find("Track id 99 doesn't exist"), std::string::npos);
}

}  // namespace
