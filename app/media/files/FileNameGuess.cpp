// Guesses from a source's name; see FileNameGuess.h.
#include "FileNameGuess.h"

#include "MDB_Utility.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <limits>

namespace FileNameGuess {

namespace {

constexpr auto anyCase = QRegularExpression::CaseInsensitiveOption;

QString trimmed(QString text, bool (*drop)(const QChar&)) {
    qsizetype start = 0, end = text.size();
    while (start < end && drop(text[start])) ++start;
    while (end > start && drop(text[end - 1])) --end;
    return text.mid(start, end - start);
}

// The partner of a quote or bracket: its closing mark for an opening one and the other
// way round (a straight quote is its own partner); a null character for other marks.
QChar partner(QChar c) {
    static const char16_t pairs[][2] = {{u'(', u')'},           {u'[', u']'},           {u'{', u'}'},
                                        {u'"', u'"'},           {u'\'', u'\''},         {u'`', u'`'},
                                        {u'\u201C', u'\u201D'}, {u'\u2018', u'\u2019'}, {u'\u00AB', u'\u00BB'},
                                        {u'\u2039', u'\u203A'}, {u'\u201E', u'\u201C'}};
    for (const auto& pair : pairs) {
        if (c == QChar(pair[0])) return QChar(pair[1]);
        if (c == QChar(pair[1])) return QChar(pair[0]);
    }
    return {};
}

// Punctuation trimmed from both ends, except a quote or bracket whose partner stands
// inside the name: 'Café "Quotes"' keeps its closing quote.
QString trimmedPunctuation(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && text[start].isPunct()) {
        const QChar other = partner(text[start]);
        if (!other.isNull() && text.mid(start + 1, end - start - 1).contains(other)) break;
        ++start;
    }
    while (end > start && text[end - 1].isPunct()) {
        const QChar other = partner(text[end - 1]);
        if (!other.isNull() && text.mid(start, end - 1 - start).contains(other)) break;
        --end;
    }
    return text.mid(start, end - start);
}

QString cleanSeries(QString name) {
    name.replace(u'.', u' ').replace(u'_', u' ');
    // Until nothing more goes: "[Group] Show - " loses its blank after the dash too.
    for (QString before; before != name;) {
        before = name;
        name = trimmed(name, [](const QChar& c) { return c.isSpace(); });
        name = trimmedPunctuation(name);
        name = trimmed(name, [](const QChar& c) { return c.isSymbol(); });
    }
    return name;
}

const QRegularExpression& seasonAndEpisode() {
    static const QRegularExpression mark(QStringLiteral("s\\d+e\\d+"), anyCase);
    return mark;
}

}  // namespace

qint64 intValue(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10) return 0;
        value = value * 10 + (text[i].unicode() - u'0');
    }
    return negative ? -value : value;
}

qint64 firstNumber(const QString& text, const QString& pattern) {
    const auto match = QRegularExpression(pattern, anyCase).match(text);
    if (!match.hasMatch()) return -1;
    return intValue(match.captured(0).mid(1));
}

QString seriesBeforeMark(const QString& fileName) {
    const auto both = seasonAndEpisode().match(fileName);
    return both.hasMatch() ? cleanSeries(fileName.left(both.capturedStart())) : QString();
}

namespace {

// A series name with case, a trailing year, blanks and punctuation set aside.
QString seriesKey(const QString& name) {
    static const QRegularExpression year(QStringLiteral("[\\s._\\-]*[\\(\\[]?(19|20)\\d\\d[\\)\\]]?\\s*$"));
    QString text = name;
    const QString withoutYear = QString(text).remove(year);
    // A name that is only a year stays that year.
    if (!cleanSeries(withoutYear).isEmpty()) text = withoutYear;
    QString key;
    for (const QChar c : text)
        if (c.isLetterOrNumber()) key += c.toCaseFolded();
    return key;
}

}  // namespace

bool sameSeries(const QString& a, const QString& b) {
    const QString x = seriesKey(a), y = seriesKey(b);
    if (x.isEmpty() || y.isEmpty()) return false;
    return x == y || x.contains(y) || y.contains(x);
}

Guess fromFileName(const QString& fileName) {
    Guess guess;
    const auto both = seasonAndEpisode().match(fileName);
    guess.series = both.hasMatch() ? fileName.left(both.capturedStart())
                                   : MDB_Utility::ExtractName(QFileInfo(fileName).completeBaseName());
    guess.season = firstNumber(fileName, QStringLiteral("s\\d+"));
    guess.episode = firstNumber(fileName, QStringLiteral("e\\d+"));
    guess.series = cleanSeries(guess.series);
    return guess;
}

}  // namespace FileNameGuess
