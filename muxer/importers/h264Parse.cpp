// H.264 Annex B stream reading: NAL units, bits, parameter sets, slice headers,
// access-unit boundaries and picture order counts; see h264Parse.h.
#include "h264Parse.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kelvane::muxer {

namespace {

// Largest picture side, in macroblocks, that a parameter set may claim (65536
// pixels, beyond any level the standard defines).
constexpr uint32_t maxSideInMbs = 4096;
// The standard's limits of the fields used as shift counts and loop bounds.
constexpr uint32_t maxLog2Minus4 = 12;
// h264_read_seq_info refuses a longer cycle before its loop fills offset_for_ref_frame, so this
// limit also bounds the index into that array.
constexpr uint32_t maxPocCycle = 255;
// Counts escaped bytes. Unescaping can shorten the data but not lengthen it, so a buffer of the
// same size holds the result.
constexpr uint32_t spsPayloadMax = 2048;
// Slice parsing stops after the picture order count fields near the start of the header, so the
// slice data behind them need not be copied.
constexpr uint32_t slicePayloadMax = 512;

// Wrapping arithmetic for picture order counts, which a long or hostile stream
// may push past 32 bits.
int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Profiles whose sequence parameter set carries chroma format, bit depths and scaling lists after
// the set's id. A profile missing here would have those bits read as log2_max_frame_num and
// everything after it, giving a wrong picture size.
bool isChromaProfile(uint8_t profile) {
    switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
    case 144: return true;
    default: return false;
    }
}

// Slice types 5 to 9 repeat 0 to 4, with the added promise that the whole picture uses that type.
// So 2 and 7 are I, 4 and 9 are SI.
bool isIntraSlice(uint32_t sliceType) { return sliceType == 2 || sliceType == 4 || sliceType == 7 || sliceType == 9; }

// The unescaped payload of a NAL unit (after its start code and header byte),
// at most `max` escaped bytes of it. Empty when the unit has no payload.
uint32_t unescapedPayload(const uint8_t* buffer, uint32_t buflen, uint8_t* out, uint32_t max) {
    // h264_header_offset looks at the third byte and may answer 4, so shorter input is turned away
    // first.
    if (buflen < 4) return 0;
    // Skips the start code and the one header byte: for 00 00 00 01 67 the payload begins at
    // offset 5.
    const uint32_t header = h264_header_offset(buffer) + 1;
    if (buflen <= header) return 0;
    uint32_t outlen = 0;
    h264_decode_annexb(out, &outlen, buffer + header, std::min(buflen - header, max));
    return outlen;
}

// The list's values are dropped, but its length in bits depends on them, so it has to be decoded
// to reach the field behind it. Once next becomes 0 the remaining entries have no bits in the
// stream.
void skipScalingList(CMemoryBitstream& bs, int size) {
    int32_t last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            const int64_t delta = h264_se(&bs);
            // The remainder of a negative number is negative in C++, hence the second addition:
            // last 8 with delta -10 gives -2, then 254. The 64-bit delta keeps the sum from
            // overflowing on extreme codes.
            next = static_cast<int32_t>(((last + delta) % 256 + 256) % 256);
        }
        if (next != 0) last = next;
    }
}

// The previous picture's values become the reference for the next one.
void carryOver(h264_decode_t& d, const h264_decode_t& old) {
    d.prev_frame_num_offset = old.frame_num_offset;
    if (old.pic_order_cnt_type != 2 || old.nal_ref_idc != 0) d.prev_frame_num = old.frame_num;
    // Order count type 0 predicts from the last reference picture, so a non-reference picture
    // leaves the stored lsb and msb as they were.
    if (old.nal_ref_idc != 0) {
        d.prev_pic_order_cnt_lsb = old.pic_order_cnt_lsb;
        d.prev_pic_order_cnt_msb = old.pic_order_cnt_msb;
    }
}

