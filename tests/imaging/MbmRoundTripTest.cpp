// The encoder and the decoder check each other: random pictures of every kind and
// compression come back pixel for pixel, palette included.
#include <gtest/gtest.h>

#include <string>

#include "MbmTestData.h"

namespace {

// Compares the decoded image with the source picture by size, depth, pixel bytes and palette.
void ExpectSamePicture(const MbmImage& image, const MbmPicture& picture, int kind)
{
    EXPECT_EQ(image.width, picture.width);
    EXPECT_EQ(image.height, picture.height);
    EXPECT_EQ(image.depth, picture.depth);
    // Only picture.pixels.size() bytes of the decoded buffer are compared.
    EXPECT_EQ(PixelsOf(image, picture.pixels.size()), picture.pixels);
    if (kind == 0) {
        // Kind 0 must come back with exactly the picture's 8 palette bytes.
        ASSERT_NE(image.palette.get(), nullptr);
        EXPECT_EQ(Bytes(image.palette.get(), image.palette.get() + 8), picture.palette);
    } else if (kind == 2) {
        ASSERT_NE(image.palette.get(), nullptr);
        Bytes expected = picture.palette;
        // Kind 2 decodes to a 1024-byte palette. For example, a 3-entry, 12-byte picture palette
        // is compared against its 12 bytes followed by 1012 zeros.
        expected.resize(1024, 0);
        EXPECT_EQ(Bytes(image.palette.get(), image.palette.get() + 1024), expected);
    } else {
        // Every other kind must decode with no palette.
        EXPECT_EQ(image.palette.get(), nullptr);
    }
}

TEST(MbmRoundTrip, RandomPicturesOfEveryKindAndCompressionComeBack)
{
    // The fixed seed makes every picture the same on each run.
    std::mt19937 rng(4);
    for (int kind = 0; kind <= 5; ++kind) {
        for (int compression = 0; compression <= MbmHighestCompression(kind); ++compression) {
            for (int round = 0; round < 40; ++round) {
                // Mostly small pictures, some empty ones and some wide enough for long runs.
                int32_t width = round < 3 ? round : 1 + rng() % 40;
                // Rounds 0, 1 and 2 give 0×3, 1×2 and 2×1 pictures, so the first of each
                // combination has no pixels.
                int32_t height = round < 3 ? 3 - round : 1 + rng() % 25;
                // Rounds 9, 19, 29 and 39 are 500 to 799 pixels wide, which allows runs longer
                // than a row.
                if (round % 10 == 9)
                    width = 500 + rng() % 300;
                SCOPED_TRACE("kind " + std::to_string(kind) + " compression " + std::to_string(compression) + " "
                    + std::to_string(width) + " x " + std::to_string(height));
                MbmPicture picture = RandomPicture(rng, kind, compression, width, height);
                Bytes data;
                ASSERT_TRUE(EncodeMbm(picture, kind, compression, &data));
                MbmImage image;
                ASSERT_EQ(DecodeExact(image, data), MbmResult::Decoded);
                ExpectSamePicture(image, picture, kind);
            }
        }
    }
}

// One colour over a large area: the longest run of each form, split where it must be.
TEST(MbmRoundTrip, LargeSingleColourPicturesUseTheLongestRuns)
{
    const struct {
        int kind, compression;
        uint8_t value;
    } cases[] = {{1, 1, 0xFF}, {2, 1, 0xFF}, {2, 2, 0xFF}, {2, 3, 0xFF}, {2, 4, 0xFF}, {4, 1, 0xFF}, {4, 2, 0xFF},
        {5, 1, 0xFF}, {5, 2, 0xFF}, {5, 3, 0xFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " compression " + std::to_string(c.compression));
        MbmPicture picture;
        picture.width = 411;
        picture.height = 401;  // 164,811 pixels: several longest runs and an odd remainder
        picture.depth = MbmDepthOfKind(c.kind);
        if (c.kind == 2)
            picture.palette.assign(4, 0);
        // A 1-bit row takes (411 + 7) / 8 = 52 bytes.
        size_t bytes = picture.depth == 1 ? size_t(52) * 401 : size_t(411) * 401 * (picture.depth / 8);
        picture.pixels.assign(bytes, c.value);
        if (picture.depth == 1)
            for (size_t row = 0; row < 401; ++row)
                picture.pixels[row * 52 + 51] = 0xE0;  // 411 = 51 * 8 + 3: padding clear
        Bytes data;
        ASSERT_TRUE(EncodeMbm(picture, c.kind, c.compression, &data));
        MbmImage image;
        ASSERT_EQ(DecodeExact(image, data), MbmResult::Decoded);
        ExpectSamePicture(image, picture, c.kind);
    }
}

// Each pair checks that a pixel the form can carry only in a run is refused when it stands alone.
TEST(MbmRoundTrip, EncoderRefusesWhatTheFormCannotCarry)
{
    MbmPicture lone;
    lone.width = 3;
    lone.height = 1;
    lone.depth = 8;
    lone.palette.assign(4, 0);
    lone.pixels = {1, 0xFF, 1};
    Bytes data;
    // A lone 0xFF is refused by kind 2 with compression 2, while compression 1 accepts the same
    // pixels.
    EXPECT_FALSE(EncodeMbm(lone, 2, 2, &data));
    EXPECT_TRUE(EncodeMbm(lone, 2, 1, &data));
    lone.pixels = {1, 0x80, 1};
    // A lone 0x80 is refused by compression 3.
    EXPECT_FALSE(EncodeMbm(lone, 2, 3, &data));
    lone.depth = 32;
    lone.pixels = {0, 0, 0, 0, 0xFF, 1, 2, 3, 0, 0, 0, 0};
    // A single 32-bit pixel FF 01 02 03 between zero pixels is refused by kind 5 with both
    // compression 2 and compression 4.
    EXPECT_FALSE(EncodeMbm(lone, 5, 2, &data));
    EXPECT_FALSE(EncodeMbm(lone, 5, 4, &data));
}

}  // namespace
