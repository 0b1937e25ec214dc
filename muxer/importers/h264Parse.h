// Reading an H.264 elementary stream in its Annex B byte-stream form (NAL units
// behind 00 00 01 or 00 00 00 01 start codes): a NAL-unit reader over a file,
// Exp-Golomb codes over the tool's bit reader (CMemoryBitstream), the sequence
// parameter set (picture size, profile, level, aspect ratio), the slice-header
// fields that decide access-unit boundaries and picture order counts, and small
// naming helpers. The raw H.264 importer groups NAL units into access units with `h264_detect_boundary` and
// takes picture order counts for its reorder model from it.
//
// Everything read comes from outside and is bounded: a bit read past the end of
// a unit throws a VXError inside the parsers, which then return -1; a
// sequence parameter set whose picture order cycle holds more than 255 offsets,
// whose cropping exceeds its picture or whose sizes overflow is refused the
// same way; `h264_detect_boundary` leaves the caller's state untouched on -1.
// `LoadNal` never holds more than maxNalUnitSize bytes of one unit: a longer
// unit (or that much data without any start code) ends the stream with
// `failed` set. No routine keeps global state.
#pragma once

#include "CMemoryBitstream.h"

#include <cstdint>
#include <cstdio>

namespace kelvane::muxer {

// The largest NAL unit the reader accepts (an intra picture of a very high
// rate 4K stream stays far below it).
inline constexpr uint32_t maxNalUnitSize = 64u << 20;

struct nal_reader_t {
    FILE* ifile = nullptr;         // the caller's open file
    uint8_t* buffer = nullptr;     // freed by the caller with std::free (or nalReaderFree)
    uint32_t buffer_on = 0;        // length of the current unit, start code included
    uint32_t buffer_size = 0;      // bytes held
    uint32_t buffer_size_max = 0;  // bytes allocated
    uint32_t search_from = 0;      // where the search for the current unit's end goes on
    bool failed = false;           // a unit was longer than maxNalUnitSize, or memory ran out
};
void nalReaderFree(nal_reader_t* reader);

struct h264_decode_t {
    uint8_t profile_idc = 0;
    uint8_t level_idc = 0;
    uint32_t chroma_format_idc = 1;              // 4:2:0 unless the parameter set says otherwise
    uint8_t residual_colour_transform_flag = 0;  // separate_colour_plane_flag of today's syntax
    uint32_t bit_depth_luma_minus8 = 0;
    uint32_t bit_depth_chroma_minus8 = 0;
    uint8_t qpprime_y_zero_transform_bypass_flag = 0;
    uint8_t seq_scaling_matrix_present_flag = 0;

    uint32_t log2_max_frame_num_minus4 = 0;
    uint32_t log2_max_pic_order_cnt_lsb_minus4 = 0;
    uint32_t pic_order_cnt_type = 0;

    uint8_t frame_mbs_only_flag = 0;
    uint8_t mb_adaptive_frame_field_flag = 0;
    uint8_t direct_8x8_inference_flag = 0;

    uint32_t frame_crop_left_offset = 0;
    uint32_t frame_crop_right_offset = 0;
    uint32_t frame_crop_top_offset = 0;
    uint32_t frame_crop_bottom_offset = 0;

    uint8_t aspect_ratio_info_present_flag = 0;
    uint8_t aspect_ratio_idc = 0;

    uint8_t pic_order_present_flag = 0;  // of the picture parameter set, never parsed

    uint8_t delta_pic_order_always_zero_flag = 0;
    int32_t offset_for_non_ref_pic = 0;
    int32_t offset_for_top_to_bottom_field = 0;
    uint32_t num_ref_frames_in_pic_order_cnt_cycle = 0;
    int16_t offset_for_ref_frame[256] = {};

    uint8_t nal_ref_idc = 0;
    uint8_t nal_unit_type = 0;

    uint8_t field_pic_flag = 0;
    uint8_t bottom_field_flag = 0;
    uint32_t frame_num = 0;
    uint32_t idr_pic_id = 0;
    uint32_t pic_order_cnt_lsb = 0;
    int32_t delta_pic_order_cnt_bottom = 0;
    int32_t delta_pic_order_cnt[2] = {};

    uint32_t pic_width = 0;
    uint32_t pic_height = 0;
    uint32_t sar_width = 0;
    uint32_t sar_height = 0;
    uint32_t slice_type = 0;

    int32_t pic_order_cnt = 0;
    int32_t pic_order_cnt_msb = 0;
    int32_t prev_pic_order_cnt_msb = 0;
    uint32_t prev_pic_order_cnt_lsb = 0;
    uint32_t prev_frame_num = 0;
    int32_t frame_num_offset = 0;
    int32_t prev_frame_num_offset = 0;

    uint8_t cpb_removal_delay_length_minus1 = 0;
    uint8_t dpb_output_delay_length_minus1 = 0;
    uint8_t time_offset_length = 0;
    uint32_t cpb_cnt_minus1 = 0;
    uint8_t initial_cpb_removal_delay_length_minus1 = 0;
};

uint32_t h264_ue(CMemoryBitstream* bs);
int32_t h264_se(CMemoryBitstream* bs);

bool h264_is_start_code(const uint8_t* pBuf);
// Offset of the next start code after an optional leading one; 0 when none.
uint32_t h264_find_next_start_code(const uint8_t* pBuf, uint32_t bufLen);
uint8_t h264_nal_unit_type(const uint8_t* buffer);
uint8_t h264_nal_ref_idc(const uint8_t* buffer);
bool h264_nal_unit_type_is_slice(uint8_t type);
bool h264_slice_is_idr(const h264_decode_t* dec);
// The offset of the header byte behind the start code at `buffer` (3 or 4).
uint32_t h264_header_offset(const uint8_t* buffer);

// Copies `bufsize` escaped bytes to `ret`, dropping the 03 of each 00 00 03
// that begins before the last three bytes; `ret` must hold `bufsize` bytes.
void h264_decode_annexb(uint8_t* ret, uint32_t* retlen, const uint8_t* decode, uint32_t bufsize);

int h264_read_seq_info(const uint8_t* buffer, uint32_t buflen, h264_decode_t* dec);
void h264_vui_parameters(h264_decode_t* dec, CMemoryBitstream* bs);
void h264_hrd_parameters(h264_decode_t* dec, CMemoryBitstream* bs);
int h264_read_slice_info(const uint8_t* buffer, uint32_t buflen, h264_decode_t* dec);
int h264_find_slice_type(const uint8_t* buffer, uint32_t buflen, uint8_t* slice_type, bool noheader);
// 1 when the unit begins a new access unit, 0 when not, -1 on a parse failure.
int h264_detect_boundary(const uint8_t* buffer, uint32_t buflen, h264_decode_t* decode);
// A payload type or size of an SEI message (each leading 0xFF adds 255); reads
// at most `avail` bytes and sets `bytes` to those used (0 when they ran out).
uint32_t h264_read_sei_value(const uint8_t* buffer, uint32_t avail, uint32_t* bytes);

const char* h264_get_frame_type(const h264_decode_t* dec);
uint8_t h264_get_frame_dependency(const h264_decode_t* dec);
const char* h264_get_slice_name(uint8_t slice_type);
bool h264_access_unit_is_sync(const uint8_t* pNal, uint32_t len);
// "H.264 <profile>@<level>" in a new heap string the caller frees with std::free;
// null when memory is short.
char* h264_get_profile_level_string(uint8_t profile, uint8_t level);

bool LoadNal(nal_reader_t* nal);
bool RefreshReader(nal_reader_t* nal, uint32_t nal_start);

}  // namespace kelvane::muxer
