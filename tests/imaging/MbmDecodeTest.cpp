// The mbm decoder: result codes and the record's state, every stream form at its limits,
// the colour scatter, and data that ends early.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MbmTestData.h"

namespace {

void ExpectEmpty(const MbmImage& image)
{
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 0);
    EXPECT_EQ(image.depth, 0);
    EXPECT_EQ(image.palette.get(), nullptr);
    EXPECT_EQ(image.pixels.get(), nullptr);
}

// A 2 x 1 image of kind 5 decoded earlier into the record.
const Bytes kEarlierImage = Mbm(2, 1, 5, 0, {0, 1, 2, 3, 4, 5, 6, 7});

Bytes Repeat(size_t count, uint8_t value)
{
    return Bytes(count, value);
}

struct ResultCase {
    const char* name;
    Bytes data;
    MbmResult result;
};

TEST(MbmDecode, BadMagicKeepsTheEarlierRecordAndEveryOtherFailureEmptiesIt)
{
    // The palette count is a 2-byte little-endian value, so 0 and 257 are both outside 1 to 256.
    // Pair count byte n gives n + 1 pixels, so count 3 writes 4 pixels into a 3-pixel image. Data
    // too short to hold the whole header is Inconsistent, not BadMagic.
    const ResultCase cases[] = {
        {"decoded", Mbm(1, 1, 4, 0, {1, 2, 3}), MbmResult::Decoded},
        {"magic MC", {'M', 'C', 1, 0, 0, 0, 1, 0, 0, 0, 5, 0, 1, 2, 3, 4}, MbmResult::BadMagic},
        {"magic mb", {'m', 'b', 1, 0, 0, 0, 1, 0, 0, 0, 5, 0}, MbmResult::BadMagic},
        {"width -1", Mbm(-1, 1, 5, 0, {1, 2, 3, 4}), MbmResult::NegativeSize},
        {"height -1", Mbm(1, -1, 5, 0, {1, 2, 3, 4}), MbmResult::NegativeSize},
        {"width INT_MIN", Mbm(INT32_MIN, 1, 5, 0), MbmResult::NegativeSize},
        {"kind 6", Mbm(1, 1, 6, 0, {1, 2, 3, 4}), MbmResult::BadKind},
        {"kind 255", Mbm(1, 1, 255, 0), MbmResult::BadKind},
        {"kind 0 compression 2", Mbm(1, 1, 0, 2), MbmResult::BadCompression},
        {"kind 1 compression 2", Mbm(1, 1, 1, 2), MbmResult::BadCompression},
        {"kind 2 compression 5", Mbm(1, 1, 2, 5), MbmResult::BadCompression},
        {"kind 3 compression 2", Mbm(1, 1, 3, 2), MbmResult::BadCompression},
        {"kind 4 compression 3", Mbm(1, 1, 4, 3), MbmResult::BadCompression},
        {"kind 5 compression 4", Mbm(1, 1, 5, 4), MbmResult::BadCompression},
        {"kind 5 compression 255", Mbm(1, 1, 5, 255), MbmResult::BadCompression},
        {"palette count 0", Mbm(1, 1, 2, 1, {0, 0, 0, 0}), MbmResult::Inconsistent},
        {"palette count 257", Mbm(1, 1, 2, 1, {1, 1, 0, 0}), MbmResult::Inconsistent},
        {"pair of 4 pixels in a 3 x 1 image", Mbm(3, 1, 2, 1, {1, 0, 0, 0, 0, 0, 3, 1}), MbmResult::Inconsistent},
        {"bit run of 21 ones in 20 pixels", Mbm(10, 2, 1, 1, {0x29}), MbmResult::Inconsistent},
        {"empty data", {}, MbmResult::Inconsistent},
        {"magic only", {'M', 'B'}, MbmResult::Inconsistent},
        {"header without kind", {'M', 'B', 1, 0, 0, 0, 1, 0, 0, 0}, MbmResult::Inconsistent},
        {"header without compression", {'M', 'B', 1, 0, 0, 0, 1, 0, 0, 0, 5}, MbmResult::Inconsistent},
        {"raw pixels one byte short", Mbm(2, 1, 5, 0, {1, 2, 3, 4, 5, 6, 7}), MbmResult::Inconsistent},
        {"raw palette part short", Mbm(1, 1, 3, 0, Repeat(1024, 0)), MbmResult::Inconsistent},
        {"scatter skip past the last pixel", Mbm(2, 1, 5, 3, {0, 1, 2, 3, 4, 2, 0}), MbmResult::Inconsistent},
        {"runs end before the image", Mbm(4, 1, 2, 3, {1, 0, 0, 0, 0, 0, 1, 2, 3}), MbmResult::Inconsistent},
        {"compressed image above the cap", Mbm(2049, 2048, 5, 1, {255, 1, 2, 3, 4}), MbmResult::NoMemory},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        MbmImage image;
        // Each case starts from a record holding the earlier image, so the switch below can tell
        // whether a failure kept the record or cleared it.
        ASSERT_EQ(DecodeExact(image, kEarlierImage), MbmResult::Decoded);
        const uint8_t* earlierPixels = image.pixels.get();
        EXPECT_EQ(DecodeExact(image, c.data), c.result);
        switch (c.result) {
        case MbmResult::Decoded:
            EXPECT_EQ(image.depth, 24);
            EXPECT_EQ(PixelsOf(image, 3), Bytes({1, 2, 3}));
            break;
        case MbmResult::BadMagic:
            EXPECT_EQ(image.width, 2);
            EXPECT_EQ(image.height, 1);
            EXPECT_EQ(image.depth, 32);
            // BadMagic keeps the earlier pixel buffer itself, not a copy.
            EXPECT_EQ(image.pixels.get(), earlierPixels);
            EXPECT_EQ(PixelsOf(image, 8), Bytes({0, 1, 2, 3, 4, 5, 6, 7}));
            break;
        // Every other failure must leave the record as empty as a fresh one.
        default:
            ExpectEmpty(image);
        }
    }
}

