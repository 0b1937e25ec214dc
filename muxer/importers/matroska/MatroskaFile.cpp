// Opening a Matroska file: the EBML primitives, the EBML header, the segment's
// top-level elements (seek heads, info, tracks, cues, chapters, tags,
// attachments), the first timecode and the duration scan.
#include "MatroskaFile.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "MatroskaFileImpl.h"

namespace kelvane::mkv {

namespace {

// Turns the start of a Matroska file into the tables of a MatroskaFile and leaves it ready to read
// frames from the first cluster. open() checks the EBML header and finds the segment,
// parseSegment() walks it, parsePointers() fetches what was only located, and the fixups move cue
// and chapter times to the first timecode. The parsers share one buffered position and mark
// finished parts in `seen`. errorjmp() reports errors by throwing ParseError; optional parts are
// given up on it, while mkv_OpenEx turns what remains into a null result.
constexpr unsigned MAX_SEEK_HEADS = 10;
constexpr unsigned MAX_CHAPTER_DEPTH = 64;
constexpr uint64_t MAX_CODEC_PRIVATE = 0x200000;
constexpr uint64_t MAX_INFLATED_CODEC_PRIVATE = 0x1000000;
constexpr uint64_t MAX_COMPRESSION_SETTINGS = 256;

// Takes at most three characters. Clearing all four bytes first keeps the result terminated and
// leaves no remains of an earlier, longer code: "en" becomes 'e', 'n', 0, 0.
void copyLanguage(char (&dst)[4], const std::string& s) {
    std::memset(dst, 0, sizeof dst);
    std::memcpy(dst, s.data(), std::min<size_t>(3, s.size()));
}

}  // namespace

// ---- errors and EBML primitives ----

void MatroskaFile::errorjmp(const char* fmt, ...) {
    // The message is formatted into errmsg before the throw, so that it outlives the unwinding and
    // mkv_OpenEx can hand it on. Code that catches the ParseError and carries on has to clear
    // MF_ERROR itself, as parseSegment() and parsePointers() do.
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(errmsg, sizeof errmsg, fmt, ap);
    va_end(ap);
    flags |= MF_ERROR;
    throw ParseError();
}

// A target within the buffered bytes, or exactly at their end, only moves bufpos. Any other target
// empties the buffer, and the next readch() fills it from there. The input is not touched, so a
// position beyond the file shows only once something is read.
void MatroskaFile::seek(uint64_t pos) {
    if (pos >= bufbase && pos <= bufbase + buflen) {
        bufpos = uint32_t(pos - bufbase);
    } else {
        bufbase = pos;
        bufpos = buflen = 0;
    }
}

// The first failure stands and later calls leave its text alone. A negative `n` is a read error,
// described by the stream; otherwise the input gave no bytes where the size taken at opening
// promised some.
void MatroskaFile::noteInputFailure(uint64_t pos, int n) {
    if (!inputFailure.empty()) return;
    if (n < 0) {
        inputFailure = "I/O Error: " + cache->geterror();
        return;
    }
    char text[160];
    std::snprintf(text, sizeof text, "the file ends at byte %llu, short of the %llu bytes it had when it was opened",
                  (unsigned long long)pos, (unsigned long long)fileSize);
    inputFailure = text;
}

void MatroskaFile::inputFailed(uint64_t pos, int n) {
    noteInputFailure(pos, n);
    errorjmp("%s", inputFailure.c_str());
}

// Gives the next byte, or -1 at the end of the input. Reaching the known size is an ordinary end
// and costs no read, whereas a failed read, or an empty one before that size, throws through
// inputFailed().
int MatroskaFile::readch() {
    if (bufpos >= buflen) {
        // The base moves on by the old buflen before that is zeroed; the other way round, the
        // refill would fetch the same bytes again.
        bufbase += buflen;
        bufpos = buflen = 0;
        if (bufbase >= fileSize) return -1;
        int n = cache->read(bufbase, inbuf, CACHE_SIZE);
        if (n < 0) inputFailed(bufbase, n);
        if (n == 0) {
            // Short of the size it had: the file got shorter. (Of unknown size: its end.)
            if (fileSize != UNKNOWN_SIZE) inputFailed(bufbase, n);
            return -1;
        }
        buflen = uint32_t(std::min<int>(n, CACHE_SIZE));
    }
    return inbuf[bufpos++];
}

// The leading zero bits of the first byte tell how many bytes follow, and the marker bit stays in
// the ID. 1A has three leading zeros, so 1A 45 DF A3 gives 0x1A45DFA3. Running out before the
// first byte is a normal end (EOF_ID); running out inside an ID is an error.
uint32_t MatroskaFile::readID() {
    int c = readch();
    if (c < 0) return EOF_ID;
    if (c < 0x10) errorjmp("Invalid first byte of EBML ID: %02X", unsigned(c));
    uint32_t id = uint32_t(c);
    int extra = c >= 0x80 ? 0 : c >= 0x40 ? 1 : c >= 0x20 ? 2 : 3;
    while (extra--) {
        c = readch();
        if (c < 0) errorjmp("Got EOF while reading EBML ID");
        id = (id << 8) | uint32_t(c);
    }
    return id;
}

// Reads an EBML variable-length number, whose marker bit, unlike that of an ID, is removed. 40 7F
// has its marker in the second bit, so n is 2 and the value 127. At the end of the input the
// result is 0 with *len 0, which a caller that passes no `len` cannot tell from a stored 0.
uint64_t MatroskaFile::readVLUIntImp(int* len) {
    int c = readch();
    if (c < 0) {
        if (len) *len = 0;
        return 0;
    }
    if (c == 0) errorjmp("Invalid first byte of EBML integer: 0");
    int n = 1;
    while (!(c & (0x80 >> (n - 1)))) ++n;
    // All value bits set means an unknown size, whatever the width. One byte FF gives 127, equal
    // to its mask, and so is unknown; the two bytes 40 7F also give 127, but their mask is 16383,
    // so they are an ordinary size.
    uint64_t mask = (uint64_t(1) << (7 * n)) - 1;
    uint64_t v = uint64_t(c) & (0xFF >> n);
    for (int i = 1; i < n; ++i) {
        c = readch();
        if (c < 0) errorjmp("Got EOF while reading EBML unsigned integer");
        v = (v << 8) | uint64_t(c);
    }
    if (len) *len = n;
    return v == mask ? UNKNOWN_SIZE : v;
}

// For elements whose end must be known. Callers that can cope with an unknown size, such as those
// reading clusters, use readVLUIntImp() instead.
uint64_t MatroskaFile::readSize() {
    uint64_t v = readVLUIntImp();
    if (v == UNKNOWN_SIZE) errorjmp("Unspecified element size is not supported here.");
    return v;
}

// Big-endian. A length of 0 is valid and gives 0; more than 8 bytes would not fit the result and
// are refused.
uint64_t MatroskaFile::readUInt(uint64_t len) {
    if (len > 8) errorjmp("Unsupported integer size in readUInt: %u", unsigned(std::min<uint64_t>(len, 0xFFFFFFFF)));
    uint64_t v = 0;
    for (uint64_t i = 0; i < len; ++i) {
        int c = readch();
        if (c < 0) errorjmp("Got EOF while reading EBML unsigned integer");
        v = (v << 8) | uint64_t(c);
    }
    return v;
}

int64_t MatroskaFile::readSInt(uint64_t len) {
    uint64_t v = readUInt(len);
    // Copies the sign bit into the bytes that were not stored: the single byte FE is 254, has bit
    // 7 set and becomes -2. Lengths 0 and 8 are kept out because the shifts would then be by -1 or
    // by 64, which C++ leaves undefined.
    if (len > 0 && len < 8 && (v >> (len * 8 - 1)) & 1) v |= ~uint64_t(0) << (len * 8);
    return int64_t(v);
}

// Converts an IEEE float or double to fixed point with 32 fraction bits, using integers alone.
// Values too large for it, infinities and NaNs are clamped to the largest or smallest integer by
// their sign bit; sizes other than 4 and 8 are an error.
MKFLOAT MatroskaFile::readFloat(uint64_t len) {
    constexpr int64_t MAXF = INT64_MAX, MINF = INT64_MIN;
    if (len == 4) {
        uint32_t v = uint32_t(readUInt(4));
        bool neg = v >> 31;
        int exp = int((v >> 23) & 0xFF);
        // An exponent field of 0 holds zero and the subnormal numbers, which lie far below the
        // smallest step of 2^-32.
        if (exp == 0) return 0;
        // 118 is the bias 127 plus 23 mantissa bits less 32 fraction bits. For 1.0 the exponent is
        // 127, the shift 9, and 2^23 times 2^9 is 2^32, the fixed-point 1. A shift of 39 still
        // stays below 2^63; 40 would overflow.
        int shift = exp - 118;
        if (exp == 0xFF || shift > 39) return neg ? MINF : MAXF;
        int64_t m = int64_t((v & 0x7FFFFF) | 0x800000);
        if (neg) m = -m;
        return shift >= 0 ? m * (int64_t(1) << shift) : m >> std::min(-shift, 63);
    }
    if (len == 8) {
        uint64_t v = readUInt(8);
        bool neg = v >> 63;
        int exp = int((v >> 52) & 0x7FF);
        if (exp == 0) return 0;
        // The same sum for a double: 1023 + 52 - 32. For 1.0 the shift is -20, and 2^52 moved
        // right by 20 is again 2^32. The right shift below stops at 63, since a shift by the full
        // width is undefined.
        int shift = exp - 1043;
        if (exp == 0x7FF || shift > 10) return neg ? MINF : MAXF;
        int64_t m = int64_t((v & 0xFFFFFFFFFFFFFull) | (uint64_t(1) << 52));
        if (neg) m = -m;
        return shift >= 0 ? m * (int64_t(1) << shift) : m >> std::min(-shift, 63);
    }
    errorjmp("Invalid float size in readFloat: %u", unsigned(std::min<uint64_t>(len, 0xFFFFFFFF)));
}

// What exceeds `max` is stepped over, so the position still ends behind the whole element, and the
// allocation is bounded by `max` whatever length the file states.
std::string MatroskaFile::readString(uint64_t len, size_t max) {
    std::string s(size_t(std::min<uint64_t>(len, max)), '\0');
    readbytes(s.data(), s.size());
    skipbytes(len - s.size());
    s.resize(std::strlen(s.c_str()));  // a text ends at its first zero
    return s;
}

// Takes what the buffer still holds, then reads the rest straight into the caller's memory without
// passing through inbuf. It fills `count` bytes or throws; there is no partial result.
void MatroskaFile::readbytes(void* buffer, uint64_t count) {
    if (count == 0) return;  // an empty buffer may have no address
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t have = std::min<uint64_t>(buflen - bufpos, count);
    std::memcpy(out, inbuf + bufpos, have);
    bufpos += have;
    count -= have;
    if (count == 0) return;
    // The position has to be taken before the buffer is reset. It is then set behind the whole run
    // at once, so the next readch() starts there with an empty buffer.
    uint64_t pos = filepos();
    out += have;
    bufbase = pos + count;
    bufpos = buflen = 0;
    // With a known size, a run that reaches past the end is refused before the input is asked for
    // anything.
    if (pos + count > fileSize)
        errorjmp("Short read: got %d bytes of %d", int(fileSize > pos ? fileSize - pos : 0), int(count));
    while (count > 0) {
        // InputStream::read takes an int count, so a long run goes in steps of at most 1 GiB.
        int want = int(std::min<uint64_t>(count, 1 << 30));
        int n = cache->read(pos, out, want);
        if (n < 0 || (n == 0 && fileSize != UNKNOWN_SIZE)) inputFailed(pos, n);
        if (n == 0) errorjmp("Short read: got %d bytes of %d", 0, want);
        pos += n;
        out += n;
        count -= n;
    }
}

// A skip that leaves the buffer reads nothing; it only sets the new position. A sum that wraps
// around 64 bits becomes UNKNOWN_SIZE, so that the next readch() finds the end instead of an early
// part of the file.
void MatroskaFile::skipbytes(uint64_t count) {
    if (count <= buflen - bufpos) {
        bufpos += uint32_t(count);
    } else {
        uint64_t pos = filepos();
        bufbase = pos + count < pos ? UNKNOWN_SIZE : pos + count;
        bufpos = buflen = 0;
    }
}

// Gives the end of an element whose header has just been read; it measures from the current
// position, so nothing of the content may be read before the call. Comparing with `limit - len`
// avoids a sum that could wrap. With a limit of 1000 at position 900, a length of 100 gives 1000,
// and 101 is refused.
uint64_t MatroskaFile::childEnd(uint64_t len, uint64_t parentEnd) {
    uint64_t pos = filepos();
    uint64_t limit = std::min(parentEnd, fileSize);
    if (len > limit || pos > limit - len)
        errorjmp("Element too large around %llu: %llu bytes", (unsigned long long)pos, (unsigned long long)len);
    return pos + len;
}

// ---- segment scanning ----

namespace {
// Whether an element of this id may stand in a segment, among its parts or
// between its clusters.
bool isSegmentPart(uint32_t id) {
    switch (id) {
    case ID_SEEKHEAD:
    case ID_INFO:
    case ID_TRACKS:
    case ID_CUES:
    case ID_ATTACHMENTS:
    case ID_CHAPTERS:
    case ID_TAGS:
    case ID_CLUSTER:
    case ID_VOID:
    case ID_CRC32:
    case ID_SIGNATURESLOT: return true;
    default: return false;
    }
}
}  // namespace

// Only notes where parts lie; parsing them is left to parseSegment() and parsePointers(). Stored
// positions count from the start of the segment's content, hence the added pSegmentTop. When a
// part is listed twice the later entry wins, except for clusters, where the first is kept.
void MatroskaFile::parseSeekHead(uint64_t end) {
    children(end, [&](uint32_t id, uint64_t /*len*/, uint64_t e) {
        if (id != ID_SEEK) return;
        uint32_t seekId = 0;
        uint64_t seekPos = UNKNOWN_SIZE;
        children(e, [&](uint32_t cid, uint64_t clen, uint64_t) {
            if (cid == ID_SEEKID) {
                if (clen > 4) errorjmp("Invalid ID size in parseSeekEntry: %d\n", int(clen));
                seekId = uint32_t(readUInt(clen));
            } else if (cid == ID_SEEKPOSITION) {
                seekPos = readUInt(clen);
            }
        });
        // An entry must have a position. One without an ID keeps seekId 0 and falls through to the
        // default case.
        if (seekPos == UNKNOWN_SIZE) errorjmp("Invalid element position in parseSeekEntry");
        uint64_t pos = pSegmentTop + seekPos;
        if (pos < pSegmentTop) return;  // wrapped: no such position
        switch (seekId) {
        case ID_CHAPTERS: pChapters = pos; break;
        case ID_TAGS: pTags = pos; break;
        case ID_INFO: pSegmentInfo = pos; break;
        case ID_TRACKS: pTracks = pos; break;
        case ID_ATTACHMENTS: pAttachments = pos; break;
        case ID_CUES: pCues = pos; break;
        case ID_CLUSTER:
            if (!pCluster) pCluster = pos;
            break;
        case ID_SEEKHEAD:
            if (pSeekHead2) errorjmp("SeekHead contains more than one SeekHead pointer");
            pSeekHead2 = pos;
            break;
        default: break;
        }
    });
}

// A part that is already marked in `seen` is passed over, so a second track list or chapter list
// in the segment adds nothing to the first.
void MatroskaFile::parseElement(uint32_t id, uint64_t /*len*/, uint64_t end) {
    switch (id) {
    case ID_INFO:
        if (!(seen & SEEN_INFO)) parseSegmentInfo(end);
        break;
    case ID_TRACKS:
        if (!(seen & SEEN_TRACKS)) parseTracks(end);
        break;
    case ID_CUES:
        if (!(seen & SEEN_CUES)) parseCues(end);
        break;
    case ID_ATTACHMENTS:
        if (!(seen & SEEN_ATTACHMENTS)) parseAttachments(end);
        break;
    case ID_CHAPTERS:
        if (!(seen & SEEN_CHAPTERS)) parseChapters(end);
        break;
    case ID_TAGS:
        if (!(seen & SEEN_TAGS)) parseTags(end);
        break;
    default: break;
    }
}

// Walks the segment's top level from its start, parsing the parts it meets and noting their
// positions. An error in the segment information or the tracks is passed on; any other ends the
// walk, and what was found up to there is kept.
void MatroskaFile::parseSegment() {
    bool mustParse = false;  // segment information and tracks are not optional
    // The first element that is none of the segment's parts, or that failed
    // to parse: damage (a first cluster whose id is gone, say), when it comes
    // before the clusters.
    uint64_t pos = pSegmentTop, stray = 0;
    try {
        seek(pSegmentTop);
        bool firstSeekHead = true;
        while (filepos() < pSegmentEnd) {
            // It is enough that these are located, be it by the walk or by a seek head.
            // parsePointers() then fetches those not yet parsed, so a long file need not be walked
            // through all its clusters.
            if (pSegmentInfo && pTracks && pCluster) break;
            pos = filepos();
            uint32_t id = readID();
            if (id == EOF_ID) break;
            uint64_t len = readVLUIntImp();
            if (!stray && !isSegmentPart(id)) stray = pos;
            if (id == ID_CLUSTER) {
                if (!pCluster) pCluster = pos;
                // Only the first cluster is looked into, for its first timecode. Later ones are
                // stepped over by their size.
                if (!(seen & SEEN_CLUSTER)) {
                    uint64_t here = filepos();
                    parseFirstCluster(len == UNKNOWN_SIZE || here + len < here ? pSegmentEnd : here + len);
                    // Without a usable size there is no telling where the next element starts, so
                    // the walk ends here. The same holds for later clusters below.
                    if (len == UNKNOWN_SIZE || here + len < here) break;
                    seek(here + len);
                    continue;
                }
                if (len == UNKNOWN_SIZE || filepos() + len < filepos()) break;
                skipbytes(len);
                continue;
            }
            if (len == UNKNOWN_SIZE) errorjmp("Unspecified element size is not supported here.");
            uint64_t end = childEnd(len, pSegmentEnd);
            switch (id) {
            case ID_SEEKHEAD:
                // These breaks leave the switch, not the loop: the seek head is ignored,
                // parseElement() does nothing with its ID, and the walk goes on behind it.
                if (flags & MKVF_AVOID_SEEKS) break;
                if (!firstSeekHead) break;
                firstSeekHead = false;
                parseSeekHead(end);
                // Follows a chain of seek heads, at most nine beyond the first, so seek heads that
                // point at each other cannot keep it going for ever.
                for (unsigned n = 1; pSeekHead2 && n < MAX_SEEK_HEADS; ++n) {
                    uint64_t next = pSeekHead2;
                    // Cleared before the next one is parsed, because parseSeekHead() takes a
                    // pointer that is still set for a second one and throws.
                    pSeekHead2 = 0;
                    seek(next);
                    if (readID() != ID_SEEKHEAD) break;
                    uint64_t l2 = readSize();
                    parseSeekHead(childEnd(l2, pSegmentEnd));
                }
                break;
            case ID_INFO: pSegmentInfo = pos; break;
            case ID_TRACKS: pTracks = pos; break;
            case ID_CUES: pCues = pos; break;
            case ID_ATTACHMENTS: pAttachments = pos; break;
            case ID_CHAPTERS: pChapters = pos; break;
            case ID_TAGS: pTags = pos; break;
            default: break;
            }
            // Set just for the call below, so that the handler can tell an error inside these two
            // parts from damage met elsewhere in the walk.
            mustParse = id == ID_INFO || id == ID_TRACKS;
            parseElement(id, len, end);
            mustParse = false;
            // Following seek heads or parsing may have left the position anywhere, so the walk is
            // put back behind this element.
            seek(end);
        }
    } catch (const ParseError&) {
        if (mustParse) throw;
        flags &= ~MF_ERROR;
        if (!stray) stray = pos;
    }
    // Frames are read from the damage before the first cluster on: the
    // reading steps over it to the next cluster, as it steps over damage
    // among the clusters, and tells what it skipped.
    if (stray && (!pCluster || stray < pCluster)) pCluster = stray;
}

// The ID found at `pos` picks the parser, not the one expected there. A pointer to the wrong
// element may thus parse another part, or nothing.
void MatroskaFile::parseContainerAt(uint64_t pos, uint32_t bit) {
    seek(pos);
    uint32_t id = readID();
    if (id == EOF_ID) errorjmp("Unexpected EOF in parseContainer");
    uint64_t len = readSize();
    uint64_t end = childEnd(len, pSegmentEnd);
    if (bit == SEEN_CLUSTER) {
        if (id == ID_CLUSTER) parseFirstCluster(end);
        return;
    }
    parseElement(id, len, end);
}

// Parses what is located but not yet marked in `seen`. Errors in the segment information and the
// tracks end the opening; a failure in the cues, attachments, chapters or tags leaves the file
// usable and is dropped, and the next part is tried.
void MatroskaFile::parsePointers() {
    if (pSegmentInfo && !(seen & SEEN_INFO)) parseContainerAt(pSegmentInfo, SEEN_INFO);
    // This comes ahead of the cues because parseCues() may add an entry that carries
    // firstTimecode.
    if (pCluster && !(seen & SEEN_CLUSTER)) {
        // a cluster of unknown size is read from its start, wherever it ends;
        // damage there is the frame reading's to step over and tell
        try {
            seek(pCluster);
            if (readID() == ID_CLUSTER) {
                uint64_t len = readVLUIntImp();
                uint64_t here = filepos();
                parseFirstCluster(len == UNKNOWN_SIZE || here + len < here ? pSegmentEnd : here + len);
            }
        } catch (const ParseError&) {
            flags &= ~MF_ERROR;
        }
    }
    if (pTracks && !(seen & SEEN_TRACKS)) parseContainerAt(pTracks, SEEN_TRACKS);
    const std::pair<uint64_t, uint32_t> optional[] = {
        {pCues, SEEN_CUES}, {pAttachments, SEEN_ATTACHMENTS}, {pChapters, SEEN_CHAPTERS}, {pTags, SEEN_TAGS}};
    for (auto [pos, bit] : optional) {
        if (!pos || (seen & bit)) continue;
        try {
            parseContainerAt(pos, bit);
        } catch (const ParseError&) {
            flags &= ~MF_ERROR;
        }
    }
}

// Finds the time of the first block, which becomes the zero point of the cue and chapter times. A
// block stores a signed 16-bit offset from its cluster's timecode: with a cluster at 5000 and the
// bytes FF F6, which are -10, firstTimecode is 4990. A cluster without blocks gives its own
// timecode.
void MatroskaFile::parseFirstCluster(uint64_t end) {
    seen |= SEEN_CLUSTER;
    int64_t timecode = 0;
    bool found = false;
    auto blockTimecode = [&]() {
        readVLUIntImp();  // track number
        return int64_t(int16_t(uint16_t(readUInt(2))));
    };
    while (!found && filepos() < end) {
        uint32_t id = readID();
        // Clusters do not nest, so another cluster's ID marks the end of one of unknown size, for
        // which `end` is only the end of the segment.
        if (id == EOF_ID || id == ID_CLUSTER) break;
        uint64_t len = readSize();
        uint64_t e = childEnd(len, end);
        if (id == ID_TIMECODE) {
            timecode = int64_t(readUInt(len));
        } else if (id == ID_SIMPLEBLOCK) {
            firstTimecode = timecode + blockTimecode();
            found = true;
        } else if (id == ID_BLOCKGROUP) {
            children(e, [&](uint32_t cid, uint64_t, uint64_t) {
                if (cid == ID_BLOCK && !found) {
                    firstTimecode = timecode + blockTimecode();
                    found = true;
                }
            });
        }
        // Only the front of a block has been read, so the position is moved on to its end.
        seek(e);
    }
    if (!found) firstTimecode = timecode;
}

void MatroskaFile::parseSegmentInfo(uint64_t end) {
    seen |= SEEN_INFO;
    MKFLOAT duration = 0;
    // A unique ID has to fill its 16-byte array exactly, so any other size is an error and not cut
    // or padded.
    auto uid = [&](uint64_t len, uint8_t(&dst)[16], const char* what) {
        if (len != 16) errorjmp("%s size is not %d bytes", what, 16);
        readbytes(dst, 16);
    };
    children(end, [&](uint32_t id, uint64_t len, uint64_t) {
        switch (id) {
        case 0x73A4: uid(len, seg.SegmentUID, "SegmentUID"); break;
        case 0x3CB923: uid(len, seg.PrevUID, "PrevUID"); break;
        case 0x3EB923: uid(len, seg.NextUID, "NextUID"); break;
        case 0x7384: seg.SegmentFilename = readString(len); break;
        case 0x3C83AB: seg.PrevFilename = readString(len); break;
        case 0x3E83BB: seg.NextFilename = readString(len); break;
        case 0x7BA9: seg.Title = readString(len); break;
        case 0x4D80: seg.MuxingApp = readString(len); break;
        case 0x5741: seg.WritingApp = readString(len); break;
        case 0x2AD7B1:
            seg.TimecodeScale = readUInt(len);
            // Besides making all times zero, a scale of 0 would be a divisor in durationScan().
            if (seg.TimecodeScale == 0) errorjmp("Segment timecode scale is zero");
            break;
        case 0x4489: duration = readFloat(len); break;
        case 0x4461:
            seg.DateUTC = readSInt(len);
            seg.DateUTCValid = 1;
            break;
        default: break;
        }
    });
    // Worked out after the loop because the scale may be stored behind the duration. The duration
    // has 32 fraction bits and counts ticks of TimecodeScale nanoseconds: 1500.5 ticks at 1000000
    // give 1500500000 ns. The product needs 128 bits, a negative duration counts by its magnitude,
    // and a result beyond 64 bits is clamped.
    unsigned __int128 mag = duration < 0 ? (unsigned __int128)(-(__int128)duration) : (unsigned __int128)duration;
    unsigned __int128 ns = (mag * seg.TimecodeScale) >> 32;
    seg.Duration = ns > UINT64_MAX ? UINT64_MAX : uint64_t(ns);
}

void MatroskaFile::parseTracks(uint64_t end) {
    seen |= SEEN_TRACKS;
    children(end, [&](uint32_t id, uint64_t, uint64_t e) {
        if (id == 0xAE) parseTrackEntry(e);
    });
}

namespace {

// Inflates zlib data whole; false when it is not a complete zlib stream or its
// result would exceed `limit`.
bool inflateAll(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, uint64_t limit, const char** why) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        *why = "inflateInit failed";
        return false;
    }
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    out.clear();
    int rc = Z_OK;
    uint8_t chunk[16384];
    while (rc == Z_OK) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        size_t got = sizeof chunk - z.avail_out;
        // Tested before the bytes are appended, so `out` never grows past the limit however far a
        // small input would expand.
        if (out.size() + got > limit) {
            rc = Z_MEM_ERROR;
            break;
        }
        out.insert(out.end(), chunk, chunk + got);
        // The input ran out before the end of the stream. Leaving here prevents an endless loop,
        // and since rc is not Z_STREAM_END the data is refused below.
        if (rc == Z_BUF_ERROR || (rc == Z_OK && got == 0 && z.avail_in == 0)) break;
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) {
        *why = "invalid compressed data";
        return false;
    }
    return true;
}

}  // namespace

