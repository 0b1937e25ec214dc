// Byte and bit input/output of MP4File: golden bytes of every value form on a
// file and in memory-buffer mode, the edges of each form, memory-buffer
// growth, end of file and end of memory, recovery after a failed read, and the
// read limits.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include "bytes.h"
#include "failureOf.h"
#include "libraryFile.h"
#include "librarySource.h"
#include "logCapture.h"

using namespace kelvane::test;
using namespace mp4lib::impl;
using mp4lib::platform::io::File;

namespace {

// The parentheses select the count-and-value constructor. Braces would build a two-byte list
// holding n and b instead of n copies of b.
Bytes repeat(uint8_t b, size_t n) { return Bytes(n, b); }

// One row of the golden table. The bytes serve both directions: they are what write must produce
// and what read is fed. After each call the position must have moved by exactly bytes.size(), so a
// read that stops early or takes a byte too many fails even when the value it returns is right.
struct ValueCase {
    const char* name;
    // Has to leave no partly filled bit byte behind, which is why the rows that use WriteBits end
    // with PadWriteBits.
    std::function<void(MP4File&)> write;
    Bytes bytes;
    std::function<void(MP4File&)> read;  // reads the bytes back and checks them
};

// Lambdas that need the long strings capture them by value, because the locals are gone by the
// time the returned rows run. For the fixed-point rows, 1.5 in 8.8 is integer byte 1 and fraction
// byte 0.5 * 256 = 0x80. The value -1.5 is stored as FF 80, which reads back as 255 + 128/256 =
// 255.5, so a negative number goes through without an error but does not survive the round trip.
// NaN is stored as zero.
std::vector<ValueCase> valueCases() {
    // Longer than 255, so that one plain count byte cannot hold the length and the expanded form
    // needs a second one: 300 = 255 + 45.
    const std::string s300(300, 'x');
    // Longer than the 31 characters that a 32-byte field can hold beside its count byte.
    const std::string s40(40, 'y');
    return {
        {"uint8", [](MP4File& f) { f.WriteUInt8(0xAB); }, {0xAB}, [](MP4File& f) { EXPECT_EQ(f.ReadUInt8(), 0xAB); }},
        {"uint16",
         [](MP4File& f) { f.WriteUInt16(0x1234); },
         {0x12, 0x34},
         [](MP4File& f) { EXPECT_EQ(f.ReadUInt16(), 0x1234); }},
        {"uint24 writes the low 24 bits",
         [](MP4File& f) { f.WriteUInt24(0xFF123456); },
         {0x12, 0x34, 0x56},
         [](MP4File& f) { EXPECT_EQ(f.ReadUInt24(), 0x123456u); }},
        {"uint32",
         [](MP4File& f) { f.WriteUInt32(0x89ABCDEF); },
         {0x89, 0xAB, 0xCD, 0xEF},
         [](MP4File& f) { EXPECT_EQ(f.ReadUInt32(), 0x89ABCDEFu); }},
        {"uint64",
         [](MP4File& f) { f.WriteUInt64(0x0102030405060708ull); },
         {1, 2, 3, 4, 5, 6, 7, 8},
         [](MP4File& f) { EXPECT_EQ(f.ReadUInt64(), 0x0102030405060708ull); }},
        {"ReadUInt by width",
         [](MP4File& f) {
             // Two widths in one row: 3 bytes and then 8 make the 11 golden bytes. The reading
             // side picks the form through the width passed to ReadUInt, not through the method
             // name.
             f.WriteUInt24(0x010203);
             f.WriteUInt64(9);
         },
         {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 9},
         [](MP4File& f) {
             EXPECT_EQ(f.ReadUInt(3), 0x010203u);
             EXPECT_EQ(f.ReadUInt(8), 9u);
         }},
        {"fixed 8.8",
         [](MP4File& f) { f.WriteFixed16(1.5f); },
         {0x01, 0x80},
         [](MP4File& f) { EXPECT_EQ(f.ReadFixed16(), 1.5f); }},
        {"fixed 8.8 of a negative value is not refused",
         [](MP4File& f) { f.WriteFixed16(-1.5f); },
         {0xFF, 0x80},
         [](MP4File& f) { EXPECT_EQ(f.ReadFixed16(), 255.5f); }},
        {"fixed 8.8 of NaN",
         [](MP4File& f) { f.WriteFixed16(std::nanf("")); },
         {0x00, 0x00},
         [](MP4File& f) { EXPECT_EQ(f.ReadFixed16(), 0.0f); }},
        {"fixed 16.16",
         [](MP4File& f) { f.WriteFixed32(1.5f); },
         {0x00, 0x01, 0x80, 0x00},
         [](MP4File& f) { EXPECT_EQ(f.ReadFixed32(), 1.5f); }},
        {"fixed 16.16 of 1920.25",
         [](MP4File& f) { f.WriteFixed32(1920.25f); },
         {0x07, 0x80, 0x40, 0x00},
         [](MP4File& f) { EXPECT_EQ(f.ReadFixed32(), 1920.25f); }},
        {"float",
         [](MP4File& f) { f.WriteFloat(-2.0f); },
         {0xC0, 0x00, 0x00, 0x00},
         [](MP4File& f) { EXPECT_EQ(f.ReadFloat(), -2.0f); }},
        {"NUL-terminated string",
         [](MP4File& f) { f.WriteString("ab"); },
         {'a', 'b', 0},
         [](MP4File& f) {
             // The reader returns a newly allocated text that belongs to the caller and is
             // released with MP4Free, as in the other string rows.
             char* s = f.ReadString();
             EXPECT_STREQ(s, "ab");
             MP4Free(s);
         }},
        {"null string is one zero byte",
         [](MP4File& f) { f.WriteString(nullptr); },
         {0},
         [](MP4File& f) {
             // A null and an empty text share the same single byte in the file, so the difference
             // is lost and reading gives an empty text, not a null pointer.
             char* s = f.ReadString();
             EXPECT_STREQ(s, "");
             MP4Free(s);
         }},
        {"long NUL-terminated string grows its buffer", [s300](MP4File& f) { f.WriteString(s300.c_str()); },
         concat(Bytes(s300.begin(), s300.end()), {0}),
         [s300](MP4File& f) {
             char* s = f.ReadString();
             EXPECT_EQ(std::string(s), s300);
             MP4Free(s);
         }},
        {"counted string",
         [](MP4File& f) { f.WriteCountedString("hi"); },
         {2, 'h', 'i'},
         [](MP4File& f) {
             // Starts at a value the text cannot produce, so the later check proves that the call
             // really set it.
             uint32_t n = 99;
             // The arguments are the bytes per character, whether the count is expanded, the fixed
             // field size with 0 for none, and where to store the length in bytes.
             char* s = f.ReadCountedString(1, false, 0, &n);
             EXPECT_STREQ(s, "hi");
             EXPECT_EQ(n, 2u);
             MP4Free(s);
         }},
        {"expanded count of 255", [](MP4File& f) { f.WriteCountedString(std::string(255, 'z').c_str(), 1, true); },
         concat({0xFF, 0x00}, repeat('z', 255)),
         [](MP4File& f) {
             // In the expanded form a count byte of 0xFF means that another count byte follows and
             // is added. A length of exactly 255 therefore needs the closing 0x00 (255 + 0).
             // Without it the first 'z', 122, would be taken as more count.
             char* s = f.ReadCountedString(1, true);
             EXPECT_EQ(std::string(s), std::string(255, 'z'));
             MP4Free(s);
         }},
        {"expanded count of 300", [s300](MP4File& f) { f.WriteCountedString(s300.c_str(), 1, true); },
         concat({0xFF, 0x2D}, repeat('x', 300)),
         [s300](MP4File& f) {
             // The two count bytes add up to 0xFF + 0x2D = 255 + 45 = 300.
             char* s = f.ReadCountedString(1, true);
             EXPECT_EQ(std::string(s), s300);
             MP4Free(s);
         }},
        {"fixed-length field cuts a long text", [s40](MP4File& f) { f.WriteCountedString(s40.c_str(), 1, false, 32); },
         concat({31}, repeat('y', 31)),
         [](MP4File& f) {
             // The field size includes the count byte, so 32 bytes leave room for 31 characters.
             // The 40 characters were cut to 31 on writing, and the stored count is the cut
             // length.
             char* s = f.ReadCountedString(1, false, 32);
             EXPECT_EQ(std::string(s), std::string(31, 'y'));
             MP4Free(s);
         }},
        {"fixed-length field fills a short text with zeros",
         [](MP4File& f) { f.WriteCountedString("H.264", 1, false, 32); },
         concat(concat({5, 'H', '.', '2', '6', '4'}, repeat(0, 26)), {}),
         [](MP4File& f) {
             // The field is 1 count byte, 5 characters and 26 zeros, 32 bytes in all. The reader
             // returns the 5 characters but must also step over the zeros, which the position
             // check after the row confirms.
             char* s = f.ReadCountedString(1, false, 32);
             EXPECT_STREQ(s, "H.264");
             MP4Free(s);
         }},
        {"two-byte characters with zero bytes",
         [](MP4File& f) {
             // Passed as bytes with an explicit size, because a zero-terminated string would
             // already end at its first byte here.
             const uint8_t utf16[] = {0x00, 'A', 0x00, 'B'};
             f.WriteCountedBytes(utf16, 4, 2);
         },
         {2, 0x00, 'A', 0x00, 'B'},
         [](MP4File& f) {
             uint32_t n = 0;
             char* s = f.ReadCountedString(2, false, 0, &n);
             // The stored count is 2 because it counts characters, while the length handed back
             // counts bytes: 2 * 2 = 4.
             EXPECT_EQ(n, 4u);
             // Looks at one byte more than the text has: the reader adds a zero after the 4 bytes.
             // The length has to come from n, since strlen would give 0 for this text.
             EXPECT_EQ(Bytes(s, s + 5), (Bytes{0, 'A', 0, 'B', 0}));
             MP4Free(s);
         }},
        {"MPEG length 127 compact",
         [](MP4File& f) { f.WriteMpegLength(127, true); },
         {0x7F},
         [](MP4File& f) { EXPECT_EQ(f.ReadMpegLength(), 127u); }},
        {"MPEG length 128 compact",
         [](MP4File& f) { f.WriteMpegLength(128, true); },
         {0x81, 0x00},
         [](MP4File& f) { EXPECT_EQ(f.ReadMpegLength(), 128u); }},
        {"MPEG length 16383 compact",
         [](MP4File& f) { f.WriteMpegLength(16383, true); },
         {0xFF, 0x7F},
         [](MP4File& f) { EXPECT_EQ(f.ReadMpegLength(), 16383u); }},
        {"MPEG length 16384 compact",
         [](MP4File& f) { f.WriteMpegLength(16384, true); },
         {0x81, 0x80, 0x00},
         [](MP4File& f) { EXPECT_EQ(f.ReadMpegLength(), 16384u); }},
        {"MPEG length 5 in four bytes",
         [](MP4File& f) { f.WriteMpegLength(5); },
         {0x80, 0x80, 0x80, 0x05},
         [](MP4File& f) { EXPECT_EQ(f.ReadMpegLength(), 5u); }},
        {"MPEG length 200",
         [](MP4File& f) { f.WriteMpegLength(200); },
         {0x80, 0x80, 0x81, 0x48},
         [](MP4File& f) { EXPECT_EQ(f.ReadMpegLength(), 200u); }},
        {"largest MPEG length",
         [](MP4File& f) { f.WriteMpegLength(268435455, true); },
         {0xFF, 0xFF, 0xFF, 0x7F},
         [](MP4File& f) { EXPECT_EQ(f.ReadMpegLength(), 268435455u); }},
        {"bits padded with zeros",
         [](MP4File& f) {
             // The value 5 in three bits is 101, and the first bit written becomes the top bit of
             // the byte. Five zero bits of padding give 1010 0000 = 0xA0.
             f.WriteBits(5, 3);
             f.PadWriteBits(0);
         },
         {0xA0},
         [](MP4File& f) {
             EXPECT_EQ(f.ReadBits(3), 5u);
             // Drops the five padding bits that are still held from the byte, so no pending bits
             // are left for a later read.
             f.FlushReadBits();
         }},
        {"bits padded with ones",
         [](MP4File& f) {
             // The same three bits followed by five ones: 1011 1111 = 0xBF.
             f.WriteBits(5, 3);
             f.PadWriteBits(1);
         },
         {0xBF},
         [](MP4File& f) {
             EXPECT_EQ(f.ReadBits(3), 5u);
             // Reads the padding as data. All 8 bits of the byte are then used, so this row needs
             // no flush.
             EXPECT_EQ(f.ReadBits(5), 0x1Fu);
         }},
        {"bit fields across bytes",
         [](MP4File& f) {
             // The fields take 1 + 13 + 64 = 78 bits, and two padding bits fill the tenth byte.
             // The first byte is the single 1 followed by 1001000, the top of 0x1234, which gives
             // 0xC8. The second is the remaining 110100 and two ones of the long field, 0xD3. The
             // last is six ones and the two padding zeros, 0xFC.
             f.WriteBits(1, 1);
             f.WriteBits(0x1234, 13);
             f.WriteBits(0xFFFFFFFFFFFFFFFFull, 64);
             f.PadWriteBits(0);
         },
         {0xC8, 0xD3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC},
         [](MP4File& f) {
             EXPECT_EQ(f.ReadBits(1), 1u);
             EXPECT_EQ(f.ReadBits(13), 0x1234u);
             // The widest field allowed, placed off a byte boundary on purpose: its 64 bits are
             // spread over nine bytes, 2 + 7 * 8 + 6.
             EXPECT_EQ(f.ReadBits(64), 0xFFFFFFFFFFFFFFFFull);
             f.FlushReadBits();
         }},
    };
}

}  // namespace

