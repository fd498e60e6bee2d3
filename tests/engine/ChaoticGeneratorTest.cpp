// The chaotic-data generator against the worked example and its edge cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ChaoticGenerator.h"

namespace {

ChaoticGenerator Seeded(const ClockReading& reading)
{
    ChaoticGenerator g{};
    ReseedFromReading(g, reading);
    return g;
}

std::vector<uint8_t> Bytes(ChaoticGenerator g, size_t count)
{
    std::vector<uint8_t> out(count);
    for (auto& b : out)
        b = NextChaoticByte(g);
    return out;
}

TEST(ChaoticGenerator, WorkedExampleOfMay2013)
{
    const ClockReading reading{2013, 5, 17, 14, 23, 44};
    EXPECT_EQ(ClockSeed(reading), 429978225u);
    EXPECT_EQ(ClockSeed(reading), 0x19A0F271u);

    SeedSequence sequence;
    sequence.Seed(0x19A0F271u);
    EXPECT_EQ(sequence.Draw(), 19196u);
    EXPECT_EQ(sequence.Draw(), 10121u);
    EXPECT_EQ(sequence.Draw(), 9712u);

    ChaoticGenerator g = Seeded(reading);
    EXPECT_EQ(g.s1, 0x25F00u);
    EXPECT_EQ(g.s2, 0x13C48u);
    EXPECT_EQ(g.s3, 0x95F8u);

    ChaoticGenerator words = g;
    EXPECT_EQ(NextChaoticWord(words), 0xA4900B09u);
    EXPECT_EQ(NextChaoticWord(words), 0x2E6B0821u);
    EXPECT_EQ(NextChaoticWord(words), 0x5D3676C3u);
    EXPECT_EQ(NextChaoticWord(words), 0xF205FA19u);

    ChaoticGenerator values = g;
    EXPECT_EQ(NextChaoticValue(values), 0.6428229233608846);

    EXPECT_EQ(Bytes(g, 8), (std::vector<uint8_t>{164, 46, 93, 242, 219, 34, 118, 171}));
}

TEST(ChaoticGenerator, ProcessGeneratorFollowsTheSameStream)
{
    ChaoticGenerator reference = Seeded({2013, 5, 17, 14, 23, 44});
    SeedChaoticGenerator(0, 0, 0);
    ReseedFromReading(g_chaoticGenerator, {2013, 5, 17, 14, 23, 44});
    EXPECT_EQ(g_chaoticGenerator.s1, reference.s1);
    EXPECT_EQ(NextChaoticValue(), 0.6428229233608846);
    ChaoticGenerator afterOne = reference;
    NextChaoticWord(afterOne);
    EXPECT_EQ(NextChaoticByte(), NextChaoticByte(afterOne));
}

TEST(ChaoticGenerator, CenturyStartGivesSeedOne)
{
    const ClockReading reading{2000, 1, 1, 0, 0, 0};
    EXPECT_EQ(ClockSeed(reading), 1u);
    SeedSequence sequence;
    sequence.Seed(1);
    EXPECT_EQ(sequence.Draw(), 41u);
    EXPECT_EQ(sequence.Draw(), 18467u);
    EXPECT_EQ(sequence.Draw(), 6334u);
    ChaoticGenerator g = Seeded(reading);
    EXPECT_EQ(g.s1, 101344u);
    EXPECT_EQ(g.s2, 147736u);
    EXPECT_EQ(g.s3, 82u);
}

TEST(ChaoticGenerator, LatestReadingOfTheCenturyFitsThirtyTwoBits)
{
    // 31 December of year 99 at 23:59:59: t = 3,214,079,999, already odd.
    EXPECT_EQ(ClockSeed({2099, 12, 31, 23, 59, 59}), 3214079999u);
}

TEST(ChaoticGenerator, ReadingsThatShareOrDifferInSeed)
{
    const struct {
        ClockReading a, b;
        bool sameSeed;
    } cases[] = {
        {{2013, 5, 17, 14, 23, 44}, {2013, 5, 17, 14, 23, 45}, true},   // even second and the next
        {{2013, 5, 17, 14, 23, 45}, {2013, 5, 17, 14, 23, 46}, false},  // odd second and the next
        {{2013, 5, 17, 14, 23, 44}, {2013, 5, 17, 15, 23, 44}, false},  // one hour apart
        {{2013, 5, 17, 14, 23, 44}, {2113, 5, 17, 14, 23, 44}, true},   // a century apart
        {{1999, 12, 31, 23, 59, 58}, {2000, 1, 1, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClockSeed(c.a) == ClockSeed(c.b), c.sameSeed)
            << c.a.year << "-" << c.a.second << " vs " << c.b.year << "-" << c.b.second;
        EXPECT_EQ(Bytes(Seeded(c.a), 64) == Bytes(Seeded(c.b), 64), c.sameSeed);
    }
}

TEST(ChaoticGenerator, SeedingFoldsHighBitsOfLargeWords)
{
    // Words of 2^15 and more bring the bracketed terms of the seeding formulas into play.
    ChaoticGenerator g{};
    SeedChaoticGenerator(g, 0x0F000000u, 0x05000000u, 0x40000000u);
    EXPECT_EQ(g.s1, 0xF000000Fu);
    EXPECT_EQ(g.s2, 0x28000004u);
    EXPECT_EQ(g.s3, 0x80000001u);
}

TEST(ChaoticGenerator, ZeroWordStaysZeroWhileOthersVary)
{
    ChaoticGenerator g{};
    SeedChaoticGenerator(g, 0, 8, 1);
    std::vector<uint8_t> bytes = Bytes(g, 256);
    for (int i = 0; i < 100; ++i)
        NextChaoticWord(g);
    EXPECT_EQ(g.s1, 0u);
    size_t distinct = 0;
    bool seen[256] = {};
    for (uint8_t b : bytes)
        if (!seen[b]) {
            seen[b] = true;
            ++distinct;
        }
    EXPECT_GT(distinct, 64u);

    ChaoticGenerator allZero{};
    SeedChaoticGenerator(allZero, 0, 0, 0);
    EXPECT_EQ(Bytes(allZero, 16), std::vector<uint8_t>(16, 0));
}

TEST(ChaoticGenerator, ByteRuleAtItsBoundaries)
{
    const struct {
        uint32_t n;
        uint8_t byte;
    } cases[] = {
        {0x00000000u, 0},   {0x00FFFFFFu, 0},   {0x01000000u, 0},   {0x01000001u, 1},
        {0x02000000u, 1},   {0x7F000000u, 126}, {0xFF000000u, 254}, {0xFF000001u, 255},
        {0xFFFFFFFFu, 255}, {0xA4900B09u, 164},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChaoticByteFromWord(c.n), c.byte) << std::hex << c.n;
}

TEST(ChaoticGenerator, IntegerByteRuleMatchesTheFloatingForm)
{
    const double k = 2.3283064365e-10;
    uint64_t bits;
    std::memcpy(&bits, &k, sizeof bits);
    ASSERT_EQ(bits, 0x3DEFFFFFFFFDB73Dull);
    auto floating = [k](uint32_t n) { return static_cast<unsigned>(static_cast<double>(n) * k * 256.0); };
    // Every multiple of 2^24 and its neighbours, then a stride through the whole range.
    for (uint32_t high = 0; high < 256; ++high) {
        for (int64_t delta = -2; delta <= 2; ++delta) {
            uint32_t n = static_cast<uint32_t>((static_cast<int64_t>(high) << 24) + delta);
            ASSERT_EQ(ChaoticByteFromWord(n), floating(n)) << std::hex << n;
        }
    }
    for (uint64_t n = 0; n <= 0xFFFFFFFFull; n += 65521)
        ASSERT_EQ(ChaoticByteFromWord(static_cast<uint32_t>(n)), floating(static_cast<uint32_t>(n)));
    EXPECT_EQ(static_cast<double>(0xFFFFFFFFu) * k, 0.9999999997505494);
    EXPECT_LT(static_cast<double>(0xFFFFFFFFu) * k, 1.0);
}

TEST(ChaoticGenerator, BulkFillEqualsOneByteAtATime)
{
    ChaoticGenerator a = Seeded({2013, 5, 17, 14, 23, 44});
    ChaoticGenerator b = a;
    std::vector<uint8_t> bulk(100003);
    FillChaoticBytes(a, bulk.data(), 50000);
    FillChaoticBytes(a, bulk.data() + 50000, bulk.size() - 50000);
    EXPECT_EQ(bulk, Bytes(b, bulk.size()));
    for (size_t i = 0; i < bulk.size(); ++i)
        NextChaoticWord(b);
    EXPECT_EQ(a.s1, b.s1);
    EXPECT_EQ(a.s2, b.s2);
    EXPECT_EQ(a.s3, b.s3);
}

}  // namespace
