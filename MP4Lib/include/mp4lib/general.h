/* General public types and functions of the MP4 library: the handle, id, time
 * and flag types of the flat interface, memory release, the file-callback
 * record, and log control. Usable from C and C++. */
#ifndef MP4LIB_GENERAL_H
#define MP4LIB_GENERAL_H

#include <stdarg.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
/* In C++ the enumerations get a fixed 32-bit type, so any value a caller stores
 * in them (a log level above 7, for instance) is well defined. */
#define MP4LIB_ENUM_INT32 : int32_t
extern "C" {
#else
#define MP4LIB_ENUM_INT32
#endif

/* ---- Handles, ids, times ---------------------------------------------------- */

/* One open MP4 file. Made by MP4Read, MP4ReadProvider, MP4Modify, MP4Create,
 * MP4CreateEx, MP4CreateProvider or MP4CreateProviderEx and ended by exactly one
 * MP4Close. Null means "no file" and is what a failed open returns. */
typedef struct MP4FileOpaque_s* MP4FileRef;

/* A track id as the track header stores it, counted from 1; MP4_NO_TRACK (0) is
 * no track and the failure result of every function returning a track id. */
typedef uint32_t MP4TrackNumber;
#define MP4_NO_TRACK ((MP4TrackNumber)0)

/* A sample id within a track, counted from 1; 0 is no sample. */
typedef uint32_t MP4SampleNumber;
/* An edit-list entry id within a track, counted from 1; 0 is no edit. */
typedef uint32_t MP4EditNumber;

/* Points in time and lengths of time, in ticks of a track's media time scale
 * or of the movie time scale (each function says which). MP4_NO_DURATION (all
 * 64 bits set) is the failure result of every function that returns one. */
typedef uint64_t MP4TimeValue;
typedef uint64_t MP4DurationValue;
#define MP4_NO_DURATION ((MP4DurationValue)-1)

/* Create flags (MP4Create, MP4CreateEx, MP4CreateProvider[Ex]). */
/* 64-bit 'mdat' size and 64-bit chunk offsets ('co64'). */
#define MP4_CREATE_LARGE_DATA 0x01u
/* Version-1 movie, track and media headers (64-bit times and durations) from
 * the start. Without it a header is version 0 until a duration it is to hold
 * passes 32 bits, and version 1 from then on. */
#define MP4_CREATE_LARGE_TIMES 0x02u

/* Modify flags (MP4ModifyProvider). */
/* The callbacks serve the named file on the disk: a movie box that no longer
 * fits before the media data stays first, the file copied once into a
 * temporary file beside it (written directly, the media copied in the kernel
 * where it can be) that replaces it when complete, as MP4Modify does; the
 * callbacks then only read. */
#define MP4_MODIFY_NAMED_FILE 0x01u

/* Close flags (MP4Close). */
/* Leave each track's 'esds' maximum and average bit rates as they are instead
 * of computing them from the written samples. */
#define MP4_CLOSE_KEEP_BITRATES 0x01u

/* ---- Log -------------------------------------------------------------------- */

/* Log levels. A message is emitted when its level is not above the current
 * level; a higher number means a less important message. */
typedef enum MP4LogLevel_e MP4LIB_ENUM_INT32 {
    MP4_LOG_NONE = 0, /* nothing is logged */
    MP4_LOG_ERROR = 1,
    MP4_LOG_WARNING = 2, /* the level at start */
    MP4_LOG_INFO = 3,
    MP4_LOG_VERBOSE1 = 4,
    MP4_LOG_VERBOSE2 = 5,
    MP4_LOG_VERBOSE3 = 6,
    MP4_LOG_VERBOSE4 = 7
} MP4LogLevel;

/* A log callback gets the message level, the printf-style format and its
 * arguments. No newline is added for it. It may be called from any thread that
 * uses the library, also from several at once. */
typedef void (*MP4LogCallback)(MP4LogLevel loglevel, const char* fmt, va_list ap);

/* Open modes handed to MP4FileProvider_s.open. */
typedef enum MP4FileMode_e MP4LIB_ENUM_INT32 {
    MP4_FILEMODE_UNDEFINED = 0,
    MP4_FILEMODE_READ = 1,
    MP4_FILEMODE_MODIFY = 2,
    MP4_FILEMODE_CREATE = 3
} MP4FileMode;

/* ---- File callbacks ----------------------------------------------------------- */

/* File callbacks through which a caller supplies the bytes of a file instead of
 * plain file access. Every int result is 0 on success and non-zero on failure.
 * The library copies the record; the callbacks must stay valid until the file
 * is closed. A callback left null makes its operation fail, except getSize: a
 * record without it (one written for the five-callback form) has the length
 * taken from the file system under the file's name, 0 when it knows none. */
typedef struct MP4FileProvider_s {
    /* Returns an opaque handle that is passed to the others; null = failure. */
    void* (*open)(const char* name, MP4FileMode mode);
    /* Moves to an absolute byte position. */
    int (*seek)(void* handle, int64_t pos);
    /* Reads up to size bytes, storing the count read in *nin. */
    int (*read)(void* handle, void* buffer, int64_t size, int64_t* nin, int64_t maxChunkSize);
    /* Writes size bytes, storing the count written in *nout. */
    int (*write)(void* handle, const void* buffer, int64_t size, int64_t* nout, int64_t maxChunkSize);
    int (*close)(void* handle);
    /* Stores the file's length in bytes in *size. Asked once, right after open;
     * a failure makes the open fail. */
    int (*getSize)(void* handle, int64_t* size);
    /* Cuts the file to size bytes; may be null. A modified file then keeps
     * space it no longer needs as a 'free' box instead of getting shorter. */
    int (*truncate)(void* handle, int64_t size);
} MP4FileProvider;

/* ---- Memory and log control ----------------------------------------------------- */

/* Releases a block that the library handed out; null is ignored. */
void MP4Free(void* p);

/* Installs the process-wide log callback; null restores printing on standard output. */
void MP4SetLogCallback(MP4LogCallback cb_func);

/* The process-wide log level, exactly as last set (also values above 7). */
MP4LogLevel MP4LogGetLevel(void);

/* Sets the process-wide log level; any value is accepted. */
void MP4LogSetLevel(MP4LogLevel verbosity);

#ifdef __cplusplus
}
#endif

#endif /* MP4LIB_GENERAL_H */
