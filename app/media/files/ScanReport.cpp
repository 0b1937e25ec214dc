/*
 * Builds the transcoder's scan command and turns what the scan printed into titles on a media
 * item. decodeScan picks the source: the JSON title set on standard output, or else the text
 * report on standard error. The JSON reader walks a list of title objects, while the text reader
 * goes line by line and remembers which list it is inside. Both fill a Title with its tracks, hand
 * it to finishTitle, which adds it to the item, and look at combing once the titles are in. A scan
 * that adds no title sets the error status and a warning, and the decoder returns false.
 */
#include "ScanReport.h"

#include "MDI_Media.h"
#include "MediaText.h"
#include "Title.h"

#include "MDB_Defaults.h"
#include "MDB_SettingsKeys.h"
#include "MDB_Utility.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringView>

#include <memory>
#include <optional>
#include <utility>

namespace ScanReport {

QString noTitleWarning(const QString& source) {
    // A path that ends in a slash has an empty file name, as "/media/DISC/" does; the warning then
    // shows the whole path.
    QString name = QFileInfo(source).fileName();
    if (name.isEmpty()) name = source;
    return QStringLiteral(
               "No video title was found in \u201c%1\u201d: the file is damaged, of a kind the "
               "transcoder does not read, or holds no video.")
        .arg(name);
}

namespace {

constexpr Qt::CaseSensitivity caseInsensitive = Qt::CaseInsensitive;

bool chapterMarkersSetting() { return MDB_Defaults::boolValue(MDB_SettingsKeys::ChapterMarkers); }

// Both decoders come here when there is no title to add, just before they return false.
void failNoTitle(MDI_Media& item) {
    item.setStatus(MDI_Media::Error);
    item.setWarnings(noTitleWarning(item.inPath()));
}

// Sets the chapter list (markers on as the user asked, off without chapters), arranges
// the tracks by the user's language and appends the title.
void finishTitle(MDI_Media& item, const std::shared_ptr<Title>& title, const QStringList& chapters) {
    if (!chapters.isEmpty()) {
        title->setChapterMarkers(chapters);
        title->setIncludeMarkers(chapterMarkersSetting());
    } else {
        title->setIncludeMarkers(false);
    }
    // Arranging needs the complete track lists, so the readers add their tracks before finishTitle
    // is called; the item receives the title after it is arranged.
    title->arrangeAudioTracks();
    title->arrangeSubtitleTracks();
    item.AddTitle(title);
}

// A combed main title asks for the decomb and detelecine filters.
void filtersForCombing(MDI_Media& item) {
    // Run this after the titles are added, since the main title is asked of the item. The filters
    // are switched on here but not off, so an uncombed title leaves the item's settings alone.
    if (const auto main = item.getMainTitle(); main && main->combing()) {
        item.setDecomb(true);
        item.setDetelecine(true);
    }
}

// ---- Text report -------------------------------------------------------------------

QStringView trimmedLeft(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    return text.mid(i);
}

// The rest of a line after a label that it starts with (any case), leading blanks
// passed over; nothing when the line does not start with the label.
// A label ending in a letter must not run on into a longer word ("+ titles").
std::optional<QStringView> afterLabel(QStringView line, QLatin1StringView label) {
    if (!line.startsWith(label, caseInsensitive)) return std::nullopt;
    const QStringView rest = line.mid(label.size());
    // With the label "+ title", the line "+ title 1:" leaves "1:", while "+ titles" leaves "s" and
    // is refused. Labels that end in a colon skip this test, so "+ codec:h264" is accepted without
    // a blank.
    if (!rest.isEmpty() && rest.front().isLetter() && QChar(label.back()).isLetter()) return std::nullopt;
    return trimmedLeft(rest);
}

// "+ N" followed by `separator` (a track or chapter line): the number and the rest.
std::optional<std::pair<qint64, QStringView>> itemLine(QStringView line, QChar separator) {
    if (!line.startsWith(QLatin1Char('+'))) return std::nullopt;
    QStringView rest = trimmedLeft(line.mid(1));
    qsizetype digits = 0;
    while (digits < rest.size() && rest[digits].isDigit()) ++digits;
    // A heading such as "+ audio tracks:" has no number and drops out here, which lets
    // decodeScanString read it as the start of another section.
    if (digits == 0) return std::nullopt;
    const qint64 number = MediaText::leadingInteger(rest.left(digits));
    rest = trimmedLeft(rest.mid(digits));
    // With a comma as separator, "+ 2, English" gives 2 and "English", while "+ 2: English" gives
    // nothing.
    if (!rest.startsWith(separator)) return std::nullopt;
    return std::pair{number, trimmedLeft(rest.mid(1))};
}

// The text of `line` from `from` up to `until` (or to the end), and where it stopped.
QStringView upTo(QStringView line, qsizetype from, QStringView until, qsizetype* stop) {
    // A start outside the line is moved to its end, which gives an empty text and a stop at the
    // line's size.
    if (from < 0 || from > line.size()) from = line.size();
    qsizetype at = line.indexOf(until, from, caseInsensitive);
    if (at < 0) at = line.size();
    if (stop) *stop = at;
    return line.mid(from, at - from);
}

// "+ size: 1280x720, pixel aspect: 1/1, display aspect: 1.78, 25.000 fps"
void readSize(QStringView rest, Title& title) {
    // `at` is the position from which the next label is searched. For the sample line it becomes
    // 8, the comma after "1280x720".
    qsizetype at = 0;
    title.setSize(upTo(rest, 0, u",", &at).toString());
    const qsizetype pixel = rest.indexOf(QLatin1StringView("pixel aspect:"), at, caseInsensitive);
    if (pixel >= 0) {
        // 13 is the length of "pixel aspect:", as 15 below is that of "display aspect:"; change
        // the number together with the label.
        const qsizetype from = pixel + 13;
        const QStringView value = trimmedLeft(rest.mid(from));
        title.setPixelAspect(upTo(value, 0, u", ", nullptr).toString());
        // The search for the display aspect goes on behind this label. Without a pixel aspect it
        // starts at the comma after the size instead.
        at = from;
    }
    const qsizetype display = rest.indexOf(QLatin1StringView("display aspect:"), at, caseInsensitive);
    if (display < 0) return;
    const QStringView afterDisplay = trimmedLeft(rest.mid(display + 15));
    qsizetype comma = 0;
    title.setDisplayAspect(upTo(afterDisplay, 0, u", ", &comma).toString());
    // Nothing follows the display aspect, so the frame rate stays unset. Otherwise `comma` is the
    // position of ", " and the rate begins two characters later: in "1.78, 25.000 fps" that is 4
    // and 6.
    if (comma >= afterDisplay.size()) return;
    // The frame rate keeps the blank before "fps", as the report has it.
    const QStringView rate = trimmedLeft(afterDisplay.mid(comma + 2));
    title.setFPS(upTo(rate, 0, u"fps", nullptr).toString());
}

// "English (AC3) (5.1 ch) (iso639-2: eng), 48000Hz, 448000bps" after "+ N,".
std::shared_ptr<AudioTrack> readAudio(qint64 number, QStringView rest) {
    // The groups are told apart by their order, not by their content: codec, channels, language.
    // The sample line gives "English", "AC3", "5.1 ch", "iso639-2" and "eng", then "48000Hz" and
    // "448000bps". A line that stops early returns the track with the fields read so far.
    auto track = std::make_shared<AudioTrack>();
    track->setOrigIndex(number);
    qsizetype open = rest.indexOf(QLatin1Char('('));
    track->setName((open < 0 ? rest : rest.left(open)).trimmed().toString());
    // Each group in parentheses: the text inside and the position after it.
    auto group = [&](qsizetype from, qsizetype* after) -> std::optional<QStringView> {
        const qsizetype o = from < 0 ? -1 : rest.indexOf(QLatin1Char('('), from);
        if (o < 0) return std::nullopt;
        qsizetype c = rest.indexOf(QLatin1Char(')'), o + 1);
        // A group that is not closed runs to the end of the line. The qMin below then keeps the
        // position after it inside the text.
        if (c < 0) c = rest.size();
        *after = qMin(c + 1, rest.size());
        return rest.mid(o + 1, c - o - 1);
    };
    qsizetype after = 0;
    const auto codec = group(0, &after);
    if (!codec) return track;
    track->setCodec(codec->trimmed().toString());
    // `after` goes in by value as the start and comes back through the pointer, so this search
    // begins behind the codec's group.
    const auto channels = group(after, &after);
    if (!channels) return track;
    track->setChannels(channels->trimmed().toString());
    const auto language = group(after, &after);
    if (!language) return track;
    const qsizetype colon = language->indexOf(QLatin1Char(':'));
    track->setIsoType((colon < 0 ? *language : language->left(colon)).trimmed().toString());
    if (colon >= 0) track->setIsoName(language->mid(colon + 1).trimmed().toString());
    // ", 48000Hz, 448000bps" may follow.
    QStringView tail = trimmedLeft(rest.mid(after));
    if (tail.isEmpty()) return track;
    // Drops the one character after the language group, the comma in ", 48000Hz". Without this the
    // next search would stop at that comma and the frequency would be empty.
    tail = tail.mid(1);
    const qsizetype comma = tail.indexOf(QLatin1Char(','));
    track->setFreq((comma < 0 ? tail : tail.left(comma)).trimmed().toString());
    if (comma >= 0) track->setBps(tail.mid(comma + 1).trimmed().toString());
    return track;
}

// "English (iso639-2: eng) (Text)(SSA)" after "+ N,".
std::shared_ptr<SubtitleTrack> readSubtitle(qint64 number, QStringView rest) {
    auto track = std::make_shared<SubtitleTrack>();
    track->setOrigIndex(number);
    // The name ends at the language group and not at the first parenthesis, so "English (SDH)
    // (iso639-2: eng)" keeps the name "English (SDH)".
    const qsizetype iso = rest.indexOf(QLatin1StringView("(iso639-"), 0, caseInsensitive);
    if (iso < 0) {
        track->setName(rest.trimmed().toString());
        return track;
    }
    track->setName(rest.left(iso).trimmed().toString());
    qsizetype colon = rest.indexOf(QLatin1Char(':'), iso);
    // A missing colon or closing parenthesis is taken to stand at the end of the text, so the
    // fields after it come out empty. The sample line gives "iso639-2", "eng" and the type
    // "(Text)(SSA)".
    if (colon < 0) colon = rest.size();
    track->setIsoType(rest.mid(iso + 1, colon - iso - 1).trimmed().toString());
    qsizetype close = rest.indexOf(QLatin1Char(')'), colon);
    if (close < 0) close = rest.size();
    track->setIsoName(rest.mid(colon + 1, close - colon - 1).trimmed().toString());
    track->setType(rest.mid(qMin(close + 1, rest.size())).trimmed().toString());
    return track;
}

// ---- JSON title set ----------------------------------------------------------------

// The text of the JSON object that starts at `from` (its braces balanced, braces in
// strings not counted); none when it does not close.
std::optional<QStringView> jsonObjectAt(QStringView text, qsizetype from) {
    qsizetype depth = 0;
    // Inside a string a backslash makes the next character plain, so an escaped quote does not end
    // the string and a brace after it is still not counted.
    bool inString = false, escaped = false;
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == QLatin1Char('\\'))
                escaped = true;
            else if (c == QLatin1Char('"'))
                inString = false;
        } else if (c == QLatin1Char('"')) {
            inString = true;
        } else if (c == QLatin1Char('{')) {
            ++depth;
        } else if (c == QLatin1Char('}')) {
            // The brace that brings the depth back to 0 closes the first one, and output behind it
            // is left out: {"a":"}"} followed by a log line gives just {"a":"}"}.
            if (--depth == 0) return text.mid(from, i - from + 1);
        }
    }
    // The text ended with a brace or a string still open, as when the output was cut short.
    return std::nullopt;
}

