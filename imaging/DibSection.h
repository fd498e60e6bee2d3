// A GDI DIB section made from a decoded image; the caller deletes it with DeleteObject.
#pragma once
#include <windows.h>

#include "MbmImage.h"
#include "PackedDib.h"

// The image (not changed) as a bitmap of its width, height and depth: at depth 32 with
// premultiply the pixels are blue, green, red and premultiplied alpha, rows bottom-up.
// Null when no bitmap can be made (for example, the image is empty).
HBITMAP CreateDibSectionFromImage(const MbmImage& image, COLORREF background, bool premultiply);
