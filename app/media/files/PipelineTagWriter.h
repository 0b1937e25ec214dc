// The encode pipeline's write of an item's tags into the file it made (the transcode's
// output, the muxing tool's): the item's tags with its extra tags put back over them for
// the write (and apart again after it), its cover, and the main title's track names and
// languages, through the MP4 library's modification of the file in place. The same write
// on a file the caller opened serves the editors' saves (TagFileWriter, which journals
// it).
//
// A file that cannot be opened for modification (missing, no MP4 file, a folder, locked)
// is left as it was, and the item gets status 0 with `writeFailure`; so does a write the
// library cannot complete when it closes the file (which then holds its old tags or all
// the new ones). A failed track name or language is not reported. Main thread (the
// item's metadata is the main thread's).
#pragma once

#include <mp4lib/mp4lib.h>

#include <QString>

class MDI_Media;
class Title;

class PipelineTagWriter {
public:
    static const char* const writeFailure;

    // Writes into the file at the item's output path: status 12 while it writes, 13 when
    // the file holds the tags.
    static void write(MDI_Media& item, bool isTV);
    // The same into another file: a transcode's output that has not taken the output
    // path's place.
    static void write(MDI_Media& item, bool isTV, const QString& file);
    // The same on a file opened by the caller (who closes it, which writes), without the
    // status: with `nameTracks`, the main title's track names and languages too (an item
    // without titles, a retag item, leaves the file's tracks as they are).
    static void writeTo(MDI_Media& item, MP4FileRef file, bool isTV, bool nameTracks);

    // Names the file's tracks after the title's, in file order: each subtitle track takes
    // the next included title subtitle track that is not burned into the picture, each
    // sound track the next included title audio track (with "Append Audio", its name
    // followed by the file track's channels, "English (5.1 ch)"); a title track the preset
    // made twice names the next file track too. File tracks beyond the title's stay as
    // they are.
    static void nameFileTracks(MP4FileRef file, const Title& title);
};