qint64 integer(const QJsonValue& value) {
    // A missing value, or one that is not a number, reads as 0, and the callers rely on this to
    // recognise absent fields.
    const double d = value.toDouble();
    // Written as a negation because NaN fails both comparisons. The limit lies below the largest
    // qint64, about 9.22e18, since converting a double outside the range is undefined; a fraction
    // is cut towards zero.
    if (!(d > -9.0e18 && d < 9.0e18)) return 0;  // NaN, infinities and numbers out of range
    return qint64(d);
}

// "Greek, Modern (1453-)" reads "Greek"; "Spanish; Castilian" reads "Spanish".
QString shortLanguageName(const QString& name) {
    static const QRegularExpression cut(QStringLiteral("[;,(]"));
    // A name that begins with one of the cut characters comes out empty, which is why trackName
    // tests the result before using it.
    const qsizetype at = name.indexOf(cut);
    return (at < 0 ? name : name.left(at)).trimmed();
}

// The English name of an ISO 639-2 code (B or T form), as an English-language report
// names a track; else the transcoder's own (often native) name without its bracketed
// source note ("English [UTF-8]").
QString trackName(const QString& code, const QString& reported) {
    // The table is asked with the code in lower case, so "ENG" and "eng" find the same name.
    if (const auto name = MDB_Utility::iso639_2().objectForKey(code.toLower())) {
        const QString shortName = shortLanguageName(*name);
        if (!shortName.isEmpty()) return shortName;
    }
    static const QRegularExpression note(QStringLiteral("\\s*\\[[^\\]]*\\]\\s*$"));
    return QString(reported).remove(note).trimmed();
}

