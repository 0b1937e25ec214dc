// Codec configuration conversions: descriptor lengths, ES descriptors read from
// ffmpeg-made files and built anew, Vorbis and FLAC cookies from ffmpeg-made
// Matroska files, palettes, the padded buffer and zlib packets, and hostile
// lengths in all of them.
#include "codecConfig.h"

#include "boxwalk.h"
#include "fileHandle.h"
#include "toolOutput.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>

using namespace kelvane::muxer;
using namespace kelvane::test;

namespace {

// Writes a tag and length with putDescr and reads them back. Lengths go out in groups of seven
// bits, highest first, and each byte but the last has its high bit set: 128 is 1 * 128 + 0, so 81
// 00. The cases sit on both sides of a group boundary, and the last one fills four groups.
TEST(DescriptorLength, FewestGroupsAndBackAgain) {
    const struct {
        uint32_t length;
        const char* hex;
    } cases[] = {{0, "05 00"},        {127, "05 7f"},         {128, "05 81 00"},
                 {16383, "05 ff 7f"}, {16384, "05 81 80 00"}, {(1u << 28) - 1, "05 ff ff ff 7f"}};
    for (const auto& c : cases) {
        std::vector<uint8_t> out;
        putDescr(out, 5, c.length);
        EXPECT_EQ(hex(out), c.hex) << c.length;
        const uint8_t* pos = out.data();
        int tag = 0;
        // The reader moves pos past the tag and the length only, so with no payload written it
        // must end exactly at the end of the buffer.
        EXPECT_EQ(readDescr(pos, out.data() + out.size(), &tag), static_cast<int>(c.length));
        EXPECT_EQ(tag, 5);
        EXPECT_EQ(pos, out.data() + out.size());
    }
}

// A length has at most four groups. The fourth byte here still has its continuation bit set, yet
// reading stops there: four groups of value 1 give 2113665, and 07 is left unread.
TEST(DescriptorLength, ReaderStopsAfterFourGroupsAndAtTheEnd) {
    const auto fiveGroups = u8s({0x05, 0x81, 0x81, 0x81, 0x81, 0x07});
    const uint8_t* pos = fiveGroups.data();
    int tag = 0;
    EXPECT_EQ(readDescr(pos, fiveGroups.data() + fiveGroups.size(), &tag), (1 << 21) | (1 << 14) | (1 << 7) | 1);
    EXPECT_EQ(pos, fiveGroups.data() + 5);

    // The data ends while the continuation bit still asks for more. The reader returns -1 and puts
    // pos back on the tag, so a caller never goes on from the middle of a header.
    const auto cut = u8s({0x05, 0x81, 0x81});
    pos = cut.data();
    EXPECT_EQ(readDescr(pos, cut.data() + cut.size(), &tag), -1);
    EXPECT_EQ(pos, cut.data());
    // An empty range fails as well, before there is a tag to read.
    EXPECT_EQ(readDescr(pos, pos, &tag), -1);
}

TEST(EsDescriptor, BuiltForAnAudioSpecificConfig) {
    const auto asc = u8s({0x12, 0x10});
    const auto esds = CreateEsdsFromSetupData(asc, 1, true, false);
    // Lengths nest, so a change to an inner part changes those around it. Tag 5 holds 2 bytes; tag
    // 4 holds 13 fixed bytes plus those 4, which is 17 or 0x11; tag 3 holds 3 + 19 + 3 = 25 or
    // 0x19. The closing 06 01 02 is the SL descriptor.
    EXPECT_EQ(hex(esds), "03 19 00 01 00 04 11 40 15 00 00 00 00 00 00 00 00 00 00 00 05 02 12 10 06 01 02");
    std::vector<uint8_t> back;
    EXPECT_EQ(ReadESDSDescExt(esds, back, false), 0);
    EXPECT_EQ(back, asc);

    // The last argument puts four zero bytes of version and flags in front, and the reader has to
    // be told to skip them by its own last argument. The third argument selects 40 15 when true
    // and 20 11 when false.
    const auto withVersion = CreateEsdsFromSetupData(asc, 7, false, true);
    EXPECT_EQ(hex(withVersion).substr(0, 38), "00 00 00 00 03 19 00 07 00 04 11 20 11");
    EXPECT_EQ(ReadESDSDescExt(withVersion, back, true), 0);
    EXPECT_EQ(back, asc);
}

TEST(EsDescriptor, WithoutAndWithLongDecoderSpecificInfo) {
    // Starts non-empty, so the check below shows that a read which finds no decoder information
    // clears the vector and still returns 0.
    std::vector<uint8_t> back = {1};
    const auto empty = CreateEsdsFromSetupData({}, 1, true, false);
    // Without setup data tag 5 is left out altogether instead of being written with length 0, so
    // tag 4 shrinks to its 13 fixed bytes (0d) and tag 3 to 21 (0x15).
    EXPECT_EQ(hex(empty), "03 15 00 01 00 04 0d 40 15 00 00 00 00 00 00 00 00 00 00 00 06 01 02");
    EXPECT_EQ(ReadESDSDescExt(empty, back, false), 0);
    EXPECT_TRUE(back.empty());

    std::vector<uint8_t> big(300);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    const auto esds = CreateEsdsFromSetupData(big, 2, false, false);
    // Here each of the three nested lengths needs two bytes: 300 is 2 * 128 + 44, written 82 2c.
    // That makes three headers of 3 bytes, 3 bytes of ES fields, 13 fixed bytes, 300 of data and 3
    // for the SL descriptor, 328 in all.
    EXPECT_EQ(esds.size(), 2u + 2 + 3 + 2 + 13 + 3 + 300 + 3);
    EXPECT_EQ(ReadESDSDescExt(esds, back, false), 0);
    EXPECT_EQ(back, big);
}

TEST(EsDescriptor, ReadFromFfmpegFilesEqualsFfprobesExtradata) {
    const struct {
        const char* name;
        std::string file;
        const char* entry;
        std::size_t stream;
    } cases[] = {{"AAC", media::aacM4a(), "mp4a", 0},
                 {"AAC mono 22.05 kHz",
                  fixture("aac_mono_22k.mp4",
                          "ffmpeg -v error -f lavfi -i sine=d=1 -c:a aac -profile:a aac_low -ar 22050 "
                          "-ac 1 -y {out}"),
                  "mp4a", 0},
                 {"MPEG-4 Visual", media::mpeg4Part2(), "mp4v", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tree = BoxTree::fromFile(c.file);
        const Box* esds = tree.find(std::string("moov.trak.mdia.minf.stbl.stsd.") + c.entry + ".esds");
        ASSERT_NE(esds, nullptr);
        std::vector<uint8_t> config;
        // The payload of an esds box starts with version and flags, hence true.
        EXPECT_EQ(ReadESDSDescExt(tree.payload(*esds), config, true), 0);
        const auto expected = probeStreams(c.file).at(c.stream).extradata;
        // Two empty vectors would compare equal, so the expected bytes must exist before the
        // comparison means anything.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(hex(config), hex(expected));
    }
}

TEST(EsDescriptor, HostileLengthsFailCleanly) {
    std::vector<uint8_t> big(200, 0xAB);
    const auto esds = CreateEsdsFromSetupData(big, 1, true, true);
    std::vector<uint8_t> out;
    // Every cut of a sound descriptor: never a read past the cut.
    for (std::size_t n = 0; n < esds.size(); ++n) {
        const std::vector<uint8_t> cut(esds.begin(), esds.begin() + static_cast<std::ptrdiff_t>(n));
        const int result = ReadESDSDescExt(cut, out, true);
        // The last three bytes are 06 01 02. A cut among them leaves the decoder information
        // whole, so it must still be delivered; the return value is left open there. An earlier
        // cut must give -1 and an empty result.
        if (n >= esds.size() - 3)  // only the SL descriptor after the information is cut
            EXPECT_EQ(out, big) << n;
        else
            EXPECT_TRUE(result == -1 && out.empty()) << n;
    }
    // A decoder-specific length far beyond the bytes.
    auto liar = CreateEsdsFromSetupData(u8s({1, 2}), 1, true, false);
    // Index 21 follows from the layout: 5 bytes of tag 3 with its fields, 2 of tag 4's header, 13
    // fixed bytes, then tag 5 at index 20. Five bytes come after it, two of information and three
    // of SL descriptor, so 0x7F and 0x06 both overrun.
    liar[21] = 0x7F;  // the length byte of tag 5
    EXPECT_EQ(ReadESDSDescExt(liar, out, false), -1);
    EXPECT_TRUE(out.empty());
    liar[21] = 0x06;  // one more than the bytes after it
    EXPECT_EQ(ReadESDSDescExt(liar, out, false), -1);
    // Every byte turned to 0xFF in turn.
    for (std::size_t i = 0; i < esds.size(); ++i) {
        auto bad = esds;
        bad[i] = 0xFF;
        const int result = ReadESDSDescExt(bad, out, true);
        // Either result is right, because some bytes are plain data (a 0xFF inside the 200 bytes
        // of information harms nothing) while others are tags or lengths. What must hold is that
        // the output never outgrows the input.
        EXPECT_TRUE(result == -1 || result == 0);
        EXPECT_LE(out.size(), bad.size());
    }
}

// The boxes of a cookie after its fixed prefix: (type, payload).
std::vector<std::pair<std::string, std::vector<uint8_t>>> cookieBoxes(const std::vector<uint8_t>& cookie,
                                                                      std::size_t prefix) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> boxes;
    BeReader reader(cookie, prefix);
    while (reader.remaining() >= 8) {
        const uint32_t size = reader.u32();
        const std::string type = reader.fourcc();
        // A box size counts its own 8 bytes of header, so the size < 8 test has to come first: the
        // unsigned size - 8 would otherwise wrap round to a huge number.
        if (size < 8 || size - 8 > reader.remaining()) {
            ADD_FAILURE() << "box " << type << " of size " << size << " overruns the cookie";
            break;
        }
        boxes.emplace_back(type, reader.take(size - 8));
    }
    // One to seven bytes left over are too few for a header and end the loop quietly; this check
    // reports them.
    EXPECT_EQ(reader.remaining(), 0u);
    return boxes;
}

TEST(DecoderCookie, VorbisFromFfmpegMatroska) {
    const auto file = fixture("vorbis.mkv", "ffmpeg -v error -f lavfi -i sine=d=1 -c:a libvorbis -y {out}");
    const auto codecPrivate = matroskaCodecPrivate(file);
    ASSERT_GT(codecPrivate.size(), 30u);
    // The first byte is the number of packets less one, so 2 stands for the three Vorbis headers.
    ASSERT_EQ(codecPrivate[0], 2);
    const auto cookie = createDescExt_XiphVorbis(codecPrivate);
    ASSERT_TRUE(cookie.has_value());
    EXPECT_EQ(hex({cookie->begin(), cookie->begin() + 12}), "00 00 00 0c 6f 43 74 4e 00 00 00 00");
    const auto boxes = cookieBoxes(*cookie, 12);
    ASSERT_EQ(boxes.size(), 3u);
    const char* types[] = {"vCtH", "vCt#", "vCtC"};
    // Each Vorbis header packet opens with its type byte and then the word "vorbis", seven bytes
    // together, which is why the size is asserted before they are read.
    const uint8_t packetTypes[] = {1, 3, 5};
    std::vector<uint8_t> packets;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(boxes[i].first, types[i]);
        ASSERT_GE(boxes[i].second.size(), 7u);
        EXPECT_EQ(boxes[i].second[0], packetTypes[i]);
        EXPECT_EQ(std::string(boxes[i].second.begin() + 1, boxes[i].second.begin() + 7), "vorbis");
        packets.insert(packets.end(), boxes[i].second.begin(), boxes[i].second.end());
    }
    // The three packets are exactly the bytes after the lacing.
    ASSERT_LT(packets.size(), codecPrivate.size());
    // The lacing in front varies in length, so the packets are compared from the end backwards.
    // The assertion above keeps that subtraction inside the buffer.
    EXPECT_TRUE(std::equal(packets.begin(), packets.end(), codecPrivate.end() - packets.size()));
}