// Every value form writes exactly its golden bytes and reads them back, on a
// file at a non-zero position and in memory-buffer mode.
TEST(FileIO, ValueFormsWriteAndReadGoldenBytes) {
    // Puts every value at a position other than 0. The whole file is compared afterwards, so a
    // write that lands on the prefix shows up in the hex text.
    const Bytes prefix = {0xEE, 0xEE, 0xEE};
    // Gives the reader something to overrun into. Without a byte behind the value, taking too much
    // would end in an end-of-file error rather than a wrong position.
    const Bytes trailer = {0x5A};
    for (const ValueCase& c : valueCases()) {
        // Adds the row's name to failure messages, which otherwise would point at the same few
        // lines for every row.
        SCOPED_TRACE(c.name);
        {
            ScratchFile f(prefix);
            f.file.SetPosition(prefix.size());
            c.write(f.file);
            EXPECT_EQ(hex(f.contents()), hex(concat(prefix, c.bytes)));
            EXPECT_EQ(f.file.GetPosition(), prefix.size() + c.bytes.size());
        }
        {
            // Starts from the golden bytes, not from what the writer just produced, so matching
            // mistakes in writer and reader cannot cancel out.
            ScratchFile f(concat(concat(prefix, c.bytes), trailer), File::MODE_READ);
            f.file.SetPosition(prefix.size());
            c.read(f.file);
            EXPECT_EQ(f.file.GetPosition(), prefix.size() + c.bytes.size());
        }
        {
            // This object never gets a file. It shows that the memory buffer alone is enough for
            // both directions, and that one object can enter and leave the mode more than once.
            MP4File file;
            file.EnableMemoryBuffer();
            c.write(file);
            uint8_t* buffer = nullptr;
            uint64_t count = 0;
            // With both arguments the buffer passes to the caller, who releases it with MP4Free.
            // The count is the number of bytes written, not the buffer's capacity.
            file.DisableMemoryBuffer(&buffer, &count);
            EXPECT_EQ(hex(Bytes(buffer, buffer + count)), hex(c.bytes));
            MP4Free(buffer);

            // Kept in a named variable so that the bytes stay alive until the buffer mode is left.
            Bytes input = concat(c.bytes, trailer);
            file.EnableMemoryBuffer(input.data(), input.size());
            c.read(file);
            EXPECT_EQ(file.GetPosition(), c.bytes.size());
            file.DisableMemoryBuffer();
        }
    }
}

