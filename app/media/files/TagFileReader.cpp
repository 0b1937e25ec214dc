/*
 * Opens an MP4 file for reading and copies its tags into an item or a bare metadata object, or
 * builds a whole movie item with one title made from the tracks. Where an item is filled, the
 * metadata reads the open file first and the item then takes over the result. Everything needed
 * from the file is fetched before its handle is closed, and each function that opens a handle
 * closes it. A file that does not open ends the call before any tags are touched.
 */
#include "TagFileReader.h"

#include "MDB_Defaults.h"
#include "MDB_SettingsKeys.h"
#include "MDB_Utility.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The file's tracks as the one title of an item.
std::shared_ptr<Title> titleOf(MP4FileRef file) {
    auto title = std::make_shared<Title>();
    title->setID(1);
    const MP4DurationValue duration = MP4GetDuration(file);
    const uint32_t scale = MP4GetTimeScale(file);
    // A time scale of 0 would divide by zero; the duration then stays unset. Fractions of a second
    // are dropped: 5430500 units at scale 1000 give 5430 s, shown as "01:30:30".
    if (scale) {
        const quint64 s = duration / scale;
        title->setDuration(QStringLiteral("%1:%2:%3")
                               .arg(s / 3600, 2, 10, QLatin1Char('0'))
                               .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                               .arg(s % 60, 2, 10, QLatin1Char('0')));
    }
    const bool appendChannels = MDB_Defaults::boolValue(MDB_SettingsKeys::AppendAudio);
    const uint32_t count = MP4GetNumberOfTracks(file, nullptr, 0);
    Title::AudioTrackList audio;
    Title::SubtitleTrackList subtitles;
    // The library takes a 16-bit track index; going past 0xFFFF would wrap the cast to 0 and list
    // the first tracks again.
    for (uint32_t i = 0; i < count && i <= 0xFFFF; ++i) {
        const MP4TrackNumber id = MP4FindTrackId(file, uint16_t(i), nullptr, 0);
        const char* typeText = MP4GetTrackType(file, id);
        // A null type becomes an empty text, which matches no branch below, so such a track is
        // left out.
        const QByteArray type(typeText ? typeText : "");
        char* trackName = nullptr;
        QString nameText;
        // The library allocates the name and the caller must free it; the QString holds its own
        // copy by then.
        if (MP4GetTrackName(file, id, &trackName)) {
            nameText = QString::fromUtf8(trackName);
            MP4Free(trackName);
        }
        // Zeroed first, so a failed call leaves an empty language; at most three letters are
        // taken.
        char code[4] = {};
        MP4GetTrackLanguage(file, id, code);
        const QString language = QString::fromLatin1(code, int(qstrnlen(code, 3)));
        const char* format = MP4GetTrackMediaDataName(file, id);
        // The size doubles as the mark that a video track was found, so later video tracks do not
        // replace the first one's values.
        if (type == "vide" && title->size().isEmpty()) {
            title->setSize(
                QStringLiteral("%1x%2").arg(MP4GetTrackVideoWidth(file, id)).arg(MP4GetTrackVideoHeight(file, id)));
            title->setCodec(QString::fromLatin1(format ? format : ""));
        } else if (type == "soun") {
            auto track = std::make_shared<AudioTrack>();
            // The file's track id, not the loop index: a later save addresses tracks by id.
            track->setOrigIndex(id);
            track->setCodec(QString::fromLatin1(format ? format : ""));
            track->setChannels(MDB_Utility::getNumAudioChannelsInMP4(file, id));
            // A name that carries its channels (as the pipeline writes them) is shown without.
            const QString suffix = QStringLiteral(" (%1 ch)").arg(track->channels());
            // With six channels, "Surround (6 ch)" becomes "Surround"; a name ending in another
            // count stays whole.
            if (appendChannels && nameText.endsWith(suffix)) nameText.chop(suffix.size());
            track->setName(nameText);
            track->setIsoType(QStringLiteral("iso639-2"));
            track->setIsoName(language);
            track->setInclude(true);
            audio.append(track);
        } else if (type == "sbtl" || type == "subp") {  // "text": chapter titles
            auto track = std::make_shared<SubtitleTrack>();
            track->setOrigIndex(id);
            track->setName(nameText);
            track->setIsoType(QStringLiteral("iso639-2"));
            track->setIsoName(language);
            track->setType(type == "sbtl" ? QStringLiteral("(Text)(%1)").arg(QString::fromLatin1(format ? format : ""))
                                          : QStringLiteral("(Bitmap)(VOBSUB)"));
            track->setInclude(true);
            subtitles.append(track);
        }
    }
    title->setAudioTracks(audio);
    title->setSubtitleTracks(subtitles);
    return title;
}

}  // namespace

