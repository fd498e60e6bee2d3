// The platform's bitmap of a decoded image: a DIB section filled from the packed DIB, with a
// logical palette realised while it is made (it matters only on palette displays).
#include "DibSection.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

static_assert(sizeof(BITMAPINFOHEADER) == sizeof(DibInfoHeader), "header layout");
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == offsetof(DibInfoHeader, bitCount), "header layout");
static_assert(offsetof(BITMAPINFOHEADER, biClrUsed) == offsetof(DibInfoHeader, clrUsed), "header layout");

namespace {

class MallocBuffer {
public:
    explicit MallocBuffer(void* p) : m_p(static_cast<uint8_t*>(p)) {}
    ~MallocBuffer() { free(m_p); }
    MallocBuffer(const MallocBuffer&) = delete;
    MallocBuffer& operator=(const MallocBuffer&) = delete;
    uint8_t* get() const { return m_p; }

private:
    uint8_t* m_p;
};

class PaletteHandle {
public:
    ~PaletteHandle()
    {
        if (m_palette)
            DeleteObject(m_palette);
    }
    HPALETTE get() const { return m_palette; }
    void reset(HPALETTE palette) { m_palette = palette; }

private:
    HPALETTE m_palette = NULL;
};

class ScreenDc {
public:
    ScreenDc() : m_dc(GetDC(NULL)) {}
    ~ScreenDc()
    {
        if (m_dc)
            ReleaseDC(NULL, m_dc);
    }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    HDC get() const { return m_dc; }

private:
    HDC m_dc;
};

// Selects a palette into a device context and puts the one it replaced back at the end.
class PaletteSelection {
public:
    PaletteSelection(HDC dc, HPALETTE palette) : m_dc(dc)
    {
        if (dc && palette) {
            m_previous = SelectPalette(dc, palette, FALSE);
            RealizePalette(dc);
        }
    }
    ~PaletteSelection()
    {
        if (m_previous)
            SelectPalette(m_dc, m_previous, FALSE);
    }
    PaletteSelection(const PaletteSelection&) = delete;
    PaletteSelection& operator=(const PaletteSelection&) = delete;

private:
    HDC m_dc;
    HPALETTE m_previous = NULL;
};

unsigned PaletteEntries(const BITMAPINFOHEADER& header)
{
    if (header.biClrUsed != 0)
        return header.biClrUsed;
    switch (header.biBitCount) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

// A logical palette of the colour table's entries (blue, green, red, 0), or null.
HPALETTE CreatePaletteFromTable(const uint8_t* table, unsigned entries)
{
    MallocBuffer buffer(malloc(offsetof(LOGPALETTE, palPalEntry) + entries * sizeof(PALETTEENTRY)));
    LOGPALETTE* logical = reinterpret_cast<LOGPALETTE*>(buffer.get());
    if (!logical)
        return NULL;
    logical->palVersion = 0x300;
    logical->palNumEntries = static_cast<WORD>(entries);
    for (unsigned i = 0; i < entries; ++i) {
        PALETTEENTRY& entry = logical->palPalEntry[i];
        entry.peRed = table[4 * i + 2];
        entry.peGreen = table[4 * i + 1];
        entry.peBlue = table[4 * i];
        entry.peFlags = 0;
    }
    return CreatePalette(logical);
}

}  // namespace

HBITMAP CreateDibSectionFromImage(const MbmImage& image, COLORREF background, bool premultiply)
{
    MallocBuffer packed(BuildPackedDib(image, background, premultiply));
    if (!packed.get())
        return NULL;
    const BITMAPINFOHEADER& header = *reinterpret_cast<const BITMAPINFOHEADER*>(packed.get());
    const uint8_t* table = packed.get() + kDibHeaderSize;

    PaletteHandle palette;
    if (unsigned entries = PaletteEntries(header))
        palette.reset(CreatePaletteFromTable(table, entries));

    ScreenDc dc;
    PaletteSelection selection(dc.get(), palette.get());
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc.get(), reinterpret_cast<const BITMAPINFO*>(packed.get()), DIB_RGB_COLORS,
        &bits, NULL, 0);
    if (bitmap && !bits) {
        // A bitmap whose pixels cannot be written would show garbage: no bitmap instead.
        DeleteObject(bitmap);
        bitmap = NULL;
    }
    if (bitmap) {
        const size_t tableSize = DibColourTableSize(image.depth);
        memcpy(bits, table + tableSize, PackedDibSize(image) - kDibHeaderSize - tableSize);
    }
    return bitmap;
}