// Derives pic_order_cnt from the slice fields in d and the prev_ values that carryOver left there.
// Further slices of one picture do not move the prev_ values, so each of them arrives at the same
// count.
void computePoc(h264_decode_t& d) {
    const int64_t maxFrameNum = int64_t{1} << (d.log2_max_frame_num_minus4 + 4);
    const bool field = !d.frame_mbs_only_flag && d.field_pic_flag;
    const bool bottom = field && d.bottom_field_flag;
    // An IDR picture restarts the counting, so nothing from earlier pictures may reach the sums
    // below.
    if (d.nal_unit_type == 5) {
        d.prev_pic_order_cnt_msb = 0;
        d.prev_pic_order_cnt_lsb = 0;
        d.frame_num_offset = 0;
    } else {
        int64_t offset = d.prev_frame_num_offset;
        // A smaller frame_num than before means the counter wrapped. With
        // log2_max_frame_num_minus4 at 0 it runs from 0 to 15, so going from 15 to 0 adds 16 to
        // the offset.
        if (d.frame_num < d.prev_frame_num) offset += maxFrameNum;
        d.frame_num_offset = wrap32(offset);
    }
    switch (d.pic_order_cnt_type) {
    case 0: {
        const int64_t maxLsb = int64_t{1} << (d.log2_max_pic_order_cnt_lsb_minus4 + 4);
        const int64_t lsb = d.pic_order_cnt_lsb, prevLsb = d.prev_pic_order_cnt_lsb;
        int64_t msb = d.prev_pic_order_cnt_msb;
        // The stream sends only the low bits, and a jump of half the range or more is taken as a
        // wrap. With maxLsb 16, going from 14 to 2 raises msb by 16 and gives 18 when msb was 0;
        // going from 1 to 15 lowers it by 16 and gives -1.
        if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2)
            msb += maxLsb;
        else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2)
            msb -= maxLsb;
        d.pic_order_cnt_msb = wrap32(msb);
        const int64_t top = int64_t{d.pic_order_cnt_msb} + lsb;
        // A frame takes the earlier of its two fields, the bottom one being top plus the delta. A
        // single field, top or bottom, is msb plus lsb.
        d.pic_order_cnt = wrap32(field ? top : std::min(top, top + d.delta_pic_order_cnt_bottom));
        break;
    }
    case 1: {
        const uint64_t n = d.num_ref_frames_in_pic_order_cnt_cycle;
        // An empty cycle forces absFrameNum to 0, which also keeps the divisions by n below from
        // being reached with n at 0.
        uint64_t absFrameNum = n ? static_cast<uint64_t>(static_cast<uint32_t>(d.frame_num_offset)) + d.frame_num : 0;
        if (d.nal_ref_idc == 0 && absFrameNum > 0) --absFrameNum;
        uint64_t expected = 0;  // wrapping, like every count here
        if (absFrameNum > 0) {
            uint64_t sum = 0;
            for (uint64_t i = 0; i < n; ++i) sum += static_cast<uint64_t>(int64_t{d.offset_for_ref_frame[i]});
            // Whole cycles are multiplied and only the remainder is added up, so a large frame
            // number costs no more than a small one. With offsets 2 and 4 and absFrameNum 5,
            // cycles is 2 and rest is 0, so expected is 2 * 6 + 2 = 14.
            const uint64_t cycles = (absFrameNum - 1) / n, rest = (absFrameNum - 1) % n;
            expected = cycles * sum;
            for (uint64_t i = 0; i <= rest; ++i) expected += static_cast<uint64_t>(int64_t{d.offset_for_ref_frame[i]});
        }
        if (d.nal_ref_idc == 0) expected += static_cast<uint64_t>(int64_t{d.offset_for_non_ref_pic});
        const int64_t top = int64_t{wrap32(static_cast<int64_t>(expected))} + d.delta_pic_order_cnt[0];
        const int64_t bottomPoc = top + d.offset_for_top_to_bottom_field + (field ? 0 : d.delta_pic_order_cnt[1]);
        // A frame again takes the smaller count, while a field takes its own. The second delta
        // belongs to frames, which is why bottomPoc leaves it out for a field.
        d.pic_order_cnt = wrap32(!field ? std::min(top, bottomPoc) : (bottom ? bottomPoc : top));
        break;
    }
    // Output order equals decoding order here, so the count follows from the frame number alone.
    // With offset 16 and frame_num 3 a reference picture gets 38 and a non-reference one 37, just
    // before it.
    case 2:
        if (d.nal_unit_type == 5)
            d.pic_order_cnt = 0;
        else
            d.pic_order_cnt = wrap32(2 * (int64_t{d.frame_num_offset} + d.frame_num) - (d.nal_ref_idc == 0 ? 1 : 0));
        break;
    default: d.pic_order_cnt = 0;
    }
}

// The first 00 00 01 at or after `from` (and before `len`), one byte earlier
// when a zero not before `floor` precedes it; `len` when there is none.
uint32_t findStartCode(const uint8_t* buf, uint32_t from, uint32_t len, uint32_t floor) {
    // The search looks for the closing 1 of a start code and then checks the two bytes before it,
    // so the first candidate lies two bytes after from.
    uint32_t pos = from + 2;
    while (pos < len) {
        const void* hit = std::memchr(buf + pos, 1, len - pos);
        if (!hit) return len;
        const uint32_t one = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - buf);
        if (buf[one - 1] == 0 && buf[one - 2] == 0) {
            const uint32_t start = one - 2;
            // Taking in the extra zero makes a four-byte start code belong whole to the unit it
            // opens instead of leaving a zero at the end of the unit before. The floor keeps that
            // step from reaching back past the caller's limit.
            return (start > floor && buf[start - 1] == 0) ? start - 1 : start;
        }
        pos = one + 1;
    }
    return len;
}

}  // namespace

// ---- Exp-Golomb codes ---------------------------------------------------------------------

