/* The MP4 library's public interface: include this one header. */
#ifndef MP4LIB_MP4LIB_H
#define MP4LIB_MP4LIB_H

#include "mp4lib/general.h"
#include "mp4lib/chapter.h"
#include "mp4lib/isma.h"
#include "mp4lib/sample.h"

#endif /* MP4LIB_MP4LIB_H */
