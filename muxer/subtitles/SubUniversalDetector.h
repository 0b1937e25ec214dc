// Guesses the character set of text whose charset is not declared (subtitle,
// caption and chapter files), over the uchardet library: feed it bytes, then
// ask for the charset name and a confidence from 0 to 1.
//
// The answers: no data gives none with confidence 0; a byte-order mark gives
// its Unicode charset with confidence 1 (the guess is then certain and later
// bytes are ignored); input whose bytes were all 7-bit without an escape
// sequence gives "US-ASCII" with confidence 0; anything else gives the
// detector's name with the confidence ICU's charset detector has in that
// charset (0 when ICU does not consider it), or none when the detector cannot
// name one. Nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::muxer {

class SubUniversalDetector {
public:
    // Adds a block of bytes to the guess, as analyzeBytes.
    void analyzeData(std::string_view data) {
        analyzeBytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    }
    // Adds bytes to the guess (ignored once the guess is certain).
    void analyzeBytes(const uint8_t* bytes, std::size_t length);
    // Forgets every byte seen.
    void reset();
    // True once the charset is certain (a byte-order mark was seen).
    bool done() const { return certain_; }
    // The guessed charset's name, or none.
    std::optional<std::string> MIMECharset();
    // The ICU converter name of the guess; empty when there is no guess or ICU
    // has no converter for it.
    std::string encoding();
    // The confidence of the guess, 0 to 1.
    float confidence();

private:
    void guess();

    std::string seen_;  // the bytes seen; the guess is made over all of them
    bool sawHighBit_ = false;
    bool sawEscape_ = false;
    bool certain_ = false;
    bool guessed_ = false;
    std::optional<std::string> charset_;
    float confidence_ = 0;
};

}  // namespace kelvane::muxer
