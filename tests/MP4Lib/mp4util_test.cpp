// Allocators, dotted path names, Base64/Base16, codes, times and track types.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "failureOf.h"
#include "impl.h"
#include "librarySource.h"
#include "logCapture.h"
#include "testsupport.h"

using namespace kelvane::test;
using namespace mp4lib::impl;
namespace kt = kelvane::test;

namespace {

// Buffers handed out by the library go back through MP4Free instead of delete. unique_ptr skips
// the call for null, so a failed conversion held this way needs no special handling.
struct FreeDeleter {
    void operator()(void* p) const { MP4Free(p); }
};
// This is the single-object form of unique_ptr, even for buffers, so there is no operator[] and
// elements are read through get().
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

}  // namespace

TEST(Util, Allocators) {
    // Zero bytes gives null from each of the three allocators, not a distinct pointer to an empty
    // block.
    EXPECT_EQ(MP4Malloc(0), nullptr);
    EXPECT_EQ(MP4Calloc(0), nullptr);
    EXPECT_EQ(MP4Realloc(nullptr, 0), nullptr);

    Owned<uint8_t> zeros(static_cast<uint8_t*>(MP4Calloc(64)));
    for (int i = 0; i < 64; i++) ASSERT_EQ(zeros.get()[i], 0);

    // Held raw because each reallocation may move the block and takes over the old pointer; an
    // Owned holding the old address would free it a second time. Null as the old block acts as a
    // plain allocation.
    uint8_t* grown = static_cast<uint8_t*>(MP4Realloc(nullptr, 3));
    std::memcpy(grown, "abc", 3);
    grown = static_cast<uint8_t*>(MP4Realloc(grown, 1000));
    EXPECT_EQ(std::memcmp(grown, "abc", 3), 0);
    // Size 0 frees the block and returns null, so no MP4Free may follow for grown.
    EXPECT_EQ(MP4Realloc(grown, 0), nullptr);  // released

    Owned<char> copy(MP4Stralloc("moov.trak"));
    EXPECT_STREQ(copy.get(), "moov.trak");
    MP4Free(nullptr);
}

TEST(Util, ImpossibleSizesRaiseMallocFailed) {
    // A real block for the two reallocation rows to refuse. The lambdas capture it by reference,
    // so it must outlive the loop.
    void* kept = MP4Malloc(16);
    struct Case {
        // The name the exception must carry, which is not always the function called: MP4Calloc
        // reports MP4Malloc, and both array forms report MP4CheckedSize.
        const char* function;
        // ENOMEM marks a byte count that fits in 64 bits but cannot be allocated. EOVERFLOW marks
        // a product that does not fit at all, such as 2^62 * 8 = 2^65.
        int errnum;
        std::function<void()> call;
    } cases[] = {
        {"MP4Malloc", ENOMEM, [] { MP4Malloc(UINT64_MAX); }},
        {"MP4Malloc", ENOMEM, [] { MP4Calloc(uint64_t(1) << 63); }},
        {"MP4Realloc", ENOMEM, [&] { MP4Realloc(kept, UINT64_MAX); }},
        {"MP4CheckedSize", EOVERFLOW, [] { MP4MallocArray(uint64_t(1) << 62, 8); }},
        {"MP4CheckedSize", EOVERFLOW, [&] { MP4ReallocArray(kept, UINT64_MAX / 2, 3); }},
    };
    for (const Case& c : cases) {
        auto x = thrownBy(c.call);
        ASSERT_TRUE(x) << c.function;
        // errno_ is read through the derived type, so the cast has to succeed before the fields
        // below are touched.
        auto* p = dynamic_cast<PlatformException*>(x.get());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->message, "malloc failed");
        EXPECT_EQ(p->function, c.function);
        EXPECT_EQ(p->errno_, c.errnum);
    }
    // The product, 34359738360, needs more than 32 bits. The cast widens the expected side before
    // multiplying; without it that side would wrap.
    EXPECT_EQ(MP4CheckedSize(UINT32_MAX, 8), uint64_t(UINT32_MAX) * 8);
    MP4Free(kept);  // still valid after the refused reallocation
}

