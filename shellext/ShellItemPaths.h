// The selection of the first context menu: the shell items Explorer hands the command, read
// as the file-system paths that the classic handler takes from its data object.
#pragma once
#include <windows.h>
#include <shobjidl.h>

#include "PathList.h"

// True when item is a file-system item (SFGAO_FILESYSTEM) that has a file-system path.
// This PC, the Control Panel and its items, and anything inside a virtual folder are not.
bool IsFileSystemItem(IShellItem* item);

// Appends the file-system path of every item, in the array's order, to paths (empty on
// entry). Refused with E_INVALIDARG, paths left empty: a null array, an item that is no
// file-system item or has no path, and a path of kPathCapacity characters or more (the
// classic capture keeps such a path as an empty one that the erase fails; here it refuses the
// whole selection before anything is asked or erased). E_OUTOFMEMORY when a node cannot be
// allocated, paths left empty too.
HRESULT CollectItemPaths(IShellItemArray* items, PathList& paths);
