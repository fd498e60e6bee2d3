#include "ChaoticGenerator.h"

#include <initializer_list>

#include "ChaoticLanes.h"

namespace {

// Written "2.3283064365e-10": slightly below 2^-32, which is what makes the byte rule's one
// exception (nonzero multiples of 2^24 round down into the byte below).
constexpr double kScale = 2.3283064365e-10;

inline uint32_t Step(uint32_t& s1, uint32_t& s2, uint32_t& s3)
{
    s1 = (((s1 >> 15) ^ (s1 >> 6)) & 0x1FFFu) ^ (s1 << 13);
    s2 = (((s2 >> 9) ^ (s2 >> 7)) & 0xFFFFFu) ^ (s2 << 20);
    s3 = (((s3 >> 14) ^ (s3 >> 8)) & 0x1FFFFu) ^ (s3 << 17);
    return s1 ^ s2 ^ s3;
}

// A 32 x 32 matrix over GF(2) as its columns: column j is the image of the word 1 << j.
struct BitMatrix {
    uint32_t column[32];
};

constexpr uint32_t Apply(const BitMatrix& m, uint32_t word)
{
    uint32_t image = 0;
    for (int j = 0; j < 32; ++j)
        if ((word >> j) & 1u)
            image ^= m.column[j];
    return image;
}

constexpr BitMatrix Multiply(const BitMatrix& a, const BitMatrix& b)
{
    BitMatrix product{};
    for (int j = 0; j < 32; ++j)
        product.column[j] = Apply(a, b.column[j]);
    return product;
}

// One step of word w (0, 1, 2 for s1, s2, s3) by itself; the same formulas as Step.
constexpr uint32_t StepWord(int w, uint32_t s)
{
    if (w == 0)
        return (((s >> 15) ^ (s >> 6)) & 0x1FFFu) ^ (s << 13);
    if (w == 1)
        return (((s >> 9) ^ (s >> 7)) & 0xFFFFFu) ^ (s << 20);
    return (((s >> 14) ^ (s >> 8)) & 0x1FFFFu) ^ (s << 17);
}

// power[w][k] is word w's step matrix raised to 2^k: any jump is a product of these.
struct JumpTable {
    BitMatrix power[3][64];
};

constexpr JumpTable MakeJumpTable()
{
    JumpTable table{};
    for (int w = 0; w < 3; ++w) {
        for (int j = 0; j < 32; ++j)
            table.power[w][0].column[j] = StepWord(w, 1u << j);
        for (int k = 1; k < 64; ++k)
            table.power[w][k] = Multiply(table.power[w][k - 1], table.power[w][k - 1]);
    }
    return table;
}

constexpr JumpTable kJumps = MakeJumpTable();

// Below these counts the lanes' set-up, a jump of the generator for every lane, costs more
// than the lanes save. On a 2.1 GHz Xeon 4,000 bytes took 11 us scalar, 35 us with SSE2 and
// 54 us with AVX2, 8,000 bytes 32, 43 and 74 us; SSE2 led from about 12 KiB on, AVX2 from
// about 40 KiB. The files of a tree are mostly that small, three or five passes each.
constexpr size_t kSse2Minimum = 12 * 1024;
constexpr size_t kAvx2Minimum = 48 * 1024;

#ifdef NIMBREL_CHAOTIC_LANES
// Fills count bytes with lanes lanes of the kernel: each lane a stretch of equal length, a
// multiple of kLaneRound, the scalar form for what is left at the end.
void FillByLanes(ChaoticGenerator& g, uint8_t* buffer, size_t count, size_t lanes,
                 void (*fillLanes)(LaneWords&, uint8_t*, size_t))
{
    const size_t stretch = count / (lanes * kLaneRound) * kLaneRound;
    if (stretch != 0) {
        LaneWords words;
        ChaoticGenerator lane = g;
        for (size_t i = 0; i < lanes; ++i) {
            if (i != 0)
                JumpChaoticGenerator(lane, stretch);
            words.s1[i] = lane.s1;
            words.s2[i] = lane.s2;
            words.s3[i] = lane.s3;
        }
        fillLanes(words, buffer, stretch);
        // The last lane ends where the whole run of lanes ends.
        g.s1 = words.s1[lanes - 1];
        g.s2 = words.s2[lanes - 1];
        g.s3 = words.s3[lanes - 1];
        buffer += lanes * stretch;
        count -= lanes * stretch;
    }
    FillChaoticBytesScalar(g, buffer, count);
}
#endif

}  // namespace

ChaoticGenerator g_chaoticGenerator;

uint32_t ClockSeed(const ClockReading& r)
{
    uint32_t t = (r.year % 100u) * 12u + r.month;
    t = t * 31u + r.day - 32u;
    t = t * 24u + r.hour;
    t = t * 60u + r.minute;
    t = t * 60u + r.second;
    return t | 1u;
}