// Which compressions each kind of image allows, and the depth each kind gives.
TEST(MbmDecode, EachKindAcceptsExactlyItsCompressions)
{
    // Enough for any palette part of an empty image: a count of 1 and 1028 zeros.
    Bytes body = {1, 0};
    body.resize(1030, 0);
    // These are the depths for kinds 0 to 5, and next to them the highest compression each kind
    // accepts.
    const int depths[] = {1, 1, 8, 8, 24, 32};
    const int highest[] = {1, 1, 4, 1, 2, 3};
    for (int kind = 0; kind <= 5; ++kind) {
        // Every possible compression byte is tried, so each value above a kind's highest must be
        // refused.
        for (int compression = 0; compression <= 255; ++compression) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " compression " + std::to_string(compression));
            MbmImage image;
            const MbmResult result = DecodeExact(image, Mbm(0, 0, uint8_t(kind), uint8_t(compression), body));
            if (compression <= highest[kind]) {
                EXPECT_EQ(result, MbmResult::Decoded);
                EXPECT_EQ(image.depth, depths[kind]);
            } else {
                EXPECT_EQ(result, MbmResult::BadCompression);
                ExpectEmpty(image);
            }
        }
    }
}

TEST(MbmDecode, NullDataLeavesTheRecordUntouched)
{
    MbmImage image;
    ASSERT_EQ(DecodeExact(image, kEarlierImage), MbmResult::Decoded);
    // A null pointer with a nonzero size gives NoData and leaves the record unchanged.
    EXPECT_EQ(image.Decode(nullptr, 100), MbmResult::NoData);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(PixelsOf(image, 8), Bytes({0, 1, 2, 3, 4, 5, 6, 7}));
}

// A header that claims a huge raw image is refused from the data's size (or, where the size
// cannot even be represented, as too large) before anything is allocated: AddressSanitizer
// would stop the native build on an allocation of this size.
TEST(MbmDecode, HugeRawImageWithShortDataIsRefusedWithoutAllocating)
{
    MbmImage image;
    // With a 64-bit size_t, the 100000 x 100000 x 4 bytes can be represented and are refused
    // against the 4 data bytes. With a 32-bit size_t they overflow and give NoMemory. 40000 x
    // 40000 at 8 bits is 1600000000 bytes, which fits either way, hence always Inconsistent.
    const MbmResult expected = sizeof(size_t) == 8 ? MbmResult::Inconsistent : MbmResult::NoMemory;
    EXPECT_EQ(DecodeExact(image, Mbm(100000, 100000, 5, 0, {1, 2, 3, 4})), expected);
    ExpectEmpty(image);
    EXPECT_EQ(DecodeExact(image, Mbm(40000, 40000, 2, 0, Repeat(1024, 0))), MbmResult::Inconsistent);
    ExpectEmpty(image);
    EXPECT_EQ(DecodeExact(image, Mbm(INT32_MAX, INT32_MAX, 5, 0, {1, 2, 3, 4})), expected);
    ExpectEmpty(image);
}

