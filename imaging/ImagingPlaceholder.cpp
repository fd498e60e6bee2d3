// Placeholder until the decoder and the conversions are in: nothing decodes.
#include "DibSection.h"
#include "MbmImage.h"

int MbmImage::Decode(const uint8_t*, size_t)
{
    return -1;
}

void MbmImage::ToTrueColor() {}

void MbmImage::Reset()
{
    width = height = 0;
}

HBITMAP CreateDibSectionFromImage(const MbmImage&, COLORREF, bool)
{
    return NULL;
}
