// The converters the muxer makes for tracks marked for conversion. The tool has
// no audio converter yet: a track that needs one fails the preparation with a
// clear error instead of being muxed as it is. DVD subtitles become text by OCR.
#include "VXMuxer.h"

#include "VXSubtitleTrack.h"
#include "converters/QXVobSubConverter.h"

namespace kelvane::muxer {

VXConverterMakers defaultConverterMakers() {
    VXConverterMakers makers;
    makers.audio = [](VXAudioTrack&, std::optional<VXError>* error) -> std::shared_ptr<VXConverter> {
        if (error) *error = VXError("The audio track could not be converted.", "No audio converter is available.",
                                    VXError::audioConverterCode);
        return nullptr;
    };
    makers.vobSub = [](VXSubtitleTrack& track, std::optional<VXError>* error) -> std::shared_ptr<VXConverter> {
        return QXVobSubConverter::make(track, error);
    };
    return makers;
}

}  // namespace kelvane::muxer