void SeedChaoticGenerator(ChaoticGenerator& g, uint32_t a, uint32_t b, uint32_t c)
{
    g.s1 = (((a >> 24) ^ (a >> 15)) & 0xFu) ^ (a << 4);
    g.s2 = (((b >> 26) ^ (b >> 24)) & 0x7u) ^ (b << 3);
    g.s3 = (((c >> 30) ^ (c >> 24)) & 0x1u) ^ (c << 1);
}

void ReseedFromReading(ChaoticGenerator& g, const ClockReading& reading)
{
    SeedSequence sequence;
    sequence.Seed(ClockSeed(reading));
    uint32_t r1 = sequence.Draw();
    uint32_t r2 = sequence.Draw();
    uint32_t r3 = sequence.Draw();
    // The first draw feeds the third word and the third draw the first.
    SeedChaoticGenerator(g, r3, r2, r1);
}

uint32_t NextChaoticWord(ChaoticGenerator& g)
{
    return Step(g.s1, g.s2, g.s3);
}

double NextChaoticValue(ChaoticGenerator& g)
{
    // Stored once so that an x87 build (i686) returns the product rounded to double, not the
    // 80-bit register value.
    volatile double value = static_cast<double>(NextChaoticWord(g)) * kScale;
    return value;
}

uint8_t NextChaoticByte(ChaoticGenerator& g)
{
    return ChaoticByteFromWord(NextChaoticWord(g));
}

void JumpChaoticGenerator(ChaoticGenerator& g, uint64_t count)
{
    // The powers of one matrix commute, so the bits of count can be taken in any order.
    for (int k = 0; count != 0; ++k, count >>= 1) {
        if (count & 1u) {
            g.s1 = Apply(kJumps.power[0][k], g.s1);
            g.s2 = Apply(kJumps.power[1][k], g.s2);
            g.s3 = Apply(kJumps.power[2][k], g.s3);
        }
    }
}

bool ChaoticKernelSupported(ChaoticKernel kernel)
{
    switch (kernel) {
    case ChaoticKernel::Scalar:
        return true;
#ifdef NIMBREL_CHAOTIC_LANES
    case ChaoticKernel::Sse2:
#if defined(__x86_64__)
        return true;
#else
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse2");
#endif
    case ChaoticKernel::Avx2:
        // Also false when the system does not save the 256-bit registers.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#else
    default:
        return false;
#endif
    }
    return false;
}

ChaoticSystem g_chaoticSystem = {ChaoticKernelSupported};

ChaoticKernel ChaoticKernelInUse()
{
    for (ChaoticKernel kernel : {ChaoticKernel::Avx2, ChaoticKernel::Sse2})
        if (g_chaoticSystem.kernelSupported(kernel))
            return kernel;
    return ChaoticKernel::Scalar;
}

void FillChaoticBytesWith(ChaoticKernel kernel, ChaoticGenerator& g, uint8_t* buffer, size_t count)
{
    switch (kernel) {
#ifdef NIMBREL_CHAOTIC_LANES
    case ChaoticKernel::Avx2:
        FillByLanes(g, buffer, count, kAvx2Lanes, FillLanesAvx2);
        return;
    case ChaoticKernel::Sse2:
        FillByLanes(g, buffer, count, kSse2Lanes, FillLanesSse2);
        return;
#endif
    default:
        FillChaoticBytesScalar(g, buffer, count);
        return;
    }
}

void FillChaoticBytes(ChaoticGenerator& g, uint8_t* buffer, size_t count)
{
    ChaoticKernel kernel = ChaoticKernelInUse();
    // A processor with AVX2 has SSE2.
    if (kernel == ChaoticKernel::Avx2 && count < kAvx2Minimum)
        kernel = ChaoticKernel::Sse2;
    if (count < kSse2Minimum)
        kernel = ChaoticKernel::Scalar;
    FillChaoticBytesWith(kernel, g, buffer, count);
}

void FillChaoticBytesScalar(ChaoticGenerator& g, uint8_t* buffer, size_t count)
{
    // Local copies keep the words in registers across the whole block.
    uint32_t s1 = g.s1, s2 = g.s2, s3 = g.s3;
    for (size_t i = 0; i < count; ++i)
        buffer[i] = ChaoticByteFromWord(Step(s1, s2, s3));
    g.s1 = s1;
    g.s2 = s2;
    g.s3 = s3;
}

void SeedChaoticGenerator(uint32_t a, uint32_t b, uint32_t c)
{
    SeedChaoticGenerator(g_chaoticGenerator, a, b, c);
}

double NextChaoticValue()
{
    return NextChaoticValue(g_chaoticGenerator);
}

uint8_t NextChaoticByte()
{
    return NextChaoticByte(g_chaoticGenerator);
}

void FillChaoticBytes(uint8_t* buffer, size_t count)
{
    FillChaoticBytes(g_chaoticGenerator, buffer, count);
}