QString languageCode(const QJsonObject& track) {
    const QString code = track.value(QLatin1String("LanguageCode")).toString().trimmed();
    // "und" is the ISO 639-2 code for an undetermined language, so the track has a code even when
    // the report gives none.
    return code.isEmpty() ? QStringLiteral("und") : code;
}

std::shared_ptr<AudioTrack> jsonAudio(const QJsonObject& object, qint64 position) {
    auto track = std::make_shared<AudioTrack>();
    const qint64 number = integer(object.value(QLatin1String("TrackNumber")));
    // A missing track number reads as 0; the track's place in the list, counted from 1, is used
    // instead.
    track->setOrigIndex(number > 0 ? number : position);
    const QString code = languageCode(object);
    track->setName(trackName(code, object.value(QLatin1String("Language")).toString()));
    track->setCodec(object.value(QLatin1String("CodecName")).toString());
    track->setChannels(object.value(QLatin1String("ChannelLayoutName")).toString());
    track->setIsoType(QStringLiteral("iso639-2"));
    track->setIsoName(code);
    const qint64 rate = integer(object.value(QLatin1String("SampleRate")));
    // Written in the form that the text report uses, such as "48000Hz", so a track reads alike
    // from either source. An unknown rate leaves the field unset.
    if (rate > 0) track->setFreq(QStringLiteral("%1Hz").arg(rate));
    // The transcoder reports 1 for a bit rate it does not know.
    const qint64 bitRate = integer(object.value(QLatin1String("BitRate")));
    if (bitRate > 1) track->setBps(QStringLiteral("%1bps").arg(bitRate));
    return track;
}