// For fields kept in 32 bits: a larger value is an error, where a bare cast would silently keep
// its low half.
uint32_t MatroskaFile::readUInt32(uint64_t len, const char* what) {
    const uint64_t v = readUInt(len);
    if (v > 0xFFFFFFFFull) errorjmp("%s is too large", what);
    return uint32_t(v);
}

// The elements of an entry may come in any order, so they are gathered in `t` and `state` first.
// What depends on several of them, such as inflating the private data, waits for
// finishTrackEntry(), which also decides whether the track is kept.
void MatroskaFile::parseTrackEntry(uint64_t end) {
    if (tracks.size() >= MAX_TRACKS) errorjmp("Too many tracks.");
    TrackInfo t;
    TrackEntryState state;
    children(end, [&](uint32_t id, uint64_t len, uint64_t e) { parseTrackElement(t, state, id, len, e); });
    finishTrackEntry(std::move(t), state);
}

// Stores one element of a track entry. A repeated CodecPrivate, Name or CodecID is an error,
// tracked by the flags in `state` since an empty value would look unset; for the other plain
// values the last one stands.
void MatroskaFile::parseTrackElement(TrackInfo& t, TrackEntryState& state, uint32_t id, uint64_t len, uint64_t e) {
    switch (id) {
    case 0xD7: {
        uint64_t v = readUInt(len);
        // Checked before narrowing: 300 would otherwise be stored as 44 and could pass for another
        // track.
        if (v > 255) errorjmp("Track number is >255 (%d)", int(std::min<uint64_t>(v, INT32_MAX)));
        t.TrackNumber = uint8_t(v);
        break;
    }
    case 0x83: {
        uint64_t v = readUInt(len);
        if (v == 0 || v > 254) errorjmp("Invalid track type: %d", int(std::min<uint64_t>(v, INT32_MAX)));
        t.TrackType = uint8_t(v);
        break;
    }
    case 0x6FAB: {
        uint64_t v = readUInt(len);
        if (v > 255) errorjmp("Track number in TrackOverlay is too large: %d", int(std::min<uint64_t>(v, INT32_MAX)));
        t.TrackOverlay = uint8_t(v);
        break;
    }
    case 0x73C5: t.TrackUID = readUInt(len); break;
    case 0x6DE7:
        t.MinCache = readUInt(len);
        if (t.MinCache > 0xFFFFFFFFull) errorjmp("MinCache is too large");
        break;
    case 0x6DF8:
        t.MaxCache = readUInt(len);
        if (t.MaxCache > 0xFFFFFFFFull) errorjmp("MaxCache is too large");
        break;
    case 0x23E383: t.DefaultDuration = readUInt(len); break;
    case 0x23314F: t.TrackTimecodeScale = readFloat(len); break;
    case 0x63A2:
        if (state.havePrivate) errorjmp("Duplicate CodecPrivate");
        state.havePrivate = true;
        // The stated length is checked before it sizes the allocation.
        if (len > MAX_CODEC_PRIVATE) errorjmp("CodecPrivate is too large: %d", int(std::min<uint64_t>(len, INT32_MAX)));
        t.CodecPrivate.resize(len);
        readbytes(t.CodecPrivate.data(), len);
        break;
    case 0x55EE: t.MaxBlockAdditionID = readUInt32(len, "MaxBlockAdditionID"); break;
    case 0xB9: t.FlagEnabled = readUInt(len) != 0; break;
    case 0x88: t.FlagDefault = readUInt(len) != 0; break;
    case 0x55AA: t.FlagForced = readUInt(len) != 0; break;
    case 0x9C: t.FlagLacing = readUInt(len) != 0; break;
    case 0xAA: t.CodecDecodeAll = readUInt(len) != 0; break;
    case 0x536E:
        if (state.haveName) errorjmp("Duplicate Track Name");
        state.haveName = true;
        t.Name = readString(len);
        break;
    case 0x22B59C: copyLanguage(t.Language, readString(len, 3)); break;
    case 0x86:
        if (state.haveCodecID) errorjmp("Duplicate CodecID");
        state.haveCodecID = true;
        t.CodecID = readString(len);
        break;
    case 0xE0: parseTrackVideo(e, t.Video); break;
    case 0xE1: parseTrackAudio(e, t.Audio); break;
    case 0x6D80: parseContentEncodings(e, t, state); break;
    default: break;
    }
}

