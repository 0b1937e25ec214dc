// The library's internal umbrella header: every library source file may
// include just this. Headers come in dependency order; later modules add
// their own headers at the end.
//
// Who may include it: the library's own sources (MP4Lib/src, MP4Lib/platform)
// and, through the `mp4lib_internal` target, its tests, benchmarks and fuzz
// targets. Programs built on the library (the muxing tool, the application)
// include <mp4lib/mp4lib.h> only; the `mp4lib` target does not reach this
// folder, and the CTest "mp4lib_is_sealed" proves it.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mp4lib/mp4lib.h"

#include "platform/platform.h"

#include "exception.h"
#include "log.h"
#include "mp4util.h"
#include "lessignorecase.h"
#include "mp4array.h"
#include "enum.h"
#include "itmf/type.h"
#include "bmff/typebmff.h"
#include "mp4file.h"
#include "mp4property.h"
#include "mp4atom.h"
#include "atom_standard.h"
#include "atom_root.h"
#include "atom_free.h"
#include "atom_mdat.h"
// movie, track and media headers, sample tables, track and data references
#include "atoms_headers.h"
// Boxes of metadata items, text entries, chapters, edits and user data.
#include "atoms_items.h"
// MPEG-4 descriptors: base and factory, object and ES descriptors, OCI, QoS, OD commands
#include "mp4descriptor.h"
#include "descriptors.h"
#include "ocidescriptors.h"
#include "qosqualifiers.h"
#include "odcommands.h"
// Sample entries of H.264, sound and systems.
#include "atoms_codecs.h"
// Other visual and AMR sample entries, and the boxes of hint tracks.
#include "atoms_visual.h"
// Tracks: sample tables and sample reading
#include "mp4track.h"
// RTP hint samples and the hint track
#include "mp4container.h"
#include "rtphint.h"
#include "rtphinttrack.h"
