// The chaotic-data generator: one clock reading followed from its seed to its bytes, and the
// edge cases of the seed and the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "ChaoticGenerator.h"
#include "KernelLimit.h"

namespace {

// Starts from a value-initialised generator and lets ReseedFromReading set it from the reading;
// the generator is returned by value, so each caller gets its own copy.
ChaoticGenerator Seeded(const ClockReading& reading)
{
    ChaoticGenerator g{};
    ReseedFromReading(g, reading);
    return g;
}

// Takes the generator by value, so drawing count bytes never moves the caller's generator.
// Bytes(g, 8) therefore starts where g stood, even after copies of g have been used for words and
// values.
std::vector<uint8_t> Bytes(ChaoticGenerator g, size_t count)
{
    std::vector<uint8_t> out(count);
    for (auto& b : out)
        b = NextChaoticByte(g);
    return out;
}

TEST(ChaoticGenerator, OneReadingGivesItsSeedDrawsStateWordsValueAndBytes)
{
    const ClockReading reading{2013, 5, 17, 14, 23, 44};
    // The two expectations give the same seed in decimal and in hex, so the hex literal passed to
    // sequence.Seed below is this reading's seed.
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

    // Words, values and bytes are each drawn from a separate copy of g, so all three streams start
    // from the same seeded state.
    ChaoticGenerator words = g;
    EXPECT_EQ(NextChaoticWord(words), 0xA4900B09u);
    EXPECT_EQ(NextChaoticWord(words), 0x2E6B0821u);
    EXPECT_EQ(NextChaoticWord(words), 0x5D3676C3u);
    EXPECT_EQ(NextChaoticWord(words), 0xF205FA19u);

    ChaoticGenerator values = g;
    EXPECT_EQ(NextChaoticValue(values), 0.6428229233608846);

    // Each byte comes from one whole word: 164 is 0xA4, 46 is 0x2E, 93 is 0x5D and 242 is 0xF2,
    // the top bytes of the four words checked above.
    EXPECT_EQ(Bytes(g, 8), (std::vector<uint8_t>{164, 46, 93, 242, 219, 34, 118, 171}));
}

TEST(ChaoticGenerator, ProcessGeneratorFollowsTheSameStream)
{
    ChaoticGenerator reference = Seeded({2013, 5, 17, 14, 23, 44});
    // This overload seeds the process-wide generator, which the reseed on the next line then sets
    // from the reading.
    SeedChaoticGenerator(0, 0, 0);
    ReseedFromReading(g_chaoticGenerator, {2013, 5, 17, 14, 23, 44});
    EXPECT_EQ(g_chaoticGenerator.s1, reference.s1);
    EXPECT_EQ(NextChaoticValue(), 0.6428229233608846);
    // The global has already given one value, so the reference copy is stepped one word before
    // their next bytes are compared. This holds only if NextChaoticValue uses exactly one word.
    ChaoticGenerator afterOne = reference;
    NextChaoticWord(afterOne);
    EXPECT_EQ(NextChaoticByte(), NextChaoticByte(afterOne));
}

TEST(ChaoticGenerator, CenturyStartGivesSeedOne)
{
    const ClockReading reading{2000, 1, 1, 0, 0, 0};
    // The first second of the century gives 1, not 0. Together with the odd 3214079999 below and
    // the even/odd pairs further down, this shows the seed comes out odd.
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

// Pairs that share a seed must give identical first 64 bytes, and pairs that differ must not. The
// century case shows that only the year within its century counts.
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
    // Words at 2^24 and 2^30 scale reach the high bits; the expected words pin how the seeding
    // folds them.
    SeedChaoticGenerator(g, 0x0F000000u, 0x05000000u, 0x40000000u);
    EXPECT_EQ(g.s1, 0xF000000Fu);
    EXPECT_EQ(g.s2, 0x28000004u);
    EXPECT_EQ(g.s3, 0x80000001u);
}

TEST(ChaoticGenerator, ZeroWordStaysZeroWhileOthersVary)
{
    ChaoticGenerator g{};
    // s1 is seeded 0 and is checked after 100 more steps to still be 0. The bytes still vary
    // through s2 and s3: more than 64 of the 256 possible values must appear in 256 draws.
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
    // When all three words are 0, nothing ever changes and every byte is 0.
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
    // k is just below 2^-32 = 2.3283064365386963e-10. So n * k * 256 for n = m * 2^24 falls
    // slightly under m, and truncation gives m - 1, which is the exception in the table above.
    const double k = 2.3283064365e-10;
    uint64_t bits;
    std::memcpy(&bits, &k, sizeof bits);
    // Pins the exact double, so the comparison runs against this constant's bits and not a nearby
    // value.
    ASSERT_EQ(bits, 0x3DEFFFFFFFFDB73Dull);
    // The product is never negative, so the cast to unsigned truncates it to its floor.
    auto floating = [k](uint32_t n) { return static_cast<unsigned>(static_cast<double>(n) * k * 256.0); };
    // Every multiple of 2^24 and its neighbours, then a stride through the whole range.
    for (uint32_t high = 0; high < 256; ++high) {
        for (int64_t delta = -2; delta <= 2; ++delta) {
            // When high is 0, deltas -2 and -1 wrap to 0xFFFFFFFE and 0xFFFFFFFF, which also
            // covers the top of the range.
            uint32_t n = static_cast<uint32_t>((static_cast<int64_t>(high) << 24) + delta);
            ASSERT_EQ(ChaoticByteFromWord(n), floating(n)) << std::hex << n;
        }
    }
    // A stride of 65521 visits about 65,550 words spread over the whole 32-bit range.
    for (uint64_t n = 0; n <= 0xFFFFFFFFull; n += 65521)
        ASSERT_EQ(ChaoticByteFromWord(static_cast<uint32_t>(n)), floating(static_cast<uint32_t>(n)));
    EXPECT_EQ(static_cast<double>(0xFFFFFFFFu) * k, 0.9999999997505494);
    // Even the largest word stays below 1.0 after scaling, so no byte can reach 256.
    EXPECT_LT(static_cast<double>(0xFFFFFFFFu) * k, 1.0);
}

TEST(ChaoticGenerator, BulkFillEqualsOneByteAtATime)
{
    ChaoticGenerator a = Seeded({2013, 5, 17, 14, 23, 44});
    ChaoticGenerator b = a;
    std::vector<uint8_t> bulk(100003);
    // The fill is split as 50000 + 50003 bytes across the bulk and scalar forms, so the second
    // must continue exactly where the first stopped.
    FillChaoticBytes(a, bulk.data(), 50000);
    FillChaoticBytesScalar(a, bulk.data() + 50000, bulk.size() - 50000);
    EXPECT_EQ(bulk, Bytes(b, bulk.size()));
    // One word is used per byte, so stepping b bulk.size() words must bring it to the state of a.
    for (size_t i = 0; i < bulk.size(); ++i)
        NextChaoticWord(b);
    EXPECT_EQ(a.s1, b.s1);
    EXPECT_EQ(a.s2, b.s2);
    EXPECT_EQ(a.s3, b.s3);
}

TEST(ChaoticGenerator, JumpByNEqualsNSingleSteps)
{
    std::mt19937 random(20131517);
    const uint64_t counts[] = {0, 1, 2, 3, 15, 16, 17, 31, 32, 33, 255, 1000, 65535, 65536, 1u << 20,
                               16777216, 16777216 + 511, 40000000};
    // The fixed mt19937 seed makes the four starting states the same on every run.
    for (int seed = 0; seed < 4; ++seed) {
        ChaoticGenerator start{};
        SeedChaoticGenerator(start, random(), random(), random());
        ChaoticGenerator stepped = start;
        uint64_t steps = 0;
        for (uint64_t count : counts) {
            // steps carries over between counts, so stepped walks forward only once per seed, up
            // to 40,000,000 words in all.
            for (; steps < count; ++steps)
                NextChaoticWord(stepped);
            ChaoticGenerator jumped = start;
            JumpChaoticGenerator(jumped, count);
            ASSERT_EQ(jumped.s1, stepped.s1) << "seed " << seed << " count " << count;
            ASSERT_EQ(jumped.s2, stepped.s2) << "seed " << seed << " count " << count;
            ASSERT_EQ(jumped.s3, stepped.s3) << "seed " << seed << " count " << count;
        }
    }
}

TEST(ChaoticGenerator, JumpsAddUpBeyondThirtyTwoBits)
{
    // Too far to step one by one; the powers for high bits must still compose.
    ChaoticGenerator start = Seeded({2013, 5, 17, 14, 23, 44});
    // a + b is far beyond 2^32, so the jump is checked by composing two jumps rather than by
    // stepping.
    const uint64_t a = 0x123456789ull, b = 0xFEDCBA987654ull;
    ChaoticGenerator once = start, twice = start;
    JumpChaoticGenerator(once, a + b);
    JumpChaoticGenerator(twice, a);
    JumpChaoticGenerator(twice, b);
    EXPECT_EQ(once.s1, twice.s1);
    EXPECT_EQ(once.s2, twice.s2);
    EXPECT_EQ(once.s3, twice.s3);
}

TEST(ChaoticGenerator, KernelsRefusedBySystemRecordAreNotUsed)
{
    EXPECT_TRUE(ChaoticKernelSupported(ChaoticKernel::Scalar));
    {
        const KernelLimit limit(ChaoticKernel::Scalar);
        // KernelLimit caps the kernel only while it lives. The last check expects AVX2 again where
        // it is supported, so the cap ends with its scope.
        EXPECT_EQ(ChaoticKernelInUse(), ChaoticKernel::Scalar);
    }
    {
        const KernelLimit limit(ChaoticKernel::Sse2);
        EXPECT_EQ(ChaoticKernelInUse(),
                  ChaoticKernelSupported(ChaoticKernel::Sse2) ? ChaoticKernel::Sse2 : ChaoticKernel::Scalar);
    }
    if (ChaoticKernelSupported(ChaoticKernel::Avx2))
        EXPECT_EQ(ChaoticKernelInUse(), ChaoticKernel::Avx2);
    else
        EXPECT_NE(ChaoticKernelInUse(), ChaoticKernel::Avx2);
}

unsigned Below(std::mt19937& random, unsigned bound)
{
    // Gives a value in [0, bound) for bound above 0; it keeps the random clock readings within
    // their fields' ranges.
    return static_cast<unsigned>(random() % bound);
}

// Every vector kernel against the scalar reference, skipped where the processor lacks it.
class ChaoticKernelTest : public testing::TestWithParam<ChaoticKernel> {
protected:
    void SetUp() override
    {
        // A kernel the processor cannot run is skipped rather than counted as a failure.
        if (!ChaoticKernelSupported(GetParam()))
            GTEST_SKIP() << "this processor cannot run the kernel";
    }