// The display size defaults to the pixel size, in whichever order they are stored. A PixelWidth of
// 720 alone also sets DisplayWidth to 720; after a DisplayWidth of 1024 it leaves that alone,
// because haveDW is set.
void MatroskaFile::parseTrackVideo(uint64_t end, decltype(TrackInfo::Video)& v) {
    bool haveDW = false, haveDH = false;
    children(end, [&](uint32_t vid, uint64_t vlen, uint64_t) {
        switch (vid) {
        case 0x53B8: {
            uint64_t m = readUInt(vlen);
            if (m >= 4) errorjmp("Invalid stereo mode");
            v.StereoMode = uint8_t(m);
            break;
        }
        case 0x54B2: v.DisplayUnit = uint8_t(readUInt(vlen)); break;
        case 0x54B3: v.AspectRatioType = uint8_t(readUInt(vlen)); break;
        case 0xB0:
            v.PixelWidth = readUInt32(vlen, "PixelWidth");
            if (!haveDW) v.DisplayWidth = v.PixelWidth;
            break;
        case 0xBA:
            v.PixelHeight = readUInt32(vlen, "PixelHeight");
            if (!haveDH) v.DisplayHeight = v.PixelHeight;
            break;
        case 0x54B0:
            v.DisplayWidth = readUInt32(vlen, "DisplayWidth");
            haveDW = true;
            break;
        case 0x54BA:
            v.DisplayHeight = readUInt32(vlen, "DisplayHeight");
            haveDH = true;
            break;
        case 0x54CC: v.PixelCropLeft = readUInt32(vlen, "PixelCropLeft"); break;
        case 0x54BB: v.PixelCropTop = readUInt32(vlen, "PixelCropTop"); break;
        case 0x54DD: v.PixelCropRight = readUInt32(vlen, "PixelCropRight"); break;
        case 0x54AA: v.PixelCropBottom = readUInt32(vlen, "PixelCropBottom"); break;
        case 0x2EB524:
            // stored as 4 bytes; other sizes are read as an integer of their size
            v.ColourSpace = vlen <= 8 ? uint32_t(readUInt(vlen)) : 0;
            break;
        case 0x2FB523: v.GammaValue = readFloat(vlen); break;
        case 0x9A: v.Interlaced = readUInt(vlen) != 0; break;
        default: break;
        }
    });
}

