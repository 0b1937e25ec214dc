// The Scenarist closed-caption importer; see VXCCImporter.h.
#include "importers/VXCCImporter.h"

#include "VXClosedCaptionTrack.h"
#include "subtitles/subtitleText.h"
#include "trackFormats.h"

#include <algorithm>

namespace kelvane::muxer {

namespace {

// Turns the text of a Scenarist file into caption samples. `make` loads the whole file,
// standardizes its newlines and lets `parseScenarist` split it into captions held in `captions_`,
// with `dropFrame_` beside them. Later `fillMovieSampleBuffer` takes the time codes, has
// `closedCaptionDurations` turn them into lengths in frames, and queues a box from
// `closedCaptionBox` for each. Times stay in whole frames until a sample is emitted; only there
// are they scaled to 30000 units a second.
constexpr std::string_view header = "Scenarist_SCC V1.0";
constexpr uint64_t frameUnits = 1001;  // one frame at 30000/1001 in the time scale 30000
// The last caption has no successor to end it, so it lasts 6 frames, 6006 units.
constexpr uint64_t lastCaptionFrames = 6;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Pieces of `text` between runs of any of `separators`, empty ones left out.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = text.find_first_not_of(separators, pos);
        if (start == std::string_view::npos) break;
        // With no further separator `find_first_of` gives npos, which the minimum turns into the
        // end of the text, so the last piece is kept.
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        pieces.push_back(text.substr(start, end - start));
        pos = end;
    }
    return pieces;
}

// Reads decimal digits from `pos` after skipping spaces, and leaves `pos` behind the last digit
// taken. None when no digit follows.
std::optional<uint64_t> number(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return std::nullopt;
    uint64_t value = 0;
    // Digits stop being taken once the value reaches 2^40, so that the multiplications in
    // `timeCode` cannot overflow 64 bits. The digits left over then stand where a ':' is expected,
    // and the time code is refused.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && value < (uint64_t{1} << 40))
        value = value * 10 + uint64_t(text[pos++] - '0');
    return value;
}

// "H:M:S" + a run of ",.:;" + frames, in frames at 30 per second; none when
// it does not parse. `dropFrame` is set by a ';' in the separators.
std::optional<uint64_t> timeCode(std::string_view text, bool* dropFrame) {
    // "00:01:00;02" gives (0 * 3600 + 1 * 60 + 0) * 30 + 2 = 1802. The fields are not checked for
    // range, and text after the frames is ignored.
    std::size_t pos = 0;
    const auto h = number(text, pos);
    if (!h || pos >= text.size() || text[pos++] != ':') return std::nullopt;
    const auto m = number(text, pos);
    if (!m || pos >= text.size() || text[pos++] != ':') return std::nullopt;
    const auto s = number(text, pos);
    if (!s) return std::nullopt;
    const std::size_t separators = pos;
    bool semicolon = false;
    for (; pos < text.size() && std::string_view(",.:;").find(text[pos]) != std::string_view::npos; ++pos)
        semicolon |= text[pos] == ';';
    if (pos == separators) return std::nullopt;
    const auto f = number(text, pos);
    if (!f) return std::nullopt;
    // Set only once the whole code has parsed, and never cleared here: one ';' in the file makes
    // all of it drop-frame.
    if (semicolon) *dropFrame = true;
    return (*h * 3600 + *m * 60 + *s) * 30 + *f;
}

}  // namespace

bool ParseByte(const char* digits, uint8_t* byte) {
    const int high = hexValue(digits[0]);
    // The second digit is not looked at when the first is bad.
    const int low = high < 0 ? -1 : hexValue(digits[1]);
    if (high < 0 || low < 0) return false;
    *byte = static_cast<uint8_t>(high << 4 | low);
    return true;
}

std::vector<uint8_t> closedCaptionBox(std::string_view caption) {
    const std::vector<std::string_view> words = split(caption, " \t\n\v\f\r");
    // The size counts the 8 header bytes too: "9420 9420" gives 12, then 'cdat' and the bytes 94
    // 20 94 20. An empty caption gives a bare 8-byte box, which serves as the lead-in sample.
    const uint64_t size = 8 + 2 * uint64_t(words.size());
    std::vector<uint8_t> box = {
        uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size), 'c', 'd', 'a', 't'};
    for (std::string_view word : words) {
        uint8_t pair[2] = {0, 0};  // a word that is not four hex digits gives zeros
        if (word.size() == 4) {
            // Each half is parsed on its own, so "94zz" gives 94 00.
            ParseByte(word.data(), &pair[0]);
            ParseByte(word.data() + 2, &pair[1]);
        }
        box.insert(box.end(), pair, pair + 2);
    }
    return box;
}

std::optional<std::vector<QXTextSample>> parseScenarist(std::string_view text, bool* dropFrame) {
    *dropFrame = false;
    // A UTF-8 byte order mark would make the comparison with the header line fail.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::vector<std::string_view> lines = split(text, "\n");
    if (lines.empty() || lines.front() != header) return std::nullopt;
    std::vector<QXTextSample> captions;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string_view> fields = split(lines[i], "\t");
        // A line without a tab-separated second field carries no caption.
        if (fields.size() < 2) continue;
        // A time code that does not parse becomes 0 and the caption is kept. The words are taken
        // from the last field of the line.
        captions.push_back(QXTextSample{timeCode(fields.front(), dropFrame).value_or(0), std::string(fields.back())});
    }
    return captions;
}