    // Fills count bytes with the kernel at buffer offset misalign and compares bytes, the
    // guard bytes either side and the generator's state afterwards with the scalar form.
    void ExpectSameAsScalar(const ChaoticGenerator& start, size_t count, size_t misalign)
    {
        // The kernel's block sits after 64 guard bytes plus misalign, and 64 more follow it. All
        // are 0xC3, so any write outside the block shows.
        constexpr size_t kGuard = 64;
        std::vector<uint8_t> expected(count);
        ChaoticGenerator reference = start;
        FillChaoticBytesScalar(reference, expected.data(), count);

        std::vector<uint8_t> space(count + 2 * kGuard + misalign, 0xC3);
        ChaoticGenerator g = start;
        // Only the kernel given by the test parameter fills the bytes here; the expected bytes
        // come from the scalar form.
        FillChaoticBytesWith(GetParam(), g, space.data() + kGuard + misalign, count);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), space.begin() + kGuard + misalign))
            << "length " << count << " misalign " << misalign;
        for (size_t i = 0; i < kGuard + misalign; ++i)
            ASSERT_EQ(space[i], 0xC3) << "written before the block, length " << count;
        for (size_t i = kGuard + misalign + count; i < space.size(); ++i)
            ASSERT_EQ(space[i], 0xC3) << "written after the block, length " << count;
        ASSERT_EQ(g.s1, reference.s1) << "length " << count;
        ASSERT_EQ(g.s2, reference.s2) << "length " << count;
        ASSERT_EQ(g.s3, reference.s3) << "length " << count;
    }
};

