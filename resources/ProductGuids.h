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

// The command of Windows 11's first context menu, EraseExplorerCommand (an IExplorerCommand
// beside the classic handler), declared in the sparse package's manifest.
constexpr CLSID kEraseExplorerCommandClassId = {
    0x2EB439A5, 0x4E77, 0x410A, {0xA3, 0x0A, 0xAE, 0xE2, 0xE6, 0xE0, 0xA0, 0xFC}};

// The command's canonical name (IExplorerCommand::GetCanonicalName): fixed for all versions.
constexpr GUID kEraseCommandCanonicalName = {
    0xC51B7801, 0x23AF, 0x4FFD, {0xB4, 0x8A, 0x3E, 0x69, 0x2B, 0xE8, 0x2C, 0x9C}};
