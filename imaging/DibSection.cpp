// The platform's bitmap of a decoded image: a DIB section filled from the packed DIB, with a
// logical palette realised while it is made (it matters only on palette displays).
#include "DibSection.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "Owners.h"

static_assert(sizeof(BITMAPINFOHEADER) == sizeof(DibInfoHeader), "header layout");
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == offsetof(DibInfoHeader, bitCount), "header layout");
static_assert(offsetof(BITMAPINFOHEADER, biClrUsed) == offsetof(DibInfoHeader, clrUsed), "header layout");

namespace {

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
    const UniqueMalloc<LOGPALETTE> block(
        static_cast<LOGPALETTE*>(malloc(offsetof(LOGPALETTE, palPalEntry) + entries * sizeof(PALETTEENTRY))));
    LOGPALETTE* logical = block.get();
    if (!logical)
        return nullptr;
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
    const UniqueMalloc<uint8_t> packed = BuildPackedDib(image, background, premultiply);
    if (!packed)
        return nullptr;
    const BITMAPINFOHEADER& header = *reinterpret_cast<const BITMAPINFOHEADER*>(packed.get());
    const uint8_t* table = packed.get() + kDibHeaderSize;

    UniquePalette palette;
    if (unsigned entries = PaletteEntries(header))
        palette.reset(CreatePaletteFromTable(table, entries));

    const UniqueScreenDc dc(GetDC(nullptr));
    // The palette is realised in the screen's context while the bitmap is made; the one it
    // replaced goes back afterwards.
    HPALETTE previous = nullptr;
    if (dc && palette) {
        previous = SelectPalette(dc.get(), palette.get(), FALSE);
        RealizePalette(dc.get());
    }
    const ScopeExit restorePalette([&] {
        if (previous)
            SelectPalette(dc.get(), previous, FALSE);
    });
    void* bits = nullptr;
    UniqueBitmap bitmap(CreateDIBSection(dc.get(), reinterpret_cast<const BITMAPINFO*>(packed.get()), DIB_RGB_COLORS,
                                         &bits, nullptr, 0));
    // A bitmap whose pixels cannot be written would show garbage: no bitmap instead.
    if (!bits)
        bitmap.reset();
    if (bitmap) {
        const size_t tableSize = DibColourTableSize(image.depth);
        memcpy(bits, table + tableSize, PackedDibSize(image) - kDibHeaderSize - tableSize);
    }
    return bitmap.release();
}