uint32_t h264_ue(CMemoryBitstream* bs) {
    // Counts the zeros before the first 1, then reads that many more bits: 00101 has two zeros and
    // the rest 01, so it yields 3 + 1 = 4. The limit of 31 zeros keeps the shift below 32 and the
    // largest result, 2^32 - 2, inside the return type.
    uint32_t zeros = 0;
    while (bs->GetBits(1) == 0)
        if (++zeros >= 32)
            throw VXError("An Exp-Golomb code of 32 or more leading zeros.", std::nullopt, VXError::dataCode);
    // The leading one and the `zeros` bits after it.
    return zeros == 0 ? 0 : (1u << zeros) - 1 + bs->GetBits(zeros);
}

// Signed values alternate around zero: codes 1, 2, 3, 4 stand for 1, -1, 2, -2. The largest code
// h264_ue can return still fits, so neither k + 1 nor the casts overflow.
int32_t h264_se(CMemoryBitstream* bs) {
    const uint32_t k = h264_ue(bs);
    return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
}

// ---- NAL units --------------------------------------------------------------------------

bool h264_is_start_code(const uint8_t* pBuf) {
    // The fourth byte is looked at when the first three are zero, so callers must have four
    // readable bytes.
    return pBuf[0] == 0 && pBuf[1] == 0 && (pBuf[2] == 1 || (pBuf[2] == 0 && pBuf[3] == 1));
}

// Takes for granted that buffer begins with a start code and tells the three-byte form from the
// four-byte form by the third byte alone.
uint32_t h264_header_offset(const uint8_t* buffer) { return buffer[2] == 1 ? 3 : 4; }

// Distance from pBuf to the next start code, passing over one that stands at pBuf itself. 0 means
// none was found; it cannot be mistaken for a position, since a start code at 0 is the one passed
// over.
uint32_t h264_find_next_start_code(const uint8_t* pBuf, uint32_t bufLen) {
    if (bufLen < 4) return 0;
    uint32_t offset = h264_is_start_code(pBuf) ? 3 : 0;
    // Windows at positions below bufLen - 3.
    const uint32_t found = findStartCode(pBuf, offset, bufLen - 1, 0);
    // The search was given one byte less than the buffer, so a start code it reports has at least
    // its header byte behind it. A bare 00 00 01 at the very end counts as not found.
    return found >= bufLen - 1 ? 0 : found;
}

// The header byte holds the type in its low five bits and the reference importance in the two
// above: 0x67 is type 7 with nal_ref_idc 3.
uint8_t h264_nal_unit_type(const uint8_t* buffer) { return buffer[h264_header_offset(buffer)] & 0x1F; }
uint8_t h264_nal_ref_idc(const uint8_t* buffer) { return (buffer[h264_header_offset(buffer)] >> 5) & 0x3; }
bool h264_nal_unit_type_is_slice(uint8_t type) { return type >= 1 && type <= 5; }
bool h264_slice_is_idr(const h264_decode_t* dec) { return dec->nal_unit_type == 5 && isIntraSlice(dec->slice_type); }

// Drops the 3 that an encoder puts after two zeros to keep start codes out of the payload: 00 00
// 03 01 becomes 00 00 01. ret needs room for bufsize bytes. A 00 00 03 that ends the input is
// copied whole, as the loop wants a byte after it.
void h264_decode_annexb(uint8_t* ret, uint32_t* retlen, const uint8_t* decode, uint32_t bufsize) {
    uint32_t out = 0, i = 0;
    while (i + 3 < bufsize) {
        if (decode[i] == 0 && decode[i + 1] == 0 && decode[i + 2] == 3) {
            ret[out++] = 0;
            ret[out++] = 0;
            i += 3;
        } else {
            ret[out++] = decode[i++];
        }
    }
    while (i < bufsize) ret[out++] = decode[i++];
    *retlen = out;
}

// ---- Parameter sets and slices -----------------------------------------------------------

