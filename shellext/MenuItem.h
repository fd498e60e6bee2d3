// The "&Erase" menu item: where it goes and its shared picture.
#pragma once
#include <windows.h>

#include <cstddef>

// The item's text (IDS_ERASE_ITEM in the string table) in the classic menu; the first menu of
// Windows 11 shows it without the accelerator mark. The second item (IDS_CLEAN_ITEM), right
// below the first, is shown only when every selected item is a drive: it cleans the drives'
// free space and leaves their files. Classic menu only (a package manifest for the first menu
// cannot name drives).

// Writes text without its accelerator marks into out (capacity characters, terminator
// included): a single "&" goes, "&&" stands for one "&". False when it does not fit.
bool TextWithoutAccelerators(const wchar_t* text, wchar_t* out, size_t capacity);

// The position at which the item is inserted: just below the first "&Delete"/"Delete" in
// positions 0..24, else just above the first "Rena&me"/"Rename" in positions 1..25, else 1.
UINT MenuInsertPosition(HMENU menu);

// Makes picture (which may be null) the menu's shared picture, held until the next one
// replaces it, and puts it on the item at position. When the item cannot take it, the picture
// is deleted and none is held. Safe while other threads build menus: every picture that is
// replaced is deleted once.
void AttachMenuPicture(HMENU menu, UINT position, HBITMAP picture);

// The shared picture held now; null when there is none.
HBITMAP MenuPicture();

// Deletes the shared picture; none is held afterwards.
void DiscardMenuPicture();
