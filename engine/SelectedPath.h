// A selected path taken apart once, by the engine's own rules rather than Win32's: separators
// of either kind, "." and ".." components and relative forms are resolved (a drive letter
// always from the drive's root, never from the drive's current folder), but every name is kept
// exactly as written, so that a name ending in "." or " " names itself and not a
// neighbour without the ending.
#pragma once
#include <cstddef>

#include "EraseCodes.h"
#include "HeldFolder.h"
#include "PathList.h"

constexpr size_t kNtPathCapacity = 1024;

struct SelectedPath {
    wchar_t nt[kNtPathCapacity];        // the item's NT path: \??\C:\data\report.
    wchar_t parentNt[kNtPathCapacity];  // its folder's: \??\C:\data (a root keeps its backslash)
    const wchar_t* name;                // the last name, inside nt; empty for a root
    size_t nameLength;
    // The path resolves to the root of a drive or share (C:, C:., C:\., C:/, C:\data\.., \\server\share): it
    // is asked about as a whole and never removed. display is then its root form (C:\).
    bool root;
    wchar_t display[kNtPathCapacity];
};

// False when the path cannot be resolved (an unknown form, or too long).
bool ResolveSelectedPath(const wchar_t* path, SelectedPath& out);

// A selected path resolved and looked up once, in its folder, which stays held until the item
// is erased: what is erased is the item the lookup found, never one found by a second lookup.
struct SelectedItem {
    SelectedPath path;
    UniqueHandle folder;          // the item's folder; empty for a drive, whose root is the item
    wchar_t name[kPathCapacity];  // the entry's name as its folder lists it
    ListedEntry entry;
    PathKind kind = PathKind::Missing;
};

// Resolves path and looks its last name up in its folder, by the engine's own rules (Win32's
// would read a neighbour's attributes for a name ending in a dot or a space). A drive's root
// is not looked up here: it is the drive. Gives out.kind, Missing when nothing was found.
PathKind LookUpSelected(const wchar_t* path, SelectedItem& out);