int h264_read_seq_info(const uint8_t* buffer, uint32_t buflen, h264_decode_t* dec) {
    uint8_t payload[spsPayloadMax];
    const uint32_t len = unescapedPayload(buffer, buflen, payload, spsPayloadMax);
    // Parsed into a copy: a set refused half-way leaves the caller's fields as they were.
    h264_decode_t d = *dec;
    try {
        CMemoryBitstream bs(payload, len);
        d.profile_idc = static_cast<uint8_t>(bs.GetBits(8));
        bs.GetBits(8);  // constraint flags
        d.level_idc = static_cast<uint8_t>(bs.GetBits(8));
        h264_ue(&bs);  // seq_parameter_set_id
        // Profiles without the chroma fields mean 4:2:0. These two are set explicitly because d
        // starts as a copy of the caller's fields and could still hold an earlier set's values.
        d.chroma_format_idc = 1;
        d.residual_colour_transform_flag = 0;
        if (isChromaProfile(d.profile_idc)) {
            d.chroma_format_idc = h264_ue(&bs);
            if (d.chroma_format_idc > 3) return -1;
            if (d.chroma_format_idc == 3) d.residual_colour_transform_flag = static_cast<uint8_t>(bs.GetBits(1));
            d.bit_depth_luma_minus8 = h264_ue(&bs);
            d.bit_depth_chroma_minus8 = h264_ue(&bs);
            d.qpprime_y_zero_transform_bypass_flag = static_cast<uint8_t>(bs.GetBits(1));
            d.seq_scaling_matrix_present_flag = static_cast<uint8_t>(bs.GetBits(1));
            if (d.seq_scaling_matrix_present_flag) {
                // Six 4x4 lists come first, then two 8x8 lists, or six with 4:4:4 chroma. A wrong
                // count would shift every later field.
                const int lists = d.chroma_format_idc == 3 ? 12 : 8;
                for (int i = 0; i < lists; ++i)
                    if (bs.GetBits(1)) skipScalingList(bs, i < 6 ? 16 : 64);
            }
        }
        d.log2_max_frame_num_minus4 = h264_ue(&bs);
        // The value plus 4 becomes both a shift count in computePoc and a bit count in
        // h264_read_slice_info, so the check keeps those at 16 or less.
        if (d.log2_max_frame_num_minus4 > maxLog2Minus4) return -1;
        d.pic_order_cnt_type = h264_ue(&bs);
        if (d.pic_order_cnt_type > 2) return -1;
        if (d.pic_order_cnt_type == 0) {
            d.log2_max_pic_order_cnt_lsb_minus4 = h264_ue(&bs);
            if (d.log2_max_pic_order_cnt_lsb_minus4 > maxLog2Minus4) return -1;
        } else if (d.pic_order_cnt_type == 1) {
            d.delta_pic_order_always_zero_flag = static_cast<uint8_t>(bs.GetBits(1));
            d.offset_for_non_ref_pic = h264_se(&bs);
            d.offset_for_top_to_bottom_field = h264_se(&bs);
            d.num_ref_frames_in_pic_order_cnt_cycle = h264_ue(&bs);
            // Must stay ahead of the loop, whose index runs up to this number.
            if (d.num_ref_frames_in_pic_order_cnt_cycle > maxPocCycle) return -1;
            for (uint32_t i = 0; i < d.num_ref_frames_in_pic_order_cnt_cycle; ++i)
                d.offset_for_ref_frame[i] = h264_se(&bs);
        }
        h264_ue(&bs);   // num_ref_frames
        bs.GetBits(1);  // gaps_in_frame_num_value_allowed_flag
        const uint64_t widthInMbs = uint64_t{h264_ue(&bs)} + 1;
        const uint64_t heightInMapUnits = uint64_t{h264_ue(&bs)} + 1;
        d.frame_mbs_only_flag = static_cast<uint8_t>(bs.GetBits(1));
        // When fields are allowed, one map unit covers two macroblock rows: 34 units become 68
        // rows, or 1088 lines. The 64-bit types keep the doubling from wrapping before the range
        // check.
        const uint64_t heightInMbs = heightInMapUnits * (2 - d.frame_mbs_only_flag);
        if (widthInMbs > maxSideInMbs || heightInMbs > maxSideInMbs) return -1;
        d.mb_adaptive_frame_field_flag = d.frame_mbs_only_flag ? 0 : static_cast<uint8_t>(bs.GetBits(1));
        d.direct_8x8_inference_flag = static_cast<uint8_t>(bs.GetBits(1));
        uint64_t width = 16 * widthInMbs, height = 16 * heightInMbs;
        d.frame_crop_left_offset = d.frame_crop_right_offset = 0;
        d.frame_crop_top_offset = d.frame_crop_bottom_offset = 0;
        if (bs.GetBits(1)) {
            d.frame_crop_left_offset = h264_ue(&bs);
            d.frame_crop_right_offset = h264_ue(&bs);
            d.frame_crop_top_offset = h264_ue(&bs);
            d.frame_crop_bottom_offset = h264_ue(&bs);
            // Crop units follow the chroma sampling (none with separate colour planes).
            const uint32_t chromaArrayType = d.residual_colour_transform_flag ? 0 : d.chroma_format_idc;
            const uint64_t cropUnitX = (chromaArrayType == 1 || chromaArrayType == 2) ? 2 : 1;
            // Crop offsets count chroma-aligned units, doubled again when fields are allowed. For
            // 1088 lines of 4:2:0 with frames only, the unit is 2 and a bottom offset of 4 removes
            // 8 lines, leaving 1080.
            const uint64_t cropUnitY = (chromaArrayType == 1 ? 2 : 1) * (2 - d.frame_mbs_only_flag);
            const uint64_t cropX = cropUnitX * (uint64_t{d.frame_crop_left_offset} + d.frame_crop_right_offset);
            const uint64_t cropY = cropUnitY * (uint64_t{d.frame_crop_top_offset} + d.frame_crop_bottom_offset);
            // Equality is refused too, so both sides stay at least one pixel and the subtractions
            // cannot wrap.
            if (cropX >= width || cropY >= height) return -1;
            width -= cropX;
            height -= cropY;
        }
        d.pic_width = static_cast<uint32_t>(width);
        d.pic_height = static_cast<uint32_t>(height);
        // Cleared because h264_vui_parameters is skipped when the set has none, and a previous
        // set's flag would otherwise survive.
        d.aspect_ratio_info_present_flag = 0;
        if (bs.GetBits(1)) h264_vui_parameters(&d, &bs);
    } catch (const VXError&) {
        // Bad codes surface as VXError from the readers called above. Returning here skips the
        // copy back into dec.
        return -1;
    }
    *dec = d;
    return 0;
}

