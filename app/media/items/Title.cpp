/*
 * Turns the scan's texts and the user's settings into track choices, and serves the track tables
 * by index. Tracks are flagged native and included or not as they are added; the arrange methods
 * then reorder the finished lists, so they belong after the last track has been added. The indexed
 * getters and setters fetch a shared pointer under the list's lock and then work on the track
 * itself. Indexes refer to the current order, so arranging or moving tracks changes what an index
 * means.
 */
#include "Title.h"

#include "MDB_Defaults.h"
#include "MDB_SettingsKeys.h"
#include "MDB_Utility.h"
#include "MediaText.h"

#include <algorithm>
#include <limits>

namespace {

bool setting(QLatin1String key) { return MDB_Defaults::boolValue(key); }

QString userLanguage() {
    return MDB_Utility::languageCode(MDB_Defaults::stringValue(MDB_SettingsKeys::LanguageRegion));
}

// Native tracks first, each group in its own order.
template <class List>
void nativeFirst(List& tracks) {
    // The partition has to be stable to keep the scan order within each group: native flags no,
    // yes, no, yes on tracks 1 to 4 give 2, 4, 1, 3.
    std::stable_partition(tracks.begin(), tracks.end(), [](const auto& track) { return track->native(); });
}

qint64 saturatingAdd(qint64 a, qint64 b) {
    qint64 sum = 0;
    // A sum overflows only when both operands have the same sign, so the sign of b alone tells
    // which limit was passed.
    return __builtin_add_overflow(a, b, &sum)
               ? (b < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max())
               : sum;
}

qint64 saturatingMul(qint64 a, qint64 b) {
    qint64 product = 0;
    // On overflow neither factor is 0, so differing signs mean the true product lies below the
    // minimum.
    return __builtin_mul_overflow(a, b, &product)
               ? ((a < 0) != (b < 0) ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max())
               : product;
}

}  // namespace

