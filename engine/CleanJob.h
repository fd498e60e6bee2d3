// The free-space clean on its own: what the worker thread of a clean run does with the drives
// of the run's selection: it cleans each drive's free space and touches none of its files and
// folders.
#pragma once
#include "EraseRun.h"
#include "PathList.h"
#include "RunReport.h"

// Whether every path of a non-empty list names the root of a drive or a share (C:\, C:,
// \\server\share), read from the text alone: a menu is built too often to open anything.
bool EveryPathIsDriveRoot(const PathList& list);

// Cleans the free space of each drive of the run's selection, in order (a drive whose turn
// comes after an abort is reported aborted), and empties the selection. Returns what the run
// came to; the words are left to the dialog.
RunResult RunCleanJob(EraseRun& run);