void MatroskaFile::parseTrackAudio(uint64_t end, decltype(TrackInfo::Audio)& a) {
    children(end, [&](uint32_t aid, uint64_t alen, uint64_t) {
        switch (aid) {
        case 0xB5: a.SamplingFrequency = readFloat(alen); break;
        case 0x78B5: a.OutputSamplingFrequency = readFloat(alen); break;
        case 0x9F: {
            uint64_t c = readUInt(alen);
            if (c == 0 || c > 255) errorjmp("Invalid Channels value");
            a.Channels = uint8_t(c);
            break;
        }
        case 0x6264: a.BitDepth = uint8_t(readUInt(alen)); break;
        default: break;
        }
    });
    // Defaults are filled in once the whole element is read: one channel and 8000 Hz. The sampling
    // rate comes first because the output rate falls back to it. The tests look at the integer
    // part, so a rate below 1 Hz counts as missing too.
    if (a.Channels == 0) a.Channels = 1;
    if (mkv_TruncFloat(a.SamplingFrequency) == 0) a.SamplingFrequency = MKFLOAT(8000) << 32;
    if (mkv_TruncFloat(a.OutputSamplingFrequency) == 0) a.OutputSamplingFrequency = a.SamplingFrequency;
}

// Notes how the track is encoded and, in state.drop, why it can't be read if that is so. Such a
// track is left out later without failing the file, so the remaining tracks stay usable.
void MatroskaFile::parseContentEncodings(uint64_t end, TrackInfo& t, TrackEntryState& state) {
    children(end, [&](uint32_t cid, uint64_t, uint64_t ce) {
        if (cid != 0x6240) return;
        // Several layers replace any reason noted before, while the other reasons are set only
        // when none is there yet.
        if (++state.encodings > 1) state.drop = std::to_string(state.encodings) + " layers of content encoding";
        t.CompressionAlgorithm = 0;
        // An encoding that states no scope covers the frames alone, which is bit 1; bit 2 stands
        // for the codec private data.
        state.scope = 1;
        children(ce, [&](uint32_t eid, uint64_t elen, uint64_t ee) {
            switch (eid) {
            case 0x5031: readUInt(elen); break;
            case 0x5032: state.scope = readUInt(elen); break;
            case 0x5033:
                if (readUInt(elen) != 0 && state.drop.empty()) state.drop = "encryption";
                break;
            case 0x5034:
                // only an encoding that says how it compresses compresses: mkvmerge
                // writes an empty one when its header analysis found nothing to strip
                t.CompressionEnabled = true;
                parseContentCompression(ee, t, state);
                break;
            default: break;
            }
        });
    });
}