// Reads the fields from the left, so "01:30:05" gives 3600 + 1800 + 5 = 5405, and "01:30" is one
// hour and thirty minutes, 5400. Fields after the third are ignored, and a field without a number
// counts 0.
qint64 Title::durationInSeconds(const QString& duration) {
    const QStringList fields = duration.split(QLatin1Char(':'));
    if (fields.size() < 2) return 0;
    const qint64 hours = MediaText::leadingInteger(fields[0]);
    const qint64 minutes = MediaText::leadingInteger(fields[1]);
    const qint64 seconds = fields.size() > 2 ? MediaText::leadingInteger(fields[2]) : 0;
    const qint64 total = saturatingAdd(saturatingAdd(saturatingMul(hours, 3600), saturatingMul(minutes, 60)), seconds);
    // A count of 32 bits, as the scan report's durations never need more.
    return std::clamp<qint64>(total, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
}

qint64 Title::getDuration() const { return durationInSeconds(duration()); }

std::optional<bool> Title::isNative(const QString& isoType, const QString& isoName, const QString& userLanguage) {
    const QString language = MDB_Utility::languageCode(userLanguage);
    if (isoType == QLatin1String("iso639-1")) return isoName == language;
    if (isoType != QLatin1String("iso639-2")) return std::nullopt;
    // An unknown three-letter code is a definite "not native", unlike an unknown code list, which
    // gives no answer.
    const std::optional<QString> name = MDB_Utility::iso639_2().objectForKey(isoName);
    if (!name) return false;
    const auto& twoLetter = MDB_Utility::iso639_1();
    // The first two-letter code with the same name decides; a later code sharing that name is not
    // tried, even if it is the user's.
    for (const QString& code : twoLetter.allKeys())
        if (twoLetter.value(code) == *name) return code == language;
    return false;
}

void Title::addAudioTrack(const std::shared_ptr<AudioTrack>& track) {
    if (!track) return;
    // The native flag has to be settled before the include choice below, which reads it when only
    // native tracks are wanted.
    if (auto native = isNative(track->isoType(), track->isoName(), userLanguage())) track->setNative(*native);
    track->setInclude(setting(MDB_SettingsKeys::OnlyNative) ? track->native() : true);
    // Appended last, so a thread reading the list finds the track with its flags already set.
    _audioTracks.with([&](AudioTrackList& tracks) { tracks.append(track); });
}

void Title::addSubtitleTrack(const std::shared_ptr<SubtitleTrack>& track) {
    if (!track) return;
    if (auto native = isNative(track->isoType(), track->isoName(), userLanguage())) track->setNative(*native);
    // The order sets the precedence: no subtitles at all beats the text-only rule, which beats the
    // language rule. A native bitmap track is therefore left out when only text is wanted.
    if (setting(MDB_SettingsKeys::NoSubtitles))
        track->setInclude(false);
    else if (setting(MDB_SettingsKeys::TextSubtitles) && !track->isText())
        track->setInclude(false);
    else
        track->setInclude(setting(MDB_SettingsKeys::OnlyNative) ? track->native() : true);
    _subtitleTracks.with([&](SubtitleTrackList& tracks) { tracks.append(track); });
}

void Title::arrangeAudioTracks() {
    const bool defaultNative = setting(MDB_SettingsKeys::DefaultNative);
    _audioTracks.with([&](AudioTrackList& tracks) {
        if (tracks.isEmpty()) return;
        // A sole track is included whatever its language and whatever the default-native setting,
        // so that the title keeps its sound even when the language rule had left the track out.
        if (tracks.size() == 1) {
            tracks.first()->setInclude(true);
            return;
        }
        if (!defaultNative) return;
        nativeFirst(tracks);
        // After the partition, a first track that isn't native means none is. The first one is
        // then included, as the language rule may have excluded them all.
        if (!tracks.first()->native()) tracks.first()->setInclude(true);
    });
}

void Title::arrangeSubtitleTracks() {
    if (!setting(MDB_SettingsKeys::DefaultNative)) return;
    _subtitleTracks.with([](SubtitleTrackList& tracks) {
        // Unlike audio, subtitles only change order here; a title may end up with no included
        // subtitle.
        if (tracks.size() >= 2) nativeFirst(tracks);
    });
}

std::shared_ptr<AudioTrack> Title::audioAt(qsizetype index) const {
    // The shared pointer is copied out under the lock, so the track stays alive for the caller
    // even if it leaves the list meanwhile. A null result stands for an index outside the list,
    // and the callers test for it.
    return _audioTracks.with([index](const AudioTrackList& tracks) {
        return index >= 0 && index < tracks.size() ? tracks[index] : nullptr;
    });
}

std::shared_ptr<SubtitleTrack> Title::subtitleAt(qsizetype index) const {
    return _subtitleTracks.with([index](const SubtitleTrackList& tracks) {
        return index >= 0 && index < tracks.size() ? tracks[index] : nullptr;
    });
}

bool Title::audioTrackIncluded(qsizetype index) const {
    auto track = audioAt(index);
    return track && track->include();
}

void Title::includeAudioTrack(bool include, qsizetype index) {
    if (auto track = audioAt(index)) track->setInclude(include);
}

QString Title::audioTrackName(qsizetype index) const {
    auto track = audioAt(index);
    return track ? track->name() : QString();
}

void Title::renameAudioTrack(const QString& name, qsizetype index) {
    if (auto track = audioAt(index)) track->setName(name);
}

QString Title::audioTrackCodec(qsizetype index) const {
    auto track = audioAt(index);
    return track ? track->codec() : QString();
}

QString Title::audioTrackChannels(qsizetype index) const {
    auto track = audioAt(index);
    return track ? track->channels() : QString();
}

QString Title::audioTrackIsoType(qsizetype index) const {
    auto track = audioAt(index);
    return track ? track->isoType() : QString();
}

QString Title::audioTrackIsoName(qsizetype index) const {
    auto track = audioAt(index);
    return track ? track->isoName() : QString();
}

bool Title::isAudioTrackDuplicated(qsizetype index) const {
    auto track = audioAt(index);
    return track && track->duplicate();
}

// The unnamed parameter is the language name, which is dropped here; setSubtitleLanguage() does
// store it.
void Title::setAudioLanguage(qsizetype index, const QString&, const QString& isoName) {
    if (auto track = audioAt(index)) track->setIsoName(isoName);
}

qsizetype Title::numberAudioTracks() const {
    return _audioTracks.with([](const AudioTrackList& tracks) { return tracks.size(); });
}

qsizetype Title::numberIncludedAudioTracks() const {
    return _audioTracks.with([](const AudioTrackList& tracks) {
        // The list is locked during the count, but the include flags are separate atomics that
        // another thread may still change.
        return qsizetype(std::count_if(tracks.begin(), tracks.end(), [](const auto& t) { return t->include(); }));
    });
}

bool Title::subtitleTrackIncluded(qsizetype index) const {
    auto track = subtitleAt(index);
    return track && track->include();
}

void Title::includeSubtitleTrack(bool include, qsizetype index) {
    if (auto track = subtitleAt(index)) track->setInclude(include);
}

QString Title::subtitleTrackName(qsizetype index) const {
    auto track = subtitleAt(index);
    return track ? track->name() : QString();
}

void Title::renameSubtitleTrack(const QString& name, qsizetype index) {
    if (auto track = subtitleAt(index)) track->setName(name);
}

QString Title::subtitleTrackIsoType(qsizetype index) const {
    auto track = subtitleAt(index);
    return track ? track->isoType() : QString();
}

QString Title::subtitleTrackIsoName(qsizetype index) const {
    auto track = subtitleAt(index);
    return track ? track->isoName() : QString();
}

QString Title::subtitleTrackType(qsizetype index) const {
    auto track = subtitleAt(index);
    if (!track) return QString();
    return track->isText() ? QStringLiteral("Text") : QStringLiteral("Bitmap");
}

bool Title::subtitleBurnState(qsizetype index) const {
    auto track = subtitleAt(index);
    return track && track->burn();
}

void Title::setSubtitleBurnState(qsizetype index, bool state) {
    // Clearing and setting happen under one hold of the list's lock, so two concurrent calls here
    // can't leave two tracks burning.
    _subtitleTracks.with([&](SubtitleTrackList& tracks) {
        // Checked before the clearing loop, so a bad index leaves the current burn choice as it
        // was.
        if (index < 0 || index >= tracks.size()) return;
        if (state)
            for (const auto& track : tracks) track->setBurn(false);
        tracks[index]->setBurn(state);
    });
}

void Title::setSubtitleLanguage(qsizetype index, const QString& languageName, const QString& isoName) {
    if (auto track = subtitleAt(index)) {
        track->setName(languageName);
        track->setIsoName(isoName);
    }
}

qsizetype Title::numberSubtitleTracks() const {
    return _subtitleTracks.with([](const SubtitleTrackList& tracks) { return tracks.size(); });
}

void Title::moveSubtitleToFront(const std::shared_ptr<SubtitleTrack>& track) {
    _subtitleTracks.with([&](SubtitleTrackList& tracks) {
        if (!track) return;
        // Does nothing when the track isn't in the list, so a new track is simply added at the
        // front. The track's flags aren't touched, and the settings that addSubtitleTrack()
        // applies are not applied here.
        tracks.removeOne(track);
        tracks.prepend(track);
    });
}

qsizetype Title::numberChapterMarkers() const {
    return _chapterMarkers.with([](const QStringList& names) { return names.size(); });
}

void Title::setChapterMarkerTitle(const QString& name, qsizetype index) {
    _chapterMarkers.with([&](QStringList& names) {
        // Renames existing chapters only; the list never grows here. Index 0 is chapter 1.
        if (index >= 0 && index < names.size()) names[index] = name;
    });
}
