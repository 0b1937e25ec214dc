// The flat interface's chapter functions: each passes its arguments to one
// chapter routine of the file object, which reads and writes both forms.
#include "flat_frame.h"

using mp4lib::impl::MP4File;
using mp4lib::impl::flat::call;

// A null handle and a failure both give MP4ChapterNone; otherwise the file object's own answer is
// passed through unchanged.
MP4ChapterType MP4SetChapters(MP4FileRef hFile, const MP4Chapter_t* chapterList, uint32_t chapterCount,
                              MP4ChapterType toChapterType) {
    return call(hFile, __func__, MP4ChapterNone, [&](MP4File& file) {
        // A missing list is an empty one, whatever count comes with it.
        return file.SetChapters(chapterList, chapterList ? chapterCount : 0, toChapterType);
    });
}

MP4ChapterType MP4GetChapters(MP4FileRef hFile, MP4Chapter_t** chapterList, uint32_t* chapterCount,
                              MP4ChapterType fromChapterType) {
    // The arguments are tested before the outputs are cleared, so a null handle leaves the
    // caller's values as they were. After that the outputs hold null and 0, and the file object
    // writes straight through them, so a failure before it stores anything leaves an empty list.
    if (!hFile || !chapterList || !chapterCount) return MP4ChapterNone;
    *chapterList = nullptr;
    *chapterCount = 0;
    return call(hFile, __func__, MP4ChapterNone,
                [&](MP4File& file) { return file.GetChapters(chapterList, chapterCount, fromChapterType); });
}

MP4ChapterType MP4DeleteChapters(MP4FileRef hFile, MP4ChapterType chapterType, MP4TrackNumber chapterTrackId) {
    return call(hFile, __func__, MP4ChapterNone,
                [&](MP4File& file) { return file.DeleteChapters(chapterType, chapterTrackId); });
}

MP4ChapterType MP4ConvertChapters(MP4FileRef hFile, MP4ChapterType toChapterType) {
    return call(hFile, __func__, MP4ChapterNone, [&](MP4File& file) { return file.ConvertChapters(toChapterType); });
}

void MP4AddChapter(MP4FileRef hFile, MP4TrackNumber chapterTrackId, MP4DurationValue chapterDuration,
                   const char* chapterTitle) {
    // Without a failure value the overload for void bodies is chosen: a failure shows only in the
    // log, and the caller cannot tell from the call itself whether the chapter was added.
    call(hFile, __func__, [&](MP4File& file) { file.AddChapter(chapterTrackId, chapterDuration, chapterTitle); });
}

void MP4AddNeroChapter(MP4FileRef hFile, MP4TimeValue chapterStart, const char* chapterTitle) {
    call(hFile, __func__, [&](MP4File& file) { file.AddNeroChapter(chapterStart, chapterTitle); });
}
