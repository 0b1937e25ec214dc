// H.264 stream parsing: bits and Exp-Golomb codes, start codes and unescaping,
// sequence parameter sets built bit by bit (cropping on every side and chroma
// format, refused sets), picture sizes of x264 streams against ffprobe,
// access-unit boundaries and picture order counts, the NAL-unit reader over
// files, and the naming helpers.
#include "importers/h264Parse.h"

#include "toolOutput.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace kelvane::muxer;
using namespace kelvane::test;

namespace {

// Bits written most significant first, with the H.264 codes.
struct BitWriter {
    std::vector<uint8_t> bytes;
    // Bits taken in the last byte. Starting at 8 means "full", so the first bit() appends a byte
    // and bytes.back() is never called on an empty vector.
    int used = 8;
    void bit(uint32_t b) {
        if (used == 8) {
            bytes.push_back(0);
            used = 0;
        }
        // With used at 0 the mask is 0x80, the top bit. A zero bit needs no write because the byte
        // was appended as 0.
        if (b) bytes.back() |= static_cast<uint8_t>(0x80 >> used);
        ++used;
    }
    // Writes the low count bits of value and drops higher ones; a count of 0 writes nothing, which
    // ue(0) relies on. The count must not exceed 32, or the shift is undefined.
    void bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1);
    }
    // Writes v + 1 in binary behind as many zeros as it has bits after its leading 1. For v = 7
    // the code is 8, binary 1000, so len is 3 and the output is 0001000.
    void ue(uint32_t v) {
        // In 64 bits, so that v = 0xFFFFFFFF gives 0x100000000 instead of wrapping to 0.
        const uint64_t code = uint64_t{v} + 1;
        int len = 0;
        while ((code >> len) > 1) ++len;
        bits(0, len);
        // Written bit by bit from the 64-bit code, since bits() takes 32 bits and len can reach
        // 32.
        for (int i = len; i >= 0; --i) bit(static_cast<uint32_t>((code >> i) & 1));
    }
    // Maps signed values onto ue(): 0, 1, -1, 2, -2 become 0, 1, 2, 3, 4. INT32_MIN must not be
    // passed, because negating it overflows.
    void se(int32_t v) { ue(v > 0 ? 2 * static_cast<uint32_t>(v) - 1 : 2 * static_cast<uint32_t>(-v)); }
    // rbsp_trailing_bits
    std::vector<uint8_t> finish() {
        // The stop bit. The rest of its byte is already zero, which completes the alignment. A
        // second call would append another stop bit, so finish a writer once.
        bit(1);
        return bytes;
    }
};

