// Must NOT compile for a program that links `mp4lib` only: the library's
// internal header is out of its reach (see checkSealed.cmake).
#include "impl.h"

int sealedProbeInternal() { return 0; }
