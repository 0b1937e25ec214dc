// Text helpers of the web look-ups: percent-escaping of search texts for URLs.
// Nothing here fails; any text, including empty text, has an escaped form.
#pragma once

#include <QString>

namespace MDB_Common {

// Every character but the ASCII letters and digits and "-", ".", "_", "~" becomes its
// UTF-8 bytes, each written "%" and two upper-case hexadecimal digits.
QString urlEncode(const QString& text);

}  // namespace MDB_Common
