/*
 * Raises the errors of the array templates' checks: ERANGE for a bad index, EOVERFLOW for a count
 * that cannot grow. Each function throws a pointer to a new PlatformException carrying the file,
 * line and function passed in.
 */
#include "impl.h"

#include <sstream>

namespace mp4lib {
namespace impl {

void MP4Array::IllegalIndex(MP4ArrayIndex index, MP4ArrayIndex count, const char* file, int line,
                            const char* function) {
    std::ostringstream msg;
    msg << "illegal array index: " << index << " of " << count;
    throw new PlatformException(msg.str(), ERANGE, file, line, function);
}

void MP4Array::IllegalInsert(const char* file, int line, const char* function) {
    throw new PlatformException("illegal array index", ERANGE, file, line, function);
}

void MP4Array::ArrayFull(const char* file, int line, const char* function) {
    throw new PlatformException("malloc failed", EOVERFLOW, file, line, function);
}

}  // namespace impl
}  // namespace mp4lib
