// The product's own GUIDs, each written once. The registry script receives them as %CLSID%
// and %LIBID%, the type-library writer builds them into the library, and the tools and tests
// that create the handler take them from here.
#pragma once
#include <windows.h>

// The context-menu handler class, EraseContextMenu.
constexpr CLSID kEraseContextMenuClassId = {
    0x5E0B29A5, 0x7C1D, 0x4E62, {0x8F, 0x3A, 0xD4, 0x1B, 0x6C, 0x9E, 0x2F, 0x70}};

// The type library ERASELib that describes the class.
constexpr GUID kEraseTypeLibraryId = {
    0x5E0B29A4, 0x7C1D, 0x4E62, {0x8F, 0x3A, 0xD4, 0x1B, 0x6C, 0x9E, 0x2F, 0x70}};