// Algorithm 0 is zlib and 3 is header stripping, whose settings hold the bytes taken off the front
// of the frames. Other algorithms, or settings longer than the limit, mark the track to be
// dropped.
void MatroskaFile::parseContentCompression(uint64_t end, TrackInfo& t, TrackEntryState& state) {
    children(end, [&](uint32_t zid, uint64_t zlen, uint64_t) {
        if (zid == 0x4254) {
            uint64_t algo = readUInt(zlen);
            if (algo != 0 && algo != 3 && state.drop.empty())
                state.drop = "compression algorithm " + std::to_string(algo);
            // Clamped because a cast of 0x100000000 would give 0, the number of zlib.
            t.CompressionAlgorithm = uint32_t(std::min<uint64_t>(algo, 0xFFFFFFFF));
        } else if (zid == 0x4255) {
            if (zlen > MAX_COMPRESSION_SETTINGS) {
                if (state.drop.empty()) state.drop = "compression settings of " + std::to_string(zlen) + " bytes";
                return;
            }
            t.CompressionSettings.resize(zlen);
            readbytes(t.CompressionSettings.data(), zlen);
        }
    });
}

void MatroskaFile::finishTrackEntry(TrackInfo t, const TrackEntryState& state) {
    // Comes before the checks that throw, so that an unreadable track that also lacks a codec ID
    // is reported as dropped and doesn't end the opening.
    if (!state.drop.empty()) {
        droppedTracks.push_back(DroppedTrack{t.TrackNumber, t.TrackType, t.CodecID, state.drop});
        return;
    }
    if (!state.haveCodecID) errorjmp("Track has no Codec ID");
    // A track repeating the UID of an earlier one is left out silently. A UID of 0 counts as not
    // given and is never compared.
    if (t.TrackUID != 0)
        for (const auto& other : tracks)
            if (other.TrackUID == t.TrackUID) return;

    // Private data within the encoding's scope is inflated once here, so that users of the track
    // see it plain. This has to precede the next step, which may clear CompressionEnabled: with a
    // scope of 2 the private data is inflated and the frames are then read as stored; with 3 both
    // are compressed.
    if (t.CompressionEnabled && t.CompressionAlgorithm == 0 && (state.scope & 2) && !t.CodecPrivate.empty()) {
        std::vector<uint8_t> out;
        const char* why = nullptr;
        if (!inflateAll(t.CodecPrivate, out, MAX_INFLATED_CODEC_PRIVATE, &why)) {
            if (std::strcmp(why, "inflateInit failed") == 0) errorjmp("inflateInit failed");
            errorjmp("invalid compressed data in CodecPrivate");
        }
        t.CodecPrivate = std::move(out);
    }
    if (t.CompressionEnabled && !(state.scope & 1)) {
        t.CompressionEnabled = false;
        t.CompressionSettings.clear();
    }
    // English is the language Matroska assumes when none is stored.
    if (!t.Language[0]) copyLanguage(t.Language, "eng");
    tracks.push_back(std::move(t));
}

