// The RTP hint track: statistics, the embedded ES configuration, the payload
// and its SDP text, and the memory-buffer mode ended on every failure.
#include "hintFile.h"

namespace {

using namespace kelvane::test;

TEST(RtpHintTrack, StatisticsFollowThePacketsAndSeconds) {
    HintFile f;
    // Hints at 0, 0.5 s and 1.2 s of 1000 RTP bytes each, the first with two
    // packets of 12 + 100 and 12 + 4 + 872 bytes.
    const uint8_t imm[4] = {1, 2, 3, 4};
    // The hint is built up as pending state on the track: AddRtpHint opens it, each AddRtpPacket
    // starts a packet, data goes into the latest packet, and WriteRtpHint stores it all as one
    // sample.
    f.file.AddRtpHint(f.hint, false, 0);
    f.file.AddRtpPacket(f.hint, true, 0);
    f.file.AddRtpSampleData(f.hint, 1, 0, 100);
    f.file.AddRtpPacket(f.hint, true, 0);
    f.file.AddRtpImmediateData(f.hint, imm, 4);
    f.file.AddRtpSampleData(f.hint, 1, 0, 872);
    // 45000 ticks of 90000 per second place the next hint at 0.5 s; the 63000 of that hint, 0.7 s,
    // place the third at 1.2 s.
    f.file.WriteRtpHint(f.hint, 45000, true);
    for (uint64_t duration : {63000, 9000}) {
        f.file.AddRtpHint(f.hint, false, 0);
        f.file.AddRtpPacket(f.hint, true, 0);
        f.file.AddRtpSampleData(f.hint, 1, 0, 988);
        f.file.WriteRtpHint(f.hint, duration, true);
    }
    auto stat = [&](const char* name) { return f.file.GetTrackIntegerProperty(f.hint, name); };
    EXPECT_EQ(stat("udta.hinf.nump.packets"), 4u);
    EXPECT_EQ(stat("udta.hinf.trpy.bytes"), 3000u);
    // Four packets have 12 bytes of RTP header each, 48 in all, which the payload count leaves
    // out.
    EXPECT_EQ(stat("udta.hinf.tpyl.bytes"), 3000u - 48);
    EXPECT_EQ(stat("udta.hinf.dimm.bytes"), 4u);
    // The media count also leaves out the 4 immediate bytes, as they do not come from a sample.
    EXPECT_EQ(stat("udta.hinf.dmed.bytes"), 3000u - 48 - 4);
    EXPECT_EQ(stat("udta.hinf.pmax.bytes"), 1000u);
    // The hints at 0 and 0.5 s fall into the same second and make 2000 bytes; the one at 1.2 s
    // counts towards the next.
    EXPECT_EQ(stat("udta.hinf.maxr.bytes"), 2000u);
    // The longest hint lasts 63000 / 90000 s.
    EXPECT_EQ(stat("udta.hinf.dmax.milliSecs"), 700u);
    f.file.Close();
    EXPECT_EQ(stat("mdia.minf.hmhd.maxPduSize"), 1000u);
    // 3000 bytes over 4 packets.
    EXPECT_EQ(stat("mdia.minf.hmhd.avgPduSize"), 750u);
    // The busiest second's 2000 bytes, in bits.
    EXPECT_EQ(stat("mdia.minf.hmhd.maxBitRate"), 16000u);
    // 3000 bytes over 117000 / 90000 s.
    EXPECT_EQ(stat("mdia.minf.hmhd.avgBitRate"), 3000u * 8 * 90000 / 117000);
}

TEST(RtpHintTrack, ESConfigurationIsEmbeddedAfterThePacketEntries) {
    HintFile f;
    const uint8_t config[9] = {0x12, 0x10, 1, 2, 3, 4, 5, 6, 7};
    f.file.SetTrackESConfiguration(f.audio, config, sizeof config);
    const uint8_t frame[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    f.file.WriteSample(f.audio, frame, sizeof frame);
    f.file.AddRtpHint(f.hint, false, 0);
    // Adds a packet of its own, which becomes packet 0 and carries the configuration; the sample
    // data goes into the packet after it.
    f.file.AddRtpESConfigurationPacket(f.hint);
    f.file.AddRtpPacket(f.hint, true, 0);
    f.file.AddRtpSampleData(f.hint, 1, 0, 8);
    f.file.WriteRtpHint(f.hint, 1024, true);

    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    f.file.ReadSample(f.hint, 1, &bytes, &size);
    const Bytes sample(bytes, bytes + size);
    MP4Free(bytes);
    // 4 + two packets of 12 + 16, then the 9 bytes; the entry records offset 60.
    ASSERT_EQ(sample.size(), 4u + 2 * 28 + 9);
    EXPECT_EQ(Bytes(sample.end() - 9, sample.end()), Bytes(config, config + 9));
    // The first packet's entry starts at 4 + 12 = 16. Its leading 12 bytes are compared: length 9,
    // and the offset 60 at which the embedded bytes start.
    EXPECT_EQ(Bytes(sample.begin() + 16, sample.begin() + 28),
              (Bytes{0x02, 0xFF, 0x00, 0x09, 0, 0, 0, 1, 0, 0, 0, 60}));

    // The packet count is optional, so null is passed. The call is still needed, because it loads
    // the hint that ReadRtpPacket works on.
    f.file.ReadRtpHint(f.hint, 1, nullptr);
    uint8_t* packet = nullptr;
    uint32_t packetSize = 0;
    f.file.ReadRtpPacket(f.hint, 0, &packet, &packetSize, 0, false, true);
    EXPECT_EQ(Bytes(packet, packet + packetSize), Bytes(config, config + 9));
    MP4Free(packet);
}

TEST(RtpHintTrack, FailuresEndMemoryBufferModeAndTheFileClosesSoundly) {
    HintFile f;
    const uint8_t frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    f.file.WriteSample(f.audio, frame, sizeof frame);
    f.file.AddRtpHint(f.hint, false, 0);
    f.file.AddRtpPacket(f.hint, true, 0);
    f.file.AddRtpSampleData(f.hint, 1, 0, 8);
    // The hint is built in the memory buffer, then refused as a sample: a
    // duration that 'stts' cannot hold.
    auto x = thrownBy([&] { f.file.WriteRtpHint(f.hint, uint64_t(1) << 33, true); });
    ASSERT_TRUE(x);
    EXPECT_FALSE(f.file.IsMemoryBufferEnabled());
    // The refused write must not have counted its packet, or the retry below would count it twice.
    EXPECT_EQ(f.file.GetTrackIntegerProperty(f.hint, "udta.hinf.nump.packets"), 0u);
    // Still pending: the same hint is written with a sound duration.
    f.file.WriteRtpHint(f.hint, 1024, true);

    // A hostile hint sample read while the file is being written.
    const Bytes hostile = cat({kHintHeader1, {0, 0, 0, 0, 0x00, 0x60, 0, 0, 0, 0, 0, 1}, {1, 15}, Bytes(14, 0)});
    // WriteSample stores the bytes without parsing them, so the bad count of 15 is noticed only
    // when the hint is read.
    f.file.WriteSample(f.hint, hostile.data(), static_cast<uint32_t>(hostile.size()), 1024);
    x = thrownBy([&] { f.file.ReadRtpHint(f.hint, 2, nullptr); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "immediate data count larger than 14 bytes");
    EXPECT_FALSE(f.file.IsMemoryBufferEnabled());

    // Writes media after both failures; with the memory buffer still on, these bytes would not
    // reach the file.
    f.file.WriteSample(f.audio, frame, sizeof frame);
    f.file.Close();
    auto probe = kelvane::test::run("ffprobe -v error -show_streams " + kelvane::test::quote(f.path));
    EXPECT_EQ(probe.status, 0) << probe.err;

    MP4File back;
    back.Read(f.path.c_str());
    EXPECT_EQ(back.GetTrackNumberOfSamples(f.audio), 2u);
    // The hint written on the second try and the malformed sample make two; the refused attempt
    // left none behind.
    EXPECT_EQ(back.GetTrackNumberOfSamples(f.hint), 2u);
    uint16_t count = 0;
    back.ReadRtpHint(f.hint, 1, &count);
    EXPECT_EQ(count, 1);
    uint8_t* packet = nullptr;
    uint32_t size = 0;
    back.ReadRtpPacket(f.hint, 0, &packet, &size, 0, false, true);
    // Follows the hint's reference into the audio track, which proves that the sample offsets are
    // right after the failures.
    EXPECT_EQ(Bytes(packet, packet + size), Bytes(frame, frame + 8));
    MP4Free(packet);
}

TEST(RtpHintTrack, PayloadRoundTripsAndSdpNamesTheMediaType) {
    HintFile f;
    char* name = nullptr;
    char* params = nullptr;
    uint8_t number = 0;
    uint16_t size = 0;
    // A size of 0 stands for the default, read back as 1460, and empty parameters are read back as
    // a null pointer.
    f.track->SetPayload("mpeg4-generic", 97, 0, "", false, false);
    f.track->GetPayload(&name, &number, &size, &params);
    EXPECT_STREQ(name, "mpeg4-generic");
    EXPECT_EQ(params, nullptr);
    EXPECT_EQ(number, 97);
    EXPECT_EQ(size, 1460);
    MP4Free(name);
    EXPECT_STREQ(f.file.GetHintTrackSdp(f.hint),
                 ("m=audio 0 RTP/AVP 97\r\na=control:trackID=" + std::to_string(f.hint) + "\r\n").c_str());

    // A text track is neither audio nor video, which is the case where the SDP media type becomes
    // "application".
    const uint32_t text = f.file.AddTextTrack(f.audio);
    const uint32_t textHint = f.file.AddHintTrack(text);
    auto* textTrack = dynamic_cast<MP4RtpHintTrack*>(f.file.GetTrack(textHint));
    ASSERT_TRUE(textTrack);
    textTrack->SetPayload("x-text", 98, 500, "a/b", true, true);
    const std::string sdp = f.file.GetHintTrackSdp(textHint);
    // Only the first line is compared, cut at the first line break, as it alone names the media
    // type.
    EXPECT_EQ(sdp.substr(0, sdp.find("\r\n")), "m=application 0 RTP/AVP 98");
    // An output that is not wanted can be passed as null. The two strings are copies that the
    // caller frees.
    textTrack->GetPayload(&name, nullptr, &size, &params);
    EXPECT_STREQ(name, "x-text");
    EXPECT_STREQ(params, "a/b");
    EXPECT_EQ(size, 500);
    MP4Free(name);
    MP4Free(params);
}

}  // namespace
