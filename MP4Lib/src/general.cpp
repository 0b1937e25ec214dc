// Public routines of general use.
#include "impl.h"

#include <cstdlib>

void MP4Free(void* p) { std::free(p); }
