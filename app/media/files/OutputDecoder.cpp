#include "OutputDecoder.h"

namespace {

// Bytes that a lead byte announces for its sequence; 0 for a byte that cannot lead one.
int sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Where the last sequence of `bytes` starts when it is still incomplete, else the size.
qsizetype completePrefix(const QByteArray& bytes) {
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back for its lead
        const int length = sequenceLength(byte);
        return length > back ? size - back : size;
    }
    return size;
}

}  // namespace

OutputDecoder::OutputDecoder(int encoding) : latin1(encoding == Latin1) {}

QString OutputDecoder::decode(QByteArrayView bytes) {
    if (latin1) return QString::fromLatin1(bytes);
    pending.append(bytes);
    const qsizetype complete = completePrefix(pending);
    const QString text = QString::fromUtf8(pending.constData(), complete);
    pending.remove(0, complete);
    return text;
}

QString OutputDecoder::finish() {
    const QString text = QString::fromUtf8(pending);
    pending.clear();
    return text;
}
