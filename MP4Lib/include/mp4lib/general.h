/* General public types and functions of the MP4 library: memory release, the
 * file-callback record, and log control. Usable from C and C++. */
#ifndef MP4LIB_GENERAL_H
#define MP4LIB_GENERAL_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
/* In C++ the enumerations get a fixed 32-bit type, so any value a caller stores
 * in them (a log level above 7, for instance) is well defined. */
#define MP4LIB_ENUM_INT32 : int32_t
extern "C" {
#else
#define MP4LIB_ENUM_INT32
#endif

/* Log levels. A message is emitted when its level is not above the current
 * level; a higher number means a less important message. */
typedef enum MP4LogLevel_e MP4LIB_ENUM_INT32 {
    MP4_LOG_NONE = 0,     /* nothing is logged */
    MP4_LOG_ERROR = 1,
    MP4_LOG_WARNING = 2,  /* the level at start */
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

/* File callbacks through which a caller supplies the bytes of a file instead of
 * plain file access. Every int result is 0 on success and non-zero on failure.
 * The library copies the record; the callbacks must stay valid until the file
 * is closed. */
typedef struct MP4FileProvider_s {
    /* Returns an opaque handle that is passed to the four others; null = failure. */
    void* (*open)(const char* name, MP4FileMode mode);
    /* Moves to an absolute byte position. */
    int (*seek)(void* handle, int64_t pos);
    /* Reads up to size bytes, storing the count read in *nin. */
    int (*read)(void* handle, void* buffer, int64_t size, int64_t* nin, int64_t maxChunkSize);
    /* Writes size bytes, storing the count written in *nout. */
    int (*write)(void* handle, const void* buffer, int64_t size, int64_t* nout, int64_t maxChunkSize);
    int (*close)(void* handle);
} MP4FileProvider;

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
