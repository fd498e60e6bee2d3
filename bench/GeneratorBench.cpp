// Throughput of the chaotic-data generator on one core, each kernel over the same buffer in
// 16 MiB chunks, against memset of that buffer in the same run (the memory bandwidth the
// generator's output has to go through anyway).
//   bench_generator [mebibytes]   (default 512)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ChaoticGenerator.h"

namespace {

constexpr size_t kChunk = 16u << 20;

template <typename Fill>
double SecondsFor(size_t total, std::vector<uint8_t>& buffer, Fill fill)
{
    fill(buffer.data(), kChunk);  // pages touched, code warm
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
    const size_t total = (mebibytes << 20) / kChunk * kChunk;
    std::vector<uint8_t> buffer(kChunk);
    ChaoticGenerator g{};
    ReseedFromReading(g, {2013, 5, 17, 14, 23, 44});
    unsigned sink = 0;
    const double mib = static_cast<double>(total) / (1 << 20);
    std::printf("generator over %.0f MiB in 16 MiB chunks, one core\n", mib);

    uint8_t value = 0;
    const double reference = SecondsFor(total, buffer, [&](uint8_t* b, size_t n) { std::memset(b, ++value, n); });
    sink += buffer[12345];
    const double scalar = SecondsFor(total, buffer, [&](uint8_t* b, size_t n) { FillChaoticBytesScalar(g, b, n); });
    sink += buffer[12345];
    std::printf("  %-36s %8.1f MB/s  (%.3f s)\n", "scalar (reference):", total / scalar / 1e6, scalar);

    const struct {
        ChaoticKernel kernel;
        const char* name;
    } kernels[] = {{ChaoticKernel::Sse2, "SSE2, 16 lanes:"}, {ChaoticKernel::Avx2, "AVX2, 32 lanes:"}};
    for (const auto& k : kernels) {
        if (!ChaoticKernelSupported(k.kernel)) {
            std::printf("  %-36s not supported here\n", k.name);
            continue;
        }
        const double seconds =
            SecondsFor(total, buffer, [&](uint8_t* b, size_t n) { FillChaoticBytesWith(k.kernel, g, b, n); });
        sink += buffer[12345];
        std::printf("  %-36s %8.1f MB/s  (%.3f s)  %5.2f x scalar  %5.3f of memset\n", k.name, total / seconds / 1e6,
                    seconds, scalar / seconds, reference / seconds);
    }
    const double single = SecondsFor(total, buffer, [&](uint8_t* b, size_t n) {
        for (size_t i = 0; i < n; ++i)
            b[i] = NextChaoticByte(g);
    });
    sink += buffer[12345];
    std::printf("  %-36s %8.1f MB/s  (%.3f s)\n", "NextChaoticByte, one call per byte:", total / single / 1e6, single);
    std::printf("  %-36s %8.1f MB/s  (%.3f s)\n", "memset (ceiling):", total / reference / 1e6, reference);
    std::printf("(checksum %u)\n", sink);
    return 0;
}