// Builds one cue per cue point, with times still in ticks and positions counted from the segment's
// start; fixupCues() converts the times later. If a point lists several track positions, the
// values read last stand. An error clears the table and its `seen` bit, which lets parsePointers()
// try the cues again.
void MatroskaFile::parseCues(uint64_t end) {
    seen |= SEEN_CUES;
    cues.clear();
    try {
        Cue cc;
        children(end, [&](uint32_t id, uint64_t, uint64_t e) {
            if (id != 0xBB) return;
            children(e, [&](uint32_t cid, uint64_t clen, uint64_t ce) {
                if (cid == 0xB3) {
                    cc.Time = readUInt(clen);
                } else if (cid == 0xB7) {
                    children(ce, [&](uint32_t pid, uint64_t plen, uint64_t) {
                        switch (pid) {
                        case 0xF7: {
                            uint64_t tr = readUInt(plen);
                            if (tr > 255)
                                errorjmp("CueTrack points to an invalid track: %d",
                                         int(std::min<uint64_t>(tr, INT32_MAX)));
                            cc.Track = uint8_t(tr);
                            break;
                        }
                        case 0xF1: cc.Position = readUInt(plen); break;
                        case 0x5378: cc.Block = readUInt(plen); break;
                        default: break;
                        }
                    });
                }
            });
            // If the first cue does not point at the first cluster, one for that cluster goes in
            // front, so that times before the first stored cue have an entry as well.
            if (cues.empty() && pCluster && cc.Position != pCluster - pSegmentTop)
                cues.push_back(Cue{uint64_t(firstTimecode), pCluster - pSegmentTop, 0, 0});
            cues.push_back(cc);
        });
    } catch (const ParseError&) {
        cues.clear();
        seen &= ~SEEN_CUES;
        throw;
    }
    cues.shrink_to_fit();
    // stable: equal times keep their file order
    for (bool swapped = true; swapped;) {
        // A pass without a swap ends the sorting, so a table already in order costs a single pass.
        // The order matters to durationScan(), which takes the last entry as the latest one.
        swapped = false;
        for (size_t i = 1; i < cues.size(); ++i)
            if (cues[i - 1].Time > cues[i].Time) {
                std::swap(cues[i - 1], cues[i]);
                swapped = true;
            }
    }
}

void MatroskaFile::parseChapter(uint64_t end, Chapter& ch, int depth) {
    // The parser calls itself for nested chapters, so this bounds the stack a file can use. An
    // edition's own chapters have depth 1, which allows 64 levels, and fixupChapter() later goes
    // no deeper.
    if (depth > int(MAX_CHAPTER_DEPTH)) errorjmp("Chapters are nested too deeply");
    children(end, [&](uint32_t id, uint64_t len, uint64_t e) {
        switch (id) {
        case 0x73C4: ch.UID = readUInt(len); break;
        case 0x91: ch.Start = readUInt(len); break;
        case 0x92: ch.End = readUInt(len); break;
        case 0x98: ch.Hidden = readUInt(len) != 0; break;
        case 0x4598: ch.Enabled = readUInt(len) != 0; break;
        case 0x6E67:
            // A segment UID of another size is passed over here, while parseSegmentInfo() treats
            // one as an error.
            if (len == 16) readbytes(ch.SegmentUID, 16);
            break;
        case 0x8F:
            children(e, [&](uint32_t tid, uint64_t tlen, uint64_t) {
                if (tid == 0x89) ch.Tracks.push_back(readUInt(tlen));
            });
            break;
        // The language and country may stand before or after the text, so the display is collected
        // first and kept only if a text was found. Of several texts the first counts, but the last
        // language does.
        case 0x80: {
            ChapterDisplay d;
            bool haveString = false;
            children(e, [&](uint32_t did, uint64_t dlen, uint64_t) {
                if (did == 0x85 && !haveString) {
                    d.String = readString(dlen);
                    haveString = true;
                } else if (did == 0x437C) {
                    copyLanguage(d.Language, readString(dlen, 3));
                } else if (did == 0x437E) {
                    copyLanguage(d.Country, readString(dlen, 3));
                }
            });
            if (haveString) ch.Display.push_back(std::move(d));
            break;
        }
        case 0x6944: {
            ChapterProcess p;
            bool havePrivate = false;
            children(e, [&](uint32_t pid, uint64_t plen, uint64_t pe) {
                if (pid == 0x6955) {
                    p.CodecID = uint32_t(readUInt(plen));
                } else if (pid == 0x450D && !havePrivate) {
                    // Read as raw bytes because this is binary data, which readString() would cut
                    // at its first zero. At most MAX_TEXT bytes are kept.
                    p.CodecPrivate = std::string(size_t(std::min<uint64_t>(plen, MAX_TEXT)), '\0');
                    readbytes(p.CodecPrivate.data(), p.CodecPrivate.size());
                    havePrivate = true;
                } else if (pid == 0x6911) {
                    ChapterCommand c;
                    bool haveData = false;
                    children(pe, [&](uint32_t cid, uint64_t clen, uint64_t) {
                        if (cid == 0x6922) {
                            c.Time = uint32_t(readUInt(clen));
                        } else if (cid == 0x6933 && !haveData) {
                            c.Command = std::string(size_t(std::min<uint64_t>(clen, MAX_TEXT)), '\0');
                            readbytes(c.Command.data(), c.Command.size());
                            haveData = true;
                        }
                    });
                    if (haveData) p.Commands.push_back(std::move(c));
                }
            });
            // A command without data is dropped above, and a process left with no command is
            // dropped here.
            if (!p.Commands.empty()) ch.Process.push_back(std::move(p));
            break;
        }
        case 0xB6: {
            Chapter child;
            // Set before parsing, so that a chapter without the flag counts as enabled and a
            // stored 0 can still turn it off.
            child.Enabled = true;
            parseChapter(e, child, depth + 1);
            ch.Children.push_back(std::move(child));
            break;
        }
        default: break;
        }
    });
    ch.Tracks.shrink_to_fit();
    ch.Display.shrink_to_fit();
    ch.Children.shrink_to_fit();
    ch.Process.shrink_to_fit();
}

