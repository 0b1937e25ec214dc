/*
 * Builds a 'trak' atom tree in memory from a TrakSpec, and collects sample facts and MD5 hashes of
 * media files so that tests can compare readers. The builder walks down the box hierarchy: child()
 * yields null for a box that is left out, which skips that box and all that would hang below it,
 * while int32() and table() append fields in the order the box stores them. On the reading side,
 * the library's view is listed by track position, and the views of ffprobe and ffmpeg are keyed by
 * stream index. Both sides use the same SampleFacts and the same hex form of the hash, so they can
 * be compared directly. Reader failures are recorded as non-fatal test failures, and whatever was
 * gathered is still returned.
 */
#include "trakBuilder.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "failureOf.h"
#include "platform/io/File.h"
#include "testsupport.h"

namespace kelvane::test {

using namespace mp4lib::impl;

namespace {

// The match is on the exact box type, and every box of that type is affected.
bool dropped(const TrakSpec& spec, const char* type) {
    return std::find(spec.without.begin(), spec.without.end(), type) != spec.without.end();
}

// A child atom of the type, added unless the track description leaves it out (then null).
MP4Atom* child(const TrakSpec& spec, MP4Atom* parent, const char* type) {
    // A null parent gives null too, so leaving out 'minf' also removes 'dinf', 'dref' and 'stbl'
    // without a test at each call.
    if (!parent || dropped(spec, type)) return nullptr;
    MP4Atom* atom = new MP4Atom(parent->GetFile(), type);
    parent->AddChildAtom(atom);
    return atom;
}

// Returns the property because table() needs it as the row counter of the table it builds.
MP4Integer32Property* int32(MP4Atom* atom, const char* name, uint32_t value) {
    auto* p = new MP4Integer32Property(*atom, name);
    p->SetValue(value);
    atom->AddProperty(p);
    return p;
}

// A table whose count property counts `count` rows, with integer columns
// (name, bits) filled row by row from `rows`.
void table(MP4Atom* atom, uint32_t count, const std::vector<std::pair<const char*, int>>& columns,
           const std::vector<std::vector<uint64_t>>& rows, const char* countName = "entryCount",
           bool halfSize = false) {
    // The count is set from the argument, not from rows.size(). The two differ on purpose for
    // fixed-size 'stsz' (a count but no rows) and for 4-bit 'stz2' (two samples per row).
    MP4Integer32Property* pCount = int32(atom, countName, count);
    MP4TableProperty* pTable = halfSize ? new MP4HalfSizeTableProperty(*atom, "entries", pCount)
                                        : new MP4TableProperty(*atom, "entries", pCount);
    // Keeps typed pointers to the columns, since the values are inserted through the columns and
    // not through the table.
    std::vector<MP4IntegerProperty*> cols;
    for (const auto& [name, bits] : columns) {
        MP4IntegerProperty* c = nullptr;
        switch (bits) {
        case 8: c = new MP4Integer8Property(*atom, name); break;
        case 16: c = new MP4Integer16Property(*atom, name); break;
        case 64: c = new MP4Integer64Property(*atom, name); break;
        // Any width other than 8, 16 or 64 becomes a 32-bit column.
        default: c = new MP4Integer32Property(*atom, name);
        }
        pTable->AddProperty(c);
        cols.push_back(c);
    }
    // Each value goes in at its column's current count, that is, at the end. A row must hold at
    // least as many values as there are columns; no check is made here.
    for (const auto& row : rows)
        for (size_t i = 0; i < cols.size(); i++) cols[i]->InsertValue(row[i], cols[i]->GetCount());
    // Added after the count property, so that the count precedes the entries in the box.
    atom->AddProperty(pTable);
}

}  // namespace

// The tables must agree when one is changed. The 'stsc' runs give chunks 1 and 2 three samples
// each and chunk 3 two, so 3 + 3 + 2 = 8 matches both the eight sizes and the 'stts' count. The
// bytes of chunk 1 span 100 to 133 (10 + 11 + 12 = 33), which ends before chunk 2 starts at 200.
TrakSpec smallSpec() {
    TrakSpec s;
    s.sizes = {10, 11, 12, 13, 14, 15, 16, 17};
    s.stsc = {{1, 3, 1}, {3, 2, 1}};
    s.chunkOffsets = {100, 200, 300};
    s.stts = {{8, 40}};
    return s;
}

// Values are taken from the description without cross-checking, which is what lets a test ask for
// contradictory tables. The atoms are created with a reference to the file, so keep it alive as
// long as the tree.
std::unique_ptr<MP4Atom> buildTrak(MP4File& file, const TrakSpec& spec) {
    auto trak = std::make_unique<MP4Atom>(file, "trak");
    MP4Atom* t = trak.get();

    if (MP4Atom* tkhd = child(spec, t, "tkhd")) {
        // Version and flags come first in the box; the times that follow are the 32-bit fields of
        // a version-0 header.
        tkhd->AddVersionAndFlags();
        int32(tkhd, "creationTime", 0);
        int32(tkhd, "modificationTime", 0);
        int32(tkhd, "trackId", spec.trackId);
        int32(tkhd, "duration", 0);
    }
    MP4Atom* mdia = child(spec, t, "mdia");
    if (MP4Atom* mdhd = child(spec, mdia, "mdhd")) {
        mdhd->AddVersionAndFlags();
        int32(mdhd, "creationTime", 0);
        int32(mdhd, "modificationTime", 0);
        int32(mdhd, "timeScale", spec.timeScale);
        int32(mdhd, "duration", 0);
    }
    if (MP4Atom* hdlr = child(spec, mdia, "hdlr")) {
        hdlr->AddVersionAndFlags();
        auto* type = new MP4StringProperty(*hdlr, "handlerType");
        // The handler type is a four-character code, so the length is fixed before the value is
        // set.
        type->SetFixedLength(4);
        type->SetValue(spec.handler.c_str());
        hdlr->AddProperty(type);
    }
    MP4Atom* minf = child(spec, mdia, "minf");
    // Leaving out either 'dinf' or 'dref' ends here, because the inner call's null is passed on as
    // the parent.
    if (MP4Atom* dref = child(spec, child(spec, minf, "dinf"), "dref")) {
        dref->AddVersionAndFlags();
        // The entries are child atoms and not table rows, so the count is a plain number taken
        // from the description.
        int32(dref, "entryCount", static_cast<uint32_t>(spec.dataRefs.size()));
        for (const auto& d : spec.dataRefs) {
            MP4Atom* url = new MP4Atom(file, d.type.c_str());
            dref->AddChildAtom(url);
            url->AddVersionAndFlags();
            // The flags field must exist before it can be set, hence the order of these two calls.
            url->SetFlags(d.flags);
            auto* location = new MP4StringProperty(*url, "location");
            location->SetValue(d.location.c_str());
            url->AddProperty(location);
        }
    }
    MP4Atom* stbl = child(spec, minf, "stbl");

    if (MP4Atom* stsd = child(spec, stbl, "stsd")) {
        stsd->AddVersionAndFlags();
        int32(stsd, "entryCount", static_cast<uint32_t>(spec.entries.size()));
        for (const auto& e : spec.entries) {
            MP4Atom* entry = new MP4Atom(file, e.type.c_str());
            stsd->AddChildAtom(entry);
            // Every sample entry starts with six reserved bytes and the 16-bit data reference
            // index. That index counts from 1, so 1 means the first element of dataRefs.
            entry->AddReserved(*entry, "reserved1", 6);
            auto* dri = new MP4Integer16Property(*entry, "dataReferenceIndex");
            dri->SetValue(e.dataReferenceIndex);
            entry->AddProperty(dri);
            // Only these two types get the sound fields; for other types the channels and
            // sampleSize of the description are ignored.
            if (e.type == "twos" || e.type == "sowt") {
                entry->AddProperty(new MP4Integer16Property(*entry, "soundVersion"));
                entry->AddReserved(*entry, "reserved2", 6);
                auto* ch = new MP4Integer16Property(*entry, "channels");
                ch->SetValue(e.channels);
                entry->AddProperty(ch);
                auto* ss = new MP4Integer16Property(*entry, "sampleSize");
                ss->SetValue(e.sampleSize);
                entry->AddProperty(ss);
            }
        }
    }

    // A track gets either 'stsz' or 'stz2', never both. Leaving out the type that is not selected
    // has no effect.
    if (!spec.stz2) {
        if (MP4Atom* stsz = child(spec, stbl, "stsz")) {
            stsz->AddVersionAndFlags();
            int32(stsz, "sampleSize", spec.fixedSize);
            std::vector<std::vector<uint64_t>> rows;
            for (uint32_t s : spec.sizes) rows.push_back({s});
            // A nonzero fixed size takes the count from sampleCount and writes no rows, so
            // spec.sizes is ignored. With a size of 0, the count is the number of listed sizes.
            const uint32_t count = spec.fixedSize ? spec.sampleCount : static_cast<uint32_t>(spec.sizes.size());
            table(stsz, count, {{"entrySize", 32}}, spec.fixedSize ? decltype(rows){} : rows, "sampleCount");
        }
    } else if (MP4Atom* stz2 = child(spec, stbl, "stz2")) {
        stz2->AddVersionAndFlags();
        // Three reserved bytes and the 8-bit field size fill the 32 bits where 'stsz' has its
        // sample size.
        stz2->AddReserved(*stz2, "reserved", 3);
        auto* fs = new MP4Integer8Property(*stz2, "fieldSize");
        fs->SetValue(spec.fieldSize);
        stz2->AddProperty(fs);
        std::vector<std::vector<uint64_t>> rows;
        // Two 4-bit sizes share one byte, the earlier sample in the high half. Sizes 5, 6, 7 give
        // the rows 0x56 and 0x70, with the last low half padded with 0, while the count stays 3.
        // Each size must be at most 15, or it spills out of its half.
        if (spec.fieldSize == 4) {
            for (size_t i = 0; i < spec.sizes.size(); i += 2)
                rows.push_back({uint64_t((spec.sizes[i] << 4) | (i + 1 < spec.sizes.size() ? spec.sizes[i + 1] : 0))});
        } else {
            for (uint32_t s : spec.sizes) rows.push_back({s});
        }
        // Other field sizes have no defined entry layout, so only the count is written and the box
        // has no entries property.
        if (spec.fieldSize == 4 || spec.fieldSize == 8 || spec.fieldSize == 16)
            table(stz2, static_cast<uint32_t>(spec.sizes.size()), {{"entrySize", spec.fieldSize == 16 ? 16 : 8}}, rows,
                  "sampleCount", spec.fieldSize == 4);
        else
            int32(stz2, "sampleCount", static_cast<uint32_t>(spec.sizes.size()));
    }

    if (MP4Atom* stsc = child(spec, stbl, "stsc")) {
        stsc->AddVersionAndFlags();
        std::vector<std::vector<uint64_t>> rows;
        // Sample numbers start at 1. Each later run begins after all samples of the run before it:
        // for smallSpec the second run gets 1 + (3 - 1) * 3 = 7, the first sample of chunk 3. The
        // arithmetic is unsigned, so firstChunk values out of order wrap around instead of
        // failing.
        uint32_t firstSample = 1;
        for (size_t i = 0; i < spec.stsc.size(); i++) {
            if (i > 0)
                firstSample +=
                    (spec.stsc[i].firstChunk - spec.stsc[i - 1].firstChunk) * spec.stsc[i - 1].samplesPerChunk;
            rows.push_back(
                {spec.stsc[i].firstChunk, spec.stsc[i].samplesPerChunk, spec.stsc[i].descriptionIndex, firstSample});
        }
        // The fourth column is derived and is not stored in an 'stsc' box on disk; it is supplied
        // here because no file is read that would fill it.
        table(stsc, static_cast<uint32_t>(spec.stsc.size()),
              {{"firstChunk", 32}, {"samplesPerChunk", 32}, {"sampleDescriptionIndex", 32}, {"firstSample", 32}}, rows);
    }

    // The name tested against the `without` list is the chosen one, so with co64 set, "co64" must
    // be listed to leave the box out.
    if (MP4Atom* co = child(spec, stbl, spec.co64 ? "co64" : "stco")) {
        co->AddVersionAndFlags();
        std::vector<std::vector<uint64_t>> rows;
        for (uint64_t o : spec.chunkOffsets) rows.push_back({o});
        // Without co64 the column has 32 bits, so offsets must stay below 4 GiB.
        table(co, static_cast<uint32_t>(rows.size()), {{"chunkOffset", spec.co64 ? 64 : 32}}, rows);
    }

    if (MP4Atom* stts = child(spec, stbl, "stts")) {
        stts->AddVersionAndFlags();
        std::vector<std::vector<uint64_t>> rows;
        for (auto [c, d] : spec.stts) rows.push_back({c, d});
        table(stts, static_cast<uint32_t>(rows.size()), {{"sampleCount", 32}, {"sampleDelta", 32}}, rows);
    }
    // An unset optional leaves the box out, while an empty vector writes a box with no rows. For
    // 'stss' below, the difference matters: no box means that every sample is a sync sample, an
    // empty one that none is.
    if (spec.ctts) {
        if (MP4Atom* ctts = child(spec, stbl, "ctts")) {
            ctts->AddVersionAndFlags();
            std::vector<std::vector<uint64_t>> rows;
            // A negative offset is given as its unsigned 32-bit pattern, for example 4294967256
            // for -40.
            for (auto [c, o] : *spec.ctts) rows.push_back({c, o});
            table(ctts, static_cast<uint32_t>(rows.size()), {{"sampleCount", 32}, {"sampleOffset", 32}}, rows);
        }
    }
    if (spec.stss) {
        if (MP4Atom* stss = child(spec, stbl, "stss")) {
            stss->AddVersionAndFlags();
            std::vector<std::vector<uint64_t>> rows;
            for (uint32_t s : *spec.stss) rows.push_back({s});
            table(stss, static_cast<uint32_t>(rows.size()), {{"sampleNumber", 32}}, rows);
        }
    }
    if (spec.sdtp) {
        if (MP4Atom* sdtp = child(spec, stbl, "sdtp")) {
            sdtp->AddVersionAndFlags();
            auto* data = new MP4BytesProperty(*sdtp, "data");
            // 'sdtp' stores no count of its own: it is one byte per sample, so the vector's length
            // decides how many samples it covers.
            data->SetValue(spec.sdtp->data(), static_cast<uint32_t>(spec.sdtp->size()));
            sdtp->AddProperty(data);
        }
    }
    return trak;
}

// GoogleTest uses this to print the values when a comparison of samples fails.
std::ostream& operator<<(std::ostream& os, const SampleFacts& s) {
    return os << "{size " << s.size << " offset " << s.offset << " dts " << s.dts << " duration " << s.duration
              << " cts " << s.ctsOffset << (s.sync ? " sync" : "") << "}";
}

// ---- MD5 (RFC 1321), for comparing with ffmpeg's framemd5 ---------------------------

std::string md5Hex(const uint8_t* data, size_t size) {
    static const uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    // Left-rotation amounts, one per step. All lie between 4 and 23, so neither x << r nor x >>
    // (32 - r) ever shifts by the full 32 bits.
    static const int r[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                              14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                              4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};
    std::vector<uint8_t> m(data, data + size);
    // The marker byte is always added, then zeros up to 8 bytes short of a block, which leaves
    // room for the length. A 55-byte input fits one 64-byte block; a 56-byte input needs two.
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    // The length is counted in bits, before padding, and appended with the low byte first.
    const uint64_t bits = uint64_t(size) * 8;
    for (int i = 0; i < 8; i++) m.push_back(uint8_t(bits >> (8 * i)));
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (size_t off = 0; off < m.size(); off += 64) {
        uint32_t w[16];
        // Words are assembled from bytes, low byte first, so the result does not depend on the
        // byte order of the host.
        for (int i = 0; i < 16; i++)
            w[i] = uint32_t(m[off + 4 * i]) | uint32_t(m[off + 4 * i + 1]) << 8 | uint32_t(m[off + 4 * i + 2]) << 16 |
                   uint32_t(m[off + 4 * i + 3]) << 24;
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; i++) {
            uint32_t f;
            int g;
            // Each group of 16 steps has its own mixing function and visits all 16 words in its
            // own order; the second group starts with words 1, 6, 11.
            if (i < 16)
                f = (b & c) | (~b & d), g = i;
            else if (i < 32)
                f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
            else if (i < 48)
                f = b ^ c ^ d, g = (3 * i + 5) % 16;
            else
                f = c ^ (b | ~d), g = (7 * i) % 16;
            // The four registers move round by one place. The old d is saved because it becomes a,
            // and b must change only after x has been computed and the old b has moved to c.
            const uint32_t t = d;
            d = c;
            c = b;
            const uint32_t x = a + f + k[i] + w[g];
            b = b + ((x << r[i]) | (x >> (32 - r[i])));
            a = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d;
    }
    char out[33];
    // Digest bytes are taken from the low end of each word, so 0x67452301 would print as 01234567.
    // The last call writes two digits at 30 and the terminator at 32, filling the buffer exactly.
    for (int i = 0; i < 16; i++) snprintf(out + 2 * i, 3, "%02x", (h[i / 4] >> (8 * (i % 4))) & 0xFF);
    return std::string(out, 32);
}

// ---- What the library reads ----------------------------------------------------------------

std::vector<LibraryTrack> readWithLibrary(const std::string& path, bool keepBytes) {
    std::vector<LibraryTrack> out;
    MP4File file;
    std::string failure = failureOf([&] { file.Read(path.c_str()); });
    EXPECT_EQ(failure, "") << path;
    // A file that cannot be opened gives an empty list.
    if (!failure.empty()) return out;
    for (uint32_t i = 0; i < file.GetNumberOfTracks(); i++) {
        LibraryTrack lt;
        failure = failureOf([&] {
            // Tracks are walked by position from 0, and the position is translated to a track ID,
            // since IDs need not be consecutive.
            MP4Track& track = *file.GetTrack(file.FindTrackId(static_cast<uint16_t>(i)));
            lt.handler = track.GetType();
            const uint32_t n = track.GetNumberOfSamples();
            uint8_t* buffer = nullptr;
            // Sample IDs start at 1, so the last one equals the count.
            for (uint32_t id = 1; id <= n; id++) {
                SampleFacts s;
                uint32_t size = 0;
                MP4DurationValue rendering = 0;
                track.ReadSample(id, &buffer, &size, &s.dts, &s.duration, &rendering, &s.sync);
                s.size = size;
                s.offset = track.GetSampleFileOffset(id);
                // Reduces the value to 32 bits and reads it as signed, so 4294967256 becomes -40
                // and can be compared with ffprobe's difference of times.
                s.ctsOffset = int32_t(uint32_t(rendering));
                lt.samples.push_back(s);
                lt.hashes.push_back(md5Hex(buffer, size));
                if (keepBytes) lt.bytes.emplace_back(buffer, buffer + size);
                MP4Free(buffer);
                // Back to null so that the next ReadSample allocates a buffer for its own sample
                // instead of writing into the freed one.
                buffer = nullptr;
            }
        });
        // A failure ends only this track. Its samples read so far are still added, so that
        // positions in the result keep matching the tracks.
        EXPECT_EQ(failure, "") << path << " track " << i;
        out.push_back(std::move(lt));
    }
    file.Close();
    return out;
}

// ---- What ffprobe and ffmpeg read -----------------------------------------------------------

namespace {

// Splits a line such as "pts=120|dts=80" at the bars, and each field at its first '=', so a value
// may contain that sign. Fields without one are skipped.
std::map<std::string, std::string> keyValues(const std::string& line) {
    std::map<std::string, std::string> kv;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '|')) {
        const size_t eq = field.find('=');
        if (eq != std::string::npos) kv[field.substr(0, eq)] = field.substr(eq + 1);
    }
    return kv;
}

}  // namespace

