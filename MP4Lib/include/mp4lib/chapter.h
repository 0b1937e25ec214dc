/* Chapters: the record of one chapter and the kinds of chapter lists a file
 * can carry. Usable from C and C++. */
#ifndef MP4LIB_CHAPTER_H
#define MP4LIB_CHAPTER_H

#include <stdint.h>

#include "mp4lib/general.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The kinds of chapters, compared for equality (not a bit mask): none, both
 * forms, the QuickTime chapter text track referred to by a 'chap' track
 * reference, the Nero chapter list in "moov.udta.chpl". */
typedef enum MP4ChapterType_e MP4LIB_ENUM_INT32 {
    MP4ChapterNone = 0,
    MP4ChapterBoth = 1,
    MP4ChapterQuickTime = 2,
    MP4ChapterNero = 4
} MP4ChapterType;

/* The longest title a record holds, without its terminating zero byte. */
#define MP4_CHAPTER_TITLE_MAX 1023

/* One chapter. Lists are contiguous arrays; an array handed out by the library
 * is released with MP4Free. The writers take the title up to its first zero
 * byte; the readers fill titleLength with the number of bytes copied (a UTF-16
 * title may hold zero bytes). */
typedef struct MP4Chapter_s {
    uint64_t duration; /* milliseconds */
    char title[MP4_CHAPTER_TITLE_MAX + 1];
    uint32_t titleLength;
} MP4Chapter_t;

#ifdef __cplusplus
}
#endif

#endif /* MP4LIB_CHAPTER_H */
