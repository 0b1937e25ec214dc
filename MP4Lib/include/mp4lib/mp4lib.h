/* The MP4 library's public interface: include this one header. */
#ifndef MP4LIB_MP4LIB_H
#define MP4LIB_MP4LIB_H

#include "mp4lib/general.h"
#include "mp4lib/file.h"
#include "mp4lib/file_prop.h"
#include "mp4lib/track.h"
#include "mp4lib/track_prop.h"
#include "mp4lib/itmf_generic.h"
#include "mp4lib/itmf_tags.h"
#include "mp4lib/chapter.h"
#include "mp4lib/isma.h"
#include "mp4lib/sample.h"
#include "mp4lib/edit.h"
#include "mp4lib/track_ref.h"
#include "mp4lib/track_create.h"
#include "mp4lib/track_copy.h"
#include "mp4lib/hint.h"
#include "mp4lib/info.h"
#include "mp4lib/compliance.h"

#endif /* MP4LIB_MP4LIB_H */
