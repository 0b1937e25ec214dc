/*
 * Reads and edits the device preset stores and turns one preset into transcoder arguments.
 * Look-ups go through devices(), which picks the active store, and presetIn, which keeps the two
 * list entries apart from the presets. Edits run as a function handed to changeUserStore, which
 * reads the user store, lets the function alter that copy and writes it back when the function
 * returns true. The video and audio builders take a preset's option strings and scale or fill in
 * values for one source; the subtitle, filter and clean-up functions at the end need no preset.
 */
#include "MDB_Devices.h"

#include "MDB_Defaults.h"
#include "MDB_Log.h"
#include "MDB_Resources.h"
#include "MDB_SettingsKeys.h"
#include "PropertyList.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <cstring>

namespace MDB_Devices {
namespace {

// Both keys sit in the same dictionary as the presets, so no device may bear either name: presetIn
// and the editing functions turn them away. The first is also the base name of the default store's
// file.
const QString devicesKey = QStringLiteral("Devices");
const QString sectionsKey = QStringLiteral("Sections");

QString defaultStorePath() { return MDB_Resources::pathForResource(devicesKey, QStringLiteral("plist")); }

using MDB_Resources::UserFileState;

UserFileState readUserFile(QVariantMap* store) {
    return MDB_Resources::readUserDictionary(userFilePath(), QStringLiteral("device preset file"), store);
}

// Items that are not text are dropped, so positions in the result can differ from those in the
// stored list.
QStringList stringList(const QVariant& value) {
    QStringList list;
    if (value.typeId() != QMetaType::QVariantList) return list;
    for (const QVariant& item : value.toList())
        if (item.typeId() == QMetaType::QString) list.append(item.toString());
    return list;
}

// The preset comes back as a copy, so a caller may remove its entry from the store and still use
// it. A missing name gives an invalid variant, which fails the type test like an entry of the
// wrong type.
std::optional<QVariantMap> presetIn(const QVariantMap& store, const QString& name) {
    const QVariant preset = store.value(name);
    if (name == devicesKey || name == sectionsKey || preset.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return preset.toMap();
}

// A change to the user store: made on a copy of the whole store and written back, only
// when the user file exists and can be read.
template <typename Change>
void changeUserStore(Change change) {
    std::optional<QVariantMap> store = userDevices();
    if (!store) return;
    // The function returns false to leave the file untouched; whatever it altered in the copy is
    // then thrown away.
    if (change(*store)) writeToUserFile(*store);
}

// The preset's option string under `key`; empty when it is missing or not text.
QString option(const QVariantMap& preset, const QString& key) {
    const QVariant value = preset.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Lets the builders treat an unknown device like a preset without options.
QVariantMap presetOrEmpty(const QString& name) { return device(name).value_or(QVariantMap()); }

// The integer after `option` (blanks skipped), or nothing when no integer follows.
std::optional<qint64> integerAfter(const QString& text, qsizetype optionEnd) {
    qsizetype i = optionEnd;
    while (i < text.size() && text.at(i).isSpace()) ++i;
    // isDigit also accepts the digits of other scripts, hence the ASCII test in the loop. A sign
    // is not taken: "-5" gives nothing.
    qsizetype start = i;
    while (i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128) ++i;
    bool ok = false;
    // The conversion fails on an empty run of digits and on a number beyond 64 bits, so both count
    // as no number.
    const qint64 value = text.mid(start, i - start).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The device's largest width or height: after the long option, or when it is absent,
// after the short one; 0 when neither is there or no number follows.
qint64 largestSize(const QString& picture, const QString& longOption, const QString& shortOption) {
    // The short option is tried only when the long one is absent: a long option without a number
    // gives 0 even if the short one has a number.
    qsizetype at = picture.indexOf(longOption);
    qsizetype end = at + longOption.size();
    if (at < 0) {
        at = picture.indexOf(shortOption);
        end = at + shortOption.size();
    }
    if (at < 0) return 0;
    return integerAfter(picture, end).value_or(0);
}

// "1280x720" gives 1280 and 720. An absent part is read as an empty text, so an empty size gives 0
// and 0.
std::pair<double, double> sizeOf(const QString& size) {
    const QStringList parts = size.split(QLatin1Char('x'));
    auto number = [](const QString& s) { return double(integerAfter(s, 0).value_or(0)); };
    return {number(parts.value(0)), number(parts.value(1))};
}

}  // namespace

QString userFilePath() { return MDB_Resources::userDataDirectory() + QStringLiteral("/User-Devices.plist"); }

QVariantMap defaultDevices() {
    QString error;
    const QVariantMap store = PropertyList::readDictionary(defaultStorePath(), &error);
    if (!error.isEmpty()) qCWarning(lcMetadata).noquote() << "The default device presets cannot be read:" << error;
    return store;
}

std::optional<QVariantMap> userDevices() {
    QVariantMap store;
    // Missing and damaged become the same answer here; resetAll has to tell them apart and calls
    // readUserFile itself.
    if (readUserFile(&store) != UserFileState::Read) return std::nullopt;
    return store;
}

QVariantMap devices() { return userDevices().value_or(defaultDevices()); }

QStringList sections() { return stringList(devices().value(sectionsKey)); }
QStringList deviceNames() { return stringList(devices().value(devicesKey)); }
QStringList defaultDeviceNames() { return stringList(defaultDevices().value(devicesKey)); }
std::optional<QVariantMap> device(const QString& name) { return presetIn(devices(), name); }

bool isHD(const QString& name) {
    // Only a stored boolean counts: a number 1 or a text "true" reads as false.
    const QVariant hd = presetOrEmpty(name).value(QStringLiteral("HD"));
    return hd.typeId() == QMetaType::Bool && hd.toBool();
}

void changeDeviceName(const QString& oldName, const QString& newName) {
    changeUserStore([&](QVariantMap& store) {
        const std::optional<QVariantMap> preset = presetIn(store, oldName);
        if (!preset || newName.isEmpty() || newName == devicesKey || newName == sectionsKey) return false;
        store.remove(oldName);
        store.insert(newName, *preset);
        QStringList names = stringList(store.value(devicesKey));
        // The new name takes the old one's place, so the display order holds. A preset that the
        // list does not mention is renamed without being added to it.
        const qsizetype at = names.indexOf(oldName);
        if (at >= 0) names[at] = newName;
        store.insert(devicesKey, names);
        return true;
    });
}

// The new preset starts as a full copy of the baseline's, which must be in the user store, and its
// name goes to the end of the display order.
void addDevice(const QString& name, const QString& baseline) {
    changeUserStore([&](QVariantMap& store) {
        const std::optional<QVariantMap> preset = presetIn(store, baseline);
        if (!preset || name.isEmpty() || name == devicesKey || name == sectionsKey) return false;
        store.insert(name, *preset);
        store.insert(devicesKey, stringList(store.value(devicesKey)) << name);
        return true;
    });
}

void deleteDevice(const QString& name) {
    changeUserStore([&](QVariantMap& store) {
        // Without this test, deleting "Devices" would take the whole name list out of the store.
        if (name == devicesKey || name == sectionsKey) return false;
        QStringList names = stringList(store.value(devicesKey));
        names.removeAll(name);
        store.insert(devicesKey, names);
        store.remove(name);
        return true;
    });
}

void resetDevice(const QString& name) {
    // A device that the user added has no original in the default store, so it is left as it is.
    const std::optional<QVariantMap> original = presetIn(defaultDevices(), name);
    if (!original) return;
    changeUserStore([&](QVariantMap& store) {
        if (!presetIn(store, name)) return false;  // a deleted name stays deleted
        store.insert(name, *original);
        return true;
    });
}

void resetAll() {
    QVariantMap store;
    switch (readUserFile(&store)) {
    case UserFileState::Missing: return;
    case UserFileState::Damaged:
        // The defaults are written only once the damaged file has been kept. The write is direct
        // because writeToUserFile refuses when no file stands at the path.
        if (MDB_Resources::keepDamagedFileAside(userFilePath()))
            PropertyList::writeFileAtomically(userFilePath(), defaultDevices());
        return;
    case UserFileState::Read: writeToUserFile(defaultDevices()); return;
    }
}

QString GenerateCustomName() {
    // Tied to the end of the name but not to its start, so "My Custom 7" counts as 7.
    static const QRegularExpression custom(QStringLiteral("Custom ([0-9]{1,})$"));
    quint64 largest = 0;
    // Without a readable user store the answer is "Custom 1". Gaps are not filled: "Custom 2" and
    // "Custom 9" lead to "Custom 10".
    if (const std::optional<QVariantMap> store = userDevices()) {
        for (const QString& name : stringList(store->value(devicesKey))) {
            const QRegularExpressionMatch m = custom.match(name);
            bool ok = false;
            const quint64 n = m.hasMatch() ? m.captured(1).toULongLong(&ok) : 0;
            // A number too large to count on cannot be followed; the next free one is
            // then found from the others.
            if (ok && n < (quint64(1) << 62)) largest = qMax(largest, n);
        }
    }
    // The limit of 2^62 above keeps this addition from overflowing.
    return QStringLiteral("Custom %1").arg(largest + 1);
}

bool createUserFile(const QVariantMap& store) {
    // Keeps an existing user file, even a damaged one, from being overwritten.
    if (QFile::exists(userFilePath())) return false;
    return PropertyList::writeFileAtomically(userFilePath(), store);
}

bool writeToUserFile(const QVariantMap& store) {
    if (!QFile::exists(userFilePath())) return false;
    return PropertyList::writeFileAtomically(userFilePath(), store);
}

QString videoCmdArgs(const QString& name, bool nativeRate, const QString& nativeSize) {
    const QVariantMap preset = presetOrEmpty(name);
    const QString picture = option(preset, QStringLiteral("picture"));
    const auto [width, height] = sizeOf(nativeSize);
    const double sourcePixels = width * height;
    // If either limit is absent the product is 0, the comparison below cannot hold, and neither
    // the scaling nor its division takes place.
    const double devicePixels = double(largestSize(picture, QStringLiteral("--maxWidth"), QStringLiteral("-X "))) *
                                double(largestSize(picture, QStringLiteral("--maxHeight"), QStringLiteral("-Y ")));

    QString encoder = option(preset, QStringLiteral("video encoder"));
    static const QRegularExpression rateOption(QStringLiteral("--vb (\\d+)(?!\\d)"));
    const QRegularExpressionMatch m = rateOption.match(encoder);
    bool ok = false;
    // ok stays false without a match and for a number beyond 64 bits; the encoder string then goes
    // through unchanged.
    const qint64 rate = m.hasMatch() ? m.captured(1).toLongLong(&ok) : 0;
    if (ok && sourcePixels < devicePixels) {
        // A 640x480 source has 307200 pixels against 921600 for a 1280x720 device, so a rate of
        // 2500 becomes a third of it, cut to 833. A 160x120 source would give 52, which is raised
        // to 150.
        const double scaled = std::trunc(sourcePixels * (double(rate) / devicePixels));
        const qint64 newRate = qMax<qint64>(150, qint64(scaled));
        // Whole options only: "--vb 2500" must not match inside "--vb 25000".
        encoder.replace(QRegularExpression(QStringLiteral("--vb %1(?!\\d)").arg(rate)),
                        QStringLiteral("--vb %1").arg(newRate));
    }
    const QString frameRate = nativeRate ? QStringLiteral("--vfr") : option(preset, QStringLiteral("video framerate"));
    // An empty option still takes its place in the join, so the result can hold several blanks in
    // a row, and code that splits it must expect empty parts.
    return QStringList{encoder, frameRate, option(preset, QStringLiteral("destination")), picture,
                       option(preset, QStringLiteral("misc"))}
        .join(QLatin1Char(' '));
}

QString videoPassThruCmdArgs(const QString& name) {
    // Only the destination and misc options come from the preset; the fixed options stand in for
    // its encoder and picture strings.
    const QVariantMap preset = presetOrEmpty(name);
    // Without --non-anamorphic HandBrake's default auto-anamorphic mode keeps the
    // source's height and stretches the pixels: an 80x1080 picture, no small proxy.
    return QStringList{QStringLiteral("--encoder x264 --encoder-preset ultrafast --encoder-profile high --vb 50 "
                                      "--width 80 --maxWidth 80 --non-anamorphic"),
                       option(preset, QStringLiteral("destination")), option(preset, QStringLiteral("misc"))}
        .join(QLatin1Char(' '));
}

// Each track appends its filled value to the template's slots. With "--audio %,%" and tracks 1 and
// 2, the value slot grows from "1,1" to "1,1,2,2".
QStringList audioCmdArgs(const QString& name, const QList<int>& tracks, QList<bool>* duplicates) {
    const QVariantMap preset = presetOrEmpty(name);
    QStringList result = option(preset, QStringLiteral("audio encoder")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList tokens = option(preset, QStringLiteral("audio track")).split(QLatin1Char(' '));
    auto isOption = [](const QString& token) { return token.startsWith(QLatin1Char('-')); };

    // The value after --audio tells how many output tracks one source track makes: "%,%" has two
    // parts, so copies is 2. Without the option or its value it is 1.
    const qsizetype audio = tokens.indexOf(QStringLiteral("--audio"));
    const qsizetype copies =
        audio >= 0 && audio + 1 < tokens.size() ? tokens.at(audio + 1).split(QLatin1Char(',')).size() : 1;

    QStringList output;
    // One slot per token, so that an index into tokens also fits output. Option names are placed
    // once here and skipped in the track loop.
    for (const QString& token : tokens) output.append(isOption(token) ? token : QString());
    for (qsizetype t = 0; t < tracks.size(); ++t) {
        const QString number = QString::number(tracks.at(t));
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            if (isOption(tokens.at(i))) continue;
            if (!output[i].isEmpty()) output[i] += QLatin1Char(',');
            // replace works in place, so it runs on a copy: the next track needs the "%" again. A
            // value without "%" is repeated as it stands, "160" becoming "160,160" for two tracks.
            output[i] += QString(tokens.at(i)).replace(QLatin1Char('%'), number);
        }
        // The caller may pass null. The list is grown but not cut, so entries beyond the track
        // count keep their values.
        if (duplicates) {
            while (duplicates->size() <= t) duplicates->append(false);
            (*duplicates)[t] = copies >= 2;
        }
    }
    return result + output;
}

QStringList subtitleCmdArgs(const QList<int>& tracks, qint64 burn, qint64 native) {
    // Without tracks the scan is requested, whatever burn and native say.
    if (tracks.isEmpty()) return {QStringLiteral("--subtitle"), QStringLiteral("scan")};
    QStringList list;
    const bool burnTrack = burn > 0 && tracks.contains(burn);
    if (burn == 0) list.append(QStringLiteral("scan"));
    // The burned track goes first because --subtitle-burn takes a position in the list, and the
    // fixed "1" below relies on that. Tracks 1, 2, 3 with burn 2 give "2,1,3".
    if (burnTrack) list.append(QString::number(burn));
    for (int track : tracks)
        if (!(burnTrack && track == burn)) list.append(QString::number(track));
    QStringList result{QStringLiteral("--subtitle"), list.join(QLatin1Char(','))};
    if (burnTrack) result << QStringLiteral("--subtitle-burn") << QStringLiteral("1");
    // The default is a position too, not a track number, and a leading "scan" counts: in
    // "scan,1,2" native track 2 gives 3.
    if (native > 0 && tracks.contains(native))
        result << QStringLiteral("--subtitle-default") << QString::number(list.indexOf(QString::number(native)) + 1);
    return result;
}

QStringList filterCmdArgs() {
    QStringList result;
    const std::pair<QLatin1String, const char*> filters[] = {{MDB_SettingsKeys::Decomb, "--decomb"},
                                                             {MDB_SettingsKeys::Denoise, "--denoise"},
                                                             {MDB_SettingsKeys::Detelecine, "--detelecine"},
                                                             {MDB_SettingsKeys::Deblock, "--deblock"}};
    for (const auto& [key, token] : filters) {
        if (!MDB_Defaults::boolValue(key)) continue;
        // Alone, --decomb deinterlaces every frame, progressive ones too: the comb
        // detection limits it to the frames that show combing.
        if (key == MDB_SettingsKeys::Decomb) result.append(QStringLiteral("--comb-detect"));
        result.append(QLatin1String(token));
    }
    return result;
}

QStringList& removeUnsupportedArgs(QStringList& tokens) {
    enum class Value { None, Required, Optional };
    struct Option {
        QLatin1String shortName, longName;
        Value value;
    };
    // The transcoder reads its options in order, and a value that an option requires is
    // the rest of its token or the next token, whatever it says. The level of "-v" is
    // optional: a following token goes with it unless it is an option itself.
    static const Option unsupported[] = {
        {QLatin1String("-h"), QLatin1String("help"), Value::None},
        {QLatin1String("-u"), QLatin1String("update"), Value::None},
        {QLatin1String("-v"), QLatin1String("verbose"), Value::Optional},
        {QLatin1String("-Z"), QLatin1String("preset"), Value::Required},
        {QLatin1String("-z"), QLatin1String("preset-list"), Value::None},
        {QLatin1String(), QLatin1String("no-dvdnav"), Value::None},
        {QLatin1String(), QLatin1String("scan"), Value::None},
        {QLatin1String(), QLatin1String("main-feature"), Value::None},
        {QLatin1String("-i"), QLatin1String("input"), Value::Required},
        {QLatin1String("-t"), QLatin1String("title"), Value::Required},
        {QLatin1String("-o"), QLatin1String("output"), Value::Required},
        {QLatin1String("-f"), QLatin1String("format"), Value::Required},
    };
    // How many tokens from `at` on the option there takes; 0 when it is none of ours.
    const auto takes = [&tokens](qsizetype at) -> qsizetype {
        const QString& token = tokens.at(at);
        const bool hasNext = at + 1 < tokens.size();
        const auto withValue = [&](Value value) -> qsizetype {
            // At the end of the list the option takes just itself, so the count does not reach
            // past the last token.
            if (value == Value::Required) return hasNext ? 2 : 1;
            if (value == Value::Optional && hasNext && !tokens.at(at + 1).startsWith(QLatin1Char('-'))) return 2;
            return 1;
        };
        if (token.startsWith(QLatin1String("--"))) {
            const qsizetype equals = token.indexOf(QLatin1Char('='));
            const QStringView name = QStringView(token).mid(2, equals < 0 ? -1 : equals - 2);
            // A bare "--" would count as a beginning of each long name, so it is left alone.
            if (name.isEmpty()) return 0;
            const Option* found = nullptr;
            // An exact name wins at once: "preset" also begins "preset-list" but still counts as
            // one. "--pre" fits both and stays.
            int beginnings = 0;
            for (const Option& option : unsupported) {
                if (name == option.longName) {
                    found = &option;
                    beginnings = 1;
                    break;
                }
                if (option.longName.startsWith(name)) {
                    found = &option;
                    ++beginnings;
                }
            }
            // A beginning that fits several of ours is refused by the transcoder as well.
            if (!found || beginnings != 1) return 0;
            // With "=" the value is part of this token, so the next one is not touched.
            return equals >= 0 ? 1 : withValue(found->value);
        }
        // An option without a value matches only as a whole token, so "-hx" is kept.
        for (const Option& option : unsupported) {
            if (option.shortName.isEmpty() || !token.startsWith(option.shortName)) continue;
            if (token.size() == option.shortName.size()) return withValue(option.value);
            // "-ox": the rest of the token is the value.
            if (option.value != Value::None) return 1;
        }
        return 0;
    };
    // After a removal the index stays, since the next token has moved into its place.
    for (qsizetype at = 0; at < tokens.size();) {
        if (const qsizetype count = takes(at))
            tokens.remove(at, count);
        else
            ++at;
    }
    return tokens;
}

}  // namespace MDB_Devices
