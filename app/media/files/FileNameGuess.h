// What a source's file or folder name says about the episode in it: the series name
// before an "s01e02" mark, the season and episode numbers of such marks. The encode
// browser's loading and the retag browser's queueing guess from the same rules here.
// Pure functions of their texts, for any thread; nothing fails: what a name does not
// say is empty or -1.
#pragma once

#include <QString>

namespace FileNameGuess {

struct Guess {
    QString series;
    qint64 season = -1;
    qint64 episode = -1;
};

// The series (the text before an "s<n>e<n>" mark, else the name without its extension
// and release clutter, cleaned of separators at its ends), the season ("s<n>") and the
// episode ("e<n>"), case-insensitively. A quote or bracket at an end stays when its
// partner stands in the name.
Guess fromFileName(const QString& fileName);

// The series named before an "s<n>e<n>" mark, cleaned as above; empty when the name has
// no such mark or nothing stands before it.
QString seriesBeforeMark(const QString& fileName);

// Whether two series names agree: the same once case, blanks, punctuation and a
// trailing year ("(2005)", "2005") are set aside ("Doctor Who (2005)" and "Doctor.Who",
// "Harbour Lights" and "HarbourLights"), or one holds the other ("The Wire" and "Wire").
// Names that are empty once set aside agree with nothing.
bool sameSeries(const QString& a, const QString& b);

// The integer at the start of a text: blanks skipped, an optional sign, digits; 0 when
// the text does not begin with a number (or the number does not fit).
qint64 intValue(const QString& text);

// The number after the first character of the leftmost case-insensitive match of
// `pattern`, or -1.
qint64 firstNumber(const QString& text, const QString& pattern);

}  // namespace FileNameGuess
