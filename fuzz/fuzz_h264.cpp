// Fuzz target: an H.264 Annex B stream from the input, read unit by unit as the
// raw H.264 importer reads it (access-unit boundaries, picture order counts,
// parameter sets, slice types, SEI values), plus the whole input as one
// access unit. Nothing may read out of bounds, hang or grow without limit.
#include "importers/h264Parse.h"

#include <cstdio>
#include <cstdlib>

using namespace kelvane::muxer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file) return 0;
    nal_reader_t reader;
    reader.ifile = file;
    h264_decode_t dec;
    while (LoadNal(&reader)) {
        const uint8_t* unit = reader.buffer;
        const uint32_t len = reader.buffer_on;
        h264_detect_boundary(unit, len, &dec);
        if (len >= 5) {
            uint8_t sliceType = 0;
            h264_find_slice_type(unit, len, &sliceType, false);
            h264_decode_t spsOnly;
            if (h264_nal_unit_type(unit) == 7) h264_read_seq_info(unit, len, &spsOnly);
            const uint32_t header = h264_header_offset(unit) + 1;
            uint32_t used = 0;
            if (len > header) h264_read_sei_value(unit + header, len - header, &used);
        }
    }
    nalReaderFree(&reader);
    std::fclose(file);
    h264_access_unit_is_sync(data, static_cast<uint32_t>(size));
    return 0;
}