std::shared_ptr<SubtitleTrack> jsonSubtitle(const QJsonObject& object, qint64 position) {
    auto track = std::make_shared<SubtitleTrack>();
    const qint64 number = integer(object.value(QLatin1String("TrackNumber")));
    // The same fallback as for audio, with a count of the subtitles' own.
    track->setOrigIndex(number > 0 ? number : position);
    const QString code = languageCode(object);
    track->setName(trackName(code, object.value(QLatin1String("Language")).toString()));
    track->setIsoType(QStringLiteral("iso639-2"));
    track->setIsoName(code);
    // The type reads as a text report's does: "(Text)(UTF-8)", "(Bitmap)(VOBSUB)".
    const bool text =
        object.value(QLatin1String("Format")).toString().compare(QLatin1String("text"), caseInsensitive) == 0;
    // A format other than "text" counts as a bitmap, and so does a missing one. Without a source
    // name the type is this one group.
    QString type = text ? QStringLiteral("(Text)") : QStringLiteral("(Bitmap)");
    const QString source = object.value(QLatin1String("SourceName")).toString();
    if (!source.isEmpty()) type += QLatin1Char('(') + source + QLatin1Char(')');
    track->setType(type);
    return track;
}

QString twoDigits(qint64 n) {
    // Two digits are a minimum, not a limit: 7 gives "07" and 123 gives "123". A negative number
    // gives "00".
    return QStringLiteral("%1").arg(qBound(qint64(0), n, qint64(999999)), 2, 10, QLatin1Char('0'));
}

