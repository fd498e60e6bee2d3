// The decoded image record: an image of the mbm format held in memory, and its conversions
// to 32 bits per pixel. Pure pixel logic: builds on any platform.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Owners.h"

// What MbmImage::Decode made of the data. Each keeps the number the decoder's result codes
// have always had.
enum class MbmResult {
    Decoded = 0,
    NoData = -1,         // null pointer; the record is unchanged
    BadMagic = 1,        // not "MB"; the record is unchanged
    NegativeSize = 2,    // the record is empty
    BadKind = 3,         // the record is empty
    BadCompression = 4,  // the record is empty
    NoMemory = 5,        // also: too large to decode; the record is empty
    Inconsistent = 6,    // also: the data ends early; the record is empty
};

// The largest image a compressed stream may describe, in pixels. A compressed stream does
// not tell its length before it is decoded, and a few bytes of runs can claim millions of
// pixels, so larger images are refused (NoMemory) before anything is allocated. Raw images
// are bounded by the data itself instead.
constexpr uint32_t kMbmMaxCompressedPixels = 4u * 1024 * 1024;

class MbmImage {
public:
    MbmImage() = default;
    MbmImage(const MbmImage&) = delete;
    MbmImage& operator=(const MbmImage&) = delete;

    // Decodes the size bytes at data (an image starting with "MB") into this record. Never
    // reads past data + size.
    MbmResult Decode(const uint8_t* data, size_t size);
    // Frees both buffers; the record is empty afterwards.
    void Reset();

    // Converts the image in place to depth 32 (transparency, red, green, blue per pixel).
    void ToTrueColor();
    // Depth 1 to depth 8; nothing at other depths.
    void ExpandBits();
    // Gives an 8-bit image without a palette the ramp from the complement of colour
    // (0xTTRRGGBB, transparency unused) at index 0 to the colour itself at 255.
    void MakeDefaultPalette(uint32_t colour);
    // Depth 8 to depth 32 through the palette (the ramp of colour when there is none).
    void ExpandIndexed(uint32_t colour);
    // Depth 24 to depth 32, opaque.
    void ExpandRgb();

    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;             // 0 (empty), 1, 8, 24 or 32
    UniqueMalloc<uint8_t> palette;  // 2 entries at depth 1, 256 at depth 8, or none
    UniqueMalloc<uint8_t> pixels;   // rows top down, no padding; none when there are none

private:
    MbmResult DecodeBody(const uint8_t* body, size_t size, int kind, int compression);
};

// Size in bytes of the pixel buffer of a width x height image at depth (1, 8, 24 or 32),
// rows unpadded. False when the size does not fit in size_t or the arguments are invalid.
bool MbmPixelBufferSize(int32_t width, int32_t height, int32_t depth, size_t* size);
