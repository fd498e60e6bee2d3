// The packed device-independent bitmap: a bitmap header, a colour table and the pixel rows
// bottom-up in one buffer, as GDI takes it. Pure pixel logic: the header's layout is spelled
// out here so that it builds without the platform's headers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "MbmImage.h"
#include "Owners.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the packed DIB is written in host byte order");

// The layout of the platform's BITMAPINFOHEADER.
struct DibInfoHeader {
    uint32_t size;
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;
    uint32_t clrImportant;
};
static_assert(sizeof(DibInfoHeader) == 40, "BITMAPINFOHEADER is 40 bytes");

constexpr size_t kDibHeaderSize = sizeof(DibInfoHeader);

// Channel of entry index (0..255) of the ramp from the complement of value to value.
uint8_t RampChannel(unsigned index, uint8_t value);

// Bytes of the colour table at depth: 2^depth entries of 4 bytes up to depth 8, else none.
size_t DibColourTableSize(int32_t depth);

// Size in bytes of the packed DIB of the image at its current depth; 0 when the image's
// size is negative or the total does not fit in size_t.
size_t PackedDibSize(const MbmImage& image);

// A new packed DIB of the image, zero-filled and then written. background is a COLORREF (0x00BBGGRR); transparency is blended with it, or, at
// depth 32 with premultiply, turned into premultiplied alpha. Null for depths other than
// 1, 8, 24 and 32 and when the buffer cannot be allocated.
UniqueMalloc<uint8_t> BuildPackedDib(const MbmImage& image, uint32_t background, bool premultiply);
