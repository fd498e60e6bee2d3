// Fuzz target: Decode on arbitrary bytes, then the conversions the menu item uses. Built with
// libFuzzer when clang is there, and with the small driver in MbmFuzzDriver.cpp otherwise;
// both under AddressSanitizer and UndefinedBehaviorSanitizer, which report the faults.
// Broken invariants abort too.
#include <cstdint>
#include <cstdlib>

#include "MbmImage.h"
#include "PackedDib.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        abort();
}

bool IsEmpty(const MbmImage& image)
{
    return image.width == 0 && image.height == 0 && image.depth == 0 && !image.palette && !image.pixels;
}

// Reads every byte of the pixel buffer, so that a buffer shorter than the image's size
// shows up under AddressSanitizer.
unsigned TouchPixels(const MbmImage& image, int depth)
{
    size_t size = 0;
    Require(MbmPixelBufferSize(image.width, image.height, depth, &size));
    Require(size == 0 || image.pixels);
    unsigned sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum += image.pixels[i];
    return sum;
}

void BuildAndFree(const MbmImage& image, uint32_t background, bool premultiply)
{
    uint8_t* dib = BuildPackedDib(image, background, premultiply);
    Require(dib != nullptr);
    free(dib);
}

volatile unsigned g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A record that held an image before: results -1 and 1 must leave it as it was.
    static const uint8_t earlier[] = {'M', 'B', 1, 0, 0, 0, 1, 0, 0, 0, 4, 0, 7, 8, 9};
    MbmImage image;
    Require(image.Decode(earlier, sizeof earlier) == kMbmDecoded);

    const int result = image.Decode(data, size);
    switch (result) {
    case kMbmDecoded:
        break;
    case kMbmBadMagic:
        Require(image.width == 1 && image.depth == 24 && image.pixels[2] == 9);
        return 0;
    case kMbmNegativeSize:
    case kMbmBadKind:
    case kMbmBadCompression:
    case kMbmNoMemory:
    case kMbmInconsistent:
        Require(IsEmpty(image));
        return 0;
    default:
        abort();
    }

    const int depth = image.depth;
    Require(depth == 1 || depth == 8 || depth == 24 || depth == 32);
    Require(image.width >= 0 && image.height >= 0);
    g_sink = TouchPixels(image, depth);
    // The packed DIB at the decoded depth (colour tables, blending) and after conversion.
    BuildAndFree(image, 0x00336699, false);
    image.ToTrueColor();
    Require(image.depth == 32 && !image.palette);
    g_sink = TouchPixels(image, 32);
    BuildAndFree(image, 0, true);
    return 0;
}
