// The mbm decoder. The bytes come from a resource and are treated as untrusted: every read
// is bounded by the size given, every write by the image, and every size is computed so that
// it cannot overflow on 32-bit builds.
#include "MbmImage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kHeaderSize = 12;
constexpr size_t kEntrySize = 4;
constexpr size_t kFullPaletteSize = 256 * kEntrySize;

// Sequential reads that fail instead of passing the end of the data.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : m_next(data), m_end(data + size) {}

    size_t Remaining() const { return static_cast<size_t>(m_end - m_next); }

    bool Byte(uint8_t* value)
    {
        if (m_next == m_end)
            return false;
        *value = *m_next++;
        return true;
    }

    // Points bytes at the next count bytes and moves past them.
    bool Take(size_t count, const uint8_t** bytes)
    {
        if (Remaining() < count)
            return false;
        *bytes = m_next;
        m_next += count;
        return true;
    }

private:
    const uint8_t* m_next;
    const uint8_t* m_end;
};

int32_t ReadInt32(const uint8_t* p)
{
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return static_cast<int32_t>(v);
}

int DepthOfKind(int kind)
{
    static const int depths[] = {1, 1, 8, 8, 24, 32};
    return depths[kind];
}

bool CompressionAllowed(int kind, int compression)
{
    static const int highest[] = {1, 1, 4, 1, 2, 3};
    return compression <= highest[kind];
}

// Size of the palette part that stands before the pixels of a raw stream.
size_t RawPalettePart(int kind)
{
    switch (kind) {
    case 0:
        return 2 * kEntrySize;
    case 2:
    case 3:
        return kFullPaletteSize;
    default:
        return 0;
    }
}

void FillPixels(uint8_t* dest, const uint8_t* pixel, size_t pixelSize, size_t count)
{
    if (pixelSize == 1) {
        memset(dest, pixel[0], count);
        return;
    }
    for (size_t i = 0; i < count; ++i, dest += pixelSize)
        memcpy(dest, pixel, pixelSize);
}

// Bit runs: bit 0 of each byte is the value, bits 7..1 the length minus 1. The buffer is
// clear already, so only runs of ones are written; a run of zeros that reaches the end
// ends the image.
MbmResult DecodeBitRuns(ByteReader& in, uint8_t* pixels, size_t count, size_t width, size_t rowBytes)
{
    size_t done = 0;
    size_t row = 0;
    size_t column = 0;
    while (done < count) {
        uint8_t b;
        if (!in.Byte(&b))
            return MbmResult::Inconsistent;
        size_t run = (b >> 1) + 1u;
        if (b & 1) {
            if (run > count - done)
                return MbmResult::Inconsistent;
            for (size_t i = 0; i < run; ++i) {
                pixels[row * rowBytes + column / 8] |= static_cast<uint8_t>(0x80u >> (column % 8));
                if (++column == width) {
                    column = 0;
                    ++row;
                }
            }
        } else {
            if (run >= count - done)
                break;
            column += run;
            row += column / width;
            column %= width;
        }
        done += run;
    }
    return MbmResult::Decoded;
}

// The 8-bit run forms 1 to 4.
MbmResult DecodeIndexRuns(ByteReader& in, uint8_t* pixels, size_t count, int compression)
{
    size_t done = 0;
    while (done < count) {
        uint8_t b;
        if (!in.Byte(&b))
            return MbmResult::Inconsistent;
        size_t run = 1;
        uint8_t value = b;
        bool ok = true;
        switch (compression) {
        case 1:
            run = b + 1u;
            ok = in.Byte(&value);
            break;
        case 2:
            if (b == 0xFF) {
                uint8_t n = 0;
                ok = in.Byte(&n) && in.Byte(&value);
                run = n + 4u;
            }
            break;
        case 3:
            if (b >= 0x80) {
                run = b - 125u;
                ok = in.Byte(&value);
            }
            break;
        case 4:
            if (b == 0xFF) {
                uint8_t n = 0;
                ok = in.Byte(&n) && in.Byte(&value);
                run = n + 4u;
            } else if (b == 0xFE) {
                const uint8_t* n = nullptr;
                ok = in.Take(2, &n) && in.Byte(&value);
                if (ok)
                    run = (n[0] | n[1] << 8) + 260u;
            }
            break;
        }
        if (!ok || run > count - done)
            return MbmResult::Inconsistent;
        memset(pixels + done, value, run);
        done += run;
    }
    return MbmResult::Decoded;
}

// Groups of a count byte and one pixel: count + 1 pixels (24- and 32-bit compression 1).
MbmResult DecodePixelRuns(ByteReader& in, uint8_t* pixels, size_t count, size_t pixelSize)
{
    size_t done = 0;
    while (done < count) {
        const uint8_t* group;
        if (!in.Take(1 + pixelSize, &group))
            return MbmResult::Inconsistent;
        size_t run = group[0] + 1u;
        if (run > count - done)
            return MbmResult::Inconsistent;
        FillPixels(pixels + done * pixelSize, group + 1, pixelSize, run);
        done += run;
    }
    return MbmResult::Decoded;
}

