// The free-space clean on its own: the worker thread's routine over the drives in EraseState,
// which cleans each drive's free space and touches none of its files and folders.
#pragma once
#include <windows.h>

#include "PathList.h"

// Whether every path of a non-empty list names the root of a drive or a share (C:\, C:,
// \\server\share), read from the text alone: a menu is built too often to open anything.
bool EveryPathIsDriveRoot(const PathList& list);

// Thread start routine; the parameter is not used. Always returns 0.
DWORD WINAPI RunCleanJob(LPVOID parameter);