const char* const TagFileReader::readFailure =
    "Unable to access the movie file! The file was missing, unable to be opened, or an unsupported format.";

void TagFileReader::read(MDI_Media& item, bool isTV) {
    const QByteArray path = item.outPath().toUtf8();
    MP4FileRef file = path.isEmpty() ? nullptr : MP4Read(path.constData());
    if (!file) {
        item.setStatus(MDI_Media::Error);
        item.setWarnings(QLatin1String(readFailure));
        item.setReadMetadata(false);
        return;
    }
    readFrom(item, file, isTV);
    MP4Close(file, 0);
}

void TagFileReader::readFrom(MDI_Media& item, MP4FileRef file, bool isTV) {
    // The tags must be in the metadata before the item takes them over; the flag passed on says
    // whether artwork was found.
    const bool hasArtwork = item.getMetadata().readMetaDataFromFile(file, isTV);
    item.takeReadTags(hasArtwork);
}

std::unique_ptr<MDI_Movie> TagFileReader::movie(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    MP4FileRef file = path.isEmpty() ? nullptr : MP4Read(name.constData());
    if (!file) return nullptr;
    auto movie = std::make_unique<MDI_Movie>();
    // Only what the file holds: no default tags that a save would add to the file.
    movie->getMetadata().setTagsDict({});
    movie->setOutPath(path);
    movie->setInPath(path);
    movie->setSourceType(1);
    readFrom(*movie, file, false);
    // Needs the handle still open, so it comes before the close.
    movie->AddTitle(titleOf(file));
    MP4Close(file, 0);
    // An index into the item's titles, unlike the title's own ID of 1.
    movie->setMainTitle(0);
    // Cleared after the reading and filling above, so a freshly opened movie does not count as
    // edited.
    movie->getMetadata().setIsEdited(false);
    movie->getMetadata().setIsArtworkEdited(false);
    // Without a name tag, only the last suffix is cut from the file's name: "Film.2010.mp4" gives
    // "Film.2010".
    movie->setName(movie->getMetadata().getTag(tag::name).value_or(QFileInfo(path).completeBaseName()));
    movie->setLanguageRegion(MDB_Defaults::stringValue(MDB_SettingsKeys::LanguageRegion));
    movie->setRating(movie->languageRegion());
    // Without a rating tag the movie keeps the code it already has.
    movie->setRatingCode(movie->getMetadata().getTag(tag::rating).value_or(movie->ratingCode()));
    movie->setPrimaryDevice(MDB_Defaults::stringValue(MDB_SettingsKeys::PrimaryDevice));
    movie->setSecondaryDevice(MDB_Defaults::stringValue(MDB_SettingsKeys::SecondaryDevice));
    return movie;
}

bool TagFileReader::ownTags(const QString& path, MDB_Metadata& into, bool isTV) {
    MP4FileRef file = path.isEmpty() ? nullptr : MP4Read(QFile::encodeName(path).constData());
    if (!file) return false;
    // Emptied only once the file is open, so a failure leaves the caller's tags alone; reading
    // adds to the dictionary, and old entries would otherwise mix with the file's.
    into.setTagsDict({});
    into.readMetaDataFromFile(file, isTV);
    MP4Close(file, 0);
    // Tells that the file opened, even when it held no tags.
    return true;
}
