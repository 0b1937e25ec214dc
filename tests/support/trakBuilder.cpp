#include "trakBuilder.h"

#include <algorithm>
#include <ostream>

#include "platform/io/File.h"
#include "testsupport.h"

namespace kelvane::test {

using namespace mp4lib::impl;

namespace {

bool dropped(const TrakSpec& spec, const char* type) {
    return std::find(spec.without.begin(), spec.without.end(), type) != spec.without.end();
}

// A child atom of the type, added unless the track description leaves it out (then null).
MP4Atom* child(const TrakSpec& spec, MP4Atom* parent, const char* type) {
    if (!parent || dropped(spec, type))
        return nullptr;
    MP4Atom* atom = new MP4Atom(parent->GetFile(), type);
    parent->AddChildAtom(atom);
    return atom;
}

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
    MP4Integer32Property* pCount = int32(atom, countName, count);
    MP4TableProperty* pTable = halfSize ? new MP4HalfSizeTableProperty(*atom, "entries", pCount)
                                        : new MP4TableProperty(*atom, "entries", pCount);
    std::vector<MP4IntegerProperty*> cols;
    for (const auto& [name, bits] : columns) {
        MP4IntegerProperty* c = nullptr;
        switch (bits) {
            case 8:
                c = new MP4Integer8Property(*atom, name);
                break;
            case 16:
                c = new MP4Integer16Property(*atom, name);
                break;
            case 64:
                c = new MP4Integer64Property(*atom, name);
                break;
            default:
                c = new MP4Integer32Property(*atom, name);
        }
        pTable->AddProperty(c);
        cols.push_back(c);
    }
    for (const auto& row : rows)
        for (size_t i = 0; i < cols.size(); i++) cols[i]->InsertValue(row[i], cols[i]->GetCount());
    atom->AddProperty(pTable);
}

}  // namespace

TrakSpec smallSpec() {
    TrakSpec s;
    s.sizes = {10, 11, 12, 13, 14, 15, 16, 17};
    s.stsc = {{1, 3, 1}, {3, 2, 1}};
    s.chunkOffsets = {100, 200, 300};
    s.stts = {{8, 40}};
    return s;
}