TEST_P(ChaoticKernelTest, EveryShortLengthFromRandomSeedsAndOffsets)
{
    std::mt19937 random(1705);
    for (int seed = 0; seed < 6; ++seed) {
        ChaoticGenerator start{};
        if (seed == 0) {
            start = Seeded({2013, 5, 17, 14, 23, 44});
        } else {
            // A clock reading, or arbitrary words, then an arbitrary starting offset in the stream.
            if (seed % 2)
                ReseedFromReading(start, {2000 + Below(random, 100), 1 + Below(random, 12), 1 + Below(random, 31),
                                          Below(random, 24), Below(random, 60), Below(random, 60)});
            else
                SeedChaoticGenerator(start, random(), random(), random());
            // Moves the start up to 99,999 words into the stream, so kernels do not always begin
            // at a seed's first word.
            JumpChaoticGenerator(start, random() % 100000);
        }
        for (size_t count = 0; count <= 3000; ++count)
            ExpectSameAsScalar(start, count, count % 16);
    }
}

TEST_P(ChaoticKernelTest, LengthsAroundSixteenMebibytes)
{
    const size_t k16 = 16777216;
    // Lengths around 2^24 bytes, each at offset count % 3.
    const size_t lengths[] = {k16 - 1, k16, k16 + 1, k16 + 511, k16 + 512, k16 + 12345};
    std::mt19937 random(4224);
    for (size_t count : lengths) {
        ChaoticGenerator start{};
        SeedChaoticGenerator(start, random(), random(), random());
        ExpectSameAsScalar(start, count, count % 3);
    }
}

