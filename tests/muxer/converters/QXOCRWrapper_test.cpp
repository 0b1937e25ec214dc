// The OCR front end: which language data it takes, and the answers for
// pictures without text. Recognition of real text is tested with the DVD
// subtitle converter.
#include "converters/QXOCRWrapper.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelvane::muxer {
namespace {

TEST(QXOCRWrapper, LanguageData) {
    QXOCRWrapper english("English");
    EXPECT_EQ(english.languageCode(), "eng");
    // No user data for French: English from the system.
    const std::string home = test::scratchDir();
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    EXPECT_EQ(QXOCRWrapper::appSupportUrl(), home + "/Kelvane");
    EXPECT_FALSE(QXOCRWrapper::tessdataAvailableForLanguage("fra"));
    QXOCRWrapper french("French");
    EXPECT_EQ(french.languageCode(), "eng");
    test::run("mkdir -p " + test::quote(home + "/Kelvane/tessdata") + " && touch " +
              test::quote(home + "/Kelvane/tessdata/fra.traineddata"));
    EXPECT_TRUE(QXOCRWrapper::tessdataAvailableForLanguage("fra"));
    EXPECT_FALSE(QXOCRWrapper::tessdataAvailableForLanguage("../fra"));
    unsetenv("XDG_DATA_HOME");
    // A blank picture reads as nothing.
    std::vector<uint8_t> blank(64 * 32, 255);
    EXPECT_EQ(english.performOCR(blank.data(), 64, 32, 64), "");
    EXPECT_FALSE(english.performOCR(blank.data(), 0, 32, 64));
}

}  // namespace
}  // namespace kelvane::muxer
