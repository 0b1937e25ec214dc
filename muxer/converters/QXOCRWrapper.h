// Optical character recognition of subtitle pictures over the tesseract
// library. The language data is the user's for the track's language when the
// folder "$XDG_DATA_HOME/Kelvane/tessdata" (~/.local/share without the
// variable) holds "<ISO 639-2 code>.traineddata", and else the system's
// English. Tesseract is not safe for concurrent use, so one process-wide lock
// serializes every recognition (and set-up) of all wrappers.
//
// Failures: language data that cannot be loaded makes every recognition give
// none (reported once on standard error); a picture tesseract reads nothing
// in gives an empty text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tesseract {
class TessBaseAPI;
}

namespace kelvane::muxer {

class QXOCRWrapper {
public:
    // `language`: the track's English language name; empty for English.
    explicit QXOCRWrapper(std::string language = {});
    ~QXOCRWrapper();
    QXOCRWrapper(const QXOCRWrapper&) = delete;
    QXOCRWrapper& operator=(const QXOCRWrapper&) = delete;

    // The user's language-data folder, without the "tessdata" part; none when
    // neither XDG_DATA_HOME nor HOME is set.
    static std::optional<std::string> appSupportUrl();
    // Whether the user's folder has data for the ISO 639-2 `code`.
    static bool tessdataAvailableForLanguage(const std::string& code);

    // The text of an 8-bit grey picture (dark text on a light ground), runs of
    // newlines made single when the text ends with one; none when the
    // recognizer could not be set up.
    std::optional<std::string> performOCR(const uint8_t* grey, int width, int height, int bytesPerRow);

    // The language code in use ("eng" unless the user's data was found).
    const std::string& languageCode() const { return code_; }

private:
    std::string language_;
    std::string code_;
    std::unique_ptr<tesseract::TessBaseAPI> api_;
    bool ready_ = false;
};

}  // namespace kelvane::muxer