// The chapter names go out through `chapters`, not into the title, because finishTitle decides
// from them whether markers are on.
std::shared_ptr<Title> jsonTitle(const QJsonObject& object, QStringList* chapters) {
    auto title = std::make_shared<Title>();
    title->setID(integer(object.value(QLatin1String("Index"))));
    const qint64 type = integer(object.value(QLatin1String("Type")));
    const QString path = object.value(QLatin1String("Path")).toString();
    // Files and streams (types 2 and 3) have a stream path; disc titles do not.
    if ((type == 2 || type == 3) && !path.isEmpty()) {
        title->setStream(path);
        title->setIsStreaming(true);
    }
    title->setCodec(object.value(QLatin1String("VideoCodec")).toString());
    title->setContainer(object.value(QLatin1String("Container")).toString());

    const QJsonObject duration = object.value(QLatin1String("Duration")).toObject();
    // Without a duration object the three parts read as 0 and the text is "00:00:00".
    title->setDuration(twoDigits(integer(duration.value(QLatin1String("Hours")))) + QLatin1Char(':') +
                       twoDigits(integer(duration.value(QLatin1String("Minutes")))) + QLatin1Char(':') +
                       twoDigits(integer(duration.value(QLatin1String("Seconds")))));

    const QJsonObject geometry = object.value(QLatin1String("Geometry")).toObject();
    const qint64 width = integer(geometry.value(QLatin1String("Width")));
    const qint64 height = integer(geometry.value(QLatin1String("Height")));
    // Missing dimensions give "0x0" here, and a missing pixel aspect gives "0/0" below.
    title->setSize(QStringLiteral("%1x%2").arg(width).arg(height));
    const QJsonObject par = geometry.value(QLatin1String("PAR")).toObject();
    const qint64 parNum = integer(par.value(QLatin1String("Num")));
    const qint64 parDen = integer(par.value(QLatin1String("Den")));
    title->setPixelAspect(QStringLiteral("%1/%2").arg(parNum).arg(parDen));
    // The display aspect is the picture's shape after its pixels are stretched: 720x576 with 16/15
    // gives 11520 / 8640, so "1.33". The test keeps zero out of the divisor and leaves the aspect
    // unset when a part is missing; doubles keep the products from overflowing.
    if (width > 0 && height > 0 && parNum > 0 && parDen > 0)
        title->setDisplayAspect(
            QString::number(double(width) * double(parNum) / (double(height) * double(parDen)), 'f', 2));
    const QJsonObject rate = object.value(QLatin1String("FrameRate")).toObject();
    const qint64 rateNum = integer(rate.value(QLatin1String("Num")));
    const qint64 rateDen = integer(rate.value(QLatin1String("Den")));
    // Three decimals, so 30000/1001 reads "29.970". A rate without a usable denominator stays
    // unset.
    if (rateNum > 0 && rateDen > 0) title->setFPS(QString::number(double(rateNum) / double(rateDen), 'f', 3));
    title->setCombing(object.value(QLatin1String("InterlaceDetected")).toBool());

    // A chapter without a name still adds an empty entry, so the list's length stays equal to the
    // number of chapters and the later names keep their places.
    for (const QJsonValue& chapter : object.value(QLatin1String("ChapterList")).toArray())
        chapters->append(chapter.toObject().value(QLatin1String("Name")).toString());
    // Raised just for entries that are objects, so a stray value in the list does not use up a
    // number.
    qint64 position = 0;
    for (const QJsonValue& audio : object.value(QLatin1String("AudioList")).toArray())
        if (audio.isObject()) title->addAudioTrack(jsonAudio(audio.toObject(), ++position));
    // Subtitles are numbered from 1 again, apart from the audio tracks.
    position = 0;
    for (const QJsonValue& subtitle : object.value(QLatin1String("SubtitleList")).toArray())
        if (subtitle.isObject()) title->addSubtitleTrack(jsonSubtitle(subtitle.toObject(), ++position));
    return title;
}

}  // namespace