// Reads just the aspect ratio at the front of the usability information and leaves the bitstream
// there, so nothing after it can be parsed from the same position.
void h264_vui_parameters(h264_decode_t* dec, CMemoryBitstream* bs) {
    dec->aspect_ratio_info_present_flag = static_cast<uint8_t>(bs->GetBits(1));
    if (dec->aspect_ratio_info_present_flag) {
        dec->aspect_ratio_idc = static_cast<uint8_t>(bs->GetBits(8));
        // 0xFF announces an explicit ratio as two 16-bit numbers. Other values are indexes, and
        // sar_width and sar_height then keep what they held.
        if (dec->aspect_ratio_idc == 0xFF) {
            dec->sar_width = bs->GetBits(16);
            dec->sar_height = bs->GetBits(16);
        }
    }
}

void h264_hrd_parameters(h264_decode_t* dec, CMemoryBitstream* bs) {
    dec->cpb_cnt_minus1 = h264_ue(bs);
    // Bounds the loop below to 32 rounds, so a damaged count cannot start a huge one.
    if (dec->cpb_cnt_minus1 > 31)
        throw VXError("A parameter set out of the standard's range.", std::nullopt, VXError::dataCode);
    std::printf("     cpb_cnt_minus1: %u\n", dec->cpb_cnt_minus1);
    // The read happens inside the printf argument here and in the loop below. Removing such a line
    // as mere output would leave its bits unread and shift every field after it.
    std::printf("     bit_rate_scale: %u\n", bs->GetBits(4));
    std::printf("     cpb_size_scale: %u\n", bs->GetBits(4));
    for (uint32_t i = 0; i <= dec->cpb_cnt_minus1; ++i) {
        std::printf("      bit_rate_value_minus1[%u]: %u\n", i, h264_ue(bs));
        std::printf("      cpb_size_value_minus1[%u]: %u\n", i, h264_ue(bs));
        std::printf("      cbr_flag[%u]: %u\n", i, bs->GetBits(1));
    }
    dec->initial_cpb_removal_delay_length_minus1 = static_cast<uint8_t>(bs->GetBits(5));
    std::printf("     initial_cpb_removal_delay_length_minus1: %u\n", dec->initial_cpb_removal_delay_length_minus1);
    dec->cpb_removal_delay_length_minus1 = static_cast<uint8_t>(bs->GetBits(5));
    std::printf("     cpb_removal_delay_length_minus1: %u\n", dec->cpb_removal_delay_length_minus1);
    dec->dpb_output_delay_length_minus1 = static_cast<uint8_t>(bs->GetBits(5));
    std::printf("     dpb_output_delay_length_minus1: %u\n", dec->dpb_output_delay_length_minus1);
    dec->time_offset_length = static_cast<uint8_t>(bs->GetBits(5));
    std::printf("     time_offset_length: %u\n", dec->time_offset_length);
}

// Needs nal_unit_type and the sequence set's fields already in dec, since they decide which fields
// exist and how wide they are. Values are written straight into dec, so a failure can leave some
// of them changed; h264_detect_boundary therefore passes a copy.
int h264_read_slice_info(const uint8_t* buffer, uint32_t buflen, h264_decode_t* dec) {
    uint8_t payload[slicePayloadMax];
    const uint32_t len = unescapedPayload(buffer, buflen, payload, slicePayloadMax);
    // These fields are optional in the header. Without the reset a slice lacking them would
    // inherit the previous slice's values and upset the boundary comparison.
    dec->field_pic_flag = 0;
    dec->bottom_field_flag = 0;
    dec->delta_pic_order_cnt_bottom = 0;
    dec->delta_pic_order_cnt[0] = dec->delta_pic_order_cnt[1] = 0;
    try {
        CMemoryBitstream bs(payload, len);
        h264_ue(&bs);  // first_mb_in_slice
        dec->slice_type = h264_ue(&bs);
        if (dec->slice_type > 9) return -1;
        h264_ue(&bs);                                            // pic_parameter_set_id
        if (dec->residual_colour_transform_flag) bs.GetBits(2);  // colour_plane_id
        // The field is 4 to 16 bits wide, as the sequence set says. The clamp covers a dec whose
        // value did not pass through h264_read_seq_info.
        dec->frame_num = bs.GetBits(std::min(dec->log2_max_frame_num_minus4, maxLog2Minus4) + 4);
        if (!dec->frame_mbs_only_flag) {
            dec->field_pic_flag = static_cast<uint8_t>(bs.GetBits(1));
            if (dec->field_pic_flag) dec->bottom_field_flag = static_cast<uint8_t>(bs.GetBits(1));
        }
        if (dec->nal_unit_type == 5) dec->idr_pic_id = h264_ue(&bs);
        if (dec->pic_order_cnt_type == 0) {
            dec->pic_order_cnt_lsb = bs.GetBits(std::min(dec->log2_max_pic_order_cnt_lsb_minus4, maxLog2Minus4) + 4);
            if (dec->pic_order_present_flag && !dec->field_pic_flag) dec->delta_pic_order_cnt_bottom = h264_se(&bs);
        } else if (dec->pic_order_cnt_type == 1 && !dec->delta_pic_order_always_zero_flag) {
            dec->delta_pic_order_cnt[0] = h264_se(&bs);
            // The second delta describes the bottom field of a frame, so a slice of a single field
            // does not carry it.
            if (dec->pic_order_present_flag && !dec->field_pic_flag) dec->delta_pic_order_cnt[1] = h264_se(&bs);
        }
    } catch (const VXError&) {
        return -1;
    }
    return 0;
}

