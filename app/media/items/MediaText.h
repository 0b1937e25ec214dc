// Small readings of the texts that a scan report and the settings give the pipeline,
// and the making of safe file names from names that come from the web or the user.
//
// Nothing here fails: a text without a number reads as 0, and numbers too large for
// the result saturate instead of overflowing.
#pragma once

#include <QString>
#include <QStringView>

namespace MediaText {

// The decimal number at the start of a text (after leading white space, with an
// optional sign), 0 when there is none; saturates at the limits of a signed 64-bit
// number.
qint64 leadingInteger(QStringView text);

// A name fit to be one path component: "/" and NUL become "-", and a name that is
// empty, "." or ".." after that gives an empty text (the caller must not use it).
QString safeFileName(const QString& name);

}  // namespace MediaText
