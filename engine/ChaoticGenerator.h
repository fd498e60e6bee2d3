// The chaotic-data generator: three 32-bit shift-register words seeded, through a small
// linear congruential sequence, from the UTC clock. The byte stream is fully determined by
// the clock reading. Pure logic apart from ReseedFromClock, so it also builds natively.
#pragma once
#include <cstddef>
#include <cstdint>

// The linear congruential sequence that turns the clock seed into the three words.
struct SeedSequence {
    uint32_t state;

    void Seed(uint32_t x) { state = x; }
    // Advances the state; returns 0..32767.
    uint32_t Draw()
    {
        state = state * 214013u + 2531011u;
        return (state >> 16) & 0x7FFFu;
    }
};

struct ChaoticGenerator {
    uint32_t s1;
    uint32_t s2;
    uint32_t s3;
};

// The six fields of a UTC calendar reading that the seed is made from.
struct ClockReading {
    unsigned year;
    unsigned month;   // 1..12
    unsigned day;     // 1..31
    unsigned hour;    // 0..23
    unsigned minute;  // 0..59
    unsigned second;  // 0..59
};

// Seconds since the start of the century's year 00 with 31-day months, lowest bit set.
uint32_t ClockSeed(const ClockReading& reading);

// Explicit-generator forms; the tests and the benchmarks use them on their own generators.
void SeedChaoticGenerator(ChaoticGenerator& generator, uint32_t a, uint32_t b, uint32_t c);
void ReseedFromReading(ChaoticGenerator& generator, const ClockReading& reading);
// Advances the three words and returns their XOR, n.
uint32_t NextChaoticWord(ChaoticGenerator& generator);
double NextChaoticValue(ChaoticGenerator& generator);
uint8_t NextChaoticByte(ChaoticGenerator& generator);
// Advances the words by count values in one go, exactly as count calls of NextChaoticWord
// would: each word is a linear shift register over GF(2), so count steps are one 32 x 32 bit
// matrix, assembled from the precomputed powers M^(2^k).
void JumpChaoticGenerator(ChaoticGenerator& generator, uint64_t count);

// count bytes, each from one value, in stream order, with the fastest kernel allowed for so
// many bytes.
void FillChaoticBytes(ChaoticGenerator& generator, uint8_t* buffer, size_t count);

// The ways of filling a block. Scalar is the reference and the fallback: one value after the
// other. The vector kernels split the block into equal stretches, one per lane, jump each
// lane to the start of its stretch and run all lanes at once (SSE2 16 lanes, AVX2 32); what
// is left over at the end is filled by the scalar form. All three give the same bytes and
// leave the generator in the same state.
enum class ChaoticKernel { Scalar, Sse2, Avx2 };

// Whether this processor (and its system) can run the kernel.
bool ChaoticKernelSupported(ChaoticKernel kernel);
// What the generator asks of the processor, which a test may answer otherwise: whether a
// kernel can run (ChaoticKernelSupported). Tests and benchmarks refuse the faster kernels to
// run the slower paths on processors that have the faster ones.
struct ChaoticSystem {
    bool (*kernelSupported)(ChaoticKernel kernel);
};
extern ChaoticSystem g_chaoticSystem;
// The kernel FillChaoticBytes uses now: the best one the system record says can run.
ChaoticKernel ChaoticKernelInUse();
// Fills with the given kernel, which must be supported.
void FillChaoticBytesWith(ChaoticKernel kernel, ChaoticGenerator& generator, uint8_t* buffer, size_t count);
// The reference form: one NextChaoticWord per byte.
void FillChaoticBytesScalar(ChaoticGenerator& generator, uint8_t* buffer, size_t count);

// The byte taken from one word: the integer part of n * K * 256 (K a little below 2^-32),
// which is n >> 24 except for nonzero multiples of 2^24.
inline uint8_t ChaoticByteFromWord(uint32_t n)
{
    uint32_t byte = n >> 24;
    if (n != 0 && (n & 0xFFFFFFu) == 0)
        --byte;
    return static_cast<uint8_t>(byte);
}

// The process's one generator, used by the erase job's thread only.
extern ChaoticGenerator g_chaoticGenerator;

void SeedChaoticGenerator(uint32_t a, uint32_t b, uint32_t c);
double NextChaoticValue();
uint8_t NextChaoticByte();
void FillChaoticBytes(uint8_t* buffer, size_t count);

#ifdef _WIN32
// Reseeds the process's generator from the current UTC time.
void ReseedFromClock();
#endif