TEST_P(ChaoticKernelTest, ChunksAndPassesContinueOneStream)
{
    // Three passes over a file of two whole chunks and a remainder, each block filled on its
    // own, against one unbroken scalar run.
    const size_t k16 = 16777216, rest = 6445568;
    const size_t blocks[] = {k16, k16, rest, k16, k16, rest, k16, k16, rest};
    ChaoticGenerator start = Seeded({2013, 5, 17, 14, 23, 44});
    ChaoticGenerator reference = start, g = start;
    std::vector<uint8_t> expected(k16), block(k16);
    for (size_t length : blocks) {
        FillChaoticBytesScalar(reference, expected.data(), length);
        // Each block is filled by its own call, continuing the same generator g. Only the first
        // length bytes are compared, since the vectors are reused at full size.
        FillChaoticBytesWith(GetParam(), g, block.data(), length);
        ASSERT_TRUE(std::equal(expected.begin(), expected.begin() + length, block.begin()));
    }
    EXPECT_EQ(g.s1, reference.s1);
    EXPECT_EQ(g.s2, reference.s2);
    EXPECT_EQ(g.s3, reference.s3);
}

TEST_P(ChaoticKernelTest, ZeroWordsInEveryLane)
{
    // All three words 0 give n = 0 and byte 0 everywhere; one live word next to zero ones.
    const uint32_t seeds[][3] = {{0, 0, 0}, {0, 8, 1}, {16, 0, 0}, {0, 0, 2}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const auto& s : seeds) {
        ChaoticGenerator start{};
        SeedChaoticGenerator(start, s[0], s[1], s[2]);
        ExpectSameAsScalar(start, 65536 + 7, 5);
    }
}

TEST_P(ChaoticKernelTest, ByteRuleExceptionAtEveryPlaceInTheRound)
{
    // Values that are nonzero multiples of 2^24 (byte one below n >> 24) are rare, about one
    // in 17 million: find a few in the stream, then start the kernel just before each so that
    // it lands in different lanes and at every position within a lane's round of sixteen.
    ChaoticGenerator start = Seeded({2013, 5, 17, 14, 23, 44});
    ChaoticGenerator g = start;
    std::vector<uint64_t> found;
    for (uint64_t position = 0; found.size() < 6 && position < (1ull << 31); ++position) {
        const uint32_t n = NextChaoticWord(g);
        // position >= 4096 keeps position - before above 2048 for every before tried below. The
        // scan stops after 2^31 words if fewer than six are found.
        if (n != 0 && (n & 0xFFFFFFu) == 0 && position >= 4096)
            found.push_back(position);
    }
    ASSERT_EQ(found.size(), 6u);
    for (uint64_t position : found) {
        for (uint64_t before : {0, 1, 2, 3, 5, 14, 15, 66, 131, 1000, 2047}) {
            ChaoticGenerator here = start;
            JumpChaoticGenerator(here, position - before);
            // Since before is at most 2047, every 2048-byte fill covers the rare word at a
            // different point in the kernel's work.
            ExpectSameAsScalar(here, 2048, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ChaoticKernelTest, testing::Values(ChaoticKernel::Sse2, ChaoticKernel::Avx2),
                         [](const testing::TestParamInfo<ChaoticKernel>& info) {
                             // Gives the instantiated tests readable names instead of parameter
                             // indices.
                             return info.param == ChaoticKernel::Sse2 ? "Sse2" : "Avx2";
                         });

}  // namespace
