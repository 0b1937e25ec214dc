// One subtitle track of a scanned title: what the scan printed (language code, the
// type text such as "(Text)(SSA)" or "(Bitmap)(VOBSUB)", track number) and the user's
// choices (name, include, burn). Every field may be read and set from any thread.
#pragma once

#include "Guarded.h"

#include <QString>
#include <QUrl>

#include <atomic>

class SubtitleTrack {
public:
    SubtitleTrack() = default;
    SubtitleTrack(const SubtitleTrack&) = delete;
    SubtitleTrack& operator=(const SubtitleTrack&) = delete;

    MDI_GUARDED_FIELD(QString, name, setName)
    MDI_GUARDED_FIELD(QString, isoType, setIsoType)
    MDI_GUARDED_FIELD(QString, isoName, setIsoName)
    MDI_GUARDED_FIELD(QString, type, setType)
    // An external subtitle file for the track (kept, not used by the pipeline).
    MDI_GUARDED_FIELD(QUrl, srtURL, setSrtURL)
    MDI_ATOMIC_FIELD(qint64, origIndex, setOrigIndex, 0)
    MDI_ATOMIC_FIELD(bool, include, setInclude, false)
    MDI_ATOMIC_FIELD(bool, native, setNative, false)
    // Burned into the picture; Title keeps this on at most one track.
    MDI_ATOMIC_FIELD(bool, burn, setBurn, false)

public:
    // Whether the type text says the track is text (else a bitmap).
    bool isText() const { return type().contains(QLatin1String("text"), Qt::CaseInsensitive); }
};
