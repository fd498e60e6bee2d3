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
int DecodeBitRuns(ByteReader& in, uint8_t* pixels, size_t count, size_t width, size_t rowBytes)
{
    size_t done = 0;
    size_t row = 0;
    size_t column = 0;
    while (done < count) {
        uint8_t b;
        if (!in.Byte(&b))
            return kMbmInconsistent;
        size_t run = (b >> 1) + 1u;
        if (b & 1) {
            if (run > count - done)
                return kMbmInconsistent;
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
    return 0;
}

// The 8-bit run forms 1 to 4.
int DecodeIndexRuns(ByteReader& in, uint8_t* pixels, size_t count, int compression)
{
    size_t done = 0;
    while (done < count) {
        uint8_t b;
        if (!in.Byte(&b))
            return kMbmInconsistent;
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
            return kMbmInconsistent;
        memset(pixels + done, value, run);
        done += run;
    }
    return 0;
}

// Groups of a count byte and one pixel: count + 1 pixels (24- and 32-bit compression 1).
int DecodePixelRuns(ByteReader& in, uint8_t* pixels, size_t count, size_t pixelSize)
{
    size_t done = 0;
    while (done < count) {
        const uint8_t* group;
        if (!in.Take(1 + pixelSize, &group))
            return kMbmInconsistent;
        size_t run = group[0] + 1u;
        if (run > count - done)
            return kMbmInconsistent;
        FillPixels(pixels + done * pixelSize, group + 1, pixelSize, run);
        done += run;
    }
    return 0;
}

// 32-bit compression 2: 4-byte units, each one pixel unless it starts with 0xFF and a
// nonzero byte, which makes it a run.
int DecodeUnits32(ByteReader& in, uint8_t* pixels, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const uint8_t* u;
        if (!in.Take(4, &u))
            return kMbmInconsistent;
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
                return kMbmInconsistent;
            pixel[0] = u[2];
            pixel[1] = u[3];
            pixel[2] = rest[0];
            pixel[3] = rest[1];
        } else {
            run = (u[3] + 1u) * 256u + u[2];
            if (!in.Take(4, &rest))
                return kMbmInconsistent;
            memcpy(pixel, rest, 4);
        }
        if (run > count - done)
            return kMbmInconsistent;
        FillPixels(pixels + done * 4, pixel, 4, run);
        done += run;
    }
    return 0;
}

// The fill map of the colour scatter, kept as "next unfilled position" links so that a
// skip over many filled pixels costs about as much as a skip over one. next[i] == i means
// position i is unfilled; position count is a sentinel that is never filled.
class FillMap {
public:
    bool Allocate(size_t count)
    {
        m_next = static_cast<uint32_t*>(malloc((count + 1) * sizeof(uint32_t)));
        if (!m_next)
            return false;
        for (size_t i = 0; i <= count; ++i)
            m_next[i] = static_cast<uint32_t>(i);
        return true;
    }
    ~FillMap() { free(m_next); }

    // The first unfilled position at or after i (count when there is none).
    size_t FirstUnfilledFrom(size_t i)
    {
        while (m_next[i] != i) {
            m_next[i] = m_next[m_next[i]];
            i = m_next[i];
        }
        return i;
    }
    void Fill(size_t i) { m_next[i] = static_cast<uint32_t>(i + 1); }

private:
    uint32_t* m_next = nullptr;
};

