#include "ChaoticGenerator.h"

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

void FillChaoticBytes(ChaoticGenerator& g, uint8_t* buffer, size_t count)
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
