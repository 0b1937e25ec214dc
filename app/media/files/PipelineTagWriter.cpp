#include "PipelineTagWriter.h"

#include "MDB_Defaults.h"
#include "MDB_SettingsKeys.h"
#include "MDB_Utility.h"
#include "MDI_Media.h"

const char* const PipelineTagWriter::writeFailure =
    "Unable to write the tags to the movie file! The file was either missing or unable to be opened.";

void PipelineTagWriter::write(MDI_Media& item, bool isTV) { write(item, isTV, item.outPath()); }

void PipelineTagWriter::write(MDI_Media& item, bool isTV, const QString& file) {
    const QByteArray path = file.toUtf8();
    MP4FileRef mp4 = path.isEmpty() ? nullptr : MP4Modify(path.constData(), 0);
    if (!mp4) {
        item.setStatus(MDI_Media::Error);
        item.setWarnings(QLatin1String(writeFailure));
        return;
    }
    item.setStatus(MDI_Media::WritingTags);
    writeTo(item, mp4, isTV, true);
    // The tags reach the disk only when the file is closed: a failed close is a failed
    // write (the library leaves the file as it was or with all the new tags).
    if (!MP4Close(mp4, MP4_CLOSE_KEEP_BITRATES)) {
        item.setStatus(MDI_Media::Error);
        item.setWarnings(QLatin1String(writeFailure));
        return;
    }
    item.setStatus(MDI_Media::TagsWritten);
}

void PipelineTagWriter::writeTo(MDI_Media& item, MP4FileRef file, bool isTV, bool nameTracks) {
    item.assignExtraMetadata();
    item.getMetadata().writeMetadataToFile(file, isTV);
    item.extractExtraMetadata();
    if (!nameTracks) return;
    if (const auto title = item.getMainTitle(); title && !item.getTitles().isEmpty()) nameFileTracks(file, *title);
}

void PipelineTagWriter::nameFileTracks(MP4FileRef file, const Title& title) {
    const uint32_t count = MP4GetNumberOfTracks(file, nullptr, 0);
    if (count == 0) return;
    struct FileTrack {
        MP4TrackNumber id;
        QByteArray type;
    };
    QList<FileTrack> tracks;
    for (uint32_t i = 0; i < count && i <= 0xFFFF; ++i) {
        const MP4TrackNumber id = MP4FindTrackId(file, uint16_t(i), nullptr, 0);
        const char* type = MP4GetTrackType(file, id);
        tracks.append({id, QByteArray(type ? type : "")});
    }

    // Subtitles: each subtitle track of the file takes the next included track of the
    // title that is not burned into the picture.
    const Title::SubtitleTrackList subtitles = title.subtitleTracks();
    if (!subtitles.isEmpty()) {
        qsizetype s = 0;
        for (const FileTrack& track : tracks) {
            if (track.type != "subp" && track.type != "sbtl") continue;
            if (s >= subtitles.size()) break;
            while (s < subtitles.size() && (!subtitles[s]->include() || subtitles[s]->burn())) ++s;
            if (s >= subtitles.size()) continue;
            MP4SetTrackLanguage(file, track.id, subtitles[s]->isoName().toLatin1().constData());
            MP4SetTrackName(file, track.id, subtitles[s]->name().toUtf8().constData());
            ++s;
        }
    }

    // Audio: each sound track of the file takes the next included track of the title; a
    // track that the preset made twice names the next file track too.
    const Title::AudioTrackList audio = title.audioTracks();
    if (audio.isEmpty()) return;
    const bool appendChannels = MDB_Defaults::boolValue(MDB_SettingsKeys::AppendAudio);
    const auto name = [&](const FileTrack& fileTrack, const AudioTrack& titleTrack) {
        MP4SetTrackLanguage(file, fileTrack.id, titleTrack.isoName().toLatin1().constData());
        QString text = titleTrack.name();
        if (appendChannels)
            text = QStringLiteral("%1 (%2 ch)").arg(text, MDB_Utility::getNumAudioChannelsInMP4(file, fileTrack.id));
        MP4SetTrackName(file, fileTrack.id, text.toUtf8().constData());
    };
    qsizetype a = 0;
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        if (tracks[i].type != "soun") continue;
        while (a < audio.size() && !audio[a]->include()) ++a;
        if (a >= audio.size()) continue;
        name(tracks[i], *audio[a]);
        if (audio[a]->duplicate() && i + 1 < tracks.size()) name(tracks[++i], *audio[a]);
        ++a;
    }
}
