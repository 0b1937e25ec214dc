// The flat interface's compliance entry points and text encodings
// (mp4lib/compliance.h): the ISMA and 3GPP routines of the file object run
// on a file object of their own that opens the named file for modification,
// the ISMA SDP line is built on a file object that opens no file, and the two
// encoders wrap the library's own.
//
// A compliance routine that fails destroys its file object without finishing
// the file, which discards the modification: the file is left byte for byte
// as it was. The crash-safe modification (MP4File::Modify) keeps the file
// readable throughout: it reads as it was until the new movie box is complete
// on disk, and as it was made from then on.
#include <memory>

#include "flat_frame.h"

using mp4lib::impl::MP4File;
using mp4lib::impl::flat::guard;

char* MP4BinaryToBase64(const uint8_t* pData, uint32_t dataSize) {
    if (!pData && dataSize != 0) return nullptr;
    return guard(__func__, static_cast<char*>(nullptr), [&] { return mp4lib::impl::MP4ToBase64(pData, dataSize); });
}

char* MP4BinaryToBase16(const uint8_t* pData, uint32_t dataSize) {
    if (!pData && dataSize != 0) return nullptr;
    return guard(__func__, static_cast<char*>(nullptr), [&] { return mp4lib::impl::MP4ToBase16(pData, dataSize); });
}

namespace {

using mp4lib::impl::flat::ConstructMP4File;
using mp4lib::impl::flat::guardWith;

// Opens the file for modification on a file object of its own, applies the
// routine and finishes the file; a routine that changed nothing (false) has
// the file left byte for byte as it was. On any
// failure the object is destroyed without finishing the file; other failures
// than the library's are logged with the given line.
template <typename Routine, typename OnOther>
bool comply(const char* fileName, const MP4FileProvider_s* provider, Routine&& routine, OnOther&& onOther) {
    if (!fileName) return false;
    std::unique_ptr<MP4File> file(ConstructMP4File());
    if (!file) return false;
    return guardWith(
        false,
        [&] {
            if (!file->Modify(fileName, provider)) return false;
            // A file the routine leaves alone stays byte for byte as it was,
            // as does one whose routine fails (the file object, destroyed
            // unclosed, discards the modification).
            if (!routine(*file)) {
                file->DiscardModify();
                return true;
            }
            file->Close(0);
            return true;
        },
        onOther);
}

}  // namespace

namespace mp4lib {
namespace impl {
namespace flat {

bool makeIsmaCompliant(const char* fileName, bool addIsmaComplianceSdp, const MP4FileProvider_s* provider) {
    return comply(
        fileName, provider, [&](MP4File& file) { return file.MakeIsmaCompliant(addIsmaComplianceSdp); },
        [&] { log.errorf("%s: \"%s\": failed", "MP4MakeIsmaCompliant", fileName); });
}

bool make3GPCompliant(const char* fileName, const char* majorBrand, uint32_t minorVersion,
                      const char* const* compatibleBrands, uint32_t compatibleBrandsCount, bool deleteIodsAtom,
                      const MP4FileProvider_s* provider) {
    return comply(
        fileName, provider,
        [&](MP4File& file) {
            file.Make3GPCompliant(fileName, majorBrand, minorVersion, compatibleBrands, compatibleBrandsCount,
                                  deleteIodsAtom);
            return true;
        },
        [] { log.errorf("%s: failed", "MP4Make3GPCompliant"); });
}

}  // namespace flat
}  // namespace impl
}  // namespace mp4lib

bool MP4MakeIsmaCompliant(const char* fileName, bool addIsmaComplianceSdp) {
    return mp4lib::impl::flat::makeIsmaCompliant(fileName, addIsmaComplianceSdp, nullptr);
}

bool MP4Make3GPCompliant(const char* fileName, const char* majorBrand, uint32_t minorVersion,
                         const char* const* compatibleBrands, uint32_t compatibleBrandsCount, bool deleteIodsAtom) {
    return mp4lib::impl::flat::make3GPCompliant(fileName, majorBrand, minorVersion, compatibleBrands,
                                                compatibleBrandsCount, deleteIodsAtom, nullptr);
}

char* MP4MakeIsmaSdpIod(uint8_t videoProfile, uint32_t videoBitrate, const uint8_t* videoConfig,
                        uint32_t videoConfigLength, uint8_t audioProfile, uint32_t audioBitrate,
                        const uint8_t* audioConfig, uint32_t audioConfigLength) {
    std::unique_ptr<MP4File> file(ConstructMP4File());
    if (!file) return nullptr;
    return guard(__func__, static_cast<char*>(nullptr), [&]() -> char* {
        uint8_t* iod = nullptr;
        uint64_t iodSize = 0;
        file->CreateIsmaIodFromParams(videoProfile, videoBitrate, videoConfig, videoConfigLength, audioProfile,
                                      audioBitrate, audioConfig, audioConfigLength, &iod, &iodSize);
        char* base64 = mp4lib::impl::MP4ToBase64(iod, static_cast<uint32_t>(iodSize));
        MP4Free(iod);
        const std::string line =
            std::string("a=mpeg4-iod: \"data:application/mpeg4-iod;base64,") + (base64 ? base64 : "") + "\"";
        MP4Free(base64);
        char* out = static_cast<char*>(mp4lib::impl::MP4Malloc(line.size() + 1));
        std::memcpy(out, line.c_str(), line.size() + 1);
        return out;
    });
}
