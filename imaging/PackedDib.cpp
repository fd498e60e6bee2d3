// The packed DIB of a decoded image: header, colour table and bottom-up padded rows.
#include "PackedDib.h"

#include <cstdlib>
#include <cstring>

namespace {

struct Rgb {
    uint8_t red, green, blue;
};

// Takes a COLORREF (0x00BBGGRR), so red is the low byte: 0x00FF8000 gives red 0x00, green 0x80,
// blue 0xFF.
Rgb ChannelsOf(uint32_t colorref)
{
    return {static_cast<uint8_t>(colorref & 0xFF), static_cast<uint8_t>((colorref >> 8) & 0xFF),
        static_cast<uint8_t>((colorref >> 16) & 0xFF)};
}

// Transparency 0 keeps the channel and 255 gives the background; background 255, channel 0 and
// transparency 51 give (255*51 + 0*204)/255 = 51.
uint8_t Blend(uint8_t background, uint8_t channel, unsigned transparency)
{
    return static_cast<uint8_t>((background * transparency + channel * (255u - transparency)) / 255u);
}

// Turns a colour entry or pixel (transparency, red, green, blue) in place into the blue,
// green, red, 0 of a colour table entry, blending it with the background when it is not
// opaque.
void BlendAndReverse(uint8_t* entry, Rgb background)
{
    unsigned t = entry[0];
    uint8_t red = entry[1], green = entry[2], blue = entry[3];
    // Transparency 0 means opaque, so blending is skipped and the channels are only reordered.
    if (t > 0) {
        red = Blend(background.red, red, t);
        green = Blend(background.green, green, t);
        blue = Blend(background.blue, blue, t);
    }
    entry[0] = blue;
    entry[1] = green;
    entry[2] = red;
    entry[3] = 0;
}

// Turns transparency into alpha (255 - t) and scales each channel by it, so t = 0 leaves the
// channels as they are and t = 255 gives all zeros; the result is blue, green, red, alpha.
void PremultiplyAndReverse(uint8_t* pixel)
{
    unsigned alpha = 255u - pixel[0];
    uint8_t red = static_cast<uint8_t>(pixel[1] * alpha / 255u);
    uint8_t green = static_cast<uint8_t>(pixel[2] * alpha / 255u);
    uint8_t blue = static_cast<uint8_t>(pixel[3] * alpha / 255u);
    pixel[0] = blue;
    pixel[1] = green;
    pixel[2] = red;
    pixel[3] = static_cast<uint8_t>(alpha);
}

// Bytes of image data in one row (before padding).
uint64_t RowBytes(const MbmImage& image)
{
    // At depth 1 a partial byte still counts: width 10 gives 10/8 = 1, plus 1, so 2 bytes. At
    // depth 24, width 5 gives 15 bytes.
    uint64_t bytes = uint64_t(image.width) * uint64_t(image.depth) / 8;
    if (image.depth == 1 && image.width % 8 != 0)
        ++bytes;
    return bytes;
}

size_t HeaderPart(int32_t depth)
{
    // Gives 40 + 8 = 48 at depth 1, 40 + 1024 = 1064 at depth 8 and 40 otherwise, the same figures
    // PackedDibSize uses.
    return kDibHeaderSize + DibColourTableSize(depth);
}

void WriteColourTable(const MbmImage& image, uint8_t* table, Rgb background)
{
    const unsigned entries = image.depth == 1 ? 2 : 256;
    // The palette is stored as transparency, red, green, blue per entry; it is copied first and
    // then reordered in place.
    if (image.palette) {
        memcpy(table, image.palette.get(), entries * 4);
        for (unsigned i = 0; i < entries; ++i)
            BlendAndReverse(table + 4 * i, background);
    } else if (image.depth == 1) {
        const uint8_t fixed[8] = {static_cast<uint8_t>(255 - background.blue),
            static_cast<uint8_t>(255 - background.green), static_cast<uint8_t>(255 - background.red), 0,
            background.blue, background.green, background.red, 0};
        memcpy(table, fixed, sizeof fixed);
    } else {
        // The fourth byte of each ramp entry stays 0 from calloc.
        for (unsigned i = 0; i < entries; ++i) {
            table[4 * i] = RampChannel(i, background.blue);
            table[4 * i + 1] = RampChannel(i, background.green);
            table[4 * i + 2] = RampChannel(i, background.red);
        }
    }
}

}  // namespace