int DecodeScatter(ByteReader& in, uint8_t* pixels, size_t count, size_t colourSize)
{
    FillMap map;
    if (!map.Allocate(count))
        return kMbmNoMemory;
    const uint8_t* colour;
    size_t p = 0;
    for (;;) {
        p = map.FirstUnfilledFrom(p);
        if (p == count)
            return 0;
        uint8_t b;
        if (!in.Byte(&b))
            return kMbmInconsistent;
        if (b > 0) {
            // A literal group: b colours for the next b unfilled positions.
            for (unsigned i = 0; i < b; ++i) {
                p = map.FirstUnfilledFrom(p);
                if (p == count)
                    return 0;
                if (!in.Take(colourSize, &colour))
                    return kMbmInconsistent;
                memcpy(pixels + p * colourSize, colour, colourSize);
                map.Fill(p);
                ++p;
            }
            continue;
        }
        // A colour record: the colour for p, then later pixels of the same colour by their
        // distance in unfilled positions.
        if (!in.Take(colourSize, &colour))
            return kMbmInconsistent;
        memcpy(pixels + p * colourSize, colour, colourSize);
        map.Fill(p);
        size_t q = p;
        for (;;) {
            uint8_t code;
            if (!in.Byte(&code))
                return kMbmInconsistent;
            if (code == 0)
                break;
            if (code < 0xFF) {
                for (unsigned k = 0; k < code; ++k) {
                    q = map.FirstUnfilledFrom(q + 1);
                    if (q == count)
                        return kMbmInconsistent;
                }
                memcpy(pixels + q * colourSize, colour, colourSize);
                map.Fill(q);
                continue;
            }
            uint8_t d;
            if (!in.Byte(&d))
                return kMbmInconsistent;
            size_t run = d + 2u;
            if (d >= 0x80) {
                uint8_t e;
                if (!in.Byte(&e))
                    return kMbmInconsistent;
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

MbmImage::~MbmImage()
{
    Reset();
}

void MbmImage::Reset()
{
    free(palette);
    free(pixels);
    palette = nullptr;
    pixels = nullptr;
    width = height = depth = 0;
}

int MbmImage::Decode(const uint8_t* data, size_t size)
{
    if (!data)
        return kMbmNoData;
    if (size >= 2 && (data[0] != 0x4D || data[1] != 0x42))
        return kMbmBadMagic;
    Reset();
    // Too short for the magic, the size or the kind: the data ends early.
    if (size < 10)
        return kMbmInconsistent;
    width = ReadInt32(data + 2);
    height = ReadInt32(data + 6);
    if (width < 0 || height < 0) {
        width = height = 0;
        return kMbmNegativeSize;
    }
    if (size < kHeaderSize) {
        Reset();
        return kMbmInconsistent;
    }
    int kind = data[10];
    int compression = data[11];
    if (kind > 5) {
        width = height = 0;
        return kMbmBadKind;
    }
    depth = DepthOfKind(kind);
    int result = DecodeBody(data + kHeaderSize, size - kHeaderSize, kind, compression);
    if (result != 0)
        Reset();
    return result;
}

int MbmImage::DecodeBody(const uint8_t* body, size_t size, int kind, int compression)
{
    if (!CompressionAllowed(kind, compression))
        return kMbmBadCompression;

    size_t pixelBytes;
    if (!MbmPixelBufferSize(width, height, depth, &pixelBytes))
        return kMbmNoMemory;
    if (compression == 0) {
        // Raw data says exactly how long it is: make sure it is all there before
        // allocating anything for it.
        size_t needed = RawPalettePart(kind);
        if (size < needed || size - needed < pixelBytes)
            return kMbmInconsistent;
    } else if (uint64_t(width) * uint64_t(height) > kMbmMaxCompressedPixels) {
        return kMbmNoMemory;
    }

    ByteReader in(body, size);
    const uint8_t* bytes;
    if (kind == 0) {
        if (!in.Take(2 * kEntrySize, &bytes))
            return kMbmInconsistent;
        palette = static_cast<uint8_t*>(malloc(2 * kEntrySize));
        if (!palette)
            return kMbmNoMemory;
        memcpy(palette, bytes, 2 * kEntrySize);
    } else if (kind == 2) {
        palette = static_cast<uint8_t*>(malloc(kFullPaletteSize));
        if (!palette)
            return kMbmNoMemory;
    }

    if (pixelBytes > 0) {
        // Raw pixels are copied over the whole buffer; every other form relies on a clear one.
        pixels = static_cast<uint8_t*>(compression == 0 ? malloc(pixelBytes) : calloc(pixelBytes, 1));
        if (!pixels)
            return kMbmNoMemory;
    }

    if (kind == 2) {
        if (compression == 0) {
            if (!in.Take(kFullPaletteSize, &bytes))
                return kMbmInconsistent;
            memcpy(palette, bytes, kFullPaletteSize);
        } else {
            memset(palette, 0, kFullPaletteSize);
            if (!in.Take(2, &bytes))
                return kMbmInconsistent;
            size_t entries = bytes[0] | bytes[1] << 8;
            if (entries == 0 || entries > 256)
                return kMbmInconsistent;
            if (!in.Take(entries * kEntrySize, &bytes))
                return kMbmInconsistent;
            memcpy(palette, bytes, entries * kEntrySize);
        }
    } else if (kind == 3 && compression == 0) {
        if (!in.Take(kFullPaletteSize, &bytes))
            return kMbmInconsistent;
    }

    if (compression == 0) {
        if (!in.Take(pixelBytes, &bytes))
            return kMbmInconsistent;
        if (pixelBytes > 0)
            memcpy(pixels, bytes, pixelBytes);
        return 0;
    }
    // Within the cap, so the pixel count fits in size_t and in the fill map's links.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    switch (depth) {
    case 1:
        return DecodeBitRuns(in, pixels, count, static_cast<size_t>(width), (static_cast<size_t>(width) + 7) / 8);
    case 8:
        return DecodeIndexRuns(in, pixels, count, compression);
    case 24:
        return compression == 1 ? DecodePixelRuns(in, pixels, count, 3) : DecodeScatter(in, pixels, count, 3);
    default:
        if (compression == 1)
            return DecodePixelRuns(in, pixels, count, 4);
        return compression == 2 ? DecodeUnits32(in, pixels, count) : DecodeScatter(in, pixels, count, 4);
    }
}
