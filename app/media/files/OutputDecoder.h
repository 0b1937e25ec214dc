// Turns a child process's output, arriving in chunks of bytes, into text without
// losing a byte: UTF-8 is decoded leniently (each byte that is not part of a valid
// sequence becomes U+FFFD and decoding goes on with the next byte), and a multi-byte
// character split between two chunks is kept back until its remaining bytes arrive.
// 7-bit ASCII output is UTF-8, so "ASCII" decodes the same way: a path with non-ASCII
// letters in the transcoder's output comes through whole. ISO Latin 1 maps each byte
// to its character.
//
// Nothing fails: every input gives text. `finish` hands back what is still kept (an
// unfinished sequence, as U+FFFD) when the stream has ended.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class OutputDecoder {
public:
    // The platform's string-encoding numbers the runner accepts.
    enum Encoding { ASCII = 1, UTF8 = 4, Latin1 = 5 };

    explicit OutputDecoder(int encoding = UTF8);

    // The text of `bytes` with what was kept from earlier chunks; may be empty when the
    // chunk is only the start of a character.
    QString decode(QByteArrayView bytes);
    // The rest at the end of the stream; the decoder is then empty.
    QString finish();

private:
    bool latin1 = false;
    QByteArray pending;  // the start of a character split across chunks (at most 3 bytes)
};