size_t DibColourTableSize(int32_t depth)
{
    return depth >= 1 && depth <= 8 ? (size_t(1) << depth) * 4 : 0;
}

size_t PackedDibSize(const MbmImage& image)
{
    if (image.width < 0 || image.height < 0 || image.depth < 0)
        return 0;
    // The header part the layout gives: 48, 1064 or 40 bytes.
    const size_t header = image.depth == 1 ? 48 : image.depth == 8 ? 1064 : 40;
    // Rows are padded to a multiple of 4 bytes, so 15 row bytes take a stride of 16.
    const uint64_t stride = (RowBytes(image) + 3) & ~uint64_t(3);
    // Makes sure header + stride * height cannot exceed SIZE_MAX before it is computed.
    if (image.height != 0 && stride > (uint64_t(SIZE_MAX) - header) / uint64_t(image.height))
        return 0;
    return header + static_cast<size_t>(stride * uint64_t(image.height));
}

UniqueMalloc<uint8_t> BuildPackedDib(const MbmImage& image, uint32_t background, bool premultiply)
{
    const int32_t depth = image.depth;
    if (depth != 1 && depth != 8 && depth != 24 && depth != 32)
        return {};
    const size_t size = PackedDibSize(image);
    size_t imageBytes;
    if (size == 0 || !MbmPixelBufferSize(image.width, image.height, depth, &imageBytes)
        || (imageBytes > 0 && !image.pixels))
        return {};
    // Zero-filling leaves the unset header fields and the row padding at 0.
    UniqueMalloc<uint8_t> block(static_cast<uint8_t*>(calloc(size, 1)));
    uint8_t* dib = block.get();
    if (!dib)
        return {};

    DibInfoHeader header = {};
    header.size = kDibHeaderSize;
    header.width = image.width;
    header.height = image.height;  // positive: rows are stored bottom-up
    header.planes = 1;
    header.bitCount = static_cast<uint16_t>(depth);
    memcpy(dib, &header, sizeof header);

    const Rgb bg = ChannelsOf(background);
    if (depth <= 8)
        WriteColourTable(image, dib + kDibHeaderSize, bg);

    // Within PackedDibSize, which fitted, so these fit in size_t.
    const size_t rowBytes = static_cast<size_t>(RowBytes(image));
    const size_t stride = (rowBytes + 3) & ~size_t(3);
    const size_t rows = static_cast<size_t>(image.height);
    uint8_t* area = dib + HeaderPart(depth);
    // Source row y, counted from the top, lands at row rows-1-y, so the first row ends up last.
    // Width 0 gives rowBytes 0 and skips the copy.
    for (size_t y = 0; y < rows && rowBytes > 0; ++y) {
        uint8_t* out = area + (rows - 1 - y) * stride;
        memcpy(out, image.pixels.get() + y * rowBytes, rowBytes);
        if (depth == 24) {
            // Swaps the first and third byte of each pixel, giving the blue, green, red order a
            // DIB expects.
            for (size_t x = 0; x < rowBytes; x += 3) {
                uint8_t red = out[x];
                out[x] = out[x + 2];
                out[x + 2] = red;
            }
        } else if (depth == 32) {
            for (size_t x = 0; x < rowBytes; x += 4) {
                if (premultiply)
                    PremultiplyAndReverse(out + x);
                else
                    BlendAndReverse(out + x, bg);
            }
        }
    }
    return block;
}
