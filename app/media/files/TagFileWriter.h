// The editors' saves of tags into a finished file (the tag editor's retag item, the
// movie editor's movie): in place, through the MP4 library's crash-safe modification,
// and all or nothing. Every save of an editor goes through here.
//
// A save is refused, and the file not touched, when the file is gone or another program
// changed it since its stamp was taken (when the item was queued or read, or last
// saved), when the file is read-only, or when its folder is read-only (a rewrite that
// needs a file beside it could not finish there). "Read-only" is the mode's write bits
// as well as the user's access, so a file locked with `chmod a-w` stays untouched even
// for root.
//
// Every byte the library overwrites or cuts off is kept in memory first (a journal,
// bounded at `journalLimit` bytes; a write beyond the bound is refused and so fails the
// save). When the save fails half-way (a write error, a full disk, the library's own
// failure) the journal is played back and the file cut to its old length, so that it is
// byte for byte what it was. A process that dies half-way leaves the file readable with
// its old or its new tags (the library's guarantee). A file whose movie box came before
// its media data keeps it there: when the new one no longer fits there, the library copies
// the file once into a file beside it with the movie box first, which replaces the file
// only when complete (the file itself is then only read); where it could not, the movie
// box goes behind the media data and the file is optimised after the save.
//
// A retag item's failure is reported as status 0 with the warning, the item's other
// fields as they were; a movie's as the warning returned, the item as it was. Main
// thread (one save at a time per thread).
#pragma once

#include <mp4lib/mp4lib.h>

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

class MDI_Media;

class TagFileWriter {
public:
    // What identifies a file's state: it exists, its device and inode, size and time of
    // last modification (nanoseconds).
    struct Stamp {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 mtimeNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp stampOf(const QString& path);

    static const char* const missingWarning;
    static const char* const changedWarning;
    static const char* const readOnlyFileWarning;
    static const char* const readOnlyFolderWarning;
    static const char* const restoredWarning;
    static const char* const notRestoredWarning;

    static constexpr qint64 journalLimit = qint64(256) << 20;

    // Writes the item's tags as a TV item into its output file. `stamp` is the file's
    // state when the item's tags were taken from it; a stamp without `exists` (taken of
    // no file, or never taken) matches no file, so the save is refused as a change.
    // After a successful save it holds the new state. `inner`: the file
    // callbacks under the journal (null: plain file access); tests pass failing ones.
    static bool save(MDI_Media& item, Stamp& stamp, const MP4FileProvider* inner = nullptr);

    // A track's new name and language, by its track id in the file (an empty language
    // leaves the track's).
    struct TrackEdit {
        quint32 id = 0;
        QString name;
        QString language;
        bool operator==(const TrackEdit&) const = default;
    };
    // Writes a finished movie's tags (as a movie), its cover and the edited tracks' names
    // and languages into its output file, with the checks and the journal of `save`.
    // None on success (`stamp` then holds the new state), else why the file was not
    // changed (or, in `notRestoredWarning`'s case, holds its old or its new tags).
    static std::optional<QString> saveMovie(MDI_Media& movie, const QList<TrackEdit>& tracks, Stamp& stamp,
                                            const MP4FileProvider* inner = nullptr);

    // Whether the file's top-level 'moov' box comes before its first 'mdat' box (false
    // when either is missing or the boxes cannot be read).
    static bool moovBeforeMdat(const QString& path);
    // The user may write the file (or folder): access and the mode's write bits.
    static bool isWritable(const QString& path);

private:
    // The checks, then `change` on the file opened for modification under the journal,
    // the close that writes, and the play-back of the journal when that fails. Null on
    // success, else the warning.
    static const char* write(const QString& path, Stamp& stamp, const MP4FileProvider* inner,
                             const std::function<void(MP4FileRef)>& change);
};