TEST(DecoderCookie, VorbisLacingThatLiesGivesNone) {
    EXPECT_FALSE(createDescExt_XiphVorbis({}).has_value());
    EXPECT_FALSE(createDescExt_XiphVorbis(u8s({1, 3, 'a', 'b', 'c', 'd'})).has_value());  // two packets
    EXPECT_FALSE(createDescExt_XiphVorbis(u8s({2, 200, 3, 'a', 'b'})).has_value());       // claims 203
    // A lacing byte of 255 means that the length goes on in the next byte, so a length can only
    // end on a smaller one.
    EXPECT_FALSE(createDescExt_XiphVorbis(u8s({2, 255, 255})).has_value());               // lacing runs out
    // Only the first two lengths are laced and the third packet takes what is left: 1 gives "a", 2
    // gives "bc", the rest is "de". With 8 bytes of header the boxes measure 9, 10 and 10.
    const auto small = createDescExt_XiphVorbis(u8s({2, 1, 2, 'a', 'b', 'c', 'd', 'e'}));
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(hex(*small),
              "00 00 00 0c 6f 43 74 4e 00 00 00 00 00 00 00 09 76 43 74 48 61 00 00 00 0a 76 43 74 23 62 63 "
              "00 00 00 0a 76 43 74 43 64 65");
    // Every cut of a real header gives a cookie or none, never a read past the cut.
    const auto real =
        matroskaCodecPrivate(fixture("vorbis.mkv", "ffmpeg -v error -f lavfi -i sine=d=1 -c:a libvorbis -y {out}"));
    for (std::size_t n = 0; n < real.size(); n += 7)
        (void)createDescExt_XiphVorbis(std::span<const uint8_t>(real.data(), n));
}

