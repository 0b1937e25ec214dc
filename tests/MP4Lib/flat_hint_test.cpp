// The RTP hint and SDP functions of the flat interface, proved on files made
// by ffmpeg: hint tracks written through the flat interface alone, read back
// packet by packet, and checked against ffprobe, ffmpeg and statistics the
// test computes from the packets it read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "fileHandle.h"
#include "logCapture.h"
#include "rtpPacketiser.h"
#include "testsupport.h"
#include "toolOutput.h"

namespace {

using namespace kelvane::test;
using kelvane::test::quote;
using kelvane::test::run;

// The two channels asked for here reappear later: the AAC case expects "/2" at the end of its
// rtpmap line and "2" as the payload's encoding parameter.
std::string aacMp4() {
    return kelvane::test::fixture(
        "aac.mp4",
        "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 "
        "-c:a aac -b:a 64k -ac 2 -f mp4 {out}");
}

// A failed lookup is recorded under the property's name and yields 0, so the caller carries on and
// its own comparison is still reported.
uint64_t hintTrackInteger(MP4FileRef h, MP4TrackNumber track, const char* name) {
    uint64_t value = 0;
    EXPECT_TRUE(MP4GetTrackIntegerProperty(h, track, name, &value)) << name;
    return value;
}

// rtpBytes counts whole packets and payloadBytes leaves out the RTP header. The video
// configuration packet counts towards packets, rtpBytes and payloadBytes, but is neither immediate
// nor media data. maxPerSecond is in bytes, not bits.
struct Stats {
    uint64_t packets = 0, rtpBytes = 0, payloadBytes = 0, immediate = 0, media = 0;
    uint32_t largest = 0;
    uint64_t maxPerSecond = 0;
};

// Reads every packet back, checks its header and reassembles the media
// samples from the payloads; returns the statistics of what it read.
Stats readBack(MP4FileRef h, MP4TrackNumber hint, MP4TrackNumber media, bool aac, uint8_t payload) {
    Stats s;
    const uint32_t timeScale = MP4GetTrackTimeScale(h, hint);
    const MP4TimeValue tsStart = MP4GetRtpTimestampStart(h, hint);
    EXPECT_NE(tsStart, MP4_NO_DURATION);
    const MP4SampleNumber hints = MP4GetTrackNumberOfSamples(h, hint);
    // Hint sample n describes media sample n. The size and content checks below rely on this when
    // they use the same id for both tracks.
    EXPECT_EQ(hints, MP4GetTrackNumberOfSamples(h, media));
    // -1 stands for no packet read yet, so the first sequence number may be any value and the
    // later ones must follow on from it.
    int lastSeq = -1;
    uint64_t second = 0, bytesThisSecond = 0;
    Bytes config;
    for (MP4SampleNumber id = 1; id <= hints; id++) {
        uint16_t count = 0;
        // This loads the hint that the packet calls below work on; they take a packet index within
        // it and no sample id.
        EXPECT_TRUE(MP4ReadRtpHint(h, hint, id, &count));
        EXPECT_EQ(MP4GetRtpHintNumberOfPackets(h, hint), count);
        const MP4TimeValue time = MP4GetSampleTime(h, hint, id);
        Bytes sample;
        uint64_t hintBytes = 0;
        for (uint16_t p = 0; p < count; p++) {
            // A null pointer makes the library allocate the packet, which is copied and then
            // released with MP4Free. The last two arguments ask for header and payload, and the
            // SSRC passed in must come back in bytes 8 to 11.
            uint8_t* bytes = nullptr;
            uint32_t size = 0;
            EXPECT_TRUE(MP4ReadRtpPacket(h, hint, p, &bytes, &size, 0x11223344, true, true));
            Bytes packet(bytes, bytes + size);
            MP4Free(bytes);
            EXPECT_EQ(MP4GetRtpPacketBFrame(h, hint, p), 0);
            EXPECT_EQ(MP4GetRtpPacketTransmitOffset(h, hint, p), 0);
            EXPECT_GE(packet.size(), kRtpHeader);
            EXPECT_LE(packet.size(), kMaxRtpPacket);
            // 0x80 is RTP version 2 with no padding, no extension and no contributing sources, so
            // the payload starts right after the fixed header.
            EXPECT_EQ(packet[0], 0x80);
            EXPECT_EQ(packet[1] & 0x7F, payload);
            const int seq = packet[2] << 8 | packet[3];
            if (lastSeq >= 0) {
                // The sequence runs on across hint samples and wraps at 16 bits: 65535 is followed
                // by 0.
                EXPECT_EQ(seq, (lastSeq + 1) & 0xFFFF);
            }
            lastSeq = seq;
            // The first byte is widened to unsigned before the shift, because a value of 0x80 or
            // more shifted by 24 would reach the sign bit of an int.
            const uint32_t ts = uint32_t(packet[4]) << 24 | packet[5] << 16 | packet[6] << 8 | packet[7];
            // Packets of one sample share its timestamp, which is the track's start value plus the
            // sample time, cut to 32 bits as in the RTP header.
            EXPECT_EQ(ts, static_cast<uint32_t>(tsStart + time));
            EXPECT_EQ(Bytes(packet.begin() + 8, packet.begin() + 12), (Bytes{0x11, 0x22, 0x33, 0x44}));
            // For MPEG-4 video the very first packet carries the decoder configuration in place of
            // sample data.
            const bool configPacket = !aac && id == 1 && p == 0;
            // The marker bit belongs on the last packet of a sample. With three packets in the
            // first video hint, packet 0 is the configuration and packet 1 a fragment, both
            // unmarked, and packet 2 is marked.
            EXPECT_EQ((packet[1] & 0x80) != 0, !configPacket && p + 1 == count);

            s.packets++;
            s.rtpBytes += packet.size();
            s.payloadBytes += packet.size() - kRtpHeader;
            s.largest = std::max<uint32_t>(s.largest, static_cast<uint32_t>(packet.size()));
            hintBytes += packet.size();
            auto body = packet.begin() + kRtpHeader;
            // The configuration is kept aside for the check after the loop. Skipping the rest
            // keeps it out of the media count and out of the reassembled sample, which would
            // otherwise not match the file.
            if (configPacket) {
                config.assign(body, packet.end());
                continue;
            }
            if (aac) {
                s.immediate += kAuHeaders;
                // The AU size is the upper 13 bits of bytes 2 and 3, above a 3-bit index. A size
                // of 300 is stored as 0x09 0x60: 9 << 5 is 288, 0x60 >> 3 is 12, together 300. It
                // must give the whole sample's size in every packet, even one that holds just a
                // part of the sample.
                const uint32_t auSize = uint32_t(body[2]) << 5 | body[3] >> 3;
                EXPECT_EQ(auSize, MP4GetSampleSize(h, media, id));
                body += kAuHeaders;
            }
            s.media += packet.end() - body;
            sample.insert(sample.end(), body, packet.end());
        }
        EXPECT_EQ(sample, readSample(h, media, id)) << "sample " << id;
        // Windows are one second long and aligned to whole seconds of track time. With a time
        // scale of 44100 and samples of 1024 ticks, sample 44 at 44032 still falls in the first
        // window, while sample 45 at 45056 closes it and starts the one at 44100. A hint's bytes
        // all count in the window where its sample starts.
        if (id == 1 || time >= second + timeScale) {
            s.maxPerSecond = std::max(s.maxPerSecond, bytesThisSecond);
            second = time - time % timeScale;
            bytesThisSecond = 0;
        }
        bytesThisSecond += hintBytes;
    }
    // The last window has no later sample to close it, so it is compared here. Without this a file
    // shorter than a second would report 0.
    s.maxPerSecond = std::max(s.maxPerSecond, bytesThisSecond);
    if (!aac) {
        uint8_t* es = nullptr;
        uint32_t esSize = 0;
        EXPECT_TRUE(MP4GetTrackESConfiguration(h, media, &es, &esSize));
        EXPECT_EQ(config, Bytes(es, es + esSize));
        // Two empty configurations would compare equal, so the configuration must also be present.
        EXPECT_FALSE(config.empty());
        MP4Free(es);
    }
    return s;
}

// The source is a function and not a path, so that the media file is made when the test runs and
// not while the cases are being registered. rtpMap serves both as the expected payload name and as
// the encoding name in the SDP.
struct HintCase {
    const char* name;
    std::string (*source)();
    bool aac;
    const char* media;
    const char* rtpMap;
};

class FlatHintFiles : public testing::TestWithParam<HintCase> {};

// Hints the file in place, closes it, lets ffprobe and ffmpeg judge the result, then reopens it
// for reading and compares the stored SDP, payload and statistics with values worked out here.
TEST_P(FlatHintFiles, HintTrackPerMediaTrackReadsBackAndPlays) {
    const HintCase& c = GetParam();
    const std::string path = scratchCopy(c.source(), std::string("hinted_") + c.name + ".mp4");
    // The maps pick audio and video alone, and the question marks allow for a kind that is absent.
    // The added hint track therefore stays out of the hash, which must be the same afterwards.
    const std::string hashBefore = streamHash(path, "-map 0:a? -map 0:v?");

    MP4TrackNumber media = 0, hint = 0;
    // 0xFF is outside the 7-bit payload range, so the 96 checked below can't be a leftover start
    // value.
    uint8_t payload = 0xFF;
    {
        // The handle lives in its own scope so that the file is closed before the outside tools
        // open it.
        Handle h(MP4Modify(path.c_str(), 0));
        ASSERT_TRUE(h);
        ASSERT_EQ(MP4GetNumberOfTracks(h.get(), nullptr, 0), 1u);
        media = MP4FindTrackId(h.get(), 0, nullptr, 0);
        EXPECT_EQ(hintMediaTrack(h.get(), media, c.aac ? RtpPacking::aac : RtpPacking::mpeg4Video, hint, payload), "");
        EXPECT_EQ(payload, 96);
        EXPECT_EQ(MP4GetHintTrackReferenceTrackId(h.get(), hint), media);
    }

    auto probe = run("ffprobe -v error -show_streams " + quote(path));
    EXPECT_EQ(probe.status, 0) << probe.err;
    auto decode = run("ffmpeg -nostdin -v error -i " + quote(path) + " -f null -");
    EXPECT_EQ(decode.status, 0) << decode.err;
    // ffmpeg can report decoding errors and still exit with 0, so its error output must be empty
    // as well.
    EXPECT_EQ(decode.err, "");
    EXPECT_EQ(streamHash(path, "-map 0:a? -map 0:v?"), hashBefore);

    Handle h = readHandle(path);
    ASSERT_TRUE(h);
    const uint32_t timeScale = MP4GetTrackTimeScale(h.get(), media);
    const std::string number = std::to_string(payload);
    // For AAC at 44100 Hz with media track 1 and hint track 2, the rtpmap line reads "a=rtpmap:96
    // mpeg4-generic/44100/2", the control line names track 2 and the esid line names track 1.
    const std::string expectedSdp = std::string("m=") + c.media + " 0 RTP/AVP " + number +
                                    "\r\na=control:trackID=" + std::to_string(hint) + "\r\na=rtpmap:" + number + " " +
                                    c.rtpMap + "/" + std::to_string(timeScale) + (c.aac ? "/2" : "") +
                                    "\r\na=mpeg4-esid:" + std::to_string(media) + "\r\n";
    // The pointer must be known to be non-null first, since comparing a null char pointer with a
    // std::string is undefined.
    ASSERT_TRUE(MP4GetHintTrackSdp(h.get(), hint));
    EXPECT_EQ(MP4GetHintTrackSdp(h.get(), hint), expectedSdp);

    char* name = nullptr;
    char* params = nullptr;
    uint8_t number8 = 0;
    uint16_t maxSize = 0;
    EXPECT_TRUE(MP4GetHintTrackRtpPayload(h.get(), hint, &name, &number8, &maxSize, &params));
    EXPECT_STREQ(name, c.rtpMap);
    if (c.aac) {
        EXPECT_STREQ(params, "2");
    } else {
        EXPECT_EQ(params, nullptr);
    }
    EXPECT_EQ(number8, payload);
    EXPECT_EQ(maxSize, kMaxRtpPacket);
    MP4Free(name);
    MP4Free(params);

    const Stats s = readBack(h.get(), hint, media, c.aac, payload);
    EXPECT_EQ(hintTrackInteger(h.get(), hint, "udta.hinf.nump.packets"), s.packets);
    EXPECT_EQ(hintTrackInteger(h.get(), hint, "udta.hinf.trpy.bytes"), s.rtpBytes);
    EXPECT_EQ(hintTrackInteger(h.get(), hint, "udta.hinf.tpyl.bytes"), s.payloadBytes);
    EXPECT_EQ(hintTrackInteger(h.get(), hint, "udta.hinf.dimm.bytes"), s.immediate);
    EXPECT_EQ(hintTrackInteger(h.get(), hint, "udta.hinf.dmed.bytes"), s.media);
    EXPECT_EQ(hintTrackInteger(h.get(), hint, "udta.hinf.pmax.bytes"), s.largest);
    EXPECT_EQ(hintTrackInteger(h.get(), hint, "udta.hinf.maxr.bytes"), s.maxPerSecond);
    // A granularity of 1000 milliseconds matches the one-second windows that readBack uses for its
    // maximum.
    EXPECT_EQ(hintTrackInteger(h.get(), hint, "udta.hinf.maxr.granularity"), 1000u);
    EXPECT_EQ(hintTrackInteger(h.get(), hint, "mdia.minf.hmhd.maxPduSize"), s.largest);
    EXPECT_EQ(hintTrackInteger(h.get(), hint, "mdia.minf.hmhd.avgPduSize"), s.rtpBytes / s.packets);
    EXPECT_EQ(hintTrackInteger(h.get(), hint, "mdia.minf.hmhd.maxBitRate"), s.maxPerSecond * 8);
    const uint64_t duration = MP4GetTrackDuration(h.get(), hint);
    // Multiplying before dividing keeps the fraction of a second, in 64 bits so that it doesn't
    // overflow. For example 16000 bytes over 88200 ticks at 44100 give 16000 * 8 * 44100 / 88200 =
    // 64000 bits per second. The media track's time scale serves for the hint track's duration, so
    // the two tracks must share one scale.
    EXPECT_EQ(hintTrackInteger(h.get(), hint, "mdia.minf.hmhd.avgBitRate"),
              static_cast<uint32_t>(s.rtpBytes * 8 * timeScale / duration));
}

INSTANTIATE_TEST_SUITE_P(Sources, FlatHintFiles,
                         testing::Values(HintCase{"aac", aacMp4, true, "audio", "mpeg4-generic"},
                                         HintCase{"mpeg4", kelvane::test::media::mpeg4Part2, false, "video",
                                                  "MP4V-ES"}),
                         [](const testing::TestParamInfo<HintCase>& info) { return std::string(info.param.name); });

// A new file with one audio track and one hint track for it.
struct NewHintFile {
    std::string path;
    Handle h;
    MP4TrackNumber audio = 0, hint = 0;

