// Chapters in both forms: the QuickTime chapter text track referred to by a
// media track's "tref.chap", and the Nero chapter list 'chpl' in
// "moov.udta". Finding, adding, reading, replacing, converting and deleting.
#include <algorithm>
#include <memory>

#include "impl.h"
#include "mp4track.h"

namespace mp4lib {
namespace impl {

namespace {

// The bytes of the 'encd' box after the title of a QuickTime chapter sample:
// size 12, type 'encd', text encoding 256.
const uint8_t kEncdBox[12] = {0x00, 0x00, 0x00, 0x0C, 'e', 'n', 'c', 'd', 0x00, 0x00, 0x01, 0x00};

constexpr uint32_t kMaxNeroTitle = 255;
// The most chapters one list may hold when read. A record takes 1040 bytes
// while a chapter of a hostile file may take none, so the count a file states
// is never trusted to size memory beyond this.
constexpr uint64_t kMaxChapters = 0x10000;

// Ticks per second of the 'chpl' start times: a start of 25000000 is 2.5 seconds, or 2500 ms.
constexpr uint32_t k100nsPerSecond = 10000000;

// Compares without regard to case, but folds only the first argument, so the wanted name must be
// given in lower case. "TEXT" matches "text", while "tex" does not, because the last comparison
// sets its end against the final 't'.
bool isType(const char* type, const char* wanted) {
    if (!type) return false;
    size_t i = 0;
    for (; type[i] && wanted[i]; i++) {
        if (std::tolower(static_cast<unsigned char>(type[i])) != wanted[i]) return false;
    }
    return type[i] == wanted[i];
}

bool wantsNero(MP4ChapterType type) { return type == MP4ChapterBoth || type == MP4ChapterNero; }

bool wantsQuickTime(MP4ChapterType type) { return type == MP4ChapterBoth || type == MP4ChapterQuickTime; }

// The length of a caller's title: up to its first zero byte, never beyond
// the record's field.
size_t recordTitleLength(const MP4Chapter_t& record) {
    size_t n = 0;
    while (n < sizeof(record.title) && record.title[n] != '\0') n++;
    return n;
}

// A count of 65536 passes and 65537 throws. Callers check before they allocate.
void checkChapterCount(uint64_t count) {
    if (count > kMaxChapters)
        THROW_EXCEPTION("too many chapters: " + std::to_string(count) + ", more than " + std::to_string(kMaxChapters));
}

// A record array from MP4Malloc, released unless handed out.
struct ChapterArray {
    MP4Chapter_t* records = nullptr;
    // Frees the records when reading a later chapter throws. After release the pointer is null and
    // the caller owns the array.
    ~ChapterArray() { MP4Free(records); }
    MP4Chapter_t* release() {
        MP4Chapter_t* out = records;
        records = nullptr;
        return out;
    }
};

}  // namespace

// ---- Finding the chapter track -------------------------------------------------------------

uint32_t MP4File::FindChapterReferenceTrack(uint32_t chapterTrackId, char* trackName, int trackNameSize) {
    // Returns the id of the first track whose "tref.chap" lists the chapter track, or 0 if there
    // is none.
    for (uint32_t i = 0; i < m_pTracks.Size(); i++) {
        const uint32_t trackId = m_pTracks[i]->GetId();
        const char* name = MakeTrackName(trackId, "tref.chap");
        if (FindTrackReference(name, chapterTrackId) == 0) continue;
        // The size does not count the terminating zero, so the buffer needs one byte more than
        // trackNameSize. A longer name is cut. On a miss the buffer is left untouched, which
        // DeleteChapters relies on.
        if (trackName && trackNameSize >= 0) {
            const size_t n = std::min(std::strlen(name), static_cast<size_t>(trackNameSize));
            std::memcpy(trackName, name, n);
            trackName[n] = '\0';
        }
        return trackId;
    }
    return 0;
}

uint32_t MP4File::FindChapterTrack(char* trackName, int trackNameSize) {
    for (uint32_t i = 0; i < m_pTracks.Size(); i++) {
        MP4Track* track = m_pTracks[i];
        // Being a text track is not enough: it counts as a chapter track once another track's
        // chapter list refers to it. The name handed out is that of the referring track's list,
        // not of the chapter track.
        if (!isType(track->GetType(), "text")) continue;
        if (FindChapterReferenceTrack(track->GetId(), trackName, trackNameSize)) return track->GetId();
    }
    return 0;
}

// ---- Writing single chapters -----------------------------------------------------------------

uint32_t MP4File::AddChapterTextTrack(uint32_t refTrackId, uint32_t timeScale) {
    FindTrackIndex(refTrackId);  // the reference track must exist
    // Zero takes over the time scale of the reference track. SetChapters passes 1000 instead, so
    // its durations can stay in milliseconds.
    if (timeScale == 0) timeScale = GetTrackTimeScale(refTrackId);

    const uint32_t trackId = AddTrack("text", timeScale);
    InsertChildAtom(MakeTrackName(trackId, "mdia.minf"), "gmhd", 0);
    AddSampleEntry(trackId, "text");
    AddChildAtom(MakeTrackName(trackId, "mdia.minf.gmhd"), "text");

    // In the movie, the preview and the poster, but not enabled: players show
    // it as chapters, not as a text track.
    SetTrackIntegerProperty(trackId, "tkhd.flags", 0xE);

    // This reference is what makes the track a chapter track for FindChapterTrack, which passes
    // over text tracks that nothing refers to.
    AddTrackReference2("tref.chap", trackId, refTrackId);
    return trackId;
}

// Writes one sample: a 16-bit big-endian title length, the title without a terminator, then the
// 'encd' box. "Intro" gives the bytes 00 05, five letters and 12 more bytes, 19 in all. The
// duration is in the chapter track's time scale.
void MP4File::AddChapter(uint32_t chapterTrackId, uint64_t chapterDuration, const char* chapterTitle) {
    if (chapterTrackId == 0) THROW_EXCEPTION("No chapter track given");

    // Room for the longest title, plus one byte for the zero that snprintf writes after a default
    // title.
    uint8_t sample[2 + MP4_CHAPTER_TITLE_MAX + 1 + sizeof(kEncdBox)] = {};
    char* title = reinterpret_cast<char*>(sample + 2);
    size_t titleLength;
    if (chapterTitle) {
        titleLength = std::min<size_t>(std::strlen(chapterTitle), MP4_CHAPTER_TITLE_MAX);
        std::memcpy(title, chapterTitle, titleLength);
    } else {
        // The sample is not written yet, so the count plus one is this chapter's number; the first
        // becomes "Chapter 001".
        const int n = std::snprintf(title, MP4_CHAPTER_TITLE_MAX + 1, "Chapter %03u",
                                    GetTrackNumberOfSamples(chapterTrackId) + 1);
        // A negative result from snprintf is an error and is treated as an empty title.
        titleLength = static_cast<size_t>(std::max(n, 0));
    }

    sample[0] = static_cast<uint8_t>(titleLength >> 8);
    sample[1] = static_cast<uint8_t>(titleLength);
    // Starts right at the title's end, overwriting any terminating zero there.
    std::memcpy(sample + 2 + titleLength, kEncdBox, sizeof(kEncdBox));

    WriteSample(chapterTrackId, sample, static_cast<uint32_t>(titleLength + 2 + sizeof(kEncdBox)), chapterDuration, 0,
                true);
}

void MP4File::AddNeroChapter(uint64_t chapterStart, const char* chapterTitle) {
    MP4Atom* pChplAtom = FindAtom("moov.udta.chpl");
    // The first chapter creates the list box, along with "udta" if that is absent too.
    if (!pChplAtom) pChplAtom = AddDescendantAtoms(FindAtom(nullptr), "moov.udta.chpl");
    ASSERT(pChplAtom);

    MP4IntegerProperty* pCount = integerPropertyAt(pChplAtom, "chpl.chaptercount");
    ASSERT(pCount);
    // Raised before the title is made, because the default title uses the new count as its number.
    adjustCount(*pCount, 1);

    char title[kMaxNeroTitle + 1] = {};
    if (chapterTitle) {
        // Titles longer than 255 bytes are cut. The zeroed buffer has one byte more, so the text
        // stays terminated.
        const size_t n = std::min<size_t>(std::strlen(chapterTitle), kMaxNeroTitle);
        std::memcpy(title, chapterTitle, n);
    } else {
        std::snprintf(title, sizeof(title), "Chapter %03u", static_cast<unsigned>(pCount->GetValue()));
    }

    MP4IntegerProperty* starts = integerPropertyAt(pChplAtom, "chpl.chapters.starttime");
    MP4Property* pTitles = nullptr;
    pChplAtom->FindProperty("chpl.chapters.title", &pTitles);
    if (starts && pTitles && pTitles->GetType() == StringProperty) {
        // Start and title are appended together because the two columns are matched by row when
        // read. The start is in units of 100 ns.
        starts->InsertValue(chapterStart, starts->GetCount());
        static_cast<MP4StringProperty*>(pTitles)->AddValue(title);
    }
}

// ---- Reading ------------------------------------------------------------------------------------

MP4ChapterType MP4File::GetChapters(MP4Chapter_t** chapterList, uint32_t* chapterCount,
                                    MP4ChapterType fromChapterType) {
    *chapterList = nullptr;
    *chapterCount = 0;

    // When both forms are asked for, the QuickTime track comes first, and the Nero list is read
    // only if there is no such track or it has no samples. The two are not merged, and the return
    // value tells which one was used.
    if (wantsQuickTime(fromChapterType)) {
        const uint32_t chapterTrackId = FindChapterTrack();
        if (chapterTrackId == 0) {
            if (fromChapterType == MP4ChapterQuickTime) return MP4ChapterNone;
        } else {
            MP4Track* track = GetTrack(chapterTrackId);
            const uint32_t count = track->GetNumberOfSamples();
            if (count > 0) {
                checkChapterCount(count);
                const uint32_t timeScale = track->GetTimeScale();
                ChapterArray chapters;
                // The size product is checked for overflow, and the array is held by the guard so
                // that a failing sample read releases it.
                chapters.records = static_cast<MP4Chapter_t*>(MP4Calloc(MP4CheckedSize(count, sizeof(MP4Chapter_t))));
                for (uint32_t i = 0; i < count; i++) {
                    uint8_t* sample = nullptr;
                    uint32_t sampleSize = 0;
                    MP4DurationValue duration = 0;
                    try {
                        // Samples are numbered from 1, records from 0.
                        track->ReadSample(i + 1, &sample, &sampleSize);
                        track->GetSampleTimes(i + 1, nullptr, &duration);
                    } catch (Exception*) {
                        // The sample buffer may already be filled when GetSampleTimes throws, so
                        // it is freed here.
                        MP4Free(sample);
                        throw;
                    }

                    // A 16-bit length and the title; a sample too short for the
                    // length has an empty title, a length past the sample's end
                    // stops there.
                    uint32_t titleLength = 0;
                    if (sampleSize >= 2) {
                        titleLength = (uint32_t(sample[0]) << 8) | sample[1];
                        // The smallest of three limits wins: a stated length of 300 in a sample of
                        // 50 bytes gives 48, the bytes left after the length field.
                        titleLength = std::min<uint32_t>({titleLength, MP4_CHAPTER_TITLE_MAX, sampleSize - 2});
                    }
                    MP4Chapter_t& record = chapters.records[i];
                    if (titleLength) std::memcpy(record.title, sample + 2, titleLength);
                    record.title[titleLength] = '\0';
                    record.titleLength = titleLength;
                    MP4Free(sample);

                    // Durations are handed out in milliseconds: 90000 ticks at a time scale of
                    // 30000 become 3000.
                    record.duration = MP4ConvertTime(duration, timeScale, 1000);
                }
                *chapterList = chapters.release();
                *chapterCount = count;
                return MP4ChapterQuickTime;
            }
        }
    }

    if (!wantsNero(fromChapterType)) return MP4ChapterNone;

    MP4Atom* pChplAtom = FindAtom("moov.udta.chpl");
    if (!pChplAtom) return MP4ChapterNone;

    MP4Property* pCount = nullptr;
    MP4Property* pChapters = nullptr;
    MP4Property* pStartTimes = nullptr;
    MP4Property* pTitles = nullptr;
    const char* problem = nullptr;
    // Each lookup is checked for existence and type before the casts below. The comparison relies
    // on the integer property types coming first in the enumeration, up to Integer64Property. A
    // damaged list leads to a warning and no chapters, not to an exception.
    if (!pChplAtom->FindProperty("chpl.chaptercount", &pCount) || pCount->GetType() > Integer64Property)
        problem = "Nero chapter count does not exist";
    else if (static_cast<MP4IntegerProperty*>(pCount)->GetValue() == 0)
        problem = "No Nero chapters available";
    else if (!pChplAtom->FindProperty("chpl.chapters", &pChapters) || pChapters->GetType() != TableProperty)
        problem = "Nero chapter list does not exist";
    else if (!pChplAtom->FindProperty("chpl.chapters.starttime", &pStartTimes) ||
             pStartTimes->GetType() > Integer64Property)
        problem = "List of Chapter starttimes does not exist";
    else if (!pChplAtom->FindProperty("chpl.chapters.title", &pTitles) || pTitles->GetType() != StringProperty)
        problem = "List of Chapter titles does not exist";
    if (problem) {
        log.warningf("%s: \"%s\": %s", "GetChapters", GetFilename(), problem);
        return MP4ChapterNone;
    }

    MP4IntegerProperty* starts = static_cast<MP4IntegerProperty*>(pStartTimes);
    MP4StringProperty* titles = static_cast<MP4StringProperty*>(pTitles);
    // The count as stated, but never more than the rows there are.
    const uint64_t count = std::min<uint64_t>(
        {static_cast<MP4IntegerProperty*>(pCount)->GetValue(), starts->GetCount(), titles->GetCount()});
    if (count == 0) {
        log.warningf("%s: \"%s\": %s", "GetChapters", GetFilename(), "No Nero chapters available");
        return MP4ChapterNone;
    }
    checkChapterCount(count);

    // Brought to milliseconds, the unit of the record durations, since it serves as the end of the
    // last chapter.
    const uint64_t movieEnd = MP4ConvertTime(GetDuration(), GetTimeScale(), 1000);
    ChapterArray chapters;
    chapters.records = static_cast<MP4Chapter_t*>(MP4Calloc(MP4CheckedSize(count, sizeof(MP4Chapter_t))));
    // The end of the chapters so far, in milliseconds. With starts at 0, 5 s and 3 s in a 10 s
    // movie, the durations are 5000, 0 and 5000: the second would end at 3000, before the sum of
    // 5000, so it is empty and the third takes up the rest.
    uint64_t sum = 0;
    for (uint32_t j = 0; j < count; j++) {
        MP4Chapter_t& record = chapters.records[j];
        const char* title = titles->GetValue(j);
        const size_t titleLength = title ? std::min<size_t>(std::strlen(title), MP4_CHAPTER_TITLE_MAX) : 0;
        if (titleLength) std::memcpy(record.title, title, titleLength);
        record.title[titleLength] = '\0';
        record.titleLength = static_cast<uint32_t>(titleLength);

        // The first chapter runs from 0; each runs to the start of the next,
        // the last to the end of the movie. Start times that go backwards or
        // lie past the movie's end give empty chapters, never wrapped ones.
        const uint64_t end = j + 1 < count ? MP4ConvertTime(starts->GetValue(j + 1), k100nsPerSecond, 1000) : movieEnd;
        record.duration = end > sum ? end - sum : 0;
        sum += record.duration;
    }
    *chapterList = chapters.release();
    *chapterCount = static_cast<uint32_t>(count);
    return MP4ChapterNero;
}

// ---- Replacing, converting, deleting ----------------------------------------------------------------

MP4ChapterType MP4File::SetChapters(const MP4Chapter_t* chapterList, uint32_t chapterCount,
                                    MP4ChapterType toChapterType) {
    MP4ChapterType result = MP4ChapterNone;
    // The old chapters go first, since adding would otherwise append to them. Only the requested
    // forms are removed, so setting Nero chapters leaves a QuickTime track alone.
    DeleteChapters(toChapterType, 0);

    // The titles as text up to their first zero byte, within their field.
    auto titleOf = [](const MP4Chapter_t& record, char(&buffer)[MP4_CHAPTER_TITLE_MAX + 1]) {
        const size_t n = std::min<size_t>(recordTitleLength(record), MP4_CHAPTER_TITLE_MAX);
        std::memcpy(buffer, record.title, n);
        buffer[n] = '\0';
        return buffer;
    };

    if (wantsNero(toChapterType)) {
        // Records hold durations but the Nero list holds starts, so the start is summed up on the
        // way. Durations of 5000 and 3000 ms give starts of 0 and 50000000.
        uint64_t start = 0;
        for (uint32_t i = 0; i < chapterCount; i++) {
            char title[MP4_CHAPTER_TITLE_MAX + 1];
            AddNeroChapter(start, titleOf(chapterList[i], title));
            start += chapterList[i].duration * 10000;  // milliseconds to 100 ns
        }
        result = MP4ChapterNero;
    }

    if (wantsQuickTime(toChapterType)) {
        uint32_t refTrackId = 0;
        // Takes the first video or audio track in file order, whichever comes first, to carry the
        // reference to the chapter track.
        for (uint32_t i = 0; i < m_pTracks.Size() && refTrackId == 0; i++) {
            const char* type = m_pTracks[i]->GetType();
            if (isType(type, "vide") || isType(type, "soun")) refTrackId = m_pTracks[i]->GetId();
        }
        // Without a track to refer from, no chapter track is made, and the result names just what
        // was written before.
        if (refTrackId == 0) return result;

        const uint32_t chapterTrackId = AddChapterTextTrack(refTrackId, 1000);
        for (uint32_t i = 0; i < chapterCount; i++) {
            char title[MP4_CHAPTER_TITLE_MAX + 1];
            AddChapter(chapterTrackId, chapterList[i].duration, titleOf(chapterList[i], title));
        }
        result = result == MP4ChapterNero ? MP4ChapterBoth : MP4ChapterQuickTime;
    }
    return result;
}

// Reads one form and writes the other, replacing chapters the target form already had. The source
// form stays in the file. Any other target, MP4ChapterBoth included, changes nothing and gives
// MP4ChapterNone.
MP4ChapterType MP4File::ConvertChapters(MP4ChapterType toChapterType) {
    MP4ChapterType fromChapterType;
    const char* missing;
    if (toChapterType == MP4ChapterQuickTime) {
        fromChapterType = MP4ChapterNero;
        missing = "Could not find Nero chapter markers";
    } else if (toChapterType == MP4ChapterNero) {
        fromChapterType = MP4ChapterQuickTime;
        missing = "Could not find QuickTime chapter markers";
    } else {
        return MP4ChapterNone;
    }

    MP4Chapter_t* chapters = nullptr;
    uint32_t count = 0;
    if (GetChapters(&chapters, &count, fromChapterType) == MP4ChapterNone) {
        log.warningf("%s: \"%s\": %s", "ConvertChapters", GetFilename(), missing);
        return MP4ChapterNone;
    }
    // Takes over the list so that it is freed even if SetChapters throws. The early return above
    // needs no cleanup, because GetChapters leaves the pointer null when it finds nothing.
    ChapterArray owner;
    owner.records = chapters;
    SetChapters(chapters, count, toChapterType);
    return toChapterType;
}

MP4ChapterType MP4File::DeleteChapters(MP4ChapterType chapterType, uint32_t chapterTrackId) {
    MP4ChapterType deleted = MP4ChapterNone;

    if (wantsNero(chapterType)) {
        MP4Atom* pChplAtom = FindAtom("moov.udta.chpl");
        if (pChplAtom) {
            DeleteAtom(pChplAtom);
            deleted = MP4ChapterNero;
        }
    }

    if (wantsQuickTime(chapterType)) {
        // Doubles as the sign of a find: it stays empty unless some track refers to the chapter
        // track. A track id passed in by the caller is therefore not deleted when no chapter list
        // mentions it.
        char trefName[128] = {};
        if (chapterTrackId == 0)
            chapterTrackId = FindChapterTrack(trefName, sizeof(trefName) - 1);
        else
            FindChapterReferenceTrack(chapterTrackId, trefName, sizeof(trefName) - 1);

        if (chapterTrackId != 0 && trefName[0] != '\0') {
            // Deleting the track takes it out of every track's 'chap' list
            // too, so no reference to it is left dangling.
            DeleteTrack(chapterTrackId);
            // Reports what was really removed: both forms if the Nero box went too, else QuickTime
            // alone.
            deleted = deleted == MP4ChapterNero ? MP4ChapterBoth : MP4ChapterQuickTime;
        }
    }
    return deleted;
}

}  // namespace impl
}  // namespace mp4lib