TEST(DecoderCookie, FlacFromFfmpegMatroska) {
    const auto file = fixture("flac.mkv", "ffmpeg -v error -f lavfi -i sine=d=1 -c:a flac -y {out}");
    const auto header = matroskaCodecPrivate(file);
    ASSERT_EQ(std::string(header.begin(), header.begin() + 4), "fLaC");
    const auto cookie = createDescExt_XiphFLAC(header);
    ASSERT_TRUE(cookie.has_value());
    // The prefix is 24 bytes here, against 12 for Vorbis, and the boxes are read from there on.
    EXPECT_EQ(hex({cookie->begin(), cookie->begin() + 24}),
              "00 00 00 18 00 00 00 00 6f 43 74 4e 00 00 00 00 00 00 00 00 00 00 00 00");
    const auto boxes = cookieBoxes(*cookie, 24);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].first, "fCtS");
    std::vector<uint8_t> blocks;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (i > 0) {
            EXPECT_EQ(boxes[i].first, "fCtM");
        }
        blocks.insert(blocks.end(), boxes[i].second.begin(), boxes[i].second.end());
    }
    // Each box carries a whole metadata block with its 4-byte header, so the payloads joined
    // together equal the input without its "fLaC" marker.
    EXPECT_EQ(blocks, std::vector<uint8_t>(header.begin() + 4, header.end()));
    // The high bit of a block's first byte marks the last metadata block.
    EXPECT_EQ(boxes.back().second[0] & 0x80, 0x80);
}