TEST(MbmDecode, ResetEmptiesTheRecord)
{
    MbmImage image;
    // Kind 2 with pairs and one palette entry is decoded so that Reset has a palette to clear.
    ASSERT_EQ(DecodeExact(image, Mbm(1, 1, 2, 1, {1, 0, 9, 9, 9, 9, 0, 0})), MbmResult::Decoded);
    ASSERT_NE(image.palette.get(), nullptr);
    image.Reset();
    ExpectEmpty(image);
}

struct PixelCase {
    const char* name;
    int32_t width, height;
    uint8_t kind, compression;
    Bytes body;
    int depth;
    Bytes pixels;
};

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Times(size_t count, const Bytes& pixel)
{
    Bytes out;
    for (size_t i = 0; i < count; ++i)
        out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
}

const Bytes kOneEntry = {1, 0, 0, 0, 0, 0};  // 8-bit palette part: one black entry

TEST(MbmDecode, StreamFormsDecodeToTheirPixels)
{
    const Bytes A = {0xA1, 0xA2, 0xA3}, B = {0xB1, 0xB2, 0xB3}, C = {0xC1, 0xC2, 0xC3};
    const Bytes P = {0x11, 0x22, 0x33, 0x44};
    // Traced from these cases: form 3 takes a byte b of 0x80 or more as a run of b - 0x80 + 3
    // pixels, and form 2 takes FF n v as n + 4. Form 4 takes FE lo hi v as 260 + lo + hi * 256.
    // For units, FF 00 starts one literal pixel, FF n with n of 2 or more is a run of n, and FF 01
    // lo hi is 256 + lo + hi * 256. In 24-bit and 32-bit runs, count byte n gives n + 1 pixels.
    const PixelCase cases[] = {
        {"bit run of 20 ones", 10, 2, 1, 1, {0x27}, 1, {0xFF, 0xC0, 0xFF, 0xC0}},
        {"surplus zeros ignored", 10, 2, 1, 1, {0x01, 0xFE}, 1, {0x80, 0, 0, 0}},
        {"ones after zeros cross a row", 10, 2, 1, 1, {0x10, 0x05, 0x12}, 1, {0, 0x40, 0xC0, 0}},
        {"raw bits keep their padding", 10, 1, 1, 0, {0xFF, 0xFF}, 1, {0xFF, 0xFF}},
        {"kind 0 raw after its palette", 3, 1, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 0xA0}, 1, {0xA0}},
        {"pairs: 1 and 256 pixels", 257, 1, 2, 1, Concat({kOneEntry, {0, 7, 255, 9}}), 8,
            Concat({{7}, Repeat(256, 9)})},
        {"form 2: literal, 4 and 259", 264, 1, 2, 2, Concat({kOneEntry, {0xFE, 0xFF, 0, 5, 0xFF, 0xFF, 0xFF}}), 8,
            Concat({{0xFE}, Repeat(4, 5), Repeat(259, 0xFF)})},
        {"form 3: 80 v gives 3", 3, 1, 2, 3, Concat({kOneEntry, {0x80, 0xC8}}), 8, Repeat(3, 0xC8)},
        {"form 3: FF v gives 130", 131, 1, 2, 3, Concat({kOneEntry, {0x7F, 0xFF, 0x90}}), 8,
            Concat({{0x7F}, Repeat(130, 0x90)})},
        {"form 4: FE 00 00 v gives 260", 260, 1, 2, 4, Concat({kOneEntry, {0xFE, 0, 0, 0xFF}}), 8,
            Repeat(260, 0xFF)},
        {"form 4: FE FF FF v gives 65795", 65795, 1, 2, 4, Concat({kOneEntry, {0xFE, 0xFF, 0xFF, 3}}), 8,
            Repeat(65795, 3)},
        {"form 4: literal, FF 00 v and FF FF v", 264, 1, 2, 4,
            Concat({kOneEntry, {0xFD, 0xFF, 0, 0xFE, 0xFF, 0xFF, 1}}), 8,
            Concat({{0xFD}, Repeat(4, 0xFE), Repeat(259, 1)})},
        {"kind 3 raw skips 1024 bytes", 2, 1, 3, 0, Concat({Repeat(1024, 0xEE), {4, 5}}), 8, {4, 5}},
        {"kind 3 pairs", 2, 1, 3, 1, {1, 6}, 8, {6, 6}},
        {"24-bit runs of 256 and 1", 257, 1, 4, 1, Concat({{255}, A, {0}, B}), 24, Concat({Times(256, A), B})},
        {"32-bit runs of 256 and 1", 257, 1, 5, 1, Concat({{255}, P, {0}, P}), 32, Times(257, P)},
        {"units: FF 00 12 34 is one pixel", 1, 1, 5, 2, {0xFF, 0, 0x12, 0x34}, 32, {0xFF, 0, 0x12, 0x34}},
        {"units: FF 03 AA BB CC DD is 3 pixels", 3, 1, 5, 2, {0xFF, 3, 0xAA, 0xBB, 0xCC, 0xDD}, 32,
            Times(3, {0xAA, 0xBB, 0xCC, 0xDD})},
        {"units: FF 02 is 2 pixels", 3, 1, 5, 2, {0xFF, 2, 1, 2, 3, 4, 0xFE, 9, 9, 9}, 32,
            Concat({Times(2, {1, 2, 3, 4}), {0xFE, 9, 9, 9}})},
        {"units: FF 01 00 00 is 256 pixels", 256, 1, 5, 2, Concat({{0xFF, 1, 0, 0}, P}), 32, Times(256, P)},
        {"units: FF 01 FF FF is 65791 pixels", 65791, 1, 5, 2, Concat({{0xFF, 1, 0xFF, 0xFF}, P}), 32,
            Times(65791, P)},
        {"24-bit scatter A B A A A", 5, 1, 4, 2, Concat({{0}, A, {2, 0xFF, 0, 0, 1}, B}), 24,
            Concat({A, B, A, A, A})},
        {"scatter literal group past the end stops", 2, 1, 4, 2, Concat({{5}, A, B}), 24, Concat({A, B})},
        {"scatter run stops early at the end", 4, 1, 5, 3, Concat({{0}, P, {0xFF, 5, 0}}), 32, Times(4, P)},
        {"scatter longest run", 32898, 1, 5, 3, Concat({{0}, P, {0xFF, 0xFF, 0xFF, 0}}), 32, Times(32898, P)},
        {"scatter run count 130", 131, 1, 4, 2, Concat({{0}, A, {0xFF, 0x80, 0, 0}}), 24, Times(131, A)},
        {"scatter skips count unfilled pixels only", 6, 1, 4, 2,
            Concat({{0}, A, {2, 0}, {0}, B, {2, 0}, {2}, C, C}), 24, Concat({A, B, A, C, B, C})},
        {"scatter skip 254", 255, 1, 4, 2, Concat({{0}, A, {254, 0}, {0}, B, {0xFF, 0x80, 123, 0}}), 24,
            Concat({A, Times(253, B), A})},
        {"0 x 0 of kind 5", 0, 0, 5, 0, {}, 32, {}},
        {"0 x 7 compressed", 0, 7, 5, 3, {}, 32, {}},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        MbmImage image;
        ASSERT_EQ(DecodeExact(image, Mbm(c.width, c.height, c.kind, c.compression, c.body)), MbmResult::Decoded);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.depth, c.depth);
        EXPECT_EQ(PixelsOf(image, c.pixels.size()), c.pixels);
        // An image with no pixels must have no buffer at all.
        if (c.pixels.empty())
            EXPECT_EQ(image.pixels.get(), nullptr);
        // Only kinds 0 and 2 keep a palette. Kind 3's 1024 raw bytes are skipped without being
        // kept.
        EXPECT_EQ(image.palette.get() != nullptr, c.kind == 0 || c.kind == 2);
    }
}

