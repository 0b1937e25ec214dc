// Recognition of subtitle pictures with tesseract; see QXOCRWrapper.h.
#include "converters/QXOCRWrapper.h"

#include "QXLanguages.h"

#include <tesseract/baseapi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

// Tesseract's own parallelism (OpenMP, which it links).
extern "C" void omp_set_dynamic(int dynamic);

namespace kelvane::muxer {

namespace {

// Made on first use and never destroyed: wrappers may live until exit.
std::mutex& ocrLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

}  // namespace

std::optional<std::string> QXOCRWrapper::appSupportUrl() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return std::string(data) + "/Kelvane";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/Kelvane";
    return std::nullopt;
}

bool QXOCRWrapper::tessdataAvailableForLanguage(const std::string& code) {
    const std::optional<std::string> folder = appSupportUrl();
    if (!folder || code.empty() || code.find('/') != std::string::npos) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(*folder + "/tessdata/" + code + ".traineddata", ec);
}

QXOCRWrapper::QXOCRWrapper(std::string language) : language_(std::move(language)) {
    const LanguageRow* row = lang_for_english(language_.empty() ? "English" : language_);
    std::string code = row && row->iso639_2 ? row->iso639_2 : "";
    // The user's data for the language, else the system's English.
    std::optional<std::string> dataPath;
    if (tessdataAvailableForLanguage(code))
        dataPath = *appSupportUrl() + "/tessdata/";
    else
        code = "eng";
    code_ = code;

    std::lock_guard<std::mutex> hold(ocrLock());
    api_ = std::make_unique<tesseract::TessBaseAPI>();
    ready_ = api_->Init(dataPath ? dataPath->c_str() : nullptr, code_.c_str(), tesseract::OEM_DEFAULT) == 0;
    if (!ready_) std::fprintf(stderr, "Could not load the OCR language data \"%s\".\n", code_.c_str());
}

QXOCRWrapper::~QXOCRWrapper() {
    std::lock_guard<std::mutex> hold(ocrLock());
    api_->End();
    api_.reset();
}

std::optional<std::string> QXOCRWrapper::performOCR(const uint8_t* grey, int width, int height, int bytesPerRow) {
    if (!ready_ || !grey || width <= 0 || height <= 0 || bytesPerRow < width) return std::nullopt;
    char* recognized = nullptr;
    {
        std::lock_guard<std::mutex> hold(ocrLock());
        // Tesseract asks for a fixed number of worker threads; on a busy machine
        // (the tool runs beside the transcoder) their spinning made a picture
        // take seconds instead of tens of milliseconds. Dynamic adjustment lets
        // the runtime use only the processors that are idle.
        omp_set_dynamic(1);
        recognized = api_->TesseractRect(grey, 1, bytesPerRow, 0, 0, width, height);
    }
    if (!recognized) return std::nullopt;
    std::string text(recognized);
    delete[] recognized;
    // Paragraph breaks (empty lines) become line breaks; joining the lines
    // around them would glue two words.
    if (!text.empty() && text.back() == '\n')
        for (std::size_t at; (at = text.find("\n\n")) != std::string::npos;) text.erase(at, 1);
    return text;
}

}  // namespace kelvane::muxer
