// The records of an RTP hint sample: byte fixtures of the hint, packet and
// data-entry layouts, the "rtpo" record, and hostile hint samples.
#include "hintFile.h"

namespace {

using namespace kelvane::test;

TEST(RtpHint, EmptyHintIsFourBytes) {
    HintFile f;
    MP4RtpHint hint(*f.track);
    // Even without packets the header is written: a 16-bit packet count of 0 and two more zero
    // bytes.
    EXPECT_EQ(f.write(hint), (Bytes{0, 0, 0, 0}));
}

// The 32 bytes are 4 of hint header, 12 of packet header and 16 for one data entry.
TEST(RtpHint, OnePacketOneSampleEntryIsThe32ByteFixture) {
    HintFile f;
    MP4RtpHint hint(*f.track);
    MP4RtpPacket& packet = hint.AddPacket();
    packet.Set(96, 0, true);
    auto data = std::make_unique<MP4RtpSampleData>(packet);
    // Refers to 100 bytes of sample 1 from offset 0. The bytes themselves are not copied: nothing
    // follows the entry in the output, yet the packet's data size reads as 100.
    data->SetReferenceSample(1, 0, 100);
    // The packet takes over ownership of the entry, so data is empty after this call.
    packet.AddData(std::move(data));
    const Bytes bytes = f.write(hint);
    EXPECT_EQ(bytes, cat({kHintHeader1, kPacket96Marker, kSampleEntry}));

    MP4RtpHint back(*f.track);
    ASSERT_EQ(f.read(bytes, back), "");
    ASSERT_EQ(back.GetNumberOfPackets(), 1);
    MP4RtpPacket& p = back.GetPacket(0);
    EXPECT_EQ(p.GetPayload(), 96);
    EXPECT_TRUE(p.GetMBit());
    EXPECT_EQ(p.GetNumberOfData(), 1);
    EXPECT_EQ(p.GetDataSize(), 100u);
    // Writing the parsed hint again catches a field that was read but lost, which the getters
    // above might not show.
    EXPECT_EQ(f.write(back), bytes);
    // One packet makes 0 the only valid index; 1 must throw and not read past the array.
    auto x = thrownBy([&] { back.GetPacket(1); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "illegal array index: 1 of 1");
}

TEST(RtpHint, TheFourDataEntryFormsAreSixteenBytes) {
    HintFile f;
    const uint8_t abc[3] = {'a', 'b', 'c'};
    struct Form {
        const char* name;
        // A function instead of a finished entry, since an entry is constructed with the packet it
        // belongs to and each round makes a new packet.
        std::function<std::unique_ptr<mp4lib::impl::MP4RtpData>(MP4RtpPacket&)> make;
        Bytes bytes;
        // The payload bytes the entry contributes to the RTP packet, which has nothing to do with
        // the 16 bytes it occupies in the hint.
        uint16_t payload;
    };
    const Form forms[] = {
        {"null", [](MP4RtpPacket& p) { return std::make_unique<MP4RtpNullData>(p); }, Bytes(16, 0), 0},
        {"immediate",
         [&](MP4RtpPacket& p) {
             auto d = std::make_unique<MP4RtpImmediateData>(p);
             // Immediate data travels inside the entry: type 1, count 3, the bytes themselves,
             // then zeros up to 16.
             d->Set(abc, 3);
             return d;
         },
         {0x01, 0x03, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         3},
        {"sample",
         [](MP4RtpPacket& p) {
             auto d = std::make_unique<MP4RtpSampleData>(p);
             d->SetReferenceSample(1, 0, 100);
             return d;
         },
         kSampleEntry, 100},
        {"sample description",
         [](MP4RtpPacket& p) {
             auto d = std::make_unique<MP4RtpSampleDescriptionData>(p);
             // The three arguments appear in the expected bytes as description index 1 in bytes 4
             // to 7, offset 4 in bytes 8 to 11 and length 16 in bytes 2 and 3.
             d->Set(1, 4, 16);
             return d;
         },
         {0x03, 0x00, 0x00, 0x10, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0},
         16},
    };
    for (const Form& form : forms) {
        MP4RtpHint hint(*f.track);
        MP4RtpPacket& packet = hint.AddPacket();
        packet.AddData(form.make(packet));
        const Bytes bytes = f.write(hint);
        ASSERT_EQ(bytes.size(), 4u + 12 + 16) << form.name;
        // The entry starts at byte 16, after the 4-byte hint header and the 12-byte packet header.
        EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.end()), form.bytes) << form.name;
        MP4RtpHint back(*f.track);
        ASSERT_EQ(f.read(bytes, back), "") << form.name;
        EXPECT_EQ(back.GetPacket(0).GetEntry(0).GetDataSize(), form.payload) << form.name;
        EXPECT_EQ(f.write(back), bytes) << form.name;
    }
    uint8_t payload[3];
    MP4RtpHint hint(*f.track);
    // Built on the stack and never added to the packet, so the packet does not own it. GetData
    // copies the 3 bytes into a buffer that the caller has to make large enough.
    MP4RtpImmediateData immediate(hint.AddPacket());
    immediate.Set(abc, 3);
    immediate.GetData(payload);
    EXPECT_EQ(Bytes(payload, payload + 3), (Bytes{'a', 'b', 'c'}));
}

TEST(RtpHint, TimestampOffsetAddsTheRtpoRecordAndNegativeTransmitOffsetKeepsAll32Bits) {
    HintFile f;
    MP4RtpHint hint(*f.track);
    hint.SetTimestampOffset(5);
    MP4RtpPacket& packet = hint.AddPacket();
    packet.SetTransmitOffset(-1);
    const Bytes bytes = f.write(hint);
    // The first length, 16, counts its own 4 bytes and the one record after it. The record's
    // length, 12, covers its length field, the type 'rtpo' and the 4-byte value 5.
    const Bytes rtpo = {0, 0, 0, 0x10, 0, 0, 0, 0x0C, 'r', 't', 'p', 'o', 0, 0, 0, 5};
    // The offset -1 fills the first four bytes with 0xFF. The 0x04 in the flags announces the
    // extra data, which here follows the packet header directly because the entry count is 0.
    EXPECT_EQ(bytes, cat({kHintHeader1, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x00, 0x04, 0, 0}, rtpo}));

