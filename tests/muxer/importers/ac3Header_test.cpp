// The AC-3 syncframe header: fields, lfeon behind the optional mix levels,
// frame sizes, and the headers refused.
#include "importers/ac3Header.h"

#include <gtest/gtest.h>

using namespace kelvane::muxer;

namespace {

TEST(ac3Header, ReadsFieldsAndRefusesWhatGivesNoFrameSize) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool valid;
        uint8_t acmod, lfeon;
        uint32_t frameBytes;
    };
    const Case cases[] = {
        // 48 kHz, frmsizecod 30 (448 kbit/s), bsid 8, acmod 7 with both mix levels: lfeon is bit 0.
        {{0x0B, 0x77, 0, 0, 30, 0x40, 0xE1}, true, 7, 1, 1792},
        {{0x0B, 0x77, 0, 0, 30, 0x40, 0xE0}, true, 7, 0, 1792},
        // acmod 2 (stereo) with dsurmod: lfeon is bit 2; 44.1 kHz, code 1 pads one word.
        {{0x0B, 0x77, 0, 0, 0x40 | 1, 0x40, 0x44}, true, 2, 1, 140},
        // acmod 1 (mono): no optional field, lfeon is bit 4; 32 kHz.
        {{0x0B, 0x77, 0, 0, 0x80 | 37, 0x40, 0x30}, true, 1, 1, 3840},
        {{0x0B, 0x77, 0, 0, 0xC0, 0x40, 0xE0}, false, 0, 0, 0},  // reserved sampling code
        {{0x0B, 0x77, 0, 0, 38, 0x40, 0xE0}, false, 0, 0, 0},    // frame size code past the table
        {{0x0B, 0x77, 0, 0, 30, 0x40}, false, 0, 0, 0},          // shorter than the header
        {{0x0B, 0x78, 0, 0, 30, 0x40, 0xE0}, false, 0, 0, 0},    // no syncword
    };
    for (const Case& c : cases) {
        const auto header = parseAc3Header(c.bytes);
        ASSERT_EQ(header.has_value(), c.valid) << int(c.bytes.size());
        if (!header) continue;
        EXPECT_EQ(header->acmod, c.acmod);
        EXPECT_EQ(header->lfeon, c.lfeon);
        EXPECT_EQ(header->bsid, 8);
        EXPECT_EQ(ac3FrameBytes(header->fscod, header->frmsizecod), c.frameBytes);
    }
}

}  // namespace
