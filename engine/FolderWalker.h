// Erasing one selected path of any kind: a file, a folder tree or a whole drive.
#pragma once
#include <windows.h>

#include <cstdint>

#include "DeviceKind.h"
#include "EraseCodes.h"
#include "FreeSpaceClean.h"
#include "HeldFolder.h"
#include "SelectedPath.h"

class RunControl;

// The subfolders one folder's listing has found and not yet entered, in listing order: each
// by its bare name, opened later relative to the folder, and what the listing said of it, so
// that what is opened can be compared with what was listed. The list owns its nodes and each
// node its name.
struct SubfolderNode {
    UniqueMalloc<wchar_t> name;  // terminated
    size_t nameLength = 0;
    ItemIdentity identity{};
    SubfolderNode* next = nullptr;
};

struct SubfolderList {
    SubfolderNode* head = nullptr;
    SubfolderNode* tail = nullptr;

    SubfolderList() = default;
    SubfolderList(const SubfolderList&) = delete;
    SubfolderList& operator=(const SubfolderList&) = delete;
    ~SubfolderList() { Clear(); }

    // False when no node could be had; the list is then unchanged.
    bool Append(const ListedEntry& entry);
    void Clear();
};

// What the walk takes from the system that a test may need to see refused or counted: the
// memory for each folder level it goes down (depth 0 for the selected folder or drive), and
// its return once the walk has left the level. A level that gets none is not entered, and
// stays with everything above it.
struct WalkerSystem {
    void* (*allocateLevel)(size_t bytes, size_t depth);
    void (*freeLevel)(void* memory);
};
extern WalkerSystem g_walkerSystem;

// control is the run's: the walk stops when it is aborted, asks about a whole drive in its
// view (a drive declined aborts it) and shows every file there.
// The path is looked up once, and the item found there erased as what it is: the result
// names that kind (Missing when nothing is there) with the result of its erase. For a drive
// answered Yes, clean (when given) is told what its free-space clean came to; otherwise it is
// left as it was. device, the kind of device the path's volume lies on, goes to every file's
// erase below it (a walk never leaves the volume: it follows no mount point).
PathResult ErasePath(const wchar_t* path, RunControl& control, DriveCleanReport* clean = nullptr,
                     DeviceKind device = DeviceKind::Unknown);

// path is a folder or the root of a drive, in any spelling that resolves to one; anything
// else (nothing there, a file) is CannotList.
FolderResult EraseFolder(const wchar_t* path, RunControl& control);

// The second half of ErasePath, for a caller that looks the path up itself (LookUpSelected)
// to see what it names before the erase: erases what that lookup found, as what it found.
// path is the selected path, shown for it.
PathResult EraseSelected(SelectedItem& selected, const wchar_t* path, RunControl& control, DriveCleanReport* clean,
                         DeviceKind device);