// Puts a start code and the one-byte unit header before the payload. The payload goes in as given,
// without emulation prevention bytes, so it must not itself contain a start code.
std::vector<uint8_t> nal(uint8_t header, const std::vector<uint8_t>& payload, bool fourByteStart = true) {
    std::vector<uint8_t> out = fourByteStart ? std::vector<uint8_t>{0, 0, 0, 1} : std::vector<uint8_t>{0, 0, 1};
    out.push_back(header);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// A sequence parameter set whose fields can be changed one at a time before bytes() serialises it.
// The defaults describe a progressive 4:2:0 High profile picture of 1920x1088, so a test sets just
// the fields it is about.
struct Sps {
    uint8_t profile = 100;
    // Written for profiles 100, 122 and 244; with another profile the value is ignored.
    uint32_t chroma = 1;
    uint32_t pocType = 0;
    // Both are stored as the bit length minus 4: 0 gives a 4-bit frame_num and 2 gives a 6-bit POC
    // lsb. The slice builders below hard-code these lengths, so change them together.
    uint32_t log2Frame = 0, log2Lsb = 2;
    // Macroblock counts: 120 x 16 = 1920 wide and 68 x 16 = 1088 high. Without frameMbsOnly a
    // height unit covers 32 lines, so 34 gives the same 1088.
    uint32_t widthMbs = 120, heightUnits = 68;
    bool frameMbsOnly = true;
    // In crop units, not pixels; the size of a unit depends on the chroma format and on
    // frameMbsOnly.
    uint32_t crop[4] = {0, 0, 0, 0};  // left, right, top, bottom
    // Number of reference frame offsets, written for POC type 1 alone.
    uint32_t pocCycle = 0;
    bool vuiSar = false;

    std::vector<uint8_t> bytes() const {
        BitWriter w;
        w.bits(profile, 8);
        w.bits(0, 8);
        w.bits(40, 8);
        w.ue(0);
        if (profile == 100 || profile == 122 || profile == 244) {
            w.ue(chroma);
            // The separate colour plane flag exists for 4:4:4 alone; writing it for another format
            // would shift the fields that follow.
            if (chroma == 3) w.bit(0);
            w.ue(0);
            w.ue(0);
            w.bit(0);
            w.bit(1);  // scaling matrix: list 0 present, all deltas 0 but one
            // 4:4:4 has twelve scaling lists, the other formats eight. A parser that gets this
            // count wrong misreads the fields after them.
            for (int i = 0; i < (chroma == 3 ? 12 : 8); ++i) {
                w.bit(i == 0);
                if (i == 0) {
                    // A list starts from scale 8: 8 + 3 = 11, then 11 - 11 = 0. A parser has to
                    // stop at that zero, because no further deltas are written for the list.
                    w.se(3);
                    w.se(-11);  // next = 0: the list ends
                }
            }
        }
        w.ue(log2Frame);
        w.ue(pocType);
        if (pocType == 0) w.ue(log2Lsb);
        if (pocType == 1) {
            w.bit(0);
            // The offset for non-reference pictures is -1, which the type 1 test below counts on;
            // the top-to-bottom offset after it is 0.
            w.se(-1);
            w.se(0);
            w.ue(pocCycle);
            // Offsets of 2 each, so a full cycle adds 2 x pocCycle.
            for (uint32_t i = 0; i < pocCycle; ++i) w.se(2);
        }
        w.ue(4);
        w.bit(0);
        // Stored minus 1, so a width or height of 0 would wrap around; keep both at 1 or more.
        w.ue(widthMbs - 1);
        w.ue(heightUnits - 1);
        w.bit(frameMbsOnly);
        if (!frameMbsOnly) w.bit(0);
        w.bit(1);
        // The four offsets follow only when the flag is set, so an uncropped set has the flag at 0
        // and nothing behind it.
        const bool cropping = crop[0] || crop[1] || crop[2] || crop[3];
        w.bit(cropping);
        if (cropping)
            for (uint32_t c : crop) w.ue(c);
        w.bit(vuiSar);
        if (vuiSar) {
            // The aspect ratio is present, 255 announces an explicit ratio, and 4:3 follows in 16
            // bits each. No other VUI field is written; the stop bit comes right after.
            w.bit(1);
            w.bits(255, 8);
            w.bits(4, 16);
            w.bits(3, 16);
        }
        // 0x67 is nal_ref_idc 3 with unit type 7, a sequence parameter set.
        return nal(0x67, w.finish());
    }
};

TEST(h264Parse, BitsAndExpGolombCodes) {
    BitWriter w;
    // 254 and 255 straddle a change of code length: 254 + 1 = 255 has 7 leading zeros, 255 + 1 =
    // 256 has 8. 0xFFFFFFFE has 31, the longest prefix the reader is expected to accept.
    const uint32_t ues[] = {0, 1, 2, 7, 254, 255, 256, 65535, 0xFFFFFFFEu};
    for (uint32_t v : ues) w.ue(v);
    // The last two map to the unsigned codes 0xFFFFFFFD and 0xFFFFFFFE, the ends of the signed
    // range that can be coded.
    const int32_t ses[] = {0, 1, -1, 2, -2, 1000, -1000, 2147483647, -2147483647};
    for (int32_t v : ses) w.se(v);
    const std::vector<uint8_t> bytes = w.finish();
    CMemoryBitstream bs(bytes.data(), static_cast<uint32_t>(bytes.size()));
    for (uint32_t v : ues) EXPECT_EQ(h264_ue(&bs), v);
    for (int32_t v : ses) EXPECT_EQ(h264_se(&bs), v);

    const uint8_t raw[] = {0xA5, 0x0F, 0xF0, 0x12, 0x34};
    CMemoryBitstream bits(raw, sizeof raw);
    EXPECT_EQ(bits.GetBits(0), 0u);
    // 0xA5 is 10100101. Three bits give 101 = 5; the next nine take 00101 and the 0000 of 0x0F,
    // which is 0x50; the last 28 take the F and three whole bytes. That uses all 40 bits, so one
    // more must throw.
    EXPECT_EQ(bits.GetBits(3), 5u);
    EXPECT_EQ(bits.GetBits(9), 0x50u);
    EXPECT_EQ(bits.GetBits(28), 0xFF01234u);
    EXPECT_THROW(bits.GetBits(1), VXError);
    CMemoryBitstream wide(raw, sizeof raw);
    // More than 32 bits do not fit the result, so the call is refused although 40 bits are there.
    EXPECT_THROW(wide.GetBits(33), VXError);

    // 32 leading zeros is no code; a code cut by the end of the data neither.
    const uint8_t zeros[] = {0, 0, 0, 0, 0x80, 0};
    CMemoryBitstream z(zeros, sizeof zeros);
    EXPECT_THROW(h264_ue(&z), VXError);
    // Fifteen zeros and a 1 promise fifteen more bits, but the data ends at the 1.
    const uint8_t cut[] = {0x00, 0x01};
    CMemoryBitstream c(cut, sizeof cut);
    EXPECT_THROW(h264_ue(&c), VXError);
}

TEST(h264Parse, StartCodesUnescapingAndSeiValues) {
    const std::vector<uint8_t> two = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x06, 0x05, 0, 0, 1, 0x65};
    EXPECT_TRUE(h264_is_start_code(two.data()));
    // A start code at the pointer itself is skipped, and the result counts from the pointer
    // passed. The second start code is at 6 and the third at 11, so searching from 6 gives 5.
    EXPECT_EQ(h264_find_next_start_code(two.data(), static_cast<uint32_t>(two.size())), 6u);
    EXPECT_EQ(h264_find_next_start_code(two.data() + 6, static_cast<uint32_t>(two.size() - 6)), 5u);
    const std::vector<uint8_t> four = {0, 0, 1, 0x09, 0, 0, 0, 1, 0x65, 0x88};
    // The 4-byte start code is reported at its first zero, index 4, not at the 3-byte pattern
    // inside it at index 5.
    EXPECT_EQ(h264_find_next_start_code(four.data(), static_cast<uint32_t>(four.size())), 4u);
    // 0 means that no further start code was found; it cannot be mistaken for a position, since
    // the one at 0 is skipped.
    EXPECT_EQ(h264_find_next_start_code(four.data(), 3), 0u);
    // The header byte is found behind a 3-byte start code here and behind a 4-byte one below,
    // where 0x65 gives type 5 and nal_ref_idc 3.
    EXPECT_EQ(h264_nal_unit_type(four.data()), 9);
    EXPECT_EQ(h264_nal_unit_type(four.data() + 4), 5);
    EXPECT_EQ(h264_nal_ref_idc(four.data() + 4), 3);

    const std::vector<uint8_t> escaped = {0x11, 0, 0, 3, 0x01, 0x22, 0, 0, 3};
    // Unescaping only removes bytes, so an output as long as the input is enough.
    std::vector<uint8_t> out(escaped.size());
    uint32_t len = 0;
    h264_decode_annexb(out.data(), &len, escaped.data(), static_cast<uint32_t>(escaped.size()));
    out.resize(len);
    // The 3 after two zeros is dropped when a byte follows it; the one that ends the data stays,
    // so 9 bytes become 8.
    EXPECT_EQ(out, (std::vector<uint8_t>{0x11, 0, 0, 0x01, 0x22, 0, 0, 3}));

    // 0xFF adds 255 and continues, and the first other byte ends the value: 255 + 0x2D = 300 from
    // two bytes. With one byte available the sum so far comes back, but used is 0 to signal the
    // missing end.
    const uint8_t sei[] = {0xFF, 0x2D, 0x07};
    uint32_t used = 0;
    EXPECT_EQ(h264_read_sei_value(sei, 3, &used), 300u);
    EXPECT_EQ(used, 2u);
    EXPECT_EQ(h264_read_sei_value(sei, 1, &used), 255u);
    EXPECT_EQ(used, 0u);  // ran out
}

