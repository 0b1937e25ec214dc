// Reading the tags and tracks of a finished MP4 file for the editors and the browsers'
// chains: the tags of an item's file into the item (the retag chain's queued files, a
// finished file read back), the movie editor's item of a file (its tags, cover and
// tracks) and a file's own tags apart from any item (the retag chain's look-up key).
// What is read is saved back through TagFileWriter.
//
// A file that does not open as an MP4 file gives nothing (an item's read: status 0 with
// `readFailure`). The file is only read. Texts and numbers read are
// the file's as the metadata library reads them (outside input: the library bounds
// them). Main thread for the items (their metadata objects are the main thread's);
// `ownTags` on any thread.
#pragma once

#include "MDI_Movie.h"

#include <mp4lib/mp4lib.h>

#include <QString>

#include <memory>

class TagFileReader {
public:
    static const char* const readFailure;

    // The tags of the file at the item's output path into the item: its metadata adds and
    // overwrites what the file holds, and the item takes them over (MDI_Media::
    // takeReadTags: rating code, extra tags, the cover as a local thumbnail). A file that
    // does not open: status 0 with `readFailure` and `readMetadata` lowered, nothing else
    // changed.
    static void read(MDI_Media& item, bool isTV);

    // The item of the file at `path`, opened once: its tags (and nothing else: no
    // default tags that a save would add to the file), its cover, and one title
    // (numbered 1, the main title) made from the file's tracks: its duration, the first
    // video track's size and format, the sound tracks and the subtitle tracks (not the
    // chapter text tracks) with their track ids, names and languages. A sound track's
    // name that ends in its channels as the pipeline writes them (" (2 ch)", with
    // "Append Audio") is read without them. Named from its "Name" tag or the file's
    // name; language region, rating and devices from the settings.
    static std::unique_ptr<MDI_Movie> movie(const QString& path);

    // The tags of the file at `path` into `into` (its tags dictionary emptied first);
    // false, `into` untouched, when the file does not open as an MP4 file.
    static bool ownTags(const QString& path, MDB_Metadata& into, bool isTV);

private:
    static void readFrom(MDI_Media& item, MP4FileRef file, bool isTV);
};