// Each run form with a run one pixel longer than the image: the whole run is checked before
// it is written.
TEST(MbmDecode, RunsPastTheLastPixelAreInconsistent)
{
    const Bytes P = {1, 2, 3, 4};
    // Each case is one pixel too long for its image. For example, pair count 255 gives 256 pixels
    // in 255, and FF 03 after one literal pixel gives 4 pixels in 3.
    const PixelCase cases[] = {
        {"bit run of ones", 127, 1, 1, 1, {0xFF}, 1, {}},
        {"pairs", 255, 1, 2, 1, Concat({kOneEntry, {255, 1}}), 8, {}},
        {"form 2", 258, 1, 2, 2, Concat({kOneEntry, {0xFF, 0xFF, 1}}), 8, {}},
        {"form 3", 129, 1, 2, 3, Concat({kOneEntry, {0xFF, 1}}), 8, {}},
        {"form 4 short", 258, 1, 2, 4, Concat({kOneEntry, {0xFF, 0xFF, 1}}), 8, {}},
        {"form 4 long", 65794, 1, 2, 4, Concat({kOneEntry, {0xFE, 0xFF, 0xFF, 1}}), 8, {}},
        {"24-bit runs", 255, 1, 4, 1, {255, 1, 2, 3}, 24, {}},
        {"32-bit runs", 255, 1, 5, 1, {255, 1, 2, 3, 4}, 32, {}},
        {"units short", 254, 1, 5, 2, {0xFF, 255, 1, 2, 3, 4}, 32, {}},
        {"units long", 65790, 1, 5, 2, Concat({{0xFF, 1, 0xFF, 0xFF}, P}), 32, {}},
        {"a run after earlier pixels", 3, 1, 5, 2, Concat({P, {0xFF, 3}, P}), 32, {}},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        MbmImage image;
        EXPECT_EQ(DecodeExact(image, Mbm(c.width, c.height, c.kind, c.compression, c.body)), MbmResult::Inconsistent);
        ExpectEmpty(image);
    }
}