TEST(DecoderCookie, FlacBlocksUpToTheLastOrTheFirstThatOverruns) {
    EXPECT_FALSE(createDescExt_XiphFLAC({}).has_value());
    // The block header is 80 (last block) and a 24-bit length of 2. The box is 8 + 4 + 2 = 14
    // bytes, and the 99 after the last block is dropped.
    const auto only = createDescExt_XiphFLAC(u8s({'f', 'L', 'a', 'C', 0x80, 0, 0, 2, 0xAA, 0xBB, 0x99}));
    ASSERT_TRUE(only.has_value());
    EXPECT_EQ(hex({only->begin() + 24, only->end()}), "00 00 00 0e 66 43 74 53 80 00 00 02 aa bb");
    // 0x84 has the last-block bit set, so the third block is ignored although it is well formed.
    // The first block becomes fCtS and the later one fCtM.
    const auto two = createDescExt_XiphFLAC(
        u8s({'f', 'L', 'a', 'C', 0x00, 0, 0, 1, 0x11, 0x84, 0, 0, 1, 0x22, 0x01, 0, 0, 1, 0x33}));
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(hex({two->begin() + 24, two->end()}),
              "00 00 00 0d 66 43 74 53 00 00 00 01 11 00 00 00 0d 66 43 74 4d 84 00 00 01 22");
    // A block longer than the input ends the walk but is not an error: the cookie is returned with
    // its 24-byte prefix and no boxes.
    const auto overrun = createDescExt_XiphFLAC(u8s({'f', 'L', 'a', 'C', 0x00, 0xFF, 0xFF, 0xFF, 1, 2}));
    ASSERT_TRUE(overrun.has_value());
    EXPECT_EQ(overrun->size(), 24u);
}