// 32-bit compression 2: 4-byte units, each one pixel unless it starts with 0xFF and a
// nonzero byte, which makes it a run.
MbmResult DecodeUnits32(ByteReader& in, uint8_t* pixels, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const uint8_t* u;
        if (!in.Take(4, &u))
            return MbmResult::Inconsistent;
        if (u[0] != 0xFF || u[1] == 0) {
            memcpy(pixels + done * 4, u, 4);
            ++done;
            continue;
        }
        uint8_t pixel[4];
        size_t run;
        const uint8_t* rest;
        if (u[1] >= 2) {
            run = u[1];
            if (!in.Take(2, &rest))
                return MbmResult::Inconsistent;
            pixel[0] = u[2];
            pixel[1] = u[3];
            pixel[2] = rest[0];
            pixel[3] = rest[1];
        } else {
            run = (u[3] + 1u) * 256u + u[2];
            if (!in.Take(4, &rest))
                return MbmResult::Inconsistent;
            memcpy(pixel, rest, 4);
        }
        if (run > count - done)
            return MbmResult::Inconsistent;
        FillPixels(pixels + done * 4, pixel, 4, run);
        done += run;
    }
    return MbmResult::Decoded;
}

// The fill map of the colour scatter, kept as "next unfilled position" links so that a
// skip over many filled pixels costs about as much as a skip over one. next[i] == i means
// position i is unfilled; position count is a sentinel that is never filled.
class FillMap {
public:
    bool Allocate(size_t count)
    {
        m_links.reset(static_cast<uint32_t*>(malloc((count + 1) * sizeof(uint32_t))));
        uint32_t* next = m_links.get();
        if (!next)
            return false;
        for (size_t i = 0; i <= count; ++i)
            next[i] = static_cast<uint32_t>(i);
        return true;
    }

    // The first unfilled position at or after i (count when there is none).
    size_t FirstUnfilledFrom(size_t i)
    {
        uint32_t* next = m_links.get();
        while (next[i] != i) {
            next[i] = next[next[i]];
            i = next[i];
        }
        return i;
    }
    void Fill(size_t i) { m_links.get()[i] = static_cast<uint32_t>(i + 1); }

private:
    UniqueMalloc<uint32_t> m_links;  // next[i]: the next unfilled position from i
};

MbmResult DecodeScatter(ByteReader& in, uint8_t* pixels, size_t count, size_t colourSize)
{
    FillMap map;
    if (!map.Allocate(count))
        return MbmResult::NoMemory;
    const uint8_t* colour;
    size_t p = 0;
    for (;;) {
        p = map.FirstUnfilledFrom(p);
        if (p == count)
            return MbmResult::Decoded;
        uint8_t b;
        if (!in.Byte(&b))
            return MbmResult::Inconsistent;
        if (b > 0) {
            // A literal group: b colours for the next b unfilled positions.
            for (unsigned i = 0; i < b; ++i) {
                p = map.FirstUnfilledFrom(p);
                if (p == count)
                    return MbmResult::Decoded;
                if (!in.Take(colourSize, &colour))
                    return MbmResult::Inconsistent;
                memcpy(pixels + p * colourSize, colour, colourSize);
                map.Fill(p);
                ++p;
            }
            continue;
        }
        // A colour record: the colour for p, then later pixels of the same colour by their
        // distance in unfilled positions.
        if (!in.Take(colourSize, &colour))
            return MbmResult::Inconsistent;
        memcpy(pixels + p * colourSize, colour, colourSize);
        map.Fill(p);
        size_t q = p;
        for (;;) {
            uint8_t code;
            if (!in.Byte(&code))
                return MbmResult::Inconsistent;
            if (code == 0)
                break;
            if (code < 0xFF) {
                for (unsigned k = 0; k < code; ++k) {
                    q = map.FirstUnfilledFrom(q + 1);
                    if (q == count)
                        return MbmResult::Inconsistent;
                }
                memcpy(pixels + q * colourSize, colour, colourSize);
                map.Fill(q);
                continue;
            }
            uint8_t d;
            if (!in.Byte(&d))
                return MbmResult::Inconsistent;
            size_t run = d + 2u;
            if (d >= 0x80) {
                uint8_t e;
                if (!in.Byte(&e))
                    return MbmResult::Inconsistent;
                run = (d - 0x80u) * 256u + e + 130u;
            }
            // A run stops early at the end of the image.
            for (size_t i = 0; i < run; ++i) {
                size_t next = map.FirstUnfilledFrom(q + 1);
                if (next == count)
                    break;
                q = next;
                memcpy(pixels + q * colourSize, colour, colourSize);
                map.Fill(q);
            }
        }
        p = p + 1;
    }
}

}  // namespace

