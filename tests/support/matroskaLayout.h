// Where the blocks of a Matroska file stand in its bytes, for tests that damage
// chosen frames of a file made by ffmpeg or mkvmerge: the clusters of the
// segment, each with its size field and its blocks (SimpleBlocks and the
// Blocks of BlockGroups). It reads files as those tools write them (a known
// segment size, clusters as its children); it is no parser, and a file it
// cannot walk throws std::out_of_range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kelvane::test {

// The clusters of a Matroska file as its bytes hold them: where each one's
// size field stands and its time (ms), and per SimpleBlock (or Block of a
// BlockGroup) its track number, time (ms) and the place of its flags byte (a
// laced block's frame count follows it).
struct MatroskaBlock {
    uint64_t track = 0;
    int64_t timeMs = 0;
    size_t flags = 0;
    size_t end = 0;  // after the block's last byte
};
struct MatroskaCluster {
    size_t at = 0, sizeField = 0, sizeLength = 0;
    std::vector<MatroskaBlock> blocks;
    int64_t timeMs = 0;  // its timecode
};
inline std::vector<MatroskaCluster> matroskaClusters(const std::vector<uint8_t>& file) {
    size_t p = 0;
    const auto number = [&file, &p](bool keepMarker) {
        const uint8_t first = file.at(p);
        size_t length = 1;
        while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
        uint64_t value = keepMarker ? first : first & (0xFF >> length);
        for (size_t i = 1; i < length; ++i) value = (value << 8) | file.at(p + i);
        p += length;
        return std::pair<uint64_t, size_t>{value, length};
    };
    std::vector<MatroskaCluster> clusters;
    number(true);
    p += size_t(number(false).first);  // the EBML header
    number(true);
    number(false);  // the Segment: its children follow
    while (p < file.size()) {
        const size_t at = p;
        const uint64_t id = number(true).first;
        const size_t sizeField = p;
        const auto [size, sizeLength] = number(false);
        const size_t end = p + size_t(size);
        if (id == 0x1F43B675) {
            MatroskaCluster cluster{at, sizeField, sizeLength, {}};
            int64_t timecode = 0;
            while (p < end) {
                const uint64_t child = number(true).first;
                const size_t childEnd = size_t(number(false).first) + p;
                if (child == 0xE7)
                    for (size_t i = p; i < childEnd; ++i) timecode = (timecode << 8) | file.at(i);
                size_t blockEnd = childEnd;
                if (child == 0xA0) {  // a BlockGroup: its Block
                    while (p < childEnd && number(true).first != 0xA1) p += size_t(number(false).first);
                    if (p >= childEnd) continue;
                    blockEnd = size_t(number(false).first) + p;
                }
                if (child == 0xA3 || child == 0xA0) {
                    const uint64_t track = number(false).first;
                    const int16_t relative = int16_t(uint16_t(file.at(p) << 8 | file.at(p + 1)));
                    cluster.blocks.push_back({track, timecode + relative, p + 2, blockEnd});
                }
                p = childEnd;
            }
            cluster.timeMs = timecode;
            clusters.push_back(cluster);
        }
        p = end;
    }
    return clusters;
}

}  // namespace kelvane::test