TEST(Palette, StudioRangeBothWays) {
    const struct {
        uint32_t rgb;
        uint32_t yuv;
    } cases[] = {{0xFFFFFF, 0xEB8080}, {0x000000, 0x108080}, {0xFF0000, 0x51EF5A},
                 {0x00FF00, 0x902235}, {0x0000FF, 0x286DEF}, {0x808080, 0x7D8080}};
    for (const auto& c : cases) {
        // The result packs Y, Cr, Cb from the high byte down, with luma from 16 for black (0x10)
        // to 235 for white (0xEB).
        EXPECT_EQ(rgb2yuv(c.rgb), c.yuv) << std::hex << c.rgb;
        // yuv2rgb takes Cb before Cr and gives B, G, R.
        const uint32_t ycbcr = (c.yuv & 0xFF0000) | ((c.yuv & 0xFF) << 8) | ((c.yuv >> 8) & 0xFF);
        // For red, 0x51EF5A is reordered to 0x515AEF before the call. Red then comes back in the
        // lowest byte, which is why back[] is filled from the low end and want[] from the high
        // end.
        const uint32_t bgr = yuv2rgb(ycbcr);
        const int back[3] = {int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int(bgr >> 16)};
        const int want[3] = {int(c.rgb >> 16), int((c.rgb >> 8) & 0xFF), int(c.rgb & 0xFF)};
        // Both ways cut to whole numbers; the Cb gain of 2.018 makes that up to 4 steps.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], want[k], 4) << std::hex << c.rgb << " component " << k;
    }
}

TEST(PaddedBuffer, ReusedWhenLargeEnoughAndZeroedPastTheData) {
    std::vector<uint8_t> buffer;
    fast_realloc_with_padding(buffer, 100);
    // Eight bytes of padding are added to the size asked for.
    ASSERT_GE(buffer.size(), 108u);
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    const uint8_t* before = buffer.data();
    uint8_t* data = fast_realloc_with_padding(buffer, 50);
    EXPECT_EQ(data, before);
    // With 50 bytes asked for, only 50 to 57 are zeroed. Byte 58 keeps its 0xEE, so the rest of a
    // reused buffer holds old contents and its size() does not tell the length of the data.
    for (int i = 50; i < 58; ++i) EXPECT_EQ(data[i], 0) << i;
    EXPECT_EQ(data[58], 0xEE);
    fast_realloc_with_padding(buffer, 5000);
    EXPECT_GE(buffer.size(), 5008u);
}

std::vector<uint8_t> zlibOf(const std::vector<uint8_t>& raw) {
    // compressBound gives the worst case to allocate; compress then overwrites size with the
    // length really used, and the vector is trimmed to it.
    uLongf size = compressBound(raw.size());
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress(out.data(), &size, raw.data(), raw.size()), Z_OK);
    out.resize(size);
    return out;
}

// Builds a packet whose first two bytes claim a length, big-endian and counting those two bytes:
// 3000 becomes 0b b8. The length must be at least 2, and a claim above 65535 would lose its high
// bits.
std::vector<uint8_t> packetOf(std::size_t length, std::size_t claimed) {
    std::vector<uint8_t> packet(length);
    packet[0] = static_cast<uint8_t>(claimed >> 8);
    packet[1] = static_cast<uint8_t>(claimed);
    for (std::size_t i = 2; i < length; ++i) packet[i] = static_cast<uint8_t>(i % 13);
    return packet;
}