std::vector<uint64_t> closedCaptionDurations(const std::vector<uint64_t>& timestamps, bool dropFrame) {
    std::vector<uint64_t> durations;
    const std::size_t n = timestamps.size();
    if (n == 0) return durations;
    // Time codes that do not increase give no time, not a wrapped one.
    auto until = [&](std::size_t i) -> int64_t {
        // The casts to signed values hold because `number` bounds each field.
        if (i + 1 >= n) return lastCaptionFrames;
        return timestamps[i + 1] > timestamps[i] ? int64_t(timestamps[i + 1] - timestamps[i]) : 0;
    };
    int64_t minute = 0, tenMinutes = 0;
    std::size_t first = 0;
    if (timestamps[0] != 0) {
        // This makes the result one entry longer than `timestamps`, which is how
        // `fillMovieSampleBuffer` knows that a lead-in comes first. Timestamps 30 and 90 give 30,
        // 60 and 6.
        durations.push_back(timestamps[0]);  // the empty lead-in
        minute = tenMinutes = int64_t(timestamps[0]);
        durations.push_back(uint64_t(until(0)));
        first = 1;
    }
    for (std::size_t i = first; i < n; ++i) {
        int64_t d = until(i);
        if (i + 1 < n) {
            minute += d;
            tenMinutes += d;
            // Drop-frame codes skip two frame numbers at a minute's start, so the plain difference
            // there is 2 too long. Timestamps 0, 1800 and 1830 give 1798, 30 and 6.
            if (minute >= 1800 && dropFrame) {
                minute -= 1800;
                if (tenMinutes > 18000)
                    tenMinutes -= 16200;
                else
                    d = std::max<int64_t>(0, d - 2);
            }
        }
        durations.push_back(uint64_t(d));
    }
    return durations;
}

VXCCImporter::VXCCImporter(std::string path, void* delegate)
    : VXThreadedImporter(std::move(path), delegate, "Closed Caption Demuxer", 200) {}

VXCCImporter::~VXCCImporter() = default;

std::unique_ptr<VXFileImporter> VXCCImporter::make(const std::string& path, std::optional<VXError>* error,
                                                   void* delegate) {
    std::unique_ptr<VXCCImporter> importer(new VXReading<VXCCImporter>(path, delegate));
    // The captions are read now: a file that gives none is refused, not muxed
    // as an empty track.
    const std::optional<std::string> loaded = STLoadFileWithUnknownEncoding(path);
    std::optional<std::vector<QXTextSample>> captions;
    if (loaded) captions = parseScenarist(STStandardizeStringNewlines(*loaded), &importer->dropFrame_);
    if (!captions || captions->empty()) {
        if (error)
            error->emplace("The file could not be opened.",
                           "The file is not a Scenarist caption file, or it does not contain any captions.",
                           VXError::fileCode);
        return nullptr;
    }
    importer->captions_ = std::move(*captions);
    auto track = std::make_shared<VXClosedCaptionTrack>();
    track->setName("Closed Caption Track");
    track->setFormat(formats::cea608);
    track->setSourceURL(path);
    importer->addTrack(std::move(track));
    return importer;
}

uint64_t VXCCImporter::timescaleForTrack(const VXTrack&) { return 30000; }

VXSize VXCCImporter::sizeForTrack(const VXTrack& track) {
    const auto* video = dynamic_cast<const VXVideoTrack*>(&track);
    // A track that is not a video track gets an empty size.
    return video ? VXSize{video->trackWidth, video->trackHeight} : VXSize{};
}

void VXCCImporter::setActiveTrack(VXTrack& track) { activeTracks_.push_back(&track); }

void VXCCImporter::fillMovieSampleBuffer() {
    // The id is read when the reading starts, from the track made active last.
    const uint32_t trackId = activeTracks_.empty() ? 0 : activeTracks_.back()->id();
    std::vector<uint64_t> timestamps;
    for (const QXTextSample& caption : captions_) timestamps.push_back(caption.timestamp);
    const std::vector<uint64_t> durations = closedCaptionDurations(timestamps, dropFrame_);

    // Time is counted in 1001 units a frame, so 30 frames last 30030. The result is that of
    // `enqueue`; when it is false the filling stops.
    auto emit = [&](std::vector<uint8_t> box, uint64_t frames) {
        auto sample = std::make_unique<VXSampleBuffer>();
        sample->setData(box);
        sample->sampleDuration = frames * frameUnits;
        sample->sampleIsSync = true;
        sample->sampleTrackId = trackId;
        return enqueue(std::move(sample));
    };
    // `d` runs apart from the captions because the lead-in, when there is one, uses up the first
    // duration.
    std::size_t d = 0;
    if (durations.size() > captions_.size() && !emit(closedCaptionBox(""), durations[d++])) return;
    for (const QXTextSample& caption : captions_)
        if (!emit(closedCaptionBox(caption.title), durations[d++])) return;
}

}  // namespace kelvane::muxer
