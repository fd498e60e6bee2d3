// Throughput of the chaotic-data generator, against memset over the same buffer in the same
// run (the memory bandwidth the generator's output has to go through anyway).
//   bench_generator [mebibytes]   (default 512)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ChaoticGenerator.h"

namespace {

// Every fill call gets one chunk of this size, 16 MiB, into the same buffer, so the timings
// measure generation rather than allocation.
constexpr size_t kChunk = 16u << 20;

template <typename Fill>
double SecondsFor(size_t total, std::vector<uint8_t>& buffer, Fill fill)
{
    auto start = std::chrono::steady_clock::now();
    for (size_t done = 0; done < total; done += kChunk)
        fill(buffer.data(), kChunk);
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 512;
    // Rounds down to whole chunks, so the loop in SecondsFor runs an exact count: 100 MiB gives 6
    // chunks, 96 MiB.
    const size_t total = (mebibytes << 20) / kChunk * kChunk;
    std::vector<uint8_t> buffer(kChunk);
    ChaoticGenerator g{};
    // A fixed reading gives the same starting state on every run, so runs stay comparable.
    ReseedFromReading(g, {2013, 5, 17, 14, 23, 44});

    // One byte of each result is added in and printed, so the output of every fill is used.
    unsigned sink = 0;
    const double bulk = SecondsFor(total, buffer, [&](uint8_t* b, size_t n) { FillChaoticBytes(g, b, n); });
    sink += buffer[12345];
    // The generator goes on from the state the bulk fill left.
    const double single = SecondsFor(total, buffer, [&](uint8_t* b, size_t n) {
        for (size_t i = 0; i < n; ++i)
            b[i] = NextChaoticByte(g);
    });
    sink += buffer[12345];
    const double floating = SecondsFor(total, buffer, [&](uint8_t* b, size_t n) {
        for (size_t i = 0; i < n; ++i)
            b[i] = static_cast<uint8_t>(NextChaoticValue(g) * 256.0);
    });
    sink += buffer[12345];
    uint8_t value = 0;
    // The value changes with each chunk, so memset writes a new byte every time.
    const double reference = SecondsFor(total, buffer, [&](uint8_t* b, size_t n) { std::memset(b, ++value, n); });
    sink += buffer[12345];

    const double mib = static_cast<double>(total) / (1 << 20);
    std::printf("generator over %.0f MiB in 16 MiB chunks\n", mib);
    // The rates are in decimal megabytes per second, though the total is printed in MiB.
    std::printf("  FillChaoticBytes (integer byte rule): %8.1f MB/s  (%.3f s)\n", total / bulk / 1e6, bulk);
    std::printf("  NextChaoticByte, one call per byte:   %8.1f MB/s  (%.3f s)\n", total / single / 1e6, single);
    std::printf("  NextChaoticValue * 256 (floating):    %8.1f MB/s  (%.3f s)\n", total / floating / 1e6, floating);
    std::printf("  memset reference:                     %8.1f MB/s  (%.3f s)\n", total / reference / 1e6, reference);
    // The time of memset over the time of FillChaoticBytes: 1.0 means the generator keeps up with
    // memset.
    std::printf("  ratio FillChaoticBytes / memset: %.4f\n", reference / bulk);
    std::printf("(checksum %u)\n", sink);
    return 0;
}
