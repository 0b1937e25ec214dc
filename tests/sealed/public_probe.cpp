// Compiles for any program that links `mp4lib`: the public interface.
#include <mp4lib/mp4lib.h>

MP4LogLevel sealedProbeLevel() { return MP4LogGetLevel(); }