TEST(h264Parse, SequenceParameterSetSizeWithCroppingAndChromaFormat) {
    struct Case {
        const char* what;
        Sps sps;
        uint32_t width, height;
    };
    // The variants below copy this 1920x1088 set and crop it. In 4:2:0 frames a unit is 2 pixels
    // each way: 4 at the bottom removes 8 lines and gives 1080, while 3 + 5 at the sides remove 16
    // columns and give 1904.
    Sps progressive;
    Sps bottom = progressive;
    bottom.crop[3] = 4;
    Sps top = progressive;
    top.crop[2] = 4;
    Sps leftRight = progressive;
    leftRight.crop[0] = 3;
    leftRight.crop[1] = 5;
    Sps interlaced = progressive;
    // 34 units of 32 lines make 1088. Field coding doubles the vertical crop unit to 4, so a crop
    // of 2 removes 8 lines.
    interlaced.frameMbsOnly = false;
    interlaced.heightUnits = 34;
    interlaced.crop[3] = 2;
    Sps yuv422 = progressive;
    yuv422.profile = 122;
    // 4:2:2 halves chroma horizontally but not vertically: left 1 removes 2 columns and bottom 8
    // removes 8 lines.
    yuv422.chroma = 2;
    yuv422.crop[3] = 8;
    yuv422.crop[0] = 1;
    Sps yuv444 = progressive;
    yuv444.profile = 244;
    yuv444.chroma = 3;
    yuv444.crop[1] = 2;
    yuv444.crop[3] = 8;
    Sps mono = progressive;
    mono.chroma = 0;
    mono.crop[2] = 8;
    Sps baseline = progressive;
    // With the chroma format absent, 4:2:0 applies, so 4 units still remove 8 lines.
    baseline.profile = 66;  // no chroma fields
    baseline.crop[3] = 4;
    const Case cases[] = {
        {"no cropping", progressive, 1920, 1088},
        {"bottom", bottom, 1920, 1080},
        {"top counts as well", top, 1920, 1080},
        {"left and right", leftRight, 1904, 1088},
        {"fields: crop unit 4", interlaced, 1920, 1080},
        {"4:2:2: vertical unit 1", yuv422, 1918, 1080},
        {"4:4:4 (profile 244): units 1", yuv444, 1918, 1080},
        {"monochrome: units 1", mono, 1920, 1080},
        {"baseline", baseline, 1920, 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = c.sps.bytes();
        // A fresh state for each case, so that no value from the previous set can hide a field the
        // parser failed to fill.
        h264_decode_t dec;
        ASSERT_EQ(h264_read_seq_info(bytes.data(), static_cast<uint32_t>(bytes.size()), &dec), 0);
        EXPECT_EQ(dec.pic_width, c.width);
        EXPECT_EQ(dec.pic_height, c.height);
        EXPECT_EQ(dec.profile_idc, c.sps.profile);
        EXPECT_EQ(dec.level_idc, 40);
    }

    Sps sar;
    sar.vuiSar = true;
    const std::vector<uint8_t> sarBytes = sar.bytes();
    h264_decode_t dec;
    ASSERT_EQ(h264_read_seq_info(sarBytes.data(), static_cast<uint32_t>(sarBytes.size()), &dec), 0);
    EXPECT_EQ(dec.sar_width, 4u);
    EXPECT_EQ(dec.sar_height, 3u);
}

TEST(h264Parse, SequenceParameterSetsOutsideTheStandardAreRefusedUntouched) {
    Sps cycle255;
    cycle255.pocType = 1;
    cycle255.pocCycle = 255;
    Sps cycle256 = cycle255;
    cycle256.pocCycle = 256;
    Sps overCropped;
    // 544 units of 2 lines are 1088, the whole height, which would leave an empty picture.
    overCropped.crop[3] = 544;
    Sps huge;
    huge.widthMbs = 5000;
    Sps frameNum;
    // 13 + 4 = 17 bits for frame_num, one more than the standard allows.
    frameNum.log2Frame = 13;

    const std::vector<uint8_t> good = cycle255.bytes();
    h264_decode_t dec;
    ASSERT_EQ(h264_read_seq_info(good.data(), static_cast<uint32_t>(good.size()), &dec), 0);
    // 255 is the largest cycle accepted, and index 254 checks that its last offset was stored. A
    // cycle of 256 is refused below.
    EXPECT_EQ(dec.num_ref_frames_in_pic_order_cnt_cycle, 255u);
    EXPECT_EQ(dec.offset_for_ref_frame[254], 2);

    for (const Sps& bad : {cycle256, overCropped, huge, frameNum}) {
        const std::vector<uint8_t> bytes = bad.bytes();
        h264_decode_t before;
        // A marker: if it is still 77 after the failed call, the parser did not write a half-read
        // set into the caller's state.
        before.pic_width = 77;
        h264_decode_t after = before;
        EXPECT_EQ(h264_read_seq_info(bytes.data(), static_cast<uint32_t>(bytes.size()), &after), -1);
        EXPECT_EQ(after.pic_width, 77u);
        EXPECT_EQ(after.num_ref_frames_in_pic_order_cnt_cycle, 0u);
    }
    // Every cut of a good set fails cleanly.
    for (size_t len = 0; len + 1 < good.size(); ++len) {
        // Lengths start at 0, so the cuts also fall inside the start code and the header byte.
        h264_decode_t cut;
        EXPECT_EQ(h264_read_seq_info(good.data(), static_cast<uint32_t>(len), &cut), -1) << len;
    }
}

// A slice header for the default Sps (frame_num 4 bits, POC lsb 6 bits).
std::vector<uint8_t> slice(uint8_t type, uint8_t refIdc, uint32_t sliceType, uint32_t frameNum, uint32_t lsb,
                           uint32_t firstMb = 0) {
    // firstMb, the slice type and the parameter set id come first. frameNum must stay below 16 and
    // lsb below 64, since bits() drops what does not fit.
    BitWriter w;
    w.ue(firstMb);
    w.ue(sliceType);
    w.ue(0);
    w.bits(frameNum, 4);
    // An IDR slice carries an extra id here; without it the POC lsb would be read from the wrong
    // bits.
    if (type == 5) w.ue(0);
    w.bits(lsb, 6);
    w.bits(0xAA, 8);  // slice data
    return nal(static_cast<uint8_t>(refIdc << 5 | type), w.finish(), false);
}

// Returns 1 when the unit starts a new access unit, 0 when it continues the current one and -1
// when it does not parse. dec carries the previous unit and the picture order count from call to
// call, so the order of the calls is part of a test.
int boundary(const std::vector<uint8_t>& unit, h264_decode_t& dec) {
    return h264_detect_boundary(unit.data(), static_cast<uint32_t>(unit.size()), &dec);
}

TEST(h264Parse, AccessUnitBoundariesAndPictureOrderCounts) {
    const std::vector<uint8_t> sps = Sps{}.bytes();
    const std::vector<uint8_t> aud = nal(0x09, {0xF0});
    const std::vector<uint8_t> sei = nal(0x06, {0x05, 0x01, 0x00, 0x80});
    h264_decode_t dec;
    EXPECT_EQ(boundary(sps, dec), 1);  // the stream's first unit
    EXPECT_EQ(dec.pic_width, 1920u);
    EXPECT_EQ(boundary(nal(0x68, {0xCE}), dec), 0);
    EXPECT_EQ(boundary(slice(5, 3, 7, 0, 0), dec), 0);
    EXPECT_EQ(dec.pic_order_cnt, 0);
    EXPECT_EQ(boundary(slice(5, 3, 7, 0, 0, 60), dec), 0);  // second slice of the picture
    EXPECT_EQ(boundary(sei, dec), 1);                       // SEI right after a slice
    EXPECT_EQ(boundary(aud, dec), 1);                       // a delimiter always
    EXPECT_EQ(boundary(sei, dec), 0);                       // SEI after a non-slice unit
    EXPECT_EQ(boundary(slice(1, 2, 0, 1, 6), dec), 0);
    EXPECT_EQ(dec.pic_order_cnt, 6);
    EXPECT_EQ(boundary(slice(1, 1, 0, 1, 6, 60), dec), 0);  // ref 2 then 1: same picture
    EXPECT_EQ(boundary(slice(1, 0, 1, 2, 2), dec), 1);      // ref 1 then 0: a new one
    EXPECT_EQ(dec.pic_order_cnt, 2);
    EXPECT_EQ(boundary(slice(1, 0, 1, 2, 4), dec), 1);  // lsb differs
    EXPECT_EQ(dec.pic_order_cnt, 4);

    // The lsb wraps (MaxLsb 64): 54 then 14 goes to 78.
    EXPECT_EQ(boundary(slice(1, 2, 0, 3, 30), dec), 1);
    EXPECT_EQ(dec.pic_order_cnt, 30);
    EXPECT_EQ(boundary(slice(1, 2, 0, 4, 54), dec), 1);
    EXPECT_EQ(dec.pic_order_cnt, 54);
    EXPECT_EQ(boundary(slice(1, 2, 0, 5, 14), dec), 1);
    EXPECT_EQ(dec.pic_order_cnt, 78);
    EXPECT_EQ(boundary(slice(5, 3, 7, 0, 0), dec), 1);  // an IDR starts over
    EXPECT_EQ(dec.pic_order_cnt, 0);

    // A unit that does not parse leaves the state as it was.
    const h264_decode_t before = dec;
    // A slice header byte with nothing behind it; the last check goes further and leaves out the
    // header byte as well.
    const std::vector<uint8_t> broken = {0, 0, 1, 0x41};
    EXPECT_EQ(boundary(broken, dec), -1);
    EXPECT_EQ(dec.nal_unit_type, before.nal_unit_type);
    EXPECT_EQ(dec.pic_order_cnt, before.pic_order_cnt);
    EXPECT_EQ(boundary({0, 0, 1}, dec), -1);
}

TEST(h264Parse, PictureOrderCountTypesOneAndTwo) {
    Sps type2;
    type2.pocType = 2;
    h264_decode_t dec;
    const std::vector<uint8_t> sps2 = type2.bytes();
    ASSERT_EQ(boundary(sps2, dec), 1);
    // Slices of POC type 1 (with delta_pic_order_cnt[0] = 0) or 2 (nothing after frame_num).
    auto sliceOf = [](uint32_t pocType, uint8_t type, uint8_t ref, uint32_t frameNum) {
        BitWriter w;
        w.ue(0);
        w.ue(type == 5 ? 7 : 5);
        w.ue(0);
        w.bits(frameNum, 4);
        // The fields must follow the set sent before: the IDR id for type 5 units, then one delta
        // for POC type 1 and nothing for type 2.
        if (type == 5) w.ue(0);
        if (pocType == 1) w.se(0);
        return nal(static_cast<uint8_t>(ref << 5 | type), w.finish());
    };
    auto slice2 = [&](uint8_t type, uint8_t ref, uint32_t frameNum) { return sliceOf(2, type, ref, frameNum); };
    auto slice1 = [&](uint8_t type, uint8_t ref, uint32_t frameNum) { return sliceOf(1, type, ref, frameNum); };
    EXPECT_EQ(boundary(slice2(5, 3, 0), dec), 0);
    EXPECT_EQ(dec.pic_order_cnt, 0);
    EXPECT_EQ(boundary(slice2(1, 2, 1), dec), 1);
    // Type 2 derives the count from frame_num alone: 2 x 1 = 2 for a reference picture.
    EXPECT_EQ(dec.pic_order_cnt, 2);
    EXPECT_EQ(boundary(slice2(1, 0, 2), dec), 1);
    EXPECT_EQ(dec.pic_order_cnt, 3);  // non-reference: minus 1
    // Running on to 15 keeps the previous frame_num above the coming 0, which therefore reads as a
    // wrap: 2 x (16 + 0) = 32.
    for (uint32_t f = 3; f < 16; ++f) ASSERT_EQ(boundary(slice2(1, 2, f), dec), 1);
    EXPECT_EQ(boundary(slice2(1, 2, 0), dec), 1);  // frame_num wraps: offset 16
    EXPECT_EQ(dec.pic_order_cnt, 32);

    Sps type1;
    type1.pocType = 1;
    type1.pocCycle = 2;  // offsets 2, 2; non-reference -1
    // A second state, so that the frame_num offset gathered above does not carry into this stream.
    h264_decode_t d1;
    const std::vector<uint8_t> sps1 = type1.bytes();
    ASSERT_EQ(boundary(sps1, d1), 1);
    EXPECT_EQ(boundary(slice1(5, 3, 0), d1), 0);
    EXPECT_EQ(d1.pic_order_cnt, 0);
    EXPECT_EQ(boundary(slice1(1, 2, 1), d1), 1);
    // frame_num 1 takes the first offset of the cycle, 2; frame_num 2 adds the second and gives 4.
    EXPECT_EQ(d1.pic_order_cnt, 2);
    EXPECT_EQ(boundary(slice1(1, 2, 2), d1), 1);
    EXPECT_EQ(d1.pic_order_cnt, 4);
    EXPECT_EQ(boundary(slice1(1, 0, 3), d1), 1);
    EXPECT_EQ(d1.pic_order_cnt, 3);  // 2 x 2 - 1
}

// Null when the file cannot be opened; unique_ptr then skips the deleter, so fclose is never
// called on null.
std::unique_ptr<FILE, int (*)(FILE*)> openFile(const std::string& path) {
    return {std::fopen(path.c_str(), "rb"), &std::fclose};
}

// Collects the units LoadNal delivers, start codes included. They are copied because the reader's
// buffer is freed before returning. A missing file passes a null ifile and is expected to give an
// empty list.
std::vector<std::vector<uint8_t>> readUnits(const std::string& path, bool* failed = nullptr) {
    auto file = openFile(path);
    nal_reader_t reader;
    reader.ifile = file.get();
    std::vector<std::vector<uint8_t>> units;
    while (LoadNal(&reader)) units.emplace_back(reader.buffer, reader.buffer + reader.buffer_on);
    // Taken before nalReaderFree, while the reader's state is still intact.
    if (failed) *failed = reader.failed;
    nalReaderFree(&reader);
    return units;
}

TEST(h264Parse, NalReaderDropsLeadingBytesAndGrowsForLongUnits) {
    std::vector<uint8_t> big(40000, 0x5A);
    big[0] = 0x65;
    const std::vector<uint8_t> first = nal(0x09, {0xF0});
    // A 3-byte start code, the header and 39999 payload bytes make a unit of 40003 bytes, which
    // has to come back whole.
    const std::vector<uint8_t> second = nal(0x65, std::vector<uint8_t>(big.begin() + 1, big.end()), false);
    const std::vector<uint8_t> last = nal(0x0C, {0xFF, 0xFF});
    std::vector<uint8_t> file = {0x12, 0x00, 0x34, 0x00, 0x00};  // no start code
    for (const auto* part : {&first, &second, &last}) file.insert(file.end(), part->begin(), part->end());
    const std::string path = scratchPath("units.264");
    writeFile(path, file);
    const auto units = readUnits(path);
    ASSERT_EQ(units.size(), 3u);
    // Of the zeros before the first start code, one joins it as a 4-byte start code.
    EXPECT_EQ(units[0], first);
    EXPECT_EQ(units[1], second);
    EXPECT_EQ(units[2], last);  // the end of the file ends the last unit

    const std::string garbage = scratchPath("garbage.264");
    writeFile(garbage, std::vector<uint8_t>(100000, 0x33));
    // Preset to true, so the check below shows that reaching the end without a start code is
    // reported as no failure.
    bool failed = true;
    EXPECT_TRUE(readUnits(garbage, &failed).empty());
    EXPECT_FALSE(failed);
    EXPECT_TRUE(readUnits(scratchPath("missing.264")).empty());
}

TEST(h264Parse, PictureSizeOfX264StreamsMatchesFfprobe) {
    struct Case {
        const char* name;
        const char* args;
    };
    // None of the heights is a multiple of 16, so every stream needs cropping. For 322x238 the
    // coded size is 336x240, which 4:2:0 crops by 7 units across and 1 down.
    const Case cases[] = {
        {"p1080.264", "-s 1920x1080 -pix_fmt yuv420p"},
        {"p422.264", "-s 1440x1080 -pix_fmt yuv422p"},
        {"p444.264", "-s 1918x1078 -pix_fmt yuv444p"},
        {"i1080.264", "-s 1920x1080 -pix_fmt yuv420p -flags +ildct+ilme -x264opts tff=1"},
        {"odd.264", "-s 322x238 -pix_fmt yuv420p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 0.08 seconds at 25 frames a second is two frames, enough for one parameter set.
        const std::string path = fixture(c.name, std::string("ffmpeg -v error -f lavfi -i testsrc=d=0.08:r=25 ") +
                                                     c.args + " -c:v libx264 -preset ultrafast -f h264 -y {out}");
        h264_decode_t dec;
        bool found = false;
        for (const auto& unit : readUnits(path))
            if (h264_nal_unit_type(unit.data()) == 7) {
                ASSERT_EQ(h264_read_seq_info(unit.data(), static_cast<uint32_t>(unit.size()), &dec), 0);
                found = true;
                break;
            }
        // Without a parameter set dec would hold no parsed size, so the test stops before
        // comparing it with ffprobe.
        ASSERT_TRUE(found);
        EXPECT_EQ(std::to_string(dec.pic_width), streamField(path, "width", "v:0"));
        EXPECT_EQ(std::to_string(dec.pic_height), streamField(path, "height", "v:0"));
    }
}

TEST(h264Parse, NamesAndSyncUnits) {
    EXPECT_STREQ(h264_get_slice_name(7), "I");
    EXPECT_STREQ(h264_get_slice_name(3), "SP");
    EXPECT_STREQ(h264_get_slice_name(10), "UNK");
    h264_decode_t dec;
    // The fields are set by hand, since these helpers take the decoded state and not a stream.
    // Type 6 below is a B slice, and a nonzero nal_ref_idc makes it a reference one.
    dec.nal_unit_type = 5;
    dec.slice_type = 7;
    EXPECT_STREQ(h264_get_frame_type(&dec), "IDR");
    EXPECT_TRUE(h264_slice_is_idr(&dec));
    dec.nal_unit_type = 1;
    dec.slice_type = 6;
    dec.nal_ref_idc = 2;
    EXPECT_STREQ(h264_get_frame_type(&dec), "BREF");
    EXPECT_EQ(h264_get_frame_dependency(&dec), 4);
    dec.slice_type = 0;
    dec.nal_ref_idc = 0;
    EXPECT_EQ(h264_get_frame_dependency(&dec), 0x48);

    // An unlisted level is printed in hexadecimal, 52 as 34, while an unlisted profile stays
    // decimal. A whole level has no fraction: 30 gives "3".
    const struct {
        uint8_t profile, level;
        const char* text;
    } names[] = {{100, 41, "H.264 High@4.1"},
                 {66, 30, "H.264 Baseline@3"},
                 {244, 52, "H.264 High 4:4:4 Predictive@unknown level 34"},
                 {7, 10, "H.264 Unknown Profile 7@1"}};
    for (const auto& n : names) {
        // The caller owns the returned string and releases it with free, not delete.
        std::unique_ptr<char, decltype(&std::free)> text(h264_get_profile_level_string(n.profile, n.level), &std::free);
        EXPECT_STREQ(text.get(), n.text);
    }

    std::vector<uint8_t> idrUnit = nal(0x09, {0xF0});
    const std::vector<uint8_t> iSlice = slice(1, 2, 7, 1, 0);
    idrUnit.insert(idrUnit.end(), iSlice.begin(), iSlice.end());
    EXPECT_TRUE(h264_access_unit_is_sync(idrUnit.data(), static_cast<uint32_t>(idrUnit.size())));
    const std::vector<uint8_t> pSlice = slice(1, 2, 0, 1, 0);
    EXPECT_FALSE(h264_access_unit_is_sync(pSlice.data(), static_cast<uint32_t>(pSlice.size())));
}

}  // namespace
