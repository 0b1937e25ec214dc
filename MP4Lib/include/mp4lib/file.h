/* Opening, creating, modifying, closing and optimizing MP4 files.
 *
 * Every function of the flat interface follows one call frame: a null handle
 * gives the failure value without a log line; a failure inside gives the
 * failure value after one error-level line in the library log; a failure never
 * escapes to the caller. A handle is used by one thread at a time. */
#ifndef MP4LIB_FILE_H
#define MP4LIB_FILE_H

#include "mp4lib/general.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opens a file for reading; null on failure (one error line; none for a null
 * name). */
MP4FileRef MP4Read(const char* fileName);

/* The same through the caller's file callbacks; a null record means plain file
 * access. The name is handed to the provider's open unchanged. */
MP4FileRef MP4ReadProvider(const char* fileName, const MP4FileProvider* fileProvider);

/* Opens an existing file for modification: new media data goes after the
 * existing data and the movie box is written anew by MP4Close. Null on failure,
 * and (after one warning, no error) for a file without a movie box. The flags
 * are ignored. */
MP4FileRef MP4Modify(const char* fileName, uint32_t flags);

/* MP4Modify through the caller's file callbacks (null: plain file access). The
 * rewrite is as crash-safe as the callbacks allow: without truncate the file
 * never gets shorter. Through callbacks a movie box that no longer fits before
 * the media data goes after it, unless flags has MP4_MODIFY_NAMED_FILE. */
MP4FileRef MP4ModifyProvider(const char* fileName, uint32_t flags, const MP4FileProvider* fileProvider);

/* Creates a file: an 'ftyp' with major brand "mp42", minor version 0 and the
 * compatible brands "mp42" and "isom", an initial object descriptor, and the
 * media data box. flags: MP4_CREATE_LARGE_DATA, MP4_CREATE_LARGE_TIMES. */
MP4FileRef MP4Create(const char* fileName, uint32_t flags);

/* Creates a file with a choice of leading boxes: addFtyp non-zero puts an 'ftyp'
 * first (with the given brands when majorBrand is not null, else the defaults
 * of MP4Create), addIods non-zero adds the initial object descriptor. Brands
 * are four-character texts such as "M4V ". */
MP4FileRef MP4CreateEx(const char* fileName, uint32_t flags, int addFtyp, int addIods, const char* majorBrand,
                       uint32_t minorVersion, const char* const* compatibleBrands, uint32_t compatibleBrandsCount);

/* MP4Create and MP4CreateEx through the caller's file callbacks (null: plain
 * file access). The provider's open is called with MP4_FILEMODE_CREATE. */
MP4FileRef MP4CreateProvider(const char* fileName, uint32_t flags, const MP4FileProvider* fileProvider);
MP4FileRef MP4CreateProviderEx(const char* fileName, uint32_t flags, const MP4FileProvider* fileProvider, int addFtyp,
                               int addIods, const char* majorBrand, uint32_t minorVersion,
                               const char* const* compatibleBrands, uint32_t compatibleBrandsCount);

/* Finishes a file opened for creation or modification (writes its movie box;
 * flags: MP4_CLOSE_KEEP_BITRATES) and ends the handle. The handle is gone
 * afterwards also when finishing fails (false). */
bool MP4Close(MP4FileRef hFile, uint32_t flags);

/* Rewrites a finished file with its movie box first: file type, movie box,
 * padding (a 'free' box, so that later retags fit in place), then all media
 * data. With a destination the source is left as it is; without one the
 * rewritten file replaces the source. The file replaced (or created) is
 * changed only when the whole rewrite succeeded. Takes file names, not handles:
 * close the file first. In place, a file with free space before its media data
 * that can take its movie box (MP4ReserveMovieBoxRoom) is not copied: only the
 * movie box moves there, the rest of the room stays as padding after it. */
bool MP4Optimize(const char* fileName, const char* newFileName);

/* Whether a long piece of work is to stop; asked from the thread doing it. */
typedef bool (*MP4StopFunction)(void* context);

/* MP4Optimize that asks `stop(context)` (when given) before each step: before
 * the copy, every megabyte or so of it, and before the flush to the disk.
 * Once it answers true the rewrite ends as a failed one (false), without a
 * line in the log (a stop is no fault): its temporary file is removed and the
 * files stay as they were. */
bool MP4OptimizeStoppable(const char* fileName, const char* newFileName, MP4StopFunction stop, void* context);

/* For a file opened with MP4Modify: MP4Close asks `stop(context)` (when given;
 * null takes the stop away) before each step of the copy it makes of the whole
 * file when the new movie box no longer fits before the media data: before the
 * copy, every few megabytes of it, and before the flush to the disk. Once it
 * answers true MP4Close fails (false) without a line in the log: the copy is
 * removed and the file is left as it was. */
bool MP4SetStop(MP4FileRef hFile, MP4StopFunction stop, void* context);

/* For a file being created, before its first sample: room of `bytes` bytes
 * (at most 4 GiB - 1) for the movie box before the media data, so that
 * MP4Optimize later moves only the movie box there instead of copying the
 * media. A good size: the movie box expected from the sample counts, plus a
 * few KiB and a sixteenth of it as padding. False once media data was written,
 * for a file opened with MP4Modify or without a file type box. */
bool MP4ReserveMovieBoxRoom(MP4FileRef hFile, uint64_t bytes);

/* Writes the box tree to the library log at its first verbose level (so nothing
 * shows at the default level); dumpImplicits adds the implicit properties. */
bool MP4Dump(MP4FileRef hFile, bool dumpImplicits);

/* The name the file was opened under; owned by the handle, valid until
 * MP4Close. */
const char* MP4GetFilename(MP4FileRef hFile);

#ifdef __cplusplus
}
#endif

#endif /* MP4LIB_FILE_H */
