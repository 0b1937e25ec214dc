// Guesses from a source's name; see FileNameGuess.h.
#include "FileNameGuess.h"

#include "MDB_Utility.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <limits>

namespace FileNameGuess {

namespace {

constexpr auto anyCase = QRegularExpression::CaseInsensitiveOption;

// Cuts from both ends for as long as `drop` accepts the character; the inside stays as it is. When
// everything goes, the two indexes meet and the result is empty.
QString trimmed(QString text, bool (*drop)(const QChar&)) {
    qsizetype start = 0, end = text.size();
    while (start < end && drop(text[start])) ++start;
    while (end > start && drop(text[end - 1])) --end;
    return text.mid(start, end - start);
}

// Each pass can only shorten the name, so the loop ends: "[Group] Show - " is "Group] Show " after
// one pass and "Group] Show" after the next.
QString cleanSeries(QString name) {
    name.replace(u'.', u' ').replace(u'_', u' ');
    // Until nothing more goes: "[Group] Show - " loses its blank after the dash too.
    for (QString before; before != name;) {
        before = name;
        name = trimmed(name, [](const QChar& c) { return c.isSpace(); });
        name = trimmed(name, [](const QChar& c) { return c.isPunct(); });
        name = trimmed(name, [](const QChar& c) { return c.isSymbol(); });
    }
    return name;
}

}  // namespace

// Reads the leading number and ignores what follows: " -07x" gives -7, text without digits 0.
qint64 intValue(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Tested before the multiplication, so that the next digit cannot overflow; a number too
        // large counts as 0.
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10) return 0;
        value = value * 10 + (text[i].unicode() - u'0');
    }
    return negative ? -value : value;
}

qint64 firstNumber(const QString& text, const QString& pattern) {
    const auto match = QRegularExpression(pattern, anyCase).match(text);
    if (!match.hasMatch()) return -1;
    // The match's first character is dropped, so a pattern must begin with exactly one letter:
    // "S02" leaves "02", read as 2.
    return intValue(match.captured(0).mid(1));
}

Guess fromFileName(const QString& fileName) {
    Guess guess;
    const auto both = QRegularExpression(QStringLiteral("s\\d+e\\d+"), anyCase).match(fileName);
    // "Show.Name.S01E02.mkv" leaves "Show.Name." here, cleaned to "Show Name" below.
    guess.series = both.hasMatch() ? fileName.left(both.capturedStart())
                                   : MDB_Utility::ExtractName(QFileInfo(fileName).completeBaseName());
    guess.season = firstNumber(fileName, QStringLiteral("s\\d+"));
    guess.episode = firstNumber(fileName, QStringLiteral("e\\d+"));
    guess.series = cleanSeries(guess.series);
    return guess;
}

}  // namespace FileNameGuess