std::unique_ptr<MP4Atom> buildTrak(MP4File& file, const TrakSpec& spec) {
    auto trak = std::make_unique<MP4Atom>(file, "trak");
    MP4Atom* t = trak.get();

    if (MP4Atom* tkhd = child(spec, t, "tkhd")) {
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
        type->SetFixedLength(4);
        type->SetValue(spec.handler.c_str());
        hdlr->AddProperty(type);
    }
    MP4Atom* minf = child(spec, mdia, "minf");
    if (MP4Atom* dref = child(spec, child(spec, minf, "dinf"), "dref")) {
        dref->AddVersionAndFlags();
        int32(dref, "entryCount", static_cast<uint32_t>(spec.dataRefs.size()));
        for (const auto& d : spec.dataRefs) {
            MP4Atom* url = new MP4Atom(file, d.type.c_str());
            dref->AddChildAtom(url);
            url->AddVersionAndFlags();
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
            entry->AddReserved(*entry, "reserved1", 6);
            auto* dri = new MP4Integer16Property(*entry, "dataReferenceIndex");
            dri->SetValue(e.dataReferenceIndex);
            entry->AddProperty(dri);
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

    if (!spec.stz2) {
        if (MP4Atom* stsz = child(spec, stbl, "stsz")) {
            stsz->AddVersionAndFlags();
            int32(stsz, "sampleSize", spec.fixedSize);
            std::vector<std::vector<uint64_t>> rows;
            for (uint32_t s : spec.sizes) rows.push_back({s});
            const uint32_t count =
                spec.fixedSize ? spec.sampleCount : static_cast<uint32_t>(spec.sizes.size());
            table(stsz, count, {{"entrySize", 32}}, spec.fixedSize ? decltype(rows){} : rows, "sampleCount");
        }
    } else if (MP4Atom* stz2 = child(spec, stbl, "stz2")) {
        stz2->AddVersionAndFlags();
        stz2->AddReserved(*stz2, "reserved", 3);
        auto* fs = new MP4Integer8Property(*stz2, "fieldSize");
        fs->SetValue(spec.fieldSize);
        stz2->AddProperty(fs);
        std::vector<std::vector<uint64_t>> rows;
        if (spec.fieldSize == 4) {
            for (size_t i = 0; i < spec.sizes.size(); i += 2)
                rows.push_back(
                    {uint64_t((spec.sizes[i] << 4) | (i + 1 < spec.sizes.size() ? spec.sizes[i + 1] : 0))});
        } else {
            for (uint32_t s : spec.sizes) rows.push_back({s});
        }
        if (spec.fieldSize == 4 || spec.fieldSize == 8 || spec.fieldSize == 16)
            table(stz2, static_cast<uint32_t>(spec.sizes.size()),
                  {{"entrySize", spec.fieldSize == 16 ? 16 : 8}}, rows, "sampleCount", spec.fieldSize == 4);
        else
            int32(stz2, "sampleCount", static_cast<uint32_t>(spec.sizes.size()));
    }

    if (MP4Atom* stsc = child(spec, stbl, "stsc")) {
        stsc->AddVersionAndFlags();
        std::vector<std::vector<uint64_t>> rows;
        uint32_t firstSample = 1;
        for (size_t i = 0; i < spec.stsc.size(); i++) {
            if (i > 0)
                firstSample += (spec.stsc[i].firstChunk - spec.stsc[i - 1].firstChunk) *
                               spec.stsc[i - 1].samplesPerChunk;
            rows.push_back({spec.stsc[i].firstChunk, spec.stsc[i].samplesPerChunk,
                            spec.stsc[i].descriptionIndex, firstSample});
        }
        table(stsc, static_cast<uint32_t>(spec.stsc.size()),
              {{"firstChunk", 32},
               {"samplesPerChunk", 32},
               {"sampleDescriptionIndex", 32},
               {"firstSample", 32}},
              rows);
    }

    if (MP4Atom* co = child(spec, stbl, spec.co64 ? "co64" : "stco")) {
        co->AddVersionAndFlags();
        std::vector<std::vector<uint64_t>> rows;
        for (uint64_t o : spec.chunkOffsets) rows.push_back({o});
        table(co, static_cast<uint32_t>(rows.size()), {{"chunkOffset", spec.co64 ? 64 : 32}}, rows);
    }

    if (MP4Atom* stts = child(spec, stbl, "stts")) {
        stts->AddVersionAndFlags();
        std::vector<std::vector<uint64_t>> rows;
        for (auto [c, d] : spec.stts) rows.push_back({c, d});
        table(stts, static_cast<uint32_t>(rows.size()), {{"sampleCount", 32}, {"sampleDelta", 32}}, rows);
    }
    if (spec.ctts) {
        if (MP4Atom* ctts = child(spec, stbl, "ctts")) {
            ctts->AddVersionAndFlags();
            std::vector<std::vector<uint64_t>> rows;
            for (auto [c, o] : *spec.ctts) rows.push_back({c, o});
            table(ctts, static_cast<uint32_t>(rows.size()), {{"sampleCount", 32}, {"sampleOffset", 32}},
                  rows);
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
            data->SetValue(spec.sdtp->data(), static_cast<uint32_t>(spec.sdtp->size()));
            sdtp->AddProperty(data);
        }
    }
    return trak;
}

std::ostream& operator<<(std::ostream& os, const SampleFacts& s) {
    return os << "{size " << s.size << " offset " << s.offset << " dts " << s.dts << " duration "
              << s.duration << " cts " << s.ctsOffset << (s.sync ? " sync" : "") << "}";
}

}  // namespace kelvane::test
