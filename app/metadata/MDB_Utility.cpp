/*
 * Collects the helpers around metadata look-ups: it makes searchable titles out of file names,
 * builds language and region tables, judges picture sizes, loads and copies artwork, and reads
 * channel counts from MP4 tracks. The tables build on one another, from the ISO-639 resource to
 * the common languages and on to the regions; each is made on its first use and kept for the rest
 * of the run. The functions that copy artwork share one path: a name is checked, looked up in the
 * temporary folder, and written only when no such file is there.
 */
#include "MDB_Utility.h"

#include "MDB_Defaults.h"
#include "MDB_Log.h"
#include "MDB_Resources.h"
#include "MDB_SettingsKeys.h"
#include "MDB_WebRequest.h"
#include "PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <memory>

namespace MDB_Utility {
namespace {

// Symbols in the Unicode sense, such as "+", "=", "|" or "$". Hyphens, dots, underscores and
// brackets are punctuation and do not count.
bool isSymbol(QChar c) { return c.isSymbol(); }
bool isBlank(QChar c) { return c.isSpace(); }

// Cuts characters that pass the test from both ends and leaves those inside alone. A text made up
// of nothing else becomes empty.
QString trimmed(QString text, bool (*test)(QChar)) {
    qsizetype start = 0, end = text.size();
    while (start < end && test(text.at(start))) ++start;
    while (end > start && test(text.at(end - 1))) --end;
    return text.mid(start, end - start);
}

// Words are delimited by white space only, so "Show+Name" is one word.
QString capitalizedWords(const QString& text) {
    // Lowering everything first turns "HARBOUR" into "Harbour". The first character after a blank
    // uses up the word start even when it has no capital form, so "2nd" stays "2nd".
    QString result = text.toLower();
    bool wordStart = true;
    for (QChar& c : result) {
        if (c.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            c = c.toUpper();
            wordStart = false;
        }
    }
    return result;
}

// Digits of other scripts also pass isDigit, hence the test for ASCII. At most 18 digits are read,
// since any number of that length fits into 64 bits and the conversion cannot overflow.
qint64 leadingNumber(const QString& text) {
    qsizetype n = 0;
    while (n < text.size() && text.at(n).isDigit() && text.at(n).unicode() < 128) ++n;
    return n == 0 ? 0 : text.left(qMin<qsizetype>(n, 18)).toLongLong();
}

// Width and height of a size text "WxH"; parts without leading digits read as 0.
std::pair<qint64, qint64> pictureSize(const QString& size) {
    const qsizetype x = size.indexOf(QLatin1Char('x'));
    // A text without an "x" is a width alone: "1080" gives 1080 and 0.
    if (x < 0) return {leadingNumber(size), 0};
    return {leadingNumber(size.left(x)), leadingNumber(size.mid(x + 1))};
}

// Reads the resource anew on every call; the functions that use it keep their results in statics.
QVariantMap iso639List() {
    return PropertyList::readDictionary(
        MDB_Resources::pathForResource(QStringLiteral("ISO-639"), QStringLiteral("plist")));
}

QStringList stringList(const QVariant& value) {
    QStringList list;
    for (const QVariant& item : value.toList()) list.append(item.toString());
    return list;
}

// Accepts a single path component and nothing else. A NUL character is refused because system
// calls would end the path there.
bool isSafeName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// A file name for the temporary folder, refusing names that would leave it or name it.
std::optional<QString> temporaryFile(const QString& name) {
    if (!isSafeName(name)) return std::nullopt;
    const QString folder = temporaryDirectory();
    // The folder has to exist already; it is not created here.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return std::nullopt;
    return QDir(folder).filePath(name);
}

}  // namespace

QSizeF imageSize(const QImage& image) {
    if (image.isNull()) return {0, 0};
    return QSizeF(image.width(), image.height());
}

// Cuts the name at the first sign of something that is not title, then cleans what is left.
// "the.harbour.s02e03.mkv" is cut before "s02", which leaves "the.harbour."; the dots become
// blanks, the ends are trimmed, and the result is "The Harbour".
QString ExtractName(const QString& name) {
    // 1. Everything before the first symbol.
    QString candidate = name;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (isSymbol(name.at(i))) {
            candidate = name.left(i);
            break;
        }
    }
    // 2. A season or episode marker, searched in the whole name, may sit inside a word.
    static const QRegularExpression marker(QStringLiteral("s\\d+|e\\d+"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = marker.match(name);
    // Replaces the cut of the first step even when the symbol came earlier: "a+b s01e02" is taken
    // up to the marker, not up to the "+".
    if (m.hasMatch()) candidate = name.left(m.capturedStart());
    // 3. A number: a year or resolution (three or more digits) is cut off; a short number
    // stays when it stands apart (a sequel's number), else it is cut off too.
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    const QRegularExpressionMatch d = digits.match(candidate);
    // A number at the very start is kept, since cutting there would leave nothing of a title like
    // "300". The test also guarantees that there is a character before the number to look at.
    if (d.hasMatch() && d.capturedStart() > 0) {
        const qsizetype start = d.capturedStart();
        const QChar before = candidate.at(start - 1);
        // Only the first number counts. "Rocky.2.1979" has a "2" after a dot and is cut behind it,
        // giving "Rocky 2"; "Harbour.1979" is cut before the year; "Harbour2" loses its digit
        // because a letter stands before it.
        if (d.capturedLength() >= 3)
            candidate.truncate(start);
        else if (before.isSpace() || before == QLatin1Char('.') || before == QLatin1Char('_'))
            candidate.truncate(d.capturedEnd());
        else
            candidate.truncate(start);
    }
    // 4 and 5.
    candidate.replace(QLatin1Char('.'), QLatin1Char(' ')).replace(QLatin1Char('_'), QLatin1Char(' '));
    candidate = trimmed(candidate, isBlank);
    candidate = trimmed(candidate, [](QChar c) { return c.isPunct(); });
    candidate = trimmed(candidate, isSymbol);
    return capitalizedStringWithRomanNumerals(candidate);
}

// Capitalising first leaves "rocky ii" as "Rocky Ii", which the loop then turns into "Rocky II".
// The first word of the text is not examined, and numerals above XX stay as ordinary words.
QString capitalizedStringWithRomanNumerals(const QString& text) {
    static const std::array<QString, 20> numerals{"I",    "II",  "III",  "IV",    "V",   "VI",   "VII",
                                                  "VIII", "IX",  "X",    "XI",    "XII", "XIII", "XIV",
                                                  "XV",   "XVI", "XVII", "XVIII", "XIX", "XX"};
    QString result = capitalizedWords(text);
    // A word after a blank that is a numeral as a whole ("Viii," or "Xx") goes into
    // capitals; a word that merely begins with such letters ("Video", "Ivan") stays.
    for (qsizetype at = 1; at < result.size(); ++at) {
        if (!result.at(at - 1).isSpace() || !result.at(at).isLetter()) continue;
        qsizetype end = at;
        while (end < result.size() && result.at(end).isLetter()) ++end;
        const QString word = result.mid(at, end - at).toUpper();
        // The numeral has as many letters as the word it replaces, so the end found before stays
        // right.
        if (std::find(numerals.cbegin(), numerals.cend(), word) != numerals.cend()) result.replace(at, end - at, word);
        at = end;
    }
    return result;
}

QString assignSortName(const QString& title) {
    // The blank belongs to the prefix, so "Theatre" is left alone. "The Harbour" becomes "Harbour,
    // The"; the article is added in this fixed spelling however it was written.
    if (title.startsWith(QLatin1String("the "), Qt::CaseInsensitive)) return title.mid(4) + QStringLiteral(", The");
    if (title.startsWith(QLatin1String("a "), Qt::CaseInsensitive)) return title.mid(2) + QStringLiteral(", A");
    return title;
}

// This and the next function cut at fixed places and so need a two-letter language and one
// separator: "en-US" gives "en" and "US". A bare "en" gives an empty country.
QString languageCode(const QString& languageRegion) { return languageRegion.left(2); }
QString countryCode(const QString& languageRegion) { return languageRegion.mid(3); }

std::optional<QUrl> iTunesPath() {
    const QString library = QDir::homePath() + QStringLiteral("/Music/iTunes/iTunes Music Library.xml");
    const QVariantMap root = PropertyList::readDictionary(library);
    // The entry is the text of an address and not a plain path, hence the conversion to a URL. A
    // library without it gives nothing.
    const QString folder = root.value(QStringLiteral("Music Folder")).toString();
    if (folder.isEmpty()) return std::nullopt;
    const QUrl url(folder);
    return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
}

OrderedDictionary<QString, QString> sortedCodeTable(const QVariantMap& codes) {
    // A QVariantMap already walks its keys in ascending text order.
    QList<QString> keys, names;
    for (auto it = codes.cbegin(); it != codes.cend(); ++it) {
        keys.append(it.key());
        names.append(it.value().toString());
    }
    // The constructor takes the values before the keys and pairs them by position, so both lists
    // must be filled in step.
    return OrderedDictionary<QString, QString>(names, keys);
}

const OrderedDictionary<QString, QString>& iso639_1() {
    // Whatever the first call reads stays for the rest of the run, an empty table included. The
    // same holds for the tables below.
    static const auto table = sortedCodeTable(iso639List().value(QStringLiteral("ISO-639-1")).toMap());
    return table;
}

const OrderedDictionary<QString, QString>& iso639_2() {
    static const auto table = sortedCodeTable(iso639List().value(QStringLiteral("ISO-639-2")).toMap());
    return table;
}

const QStringList& commonISO639_1() {
    static const QStringList list = stringList(iso639List().value(QStringLiteral("ISO-639-1 Common")));
    return list;
}

const QStringList& commonISO639_2() {
    static const QStringList list = stringList(iso639List().value(QStringLiteral("ISO-639-2 Common")));
    return list;
}

// Keeps the order of the common list, not that of the table. The first two characters of an entry
// are its code. A code missing from the table is logged and skipped, and of entries with the same
// code the first one counts.
OrderedDictionary<QString, QString> commonLanguages(const OrderedDictionary<QString, QString>& table,
                                                    const QStringList& common) {
    MutableOrderedDictionary<QString, QString> result;
    for (const QString& entry : common) {
        const QString code = entry.left(2);
        const std::optional<QString> name = table.objectForKey(code);
        if (!name) {
            qCWarning(lcMetadata).noquote() << QStringLiteral("Language %1 not supported.").arg(code);
            continue;
        }
        if (!result.contains(code)) result.setObject(*name, code);
    }
    return OrderedDictionary<QString, QString>::fromDictionary(result);
}

const OrderedDictionary<QString, QString>& iso639_1Languages() {
    static const auto table = commonLanguages(iso639_1(), commonISO639_1());
    return table;
}

QStringList languages() {
    QList<QString> names = iso639_1Languages().allValues();
    // The comparison ignores case but goes by character code and not by the rules of a language,
    // so a name that begins with "É" comes after those with "Z".
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

SortedDictionary<QString, QString> languageRegionsFrom(const QStringList& identifiers,
                                                       const OrderedDictionary<QString, QString>& languages,
                                                       const std::function<QString(const QString&)>& displayName) {
    MutableSortedDictionary<QString, QString> result;
    for (const QString& identifier : identifiers) {
        // Lets through the form "en_US" alone, which languageCode() and countryCode() can take
        // apart. Identifiers with a script such as "zh_Hans_CN" and three-letter languages such as
        // "fil_PH" are dropped.
        if (identifier.size() != 5 || !identifier.contains(QLatin1Char('_'))) continue;
        for (const QString& code : languages) {
            if (!identifier.contains(code)) continue;
            QString key = identifier;
            // The keys get the hyphen that the look-ups expect in a language and region: "en_US"
            // is stored as "en-US".
            key.replace(QLatin1Char('_'), QLatin1Char('-'));
            if (!result.contains(key)) result.setObject(displayName(identifier), key);
        }
    }
    return SortedDictionary<QString, QString>::fromDictionary(result);
}

const SortedDictionary<QString, QString>& languageRegions() {
    static const auto table = [] {
        // Identifiers in the platform's form: language, the script where the language is
        // written in several (at least two scripts, each in at least two territories, as
        // Chinese and Serbian), and the territory ("en_US", "zh_Hans_CN").
        const QList<QLocale> all =
            QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
        // Counts the locales per language and script. The next loop marks a language when at least
        // two of its scripts reach two or more, and only those languages get the script in their
        // identifiers.
        QHash<QLocale::Language, QHash<QLocale::Script, int>> territories;
        for (const QLocale& l : all) territories[l.language()][l.script()]++;
        QHash<QLocale::Language, bool> namesScript;
        for (auto it = territories.cbegin(); it != territories.cend(); ++it)
            namesScript[it.key()] = std::count_if(it->cbegin(), it->cend(), [](int n) { return n >= 2; }) >= 2;
        QStringList identifiers;
        QHash<QString, QLocale> byIdentifier;
        for (const QLocale& l : all) {
            if (l.territory() == QLocale::AnyTerritory || l.language() == QLocale::C) continue;
            QString id = QLocale::languageToCode(l.language());
            if (namesScript.value(l.language())) id += QLatin1Char('_') + QLocale::scriptToCode(l.script());
            id += QLatin1Char('_') + QLocale::territoryToCode(l.territory());
            // A language whose script is left out can have two locales for one territory that
            // differ in script alone; the first one listed is kept.
            if (byIdentifier.contains(id)) continue;
            identifiers.append(id);
            byIdentifier.insert(id, l);
        }
        // The function refers to the local hash. That holds because languageRegionsFrom() calls it
        // before returning and stores the texts, not the function.
        return languageRegionsFrom(identifiers, iso639_1Languages(), [&](const QString& id) {
            const QLocale l = byIdentifier.value(id);
            return QStringLiteral("%1 (%2)").arg(l.nativeLanguageName(), l.nativeTerritoryName());
        });
    }();
    return table;
}

bool isHD(const QString& size) {
    const auto [w, h] = pictureSize(size);
    // Either measure is enough, so wide pictures with cropped height pass: "1280x544" by its
    // width, "960x720" by its height. The last condition takes in sizes just short of both, such
    // as "1200x700", while "1024x576" fails it.
    return h >= 720 || w >= 1280 || (h > 480 && w > 1024);
}

bool is1080p(const QString& size) {
    const auto [w, h] = pictureSize(size);
    // Works like isHD() with higher bounds: "1920x800" passes by its width, "1440x1080" by its
    // height and "1800x900" by the last condition; "1280x720" does not pass.
    return h >= 1080 || w >= 1920 || (h > 800 && w > 1280);
}

QString temporaryDirectory() { return MDB_Defaults::stringValue(MDB_SettingsKeys::TempDirectory); }

std::optional<QByteArray> readResource(const QUrl& url) { return readResource(url, nullptr); }

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

std::optional<QByteArray> readResource(const QUrl& url, MDB_WebLookup::CancelState* cancel) {
    if (isWebAddress(url)) {
        // Artwork carries no key: plain HTTP is allowed, redirects only to a scheme no less safe.
        MDB_WebRequest request = MDB_WebRequest::withSettings(url);
        // The limit is the same one that local files meet below.
        request.maxSize = maxResourceSize;
        request.secure = false;
        request.cancel = cancel;
        return request.load(nullptr);
    }
    // An address without a scheme is taken as a plain path. Schemes other than file, http and
    // https give an empty path and so nothing.
    const QString path = url.isLocalFile() ? url.toLocalFile() : (url.scheme().isEmpty() ? url.path() : QString());
    if (path.isEmpty()) return std::nullopt;
    QFile file(path);
    // The size is checked before reading, so an oversized file is not brought into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxResourceSize) return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll() returns what it got before a failure, so without this check a truncated file would
    // pass as complete.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

std::optional<QUrl> copyResourceToTemp(const QUrl& url) {
    // The name is the decoded last part of the address: "My%20Cover.jpg" becomes "My Cover.jpg".
    // An address that ends in a slash has no such part and gives nothing.
    const std::optional<QString> target = temporaryFile(url.fileName(QUrl::FullyDecoded));
    if (!target) return std::nullopt;
    // A file of that name is taken as the copy, and the address is not loaded at all.
    if (QFileInfo::exists(*target)) return QUrl::fromLocalFile(*target);
    const std::optional<QByteArray> bytes = readResource(url);
    if (!bytes) return std::nullopt;
    // Only pictures are copied: an address that names anything else (a local file it
    // should not reach, a web page) leaves no copy behind.
    if (QImage::fromData(*bytes).isNull()) return std::nullopt;
    // QSaveFile puts the file in place only on commit. A failed write therefore leaves nothing
    // under the target name that a later call would find and take for a finished copy.
    QSaveFile file(*target);
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit()) return std::nullopt;
    return QUrl::fromLocalFile(*target);
}

std::optional<QUrl> copyImageToTemp(const QImage& image, const QString& name, bool* existed) {
    if (existed) *existed = false;
    // The bare name must be checked before the ending is added: an empty name or ".." would become
    // ".png" or "...png", which temporaryFile() accepts.
    if (!isSafeName(name)) return std::nullopt;
    const std::optional<QString> target = temporaryFile(name + QStringLiteral(".png"));
    if (!target) return std::nullopt;
    // This comes before the test for a null image, so a caller can get an existing copy without
    // having the picture.
    if (QFileInfo::exists(*target)) {
        if (existed) *existed = true;
        return QUrl::fromLocalFile(*target);
    }
    if (image.isNull()) return std::nullopt;
    QSaveFile file(*target);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) return std::nullopt;
    return QUrl::fromLocalFile(*target);
}

// Gives the layout as "5.1" or "2.0". Inside, the count includes the low-frequency channel, and a
// flag tells whether there is one. Whatever cannot be read leaves the count at 0, which gives
// "0.0".
QString getNumAudioChannelsInMP4(MP4FileRef file, MP4TrackNumber track) {
    uint64_t channels = 0;
    bool lfe = false;
    const uint8_t type = MP4GetTrackEsdsObjectTypeId(file, track);
    if (type == 0x40 || (type >= 0x66 && type <= 0x68)) {
        uint8_t* config = nullptr;
        uint32_t size = 0;
        if (MP4GetTrackESConfiguration(file, track, &config, &size) && config && size >= 2) {
            // The index lies across two bytes: the low three bits of the first and the top bit of
            // the second. For the bytes 0x11 0x90 it is 3, and the next four bits give 2 channels;
            // with 0x11 0xB0 they give 6, which becomes "5.1".
            const unsigned frequencyIndex = ((config[0] & 0x07) << 1) | (config[1] >> 7);
            // An explicit 24-bit frequency follows index 15 and pushes the channels back.
            if (frequencyIndex == 15) {
                // The first 33 bits are taken up by then, so the channel bits begin at the second
                // bit of the fifth byte. A shorter configuration leaves the count at 0.
                if (size >= 5) channels = (config[4] >> 3) & 0x0F;
            } else {
                channels = (config[1] >> 3) & 0x0F;
            }
            // Channel configurations 6 and 7 are 5.1 and 7.1: the last channel is the LFE.
            if (channels == 6) {
                lfe = true;
            } else if (channels == 7) {
                channels = 8;
                lfe = true;
            }
        }
        // The library allocates the configuration and leaves it to the caller to free it, also
        // when it was too short to be used.
        MP4Free(config);
    } else if (type == 0xE0 || type == 0xE6) {
        const uint32_t bytes = MP4GetSampleSize(file, track, 1);
        const MP4DurationValue duration = MP4GetSampleDuration(file, track, 1);
        // Divides the bytes of the first sample by two and by its duration: 4096 bytes over a
        // duration of 1024 give 2 channels. The test before it avoids a division by zero.
        channels = duration == 0 || duration == MP4_NO_DURATION ? 0 : bytes / 2 / duration;
    } else if (type == 0xA9) {
        MP4GetTrackIntegerProperty(file, track, "mdia.minf.stbl.stsd.mp4a.channels", &channels);
        return QStringLiteral("%1.0").arg(channels);
    }
    // Asked whatever the type above was, and what is found here replaces that count.
    if (MP4HaveTrackAtom(file, track, "mdia.minf.stbl.stsd.ac-3.dac3")) {
        static const std::array<uint64_t, 8> fullBandwidth{2, 1, 2, 3, 3, 4, 4, 5};
        uint64_t acmod = 0, lfeon = 0;
        MP4GetTrackIntegerProperty(file, track, "mdia.minf.stbl.stsd.ac-3.dac3.acmod", &acmod);
        MP4GetTrackIntegerProperty(file, track, "mdia.minf.stbl.stsd.ac-3.dac3.lfeon", &lfeon);
        lfe = lfeon != 0;
        // The table holds the counts without the low-frequency channel, which is added here: acmod
        // 7 with lfeon set gives 5 + 1 = 6 and ends as "5.1". A value beyond the table gives 0.
        channels = acmod < fullBandwidth.size() ? fullBandwidth[acmod] + (lfe ? 1 : 0) : 0;
    } else if (MP4HaveTrackAtom(file, track, "mdia.minf.stbl.stsd.alac")) {
        MP4GetTrackIntegerProperty(file, track, "mdia.minf.stbl.stsd.alac.channels", &channels);
    }
    // The count is unsigned, so the test for more than 0 keeps the subtraction from wrapping
    // round.
    if (lfe && channels > 0) return QStringLiteral("%1.1").arg(channels - 1);
    return QStringLiteral("%1.0").arg(channels);
}

}  // namespace MDB_Utility