    MP4RtpHint back(*f.track);
    ASSERT_EQ(f.read(bytes, back), "");
    EXPECT_EQ(back.GetPacket(0).GetTimestampOffset(), 5u);
    EXPECT_EQ(back.GetPacket(0).GetTransmitOffset(), -1);
    // The 16-bit view of the same field.
    EXPECT_EQ(static_cast<uint16_t>(back.GetPacket(0).GetTransmitOffset()), 65535);
}

TEST(RtpHint, HostileHintSamplesFailCleanly) {
    HintFile f;
    const Bytes packetExtra = {0, 0, 0, 0, 0x00, 0x60, 0, 0, 0x00, 0x04, 0, 0};  // extraFlag, no entries
    // The same header without the extra flag and with an entry count of 1, so exactly one 16-byte
    // entry is expected next.
    const Bytes packet1 = {0, 0, 0, 0, 0x00, 0x60, 0, 0, 0x00, 0x00, 0, 1};
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;  // "" = reads
    };
    // An entry has 16 bytes, of which type and count take 2, so 14 is the largest immediate count
    // and 15 fails. The extra length includes its own 4 bytes: 3 is impossible and 4 means no
    // records. A record needs 8 bytes for length and type, so 7 fails. A total of 12 leaves 8 for
    // records, and one claiming 12 overruns it. With 0x20 and 0x1C the lengths agree with each
    // other, but the sample ends first.
    const Case cases[] = {
        {"immediate count 15", cat({kHintHeader1, packet1, {1, 15}, Bytes(14, 0)}),
         "immediate data count larger than 14 bytes"},
        {"entry type 4", cat({kHintHeader1, packet1, {4}, Bytes(15, 0)}), "unknown packet data entry type"},
        {"packet count past the sample", {0xFF, 0xFF, 0, 0}, "hint packet count larger than the sample"},
        {"entry count past the sample", cat({kHintHeader1, {0, 0, 0, 0, 0x00, 0x60, 0, 0, 0, 0, 0xFF, 0xFF}}),
         "packet entry count larger than the sample"},
        {"extra length 3", cat({kHintHeader1, packetExtra, {0, 0, 0, 3}}), "bad packet extra info length"},
        {"extra entry length 7", cat({kHintHeader1, packetExtra, {0, 0, 0, 12, 0, 0, 0, 7, 'x', 'x', 'x', 'x'}}),
         "bad packet extra info entry length"},
        {"extra entries overrun",
         cat({kHintHeader1, packetExtra, {0, 0, 0, 12, 0, 0, 0, 12, 'x', 'x', 'x', 'x', 0, 0, 0, 0}}),
         "invalid packet extra info length"},
        {"extra entry skipped past the end",
         cat({kHintHeader1, packetExtra, {0, 0, 0, 0x20, 0, 0, 0, 0x1C, 'x', 'x', 'x', 'x'}}), "position out of range"},
        {"truncated packet", cat({kHintHeader1, {0, 0, 0, 0, 0x00, 0x60}}), "hint packet count larger than the sample"},
        {"foreign extra entry skipped",
         cat({kHintHeader1, packetExtra, {0, 0, 0, 16, 0, 0, 0, 12, 'x', 'x', 'x', 'x', 1, 2, 3, 4}}), ""},
        {"extra record without entries", cat({kHintHeader1, packetExtra, {0, 0, 0, 4}}), ""},
    };
    for (const Case& c : cases) {
        MP4RtpHint hint(*f.track);
        const std::string message = f.read(c.bytes, hint);
        // Tested apart from the others because find("") succeeds on any text, so a case that
        // should read could never fail that way.
        if (*c.message == '\0')
            EXPECT_EQ(message, "") << c.name;
        else
            EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        // Reading uses the file's memory buffer, which has to be switched off after a failure as
        // well as after a success, or later file access would go to the buffer.
        EXPECT_FALSE(f.file.IsMemoryBufferEnabled()) << c.name;
    }
}

}  // namespace

