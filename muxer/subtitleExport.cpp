// The subtitle track's SRT export; see subtitleExport.h and VXSubtitleTrack.h.
#include "subtitleExport.h"

#include "VXSubtitleTrack.h"
#include "fileReplacement.h"
#include "metadataText.h"
#include "trackUtilities.h"
#include "trackFormats.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kelvane::muxer {

namespace {

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// The bytes are widened to 32 unsigned bits before the shift, since a high first byte would
// otherwise be shifted into the sign of an int.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Byte offsets of the characters of UTF-8 text, with the end as the last entry.
std::vector<std::size_t> characterOffsets(const std::string& text) {
    std::vector<std::size_t> offsets;
    // Continuation bytes have the top bits 10 and start no character, so "aé" gives the offsets 0,
    // 1 and, from the line below, 3.
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) offsets.push_back(i);
    // The end entry lets a style run that reaches the last character look up its closing position
    // like any other.
    offsets.push_back(text.size());
    return offsets;
}

// A sample larger than this is no text sample: the export stops there.
constexpr uint32_t maxTextSampleBytes = 1u << 20;

}  // namespace

// A sample is a two-byte text length, the text, and then optional boxes. The text is decoded
// first, then the style runs are gathered as insertions, sorted by position and merged into the
// text in one pass.
std::string srtTextOfTextSample(const uint8_t* sample, std::size_t size) {
    if (!sample || size < 2) return {};
    const std::size_t length = std::min<std::size_t>(be16(sample), size - 2);
    if (length == 0) return {};
    std::string text = stringFromMetadata(std::string_view(reinterpret_cast<const char*>(sample + 2), length));

    // Tags to insert, at character positions of the text as stored; at one
    // position they go in the order the runs give them, so the closing tags
    // of a run come before the opening tags of the next and a run's tags nest
    // with bold outermost.
    struct Insertion {
        std::size_t at;
        std::size_t order;
        const char* tag;
    };
    std::vector<Insertion> insertions;
    // Style records count characters while the text is stored in bytes, so this table, built from
    // the decoded UTF-8, translates between them.
    const std::vector<std::size_t> offsets = characterOffsets(text);
    const std::size_t characters = offsets.size() - 1;
    // The boxes start at 2 + length and a box header takes 8 bytes, so there must be more than a
    // bare header after the text.
    if (size > length + 10) {
        std::size_t at = 2 + length;
        while (at + 8 <= size) {
            const uint32_t boxSize = be32(sample + at);
            // A size below 8 could keep the loop from moving on, and one beyond the remaining
            // bytes would lead to reads past the sample.
            if (boxSize < 8 || boxSize > size - at) break;
            if (std::equal(sample + at + 4, sample + at + 8, "styl") && boxSize >= 10) {
                const std::size_t count = be16(sample + at + 8);
                // The stated count is followed only as far as whole 12-byte records fit: a box of
                // 34 bytes yields at most two records, even if its count says five.
                for (std::size_t r = 0; r < count && at + 10 + (r + 1) * 12 <= at + boxSize; ++r) {
                    const uint8_t* record = sample + at + 10 + r * 12;
                    const std::size_t start = std::min<std::size_t>(be16(record), characters);
                    const std::size_t end = std::min<std::size_t>(be16(record + 2), characters);
                    const uint8_t face = record[6];
                    // This also drops runs that lie wholly beyond the text, because both ends were
                    // cut to the character count.
                    if (start >= end) continue;
                    const std::size_t order = insertions.size();
                    static constexpr struct {
                        uint8_t flag;
                        const char* open;
                        const char* close;
                    } faces[] = {{1, "<b>", "</b>"}, {2, "<i>", "</i>"}, {4, "<u>", "</u>"}};
                    for (const auto& f : faces)
                        if (face & f.flag) insertions.push_back({start, order, f.open});
                    // Closing tags go in the reverse order of the opening ones, so a face of 3
                    // gives "<b><i>" at the start and "</i></b>" at the end.
                    for (auto f = std::rbegin(faces); f != std::rend(faces); ++f)
                        if (face & f->flag) insertions.push_back({end, order + 1, f->close});
                }
            }
            at += boxSize;
        }
    }
    if (!insertions.empty()) {
        // The sort must be stable. For "abcd" with a bold run 0 to 2 followed by an italic run 2
        // to 4, "</b>" stays before "<i>" and the result is "<b>ab</b><i>cd</i>".
        std::stable_sort(insertions.begin(), insertions.end(),
                         [](const Insertion& a, const Insertion& b) { return a.at < b.at; });
        std::string marked;
        std::size_t copied = 0;
        for (const auto& insertion : insertions) {
            const std::size_t byte = offsets[insertion.at];
            marked.append(text, copied, byte - copied);
            marked += insertion.tag;
            copied = byte;
        }
        marked.append(text, copied, std::string::npos);
        text = std::move(marked);
    }
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Builds the whole SRT text in memory and closes the source before it touches the target. A sample
// that is too large or cannot be read ends the loop without an error, and the cues gathered so far
// are still written.
bool VXSubtitleTrack::exportToURL(const std::string& path, std::optional<VXError>* error) const {
    const auto fail = [error](const std::string& why) {
        if (error) error->emplace(why, std::nullopt, VXError::fileCode);
        return false;
    };
    // DVD subtitles are pictures: there is no text to write.
    if (format() == formats::vobSub) return fail("A VobSub track has no text to export");
    const MP4TrackNumber trackId = muxed() ? id() : sourceId();
    MP4FileRef file = MP4Read(sourceURL().c_str());
    if (!file) return fail("Unable to open the file " + sourceURL());
    const uint32_t timescale = MP4GetTrackTimeScale(file, trackId);
    const uint32_t count = MP4GetTrackNumberOfSamples(file, trackId);
    // A zero timescale is taken to mean that there is no such track. The check comes before any
    // time is converted with it, and the file has to be closed on this path too.
    if (timescale == 0) {
        MP4Close(file, 0);
        return fail("The file " + sourceURL() + " has no text track " + std::to_string(trackId));
    }

    std::string srt;
    uint64_t time = 0;
    unsigned cue = 0;
    std::vector<uint8_t> buffer;
    for (MP4SampleNumber id = 1; id <= count; ++id) {
        const uint32_t size = MP4GetSampleSize(file, trackId, id);
        if (size > maxTextSampleBytes) break;
        // At least one byte is kept so that data() is not null: given a null pointer,
        // MP4ReadSample would allocate a buffer of its own.
        buffer.assign(std::max<uint32_t>(size, 1), 0);
        uint8_t* bytes = buffer.data();
        uint32_t numBytes = static_cast<uint32_t>(buffer.size());
        MP4DurationValue duration = 0;
        if (!MP4ReadSample(file, trackId, id, &bytes, &numBytes, nullptr, &duration, nullptr, nullptr) ||
            bytes != buffer.data())
            break;
        const std::string text = srtTextOfTextSample(bytes, numBytes);
        // Samples without text are the gaps between cues. They get no number but still advance the
        // time: an empty sample of 2 s and then "Hi" for 3 s give cue 1 from 2 s to 5 s.
        if (!text.empty()) {
            srt += std::to_string(++cue) + "\n" + SRTStringFromTime(int64_t(time), timescale, ',') + " --> " +
                   SRTStringFromTime(int64_t(time + duration), timescale, ',') + "\n" + text + "\n\n";
        }
        // The sum stays in timescale units and is converted only for printing, so rounding does
        // not build up from cue to cue.
        time += duration;
    }
    MP4Close(file, 0);

    std::string why;
    auto temporary = TemporaryFile::beside(path, &why);
    if (!temporary) return fail(why);
    bool written = false;
    if (FILE* out = std::fopen(temporary->path().c_str(), "wb")) {
        written = std::fwrite(srt.data(), 1, srt.size(), out) == srt.size();
        // The file must be closed even after a short write, so fclose stands first in the
        // condition. Its result counts because buffered bytes may reach the disk only then.
        written = std::fclose(out) == 0 && written;
    }
    if (!written) return fail("cannot write " + temporary->path());
    // The target is replaced only after the temporary file was written and closed without an
    // error.
    if (!temporary->replaceTarget(path, &why)) return fail(why);
    return true;
}

}  // namespace kelvane::muxer