TEST(ZlibPacket, InflatesToTheLengthItClaims) {
    std::vector<uint8_t> buffer;
    std::size_t size = 99;
    const auto packet = packetOf(3000, 3000);
    ASSERT_TRUE(DecompressZlib(buffer, size, zlibOf(packet)));
    ASSERT_EQ(size, 3000u);
    EXPECT_TRUE(std::equal(packet.begin(), packet.end(), buffer.begin()));
    // The padding after the inflated data must be zero too, as with fast_realloc_with_padding.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(buffer[3000 + i], 0);

    // The buffer is reused for a smaller one.
    const auto small = packetOf(40, 40);
    ASSERT_TRUE(DecompressZlib(buffer, size, zlibOf(small)));
    // The buffer may stay larger than the packet, so only size tells how much of it is valid.
    EXPECT_EQ(size, 40u);
    EXPECT_TRUE(std::equal(small.begin(), small.end(), buffer.begin()));
}

TEST(ZlibPacket, LyingOrBrokenInputFailsWithSizeZero) {
    const struct {
        const char* name;
        std::vector<uint8_t> input;
    } cases[] = {{"claims more than it holds", zlibOf(packetOf(300, 60000))},
                 {"claims a length below two", zlibOf(packetOf(300, 1))},
                 {"one byte", zlibOf(u8s({7}))},
                 {"not zlib", u8s({1, 2, 3, 4, 5, 6})},
                 {"nothing", {}},
                 {"cut short", [] {
                      auto z = zlibOf(packetOf(3000, 3000));
                      z.resize(z.size() / 2);
                      return z;
                  }()}};
    for (const auto& c : cases) {
        std::vector<uint8_t> buffer;
        // Starts at a value no case produces, to show that a failure resets size to 0 instead of
        // leaving it alone.
        std::size_t size = 99;
        EXPECT_FALSE(DecompressZlib(buffer, size, c.input)) << c.name;
        EXPECT_EQ(size, 0u) << c.name;
    }
    // A packet that claims less than it holds stops at its claim.
    std::vector<uint8_t> buffer;
    std::size_t size = 0;
    // The claim decides, not the stream: 3000 bytes are packed, 100 are claimed, and the call
    // succeeds with 100.
    ASSERT_TRUE(DecompressZlib(buffer, size, zlibOf(packetOf(3000, 100))));
    EXPECT_EQ(size, 100u);
}

TEST(HostileInput, RandomBytesStayWithinTheirBuffers) {
    // A fixed seed and count: the same inputs on every run. Under the address
    // sanitizer any read or write past a buffer fails the test.
    std::mt19937 random(20261214);
    std::vector<uint8_t> out, buffer;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes(random() % 48);
        // About a quarter of the bytes are forced to 0xFF, which is a continuation in both
        // descriptor lengths and Vorbis lacing, so long and unfinished lengths turn up often.
        for (auto& b : bytes) b = static_cast<uint8_t>(random() % 4 == 0 ? 0xFF : random());
        if (!bytes.empty() && round % 3 == 0) bytes[0] = 0x03;  // an ES descriptor tag now and then
        // Even rounds expect version and flags first, so the tag set at byte 0 is taken as a tag
        // in rounds 3, 9, 15 and so on.
        EXPECT_LE(ReadESDSDescExt(bytes, out, round % 2 == 0), 0);
        EXPECT_LE(out.size(), bytes.size());
        const auto vorbis = createDescExt_XiphVorbis(bytes);
        // 36 is the 12-byte prefix plus three box headers of 8. When there is no cookie, value_or
        // falls back on out, already shown to be no longer than the input.
        EXPECT_LE(vorbis.value_or(out).size(), bytes.size() + 36);
        const auto flac = createDescExt_XiphFLAC(bytes);
        EXPECT_LE(flac.value_or(out).size(), 24 + 2 * bytes.size());
        std::size_t size = 0;
        const bool inflated = DecompressZlib(buffer, size, bytes);
        // The buffer is shared by all rounds and may be larger than needed, so a success only has
        // to leave room for the data and its 8 bytes of padding.
        EXPECT_TRUE(!inflated || buffer.size() >= size + 8);
    }
}

}  // namespace
