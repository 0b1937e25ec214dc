// The OMA DRM common headers 'ohdr': its fixed fields, its three texts sized
// by the lengths before them, written back byte for byte; lengths that promise
// more than the box holds are refused.
#include <gtest/gtest.h>

#include <string>

#include "boxUnderParent.h"
#include "bytes.h"
#include "logCapture.h"

using namespace kelvane::test;
using namespace mp4lib::impl;

namespace {

// The payload of an 'ohdr': version and flags, method, padding, plain-text
// length, the three lengths, then the texts.
Bytes ohdrPayload(const std::string& contentId, const std::string& url, const std::string& headers,
                  int extraLength = 0) {
    Bytes b = u32s({0});
    b.push_back(2);  // AES_128_CTR
    b.push_back(0);
    put64(b, 123456);
    // Only the content id's length is inflated by extraLength; the texts themselves stay as given,
    // so a positive value makes the box promise bytes it doesn't have.
    b = cat({b, u16s({unsigned(contentId.size() + extraLength), unsigned(url.size()), unsigned(headers.size())})});
    // The texts carry no separators, so they must follow in the same order as their lengths above.
    for (const std::string* ohdrText : {&contentId, &url, &headers})
        b.insert(b.end(), ohdrText->begin(), ohdrText->end());
    return b;
}

// Gives a marker text for a property that is absent, of another type or null, so that a comparison
// fails with a readable value instead of dereferencing a null pointer.
std::string ohdrText(BoxInContext& b, const char* name) {
    MP4Property* p = b.property(name);
    if (!p || p->GetType() != StringProperty) return "(none)";
    const char* value = static_cast<MP4StringProperty*>(p)->GetValue();
    return value ? value : "(null)";
}

TEST(OhdrBox, TextsOfTheirLengthsReadAndWriteBack) {
    struct Case {
        const char* label;
        std::string contentId, url, headers;
    };
    const Case cases[] = {
        {"all empty (a 28-byte box)", "", "", ""},
        {"five bytes of content id", "cid:1", "", ""},
        {"all three", "cid:song@example", "https://ri.example/", "Content-Type: audio/mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes bytes = box("ohdr", ohdrPayload(c.contentId, c.url, c.headers));
        BoxInContext b(bytes, "odkm");
        ASSERT_EQ(b.failure(), "");
        EXPECT_EQ(b.integer("EncryptionMethod"), 2u);
        EXPECT_EQ(b.integer("PlaintextLength"), 123456u);
        EXPECT_EQ(b.integer("ContentIDLength"), c.contentId.size());
        EXPECT_EQ(ohdrText(b, "ContentID"), c.contentId);
        EXPECT_EQ(ohdrText(b, "RightsIssuerURL"), c.url);
        // Unlike the two texts above, this one is a bytes property, for which ohdrText() would
        // answer "(none)".
        MP4Property* headers = b.property("TextualHeaders");
        ASSERT_NE(headers, nullptr);
        ASSERT_EQ(headers->GetType(), BytesProperty);
        uint8_t* value = nullptr;
        uint32_t size = 0;
        static_cast<MP4BytesProperty*>(headers)->GetValue(&value, &size);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(value), size), c.headers);
        // GetValue() handed over a buffer that the caller must free; the comparison above has
        // already copied it into a string.
        MP4Free(value);
        EXPECT_EQ(b.written(), bytes);
    }
    // Fixed part: 8 for the box header, 4 + 1 + 1 + 8 up to the plain-text length, and 6 for the
    // three lengths.
    EXPECT_EQ(box("ohdr", ohdrPayload("", "", "")).size(), 28u);
}

TEST(OhdrBox, LengthsPastTheBoxAreRefused) {
    LogCapture quiet(MP4_LOG_NONE);
    // The length field says 3 + 100 = 103 while only three bytes of text follow, so the failure
    // has to name ContentID.
    BoxInContext tooLong(box("ohdr", ohdrPayload("cid", "", "", 100)), "odkm");
    EXPECT_NE(tooLong.failure(), "");
    EXPECT_NE(tooLong.failure().find("ContentID"), std::string::npos) << tooLong.failure();
    const Bytes whole = ohdrPayload("", "", "");
    // Twelve bytes end inside the plain-text length: six come before it, and only six of its eight
    // are left.
    const Bytes shortBox = box("ohdr", Bytes(whole.begin(), whole.begin() + 12));
    BoxInContext tooShort(shortBox, "odkm");
    EXPECT_NE(tooShort.failure(), "");
}

}  // namespace
