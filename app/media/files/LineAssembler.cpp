/*
 * Gathers text in `partial` until a line end completes it; push() may be called with chunks cut
 * anywhere, and finish() leaves the object ready for new output.
 */
#include "LineAssembler.h"

#include <algorithm>

// At least 1: with a limit of 0 the loop in push() would remove nothing and never end.
LineAssembler::LineAssembler(qsizetype maxLineLength) : limit(std::max<qsizetype>(1, maxLineLength)) {}

QStringList LineAssembler::push(QStringView text) {
    QStringList lines;
    auto takeOverLimit = [&] {
        // With a limit of 4, "abcdefghi" gives "abcd" and "efgh" and keeps "i"; exactly "abcd"
        // stays whole.
        while (partial.size() > limit) {
            lines.append(partial.left(limit));
            partial.remove(0, limit);
        }
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r')) {
            afterCarriageReturn = false;
            continue;
        }
        const bool secondHalfOfCrLf = c == QLatin1Char('\n') && afterCarriageReturn;
        afterCarriageReturn = c == QLatin1Char('\r');
        if (!secondHalfOfCrLf) {
            partial.append(text.mid(start, i - start));
            takeOverLimit();
            lines.append(partial);
            partial.clear();
        }
        start = i + 1;
    }
    partial.append(text.mid(start));
    takeOverLimit();
    return lines;
}

QStringList LineAssembler::finish() {
    QStringList lines;
    if (!partial.isEmpty()) lines.append(partial);
    partial.clear();
    afterCarriageReturn = false;
    return lines;
}
