// The converters the muxer makes for tracks marked for conversion. The tool has
// no audio converter and no DVD subtitle converter yet: a track that needs one
// fails the preparation with a clear error instead of being muxed as it is.
#include "VXMuxer.h"

namespace kelvane::muxer {

VXConverterMakers defaultConverterMakers() {
    VXConverterMakers makers;
    makers.audio = [](VXAudioTrack&, std::optional<VXError>* error) -> std::shared_ptr<VXConverter> {
        if (error) *error = VXError("The audio track could not be converted.", "No audio converter is available.",
                                    VXError::audioConverterCode);
        return nullptr;
    };
    makers.vobSub = [](VXSubtitleTrack&, std::optional<VXError>* error) -> std::shared_ptr<VXConverter> {
        if (error) *error = VXError("The subtitle track could not be converted.",
                                    "No DVD subtitle converter is available.", VXError::trackCode);
        return nullptr;
    };
    return makers;
}

}  // namespace kelvane::muxer
