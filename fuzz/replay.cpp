// The replay driver of a fuzz target in the test builds (any compiler, no
// libFuzzer): runs LLVMFuzzerInitialize, when the target has one, and then
// LLVMFuzzerTestOneInput once for each file named on the command line, in
// order, each in a buffer of exactly its size so that the sanitizers see a read
// past its end. A finding ends the program as it would end libFuzzer (a
// sanitizer report, an abort or a trap); a file that cannot be read fails the
// run with exit status 2. Mutation needs libFuzzer: `make fuzz`.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary | std::ios::ate);
        const std::streamoff size = in ? std::streamoff(in.tellg()) : -1;
        // A fresh allocation of the input's own size: nothing after its last byte is addressable.
        const std::unique_ptr<uint8_t[]> input(new uint8_t[size > 0 ? size_t(size) : 0]);
        if (size < 0 || !in.seekg(0) || !in.read(reinterpret_cast<char*>(input.get()), size)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
        LLVMFuzzerTestOneInput(input.get(), size_t(size));
        ++replayed;
    }
    std::printf("replayed %d inputs\n", replayed);
    return 0;
}
