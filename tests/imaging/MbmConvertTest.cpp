// The conversions of a decoded image: depth steps to 32 bits, the default palette, and the
// packed DIB with its colour table, row order, padding, blending and premultiplied alpha.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "MbmTestData.h"
#include "PackedDib.h"

namespace {

// An image decoded from raw data of the kind (the palette part, if any, first).
void LoadRaw(MbmImage& image, int kind, int32_t width, int32_t height, const Bytes& pixels,
    const Bytes& palette = {})
{
    // Kinds 2 and 3 get a palette part of exactly 1024 bytes, padded with zeros or cut. The other
    // kinds take the palette bytes as given. All files use compression 0.
    Bytes body = palette;
    if (kind == 2 || kind == 3)
        body.resize(1024, 0);
    body.insert(body.end(), pixels.begin(), pixels.end());
    ASSERT_EQ(DecodeExact(image, Mbm(width, height, static_cast<uint8_t>(kind), 0, body)), MbmResult::Decoded);
}

// Checks that the conversion left a 32-bit image without a palette, then returns its 4 * width *
// height pixel bytes.
Bytes Pixels32(const MbmImage& image)
{
    EXPECT_EQ(image.depth, 32);
    EXPECT_EQ(image.palette.get(), nullptr);
    return PixelsOf(image, size_t(4) * image.width * image.height);
}

Bytes DibBytes(const MbmImage& image, uint32_t background, bool premultiply)
{
    // A null result gives an empty vector. Otherwise PackedDibSize bytes are copied, so the block
    // must be that long.
    const UniqueMalloc<uint8_t> dib = BuildPackedDib(image, background, premultiply);
    if (!dib)
        return {};
    return Bytes(dib.get(), dib.get() + PackedDibSize(image));
}

// The pixel area: everything after the header and the colour table.
Bytes PixelArea(const Bytes& dib, int depth)
{
    size_t start = kDibHeaderSize + DibColourTableSize(depth);
    // A block shorter than the header and table, such as the empty one from a failed build, gives
    // an empty area instead of reading past it.
    return dib.size() < start ? Bytes() : Bytes(dib.begin() + start, dib.end());
}

TEST(MbmToTrueColor, IndexedWithoutPaletteUsesTheGreyRamp)
{
    MbmImage image;
    // The grey ramp maps index v to 255 - v in every colour with transparency 0, so 128 gives 127.
    LoadRaw(image, 3, 3, 1, {0, 128, 255});
    image.ToTrueColor();
    EXPECT_EQ(Pixels32(image), Bytes({0, 255, 255, 255, 0, 127, 127, 127, 0, 0, 0, 0}));
}

TEST(MbmToTrueColor, IndexedWithPaletteTakesEntriesAsTheyStand)
{
    MbmImage image;
    LoadRaw(image, 2, 2, 1, {1, 0}, {9, 8, 7, 6, 200, 100, 50, 25});
    image.ToTrueColor();
    // Pixel 1 takes entry 1 unchanged, including its transparency 200.
    EXPECT_EQ(Pixels32(image), Bytes({200, 100, 50, 25, 9, 8, 7, 6}));
}

TEST(MbmToTrueColor, BitsWithoutPaletteBecomeWhiteAndBlack)
{
    MbmImage image;
    // 10 x 2; the padding bits of each row's last byte are set and must not matter.
    LoadRaw(image, 1, 10, 2, {0xA0, 0x7F, 0x00, 0xBF});
    // Row 0 is 0xA0 0x7F, giving the bits 1010000001, and row 1 gives 0000000010. A set bit
    // becomes black and a clear bit white.
    image.ToTrueColor();
    const Bytes w = {0, 255, 255, 255}, k = {0, 0, 0, 0};
    Bytes expected;
    for (const Bytes* p : {&k, &w, &k, &w, &w, &w, &w, &w, &w, &k, &w, &w, &w, &w, &w, &w, &w, &w, &k, &w})
        expected.insert(expected.end(), p->begin(), p->end());
    EXPECT_EQ(Pixels32(image), expected);
}

TEST(MbmToTrueColor, BitsWithPaletteKeepTheEntriesTransparencyIncluded)
{
    MbmImage image;
    // Byte 0x40 selects entries 0, 1, 0, and both entries keep their transparency of 255 and 128.
    LoadRaw(image, 0, 3, 1, {0x40}, {255, 1, 2, 3, 128, 40, 50, 60});
    image.ToTrueColor();
    EXPECT_EQ(Pixels32(image), Bytes({255, 1, 2, 3, 128, 40, 50, 60, 255, 1, 2, 3}));
}

TEST(MbmToTrueColor, RgbBecomesOpaque)
{
    MbmImage image;
    LoadRaw(image, 4, 2, 1, {10, 20, 30, 255, 254, 253});
    image.ToTrueColor();
    EXPECT_EQ(Pixels32(image), Bytes({0, 10, 20, 30, 0, 255, 254, 253}));
}

TEST(MbmToTrueColor, TrueColourEmptyAndPixellessImagesStayValid)
{
    MbmImage image;
    LoadRaw(image, 5, 1, 1, {7, 8, 9, 10});
    // An image that is already 32-bit keeps the same buffer.
    const uint8_t* before = image.pixels.get();
    image.ToTrueColor();
    EXPECT_EQ(image.pixels.get(), before);
    EXPECT_EQ(Pixels32(image), Bytes({7, 8, 9, 10}));

    MbmImage empty;
    // A record that was never decoded has no depth to convert from and stays at depth 0.
    empty.ToTrueColor();
    EXPECT_EQ(empty.depth, 0);
    EXPECT_EQ(empty.pixels.get(), nullptr);

    MbmImage none;
    // A 0 x 4 image still reaches depth 32, but has no pixel buffer and loses its palette.
    LoadRaw(none, 3, 0, 4, {});
    none.ToTrueColor();
    EXPECT_EQ(none.depth, 32);
    EXPECT_EQ(none.pixels.get(), nullptr);
    EXPECT_EQ(none.palette.get(), nullptr);
}

TEST(MbmConversionSteps, EachStepLeavesOtherDepthsAlone)
{
    MbmImage image;
    LoadRaw(image, 4, 1, 1, {1, 2, 3});
    // On a 24-bit image the bits step, the indexed step and the default palette all do nothing, so
    // no palette appears.
    image.ExpandBits();
    image.ExpandIndexed(0);
    image.MakeDefaultPalette(0);
    EXPECT_EQ(image.depth, 24);
    EXPECT_EQ(image.palette.get(), nullptr);
    LoadRaw(image, 3, 1, 1, {5});
    // On an 8-bit image the RGB and bits steps do nothing, so the depth stays 8 and no palette is
    // added.
    image.ExpandRgb();
    image.ExpandBits();
    EXPECT_EQ(image.depth, 8);
    EXPECT_EQ(image.palette.get(), nullptr);
}

TEST(MbmConversionSteps, ExpandBitsGivesIndexesAndAWidePalette)
{
    MbmImage image;
    // Bytes 0x81 0x80 give the 9 pixels 1, 0, 0, 0, 0, 0, 0, 1, 1. The 8-byte palette is copied
    // into a zeroed 1024-byte one.
    LoadRaw(image, 0, 9, 1, {0x81, 0x80}, {1, 2, 3, 4, 5, 6, 7, 8});
    image.ExpandBits();
    EXPECT_EQ(image.depth, 8);
    EXPECT_EQ(PixelsOf(image, 9), Bytes({1, 0, 0, 0, 0, 0, 0, 1, 1}));
    Bytes palette(1024, 0);
    for (int i = 0; i < 8; ++i)
        palette[i] = uint8_t(i + 1);
    EXPECT_EQ(Bytes(image.palette.get(), image.palette.get() + 1024), palette);

    // Without a palette, a set bit becomes index 255 and a clear one index 0. These are the black
    // and white ends of the grey ramp.
    LoadRaw(image, 1, 3, 1, {0xA0});
    image.ExpandBits();
    EXPECT_EQ(PixelsOf(image, 3), Bytes({255, 0, 255}));
    EXPECT_EQ(image.palette.get(), nullptr);
}

TEST(MbmConversionSteps, DefaultPaletteRunsFromTheComplementToTheColour)
{
    MbmImage image;
    LoadRaw(image, 3, 1, 1, {0});
    // The colour is red 0xFF, green 0x80 and blue 0. Entry 0 is its complement, 255 - c: red 0,
    // green 127, blue 255. Entry 255 is the colour itself, and every entry has transparency 0.
    image.MakeDefaultPalette(0x77FF8000);  // transparency 0x77 is not used
    ASSERT_NE(image.palette.get(), nullptr);
    const uint8_t* p = image.palette.get();
    EXPECT_EQ(Bytes(p, p + 4), Bytes({0, 0, 127, 255}));
    EXPECT_EQ(Bytes(p + 4 * 255, p + 4 * 256), Bytes({0, 255, 128, 0}));
    // Entry 100: ((155 * (255 - v)) + 100 * v) / 255 per channel.
    EXPECT_EQ(Bytes(p + 400, p + 404), Bytes({0, 100, (155 * 127 + 100 * 128) / 255, 155}));

    // A second call keeps the palette that already exists, so the pointer is unchanged.
    const uint8_t* kept = image.palette.get();
    image.MakeDefaultPalette(0);
    EXPECT_EQ(image.palette.get(), kept);
}

TEST(PackedDibSize, FollowsTheLayoutOfEachDepth)
{
    // Each size is a 40-byte header, plus 8 or 1024 table bytes for depths 1 and 8, plus height
    // rows padded to 4 bytes. For example, 10 x 3 at 24 bits gives 30 bytes per row padded to 32,
    // so 40 + 96 = 136, and 33 x 1 at 1 bit gives 5 bytes padded to 8, so 40 + 8 + 8 = 56. Depth 0
    // gives only the header, and a negative size gives 0. At INT32_MAX the 24-bit row of
    // 6442450941 bytes pads to 6442450944. The total fits only in a 64-bit size_t and is 0
    // otherwise.
    const struct {
        int32_t width, height, depth;
        size_t size;
    } cases[] = {
        {15, 15, 32, 940}, {10, 3, 1, 60}, {10, 3, 8, 1100}, {10, 3, 24, 136}, {8, 2, 1, 56}, {33, 1, 1, 56},
        {1, 1, 24, 44}, {0, 0, 32, 40}, {0, 5, 8, 1064}, {1, 2, 0, 40},
        {-1, 1, 32, 0}, {1, -1, 8, 0},
        {INT32_MAX, INT32_MAX, 32, sizeof(size_t) == 8 ? size_t(40) + size_t(4) * INT32_MAX * INT32_MAX : 0},
        {INT32_MAX, INT32_MAX, 24, sizeof(size_t) == 8 ? size_t(40) + size_t(6442450944) * INT32_MAX : 0},
    };
    for (const auto& c : cases) {
        MbmImage image;
        image.width = c.width;
        image.height = c.height;
        image.depth = c.depth;
        EXPECT_EQ(PackedDibSize(image), c.size) << c.width << " x " << c.height << " x " << c.depth;
        image.width = image.height = image.depth = 0;  // nothing to free
    }
}

TEST(BuildPackedDib, HeaderDescribesABottomUpBitmap)
{
    MbmImage image;
    // With 3 x 2 pixels of 4 bytes, the block is 40 + 24 = 64 bytes with no colour table.
    LoadRaw(image, 5, 3, 2, Bytes(24, 0));
    Bytes dib = DibBytes(image, 0, true);
    ASSERT_EQ(dib.size(), 64u);
    DibInfoHeader header;
    // The header is copied out with memcpy instead of cast in place, so neither alignment nor
    // aliasing matters.
    memcpy(&header, dib.data(), sizeof header);
    EXPECT_EQ(header.size, 40u);
    EXPECT_EQ(header.width, 3);
    // A positive height marks the rows as bottom-up.
    EXPECT_EQ(header.height, 2);
    EXPECT_EQ(header.planes, 1);
    EXPECT_EQ(header.bitCount, 32);
    EXPECT_EQ(header.compression, 0u);
    EXPECT_EQ(header.sizeImage, 0u);
    EXPECT_EQ(header.xPelsPerMeter, 0);
    EXPECT_EQ(header.yPelsPerMeter, 0);
    EXPECT_EQ(header.clrUsed, 0u);
    EXPECT_EQ(header.clrImportant, 0u);
}

TEST(BuildPackedDib, TrueColourPixelsArePremultipliedOrBlended)
{
    const uint32_t background = 0x00336699;  // red 153, green 102, blue 51
    const struct {
        Bytes pixel;  // transparency, red, green, blue
        bool premultiply;
        Bytes bytes;  // blue, green, red, alpha
    } cases[] = {
        {{0, 10, 20, 30}, true, {30, 20, 10, 255}},
        {{128, 200, 100, 50}, true, {24, 49, 99, 127}},
        {{255, 200, 100, 50}, true, {0, 0, 0, 0}},
        {{255, 200, 100, 50}, false, {51, 102, 153, 0}},
        {{0, 200, 100, 50}, false, {50, 100, 200, 0}},
        {{1, 200, 100, 50}, false, {(51 + 50 * 254) / 255, (102 + 100 * 254) / 255, (153 + 200 * 254) / 255, 0}},
        {{128, 200, 100, 50}, false, {(51 * 128 + 50 * 127) / 255, (102 * 128 + 100 * 127) / 255,
                                         (153 * 128 + 200 * 127) / 255, 0}},
    };
    for (const auto& c : cases) {
        MbmImage image;
        LoadRaw(image, 5, 1, 1, c.pixel);
        EXPECT_EQ(PixelArea(DibBytes(image, background, c.premultiply), 32), c.bytes)
            << int(c.pixel[0]) << " premultiply " << c.premultiply;
        EXPECT_EQ(PixelsOf(image, 4), c.pixel);  // the image is not changed
    }
}

TEST(BuildPackedDib, RowsAreStoredBottomUpAndPadded)
{
    MbmImage image;
    // Each 1-bit row takes 2 bytes padded to 4, and the last image row comes first.
    LoadRaw(image, 1, 10, 3, {0x11, 0x40, 0x22, 0x80, 0x33, 0xC0});
    EXPECT_EQ(PixelArea(DibBytes(image, 0, false), 1),
        Bytes({0x33, 0xC0, 0, 0, 0x22, 0x80, 0, 0, 0x11, 0x40, 0, 0}));

    LoadRaw(image, 4, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // Each 24-bit row is 6 bytes, reversed to blue, green, red and padded to 8.
    EXPECT_EQ(PixelArea(DibBytes(image, 0, true), 24), Bytes({9, 8, 7, 12, 11, 10, 0, 0, 3, 2, 1, 6, 5, 4, 0, 0}));

    LoadRaw(image, 3, 5, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(PixelArea(DibBytes(image, 0, true), 8), Bytes({6, 7, 8, 9, 10, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}));

    LoadRaw(image, 5, 1, 2, {0, 1, 2, 3, 0, 4, 5, 6});
    // Each 32-bit row needs no padding, and transparency 0 becomes alpha 255.
    EXPECT_EQ(PixelArea(DibBytes(image, 0, true), 32), Bytes({6, 5, 4, 255, 3, 2, 1, 255}));
}

TEST(BuildPackedDib, ColourTablesComeFromThePaletteOrTheBackground)
{
    const uint32_t background = 0x00336699;  // red 153, green 102, blue 51
    auto table = [](const Bytes& dib, size_t entry) {
        // The table starts right after the 40-byte header, at 4 bytes per entry.
        return Bytes(dib.begin() + 40 + 4 * entry, dib.begin() + 44 + 4 * entry);
    };
    MbmImage image;
    // A palette: opaque entries are reversed, others blended with the background whatever
    // the premultiply flag says.
    LoadRaw(image, 0, 1, 1, {0}, {0, 10, 20, 30, 255, 1, 2, 3});
    for (bool premultiply : {false, true}) {
        Bytes dib = DibBytes(image, background, premultiply);
        EXPECT_EQ(table(dib, 0), Bytes({30, 20, 10, 0}));
        EXPECT_EQ(table(dib, 1), Bytes({51, 102, 153, 0}));
    }
    // Entry 0 has transparency 100 and red 255, so its blue is 51 * 100 / 255 = 20. Entry 255 is
    // still zero from the padding, which means opaque black.
    LoadRaw(image, 2, 1, 1, {0}, {100, 255, 0, 0});
    EXPECT_EQ(table(DibBytes(image, background, true), 0),
        Bytes({51 * 100 / 255, 102 * 100 / 255, (153 * 100 + 255 * 155) / 255, 0}));
    EXPECT_EQ(table(DibBytes(image, background, true), 255), Bytes({0, 0, 0, 0}));

    LoadRaw(image, 1, 1, 1, {0});
    Bytes bits = DibBytes(image, background, false);
    // Without a palette, entry 0 is the background's complement, 255 - c, which gives 204, 153,
    // 102. The last entry is the background itself.
    EXPECT_EQ(table(bits, 0), Bytes({204, 153, 102, 0}));
    EXPECT_EQ(table(bits, 1), Bytes({51, 102, 153, 0}));

    LoadRaw(image, 3, 1, 1, {0});
    Bytes ramp = DibBytes(image, background, false);
    EXPECT_EQ(table(ramp, 0), Bytes({204, 153, 102, 0}));
    EXPECT_EQ(table(ramp, 255), Bytes({51, 102, 153, 0}));
    // Entry 51 mixes the complement by (255 - 51) with the background by 51, divided by 255.
    EXPECT_EQ(table(ramp, 51), Bytes({(204 * 204 + 51 * 51) / 255, (204 * 153 + 51 * 102) / 255,
                                   (204 * 102 + 51 * 153) / 255, 0}));
}

TEST(BuildPackedDib, EmptyImageGivesNothing)
{
    MbmImage image;
    // A record that was never decoded builds nothing.
    EXPECT_FALSE(BuildPackedDib(image, 0, true));
}

}  // namespace
