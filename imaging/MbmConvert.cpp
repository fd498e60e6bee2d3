// Depth conversions of a decoded image, in place. A step that does not apply, or whose
// allocation fails, leaves the image as it was.
#include "MbmImage.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "PackedDib.h"

namespace {

// A buffer of size bytes, or none; size 0 gives none and counts as success.
bool AllocateBuffer(size_t size, UniqueMalloc<uint8_t>& buffer)
{
    // The buffer is emptied first, so a size of 0 or a failed malloc never leaves the caller's old
    // block in it.
    buffer.reset();
    if (size == 0)
        return true;
    buffer.reset(static_cast<uint8_t*>(malloc(size)));
    return static_cast<bool>(buffer);
}

}  // namespace

// Blends from the complement of value at index 0 to value itself at index 255: value 40 gives 215
// at index 0 and 40 at index 255.
uint8_t RampChannel(unsigned index, uint8_t value)
{
    return static_cast<uint8_t>(((255u - index) * (255u - value) + index * value) / 255u);
}

void MbmImage::ToTrueColor()
{
    // This is an if and not an else-if: a 1-bit image becomes 8-bit here and then goes on to
    // 32-bit through the next test.
    if (depth == 1)
        ExpandBits();
    if (depth == 8)
        ExpandIndexed(0);
    else if (depth == 24)
        ExpandRgb();
}

void MbmImage::ExpandBits()
{
    if (depth != 1)
        return;
    size_t count;
    if (!MbmPixelBufferSize(width, height, 8, &count) || (count > 0 && !pixels))
        return;
    UniqueMalloc<uint8_t> indexes;
    if (!AllocateBuffer(count, indexes))
        return;
    UniqueMalloc<uint8_t> expanded;
    if (palette) {
        // Of the 256 zeroed entries, only the first two (8 bytes) come from the 1-bit palette; the
        // indexes written below are only 0 or 1.
        expanded.reset(static_cast<uint8_t*>(calloc(256, 4)));
        if (!expanded)
            return;
        memcpy(expanded.get(), palette.get(), 8);
    }
    // Without a palette a set bit becomes the far end of the default ramp.
    const uint8_t one = palette ? 1 : 255;
    const size_t columns = static_cast<size_t>(width);
    // Source rows are padded to whole bytes, with column 0 in bit 7: a width of 10 takes 2 bytes
    // per row.
    const size_t rowBytes = (columns + 7) / 8;
    uint8_t* out = indexes.get();
    // With count 0 the loop never runs, so pixels is not read when it may be null.
    for (size_t y = 0; y < static_cast<size_t>(height) && count > 0; ++y) {
        const uint8_t* row = pixels.get() + y * rowBytes;
        for (size_t x = 0; x < columns; ++x)
            *out++ = (row[x / 8] >> (7 - x % 8)) & 1 ? one : 0;
    }
    depth = 8;
    // Without a palette this leaves palette null, so ExpandIndexed builds the ramp, in which index
    // 255 is the far end.
    palette = std::move(expanded);
    pixels = std::move(indexes);
}

void MbmImage::MakeDefaultPalette(uint32_t colour)
{
    // Only an 8-bit image without a palette gets the ramp; an existing palette is kept.
    if (depth != 8 || palette)
        return;
    UniqueMalloc<uint8_t> block(static_cast<uint8_t*>(malloc(256 * 4)));
    uint8_t* ramp = block.get();
    if (!ramp)
        return;
    const uint8_t red = (colour >> 16) & 0xFF;
    const uint8_t green = (colour >> 8) & 0xFF;
    const uint8_t blue = colour & 0xFF;
    for (unsigned i = 0; i < 256; ++i) {
        // Each entry is a zero byte followed by three channels, the same layout ExpandRgb gives
        // 32-bit pixels.
        ramp[4 * i] = 0;
        ramp[4 * i + 1] = RampChannel(i, red);
        ramp[4 * i + 2] = RampChannel(i, green);
        ramp[4 * i + 3] = RampChannel(i, blue);
    }
    palette = std::move(block);
}

void MbmImage::ExpandIndexed(uint32_t colour)
{
    if (depth != 8)
        return;
    // ToTrueColor passes colour 0, so each channel runs from 255 at index 0 down to 0 at index
    // 255.
    MakeDefaultPalette(colour);
    size_t count, size;
    if (!palette || !MbmPixelBufferSize(width, height, 8, &count) || (count > 0 && !pixels)
        || !MbmPixelBufferSize(width, height, 32, &size))
        return;
    UniqueMalloc<uint8_t> expanded;
    if (!AllocateBuffer(size, expanded))
        return;
    const uint8_t* indexes = pixels.get();
    // Each index byte picks its own 4-byte palette entry.
    for (size_t i = 0; i < count; ++i)
        memcpy(expanded.get() + 4 * i, palette.get() + 4 * size_t(indexes[i]), 4);
    depth = 32;
    // The palette is dropped because each 32-bit pixel now carries its colour itself.
    palette.reset();
    pixels = std::move(expanded);
}

void MbmImage::ExpandRgb()
{
    if (depth != 24)
        return;
    size_t count, size;
    if (!MbmPixelBufferSize(width, height, 8, &count) || !MbmPixelBufferSize(width, height, 32, &size)
        || (count > 0 && !pixels))
        return;
    UniqueMalloc<uint8_t> expanded;
    if (!AllocateBuffer(size, expanded))
        return;
    uint8_t* out = expanded.get();
    const uint8_t* rgb = pixels.get();
    for (size_t i = 0; i < count; ++i) {
        out[4 * i] = 0;
        memcpy(out + 4 * i + 1, rgb + 3 * i, 3);
    }
    depth = 32;
    pixels = std::move(expanded);
}