TEST(MbmDecode, PaletteCountsCopyTheirEntriesAndClearTheRest)
{
    MbmImage image;
    // Count 2 copies two 4-byte entries and zeroes the rest. The trailing pair 0, 1 writes one
    // pixel of index 1.
    Bytes body = {2, 0, 0, 10, 20, 30, 0xFF, 1, 2, 3, 0, 1};
    ASSERT_EQ(DecodeExact(image, Mbm(1, 1, 2, 1, body)), MbmResult::Decoded);
    Bytes expected(1024, 0);
    memcpy(expected.data(), body.data() + 2, 8);
    EXPECT_EQ(Bytes(image.palette.get(), image.palette.get() + 1024), expected);
    EXPECT_EQ(PixelsOf(image, 1), Bytes({1}));

    // Count bytes 0, 1 give 256 entries, which fill all 1024 bytes.
    Bytes full = {0, 1};
    for (int i = 0; i < 1024; ++i)
        full.push_back(uint8_t(i * 7));
    Append(full, {0, 255});
    ASSERT_EQ(DecodeExact(image, Mbm(1, 1, 2, 1, full)), MbmResult::Decoded);
    EXPECT_EQ(Bytes(image.palette.get(), image.palette.get() + 1024), Bytes(full.begin() + 2, full.end() - 2));

    // With compression 0, kind 2 reads a full 1024-byte palette and then the raw pixel 77.
    Bytes raw = Repeat(1024, 0x5A);
    raw.push_back(77);
    ASSERT_EQ(DecodeExact(image, Mbm(1, 1, 2, 0, raw)), MbmResult::Decoded);
    EXPECT_EQ(Bytes(image.palette.get(), image.palette.get() + 1024), Repeat(1024, 0x5A));
    EXPECT_EQ(PixelsOf(image, 1), Bytes({77}));
}

// Every shorter piece of a valid image ends early: Inconsistent, an empty record, and (under
// AddressSanitizer) no read past the piece.
TEST(MbmDecode, DataThatEndsEarlyIsInconsistentAtEveryLength)
{
    // The fixed seed makes every run test the same pictures.
    std::mt19937 rng(203);
    for (int kind = 0; kind <= 5; ++kind) {
        for (int compression = 0; compression <= MbmHighestCompression(kind); ++compression) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " compression " + std::to_string(compression));
            Bytes data;
            ASSERT_TRUE(EncodeMbm(RandomPicture(rng, kind, compression, 9, 7), kind, compression, &data));
            MbmImage image;
            ASSERT_EQ(DecodeExact(image, data), MbmResult::Decoded);
            // Every proper prefix is tried, from length 0 up to one byte short. Reusing the record
            // also checks that the first failure clears the image decoded just before.
            for (size_t length = 0; length < data.size(); ++length) {
                Bytes piece(data.begin(), data.begin() + length);
                ASSERT_EQ(DecodeExact(image, piece), MbmResult::Inconsistent) << "length " << length;
                ExpectEmpty(image);
            }
        }
    }
}

}  // namespace
