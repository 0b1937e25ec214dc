// A 'trak' box tree built in memory with exactly the sample tables a test asks
// for (no file needed, any table however broken), and the facts of one sample
// as a track gives them. The builder throws only what the library's property
// setters throw.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "impl.h"

namespace kelvane::test {

// What the built 'trak' holds. Tables left empty are written empty; the
// `without` list drops whole boxes ("stco", "stts", "mdhd", ...).
struct TrakSpec {
    uint32_t trackId = 1;
    uint32_t timeScale = 1000;
    std::string handler = "vide";

    // Sample sizes: 'stsz' with a fixed size (fixedSize != 0, sampleCount
    // samples) or one entry per sample; or 'stz2' (fieldSize 4, 8 or 16).
    bool stz2 = false;
    uint8_t fieldSize = 8;
    uint32_t fixedSize = 0;
    uint32_t sampleCount = 0;  // used with a fixed size; otherwise sizes.size()
    std::vector<uint32_t> sizes;

    // (firstChunk, samplesPerChunk, sampleDescriptionIndex); firstSample is
    // filled the way the stsc box fills it when read (in 32 bits).
    struct Stsc {
        uint32_t firstChunk, samplesPerChunk, descriptionIndex;
    };
    std::vector<Stsc> stsc;
    std::vector<uint64_t> chunkOffsets;
    bool co64 = false;

    std::vector<std::pair<uint32_t, uint32_t>> stts;  // (count, delta)
    std::optional<std::vector<std::pair<uint32_t, uint32_t>>> ctts;
    std::optional<std::vector<uint32_t>> stss;
    std::optional<std::vector<uint8_t>> sdtp;

    // Sample entries of 'stsd': type and dataReferenceIndex; for 'twos' and
    // 'sowt' also channels and bits per sample.
    struct Entry {
        std::string type = "avc1";
        uint16_t dataReferenceIndex = 1;
        uint16_t channels = 2;
        uint16_t sampleSize = 16;
    };
    std::vector<Entry> entries = {Entry{}};
    // Data references: (type, flags, location).
    struct DataRef {
        std::string type = "url ";
        uint32_t flags = 1;
        std::string location;
    };
    std::vector<DataRef> dataRefs = {DataRef{}};

    std::vector<std::string> without;
};

// A small valid video track: 8 samples of 10..17 bytes in chunks of 3, 3, 2
// at offsets 100, 200 and 300, 40 time units each.
TrakSpec smallSpec();

// A tree of plain atoms with the properties the box classes give those boxes.
// The returned atom is the 'trak'; it is not attached to any parent.
std::unique_ptr<mp4lib::impl::MP4Atom> buildTrak(mp4lib::impl::MP4File& file, const TrakSpec& spec);

// The facts of one sample as the track gives them.
struct SampleFacts {
    uint32_t size = 0;
    uint64_t offset = 0;
    uint64_t dts = 0;
    uint64_t duration = 0;
    int64_t ctsOffset = 0;  // the ctts offset taken as signed 32-bit
    bool sync = false;

    bool operator==(const SampleFacts&) const = default;
};
std::ostream& operator<<(std::ostream& os, const SampleFacts& s);

// The MD5 of bytes in hex, as ffmpeg's framemd5 prints it.
std::string md5Hex(const uint8_t* data, size_t size);

// Every sample of one track as the library reads it.
struct LibraryTrack {
    std::string handler;
    std::vector<SampleFacts> samples;
    std::vector<std::string> hashes;
    std::vector<std::vector<uint8_t>> bytes;  // kept when asked for
};

// Opens the file through the file object and reads every sample of every
// track, in track order; failures are test failures.
std::vector<LibraryTrack> readWithLibrary(const std::string& path, bool keepBytes = false);

// Per stream, ffprobe's packets in file order; edit lists are ignored so that
// times are the tables' own.
std::map<int, std::vector<SampleFacts>> ffprobeSamples(const std::string& path);

// Per stream, the MD5 of every packet as ffmpeg copies it (framemd5).
std::map<int, std::vector<std::string>> framemd5(const std::string& path);

}  // namespace kelvane::test
