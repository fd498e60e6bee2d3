// Byte-level helpers for the imaging tests: hand-written images and random pictures.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "MbmEncoder.h"
#include "MbmImage.h"

using Bytes = std::vector<uint8_t>;

// A failed expectation shows the result's number rather than its bytes.
inline void PrintTo(MbmResult result, std::ostream* out)
{
    *out << "MbmResult " << static_cast<int>(result);
}

inline void Append(Bytes& out, std::initializer_list<uint8_t> bytes)
{
    out.insert(out.end(), bytes);
}

// An image's 12-byte header followed by body.
inline Bytes Mbm(int32_t width, int32_t height, uint8_t kind, uint8_t compression, const Bytes& body = {})
{
    Bytes out = {'M', 'B'};
    for (uint32_t v : {static_cast<uint32_t>(width), static_cast<uint32_t>(height)})
        Append(out, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    Append(out, {kind, compression});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Decodes from a heap copy of exactly the data's size, so that AddressSanitizer reports any
// read past the end.
inline MbmResult DecodeExact(MbmImage& image, const Bytes& data)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[data.size() ? data.size() : 1]);
    if (!data.empty())
        memcpy(copy.get(), data.data(), data.size());
    return image.Decode(copy.get(), data.size());
}

inline Bytes PixelsOf(const MbmImage& image, size_t size)
{
    return image.pixels.get() ? Bytes(image.pixels.get(), image.pixels.get() + size) : Bytes();
}

// Restrictions of a stream form on single pixels: the ones that only runs can carry.
inline bool OnlyInRuns(int depth, int compression, const uint8_t* pixel)
{
    if (depth == 8)
        return (compression == 2 && pixel[0] == 0xFF) || (compression == 3 && pixel[0] >= 0x80)
            || (compression == 4 && pixel[0] >= 0xFE);
    return depth == 32 && compression == 2 && pixel[0] == 0xFF && pixel[1] != 0;
}

// A random picture for the kind and compression: runs of random lengths (some long) of
// colours from a small set, with a sprinkling of single pixels, so that every run form and
// the colour scatter's records, skips and literals all occur. Pixels that the form can only
// carry in runs come in runs of 4 or more; 1-bit padding stays clear.
inline MbmPicture RandomPicture(std::mt19937& rng, int kind, int compression, int32_t width, int32_t height)
{
    MbmPicture picture;
    picture.width = width;
    picture.height = height;
    picture.depth = MbmDepthOfKind(kind);
    auto byte = [&] { return static_cast<uint8_t>(rng()); };
    if (kind == 0)
        for (int i = 0; i < 8; ++i)
            picture.palette.push_back(byte());
    if (kind == 2) {
        size_t entries = 1 + rng() % 256;
        for (size_t i = 0; i < entries * 4; ++i)
            picture.palette.push_back(byte());
    }
    const size_t count = size_t(width) * height;
    if (picture.depth == 1) {
        const size_t rowBytes = (size_t(width) + 7) / 8;
        picture.pixels.assign(rowBytes * height, 0);
        bool bit = rng() & 1;
        for (size_t i = 0; i < count;) {
            size_t run = 1 + (rng() % 4 == 0 ? rng() % 300 : rng() % 6);
            for (size_t k = 0; k < run && i < count; ++k, ++i)
                if (bit)
                    picture.pixels[(i / width) * rowBytes + (i % width) / 8] |= uint8_t(0x80 >> (i % width % 8));
            bit = !bit;
        }
        return picture;
    }
    const size_t s = picture.depth / 8;
    std::vector<Bytes> colours(1 + rng() % 6);
    for (Bytes& c : colours) {
        for (size_t k = 0; k < s; ++k)
            c.push_back(byte());
        if (rng() % 3 == 0) {  // make sure the restricted values turn up
            c[0] = 0xFF;
            if (s == 4)
                c[1] = 1 + byte() % 255;
        }
    }
    std::vector<Bytes> sequence;
    while (sequence.size() < count) {
        Bytes colour = colours[rng() % colours.size()];
        if (rng() % 5 == 0)
            for (uint8_t& b : colour)
                b = byte();
        size_t run = rng() % 8 == 0 ? 1 + rng() % 700 : 1 + rng() % 5;
        if (OnlyInRuns(picture.depth, compression, colour.data()) && run < 4)
            run = 4;
        sequence.insert(sequence.end(), run, colour);
    }
    sequence.resize(count);
    // A restricted run cut short by the end of the image becomes colour 0.
    size_t i = count;
    while (i > 0 && OnlyInRuns(picture.depth, compression, sequence[i - 1].data())) {
        size_t start = i;
        while (start > 0 && sequence[start - 1] == sequence[i - 1])
            --start;
        if (i - start < 4)
            for (size_t k = start; k < i; ++k)
                sequence[k].assign(s, 0);
        break;
    }
    for (const Bytes& c : sequence)
        picture.pixels.insert(picture.pixels.end(), c.begin(), c.end());
    return picture;
}