// Each writer has to check its value before it puts out the first byte. All cases share one
// buffer, so a single byte written before a throw would also break the position check of the cases
// after it.
TEST(FileIO, RangeErrorsOfTheWriters) {
    MP4File file;
    file.EnableMemoryBuffer();
    // Each refused value is just past what its form holds, apart from 300.5, which shows a
    // fraction in the message. The integer part of 8.8 ends at 255 and that of 16.16 at 65535.
    // Four length bytes of 7 bits each end at 2^28 - 1 = 268435455, and a plain count byte ends at
    // 255.
    struct Case {
        std::function<void()> fn;
        const char* message;
    } cases[] = {
        {[&] { file.WriteFixed16(256.0f); }, "256 out of range"},
        {[&] { file.WriteFixed16(300.5f); }, "300.5 out of range"},
        {[&] { file.WriteFixed32(65536.0f); }, "65536 out of range"},
        {[&] { file.WriteMpegLength(268435456); }, "out of range: 268435456"},
        {[&] { file.WriteCountedString(std::string(256, 'a').c_str()); }, "Length is 256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto x = thrownBy(c.fn);
        ASSERT_TRUE(x);
        EXPECT_EQ(x->message, c.message);
        EXPECT_EQ(errnoOf(*x), ERANGE);
        EXPECT_EQ(file.GetPosition(), 0u);  // nothing was written
    }
    // 255 characters fit a plain count.
    EXPECT_FALSE(thrownBy([&] { file.WriteCountedString(std::string(255, 'a').c_str()); }));
    file.DisableMemoryBuffer();
}

// Each length byte carries 7 bits of value, and its top bit says that another byte follows: 81 48
// is 1 * 128 + 72 = 200. Here the fourth byte still has its top bit set, yet the reader stops
// there. The value is 0 and the 0x05 is left for the next read.
TEST(FileIO, ExpandableLengthReadsAtMostFourBytes) {
    Bytes input = {0x80, 0x80, 0x80, 0x80, 0x05};
    MP4File file;
    file.EnableMemoryBuffer(input.data(), input.size());
    EXPECT_EQ(file.ReadMpegLength(), 0u);
    EXPECT_EQ(file.GetPosition(), 4u);
    EXPECT_EQ(file.ReadUInt8(), 0x05);
    file.DisableMemoryBuffer();
}

// Groups the tests that install a log callback. MP4SetLogCallback is a free function, so its
// effect is not tied to a single MP4File.
class FileIOLog : public LogStateTest {};

// The recorder is installed once for three readings and looked at only at the end. Expecting a
// single record therefore also proves that the longest count and the refused one log no message
// through the callback.
TEST_F(FileIOLog, CountedStringLimitsAndTheClampWarning) {
    MP4SetLogCallback(Recorder::callback);
    MP4File file;

    // 24 count bytes of 255 and one of 254: the longest readable count.
    Bytes longest = concat(concat(repeat(0xFF, 24), {0xFE}), repeat('q', 6374));
    // The count comes to 24 * 255 + 254 = 6374, which is the number of characters that follow. The
    // byte of 254 ends the count because it is not 255.
    file.EnableMemoryBuffer(longest.data(), longest.size());
    char* s = file.ReadCountedString(1, true);
    EXPECT_EQ(std::strlen(s), 6374u);
    MP4Free(s);
    file.DisableMemoryBuffer();

    // A 26th count byte fails, whatever its value.
    Bytes tooLong = concat(repeat(0xFF, 25), {0x00});
    file.EnableMemoryBuffer(tooLong.data(), tooLong.size());
    // The free is there for the case that the call does return, so that a failing test does not
    // leak as well.
    auto x = thrownBy([&] { MP4Free(file.ReadCountedString(1, true)); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "Counted string too long 25 * 255");
    EXPECT_EQ(errnoOf(*x), ERANGE);
    file.DisableMemoryBuffer();

    // A 32-byte field whose count says 40: warning, 31 characters, nothing skipped.
    Bytes field = concat(concat({40}, repeat('c', 31)), {0x77});
    file.EnableMemoryBuffer(field.data(), field.size());
    // The stored count of 40 is more than the 31 characters of the field, so it is lowered to 31.
    // One count byte and 31 characters use up the 32 bytes, and the 0x77 behind them must stay
    // unread.
    s = file.ReadCountedString(1, false, 32);
    EXPECT_EQ(std::string(s), std::string(31, 'c'));
    MP4Free(s);
    EXPECT_EQ(file.GetPosition(), 32u);
    file.DisableMemoryBuffer();
    auto records = Recorder::take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, MP4_LOG_ERROR);
    // A search with rfind from position 0 can match just at the start, so this is a prefix test.
    // It leaves the source line number open, and the test does not break when the library file is
    // edited.
    EXPECT_EQ(withLibrarySources(records[0].message)
                  .rfind("Warning (charLength > fixedLength - 1) in src/mp4file_io.cpp at line ", 0),
              0u)
        << records[0].message;
}

// Bits and bytes use the same position but treat a started byte differently: reading bytes past
// held bits gives a warning and goes on, while writing bytes behind pending bits is refused.
TEST_F(FileIOLog, BitsAndBytesInterleave) {
    MP4SetLogCallback(Recorder::callback);
    Bytes input = {0xB5, 0x12, 0x34};
    MP4File file;
    file.EnableMemoryBuffer(input.data(), input.size());
    // 0xB5 is 1011 0101. This takes the top three bits, and the byte itself has already been
    // fetched, so the position stands at 0x12.
    EXPECT_EQ(file.ReadBits(3), 5u);  // 101
    uint8_t two[2];
    file.ReadBytes(two, 2);  // warns, reads the bytes after the bit byte
    EXPECT_EQ(two[0], 0x12);
    EXPECT_EQ(two[1], 0x34);
    // The five low bits were kept through the byte read in between, so they come back unchanged.
    EXPECT_EQ(file.ReadBits(5), 0x15u);  // the rest of 0xB5: 10101
    file.DisableMemoryBuffer();
    auto records = Recorder::take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(
        withLibrarySources(records[0].message).rfind("Warning (m_numReadBits > 0) in src/mp4file_io.cpp at line ", 0),
        0u);

    // Bytes may not be written into a partly filled bit byte.
    file.EnableMemoryBuffer();
    // Leaves three bits waiting in a byte that is not full, the state in which a byte write would
    // put the bits out of order.
    file.WriteBits(5, 3);
    auto x = thrownBy([&] { file.WriteUInt8(1); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "assert failure: (m_numWriteBits == 0 || m_numWriteBits >= 8)");
    // Completes the byte as 0xA0 and so lifts the block. The refused write left nothing behind:
    // the result holds the padded byte and the later 1.
    file.PadWriteBits(0);
    file.WriteUInt8(1);
    uint8_t* buffer;
    uint64_t count;
    file.DisableMemoryBuffer(&buffer, &count);
    EXPECT_EQ(hex(Bytes(buffer, buffer + count)), "a0 01");
    MP4Free(buffer);
}

// The object has neither a file nor a memory buffer at first, so calls that need a medium fail on
// the (file) check.
TEST(FileIO, AssertionsOfTheByteLayer) {
    MP4File file;
    uint8_t b;
    // The expected texts also fix the order of checks: ReadBytes with a null buffer reports (buf)
    // although the file is absent too. Bit counts run from 1 to 64 for reading. The __null in one
    // message is what GCC and Clang make of NULL when the asserted expression is turned into text,
    // so that string depends on the compiler.
    struct Case {
        std::function<void()> fn;
        const char* message;
    } cases[] = {
        {[&] { file.GetPosition(); }, "assert failure: (file)"},
        {[&] { file.SetPosition(0); }, "assert failure: (file)"},
        {[&] { file.GetSize(); }, "assert failure: (file)"},
        {[&] { file.ReadBytes(&b, 1); }, "assert failure: (file)"},
        {[&] { file.WriteBytes(&b, 1); }, "assert failure: (file)"},
        {[&] { file.ReadBytes(nullptr, 1); }, "assert failure: (buf)"},
        {[&] { file.ReadBits(0); }, "assert failure: (numBits > 0)"},
        {[&] { file.ReadBits(65); }, "assert failure: (numBits <= 64)"},
        {[&] { file.WriteBits(0, 65); }, "assert failure: (numBits <= 64)"},
        {[&] { file.ReadUInt(5); }, "assert failure: (false)"},
        {[&] { file.DisableMemoryBuffer(); }, "assert failure: (m_memoryBuffer != __null)"},
        {[&] { file.PopReadLimit(); }, "assert failure: (!m_readLimits.empty())"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto x = thrownBy(c.fn);
        ASSERT_TRUE(x);
        EXPECT_EQ(x->message, c.message);
        EXPECT_EQ(librarySource(x->file), "src/mp4file_io.cpp");
    }
    // Count 0 does nothing, even with no buffer and no file.
    EXPECT_FALSE(thrownBy([&] { file.ReadBytes(nullptr, 0); }));
    EXPECT_FALSE(thrownBy([&] { file.WriteBytes(nullptr, 0); }));

    file.EnableMemoryBuffer();
    // The mode does not nest. A second enable is refused while a buffer is active, and the first
    // buffer stays in use.
    auto x = thrownBy([&] { file.EnableMemoryBuffer(); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "assert failure: (!m_memoryBuffer)");
    // Unlike ReadBytes, which asserts on a null buffer with a count above 0, this write returns
    // quietly and does not move the position.
    file.WriteBytes(nullptr, 5);  // nothing
    EXPECT_EQ(file.GetPosition(), 0u);
    file.DisableMemoryBuffer();
}

TEST(FileIO, MemoryBufferGrowsToTwiceTheNeed) {
    MP4File file;
    file.EnableMemoryBuffer();
    // In this mode the size of a buffer the library allocated is its capacity, so it is 4096
    // before anything has been written.
    EXPECT_EQ(file.GetSize(), 4096u);
    Bytes block(4096, 0x11);
    // Fills the buffer to the last byte. An exact fit must not cause growth; the next write does.
    file.WriteBytes(block.data(), 4096);
    EXPECT_EQ(file.GetSize(), 4096u);
    Bytes ten(10, 0x22);
    file.WriteBytes(ten.data(), 10);
    EXPECT_EQ(file.GetSize(), 8212u);  // (4096 + 10) * 2: the capacity, not the bytes written

    // Back to patch a byte, then to the end of what was written.
    file.SetPosition(0);
    file.WriteUInt8(0x33);
    file.SetPosition(4106);

    uint8_t* buffer = nullptr;
    uint64_t count = 0;
    file.DisableMemoryBuffer(&buffer, &count);
    ASSERT_EQ(count, 4106u);
    EXPECT_EQ(buffer[0], 0x33);
    // The last old byte, the first new one and the last new one. Together they show that growing
    // kept the old contents and that the second block follows without a gap.
    EXPECT_EQ(buffer[4095], 0x11);
    EXPECT_EQ(buffer[4096], 0x22);
    EXPECT_EQ(buffer[4105], 0x22);
    // The grown part beyond the bytes written holds zeros, never heap leftovers.
    EXPECT_EQ(buffer[8211], 0x00);
    MP4Free(buffer);
    EXPECT_FALSE(file.IsMemoryBufferEnabled());
}

// Uses a caller's buffer of fixed content, whose size is its own length and not the 4096 bytes of
// an empty writing buffer.
TEST(FileIO, EndOfMemoryBuffer) {
    Bytes input = {1, 2, 3, 4};
    MP4File file;
    file.EnableMemoryBuffer(input.data(), input.size());
    EXPECT_EQ(file.GetSize(), 4u);
    file.SetPosition(2);
    uint8_t buf[4];
    // Two bytes are left and three are asked for. The request is refused as a whole instead of
    // moving over the part that was there.
    auto x = thrownBy([&] { file.ReadBytes(buf, 3); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "not enough bytes, reached end-of-memory");
    EXPECT_EQ(file.GetPosition(), 2u);  // unchanged

    // The end itself is a position (a writer returns there after patching a
    // length); beyond it is not.
    EXPECT_FALSE(thrownBy([&] { file.SetPosition(4); }));
    x = thrownBy([&] { file.SetPosition(5); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "position out of range");
    EXPECT_EQ(file.GetPosition(), 4u);

    // Peeking restores the position.
    file.SetPosition(1);
    file.PeekBytes(buf, 2);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(file.GetPosition(), 1u);
    file.DisableMemoryBuffer();
    EXPECT_EQ(input, (Bytes{1, 2, 3, 4}));  // a caller's buffer is neither changed nor freed
}

// The standard provider stays failed after a short read; the byte layer makes
// it recover, so the failure is reported as the end of the file and later
// seeks, reads and writes work.
TEST(FileIO, FailedReadLeavesTheFileUsable) {
    ScratchFile f({'a', 'b', 'c', 'd'});
    uint8_t buf[10];
    f.file.SetPosition(1);
    // Three bytes remain after position 1, and the request for 10 runs into the end. The position
    // must return to 1, not stay where the data ran out.
    auto x = thrownBy([&] { f.file.ReadBytes(buf, 10); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "not enough bytes, reached end-of-file");
    EXPECT_EQ(f.file.GetPosition(), 1u);

    // A read without a seek continues where the failed one started.
    EXPECT_EQ(f.file.ReadUInt8(), 'b');
    f.file.SetPosition(3);
    EXPECT_EQ(f.file.ReadUInt8(), 'd');
    f.file.SetPosition(0);
    // A write after the failure matters as much as a read, since both go through the same
    // underlying stream.
    f.file.WriteUInt8('z');
    EXPECT_EQ(hex(f.contents()), hex({'z', 'b', 'c', 'd'}));

    // Peeking at the end of the file fails the same way and moves nothing.
    f.file.SetPosition(4);
    x = thrownBy([&] { f.file.PeekBytes(buf, 1); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "not enough bytes, reached end-of-file");
    EXPECT_EQ(f.file.GetPosition(), 4u);
}

// The file is opened for reading, so the write has to fail, and the later seek and read must still
// work on the same object.
TEST(FileIO, FailedWriteLeavesTheFileReadable) {
    ScratchFile f({'a', 'b'}, File::MODE_READ);
    auto x = thrownBy([&] { f.file.WriteUInt16(0x4142); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "write failed");
    // Which errno value a refused write leaves depends on the platform, so the test accepts every
    // value that is not negative.
    EXPECT_GE(errnoOf(*x), 0);
    f.file.SetPosition(1);
    EXPECT_EQ(f.file.ReadUInt8(), 'b');
}

TEST(FileIO, AnotherFileThanTheMainFile) {
    ScratchFile main({1, 2, 3});
    const std::string otherPath = kelvane::test::scratchDir() + "/other.bin";
    kelvane::test::writeFile(otherPath, Bytes{9, 8, 7, 6, 5});
    File other(otherPath, File::MODE_READ);
    // open() returns true on failure, hence the ASSERT_FALSE.
    ASSERT_FALSE(other.open());

    // Moves the main file to its own position first. The checks at the end can then show that the
    // calls given &other did not touch it.
    main.file.SetPosition(1);
    main.file.SetPosition(2, &other);
    uint8_t buf[2];
    // The second file stands at offset 2 of 9 8 7 6 5, so this reads 7 and 6 and leaves it at 4.
    main.file.ReadBytes(buf, 2, &other);
    EXPECT_EQ(buf[0], 7);
    EXPECT_EQ(buf[1], 6);
    EXPECT_EQ(main.file.GetPosition(&other), 4u);
    EXPECT_EQ(main.file.GetSize(&other), 5u);
    EXPECT_EQ(main.file.GetPosition(), 1u);
    EXPECT_EQ(main.file.GetSize(), 3u);
}

TEST(FileIO, ReadLimitsNestAndFollowTheMedium) {
    ScratchFile f(Bytes(100, 0));
    MP4File& file = f.file;
    EXPECT_FALSE(file.HasReadLimit());
    file.SetPosition(10);
    EXPECT_EQ(file.GetReadBytesLeft(), 90u);  // to the end of the file
    {
        // Limits are absolute positions, not lengths: with the position at 10, a limit of 50
        // leaves 40 bytes. The scope object removes its limit when the block ends, which keeps
        // nested limits in order.
        MP4File::ReadLimitScope box(file, 50);
        EXPECT_TRUE(file.HasReadLimit());
        EXPECT_EQ(file.GetReadBytesLeft(), 40u);
        {
            // A child cannot reach beyond its parent.
            MP4File::ReadLimitScope child(file, 80);
            EXPECT_EQ(file.GetReadBytesLeft(), 40u);
        }
        {
            MP4File::ReadLimitScope child(file, 20);
            EXPECT_EQ(file.GetReadBytesLeft(), 10u);
            // Stands 5 bytes beyond the limit of 20. The result has to stop at 0, because an
            // unsigned 20 - 25 would wrap to a huge number.
            file.SetPosition(25);
            EXPECT_EQ(file.GetReadBytesLeft(), 0u);  // past the limit
            // Goes back to 10 so that the checks after the block again count from there.
            file.SetPosition(10);
        }
        // Limits of the file do not apply to the memory buffer, and back.
        Bytes mem(8, 0);
        file.EnableMemoryBuffer(mem.data(), mem.size());
        EXPECT_FALSE(file.HasReadLimit());
        EXPECT_EQ(file.GetReadBytesLeft(), 8u);
        {
            // This limit belongs to the buffer, whose positions start at 0, so it leaves 3 bytes
            // whatever the file's position is.
            MP4File::ReadLimitScope descriptor(file, 3);
            EXPECT_EQ(file.GetReadBytesLeft(), 3u);
        }
        file.DisableMemoryBuffer();
        // The file's limit of 50 and its position of 10 were kept while the buffer was active, so
        // the answer is 40 again.
        EXPECT_EQ(file.GetReadBytesLeft(), 40u);
    }
    EXPECT_FALSE(file.HasReadLimit());
}

// A NUL-terminated text stops at the end of its box instead of running on
// through the file, and a counted text longer than its box is refused before
// anything is allocated.
TEST(FileIO, StringsStopAtTheReadLimit) {
    // Offsets: text at 0 to 5, its zero byte at 6, a count of 40 at 7 and a single byte of data at
    // 8.
    ScratchFile f({'a', 'b', 'c', 'X', 'Y', 'Z', 0, 40, 'q'});
    MP4File& file = f.file;
    {
        MP4File::ReadLimitScope box(file, 3);
        char* s = file.ReadString();
        EXPECT_STREQ(s, "abc");
        MP4Free(s);
        // The text ended because of the limit, so there was no zero byte to take and the position
        // is exactly at the limit.
        EXPECT_EQ(file.GetPosition(), 3u);
    }
    {
        file.SetPosition(7);
        MP4File::ReadLimitScope box(file, 9);
        auto x = thrownBy([&] { MP4Free(file.ReadCountedString()); });
        ASSERT_TRUE(x);
        EXPECT_EQ(x->message, "not enough bytes, reached read limit");
        // The name shows that the reader itself refused. After the count byte the position is 8
        // and the limit leaves 1 byte, less than the 40 announced, so no data read is tried.
        EXPECT_EQ(x->function, "ReadCountedString");
    }
    // Without a limit the text runs to its zero byte, and a count beyond the
    // file is the end of the file.
    file.SetPosition(0);
    char* s = file.ReadString();
    EXPECT_STREQ(s, "abcXYZ");
    MP4Free(s);
    file.SetPosition(7);
    auto x = thrownBy([&] { MP4Free(file.ReadCountedString()); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "not enough bytes, reached end-of-file");
}

TEST(FileIO, FilenameAndAttachedFile) {
    MP4File file;
    // Without a file the name is an empty string, not a null pointer.
    EXPECT_STREQ(file.GetFilename(), "");
    ScratchFile f;
    EXPECT_EQ(std::string(f.file.GetFilename()), f.path);
    // Hands the open file to the caller, who now has to delete it. The MP4File is left without
    // one, and its name becomes empty again.
    File* detached = f.file.DetachFile();
    ASSERT_TRUE(detached);
    EXPECT_STREQ(f.file.GetFilename(), "");
    delete detached;
}