std::map<int, std::vector<SampleFacts>> ffprobeSamples(const std::string& path) {
    kelvane::test::CommandResult r = kelvane::test::runReadOnly(
        "ffprobe -v error -ignore_editlist 1 -show_entries "
        "packet=stream_index,pts,dts,duration,size,pos,flags -of compact=p=0 " +
            kelvane::test::quote(path),
        path);
    // A failed command does not stop the parsing; whatever it printed is still read.
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<int, std::vector<SampleFacts>> out;
    std::stringstream ss(r.out);
    std::string line;
    while (std::getline(ss, line)) {
        auto kv = keyValues(line);
        if (kv.empty()) continue;
        SampleFacts s;
        // A missing key reads as an empty string, and the number conversions throw on that as they
        // do on "N/A". Only the duration allows for "N/A".
        s.size = uint32_t(std::stoul(kv["size"]));
        s.offset = std::stoull(kv["pos"]);
        s.dts = std::stoull(kv["dts"]);
        s.duration = kv["duration"] == "N/A" ? 0 : std::stoull(kv["duration"]);  // a delta of 0
        // The signed conversions allow a pts below the dts: 40 and 80 give -40.
        s.ctsOffset = std::stoll(kv["pts"]) - std::stoll(kv["dts"]);
        // ffprobe marks a key packet with a K in its flags.
        s.sync = kv["flags"].find('K') != std::string::npos;
        out[std::stoi(kv["stream_index"])].push_back(s);
    }
    return out;
}

std::map<int, std::vector<std::string>> framemd5(const std::string& path) {
    // Streams are copied, not decoded, so the hashes cover the stored packet bytes, as those of
    // readWithLibrary do.
    kelvane::test::CommandResult r = kelvane::test::runReadOnly(
        "ffmpeg -v error -ignore_editlist 1 -i " + kelvane::test::quote(path) + " -map 0 -c copy -f framemd5 -", path);
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<int, std::vector<std::string>> out;
    std::stringstream ss(r.out);
    std::string line;
    while (std::getline(ss, line)) {
        // Lines starting with '#' are the header of the framemd5 output.
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        // The columns are stream index, dts, pts, duration, size and hash, padded with spaces that
        // are stripped here so that the hash compares equal to md5Hex.
        std::stringstream ls(line);
        std::string f;
        while (std::getline(ls, f, ',')) fields.push_back(f.substr(f.find_first_not_of(' ')));
        if (fields.size() >= 6)  // side data may follow the hash
            out[std::stoi(fields[0])].push_back(fields[5]);
    }
    return out;
}

}  // namespace kelvane::test