// Editions are kept as Chapter objects too, with the real chapters as their children. The
// reference `ed` stays valid while an edition is parsed, since nothing is added to `chapters`
// until the next one.
void MatroskaFile::parseChapters(uint64_t end) {
    seen |= SEEN_CHAPTERS;
    children(end, [&](uint32_t id, uint64_t, uint64_t e) {
        if (id != 0x45B9) return;
        chapters.emplace_back();
        Chapter& ed = chapters.back();
        children(e, [&](uint32_t cid, uint64_t clen, uint64_t ce) {
            switch (cid) {
            case 0x45BC: ed.UID = readUInt(clen); break;
            case 0x45BD: ed.Hidden = readUInt(clen) != 0; break;
            case 0x45DB: ed.Default = readUInt(clen) != 0; break;
            case 0x45DD: ed.Ordered = readUInt(clen) != 0; break;
            case 0xB6: {
                Chapter child;
                child.Enabled = true;
                parseChapter(ce, child, 1);
                ed.Children.push_back(std::move(child));
                break;
            }
            default: break;
            }
        });
    });
}

// Each tag joins the things it applies to with its name and value pairs. A pair is kept only when
// both halves were found, and of repeated halves the first counts. Simple tags nested in another
// are not taken up.
void MatroskaFile::parseTags(uint64_t end) {
    seen |= SEEN_TAGS;
    children(end, [&](uint32_t id, uint64_t, uint64_t e) {
        if (id != 0x7373) return;
        tags.emplace_back();
        Tag& tag = tags.back();
        children(e, [&](uint32_t cid, uint64_t, uint64_t ce) {
            if (cid == 0x63C0) {
                children(ce, [&](uint32_t tid, uint64_t tlen, uint64_t) {
                    uint32_t kind;
                    switch (tid) {
                    case 0x63C5: kind = TARGET_TRACK; break;
                    case 0x63C4: kind = TARGET_CHAPTER; break;
                    case 0x63C6: kind = TARGET_ATTACHMENT; break;
                    case 0x63C9: kind = TARGET_EDITION; break;
                    // Other target elements are left before anything is read, so only the listed
                    // kinds of UID become targets.
                    default: return;
                    }
                    tag.Targets.push_back(TagTarget{readUInt(tlen), kind});
                });
            } else if (cid == 0x67C8) {
                SimpleTag st;
                bool haveName = false, haveValue = false;
                children(ce, [&](uint32_t sid, uint64_t slen, uint64_t) {
                    if (sid == 0x45A3 && !haveName) {
                        st.Name = readString(slen);
                        haveName = true;
                    } else if (sid == 0x4487 && !haveValue) {
                        st.Value = readString(slen);
                        haveValue = true;
                    } else if (sid == 0x447A) {
                        copyLanguage(st.Language, readString(slen, 3));
                    } else if (sid == 0x4484) {
                        st.Default = readUInt(slen) != 0;
                    }
                });
                if (haveName && haveValue) tag.SimpleTags.push_back(std::move(st));
            }
        });
    });
}

// Records where each attached file lies without loading it, so large attachments cost no memory.
// An entry without a data element is left out.
void MatroskaFile::parseAttachments(uint64_t end) {
    seen |= SEEN_ATTACHMENTS;
    children(end, [&](uint32_t id, uint64_t, uint64_t e) {
        if (id != 0x61A7) return;
        Attachment a;
        bool haveData = false;
        children(e, [&](uint32_t cid, uint64_t clen, uint64_t) {
            switch (cid) {
            case 0x466E: a.Name = readString(clen); break;
            case 0x467E: a.Description = readString(clen); break;
            case 0x4660: a.MimeType = readString(clen); break;
            case 0x46AE: a.UID = readUInt(clen); break;
            case 0x465C:
                // The element's header has just been read, so the current position is the first
                // byte of the data.
                a.Position = filepos();
                a.Length = clen;
                haveData = true;
                break;
            default: break;
            }
        });
        if (haveData) attachments.push_back(std::move(a));
    });
}

// ---- time base ----

namespace {
// Converts ticks to nanoseconds since `first`: time 1040 with first 40 and a scale of 1000000
// gives 1000000000. Times before `first` become 0 and too large ones the 64-bit maximum; the
// 128-bit product keeps the multiplication from wrapping before that test.
uint64_t scaledSince(int64_t time, int64_t first, uint64_t scale) {
    __int128 t = (__int128(time) - first) * scale;
    if (t < 0) return 0;
    return t > __int128(UINT64_MAX) ? UINT64_MAX : uint64_t(t);
}
}  // namespace

void MatroskaFile::fixupCues() {
    // Replaces ticks by nanoseconds in place, so it may run only once, and only when firstTimecode
    // is final. The inner limit keeps a huge stored time from turning negative in the cast.
    for (Cue& c : cues)
        c.Time = scaledSince(int64_t(std::min<uint64_t>(c.Time, INT64_MAX)), firstTimecode, seg.TimecodeScale);
}

void MatroskaFile::fixupChapter(Chapter& ch) {
    // Chapter times are stored in nanoseconds already, so only the first timecode is scaled. With
    // a first timecode of 40 at a scale of 1000000, a start of 100000000 becomes 60000000.
    __int128 delta = __int128(firstTimecode) * seg.TimecodeScale;
    auto fix = [&](uint64_t& v) {
        // A time of 0 is left as it is; others that fall before the first timecode are raised to
        // 0.
        if (!v) return;
        __int128 r = __int128(v) - delta;
        v = r < 0 ? 0 : r > __int128(UINT64_MAX) ? UINT64_MAX : uint64_t(r);
    };
    fix(ch.Start);
    fix(ch.End);
    for (Chapter& c : ch.Children) fixupChapter(c);
}

// ---- opening ----

