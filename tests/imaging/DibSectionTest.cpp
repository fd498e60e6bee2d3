// CreateDibSectionFromImage through the real GDI: the bitmap's format for each depth and its
// colours read back with GetDIBits.
#include <windows.h>

#include <gtest/gtest.h>

#include "DibSection.h"
#include "MbmTestData.h"
#include "Owners.h"

namespace {

// Builds an uncompressed file of the kind and asserts that it decodes. The palette bytes come
// first. For kinds 2 and 3 that part is padded with zeros, or cut, to exactly 1024 bytes. Kind 0
// keeps only the bytes given. A failed ASSERT here returns only from this helper, so the calling
// test goes on.
void LoadRaw(MbmImage& image, int kind, int32_t width, int32_t height, const Bytes& pixels, const Bytes& palette = {})
{
    Bytes body = palette;
    if (kind == 2 || kind == 3)
        body.resize(1024, 0);
    body.insert(body.end(), pixels.begin(), pixels.end());
    ASSERT_EQ(DecodeExact(image, Mbm(width, height, static_cast<uint8_t>(kind), 0, body)), MbmResult::Decoded);
}

// The bitmap's pixels as 32-bit blue, green, red, x, top row first.
Bytes ReadTopDown32(HBITMAP bitmap, int width, int height)
{
    BITMAPINFO request = {};
    request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    request.bmiHeader.biWidth = width;
    // A negative height asks GetDIBits for top-down rows, so row 0 of the buffer is the image's
    // top row.
    request.bmiHeader.biHeight = -height;
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    // The 0xCC filler makes any byte that GetDIBits leaves unwritten show up in the comparison
    // instead of matching zeros.
    Bytes rows(size_t(width) * height * 4, 0xCC);
    const UniqueScreenDc dc(GetDC(nullptr));
    // GetDIBits returns the number of scan lines it copied, so a full conversion gives exactly
    // height.
    int lines = GetDIBits(dc.get(), bitmap, 0, height, rows.data(), &request, DIB_RGB_COLORS);
    EXPECT_EQ(lines, height);
    return rows;
}

int BitCountOf(HBITMAP bitmap)
{
    DIBSECTION section = {};
    // GetObjectW fills the whole DIBSECTION only for a DIB section, so the size check also
    // confirms what kind of bitmap was made.
    EXPECT_EQ(GetObjectW(bitmap, sizeof section, &section), int(sizeof section));
    return section.dsBmih.biBitCount;
}

// Blue, green and red of each pixel (the fourth byte of a read-back is not a colour).
Bytes Colours(const Bytes& rows)
{
    Bytes out;
    // Each read-back pixel is 4 bytes. The first 3 are kept and the unused fourth is dropped.
    for (size_t i = 0; i < rows.size(); i += 4)
        out.insert(out.end(), rows.begin() + i, rows.begin() + i + 3);
    return out;
}

TEST(DibSection, PaletteDepthsKeepTheirDepthAndColours)
{
    const uint32_t background = 0x00336699;  // red 153, green 102, blue 51
    MbmImage image;
    // The palette has two entries: entry 0 is transparency 0, red 10, green 20, blue 30, and entry
    // 1 is fully transparent. Byte 0x40 gives row 0 the pixels 0, 1, 0 and 0xA0 gives row 1 the
    // pixels 1, 0, 1, most significant bit first.
    LoadRaw(image, 0, 3, 2, {0x40, 0xA0}, {0, 10, 20, 30, 255, 1, 2, 3});
    {
        UniqueBitmap bitmap(CreateDibSectionFromImage(image, background, true));
        ASSERT_NE(bitmap.get(), nullptr);
        EXPECT_EQ(BitCountOf(bitmap.get()), 1);
        const Bytes a = {30, 20, 10}, b = {51, 102, 153};  // entry 1 is clear: the background
        Bytes expected;
        for (const Bytes* p : {&a, &b, &a, &b, &a, &b})
            expected.insert(expected.end(), p->begin(), p->end());
        EXPECT_EQ(Colours(ReadTopDown32(bitmap.get(), 3, 2)), expected);
    }
    // Kind 3 without a palette uses the grey ramp, where index v reads back as 255 - v: index 100
    // gives 155.
    LoadRaw(image, 3, 3, 1, {0, 255, 100});
    {
        UniqueBitmap bitmap(CreateDibSectionFromImage(image, 0, false));
        ASSERT_NE(bitmap.get(), nullptr);
        EXPECT_EQ(BitCountOf(bitmap.get()), 8);
        EXPECT_EQ(Colours(ReadTopDown32(bitmap.get(), 3, 1)), Bytes({255, 255, 255, 0, 0, 0, 155, 155, 155}));
    }
}

TEST(DibSection, RgbAndTrueColourBitmaps)
{
    MbmImage image;
    // Kind 4 bytes are red, green, blue, so pixel 1, 2, 3 reads back in the bitmap's blue, green,
    // red order as 3, 2, 1.
    LoadRaw(image, 4, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    {
        UniqueBitmap bitmap(CreateDibSectionFromImage(image, 0, true));
        ASSERT_NE(bitmap.get(), nullptr);
        EXPECT_EQ(BitCountOf(bitmap.get()), 24);
        EXPECT_EQ(Colours(ReadTopDown32(bitmap.get(), 2, 2)), Bytes({3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
    }
    LoadRaw(image, 5, 2, 1, {128, 200, 100, 50, 255, 9, 9, 9});
    {
        UniqueBitmap bitmap(CreateDibSectionFromImage(image, 0, true));
        ASSERT_NE(bitmap.get(), nullptr);
        EXPECT_EQ(BitCountOf(bitmap.get()), 32);
        // Transparency 128 gives alpha 127, and each colour is scaled by 127/255 with truncation:
        // blue 50 becomes 24 and red 200 becomes 99. The fully transparent second pixel becomes
        // all zeros.
        EXPECT_EQ(ReadTopDown32(bitmap.get(), 2, 1), Bytes({24, 49, 99, 127, 0, 0, 0, 0}));
    }
    {
        UniqueBitmap bitmap(CreateDibSectionFromImage(image, 0x00336699, false));
        ASSERT_NE(bitmap.get(), nullptr);
        // Without premultiplying, each channel is (background * transparency + colour * (255 -
        // transparency)) / 255 and alpha is 0. Transparency 255 gives exactly the background.
        EXPECT_EQ(ReadTopDown32(bitmap.get(), 2, 1),
            Bytes({(51 * 128 + 50 * 127) / 255, (102 * 128 + 100 * 127) / 255, (153 * 128 + 200 * 127) / 255, 0, 51,
                102, 153, 0}));
    }
    EXPECT_EQ(PixelsOf(image, 8), Bytes({128, 200, 100, 50, 255, 9, 9, 9}));  // not changed
}

TEST(DibSection, EmptyImageGivesNoBitmap)
{
    MbmImage image;
    // A never-decoded record and a decoded 0 x 0 image both give a null handle.
    EXPECT_EQ(CreateDibSectionFromImage(image, 0, true), nullptr);
    LoadRaw(image, 5, 0, 0, {});
    EXPECT_EQ(CreateDibSectionFromImage(image, 0, true), nullptr);
}

}  // namespace
