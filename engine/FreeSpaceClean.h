// After a drive's files are erased, what was deleted from it earlier still lies in its free
// space. The clean fills that space with chaotic data, in a file of its own in the drive's
// root: 16 MiB blocks, each forced to the device, until the disk is full (the last stretch in
// smaller pieces), and then the file goes the way an erased file goes: name scrubbed, moved
// to the fixed name, deleted through its handle.
#pragma once
#include <windows.h>

#include <cstdint>

constexpr uint32_t kFillBlockSize = 0x1000000;

// Fills the free space of the drive whose root folder is held, showing display in the detail
// line. An abort ends the fill between blocks. The fill file is deleted whatever happens (it
// is made to go when its handle closes, even if the process ends first). True when the fill
// ran until the disk was full.
bool CleanFreeSpace(HANDLE root, const wchar_t* display);
