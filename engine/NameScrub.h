// Before an erased item's entry goes, its name is written over where the file system keeps
// it. A rename does not clear the old name: NTFS leaves it in the slack of the folder's index
// and of the item's own record. Renaming the item inside its folder to names as long as its
// own, each one character repeated, writes over those bytes; a rename that fails is no failure
// of the erase.
#pragma once
#include <windows.h>

#include <cstddef>

// Renames per item, each to a name of another character. One is enough on NTFS: after an
// erase through the shell host on an NTFS image, a scan of the raw image found every erased
// name once in UTF-16 (a folder's five times) without the rename, and none with one.
constexpr int kScrubRenames = 1;
// Longer names than this exist on no file system the walk meets; such a name is left alone.
constexpr size_t kScrubNameCapacity = 256;

// The name an item has after scrubbing; length 0 when no rename went through.
struct ScrubbedName {
    wchar_t text[kScrubNameCapacity];
    size_t length;
};

// Renames item (held with DELETE access) inside folder, kScrubRenames times, to names of
// nameLength characters that are not taken there. out tells the name it ends with.
void ScrubName(HANDLE item, HANDLE folder, size_t nameLength, ScrubbedName& out);
