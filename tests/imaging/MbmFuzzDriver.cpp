// A small mutation fuzzer for builds without libFuzzer: it starts from the seed images,
// mutates them at random (bytes, header fields, lengths, splices) and feeds each result to
// the fuzz target until the time is up. A fault stops the program through the sanitizers;
// the input that caused it is written to mbm-fuzz-crash.bin first.
//   mbm_fuzz_driver <seed folder> <seconds> [random seed]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#if defined(__has_include)
#if __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
// HAVE_DEATH_CALLBACK is defined only when the sanitizer header is found. Without it, a fault
// still stops the program, but no crash file is written.
#define HAVE_DEATH_CALLBACK 1
#endif
#endif

// This is defined by the fuzz target. The driver calls it once per input and ignores its return
// value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// g_current holds the bytes of the input being run, so SaveCurrent can write them out from the
// death callback. It must be assigned before each call into the target.
Bytes g_current;

// This is registered as the sanitizer death callback. It overwrites mbm-fuzz-crash.bin in the
// working directory, and if the file cannot be opened it writes nothing.
void SaveCurrent()
{
    FILE* file = std::fopen("mbm-fuzz-crash.bin", "wb");
    if (file) {
        std::fwrite(g_current.data(), 1, g_current.size(), file);
        std::fclose(file);
    }
}

// Writes the value little-endian, clipped at the buffer's end. For example, offset 6 in an 8-byte
// buffer writes only bytes 6 and 7, and an offset past the end writes nothing.
void PutInt32(Bytes& data, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4 && offset + i < data.size(); ++i)
        data[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void Mutate(Bytes& data, const std::vector<Bytes>& seeds, std::mt19937& rng)
{
    // Width and height values that sit on power-of-two edges and on the signed 32-bit boundary,
    // where 0x80000000 and 0xFFFFFFFF read as negative.
    static const uint32_t interesting[] = {0, 1, 2, 3, 7, 8, 15, 16, 255, 256, 257, 4096, 65535, 65536, 0x7FFFFFFF,
        0x80000000, 0xFFFFFFFF, 2048, 2049, 100000};
    // pick returns 0 for n == 0, so callers never take a remainder by zero.
    auto pick = [&](size_t n) { return n ? rng() % n : 0; };
    // Each input gets 1 to 6 stacked mutations.
    const int steps = 1 + rng() % 6;
    for (int s = 0; s < steps; ++s) {
        // Cases 1 and 2 share a body, so a random byte is twice as likely as the other mutations.
        // Case 10 falls to the default.
        switch (rng() % 11) {
        case 0:  // flip a bit
            if (!data.empty())
                data[pick(data.size())] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 1:  // a random byte
        case 2:
            if (!data.empty())
                data[pick(data.size())] = static_cast<uint8_t>(rng());
            break;
        case 3:  // a boundary byte
            if (!data.empty()) {
                static const uint8_t edges[] = {0, 1, 2, 0x7F, 0x80, 0x81, 0xFE, 0xFF};
                data[pick(data.size())] = edges[pick(sizeof edges)];
            }
            break;
        case 4:  // width or height
            // Offsets 2 and 6 are the width and height that follow the two magic bytes, as laid
            // out by Mbm() in MbmTestData.h.
            PutInt32(data, rng() % 2 ? 2 : 6, interesting[pick(std::size(interesting))]);
            break;
        case 5:  // kind or compression
            // Bytes 10 and 11 are kind and compression; each gets a value from 0 to 7.
            if (data.size() > 11)
                data[10 + rng() % 2] = static_cast<uint8_t>(rng() % 8);
            break;
        case 6:  // cut the end off
            if (!data.empty())
                data.resize(pick(data.size() + 1));
            break;
        case 7: {  // insert bytes
            // at may equal the size, in which case the bytes are appended.
            size_t at = pick(data.size() + 1);
            Bytes extra(1 + rng() % 16);
            for (uint8_t& b : extra)
                b = static_cast<uint8_t>(rng());
            data.insert(data.begin() + at, extra.begin(), extra.end());
            break;
        }
        case 8:  // remove bytes
            // Removing, splicing and repeating all start at offset 12 or later, so the 12-byte
            // header changes only through the cases above.
            if (data.size() > 12) {
                size_t at = 12 + pick(data.size() - 12);
                size_t n = std::min<size_t>(1 + rng() % 16, data.size() - at);
                data.erase(data.begin() + at, data.begin() + at + n);
            }
            break;
        case 9: {  // splice in a piece of another seed's body
            const Bytes& other = seeds[pick(seeds.size())];
            if (other.size() > 12 && data.size() > 12) {
                size_t from = 12 + pick(other.size() - 12);
                // n is clipped so the copied range stays inside the other seed.
                size_t n = std::min<size_t>(1 + rng() % 64, other.size() - from);
                size_t at = 12 + pick(data.size() - 12);
                data.insert(data.begin() + at, other.begin() + from, other.begin() + from + n);
            }
            break;
        }
        default:  // repeat a piece
            if (data.size() > 13) {
                size_t from = 12 + pick(data.size() - 12);
                size_t n = std::min<size_t>(1 + rng() % 32, data.size() - from);
                Bytes piece(data.begin() + from, data.begin() + from + n);
                // The piece is inserted where it was taken from, which doubles it in place. For
                // example, "abc" with the piece "ab" taken at 0 becomes "ababc".
                data.insert(data.begin() + from, piece.begin(), piece.end());
            }
            break;
        }
    }
    // Caps each input at 65536 bytes. This also truncates a larger seed.
    if (data.size() > 1 << 16)
        data.resize(1 << 16);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: mbm_fuzz_driver <seed folder> <seconds> [random seed]\n");
        return 2;
    }
    std::vector<Bytes> seeds;
    // Every entry in the folder is read whole as a seed. The order of directory iteration is
    // unspecified.
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        std::ifstream file(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "mbm_fuzz_driver: no seeds in %s\n", argv[1]);
        return 2;
    }
    // atof gives 0 for text that is not a number, and then only the pass over the unmutated seeds
    // runs.
    const double seconds = std::atof(argv[2]);
    // The seed is printed so a run can be repeated with the same seed folder.
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10))
                                   : static_cast<unsigned>(std::random_device{}());
    std::printf("mbm_fuzz_driver: %zu seeds, %.0f s, random seed %u\n", seeds.size(), seconds, seed);
    std::fflush(stdout);