QStringList scanArguments(const QString& source, qint64 title) {
    // Title 0 asks for all titles and is a scan in itself, while a single title's number would
    // start an encode, hence the --scan below. So 3 gives "-t 3 --scan --json" after the source,
    // and 0 or a negative number gives "-t 0 --json".
    QStringList arguments{QStringLiteral("-i"), source, QStringLiteral("-t"), QString::number(qMax<qint64>(0, title))};
    if (title > 0) arguments << QStringLiteral("--scan");
    arguments << QStringLiteral("--json");
    return arguments;
}

bool decodeScan(const QString& standardOutput, const QString& standardError, MDI_Media& item) {
    // The sentence on standard error outweighs a title set on standard output: the scan then goes
    // to decodeScanString, which finds the same sentence and fails. Output without the marker
    // takes that route too.
    if (standardOutput.contains(QLatin1String("JSON Title Set:")) &&
        !standardError.contains(QLatin1String("No title found."), caseInsensitive))
        return decodeJsonScan(standardOutput, item);
    return decodeScanString(standardError, item);
}

bool decodeJsonScan(const QString& standardOutput, MDI_Media& item) {
    const QStringView out(standardOutput);
    const QLatin1StringView marker("JSON Title Set:");
    const qsizetype at = out.indexOf(marker);
    // The search starts behind the marker, so braces printed before it are passed over. A missing
    // marker, an object that does not close and text that does not parse all lead to an empty
    // title list, and so to the one failure below.
    const qsizetype brace = at < 0 ? -1 : out.indexOf(QLatin1Char('{'), at + marker.size());
    const std::optional<QStringView> text = brace < 0 ? std::nullopt : jsonObjectAt(out, brace);
    const QJsonDocument document = text ? QJsonDocument::fromJson(text->toUtf8()) : QJsonDocument();
    const QJsonArray titles = document.object().value(QLatin1String("TitleList")).toArray();

    bool first = true;
    int added = 0;
    for (const QJsonValue& value : titles) {
        if (!value.isObject()) continue;
        const QJsonObject object = value.toObject();
        if (first) {
            const qint64 type = integer(object.value(QLatin1String("Type")));
            // The numbers agree with those decodeScanString sets: 2 for a DVD, 3 for a BD and 1
            // for other sources. The first title object decides for the whole item.
            item.setSourceType(type == 0 ? 2 : type == 1 ? 3 : 1);
            first = false;
        }
        QStringList chapters;
        const auto title = jsonTitle(object, &chapters);
        finishTitle(item, title, chapters);
        ++added;
    }
    // Reached with an empty list as well as with one that holds no objects.
    if (added == 0) {
        failNoTitle(item);
        return false;
    }
    filtersForCombing(item);
    return true;
}

