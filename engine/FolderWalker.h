// Erasing one selected path of any kind: a file, a folder tree or a whole drive.
#pragma once
#include <windows.h>

#include <cstdint>

#include "DeviceKind.h"
#include "FreeSpaceClean.h"
#include "HeldFolder.h"

class RunControl;

// The subfolders one folder's listing has found and not yet entered, in listing order: each
// by its bare name, opened later relative to the folder, and what the listing said of it, so
// that what is opened can be compared with what was listed.
struct SubfolderNode {
    wchar_t* name;
    size_t nameLength;
    ItemIdentity identity;
    SubfolderNode* next;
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

// What the walk takes from the system that a test may need to see refused: the memory for
// each folder level it goes down (depth 0 for the selected folder or drive). A level that
// gets none is not entered, and stays with everything above it.
struct WalkerSystem {
    void* (*allocateLevel)(size_t bytes, size_t depth);
};
extern WalkerSystem g_walkerSystem;

// control is the run's: the walk stops when it is aborted, asks about a whole drive in its
// view (a drive declined aborts it) and shows every file there.
// -1 path missing, otherwise the result of EraseFile or EraseFolder. For a drive answered
// Yes, clean (when given) is told what its free-space clean came to; otherwise it is left as
// it was. device, the kind of device the path's volume lies on, goes to every file's erase
// below it (a walk never leaves the volume: it follows no mount point).
int ErasePath(const wchar_t* path, RunControl& control, DriveCleanReport* clean = nullptr,
              DeviceKind device = DeviceKind::Unknown);

// 0 erased and removed, -1 drive declined, 1 cannot list, 2 cannot remove.
// path is a folder or the root of a drive, in any spelling that resolves to one.
int EraseFolder(const wchar_t* path, RunControl& control);

// Whether the selected path names an item that is there now, looked up as ErasePath does.
bool SelectedPathExists(const wchar_t* path);

// Whether the selected path names a folder (or a drive), for the shell's notice; a path that
// cannot be read counts as a folder.
bool SelectedPathIsFolder(const wchar_t* path);
