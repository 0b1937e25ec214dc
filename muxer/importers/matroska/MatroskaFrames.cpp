// Reading frames: clusters and blocks read incrementally, lacing, per-track frame
// queues recycled through pools, resynchronisation after damage, seeking through
// the cues (or an index built by scanning), and the bytes of a frame as the codec
// expects them.
#include <algorithm>
#include <cstring>
#include <utility>

#include "MatroskaFile.h"
#include "FrameInflater.h"
#include "MatroskaFileImpl.h"

namespace kelvane::mkv {

namespace {
// The most other elements inside clusters may have; a block (an intra-only
// or lossless master has frames of 5 to 9 MB at 4K, a raw one more) or a Void
// may be as large as what holds it (checkBlockSize).
constexpr uint64_t MAX_CLUSTER_ELEMENT = 0x400000;
// Frame entries one step of readMoreBlocks queues at most (and the lace of
// the block it ends on): blocks of many tiny frames (a lace of 256 empty
// ones takes 259 bytes) cost no more entries than a step of ordinary ones.
constexpr uint64_t MAX_FRAMES_PER_STEP = 4096;
constexpr uint64_t NO_TIME = ~uint64_t(0);

uint64_t scaleByTrack(uint64_t ns, MKFLOAT tts) {
    unsigned __int128 mag = tts < 0 ? (unsigned __int128)(-(__int128)tts) : (unsigned __int128)tts;
    unsigned __int128 r = ((unsigned __int128)ns * mag) >> 32;
    return r > UINT64_MAX ? UINT64_MAX : uint64_t(r);
}
}  // namespace

// ---- frame pools and queues ----

FrameEntry* MatroskaFile::newFrame() {
    if (!freeList) {
        pools.push_back(std::make_unique<FrameEntry[]>(FRAME_POOL_SIZE));
        FrameEntry* pool = pools.back().get();
        for (unsigned i = 0; i < FRAME_POOL_SIZE; ++i) {
            pool[i].next = freeList;
            freeList = &pool[i];
        }
    }
    FrameEntry* f = freeList;
    freeList = f->next;
    *f = FrameEntry{};
    return f;
}

void MatroskaFile::freeFrame(FrameEntry* f) {
    f->next = freeList;
    freeList = f;
}

void MatroskaFile::enqueue(unsigned track, FrameEntry* f) {
    ++framesQueued;
    FrameQueue& q = queues[track];
    f->next = nullptr;
    if (q.tail)
        q.tail->next = f;
    else
        q.head = f;
    q.tail = f;
}

void MatroskaFile::emptyQueue(unsigned track) {
    FrameQueue& q = queues[track];
    while (q.head) {
        FrameEntry* f = q.head;
        q.head = f->next;
        freeFrame(f);
    }
    q.tail = nullptr;
}

void MatroskaFile::emptyQueues() {
    for (unsigned i = 0; i < queues.size(); ++i) emptyQueue(i);
}

void MatroskaFile::seekClusters(uint64_t pos, int64_t clusterTimecode) {
    readPosition = pos;
    tcCluster = clusterTimecode;
    // Damage met before the next cluster's time is read lies at no time
    // known, not after a block parsed before the seek.
    lastBlockTime = ~uint64_t(0);
}

uint64_t MatroskaFile::clusterTime() const {
    const __int128 t = (__int128(tcCluster) - firstTimecode) * seg.TimecodeScale;
    return t < 0 ? 0 : t > __int128(INT64_MAX) ? uint64_t(INT64_MAX) : uint64_t(t);
}

// ---- blocks ----

unsigned MatroskaFile::findTrack(uint64_t number) const {
    for (unsigned i = 0; i < tracks.size(); ++i)
        if (tracks[i].TrackNumber == number) return i;
    return unsigned(tracks.size());
}

uint64_t MatroskaFile::blockTime(int64_t relative, const TrackInfo& ti) const {
    // a block before the first timecode starts at 0, not at the mirror time
    __int128 t = (__int128(relative) + tcCluster - firstTimecode) * seg.TimecodeScale;
    if (t < 0) return 0;
    uint64_t ns = t > __int128(UINT64_MAX) ? UINT64_MAX : uint64_t(t);
    return scaleByTrack(ns, ti.TrackTimecodeScale);
}

void MatroskaFile::noteDamage(Damage d) {
    damageSummary.bytes += d.bytes;
    damageSummary.tracks |= d.kind == Damage::BadLace ? uint32_t(1) << (d.track % MAX_TRACKS) : ~uint32_t(0);
    if (damage.size() < MAX_DAMAGE)
        damage.push_back(std::move(d));
    else
        ++damageSummary.untold;
}

void MatroskaFile::readLaceSizes(uint64_t end, int lacing, uint32_t (&sizes)[256], unsigned* count) {
    unsigned n = 1;
    if (lacing != 0) {
        int c = readch();
        if (c < 0) errorjmp("Unexpected EOF while reading lacing data");
        n = unsigned(c) + 1;
    }
    auto rest = [&]() -> uint64_t {
        if (filepos() > end) errorjmp("Lace sizes exceed their block");
        return end - filepos();
    };
    uint64_t sum = 0;
    auto addSize = [&](unsigned i, uint64_t size) {
        if (size > UINT32_MAX || size > end - std::min(end, filepos()) || sum + size > end - std::min(end, filepos()))
            errorjmp("Lace sizes exceed their block");
        sizes[i] = uint32_t(size);
        sum += size;
    };
    if (lacing == 1) {  // Xiph
        for (unsigned i = 0; i + 1 < n; ++i) {
            uint64_t size = 0;
            int c;
            do {
                if (filepos() >= end) errorjmp("Lace sizes exceed their block");
                c = readch();
                if (c < 0) errorjmp("Unexpected EOF while reading lacing data");
                size += unsigned(c);
            } while (c == 255);
            addSize(i, size);
        }
    } else if (lacing == 3 && n >= 2) {  // EBML
        int l = 0;
        uint64_t size = readVLUIntImp(&l);
        if (l == 0) errorjmp("Unexpected EOF while reading lacing data");
        addSize(0, size);
        int64_t prev = int64_t(size);
        for (unsigned i = 1; i + 1 < n; ++i) {
            uint64_t v = readVLUIntImp(&l);
            if (l == 0) errorjmp("Unexpected EOF while reading lacing data");
            if (v == UNKNOWN_SIZE) errorjmp("Lace sizes exceed their block");
            int64_t next = prev + int64_t(v) - ((int64_t(1) << (7 * l - 1)) - 1);
            if (next < 0) errorjmp("Lace sizes exceed their block");
            addSize(i, uint64_t(next));
            prev = next;
        }
    } else if (lacing == 2) {  // fixed: frames of one size, which must divide the data
        uint64_t all = rest();
        if (all % n != 0 || all / n == 0)
            errorjmp("A fixed lace of %u frames does not divide its %llu bytes", n, (unsigned long long)all);
        for (unsigned i = 0; i + 1 < n; ++i) addSize(i, all / n);
    }
    uint64_t remaining = rest();
    if (remaining < sum) errorjmp("Lace sizes exceed their block");
    uint64_t last = lacing == 2 ? remaining / n : remaining - sum;
    if (last > UINT32_MAX) errorjmp("Block too large");
    sizes[n - 1] = uint32_t(last);
    *count = n;
}

void MatroskaFile::parseBlock(uint64_t end, uint64_t blockDuration, bool haveDuration, bool notKey, unsigned* trackOut,
                              FrameEntry** firstOut, bool* skipped) {
    *skipped = true;
    const uint64_t blockPos = filepos();
    int tnLen = 0;
    uint64_t number = readVLUIntImp(&tnLen);
    if (tnLen == 0) errorjmp("Unexpected EOF while reading Block flags");
    if (number >= 256) errorjmp("Invalid track number in Block: %d", int(std::min<uint64_t>(number, INT32_MAX)));
    unsigned track = findTrack(number);
    if (track >= tracks.size() || (trackMask & (uint32_t(1) << track))) return;
    int hi = readch(), lo = readch(), fl = readch();
    if (hi < 0 || lo < 0 || fl < 0) errorjmp("Unexpected EOF while reading Block flags");
    if (filepos() > end) errorjmp("Block header exceeds its block");
    const TrackInfo& ti = tracks[track];
    int64_t relative = int16_t(uint16_t((hi << 8) | lo));
    uint64_t start = blockTime(relative, ti);
    lastBlockTime = start;

    uint32_t sizes[256];
    unsigned n = 1;
    try {
        readLaceSizes(end, (fl >> 1) & 3, sizes, &n);
    } catch (const ParseError&) {
        // The input failing is no fault of the block's.
        if (!inputFailure.empty()) throw;
        // Sizes that do not fit the block: the block alone is lost (its end
        // is known), not the rest of its cluster.
        flags &= ~MF_ERROR;
        noteDamage(Damage{Damage::BadLace, track, start, blockPos, ~uint64_t(0), ~uint64_t(0), end - blockPos, errmsg});
        return;
    }

    *skipped = false;
    *trackOut = track;
    uint64_t pos = filepos();
    FrameEntry* first = nullptr;
    for (unsigned i = 0; i < n; ++i) {
        FrameEntry* f = newFrame();
        f->Start = f->End = start;
        f->Position = pos;
        f->Length = sizes[i];
        f->Flags = FRAME_KF | FRAME_UNKNOWN_END | (i > 0 ? FRAME_UNKNOWN_START : 0);
        if (i == n - 1 && (fl & 1)) f->Flags |= FRAME_GAP;
        pos += sizes[i];
        enqueue(track, f);
        if (!first) first = f;
    }
    *firstOut = first;

    // durations
    uint64_t dd = ti.DefaultDuration;
    uint64_t d = 0;
    if (haveDuration) {
        __int128 t = __int128(blockDuration) * seg.TimecodeScale;
        d = scaleByTrack(t > __int128(UINT64_MAX) ? UINT64_MAX : uint64_t(t), ti.TrackTimecodeScale);
    }
    if (n == 1) {
        if (haveDuration || dd) {
            first->End = start + (haveDuration ? d : dd);
            first->Flags &= ~FRAME_UNKNOWN_END;
        }
    } else if (haveDuration) {
        FrameEntry* f = first;
        for (unsigned k = 0; k + 1 < n; ++k, f = f->next) {
            f->End = start + (k + 1) * dd;
            f->next->Start = f->End;
        }
        f->End = start + d;
        f->Flags &= ~FRAME_UNKNOWN_END;
    } else if (dd) {
        FrameEntry* f = first;
        for (unsigned k = 0; k < n; ++k, f = f->next) {
            f->Start = start + k * dd;
            f->End = start + (k + 1) * dd;
            f->Flags &= ~(FRAME_UNKNOWN_START | FRAME_UNKNOWN_END);
        }
    }
    if (notKey)
        for (FrameEntry* f = first; f; f = f->next) f->Flags &= ~FRAME_KF;
}

void MatroskaFile::parseBlockGroup(uint64_t len, bool simple) {
    // the whole block must be in the file: a cut block is never queued
    uint64_t end = childEnd(len, UNKNOWN_SIZE);
    unsigned track = 0;
    FrameEntry* first = nullptr;
    bool skipped = true;
    if (simple) {
        uint64_t at = filepos();
        // the key-frame bit sits in the flags byte: peek at it through the header
        int tnLen = 0;
        readVLUIntImp(&tnLen);
        readch();
        readch();
        int fl = readch();
        seek(at);
        parseBlock(end, 0, false, fl >= 0 && !(fl & 0x80), &track, &first, &skipped);
        return;
    }
    bool haveBlock = false, haveDuration = false, notKey = false;
    uint64_t duration = 0, blockPos = 0, blockEnd = 0;
    struct Addition {
        uint64_t id, pos, len;
    };
    std::vector<Addition> additions;
    children(end, [&](uint32_t id, uint64_t clen, uint64_t e) {
        switch (id) {
        case ID_BLOCKDURATION:
            duration = readUInt(clen);
            haveDuration = true;
            break;
        case ID_REFERENCEBLOCK: notKey = true; break;
        case ID_BLOCK:
            haveBlock = true;
            blockPos = filepos();
            blockEnd = e;
            break;
        case ID_BLOCKADDITIONS:
            if (!haveBlock || (flags & MKVF_NO_BLOCK_ADDITIONS)) break;
            children(e, [&](uint32_t mid, uint64_t, uint64_t me) {
                if (mid != ID_BLOCKMORE) return;
                uint64_t addId = 1, apos = 0, alen = 0;
                int count = 0;
                children(me, [&](uint32_t aid, uint64_t alen2, uint64_t) {
                    if (aid == ID_BLOCKADDID) {
                        addId = readUInt(alen2);
                    } else if (aid == ID_BLOCKADDITIONAL) {
                        ++count;
                        apos = filepos();
                        alen = alen2;
                    }
                });
                if (count == 1 && alen <= UINT32_MAX) additions.push_back({addId, apos, alen});
            });
            break;
        default: break;
        }
    });
    if (!haveBlock) errorjmp("Found a BlockGroup without Block");
    seek(blockPos);
    parseBlock(blockEnd, duration, haveDuration, notKey, &track, &first, &skipped);
    if (skipped) return;
    for (const Addition& a : additions) {
        FrameEntry* f = newFrame();
        f->Start = f->End = first->Start;
        f->Position = a.pos;
        f->Length = uint32_t(a.len);
        f->Flags = uint32_t((a.id & 0xFF) << 24) | FRAME_UNKNOWN_START | FRAME_UNKNOWN_END;
        enqueue(track, f);
    }
}

// ---- clusters ----

int MatroskaFile::readMoreBlocks() {
    if (readPosition >= pSegmentEnd || readPosition >= fileSize) return -1;
    int ret = 0;
    int resyncs = 0;
    uint32_t cs = cache->getcachesize();
    uint64_t step = cs > 0x80001 ? 0x40000 : std::max<uint32_t>(cs / 2, 1);
    uint64_t elementStart = readPosition, lastGood = readPosition;
    const uint64_t queuedBefore = framesQueued;
    for (;;) {
        try {
            uint64_t limit = readPosition + step;
            seek(readPosition);
            while (filepos() < limit && filepos() < pSegmentEnd && framesQueued - queuedBefore < MAX_FRAMES_PER_STEP) {
                elementStart = filepos();
                uint32_t id = readID();
                if (id == EOF_ID) {
                    readPosition = filepos();
                    return -1;
                }
                if (id == ID_CLUSTER) {
                    // Its end need not be known (blocks are bounded by the file); it tells a cut file.
                    lastClusterEnd = statedEnd(readVLUIntImp());
                    lastBlockEnd = 0;
                    bool haveTimecode = false;
                    for (bool inHeader = true; inHeader;) {
                        uint32_t cid = readID();
                        if (cid == EOF_ID) errorjmp("Unexpected EOF while reading EBML container");
                        if (cid == ID_CLUSTER) {
                            lastClusterEnd = statedEnd(readVLUIntImp());
                            haveTimecode = false;
                            continue;
                        }
                        uint64_t clen = readSize();
                        switch (cid) {
                        case ID_TIMECODE:
                            tcCluster = int64_t(std::min<uint64_t>(readUInt(clen), INT64_MAX));
                            haveTimecode = true;
                            lastBlockTime = clusterTime();  // damage before its first block lies after its start
                            break;
                        case ID_BLOCKGROUP:
                        case ID_SIMPLEBLOCK: {
                            if (!haveTimecode) errorjmp("Found BlockGroup before cluster TimeCode");
                            checkBlockSize(clen, cid);
                            lastBlockEnd = statedEnd(clen);
                            uint64_t e = childEnd(clen, UNKNOWN_SIZE);
                            parseBlockGroup(clen, cid == ID_SIMPLEBLOCK);
                            seek(e);
                            lastGood = e;
                            inHeader = false;
                            break;
                        }
                        default: seek(childEnd(clen, UNKNOWN_SIZE)); break;
                        }
                    }
                } else {
                    uint64_t len = readVLUIntImp();
                    // The segment's other parts may stand between or after the
                    // clusters at any size; anything else that large is damage.
                    const bool part = id == ID_CUES || id == ID_TAGS || id == ID_ATTACHMENTS || id == ID_CHAPTERS ||
                                      id == ID_SEEKHEAD || id == ID_INFO || id == ID_TRACKS;
                    const bool block = id == ID_SIMPLEBLOCK || id == ID_BLOCKGROUP;
                    if (block || id == ID_VOID)
                        checkBlockSize(len, id);
                    else if (len > MAX_CLUSTER_ELEMENT && !(part && len != UNKNOWN_SIZE))
                        errorjmp("Element in a cluster is too large around %llu, %X [%u]",
                                 (unsigned long long)filepos(), id, unsigned(std::min<uint64_t>(len, UINT32_MAX)));
                    if (block) {
                        lastBlockEnd = statedEnd(len);
                        uint64_t e = childEnd(len, UNKNOWN_SIZE);
                        parseBlockGroup(len, id == ID_SIMPLEBLOCK);
                        seek(e);
                        lastGood = e;
                    } else {
                        seek(childEnd(len, UNKNOWN_SIZE));  // past the file's end is damage
                    }
                }
                readPosition = filepos();
            }
            return ret;
        } catch (const ParseError&) {
            // An input that no longer gives what it held is not resynchronised over.
            if (!inputFailure.empty()) return -1;
            Damage skipped{Damage::Skipped, 0, lastBlockTime, elementStart, ~uint64_t(0), ~uint64_t(0), 0, errmsg};
            // Look for the next cluster from the end of the last block that parsed (or just
            // after the element that failed, when that is where it began): the input
            // position may lie beyond the next cluster when damage read as an element
            // that swallowed the cluster's start.
            readPosition = elementStart > lastGood ? lastGood : elementStart + 1;
            bool found = false;
            while (resyncs < 3 && !found) {
                ++resyncs;
                int64_t hit = cache->scan(readPosition, ID_CLUSTER);
                if (hit < 0 || uint64_t(hit) >= pSegmentEnd) break;
                try {
                    seek(uint64_t(hit));
                    readID();
                    // A cluster of any size the segment and the file hold.
                    uint64_t len = readVLUIntImp();
                    const uint64_t end = dataEnd();
                    if (len == UNKNOWN_SIZE || (len <= end && filepos() <= end - len)) {
                        readPosition = lastGood = uint64_t(hit);  // a failure right there looks further on
                        found = true;
                        skipped.resumePosition = uint64_t(hit);
                        // Its time, when it starts with it as it should.
                        if (readID() == ID_TIMECODE) {
                            const __int128 t =
                                (__int128(std::min<uint64_t>(readUInt(readSize()), INT64_MAX)) - firstTimecode) *
                                seg.TimecodeScale;
                            skipped.resumeTime = t < 0 ? 0 : t > __int128(INT64_MAX) ? INT64_MAX : uint64_t(t);
                        }
                    } else {
                        readPosition = filepos();
                    }
                } catch (const ParseError&) {
                    if (!found) readPosition = uint64_t(hit) + 1;
                }
                if (!inputFailure.empty()) return -1;
            }
            if (found) flags &= ~MF_ERROR;
            // Up to the cluster reading went on from, or the rest of the data.
            const uint64_t skippedTo = found ? skipped.resumePosition : dataEnd();
            skipped.bytes =
                skippedTo != UNKNOWN_SIZE && skippedTo > skipped.position ? skippedTo - skipped.position : 0;
            noteDamage(std::move(skipped));
            if (!found) return -1;
            ret = 1;
        }
    }
}

void MatroskaFile::checkBlockSize(uint64_t len, uint32_t id) {
    if (len <= MAX_CLUSTER_ELEMENT) return;
    const uint64_t pos = filepos();
    // What holds it: its cluster, when that says where it ends; else the
    // segment. A block lies in its cluster; a Void may stand between clusters.
    const bool inCluster = lastClusterEnd != UNKNOWN_SIZE && pos < lastClusterEnd;
    const uint64_t holder = inCluster                                         ? lastClusterEnd
                            : id == ID_VOID || lastClusterEnd == UNKNOWN_SIZE ? pSegmentEnd
                                                                              : 0;
    if (len == UNKNOWN_SIZE || (holder != UNKNOWN_SIZE && (len > holder || pos > holder - len)))
        errorjmp("Element in a cluster is too large around %llu, %X [%u]", (unsigned long long)pos, id,
                 unsigned(std::min<uint64_t>(len, UINT32_MAX)));
}

int MatroskaFile::fillQueues(uint32_t mask) {
    auto queued = [&]() {
        for (unsigned i = 0; i < queues.size(); ++i)
            if (!(mask & (uint32_t(1) << i)) && queues[i].head) return true;
        return false;
    };
    int ret = 0;
    while (!queued()) {
        ret = readMoreBlocks();
        if (ret < 0) return queued() ? 0 : -1;
    }
    return ret;
}

// ---- public frame interface ----

int mkv_ReadFrame(MatroskaFile* mf, uint32_t mask, uint32_t* track, uint64_t* startTime, uint64_t* endTime,
                  uint64_t* filePos, uint32_t* frameSize, uint32_t* frameFlags) {
    try {
        for (;;) {
            unsigned best = unsigned(mf->queues.size());
            for (unsigned i = 0; i < mf->queues.size(); ++i) {
                if ((mask | mf->trackMask) & (uint32_t(1) << i)) continue;
                const FrameEntry* h = mf->queues[i].head;
                if (h && (best == mf->queues.size() || h->Start < mf->queues[best].head->Start)) best = i;
            }
            if (best < mf->queues.size()) {
                FrameQueue& q = mf->queues[best];
                FrameEntry* f = q.head;
                q.head = f->next;
                if (!q.head) q.tail = nullptr;
                *track = best;
                *startTime = f->Start;
                *endTime = f->End;
                *filePos = f->Position;
                *frameSize = f->Length;
                *frameFlags = f->Flags;
                mf->freeFrame(f);
                return 0;
            }
            if (mf->flags & MF_ERROR) return -1;
            if (mf->fillQueues(mask | mf->trackMask) < 0) return -1;
        }
    } catch (const ParseError&) {
        return -1;
    }
}

std::vector<Damage> mkv_TakeDamage(MatroskaFile* mf, DamageSummary* summary) {
    if (summary) *summary = mf->damageSummary;
    mf->damageSummary = DamageSummary{};
    return std::exchange(mf->damage, {});
}

bool mkv_EndsInsideACluster(const MatroskaFile* mf) {
    const auto past = [mf](uint64_t end) {
        return end != UNKNOWN_SIZE && mf->fileSize != UNKNOWN_SIZE && end > mf->fileSize;
    };
    return past(mf->lastClusterEnd) || past(mf->lastBlockEnd);
}

void mkv_SetTrackMask(MatroskaFile* mf, uint32_t mask) {
    if (mf->flags & MF_ERROR) return;
    mf->trackMask = mask;
    for (unsigned i = 0; i < mf->queues.size(); ++i)
        if (mask & (uint32_t(1) << i)) mf->emptyQueue(i);
}

uint64_t mkv_GetLowestQTimecode(MatroskaFile* mf) {
    uint64_t low = NO_TIME;
    for (const FrameQueue& q : mf->queues)
        if (q.head) low = std::min(low, q.head->Start);
    return low;
}

// ---- seeking ----

int MatroskaFile::cueIndex(uint64_t time) const {
    // last cue at or below `time`, 0 when none
    auto it = std::upper_bound(cues.begin(), cues.end(), time, [](uint64_t t, const Cue& c) { return t < c.Time; });
    return it == cues.begin() ? 0 : int(it - cues.begin()) - 1;
}

void MatroskaFile::reindex() {
    if (pCluster >= pSegmentEnd || pSegmentEnd == UNKNOWN_SIZE) return;
    uint64_t remaining = pSegmentEnd - pCluster;
    uint64_t step = remaining > 0x6400000 ? 0xA00000 : std::max<uint64_t>(remaining / 10, 1);
    cues.clear();
    uint64_t pos = pCluster;
    unsigned misses = 0;
    while (pos < pSegmentEnd && cache->progress(pos, pSegmentEnd)) {
        if (++misses % 51 == 0) {
            pos += step;
            continue;
        }
        int64_t hit = cache->scan(pos, ID_CLUSTER);
        if (hit < 0 || uint64_t(hit) >= pSegmentEnd) break;
        pos = uint64_t(hit) + 4;
        try {
            seek(uint64_t(hit));
            if (readID() != ID_CLUSTER) continue;
            uint64_t len = readVLUIntImp();
            if (len == UNKNOWN_SIZE || len < 1024 || len > 0x3FFFFFF) continue;
            uint64_t dataStart = filepos();
            bool haveTimecode = false;
            uint64_t timecode = 0;
            while (!haveTimecode && filepos() < dataStart + 1024) {
                uint32_t id = readID();
                if (id == EOF_ID) break;
                uint64_t clen = readSize();
                if (id == ID_TIMECODE) {
                    timecode = readUInt(clen);
                    haveTimecode = true;
                } else {
                    skipbytes(clen);
                }
            }
            if (!haveTimecode) continue;
            seek(dataStart + len);
            if (readID() != ID_CLUSTER) continue;
            cues.push_back(Cue{timecode, uint64_t(hit) - pSegmentTop, 0, 0});
            misses = 0;
            pos = std::max(uint64_t(hit) + step, dataStart + len);
        } catch (const ParseError&) {
            flags &= ~MF_ERROR;
        }
    }
    fixupCues();
    if (cues.empty()) cues.push_back(Cue{0, pCluster - pSegmentTop, 0, 0});
    cache->progress(0, 0);
}

void mkv_Seek(MatroskaFile* mf, uint64_t timecode, uint32_t flags) {
    if (mf->flags & MKVF_AVOID_SEEKS) return;
    if (timecode == 0) {
        mf->emptyQueues();
        mf->seekClusters(mf->pCluster, mf->firstTimecode);
        mf->flags &= ~MF_ERROR;
        return;
    }
    if (mf->cues.empty()) {
        try {
            mf->reindex();
        } catch (const ParseError&) {
        }
        if (mf->cues.empty()) return;
    }
    mf->flags &= ~MF_ERROR;
    int i = mf->cueIndex(timecode);
    const unsigned n = unsigned(mf->tracks.size());
    auto cueCluster = [&](int k) {
        const Cue& c = mf->cues[size_t(k)];
        mf->emptyQueues();
        mf->seekClusters(mf->pSegmentTop + c.Position, mf->firstTimecode + int64_t(c.Time / mf->seg.TimecodeScale));
    };
    try {
        mkv_SetTrackMask(mf, mf->trackMask);
        std::vector<uint64_t> target(n, timecode);
        if (flags & (MKVF_SEEK_TO_PREV_KEYFRAME | MKVF_SEEK_TO_PREV_KEYFRAME_STRICT)) {
            for (;;) {
                std::fill(target.begin(), target.end(), NO_TIME);
                std::vector<bool> nonKey(n, false);
                cueCluster(i);
                bool again = false;
                for (;;) {
                    if (mf->fillQueues(mf->trackMask) != 0) return;
                    bool reached = false;
                    for (unsigned t = 0; t < n; ++t) {
                        FrameQueue& q = mf->queues[t];
                        auto judge = [&](const FrameEntry* f) {
                            if ((f->Flags & FRAME_KF) && !(f->Flags & FRAME_UNKNOWN_START))
                                target[t] = f->Start;
                            else
                                nonKey[t] = true;
                        };
                        while (q.head && q.head->Start < timecode) {
                            FrameEntry* f = q.head;
                            judge(f);
                            q.head = f->next;
                            if (!q.head) q.tail = nullptr;
                            mf->freeFrame(f);
                        }
                        if (!q.head) continue;
                        FrameEntry* h = q.head;
                        if (target[t] == NO_TIME && !nonKey[t]) judge(h);
                        if (!(flags & MKVF_SEEK_TO_PREV_KEYFRAME_STRICT) && (h->Flags & FRAME_KF) &&
                            !(h->Flags & FRAME_UNKNOWN_START) && (mf->tracks[t].TrackType != 2 || h->Start == timecode))
                            target[t] = h->Start;
                        reached = true;
                    }
                    if (!reached) continue;
                    for (unsigned t = 0; t < n; ++t)
                        if (!(mf->trackMask & (uint32_t(1) << t)) && target[t] == NO_TIME && nonKey[t] && i > 0)
                            again = true;
                    break;
                }
                if (!again) break;
                --i;
            }
        }
        cueCluster(i);
        uint32_t done = 0;
        for (;;) {
            for (unsigned t = 0; t < n; ++t) {
                if (done & (uint32_t(1) << t)) continue;
                FrameQueue& q = mf->queues[t];
                while (q.head && (target[t] == NO_TIME || q.head->Start < target[t])) {
                    FrameEntry* f = q.head;
                    q.head = f->next;
                    if (!q.head) q.tail = nullptr;
                    mf->freeFrame(f);
                }
                if (target[t] == NO_TIME || q.head) done |= uint32_t(1) << t;
            }
            uint32_t all = n >= 32 ? ~uint32_t(0) : (uint32_t(1) << n) - 1;
            if ((done | mf->trackMask) == all || (done & all) == all) break;
            if (mf->fillQueues(done | mf->trackMask) != 0) return;
        }
    } catch (const ParseError&) {
    }
}

int mkv_SkipToKeyframe(MatroskaFile* mf) {
    try {
        for (bool dropped = true; dropped;) {
            dropped = false;
            int r = mf->fillQueues(mf->trackMask);
            if (r < 0) return r;
            for (unsigned t = 0; t < mf->queues.size(); ++t) {
                FrameQueue& q = mf->queues[t];
                if (q.head && !(q.head->Flags & FRAME_KF)) {
                    FrameEntry* f = q.head;
                    q.head = f->next;
                    if (!q.head) q.tail = nullptr;
                    mf->freeFrame(f);
                    dropped = true;
                }
            }
        }
        uint64_t m = 0;
        for (const FrameQueue& q : mf->queues)
            if (q.head) m = std::max(m, q.head->Start);
        for (;;) {
            int r = mf->fillQueues(mf->trackMask);
            if (r < 0) return r;
            bool dropped = false;
            for (unsigned t = 0; t < mf->queues.size(); ++t) {
                FrameQueue& q = mf->queues[t];
                while (q.head && q.head->next && (q.head->next->Flags & FRAME_KF) && m >= q.head->Start &&
                       m - q.head->Start >= 100000001) {
                    FrameEntry* f = q.head;
                    q.head = f->next;
                    mf->freeFrame(f);
                    dropped = true;
                }
            }
            if (!dropped) return r;
        }
    } catch (const ParseError&) {
        return 1;
    }
}

// ---- frame data ----

bool MatroskaFile::readStored(uint64_t filePos, uint32_t frameSize, uint8_t* out, std::string& err) {
    if (filePos > fileSize || frameSize > fileSize - filePos) {
        err = "Frame lies beyond the end of the file";
        return false;
    }
    uint32_t got = 0;
    while (got < frameSize) {
        const int n = cache->read(filePos + got, out + got, int(std::min<uint32_t>(frameSize - got, 1u << 30)));
        if (n <= 0) {
            err = n < 0 ? "I/O Error: " + cache->geterror() : "File read failed";
            // Bytes the file held when it was opened (the frame lay within it).
            if (n < 0 || fileSize != UNKNOWN_SIZE) noteInputFailure(filePos + got, n);
            return false;
        }
        got += uint32_t(n);
    }
    return true;
}

std::optional<uint64_t> mkv_FrameDataSize(MatroskaFile* mf, unsigned track, uint64_t filePos, uint32_t frameSize,
                                          uint64_t most, std::string& err) {
    const TrackInfo* ti = mkv_GetTrackInfo(mf, track);
    if (!ti) {
        err = "No such track.";
        return std::nullopt;
    }
    if (!ti->CompressionEnabled) return frameSize;
    if (ti->CompressionAlgorithm == 3) return ti->CompressionSettings.size() + frameSize;
    // Counted as it inflates, a piece at a time, nothing kept.
    FrameInflater inflater;
    inflater.start(mf, filePos, frameSize);
    std::vector<uint8_t> scratch(64u << 10);
    uint64_t total = 0;
    for (;;) {
        const int64_t n = inflater.read(scratch.data(), scratch.size());
        if (n < 0) {
            err = inflater.error();
            return std::nullopt;
        }
        total += uint64_t(n);
        if (n == 0 || total > most) break;
    }
    return std::min(total, most == UINT64_MAX ? most : most + 1);
}

bool mkv_ReadFrameData(MatroskaFile* mf, unsigned track, uint64_t filePos, uint32_t frameSize,
                       const std::function<uint8_t*(size_t)>& room, std::string& err, uint64_t most,
                       std::optional<uint64_t> known) {
    const TrackInfo* ti = mkv_GetTrackInfo(mf, track);
    if (!ti) {
        err = "No such track.";
        return false;
    }
    if (!ti->CompressionEnabled) {
        const uint32_t n = uint32_t(std::min<uint64_t>(frameSize, most));
        return mf->readStored(filePos, n, room(n), err);
    }
    if (ti->CompressionAlgorithm == 3) {
        // The stripped header bytes, then the stored ones.
        const std::vector<uint8_t>& header = ti->CompressionSettings;
        const uint64_t n = std::min<uint64_t>(header.size() + frameSize, most);
        uint8_t* out = room(size_t(n));
        const size_t fromHeader = size_t(std::min<uint64_t>(header.size(), n));
        std::copy_n(header.begin(), fromHeader, out);
        return mf->readStored(filePos, uint32_t(n - fromHeader), out + fromHeader, err);
    }
    // The size first (unless the caller knows it), then inflated into the
    // room for it: never the whole frame twice in memory.
    if (!known) known = mkv_FrameDataSize(mf, track, filePos, frameSize, most, err);
    if (!known) return false;
    const uint64_t n = std::min(*known, most);
    uint8_t* out = room(size_t(n));
    FrameInflater inflater;
    inflater.start(mf, filePos, frameSize);
    uint64_t written = 0;
    while (written < n) {
        const int64_t got = inflater.read(out + written, size_t(n - written));
        if (got < 0) {
            err = inflater.error();
            return false;
        }
        if (got == 0) break;
        written += uint64_t(got);
    }
    if (written < n) {
        // The frame changed since its size was told (the file was replaced).
        err = "File read failed";
        return false;
    }
    return true;
}

bool mkv_ReadFrameData(MatroskaFile* mf, unsigned track, uint64_t filePos, uint32_t frameSize,
                       std::vector<uint8_t>& out, std::string& err, uint64_t most) {
    return mkv_ReadFrameData(
        mf, track, filePos, frameSize,
        [&out](size_t n) {
            out.resize(n);
            return out.data();
        },
        err, most);
}

bool mkv_ViewFrameData(MatroskaFile* mf, unsigned track, uint64_t filePos, uint32_t frameSize,
                       std::shared_ptr<const void>& owner, std::span<const uint8_t>& bytes) {
    const TrackInfo* ti = mkv_GetTrackInfo(mf, track);
    if (!ti || ti->CompressionEnabled || frameSize == 0) return false;
    if (filePos > mf->fileSize || frameSize > mf->fileSize - filePos) return false;
    const uint8_t* at = nullptr;
    if (!mf->cache->view(filePos, frameSize, owner, at)) return false;
    bytes = std::span<const uint8_t>(at, frameSize);
    return true;
}

}  // namespace kelvane::mkv
