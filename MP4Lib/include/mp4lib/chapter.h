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

/* Replaces the chapters of the kind asked for with the list (count records;
 * null only with 0): Nero start times follow from the summed durations, and
 * the QuickTime form is a new chapter text track (time scale 1000) referred to
 * by the first audio or video track. Returns the kind written (MP4ChapterNero
 * alone when no track can carry QuickTime chapters). */
MP4ChapterType MP4SetChapters(MP4FileRef hFile, const MP4Chapter_t* chapterList, uint32_t chapterCount,
                              MP4ChapterType toChapterType);
/* A new array of records (MP4Free) and its count; MP4ChapterBoth reads the
 * QuickTime chapters when there are any, else the Nero ones. Both outputs are
 * set to null and 0 first (not with a null handle). Durations are
 * milliseconds; a Nero chapter runs to the next one's start, the last to the
 * end of the movie, and never has a negative length. */
MP4ChapterType MP4GetChapters(MP4FileRef hFile, MP4Chapter_t** chapterList, uint32_t* chapterCount,
                              MP4ChapterType fromChapterType);
/* Removes the Nero list and/or the chapter track (the given one, or for 0 the
 * first one some track refers to) together with its entry in the referring
 * tracks' 'chap' lists; their other references stay. Returns the kind
 * deleted. */
MP4ChapterType MP4DeleteChapters(MP4FileRef hFile, MP4ChapterType chapterType, MP4TrackNumber chapterTrackId);
/* Writes the chapters of the other form as MP4ChapterQuickTime or
 * MP4ChapterNero; the source form stays. MP4ChapterNone when there was
 * nothing to convert. */
MP4ChapterType MP4ConvertChapters(MP4FileRef hFile, MP4ChapterType toChapterType);
/* Appends one chapter sample (duration in the chapter track's time scale; a
 * null title gives "Chapter %03d"; titles are cut to 1023 bytes). */
void MP4AddChapter(MP4FileRef hFile, MP4TrackNumber chapterTrackId, MP4DurationValue chapterDuration,
                   const char* chapterTitle);
/* Appends one Nero chapter starting at chapterStart (100 ns units from the
 * start of the movie; titles cut to 255 bytes). */
void MP4AddNeroChapter(MP4FileRef hFile, MP4TimeValue chapterStart, const char* chapterTitle);

#ifdef __cplusplus
}
#endif

#endif /* MP4LIB_CHAPTER_H */