// A sample entry that embeds a range of another track's sample copies those
// bytes into the hint sample, after the packets, with its offset pointing at
// them; read back, the packet's payload is that range. A range past the end
// of the sample, or an entry without a track, is refused.
TEST(RtpHint, EmbeddedSampleOfAnotherTrackIsWrittenAndReadBack) {
    HintFile f;
    // The 40 bytes run from 0xA0 to 0xC7 without repeats, so a range taken from a wrong offset
    // cannot match by chance.
    Bytes media(40);
    for (size_t i = 0; i < media.size(); i++) media[i] = static_cast<uint8_t>(0xA0 + i);
    // One second per sample: each is a chunk in the file at once.
    f.file.WriteSample(f.audio, media.data(), uint32_t(media.size()), 90000, 0, true);
    mp4lib::impl::MP4Track* audio = f.file.GetTrack(f.audio);

    MP4RtpHint hint(*f.track);
    MP4RtpPacket& packet = hint.AddPacket();
    packet.Set(96, 0, true);
    auto data = std::make_unique<MP4RtpSampleData>(packet);
    // Takes 20 bytes from offset 10 of the audio track's sample 1, that is, media bytes 10 to 29.
    data->SetEmbeddedSample(1, audio, 1, 10, 20);
    packet.AddData(std::move(data));
    const Bytes bytes = f.write(hint);
    // 0x14 is the length 20, and 0xFF is the track reference -1, which stands for the hint track
    // itself. The offset 32 is 4 + 12 + 16, where the copied bytes begin in the hint sample.
    const Bytes entry = {0x02, 0xFF, 0x00, 0x14, 0, 0, 0, 1, 0, 0, 0, 32, 0x00, 0x01, 0x00, 0x01};
    EXPECT_EQ(bytes, cat({kHintHeader1, kPacket96Marker, entry, Bytes(media.begin() + 10, media.begin() + 30)}));

    // As a sample of the hint track, read back through the track.
    f.file.WriteSample(f.hint, bytes.data(), uint32_t(bytes.size()), 90000, 0, true);
    f.file.Close();
    MP4File back;
    back.Read(f.path.c_str());
    // The cast gives null if the track was read back as another kind, which the assertion turns
    // into a plain failure.
    auto* track = dynamic_cast<MP4RtpHintTrack*>(back.GetTrack(f.hint));
    ASSERT_NE(track, nullptr);
    uint16_t packets = 0;
    // Has to come before ReadPacket, which takes its packet from the hint loaded here.
    track->ReadHint(1, &packets);
    ASSERT_EQ(packets, 1);
    uint8_t* payload = nullptr;
    uint32_t size = 0;
    // With these two flags the result is the payload without an RTP header, so it can be compared
    // with the media bytes alone.
    track->ReadPacket(0, &payload, &size, 0, false, true);
    EXPECT_EQ(Bytes(payload, payload + size), Bytes(media.begin() + 10, media.begin() + 30));
    // The library allocated the buffer and the caller owns it, to be released with MP4Free.
    MP4Free(payload);

    // A second file, as the first has been closed and can take no further hints.
    HintFile g;
    g.file.WriteSample(g.audio, media.data(), uint32_t(media.size()), 90000, 0, true);
    // The sample has 40 bytes, so offset 30 with length 11 ends at 41, just one byte too far. The
    // other case has a valid range and lacks only the track.
    struct Case {
        const char* name;
        mp4lib::impl::MP4Track* track;
        uint32_t offset;
        uint16_t length;
        const char* message;
    } cases[] = {
        {"past the end", g.file.GetTrack(g.audio), 30, 11,
         "assert failure: (m_refSampleOffset + length <= sampleSize)"},
        {"no track", nullptr, 0, 4, "assert failure: (m_pRefTrack)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MP4RtpHint bad(*g.track);
        MP4RtpPacket& p = bad.AddPacket();
        auto d = std::make_unique<MP4RtpSampleData>(p);
        d->SetEmbeddedSample(1, c.track, 1, c.offset, c.length);
        p.AddData(std::move(d));
        // Only the write is expected to throw: setting the entry accepts the values unchecked, and
        // the range and track are tested when the bytes are fetched.
        auto x = thrownBy([&] { g.write(bad); });
        ASSERT_TRUE(x);
        EXPECT_EQ(x->message, c.message);
        g.file.DisableMemoryBuffer();  // left on by the failed write
    }
}
