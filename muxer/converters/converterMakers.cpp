// The converters the muxer makes for tracks marked for conversion. The tool has
// no DVD subtitle converter yet: a track that needs one fails the preparation
// with a clear error instead of being muxed as it is.
#include "VXMuxer.h"
#include "converters/QXAudioConverter.h"

namespace kelvane::muxer {

VXConverterMakers defaultConverterMakers() {
    VXConverterMakers makers;
    makers.audio = [](VXAudioTrack& track, std::optional<VXError>* error) -> std::shared_ptr<VXConverter> {
        return QXAudioConverter::create(track, track.mixdownType, error);
    };
    makers.vobSub = [](VXSubtitleTrack&, std::optional<VXError>* error) -> std::shared_ptr<VXConverter> {
        if (error) *error = VXError("The subtitle track could not be converted.",
                                    "No DVD subtitle converter is available.", VXError::trackCode);
        return nullptr;
    };
    return makers;
}

}  // namespace kelvane::muxer