// With noheader the buffer starts at the unit's header byte instead of a start code. On failure
// slice_type is left untouched.
int h264_find_slice_type(const uint8_t* buffer, uint32_t buflen, uint8_t* slice_type, bool noheader) {
    if (buflen < (noheader ? 1u : 4u)) return -1;
    const uint32_t offset = noheader ? 1 : h264_header_offset(buffer) + 1;
    if (buflen <= offset) return -1;
    try {
        CMemoryBitstream bs(buffer + offset, buflen - offset);
        h264_ue(&bs);  // first_mb_in_slice
        *slice_type = static_cast<uint8_t>(h264_ue(&bs));
    } catch (const VXError&) {
        return -1;
    }
    return 0;
}

// Returns 1 when this unit opens a new access unit, 0 when it continues the current one and -1
// when it cannot be read, in which case decode is unchanged. Units must be passed in stream order,
// since each is judged against the one before.
int h264_detect_boundary(const uint8_t* buffer, uint32_t buflen, h264_decode_t* decode) {
    if (buflen < 4) return -1;
    const uint32_t header = h264_header_offset(buffer);
    if (buflen <= header) return -1;
    const uint8_t type = buffer[header] & 0x1F;
    const uint8_t refIdc = (buffer[header] >> 5) & 0x3;
    const h264_decode_t& old = *decode;
    const bool prevIsSlice = h264_nal_unit_type_is_slice(old.nal_unit_type);
    h264_decode_t d = old;
    int boundary = 0;

    if (type >= 1 && type <= 5) {
        // Set before the slice is parsed, because idr_pic_id is read for type 5 alone.
        d.nal_unit_type = type;
        d.nal_ref_idc = refIdc;
        if (h264_read_slice_info(buffer, buflen, &d) < 0) return -1;
        // After a non-slice unit the boundary has already been reported there, so the slice must
        // not report it again. A slice followed by types 7, 8 and 1 gives 1, 0, 0 for those three.
        if (prevIsSlice) {
            const bool differs =
                d.frame_num != old.frame_num || d.field_pic_flag != old.field_pic_flag ||
                (d.nal_ref_idc != old.nal_ref_idc && (d.nal_ref_idc == 0 || old.nal_ref_idc == 0)) ||
                (d.pic_order_cnt_type == 0 && (d.pic_order_cnt_lsb != old.pic_order_cnt_lsb ||
                                               d.delta_pic_order_cnt_bottom != old.delta_pic_order_cnt_bottom)) ||
                (d.pic_order_cnt_type == 1 && (d.delta_pic_order_cnt[0] != old.delta_pic_order_cnt[0] ||
                                               d.delta_pic_order_cnt[1] != old.delta_pic_order_cnt[1])) ||
                (d.nal_unit_type == 5 && old.nal_unit_type == 5 && d.idr_pic_id != old.idr_pic_id);
            boundary = differs ? 1 : 0;
        }
        // Has to come before computePoc, which predicts from the prev_ values. Doing it for every
        // slice would make a picture its own predecessor.
        if (boundary) carryOver(d, old);
        computePoc(d);
    } else {
        if (type == 7 && h264_read_seq_info(buffer, buflen, &d) < 0) return -1;
        // An access unit delimiter, end of sequence or end of stream counts as a boundary whatever
        // came before. Other types count as one just when they directly follow a slice.
        if (type == 9 || type == 10 || type == 11)
            boundary = 1;
        else
            boundary = old.nal_unit_type <= 5 ? 1 : 0;
        // Reads old, whose nal_ref_idc is still that of the picture's last slice when this unit
        // follows one. The next call will see this unit's header values instead.
        if (boundary) carryOver(d, old);
        d.nal_unit_type = type;
        d.nal_ref_idc = refIdc;
    }
    *decode = d;
    return boundary;
}