bool decodeScanString(const QString& report, MDI_Media& item) {
    if (report.contains(QLatin1String("libdvdnav: DVD disk reports"), caseInsensitive))
        item.setSourceType(2);
    else if (report.contains(QLatin1String("scan: BD has"), caseInsensitive))
        item.setSourceType(3);
    else
        item.setSourceType(1);
    // Tested after the source type is set, so an item whose scan failed still has its source type.
    if (report.contains(QLatin1String("No title found."), caseInsensitive)) {
        failNoTitle(item);
        return false;
    }

    // Audio and subtitle lines both look like "+ 1, English ...", so the heading read last decides
    // what a numbered line means.
    enum class Section { None, Chapters, Audio, Subtitles };
    Section section = Section::None;
    std::shared_ptr<Title> title;
    QStringList chapters;
    int added = 0;
    // Closes the title being read, if there is one. Since it clears the title, calling it at the
    // next title, at the exit line and again at the end adds no title twice. The chapters are
    // cleared too, or they would run on into the next title.
    auto finish = [&] {
        if (!title) return;
        finishTitle(item, title, chapters);
        ++added;
        title.reset();
        chapters.clear();
        section = Section::None;
    };

    // Carriage returns count as line ends too, which separates text that overwrote its own line;
    // the empty parts that "\r\n" produces are skipped.
    static const QRegularExpression lineEnd(QStringLiteral("[\r\n]"));
    const QStringList lines = report.split(lineEnd, Qt::SkipEmptyParts);
    for (const QString& raw : lines) {
        // The indentation is dropped, so nesting is known from the headings alone.
        const QStringView line = trimmedLeft(raw);
        if (line.isEmpty()) continue;
        if (const auto rest = afterLabel(line, QLatin1StringView("+ title"))) {
            // The report has no mark for the end of a title: the next title's line closes the one
            // before.
            finish();
            title = std::make_shared<Title>();
            title->setID(MediaText::leadingInteger(*rest));
            continue;
        }
        if (line.startsWith(QLatin1StringView("HandBrake has exited."), caseInsensitive)) {
            // After this line no title is open, so what follows is ignored until another title
            // line comes.
            finish();
            continue;
        }
        // Log lines ahead of the first title end here, and the code below can use `title` without
        // a test.
        if (!title) continue;
        if (line.startsWith(QLatin1StringView("+ combing detected"), caseInsensitive)) {
            title->setCombing(true);
            section = Section::None;
            continue;
        }
        // Inside a list, a line that fits the list's form is taken and the loop goes on. One that
        // does not fit falls through to the tests below, where it may be a log line or the next
        // heading.
        if (section == Section::Chapters) {
            if (const auto chapter = itemLine(line, QLatin1Char(':'))) {
                chapters.append(chapter->second.toString());
                continue;
            }
        } else if (section == Section::Audio) {
            if (const auto track = itemLine(line, QLatin1Char(','))) {
                title->addAudioTrack(readAudio(track->first, track->second));
                continue;
            }
        } else if (section == Section::Subtitles) {
            if (const auto track = itemLine(line, QLatin1Char(','))) {
                title->addSubtitleTrack(readSubtitle(track->first, track->second));
                continue;
            }
        }
        if (!line.startsWith(QLatin1Char('+'))) continue;  // a log line among the report's
        // A line with a plus sign that is no item of the current list ends that list, even when
        // its label is unknown. The three list headings below open a new one.
        section = Section::None;
        if (const auto rest = afterLabel(line, QLatin1StringView("+ stream:"))) {
            title->setStream(rest->toString());
            title->setIsStreaming(true);
        } else if (const auto codec = afterLabel(line, QLatin1StringView("+ codec:"))) {
            title->setCodec(codec->toString());
        } else if (const auto container = afterLabel(line, QLatin1StringView("+ container:"))) {
            title->setContainer(container->toString());
        } else if (const auto duration = afterLabel(line, QLatin1StringView("+ duration:"))) {
            title->setDuration(duration->toString());
        } else if (const auto size = afterLabel(line, QLatin1StringView("+ size:"))) {
            readSize(*size, *title);
        } else if (afterLabel(line, QLatin1StringView("+ chapters:"))) {
            section = Section::Chapters;
        } else if (afterLabel(line, QLatin1StringView("+ audio tracks:"))) {
            section = Section::Audio;
        } else if (afterLabel(line, QLatin1StringView("+ subtitle tracks:"))) {
            section = Section::Subtitles;
        }
    }
    // The report may stop without the exit line; the last title is still open then and would be
    // lost.
    finish();

    if (added == 0) {
        failNoTitle(item);
        return false;
    }
    // Waits until the last title is added, because the choice of main title belongs to the item.
    filtersForCombing(item);
    return true;
}

}  // namespace ScanReport