#ifdef HAVE_DEATH_CALLBACK
    __sanitizer_set_death_callback(SaveCurrent);
#endif
    std::mt19937 rng(seed);
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    unsigned long long runs = 0;
    // Every seed runs once unmutated, straight from its vector, before the timed loop. This pass
    // is not bounded by the time limit.
    for (const Bytes& s : seeds) {
        g_current = s;
        LLVMFuzzerTestOneInput(g_current.data(), g_current.size());
        ++runs;
    }
    // The clock is checked only after every 256 runs, so a run can overshoot the deadline by up to
    // one batch.
    while (std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 256; ++i) {
            // Each mutated input starts afresh from a random seed, so mutations never accumulate
            // across runs.
            g_current = seeds[rng() % seeds.size()];
            Mutate(g_current, seeds, rng);
            // Copied to a buffer of exactly its size, so a read past the end is caught.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[g_current.size() + (g_current.empty() ? 1 : 0)]);
            // An empty input gets a one-byte buffer, and size 0 is passed to the target.
            if (!g_current.empty())
                std::memcpy(exact.get(), g_current.data(), g_current.size());
            LLVMFuzzerTestOneInput(exact.get(), g_current.size());
            ++runs;
        }
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Reaching this line means no sanitizer report or abort ended the process. The elapsed time
    // includes the seed pass.
    std::printf("mbm_fuzz_driver: %llu runs in %.1f s (%.0f per second), no finding\n", runs, elapsed, runs / elapsed);
    return 0;
}