bool MbmPixelBufferSize(int32_t width, int32_t height, int32_t depth, size_t* size)
{
    if (width < 0 || height < 0)
        return false;
    uint64_t rowBytes;
    switch (depth) {
    case 1:
        rowBytes = (uint64_t(width) + 7) / 8;
        break;
    case 8:
    case 24:
    case 32:
        rowBytes = uint64_t(width) * uint64_t(depth / 8);
        break;
    default:
        return false;
    }
    if (height != 0 && rowBytes > uint64_t(SIZE_MAX) / uint64_t(height))
        return false;
    *size = static_cast<size_t>(rowBytes * uint64_t(height));
    return true;
}

void MbmImage::Reset()
{
    palette.reset();
    pixels.reset();
    width = height = depth = 0;
}

MbmResult MbmImage::Decode(const uint8_t* data, size_t size)
{
    if (!data)
        return MbmResult::NoData;
    if (size >= 2 && (data[0] != 0x4D || data[1] != 0x42))
        return MbmResult::BadMagic;
    Reset();
    // Too short for the magic, the size or the kind: the data ends early.
    if (size < 10)
        return MbmResult::Inconsistent;
    width = ReadInt32(data + 2);
    height = ReadInt32(data + 6);
    if (width < 0 || height < 0) {
        width = height = 0;
        return MbmResult::NegativeSize;
    }
    if (size < kHeaderSize) {
        Reset();
        return MbmResult::Inconsistent;
    }
    int kind = data[10];
    int compression = data[11];
    if (kind > 5) {
        width = height = 0;
        return MbmResult::BadKind;
    }
    depth = DepthOfKind(kind);
    const MbmResult result = DecodeBody(data + kHeaderSize, size - kHeaderSize, kind, compression);
    if (result != MbmResult::Decoded)
        Reset();
    return result;
}

MbmResult MbmImage::DecodeBody(const uint8_t* body, size_t size, int kind, int compression)
{
    if (!CompressionAllowed(kind, compression))
        return MbmResult::BadCompression;

    size_t pixelBytes;
    if (!MbmPixelBufferSize(width, height, depth, &pixelBytes))
        return MbmResult::NoMemory;
    if (compression == 0) {
        // Raw data says exactly how long it is: make sure it is all there before
        // allocating anything for it.
        size_t needed = RawPalettePart(kind);
        if (size < needed || size - needed < pixelBytes)
            return MbmResult::Inconsistent;
    } else if (uint64_t(width) * uint64_t(height) > kMbmMaxCompressedPixels) {
        return MbmResult::NoMemory;
    }

    ByteReader in(body, size);
    const uint8_t* bytes;
    if (kind == 0) {
        if (!in.Take(2 * kEntrySize, &bytes))
            return MbmResult::Inconsistent;
        palette.reset(static_cast<uint8_t*>(malloc(2 * kEntrySize)));
        if (!palette)
            return MbmResult::NoMemory;
        memcpy(palette.get(), bytes, 2 * kEntrySize);
    } else if (kind == 2) {
        palette.reset(static_cast<uint8_t*>(malloc(kFullPaletteSize)));
        if (!palette)
            return MbmResult::NoMemory;
    }

    if (pixelBytes > 0) {
        // Raw pixels are copied over the whole buffer; every other form relies on a clear one.
        pixels.reset(static_cast<uint8_t*>(compression == 0 ? malloc(pixelBytes) : calloc(pixelBytes, 1)));
        if (!pixels)
            return MbmResult::NoMemory;
    }

    if (kind == 2) {
        if (compression == 0) {
            if (!in.Take(kFullPaletteSize, &bytes))
                return MbmResult::Inconsistent;
            memcpy(palette.get(), bytes, kFullPaletteSize);
        } else {
            memset(palette.get(), 0, kFullPaletteSize);
            if (!in.Take(2, &bytes))
                return MbmResult::Inconsistent;
            size_t entries = bytes[0] | bytes[1] << 8;
            if (entries == 0 || entries > 256)
                return MbmResult::Inconsistent;
            if (!in.Take(entries * kEntrySize, &bytes))
                return MbmResult::Inconsistent;
            memcpy(palette.get(), bytes, entries * kEntrySize);
        }
    } else if (kind == 3 && compression == 0) {
        if (!in.Take(kFullPaletteSize, &bytes))
            return MbmResult::Inconsistent;
    }

    if (compression == 0) {
        if (!in.Take(pixelBytes, &bytes))
            return MbmResult::Inconsistent;
        if (pixelBytes > 0)
            memcpy(pixels.get(), bytes, pixelBytes);
        return MbmResult::Decoded;
    }
    // Within the cap, so the pixel count fits in size_t and in the fill map's links.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    uint8_t* const out = pixels.get();
    switch (depth) {
    case 1:
        return DecodeBitRuns(in, out, count, static_cast<size_t>(width), (static_cast<size_t>(width) + 7) / 8);
    case 8:
        return DecodeIndexRuns(in, out, count, compression);
    case 24:
        return compression == 1 ? DecodePixelRuns(in, out, count, 3) : DecodeScatter(in, out, count, 3);
    default:
        if (compression == 1)
            return DecodePixelRuns(in, out, count, 4);
        return compression == 2 ? DecodeUnits32(in, out, count) : DecodeScatter(in, out, count, 4);
    }
}
