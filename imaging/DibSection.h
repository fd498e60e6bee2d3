// A GDI DIB section made from a decoded image; the caller deletes it with DeleteObject.
#pragma once
#include <windows.h>

#include "MbmImage.h"

// Null when no bitmap can be made (for example, the image is empty).
HBITMAP CreateDibSectionFromImage(const MbmImage& image, COLORREF background, bool premultiply);
