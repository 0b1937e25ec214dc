// The transcoder's command line of a media item: its main title, tracks and filters
// with the device preset's argument templates, and the chapter-marker file the
// transcoder reads.
#include "MDI_Media.h"

#include "MDB_Defaults.h"
#include "MDB_Devices.h"
#include "MDB_SettingsKeys.h"

#include <QSaveFile>

namespace {

// Accepts what toLongLong parses: a sign and blanks around the digits pass, while an empty word or
// one with other characters does not.
bool isNumber(const QString& word) {
    bool ok = false;
    word.toLongLong(&ok);
    return ok;
}

// The transcoder takes the track of "--subtitle-burned" and "--subtitle-default" only
// joined to the option by "="; a separate word would be read as a stray argument and
// the option would fall back to its default track.
QStringList joinSubtitleValues(const QStringList& words) {
    QStringList result;
    // Example: "--subtitle-burn", "3" becomes the single word "--subtitle-burned=3". An option
    // that is last, or is followed by something other than a number, goes through unchanged.
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        const bool burn = word == QLatin1String("--subtitle-burn") || word == QLatin1String("--subtitle-burned");
        const bool byDefault = word == QLatin1String("--subtitle-default");
        if ((burn || byDefault) && i + 1 < words.size() && isNumber(words.at(i + 1))) {
            // The number check tolerates surrounding blanks, so they are trimmed here to keep them
            // out of the joined word.
            result.append((burn ? QStringLiteral("--subtitle-burned=") : QStringLiteral("--subtitle-default=")) +
                          words.at(i + 1).trimmed());
            // The number is now part of the joined word; without this step it would also be
            // appended on its own.
            ++i;
        } else {
            result.append(word);
        }
    }
    return result;
}

}  // namespace

QString MDI_Media::markerPath(const QString& outPath) {
    return replaceM4vSuffix(outPath, QStringLiteral(".markers.csv"));
}

QStringList MDI_Media::getCmdArgs(const QString& device, bool passThru, const QString& process,
                                  const QString& outPath) {
    // The helpers called below each fetch the main title again, so the title choice must stay the
    // same until this method returns.
    const auto title = getMainTitle();
    if (!title) return {};
    const QString video = passThru
                              ? MDB_Devices::videoPassThruCmdArgs(device)
                              : MDB_Devices::videoCmdArgs(
                                    device, MDB_Defaults::boolValue(MDB_SettingsKeys::NativeFramerate), title->size());
    // Keeps the video string as the device gave it, before the unsupported options are taken out
    // of the words.
    setCmdArgs(video);
    QStringList videoWords = video.split(QLatin1Char(' '));
    MDB_Devices::removeUnsupportedArgs(videoWords);

    QStringList arguments{process,
                          QStringLiteral("--input"),
                          inPath(),
                          QStringLiteral("--output"),
                          outPath,
                          QStringLiteral("--title"),
                          QString::number(title->ID())};
    // This call also writes the marker file, and the audio call below sets flags on the tracks, so
    // building the list has side effects even if no transcode follows.
    const QStringList chapters = getChapterMarkerCmdArgs(device, outPath);
    QStringList audio = getAudioCmdArgs(device);
    MDB_Devices::removeUnsupportedArgs(audio);
    const QStringList subtitles = getSubtitleCmdArgs(device);
    const QStringList filters = getFilterCmdArgs();
    return arguments + videoWords + chapters + audio + subtitles + filters;
}

QStringList MDI_Media::getChapterMarkerCmdArgs(const QString& /*device*/, const QString& outPath) {
    const QStringList off{QStringLiteral("--no-markers")};
    const auto title = getMainTitle();
    if (!title || !title->includeMarkers()) return off;

    QString text;
    qint64 number = 0;
    for (QString name : title->chapterMarkers()) {
        // One line per chapter: a line end inside a name would start a false chapter.
        name.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        // The comma separates number and name. A second chapter called "Dawn, Part 1" gives the
        // line "2,Dawn\, Part 1".
        name.replace(QLatin1Char(','), QLatin1String("\\,"));
        // The name is filled in last, so a "%1" inside it stays plain text.
        text += QStringLiteral("%1,%2\n").arg(++number).arg(name);
    }
    const QString path = markerPath(outPath);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return off;
    const QByteArray bytes = text.toUtf8();
    // Returning before a successful commit drops the temporary data and leaves an earlier marker
    // file as it was.
    if (file.write(bytes) != bytes.size() || !file.commit()) return off;
    return {QStringLiteral("--markers=") + path};
}

QStringList MDI_Media::getAudioCmdArgs(const QString& device) {
    const auto title = getMainTitle();
    if (!title) return {};
    const Title::AudioTrackList tracks = title->audioTracks();
    QList<int> numbers;
    // Holds included tracks only, with indexes clamped to the range of int, so positions here
    // differ from positions in the track list.
    for (const auto& track : tracks)
        if (track->include()) numbers.append(int(qBound(qint64(0), track->origIndex(), qint64(0x7fffffff))));
    QList<bool> duplicates(numbers.size(), false);
    const QStringList words = MDB_Devices::audioCmdArgs(device, numbers, &duplicates);
    // Counts included tracks, matching the order of `numbers`. With the first and third of three
    // tracks included, duplicates[1] belongs to the third.
    qsizetype next = 0;
    for (const auto& track : tracks) {
        if (track->include()) {
            track->setDuplicate(next < duplicates.size() && duplicates.at(next));
            ++next;
        } else {
            track->setDuplicate(false);
        }
    }
    return words;
}

QStringList MDI_Media::getSubtitleCmdArgs(const QString& /*device*/) {
    const auto title = getMainTitle();
    if (!title) return {};
    // -1 means no burning and 0 the foreign-audio search; an included track marked to burn
    // replaces either with its number, the last such track winning.
    qint64 burn = searchForeign() ? 0 : -1;
    // 0 means a native track is wanted but not found yet, -1 that none is wanted. With the setting
    // on and tracks 2 (native), 3 (burn) and 4 (native), the result is default 2 and burn 3.
    qint64 byDefault = MDB_Defaults::boolValue(MDB_SettingsKeys::DefaultNative) ? 0 : -1;
    QList<int> numbers;
    for (const auto& track : title->subtitleTracks()) {
        if (!track->include()) continue;
        const int number = int(qBound(qint64(0), track->origIndex(), qint64(0x7fffffff)));
        numbers.append(number);
        if (track->burn())
            burn = number;
        else if (track->native() && byDefault == 0)
            byDefault = number;
    }
    // Without included tracks, only the foreign-audio search still needs subtitle words.
    if (numbers.isEmpty() && burn != 0) return {};
    return joinSubtitleValues(MDB_Devices::subtitleCmdArgs(numbers, burn, byDefault));
}

// The flags are independent: all four give "-5 -8 -9 -7" as separate words, and none gives an
// empty list that adds nothing to the command line.
QStringList MDI_Media::getFilterCmdArgs() const {
    QStringList words;
    if (decomb()) words << QStringLiteral("-5");
    if (denoise()) words << QStringLiteral("-8");
    if (detelecine()) words << QStringLiteral("-9");
    if (deblock()) words << QStringLiteral("-7");
    return words;
}
