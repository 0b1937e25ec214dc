// One title of a scanned source (a programme of a disc, or the single programme of a
// file): what the transcoder's scan printed for it (number, duration, picture, codec,
// stream path, chapters) with its audio and subtitle tracks, and the choices made on
// them. Adding a track applies the user's language settings ("Language Region", "Only
// Native", "No Subtitles", "Text Subtitles"); arranging after a scan puts the native
// tracks first when "Default Native" is set.
//
// Fields may be read and set from any thread; the track lists are changed under their
// own locks. An index outside a list is ignored by setters and gives an empty value
// (false, "", none) from getters, since indexes come from the user interface. Texts are
// kept as the scan printed them; numbers in them read saturating, never overflowing.
#pragma once

#include "AudioTrack.h"
#include "Guarded.h"
#include "SubtitleTrack.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

class Title {
public:
    using AudioTrackList = QList<std::shared_ptr<AudioTrack>>;
    using SubtitleTrackList = QList<std::shared_ptr<SubtitleTrack>>;

    Title() = default;
    Title(const Title&) = delete;
    Title& operator=(const Title&) = delete;

    // The title number printed after "+ title".
    MDI_ATOMIC_FIELD(qint64, ID, setID, 0)
    MDI_ATOMIC_FIELD(bool, combing, setCombing, false)
    MDI_ATOMIC_FIELD(bool, isStreaming, setIsStreaming, false)
    MDI_ATOMIC_FIELD(bool, includeMarkers, setIncludeMarkers, false)
    MDI_GUARDED_FIELD(QString, stream, setStream)
    // "hh:mm:ss" as scanned.
    MDI_GUARDED_FIELD(QString, duration, setDuration)
    // "WxH" as scanned.
    MDI_GUARDED_FIELD(QString, size, setSize)
    MDI_GUARDED_FIELD(QString, pixelAspect, setPixelAspect)
    MDI_GUARDED_FIELD(QString, displayAspect, setDisplayAspect)
    MDI_GUARDED_FIELD(QString, FPS, setFPS)
    MDI_GUARDED_FIELD(QString, codec, setCodec)
    MDI_GUARDED_FIELD(QString, container, setContainer)
    MDI_GUARDED_FIELD(AudioTrackList, audioTracks, setAudioTracks)
    MDI_GUARDED_FIELD(SubtitleTrackList, subtitleTracks, setSubtitleTracks)
    // Chapter names, chapter 1 first.
    MDI_GUARDED_FIELD(QStringList, chapterMarkers, setChapterMarkers)

public:
    // The duration in seconds: hours, then minutes and seconds when a ":" follows the
    // hours (a missing seconds field counts 0); a text without ":" gives 0.
    qint64 getDuration() const;
    static qint64 durationInSeconds(const QString& duration);

    // Whether a language code is the user's language (the two-letter code of
    // `userLanguage`): an "iso639-1" code compares directly; an "iso639-2" code goes
    // through its English name to the first two-letter code of that name. Nothing for
    // any other code list (the track keeps its flag).
    static std::optional<bool> isNative(const QString& isoType, const QString& isoName, const QString& userLanguage);

    // Apply the language settings to the track, then append it.
    void addAudioTrack(const std::shared_ptr<AudioTrack>& track);
    void addSubtitleTrack(const std::shared_ptr<SubtitleTrack>& track);
    void arrangeAudioTracks();
    void arrangeSubtitleTracks();

    // The audio track table.
    bool audioTrackIncluded(qsizetype index) const;
    void includeAudioTrack(bool include, qsizetype index);
    QString audioTrackName(qsizetype index) const;
    void renameAudioTrack(const QString& name, qsizetype index);
    QString audioTrackCodec(qsizetype index) const;
    QString audioTrackChannels(qsizetype index) const;
    QString audioTrackIsoType(qsizetype index) const;
    QString audioTrackIsoName(qsizetype index) const;
    bool isAudioTrackDuplicated(qsizetype index) const;
    // Stores the code only; the track keeps its name.
    void setAudioLanguage(qsizetype index, const QString& languageName, const QString& isoName);
    qsizetype numberAudioTracks() const;
    qsizetype numberIncludedAudioTracks() const;

    // The subtitle track table.
    bool subtitleTrackIncluded(qsizetype index) const;
    void includeSubtitleTrack(bool include, qsizetype index);
    QString subtitleTrackName(qsizetype index) const;
    void renameSubtitleTrack(const QString& name, qsizetype index);
    QString subtitleTrackIsoType(qsizetype index) const;
    QString subtitleTrackIsoName(qsizetype index) const;
    // "Text" when the type text says so (any case), else "Bitmap".
    QString subtitleTrackType(qsizetype index) const;
    bool subtitleBurnState(qsizetype index) const;
    // Burning a track clears every other track's burn flag.
    void setSubtitleBurnState(qsizetype index, bool state);
    // Stores the language name as the track's name, and the code.
    void setSubtitleLanguage(qsizetype index, const QString& languageName, const QString& isoName);
    qsizetype numberSubtitleTracks() const;
    // Removes the track from the list (when there) and puts it first.
    void moveSubtitleToFront(const std::shared_ptr<SubtitleTrack>& track);

    // Chapters.
    qsizetype numberChapterMarkers() const;
    void setChapterMarkerTitle(const QString& name, qsizetype index);

private:
    std::shared_ptr<AudioTrack> audioAt(qsizetype index) const;
    std::shared_ptr<SubtitleTrack> subtitleAt(qsizetype index) const;
};