    explicit NewHintFile(const std::string& name) : path(scratchPath(name)) {
        h.reset(MP4Create(path.c_str(), 0));
        audio = MP4AddAudioTrack(h.get(), 48000, 1024, 0x40);
        // The bytes all differ, so a test that packs part of the frame can tell from the values
        // which offset was used.
        const uint8_t frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        MP4WriteSample(h.get(), audio, frame, sizeof frame, MP4_NO_DURATION, 0, true);
        hint = MP4AddHintTrack(h.get(), audio);
    }
};

TEST(FlatHint, SessionAndTrackSdpAreSetAppendedAndReadExactly) {
    NewHintFile f("sdp.mp4");
    MP4FileRef h = f.h.get();
    {
        LogLines quiet;
        // Before any session SDP is set the getter gives null, not an empty string.
        EXPECT_EQ(MP4GetSessionSdp(h), nullptr);
    }
    EXPECT_TRUE(MP4AppendSessionSdp(h, "v=0\r\n"));
    EXPECT_STREQ(MP4GetSessionSdp(h), "v=0\r\n");
    // Appending puts nothing between the parts, so each part must bring its own line ending.
    EXPECT_TRUE(MP4AppendSessionSdp(h, "s=Kelvane\r\n"));
    EXPECT_STREQ(MP4GetSessionSdp(h), "v=0\r\ns=Kelvane\r\n");
    // The track's SDP box exists from the start, without text.
    EXPECT_TRUE(MP4AppendHintTrackSdp(h, f.hint, "a=x:1\r\n"));
    EXPECT_STREQ(MP4GetHintTrackSdp(h, f.hint), "a=x:1\r\n");
    // Setting replaces the earlier text: "a=x:1" must be gone from the result below.
    EXPECT_TRUE(MP4SetHintTrackSdp(h, f.hint, "a=y:2\r\n"));
    EXPECT_TRUE(MP4AppendHintTrackSdp(h, f.hint, "a=fmtp:96 profile-level-id=1\r\n"));
    const std::string track = "a=y:2\r\na=fmtp:96 profile-level-id=1\r\n";
    EXPECT_EQ(MP4GetHintTrackSdp(h, f.hint), track);
    {
        LogLines log;
        EXPECT_FALSE(MP4SetHintTrackSdp(h, f.audio, "x"));
        EXPECT_TRUE(logged(log.take(), "track is not a hint track"));
    }
    EXPECT_TRUE(MP4SetSessionSdp(h, "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\n"));
    // Closing writes the file out, so the checks that follow see what was stored and not what the
    // first handle held in memory.
    f.h.reset();

    Handle r = readHandle(f.path);
    EXPECT_STREQ(MP4GetSessionSdp(r.get()), "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\n");
    EXPECT_EQ(MP4GetHintTrackSdp(r.get(), f.hint), track);
    LogLines log;
    EXPECT_FALSE(MP4SetSessionSdp(r.get(), "v=1\r\n"));
    EXPECT_TRUE(logged(log.take(), "operation not permitted in read mode"));
}

TEST(FlatHint, PayloadNumbersRunFrom96To127ThenFail) {
    NewHintFile f("payloads.mp4");
    MP4FileRef h = f.h.get();
    uint8_t fixed = 33;
    // A number other than 0xFF is taken as given, and the loop below still starts at 96. The two
    // flags ask for the rtpmap line and leave out the esid line; with no parameters passed, the
    // rtpmap line ends at the clock rate.
    EXPECT_TRUE(MP4SetHintTrackRtpPayload(h, f.hint, "PCMU", &fixed, 0, nullptr, true, false));
    EXPECT_EQ(fixed, 33);
    for (int expected = 96; expected <= 127; expected++) {
        const MP4TrackNumber hint = MP4AddHintTrack(h, f.audio);
        // 0xFF asks the library to choose a number. The range 96 to 127 holds 32 of them, so the
        // request after the loop is the first that can't be met.
        uint8_t number = 0xFF;
        ASSERT_TRUE(MP4SetHintTrackRtpPayload(h, hint, "mpeg4-generic", &number, 0, nullptr, false, false));
        EXPECT_EQ(number, expected);
    }
    const MP4TrackNumber last = MP4AddHintTrack(h, f.audio);
    LogLines log;
    uint8_t number = 0xFF;
    EXPECT_FALSE(MP4SetHintTrackRtpPayload(h, last, "mpeg4-generic", &number, 0, nullptr, false, false));
    EXPECT_TRUE(logged(log.take(), "no more available rtp payload numbers"));
    // A refused request leaves the caller's variable as it was.
    EXPECT_EQ(number, 0xFF);
    // Neither optional line asked: exactly the two first lines.
    EXPECT_EQ(std::string(MP4GetHintTrackSdp(h, f.hint)),
              "m=audio 0 RTP/AVP 33\r\na=control:trackID=" + std::to_string(f.hint) + "\r\na=rtpmap:33 PCMU/48000\r\n");
}

TEST(FlatHint, RefusalsAreLoggedAndLeaveTheFileUsable) {
    NewHintFile f("refusals.mp4");
    MP4FileRef h = f.h.get();
    uint8_t number = 0xFF;
    ASSERT_TRUE(MP4SetHintTrackRtpPayload(h, f.hint, "mpeg4-generic", &number, 0, "2", true, true));
    const uint8_t bytes[15] = {};
    // The lambdas capture nothing and so convert to plain function pointers. Both tracks are
    // passed so that an entry can deliberately use the audio track where a hint track is needed.
    struct Refusal {
        const char* message;
        bool (*call)(MP4FileRef, MP4TrackNumber, MP4TrackNumber, const uint8_t*);
    };
    const Refusal refusals[] = {
        {"no hint pending",
         [](MP4FileRef h, MP4TrackNumber t, MP4TrackNumber, const uint8_t*) { return MP4AddRtpPacket(h, t, true, 0); }},
        {"track is not a hint track",
         [](MP4FileRef h, MP4TrackNumber, MP4TrackNumber a, const uint8_t*) { return MP4AddRtpHint(h, a); }},
        {"no hint has been read", [](MP4FileRef h, MP4TrackNumber t, MP4TrackNumber,
                                     const uint8_t*) { return MP4GetRtpPacketBFrame(h, t, 0) >= 0; }},
    };
    // This loop must come before the first MP4AddRtpHint, as two of the refusals depend on no hint
    // being pending or read yet. The B-frame getter signals failure with a negative number, which
    // its entry turns into false.
    for (const Refusal& r : refusals) {
        LogLines log;
        EXPECT_FALSE(r.call(h, f.hint, f.audio, bytes)) << r.message;
        EXPECT_TRUE(logged(log.take(), r.message)) << r.message;
    }

    ASSERT_TRUE(MP4AddRtpHint(h, f.hint));
    {
        LogLines log;
        EXPECT_FALSE(MP4AddRtpImmediateData(h, f.hint, bytes, 14));
        EXPECT_TRUE(logged(log.take(), "no packet pending"));
        // The refused second hint doesn't disturb the first one, which stays pending and takes the
        // packet added below.
        EXPECT_FALSE(MP4AddRtpHint(h, f.hint));
        EXPECT_TRUE(logged(log.take(), "unwritten hint is still pending"));
    }
    ASSERT_TRUE(MP4AddRtpPacket(h, f.hint, true, -1));
    {
        LogLines log;
        // The array has 15 bytes so that the oversized request still points at real storage.
        // Neither refused call may leave data in the packet, which the exact size of 32 bytes
        // confirms later.
        EXPECT_FALSE(MP4AddRtpImmediateData(h, f.hint, bytes, 15));
        EXPECT_TRUE(logged(log.take(), "data size is larger than 14 bytes"));
        EXPECT_FALSE(MP4AddRtpImmediateData(h, f.hint, bytes, 0));
        EXPECT_TRUE(logged(log.take(), "no data"));
    }
    EXPECT_TRUE(MP4AddRtpImmediateData(h, f.hint, bytes, 14));
    // Offset 2 and length 6 in media sample 1 select the frame bytes 3 to 8.
    EXPECT_TRUE(MP4AddRtpSampleData(h, f.hint, 1, 2, 6));
    EXPECT_TRUE(MP4WriteRtpHint(h, f.hint, 1024, true));

    // The hint reads back in the same session; the buffer's capacity counts.
    uint16_t count = 0;
    ASSERT_TRUE(MP4ReadRtpHint(h, f.hint, 1, &count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(MP4GetRtpPacketTransmitOffset(h, f.hint, 0), -1);
    uint8_t buffer[64];
    std::memset(buffer, 0xAA, sizeof buffer);
    uint8_t* p = buffer;
    // The size goes in as the buffer's capacity and comes out as the packet's length. The packet
    // needs 12 header, 14 immediate and 6 sample bytes, 32 in all, so 31 is one too few.
    uint32_t size = 12 + 14 + 6 - 1;
    {
        LogLines log;
        EXPECT_FALSE(MP4ReadRtpPacket(h, f.hint, 0, &p, &size, 7, true, true));
        EXPECT_TRUE(logged(log.take(), "packet larger than the buffer"));
        EXPECT_EQ(p, buffer);
        EXPECT_EQ(buffer[0], 0xAA);
        EXPECT_FALSE(MP4ReadRtpPacket(h, f.hint, 1, &p, &size, 7, true, true));
        EXPECT_TRUE(logged(log.take(), "illegal array index: 1 of 1"));
        EXPECT_FALSE(MP4ReadRtpPacket(h, f.hint, 0, &p, &size, 7, false, false));
        EXPECT_TRUE(logged(log.take(), "no data requested"));
    }
    size = 12 + 14 + 6;
    EXPECT_TRUE(MP4ReadRtpPacket(h, f.hint, 0, &p, &size, 7, true, true));
    EXPECT_EQ(size, 32u);
    // The sample data starts at 26, after the 12 header bytes and the 14 immediate bytes.
    EXPECT_EQ(Bytes(buffer + 26, buffer + 32), (Bytes{3, 4, 5, 6, 7, 8}));
    // A capacity of 0 counts as not stated, so the read goes ahead and the caller must know that
    // its buffer is large enough. Without the header the packet is 14 + 6 = 20 bytes.
    size = 0;
    EXPECT_TRUE(MP4ReadRtpPacket(h, f.hint, 0, &p, &size, 7, false, true));
    EXPECT_EQ(size, 20u);

    // The timestamp start keeps its low 32 bits.
    EXPECT_TRUE(MP4SetRtpTimestampStart(h, f.hint, (uint64_t(7) << 32) | 5));
    EXPECT_EQ(MP4GetRtpTimestampStart(h, f.hint), 5u);

    // A hint pending at close is discarded with a warning; the file is sound.
    ASSERT_TRUE(MP4AddRtpHint(h, f.hint));
    ASSERT_TRUE(MP4AddRtpPacket(h, f.hint, true, 0));
    {
        LogLines log;
        f.h.reset();
        EXPECT_TRUE(logged(log.take(), "unwritten hint discarded"));
    }
    Handle r = readHandle(f.path);
    // The discarded hint must leave no trace: one sample, one packet and 32 bytes are those of the
    // hint written earlier.
    EXPECT_EQ(MP4GetTrackNumberOfSamples(r.get(), f.hint), 1u);
    EXPECT_EQ(hintTrackInteger(r.get(), f.hint, "udta.hinf.nump.packets"), 1u);
    EXPECT_EQ(hintTrackInteger(r.get(), f.hint, "udta.hinf.trpy.bytes"), 32u);
    EXPECT_EQ(MP4GetRtpTimestampStart(r.get(), f.hint), 5u);
    {
        LogLines log;
        EXPECT_FALSE(MP4AddRtpHint(r.get(), f.hint));
        EXPECT_TRUE(logged(log.take(), "operation not permitted in read mode"));
    }
    auto probe = run("ffprobe -v error -show_streams " + quote(f.path));
    EXPECT_EQ(probe.status, 0) << probe.err;
}

TEST(FlatHint, NullHandleGivesEachFailureValueSilently) {
    // One capture spans all the calls, so a single empty check at the end shows that none of them
    // logged. The failure value depends on the function: false, 0, -1, null or one of the MP4_NO
    // constants.
    LogLines log;
    EXPECT_FALSE(MP4AddRtpHint(nullptr, 1));
    EXPECT_EQ(MP4GetRtpHintNumberOfPackets(nullptr, 1), 0);
    EXPECT_EQ(MP4GetRtpPacketBFrame(nullptr, 1, 0), -1);
    EXPECT_EQ(MP4GetRtpTimestampStart(nullptr, 1), MP4_NO_DURATION);
    EXPECT_EQ(MP4GetSessionSdp(nullptr), nullptr);
    EXPECT_EQ(MP4GetHintTrackSdp(nullptr, 1), nullptr);
    EXPECT_EQ(MP4GetHintTrackReferenceTrackId(nullptr, 1), MP4_NO_TRACK);
    EXPECT_TRUE(log.take().empty());
}

}  // namespace
