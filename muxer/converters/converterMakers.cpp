// The converters the muxer makes for tracks marked for conversion: audio an
// MP4 file cannot carry becomes AAC, DVD subtitles become text by OCR.
#include "VXMuxer.h"
#include "VXSubtitleTrack.h"
#include "converters/QXAudioConverter.h"
#include "converters/QXVobSubConverter.h"

namespace kelvane::muxer {

VXConverterMakers defaultConverterMakers() {
    VXConverterMakers makers;
    makers.audio = [](VXAudioTrack& track, std::optional<VXError>* error) -> std::shared_ptr<VXConverter> {
        return QXAudioConverter::create(track, track.mixdownType, error);
    };
    makers.vobSub = [](VXSubtitleTrack& track, std::optional<VXError>* error) -> std::shared_ptr<VXConverter> {
        return QXVobSubConverter::make(track, error);
    };
    makers.canConvertAudio = [](VXAudioTrack& track, std::optional<VXError>* error) {
        return QXAudioConverter::canConvert(track, error);
    };
    return makers;
}

}  // namespace kelvane::muxer