// Sums bytes up to and including the first that is not 0xFF: FF FF 05 gives 255 + 255 + 5 = 515
// with bytes set to 3. If the input runs out first, bytes is 0 and the returned sum is incomplete.
uint32_t h264_read_sei_value(const uint8_t* buffer, uint32_t avail, uint32_t* bytes) {
    uint32_t value = 0, used = 0;
    while (used < avail) {
        const uint8_t b = buffer[used++];
        value += b;
        if (b != 0xFF) {
            *bytes = used;
            return value;
        }
    }
    *bytes = 0;
    return value;
}

// ---- Names ------------------------------------------------------------------------------

const char* h264_get_frame_type(const h264_decode_t* dec) {
    if (dec->nal_unit_type == 5) return isIntraSlice(dec->slice_type) ? "IDR" : "UNK";
    switch (dec->slice_type) {
    case 0:
    case 5: return "P";
    case 1:
    case 6: return dec->nal_ref_idc ? "BREF" : "B";
    case 2:
    case 7: return "I";
    case 3:
    case 8: return "SP";
    case 4:
    case 9: return "SI";
    default: return "UNK";
    }
}

uint8_t h264_get_frame_dependency(const h264_decode_t* dec) {
    uint8_t flags = dec->nal_ref_idc ? 4 : 8;
    if (dec->nal_unit_type != 5) {
        switch (dec->slice_type) {
        case 0:
        case 5:
        case 2:
        case 7: flags |= 0x40; break;
        default: break;
        }
    }
    return flags;
}

// Unlike h264_get_profile_level_string, this returns static text that the caller must not free.
const char* h264_get_slice_name(uint8_t slice_type) {
    static const char* const names[] = {"P", "B", "I", "SP", "SI", "P", "B", "I", "SP", "SI"};
    return slice_type < 10 ? names[slice_type] : "UNK";
}

// Walks the units until one settles the question: an IDR slice or a parameter set says yes, and
// otherwise the first slice decides by its type. Five bytes are required so that the header byte
// after a four-byte start code exists.
bool h264_access_unit_is_sync(const uint8_t* pNal, uint32_t len) {
    while (len >= 5 && h264_is_start_code(pNal)) {
        const uint8_t type = h264_nal_unit_type(pNal);
        if (type == 5 || type == 7 || type == 8) return true;
        if (type >= 1 && type <= 4) {
            // No sequence set is known here, so later header fields may be read with the wrong
            // width. slice_type comes before them and does not depend on it.
            h264_decode_t dec{};
            dec.nal_unit_type = type;
            if (h264_read_slice_info(pNal, len, &dec) < 0) return false;
            return isIntraSlice(dec.slice_type);
        }
        const uint32_t next = h264_find_next_start_code(pNal, len);
        // Stopping on 0 also guarantees that each round moves forward.
        if (next == 0) return false;
        pNal += next;
        len -= next;
    }
    return false;
}

// The text is allocated with malloc, so the caller releases it with free. It is null when the
// allocation fails.
char* h264_get_profile_level_string(uint8_t profile, uint8_t level) {
    // Wide enough for the longest name, "High 4:4:4 Predictive", whole.
    char profileText[32], levelText[32];
    switch (profile) {
    case 66: std::snprintf(profileText, sizeof profileText, "Baseline"); break;
    case 77: std::snprintf(profileText, sizeof profileText, "Main"); break;
    case 88: std::snprintf(profileText, sizeof profileText, "Extended"); break;
    case 100: std::snprintf(profileText, sizeof profileText, "High"); break;
    case 110: std::snprintf(profileText, sizeof profileText, "High 10"); break;
    case 122: std::snprintf(profileText, sizeof profileText, "High 4:2:2"); break;
    case 144: std::snprintf(profileText, sizeof profileText, "High 4:4:4"); break;
    case 244: std::snprintf(profileText, sizeof profileText, "High 4:4:4 Predictive"); break;
    default: std::snprintf(profileText, sizeof profileText, "Unknown Profile %x", profile);
    }
    switch (level) {
    case 11:
    case 12:
    case 13:
    case 21:
    case 22:
    case 31:
    case 32:
    case 41:
    case 42:
    // The level number is ten times the level: 31 prints as 3.1, while the round ones below print
    // without a decimal, 30 as 3.
    case 51: std::snprintf(levelText, sizeof levelText, "%u.%u", level / 10u, level % 10u); break;
    case 10:
    case 20:
    case 30:
    case 40:
    case 50: std::snprintf(levelText, sizeof levelText, "%u", level / 10u); break;
    default: std::snprintf(levelText, sizeof levelText, "unknown level %x", level);
    }
    // The 8 covers the six characters of "H.264 " with its space, the @ and the terminating zero.
    const size_t size = std::strlen(profileText) + std::strlen(levelText) + 8;
    char* text = static_cast<char*>(std::malloc(size));
    if (text) std::snprintf(text, size, "H.264 %s@%s", profileText, levelText);
    return text;
}

// ---- The NAL-unit reader --------------------------------------------------------------------

