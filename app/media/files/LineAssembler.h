// Assembles the lines of a child process's text output from the chunks that reads
// return, so that a grammar sees whole lines even when a line was split across reads.
// A line ends at "\n", at "\r" (the transcoder rewrites its progress line with "\r"),
// or at "\r\n", which counts once even when its two characters come in different
// chunks. Lines are handed back without their ending; an empty line between two
// endings is a line of its own.
//
// Output is outside input: a line longer than the limit (1 MiB of characters unless
// given) is handed back in pieces of the limit, so memory stays bounded however long
// a child writes without a line end. `finish` hands back the unfinished last line.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

class LineAssembler {
public:
    explicit LineAssembler(qsizetype maxLineLength = qsizetype(1) << 20);

    // The lines that `text` completes, in order.
    QStringList push(QStringView text);
    // The unfinished last line (none when the output ended with a line end).
    QStringList finish();

private:
    qsizetype limit;
    QString partial;
    bool afterCarriageReturn = false;  // a "\n" right after "\r" ends no further line
};
