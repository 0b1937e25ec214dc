// One audio track of a scanned title: what the scan printed (codec, channels, language
// code, rate, bit rate, track number) and the user's choices (name, include). Every
// field may be read and set from any thread; texts are kept as the scan printed them.
#pragma once

#include "Guarded.h"

#include <QString>

#include <atomic>

class AudioTrack {
public:
    AudioTrack() = default;
    AudioTrack(const AudioTrack&) = delete;
    AudioTrack& operator=(const AudioTrack&) = delete;

    MDI_GUARDED_FIELD(QString, name, setName)
    MDI_GUARDED_FIELD(QString, codec, setCodec)
    MDI_GUARDED_FIELD(QString, channels, setChannels)
    // "iso639-1" or "iso639-2": the code list that isoName belongs to.
    MDI_GUARDED_FIELD(QString, isoType, setIsoType)
    MDI_GUARDED_FIELD(QString, isoName, setIsoName)
    MDI_GUARDED_FIELD(QString, freq, setFreq)
    MDI_GUARDED_FIELD(QString, bps, setBps)
    // The transcoder's 1-based track number.
    MDI_ATOMIC_FIELD(qint64, origIndex, setOrigIndex, 0)
    MDI_ATOMIC_FIELD(bool, include, setInclude, false)
    MDI_ATOMIC_FIELD(bool, native, setNative, false)
    // The device preset makes two output tracks of this one.
    MDI_ATOMIC_FIELD(bool, duplicate, setDuplicate, false)
};
