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
    return image.width == 0 && image.height == 0 && image.depth == 0 && !image.palette.get() && !image.pixels.get();
}

// Reads every byte of the pixel buffer, so that a buffer shorter than the image's size
// shows up under AddressSanitizer.
unsigned TouchPixels(const MbmImage& image, int depth)
{
    size_t size = 0;
    Require(MbmPixelBufferSize(image.width, image.height, depth, &size));
    Require(size == 0 || image.pixels.get());
    unsigned sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum += image.pixels.get()[i];
    return sum;
}

void Build(const MbmImage& image, uint32_t background, bool premultiply)
{
    Require(static_cast<bool>(BuildPackedDib(image, background, premultiply)));
}

volatile unsigned g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A record that held an image before: NoData and BadMagic must leave it as it was.
    static const uint8_t earlier[] = {'M', 'B', 1, 0, 0, 0, 1, 0, 0, 0, 4, 0, 7, 8, 9};
    MbmImage image;
    Require(image.Decode(earlier, sizeof earlier) == MbmResult::Decoded);

    const MbmResult result = image.Decode(data, size);
    switch (result) {
    case MbmResult::Decoded:
        break;
    case MbmResult::BadMagic:
        Require(image.width == 1 && image.depth == 24 && image.pixels.get()[2] == 9);
        return 0;
    case MbmResult::NegativeSize:
    case MbmResult::BadKind:
    case MbmResult::BadCompression:
    case MbmResult::NoMemory:
    case MbmResult::Inconsistent:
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
    Build(image, 0x00336699, false);
    image.ToTrueColor();
    Require(image.depth == 32 && !image.palette.get());
    g_sink = TouchPixels(image, 32);
    Build(image, 0, true);
    return 0;
}
