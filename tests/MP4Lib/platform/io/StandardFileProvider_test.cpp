// The standard provider on a file it creates: the file holds what the writes
// (single or gathered from several parts), seeks, reads, copies in the kernel,
// syncs and truncations made of it, whatever the mix.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "impl.h"
#include "testsupport.h"

namespace io = mp4lib::platform::io;
using io::File;
namespace kt = kelvane::test;

namespace {

std::string pattern(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// Writes `bytes` at the file's position into the file and into the model.
void writeBoth(File& file, std::string& model, const std::string& bytes) {
    File::Size n = 0;
    ASSERT_FALSE(file.write(bytes.data(), static_cast<File::Size>(bytes.size()), n));
    ASSERT_EQ(n, static_cast<File::Size>(bytes.size()));
    const size_t at = static_cast<size_t>(file.position) - bytes.size();
    if (model.size() < at + bytes.size()) model.resize(at + bytes.size(), '\0');
    model.replace(at, bytes.size(), bytes);
}

}  // namespace

// Writes at any place (on and off a 4 KiB boundary), from one buffer or from
// gathered parts, small and larger than the stream's buffer, meet seeks back,
// reads, copies from another file (which go past the stream), size queries,
// syncs and cuts, against a model of the file.
TEST(StandardFileProvider, CreatedFileHoldsEveryWriteWhateverTheMix) {
    const std::string dir = kt::scratchDir();
    const std::string sourcePath = dir + "/source";
    const std::string source = pattern(3 << 20, 7);
    kt::writeFile(sourcePath, source);
    const int sourceFd = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(sourceFd, 0);

    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        const std::string path = dir + "/out" + std::to_string(seed);
        File file(path, File::MODE_CREATE);
        ASSERT_FALSE(file.open());
        std::string model;
        std::mt19937 random(seed);
        for (int step = 0; step < 40; ++step) {
            const uint32_t kind = random() % 10;
            if (kind < 3) {
                // Small writes the stream gathers and large ones it passes on.
                static constexpr size_t sizes[] = {1, 300, 4096, 65536, 65537, 200000, (1 << 20) + 5, 4500000};
                writeBoth(file, model, pattern(sizes[random() % std::size(sizes)], random()));
            } else if (kind < 5) {
                // A gathered write of parts of any size, empty ones too.
                static constexpr size_t sizes[] = {0, 1, 7, 300, 4095, 20000, 65535, 400000, (1 << 20) - 3};
                std::vector<std::string> parts(1 + random() % 8);
                std::vector<iovec> gather;
                std::string joined;
                for (std::string& part : parts) {
                    part = pattern(sizes[random() % std::size(sizes)], random());
                    gather.push_back({part.data(), part.size()});
                    joined += part;
                }
                File::Size n = 0;
                ASSERT_FALSE(file.writeGather(gather.data(), static_cast<int>(gather.size()), n));
                ASSERT_EQ(n, static_cast<File::Size>(joined.size()));
                const size_t at = static_cast<size_t>(file.position) - joined.size();
                if (model.size() < at + joined.size()) model.resize(at + joined.size(), '\0');
                model.replace(at, joined.size(), joined);
            } else if (kind == 5) {
                const File::Size to = model.empty() ? 0 : static_cast<File::Size>(random() % (model.size() + 1));
                ASSERT_FALSE(file.seek(to));
            } else if (kind == 6 && !model.empty()) {
                const size_t at = random() % model.size();
                const size_t size = std::min<size_t>(model.size() - at, 1 + random() % 100000);
                ASSERT_FALSE(file.seek(static_cast<File::Size>(at)));
                std::string back(size, '\0');
                File::Size n = 0;
                ASSERT_FALSE(file.read(back.data(), static_cast<File::Size>(size), n));
                ASSERT_EQ(back, model.substr(at, size));
            } else if (kind == 7) {
                const size_t at = random() % (source.size() / 2);
                const size_t size = 1 + random() % (source.size() / 2);
                File::Size n = 0;
                ASSERT_FALSE(file.copyFrom(sourceFd, static_cast<File::Size>(at), static_cast<File::Size>(size), n));
                const size_t to = static_cast<size_t>(file.position) - size;
                if (model.size() < to + size) model.resize(to + size, '\0');
                model.replace(to, size, source.substr(at, size));
            } else if (kind == 8) {
                File::Size size = -1;
                ASSERT_FALSE(file.getSize(size));
                ASSERT_EQ(size, static_cast<File::Size>(model.size()));
            } else if (random() % 2 == 0) {
                ASSERT_FALSE(file.sync());
            } else if (!model.empty()) {
                const size_t size = random() % model.size();
                ASSERT_FALSE(file.truncate(static_cast<File::Size>(size)));
                model.resize(size);
                ASSERT_FALSE(file.seek(static_cast<File::Size>(size)));
            }
        }
        ASSERT_FALSE(file.close());
        const std::vector<uint8_t> written = kt::readFile(path);
        ASSERT_EQ(written.size(), model.size());
        EXPECT_TRUE(std::string(written.begin(), written.end()) == model);
        ::unlink(path.c_str());
    }
    ::close(sourceFd);
}