TEST(Util, DottedPathNames) {
    struct Case {
        const char* path;
        const char* first;
        const char* afterFirst;  // null when there is nothing after the first "."
        bool hasIndex;
        // Compared only when hasIndex is true; in the other rows the 0 is a filler.
        uint32_t index;
    } cases[] = {
        {"moov.iods.audioProfileLevelId", "moov", "iods.audioProfileLevelId", false, 0},
        {"*[0].avcC.AVCLevelIndication", "*[0]", "avcC.AVCLevelIndication", true, 0},
        {"trak[12]", "trak[12]", nullptr, true, 12},
        {"trak[ 7].mdia", "trak[ 7]", "mdia", true, 7},
        {"trak[x].mdia", "trak[x]", "mdia", false, 0},
        {"moov.trak[3]", "moov", "trak[3]", false, 0},  // "[" after the first "." is not seen
        {"moov.", "moov", nullptr, false, 0},
        {"moov", "moov", nullptr, false, 0},
        {"", "", nullptr, false, 0},
        {"a[4294967297]", "a[4294967297]", nullptr, true, 1},  // taken modulo 2^32, like "%u"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Owned<char> first(MP4NameFirst(c.path));
        EXPECT_STREQ(first.get(), c.first);
        // Unlike first, this result is not freed here. For "moov." it must be null, not an empty
        // string.
        const char* after = MP4NameAfterFirst(c.path);
        if (c.afterFirst)
            EXPECT_STREQ(after, c.afterFirst);
        else
            EXPECT_EQ(after, nullptr);
        // No row uses 999 as an index, so finding it afterwards shows that a name without a usable
        // index leaves the output untouched.
        uint32_t index = 999;
        EXPECT_EQ(MP4NameFirstIndex(c.path, &index), c.hasIndex);
        EXPECT_EQ(index, c.hasIndex ? c.index : 999u);
    }
    EXPECT_EQ(MP4NameFirst(nullptr), nullptr);
    EXPECT_EQ(MP4NameAfterFirst(nullptr), nullptr);
    EXPECT_FALSE(MP4NameFirstIndex(nullptr, nullptr));
    // A null output pointer is tolerated as long as there is no index to store. "trak[1]" below
    // does have one, and then the same null raises an assertion.
    EXPECT_FALSE(MP4NameFirstIndex("moov.iods", nullptr));
    auto x = thrownBy([] { MP4NameFirstIndex("trak[1]", nullptr); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "assert failure: (pIndex)");
}

// Only the first component of the path counts, with case and any index ignored, and "*" matches
// "moov". A shorter name matches a longer one that starts with it, in either direction: "mo"
// against "moov" and "moov" against "mo". An empty string on either side matches nothing.
TEST(Util, NameFirstMatches) {
    struct Case {
        const char* own;
        const char* path;
        bool matches;
    } cases[] = {
        {"moov", "moov.iods", true},    {"moov", "*", true},        {"moov", "MOOV", true},
        {"moov", "mdat", false},        {"moov", "", false},        {"", "moov", false},
        {"moov", "mo", true},           {"moov", "mo.x", true},     {"mo", "moov", true},
        {"trak", "trak[2].tkhd", true}, {"trak", "trek[2]", false}, {"avcC", "AVCc", true},
    };
    for (const Case& c : cases) EXPECT_EQ(MP4NameFirstMatches(c.own, c.path), c.matches) << c.own << " / " << c.path;
    EXPECT_FALSE(MP4NameFirstMatches(nullptr, "x"));
    EXPECT_FALSE(MP4NameFirstMatches("x", nullptr));
}

// Base64 of the same bytes as the base64 tool gives it.
TEST(Util, Base64MatchesTheBase64Tool) {
    const std::string dir = kt::scratchDir();
    // The fixed seed gives the same bytes on every run, so a failing length can be reproduced.
    std::mt19937 rng(42);
    // The lengths cover all three remainders modulo 3, hence no, one and two padding characters,
    // for short and long inputs alike.
    for (uint32_t length : {1u, 2u, 3u, 4u, 5u, 6u, 31u, 32u, 33u, 255u, 1000u, 4097u}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> bytes(length);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        const std::string path = dir + "/bytes" + std::to_string(length);
        kt::writeFile(path, bytes);
        // "-w 0" turns off line wrapping. Otherwise the tool would put newlines inside the longer
        // outputs, and the loop below strips only trailing ones.
        kt::CommandResult r = kt::run("base64 -w 0 " + kt::quote(path));
        ASSERT_EQ(r.status, 0) << r.err;
        std::string expected = r.out;
        while (!expected.empty() && (expected.back() == '\n')) expected.pop_back();

        Owned<char> text(MP4ToBase64(bytes.data(), length));
        ASSERT_TRUE(text);
        EXPECT_EQ(std::string(text.get()), expected);

        uint32_t size = 0;
        // The length passed leaves out the terminating zero, since the decoder takes only
        // multiples of 4.
        Owned<uint8_t> back(Base64ToBinary(text.get(), static_cast<uint32_t>(std::strlen(text.get())), &size));
        ASSERT_TRUE(back);
        ASSERT_EQ(size, length);
        EXPECT_EQ(std::memcmp(back.get(), bytes.data(), length), 0);
    }
}

TEST(Util, Base64EdgeCases) {
    const uint8_t three[3] = {'M', 'a', 'n'};
    Owned<char> t3(MP4ToBase64(three, 3));
    EXPECT_STREQ(t3.get(), "TWFu");
    Owned<char> t1(MP4ToBase64(three, 1));
    EXPECT_STREQ(t1.get(), "TQ==");
    uint32_t size = 0;
    Owned<uint8_t> one(Base64ToBinary("TQ==", 4, &size));
    ASSERT_TRUE(one);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(one.get()[0], 'M');

    EXPECT_EQ(MP4ToBase64(nullptr, 3), nullptr);
    EXPECT_EQ(MP4ToBase64(three, 0), nullptr);
    // An output that would not fit in 32 bits is refused before anything is read.
    EXPECT_EQ(MP4ToBase64(three, UINT32_MAX), nullptr);
    // The smallest length whose text cannot fit: (3221225470 + 2) / 3 = 1073741824 groups of 4
    // characters make exactly 2^32.
    EXPECT_EQ(MP4ToBase64(three, 3221225470u), nullptr);

    struct Bad {
        const char* text;
        uint32_t length;
        // Null in the last row, to show that the decoder refuses to run without a place for the
        // size.
        uint32_t* size;
    } bad[] = {
        {"TWFuTW", 6, &size},    // not a multiple of 4
        {"TQ==TWFu", 8, &size},  // "=" before the last group
        {"TWFu\nTQ=", 8, &size}, {"TW u", 4, &size}, {"TW\xc3\xa9", 4, &size},
        {"====", 4, &size},  // a group of padding alone carries nothing
        {nullptr, 4, &size},     {"TWFu", 0, &size}, {"TWFu", 4, nullptr},
    };
    for (const Bad& b : bad) {
        // Reset on each pass, so that a refused decode which still wrote a size would show up.
        size = 12345;
        EXPECT_EQ(Base64ToBinary(b.text, b.length, b.size), nullptr) << (b.text ? b.text : "(null)");
        EXPECT_EQ(size, 12345u);
    }
    // "=" anywhere in the last group counts as 0 and shortens the result.
    Owned<uint8_t> odd(Base64ToBinary("TWFuT=E=", 8, &size));
    ASSERT_TRUE(odd);
    // "TWFu" gives 3 bytes. "T=E=" holds two "=", so it gives 3 - 2 = 1 more.
    EXPECT_EQ(size, 4u);
}

TEST(Util, Base16) {
    const uint8_t bytes[] = {0x0A, 0xFF, 0x00, 0x7f};
    Owned<char> two(MP4ToBase16(bytes, 2));
    EXPECT_STREQ(two.get(), "0aff");
    Owned<char> four(MP4ToBase16(bytes, 4));
    EXPECT_STREQ(four.get(), "0aff007f");
    // Length 0 gives an allocated empty string here, whereas MP4ToBase64 returns null for it. The
    // data pointer may then be null too; with length 1 a null pointer raises an assertion.
    Owned<char> none(MP4ToBase16(bytes, 0));
    ASSERT_TRUE(none);
    EXPECT_STREQ(none.get(), "");
    Owned<char> noneNull(MP4ToBase16(nullptr, 0));
    EXPECT_STREQ(noneNull.get(), "");
    EXPECT_EQ(MP4ToBase16(bytes, UINT32_MAX), nullptr);
    // Two digits per byte make 2^32 characters, one more than a 32-bit size can hold.
    EXPECT_EQ(MP4ToBase16(bytes, 0x80000000u), nullptr);
    auto x = thrownBy([] { MP4ToBase16(nullptr, 1); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->message, "assert failure: (pData)");
}

TEST(Util, FourCharacterCodes) {
    // The first character goes into the most significant byte: "m" is 0x6d and leads the number.
    EXPECT_EQ(STRTOINT32("moov"), 0x6d6f6f76u);
    EXPECT_EQ(STRTOINT32("\xa9nam"), 0xa96e616du);
    EXPECT_EQ(STRTOINT32("rtp "), 0x72747020u);
    // Filled with "x" so that s[4] is not already zero; the string comparisons hold only if
    // INT32TOSTR writes the terminator itself.
    char s[5] = {'x', 'x', 'x', 'x', 'x'};
    INT32TOSTR(0xa9415254u, s);
    // The literal is split because "A" is a hex digit and would otherwise be read as part of the
    // \xa9 escape. "\xa9nam" above needs no split, as "n" is not one.
    EXPECT_STREQ(s,
                 "\xa9"
                 "ART");
    INT32TOSTR(STRTOINT32("url "), s);
    EXPECT_STREQ(s, "url ");
}

TEST(Util, AbsoluteTimestampCountsFrom1904) {
    // 1904 to 1970 is 66 years with 17 leap days: 24107 days * 86400 = 2082844800 seconds. The
    // clock is read before the call, so this is a true lower bound, and the 5 seconds allow for a
    // slow run.
    const uint64_t before = static_cast<uint64_t>(std::time(nullptr)) + 2082844800u;
    const uint64_t now = MP4GetAbsTimestamp();
    EXPECT_GE(now, before);
    EXPECT_LE(now, before + 5);
}

TEST(Util, ConvertTime) {
    // The added 1 lifts ilog2 from 62 to 63 and leaves a fraction after scaling by 3/2, which is
    // what tells rounding from cutting.
    const uint64_t two62plus1 = (uint64_t(1) << 62) + 1;
    struct Case {
        uint64_t t;
        uint32_t from, to;
        // t * to / from. On the integer path the fraction is dropped, so 1 * 2 / 3 gives 0 where
        // rounding would give 1.
        uint64_t expected;
    } cases[] = {
        {1000, 1000, 90000, 90000},
        {1, 3, 2, 0},  // integer path: cut toward zero
        {5, 3, 2, 3},  // 10/3
        {12345, 600, 600, 12345},
        {0, 1, 90000, 0},
        {3, 1, 0, 0},
        {UINT64_MAX, 1000, 1000, UINT64_MAX},
        // ilog2(2^62 + 1) = 63, ilog2(3) = 2: the rounding path, (3 * 2^62 + 3) / 2
        // = 3 * 2^61 + 1.5 goes up to + 2 (the integer path would give + 1).
        {two62plus1, 2, 3, 3 * (uint64_t(1) << 61) + 2},
        // Exponents adding up to exactly 64 stay on the integer side: the product
        // 2^33 * 2^31 = 2^64 must not wrap to 0.
        {uint64_t(1) << 33, 2, 0x80000000u, uint64_t(1) << 63},
        {uint64_t(1) << 33, 4, 0x80000000u, uint64_t(1) << 62},
        {uint64_t(1) << 32, 1, 0x80000000u, uint64_t(1) << 63},
        // Large values keep full precision: 90000 * (2^60 + 7) / 90001 rounded.
        {(uint64_t(1) << 60) + 7, 90001, 90000,
         static_cast<uint64_t>(((static_cast<unsigned __int128>((uint64_t(1) << 60) + 7) * 90000) * 2 + 90001) /
                               (2 * 90001))},
        // Milliseconds from a 48 kHz media scale.
        {48000 * 3600ull * 10, 48000, 1000, 3600ull * 10 * 1000},
        // Results beyond 64 bits saturate to all ones.
        {UINT64_MAX / 2, 1, 4, UINT64_MAX},
        {uint64_t(1) << 33, 1, 0x80000000u, UINT64_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MP4ConvertTime(c.t, c.from, c.to), c.expected) << c.t << " " << c.from << "->" << c.to;

    // Only a zero source scale is an error, as it is the divisor; a zero target scale simply gives
    // 0 in the table above.
    auto x = thrownBy([] { MP4ConvertTime(10, 0, 1000); });
    ASSERT_TRUE(x);
    // The line number comes from the exception itself, so edits that shift the library source do
    // not break this check.
    EXPECT_EQ(withLibrarySources(x->msg()),
              "MP4ConvertTime: division by zero (src/mp4util.cpp," + std::to_string(x->line) + ")");
}

class UtilLogTest : public LogStateTest {};

TEST_F(UtilLogTest, NormalizeTrackType) {
    struct Case {
        const char* alias;
        const char* canonical;
    } cases[] = {
        {"VIDEO", "vide"}, {"vide", "vide"},  {"mp4v", "vide"},  {"AVC1", "vide"},  {"s263", "vide"},
        {"encv", "vide"},  {"Audio", "soun"}, {"sound", "soun"}, {"soun", "soun"},  {"enca", "soun"},
        {"samr", "soun"},  {"sawb", "soun"},  {"mp4a", "soun"},  {"scene", "sdsm"}, {"BIFS", "sdsm"},
        {"sdsm", "sdsm"},  {"od", "odsm"},    {"odsm", "odsm"},  {"CNTL", "cntl"},
    };
    // At this level a failed match prints a message, so the empty output below shows that each
    // alias was found in a table and not merely passed through.
    MP4LogSetLevel(MP4_LOG_VERBOSE1);
    std::string out = captureStdout([&] {
        for (const Case& c : cases) EXPECT_STREQ(MP4NormalizeTrackType(c.alias), c.canonical) << c.alias;
    });
    EXPECT_EQ(out, "");

    const char* text = "text";
    // This compares addresses, not characters: an unknown type must come back as the very pointer
    // passed in.
    out = captureStdout([&] { EXPECT_EQ(MP4NormalizeTrackType(text), text); });
    EXPECT_EQ(out, "Attempt to normalize text did not match\n");
    // At the INFO level "sbtl" also comes back unchanged, but nothing is printed.
    MP4LogSetLevel(MP4_LOG_INFO);
    out = captureStdout([&] { EXPECT_STREQ(MP4NormalizeTrackType("sbtl"), "sbtl"); });
    EXPECT_EQ(out, "");
}

TEST(Util, MinAndMax) {
    EXPECT_EQ(mp4lib::impl::min(3u, 7u), 3u);
    // A signed comparison would treat UINT32_MAX as -1 and pick the wrong operand, both here and
    // in the last check.
    EXPECT_EQ(mp4lib::impl::min(UINT32_MAX, 0u), 0u);
    EXPECT_EQ(mp4lib::impl::max(3u, 7u), 7u);
    EXPECT_EQ(mp4lib::impl::max(UINT32_MAX, 0u), UINT32_MAX);
}
