// Writes the fuzzing seed corpus: one small image of every kind and compression made by the
// encoder, an empty one, and image 203.
//   make_fuzz_seeds <folder>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Image203.h"
#include "MbmTestData.h"

namespace {

// Returns false if the open fails, the write is short, or the close fails. The close still runs
// after a failed write.
bool Write(const std::string& path, const std::vector<uint8_t>& data)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = file && std::fwrite(data.data(), 1, data.size(), file) == data.size();
    if (file)
        ok = std::fclose(file) == 0 && ok;
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    // The fixed seed makes every run write the same corpus.
    std::mt19937 rng(42);
    bool ok = true;
    for (int kind = 0; kind <= 5; ++kind) {
        for (int compression = 0; compression <= MbmHighestCompression(kind); ++compression) {
            std::vector<uint8_t> data;
            // The call comes before "&& ok" so that, after a failure, every remaining seed is
            // still encoded and written.
            ok = EncodeMbm(RandomPicture(rng, kind, compression, 11, 6), kind, compression, &data) && ok;
            ok = Write(folder + "/kind" + std::to_string(kind) + "-compression" + std::to_string(compression) + ".mbm",
                     data) && ok;
        }
    }
    std::vector<uint8_t> data;
    MbmPicture empty;
    empty.depth = 32;
    // The empty seed is written only if its encoding succeeded, and a failure of either step
    // clears ok.
    ok = EncodeMbm(empty, 5, 0, &data) && Write(folder + "/empty.mbm", data) && ok;
    // Gives image 203 an empty vector, as each seed in the loop gets.
    data.clear();
    ok = EncodeMbm(DrawImage203(), kImage203Kind, kImage203Compression, &data) && Write(folder + "/image203.mbm", data)
        && ok;
    if (!ok)
        std::fprintf(stderr, "make_fuzz_seeds: cannot write the seeds to %s\n", folder.c_str());
    // The exit status is 0 when every seed was written, 1 after any failure, and 2 for wrong
    // usage.
    return ok ? 0 : 1;
}