void nalReaderFree(nal_reader_t* reader) {
    // Leaves ifile open and the failed flag as it is. With the pointer null and the sizes 0,
    // realloc can start a new buffer later.
    std::free(reader->buffer);
    reader->buffer = nullptr;
    reader->buffer_on = reader->buffer_size = reader->buffer_size_max = reader->search_from = 0;
}

// With nal_start above 0 it drops that many bytes from the front and then reads into the freed
// room; with 0 it keeps everything and grows a full buffer first. True means new bytes arrived, so
// false after a drop does not mean the buffer is empty.
bool RefreshReader(nal_reader_t* nal, uint32_t nal_start) {
    if (nal_start > 0) {
        if (nal_start > nal->buffer_size) {
            std::fputs("nal start is greater than buffer size\n", stderr);
            nal->buffer_on = 0;
        } else {
            nal->buffer_size -= nal_start;
            if (nal->buffer_size) std::memmove(nal->buffer, nal->buffer + nal_start, nal->buffer_size);
            // Offsets are relative to the buffer's front and have to move with the data.
            nal->buffer_on = nal->buffer_on > nal_start ? nal->buffer_on - nal_start : 0;
        }
        // The old search position referred to the bytes before the move.
        nal->search_from = 0;
    } else {
        if (!nal->ifile || std::feof(nal->ifile)) return false;
        if (nal->buffer_size >= nal->buffer_size_max) {
            // Grows by half again (at least 16384 bytes), so a long unit costs linear time.
            const uint32_t cap = maxNalUnitSize + 16384;
            // A buffer at the cap that still needs room marks the reader as failed, which LoadNal
            // checks at its start, so later calls stop there too.
            if (nal->buffer_size_max >= cap) {
                nal->failed = true;
                return false;
            }
            const uint32_t grown =
                std::min(nal->buffer_size_max + std::max<uint32_t>(16384, nal->buffer_size_max / 2), cap);
            auto* bigger = static_cast<uint8_t*>(std::realloc(nal->buffer, grown));
            // A failed realloc leaves the old block valid and owned by the reader, which is why
            // the pointer is replaced only after this check.
            if (!bigger) {
                nal->failed = true;
                return false;
            }
            nal->buffer = bigger;
            nal->buffer_size_max = grown;
        }
    }
    if (!nal->ifile || nal->buffer_size >= nal->buffer_size_max) return false;
    const size_t got =
        std::fread(nal->buffer + nal->buffer_size, 1, nal->buffer_size_max - nal->buffer_size, nal->ifile);
    nal->buffer_size += static_cast<uint32_t>(got);
    return got > 0;
}

// On success the unit lies at the front of the buffer, start code included, and buffer_on is its
// length. It stays valid until the next call, which drops those bytes before looking for the
// following unit.
bool LoadNal(nal_reader_t* nal) {
    if (nal->failed) return false;
    if (nal->buffer_on != 0 || nal->buffer_size == 0) {
        const bool read = RefreshReader(nal, nal->buffer_on);
        // At the end of the file nothing more is read, but units already buffered still have to be
        // delivered.
        if (!read && nal->buffer_size == 0) return false;
    }
    // Bytes before the first start code are dropped; without any start code in
    // sight only the last three are kept, so garbage never piles up.
    for (;;) {
        while (nal->buffer_size < 4 && RefreshReader(nal, 0)) {
        }
        if (nal->buffer_size < 4) return false;
        if (h264_is_start_code(nal->buffer)) break;
        const uint32_t start = findStartCode(nal->buffer, 0, nal->buffer_size, 0);
        if (start < nal->buffer_size) {
            // Brings the start code to the front. The result is ignored because the loop checks
            // the buffer again anyway.
            RefreshReader(nal, start);
        } else if (!RefreshReader(nal, nal->buffer_size - 3)) {
            return false;
        }
    }
    // The unit ends where the next start code begins, or at the end of the file.
    for (;;) {
        // Starts behind the current unit's own start code, which would otherwise be found as its
        // end.
        const uint32_t from = std::max<uint32_t>(4, nal->search_from);
        const uint32_t end = findStartCode(nal->buffer, from, nal->buffer_size, 4);
        if (end < nal->buffer_size) {
            nal->buffer_on = end;
            nal->search_from = 0;
            return true;
        }
        // A start code may be split between two reads, so the next search goes back over the last
        // three bytes: with 1000 bytes searched it resumes at 997 and still sees 00 00 00 followed
        // by a newly read 01.
        nal->search_from = nal->buffer_size > 3 ? nal->buffer_size - 3 : 0;
        if (nal->buffer_size > maxNalUnitSize) {
            nal->failed = true;
            return false;
        }
        if (!RefreshReader(nal, 0)) {
            // RefreshReader also returns false when the buffer cannot grow. That must not pass for
            // the end of the file, or a cut-off unit would be delivered as a whole one.
            if (nal->failed) return false;
            nal->buffer_on = nal->buffer_size;
            nal->search_from = 0;
            return true;
        }
    }
}

}  // namespace kelvane::muxer