void MatroskaFile::open(uint64_t base) {
    // The stream may not know its size. fileSize is then left as it was, and the end shows itself
    // when a read gives no bytes.
    int64_t size = cache->getfilesize();
    if (size >= 0) fileSize = uint64_t(size);
    cache->progress(0, 0);
    seek(base);
    uint32_t id = readID();
    if (id == EOF_ID) errorjmp("Unexpected EOF at start of file");
    uint64_t len = 0;
    // At position 0 the file has to begin with an EBML header. Another base may point straight at
    // a segment, which is then taken without one.
    if (base == 0 || id != ID_SEGMENT) {
        if (id != ID_EBML) errorjmp("First element in file is not EBML");
        len = readSize();
        children(childEnd(len, UNKNOWN_SIZE), [&](uint32_t cid, uint64_t clen, uint64_t) {
            uint64_t v;
            switch (cid) {
            case ID_DOCTYPE: {
                std::string type = readString(clen, 31);
                if (type != "matroska" && type != "webm") errorjmp("Unsupported DocType: %s", type.c_str());
                break;
            }
            case ID_DOCTYPEREADVERSION:
                if ((v = readUInt(clen)) > 2)
                    errorjmp("File requires version %d Matroska parser", int(std::min<uint64_t>(v, INT32_MAX)));
                break;
            case ID_EBMLMAXIDLENGTH:
                if ((v = readUInt(clen)) > 4)
                    errorjmp("File has identifiers longer than %d", int(std::min<uint64_t>(v, INT32_MAX)));
                break;
            case ID_EBMLMAXSIZELENGTH:
                if ((v = readUInt(clen)) > 8)
                    errorjmp("File has integers longer than %d", int(std::min<uint64_t>(v, INT32_MAX)));
                break;
            case ID_EBMLREADVERSION:
                if ((v = readUInt(clen)) > 1)
                    errorjmp("File requires version %d EBML parser", int(std::min<uint64_t>(v, INT32_MAX)));
                break;
            default: break;
            }
        });
        // Steps over whatever stands between the header and the first segment. An element of
        // unknown size can't be stepped over, so the search gives up there, as it does at the end
        // of the file.
        for (;;) {
            id = readID();
            if (id == EOF_ID) errorjmp("No segments found in the file");
            len = readVLUIntImp();
            if (id == ID_SEGMENT) break;
            if (len == UNKNOWN_SIZE) errorjmp("No segments found in the file");
            skipbytes(len);
            if (filepos() >= fileSize) errorjmp("No segments found in the file");
        }
    } else {
        len = readVLUIntImp();
    }

    pSegmentTop = filepos();
    if (len == UNKNOWN_SIZE || pSegmentTop + len < pSegmentTop)
        pSegmentEnd = fileSize;  // unknown: the file's end, or all ones
    else
        pSegmentEnd = pSegmentTop + len;

    // The walk comes first because it finds the positions that parsePointers() works from. After
    // both, the segment information must have been parsed; tracks are not demanded here.
    parseSegment();
    parsePointers();
    if (!(seen & SEEN_INFO)) errorjmp("Couldn't find SegmentInfo");
    // Without a cluster, frame reading starts at the segment's end.
    if (!pCluster) pCluster = pSegmentEnd;
    // Keeps the times as the file states them. It must precede the fixups, which subtract
    // firstTimecode.
    if (flags & MKVF_FILE_TIMES) firstTimecode = 0;

    for (Chapter& c : chapters) fixupChapter(c);
    fixupCues();
    tracks.shrink_to_fit();
    // One queue for each kept track, so this waits until the track table is complete.
    queues.assign(tracks.size(), FrameQueue{});

    if (!(flags & MKVF_AVOID_SEEKS) && !tracks.empty()) durationScan();
    // Reading from the start meets again what the scan met.
    damage.clear();
    damageSummary = DamageSummary{};
    // The scan has moved the reading to the end of the file; this brings it back to the first
    // cluster.
    seekClusters(pCluster, firstTimecode);
}

// Replaces the duration the file states by the end of the latest frame of the first video track,
// found by reading only the last part of the file. Without a video track the stated duration
// stays.
void MatroskaFile::durationScan() {
    unsigned video = 0;
    while (video < tracks.size() && tracks[video].TrackType != 1) ++video;
    if (video == tracks.size()) return;
    if (!cues.empty()) {
        const Cue& last = cues.back();
        // fixupCues() has already run, so the cue time is turned back into ticks: 1000000000 ns at
        // a scale of 1000000 with a first timecode of 40 gives 1040.
        seekClusters(pSegmentTop + last.Position, firstTimecode + int64_t(last.Time / seg.TimecodeScale));
    } else {
        // Without cues, reading starts 13000000 bytes before the segment's end, but not before the
        // first cluster. A short segment, or one of unknown end, is read from its first cluster.
        uint64_t from = pSegmentEnd != UNKNOWN_SIZE && pSegmentEnd > 13000000 ? pSegmentEnd - 13000000 : 0;
        seekClusters(std::max(pCluster, from), firstTimecode);
    }
    // A set bit leaves a track out, so only the video track is read; the 0 below lets all of them
    // in again.
    trackMask = ~(uint32_t(1) << video);
    uint64_t largest = 0;
    uint32_t track, size, fflags;
    uint64_t start, end, pos;
    // Takes the largest time and not the last, because video frames are stored in decoding order.
    // A frame of unknown end counts by its start.
    while (mkv_ReadFrame(this, 0, &track, &start, &end, &pos, &size, &fflags) == 0)
        largest = std::max(largest, (fflags & FRAME_UNKNOWN_END) ? start : end);
    // Undoes what the scan changed, including an error it may have ended on, so that neither
    // reaches the later reading.
    trackMask = 0;
    emptyQueues();
    flags &= ~MF_ERROR;
    if (largest > 0) seg.Duration = largest;
}

// ---- public interface ----

MatroskaFile* mkv_OpenEx(InputStream* stream, uint64_t base, uint32_t flags, char* err_msg, unsigned msgsize) {
    auto mf = std::make_unique<MatroskaFile>();
    mf->cache = stream;
    // Only these options are taken from the caller, since the same word also holds internal bits
    // such as MF_ERROR.
    mf->flags = flags & (MKVF_AVOID_SEEKS | MKVF_FILE_TIMES | MKVF_NO_BLOCK_ADDITIONS);
    try {
        mf->open(base);
    } catch (const ParseError&) {
        if (err_msg && msgsize) std::snprintf(err_msg, msgsize, "%s", mf->errmsg);
        return nullptr;
    } catch (const std::bad_alloc&) {
        if (err_msg && msgsize) std::snprintf(err_msg, msgsize, "%s", "Out of memory");
        return nullptr;
    }
    // Until here the unique_ptr frees a half-opened file on every failure. Now it passes to the
    // caller, who gives it back with mkv_Close.
    return mf.release();
}

MatroskaFile* mkv_Open(InputStream* stream, char* err_msg, unsigned msgsize) {
    return mkv_OpenEx(stream, 0, 0, err_msg, msgsize);
}

void mkv_Close(MatroskaFile* mf) { delete mf; }

const SegmentInfo* mkv_GetFileInfo(const MatroskaFile* mf) { return &mf->seg; }
unsigned mkv_GetNumTracks(const MatroskaFile* mf) { return unsigned(mf->tracks.size()); }
const TrackInfo* mkv_GetTrackInfo(const MatroskaFile* mf, unsigned track) {
    return track < mf->tracks.size() ? &mf->tracks[track] : nullptr;
}
const std::vector<DroppedTrack>& mkv_GetDroppedTracks(const MatroskaFile* mf) { return mf->droppedTracks; }
const std::vector<Chapter>& mkv_GetChapters(const MatroskaFile* mf) { return mf->chapters; }
const std::vector<Tag>& mkv_GetTags(const MatroskaFile* mf) { return mf->tags; }
const std::vector<Attachment>& mkv_GetAttachments(const MatroskaFile* mf) { return mf->attachments; }
const std::vector<Cue>& mkv_GetCues(const MatroskaFile* mf) { return mf->cues; }
uint64_t mkv_GetSegmentTop(const MatroskaFile* mf) { return mf->pSegmentTop; }
const char* mkv_GetLastError(const MatroskaFile* mf) { return mf->errmsg[0] ? mf->errmsg : nullptr; }
const std::string& mkv_InputFailure(const MatroskaFile* mf) { return mf->inputFailure; }
int mkv_TruncFloat(MKFLOAT f) { return int(int32_t(f >> 32)); }

}  // namespace kelvane::mkv
